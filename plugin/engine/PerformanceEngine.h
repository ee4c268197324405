#pragma once

#include "Lane.h"
#include "PhraseState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

/** The processor's MIDI engine: delays incoming MIDI by the look-ahead window and humanizes it. */
class PerformanceEngine
{
public:
    static constexpr int numLanes = 8;

    PerformanceEngine();

    void setWindowSeconds (float seconds);
    void setThresholdMs (float ms);
    void reset();
    void processMidiBlock (const juce::MidiBuffer& input, juce::MidiBuffer& output, int numSamples);

    std::array<Lane, numLanes> lanes;
    PhraseState phrase;

    int64_t windowSamples = 1;
    int64_t thresholdSamples = 1;
    double sampleRate = 44100.0;
};
