#include "PerformanceEngine.h"

#include <cmath>

PerformanceEngine::PerformanceEngine() = default;

void PerformanceEngine::setWindowSeconds (float seconds)
{
    windowSamples = std::max<int64_t> (1, std::llround ((double) seconds * sampleRate));
}

void PerformanceEngine::setThresholdMs (float ms)
{
    thresholdSamples = std::max<int64_t> (1, std::llround ((double) ms * 0.001 * sampleRate));
}

void PerformanceEngine::reset()
{
}

void PerformanceEngine::processMidiBlock (const juce::MidiBuffer&, juce::MidiBuffer&, int)
{
}
