// Huge lane curves: eight lanes of 100,000 points each, as a saved state may carry them.
//   - BM_BlocksWithHugeCurves: the engine at 48 kHz in 64-sample blocks with long notes playing
//     on all eight lanes; every block is timed on its own and the figures are the 99th percentile,
//     the slowest block and the number of blocks (of 6000) over the 1.33 ms a block lasts.
//   - BM_ApplyHugeCurveState / BM_SaveHugeCurveState: the processor's setStateInformation and
//     getStateInformation with such a state.
//
// Each benchmark's label holds the figures measured before curve evaluation searched by halving
// and the lane texts were read and written without per-point strings:
//   blocks: p99 1-2 ms per block, up to 142 of 6000 blocks over budget; apply 3 s; save 4.5 s.
// This benchmark run on that code on a quieter machine gave: p99 701 us, slowest block 1.5 ms,
// 1 of 6000 over budget; apply 568 ms; save 1111 ms.
//
//   build/bench/CurveBench --benchmark_counters_tabular=true
#include "engine/PerformanceEngine.h"
#include "processor/TessavoHostProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int pointsPerLane = 100000;
constexpr int measuredBlocks = 6000;
constexpr double blockBudgetUs = 1.0e6 * blockSize / sampleRate;

// Long notes: 2 s each, one every 2.5 s, all known before they fall due (5 s window).
constexpr int64_t noteSpacing = 120000;
constexpr int64_t noteLength = 96000;

std::vector<CurvePoint> hugeCurve (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), signedUnit (-1.0f, 1.0f);
    std::vector<CurvePoint> points ((size_t) pointsPerLane);
    for (auto& p : points)
        p = { unit (rng), unit (rng), signedUnit (rng) };
    return points;
}

void giveHugeCurves (PerformanceEngine& engine)
{
    for (int i = 0; i < PerformanceEngine::numLanes; ++i)
        setCurvePoints (engine.lanes[(size_t) i], hugeCurve (100u + (unsigned) i));
}

/** The input of one block of a stream of long notes on middle C and its neighbours. */
juce::MidiBuffer blockOfLongNotes (int64_t blockIndex)
{
    juce::MidiBuffer midi;
    const int64_t start = blockIndex * blockSize;
    for (int64_t t = start; t < start + blockSize; ++t)
    {
        const auto note = 60 + (int) ((t / noteSpacing) % 12);
        if (t % noteSpacing == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), (int) (t - start));
        if (t % noteSpacing == noteLength)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), (int) (t - start));
    }
    return midi;
}

void BM_BlocksWithHugeCurves (benchmark::State& state)
{
    auto engine = std::make_unique<PerformanceEngine>();
    engine->sampleRate = sampleRate;
    engine->reset();
    engine->setWindowSeconds (5.0f);
    engine->setThresholdMs (500.0f);
    for (int i = 0; i < PerformanceEngine::numLanes; ++i)
    {
        auto& lane = engine->lanes[(size_t) i];
        lane.on = true;
        lane.cc = i + 1;
        lane.glideMs = 0;
    }
    giveHugeCurves (*engine);

    // Input for the warm-up (the window fills) and the measured blocks, built once.
    const int warmUpBlocks = (int) (6.0 * sampleRate) / blockSize;
    std::vector<juce::MidiBuffer> input;
    for (int b = 0; b < warmUpBlocks + measuredBlocks; ++b)
        input.push_back (blockOfLongNotes (b));

    juce::MidiBuffer output;
    output.ensureSize (1 << 16);
    std::vector<double> blockUs;

    for (auto _ : state)
    {
        engine->reset();
        for (int b = 0; b < warmUpBlocks; ++b)
        {
            output.clear();
            engine->processMidiBlock (input[(size_t) b], output, blockSize);
        }

        for (int b = warmUpBlocks; b < warmUpBlocks + measuredBlocks; ++b)
        {
            output.clear();
            const auto begin = std::chrono::steady_clock::now();
            engine->processMidiBlock (input[(size_t) b], output, blockSize);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (output.data.begin());
            blockUs.push_back (std::chrono::duration<double, std::micro> (end - begin).count());
        }
    }

    std::sort (blockUs.begin(), blockUs.end());
    const auto runs = (double) state.iterations();
    state.counters["p99Us"] = blockUs[(size_t) ((double) blockUs.size() * 0.99)];
    state.counters["maxUs"] = blockUs.back();
    state.counters["overBudgetPer6000"] = (double) std::count_if (blockUs.begin(), blockUs.end(),
                                                                  [] (double us) { return us > blockBudgetUs; }) / runs;
    state.SetLabel ("before: p99 1000-2000 us, up to 142 of 6000 over budget");
}

/** JUCE running, and a HOME of the benchmark's own so that the rack's settings file never
    touches the user's. */
struct ProcessorEnvironment
{
    ProcessorEnvironment()
    {
        std::string pattern = "/tmp/tessavo-bench-home-XXXXXX";
        if (const char* home = mkdtemp (pattern.data()))
            setenv ("HOME", home, 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    juce::ScopedJuceInitialiser_GUI initialiser;
};

ProcessorEnvironment& environment()
{
    static ProcessorEnvironment instance;
    return instance;
}

juce::MemoryBlock hugeCurveState()
{
    TessavoHostProcessor source;
    giveHugeCurves (source.engine);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

void BM_ApplyHugeCurveState (benchmark::State& state)
{
    environment();
    const auto saved = hugeCurveState();
    TessavoHostProcessor processor;

    for (auto _ : state)
        processor.setStateInformation (saved.getData(), (int) saved.getSize());

    state.counters["stateMB"] = (double) saved.getSize() / 1.0e6;
    state.SetLabel ("before: 3 s");
}

void BM_SaveHugeCurveState (benchmark::State& state)
{
    environment();
    TessavoHostProcessor processor;
    giveHugeCurves (processor.engine);

    for (auto _ : state)
    {
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        benchmark::DoNotOptimize (saved.getData());
    }

    state.SetLabel ("before: 4.5 s");
}

BENCHMARK (BM_BlocksWithHugeCurves)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ApplyHugeCurveState)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_SaveHugeCurveState)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
