// The engine on a dense MIDI stream at 48 kHz in 64-sample blocks: 200 note pairs and 1000 CCs per
// second of audio, with a short window (queue almost empty), the default 5 s window and a 43 s
// window that keeps about 60000 of the queue's 65536 places filled.
//
// Every second of the stream is also passed through (each block's MIDI copied to the output, the
// least any MIDI plug-in does) right after the engine ran it, in the same run. The figure to read is
// "xPassThrough": the engine's time over the pass-through's time for the same blocks. Whatever else
// the machine does slows both alike, so the ratio holds where absolute times do not. "xRealtime"
// (seconds of audio per CPU second) and "engineUsPerSecond" are given as well.
//
//   build/bench/EngineBench --benchmark_counters_tabular=true
#include "engine/PerformanceEngine.h"

#include <benchmark/benchmark.h>

#include <chrono>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int blocksPerSecond = (int) sampleRate / blockSize;
constexpr int notePairsPerSecond = 200;
constexpr int ccsPerSecond = 1000;
constexpr int streamSeconds = 120;
constexpr int lowNote = 24;

/** The stream, one input buffer per block, built once. */
struct DenseStream
{
    DenseStream()
    {
        std::mt19937 rng (2024);
        auto uniform = [&rng] (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); };

        const int64_t totalSamples = (int64_t) streamSeconds * (int64_t) sampleRate;
        std::multimap<int64_t, std::vector<juce::uint8>> events;

        for (int i = 0; i < notePairsPerSecond * streamSeconds; ++i)
        {
            const int64_t on = uniform (0, (int) totalSamples - 1);
            const int64_t length = uniform (0, 9) < 2 ? uniform (24000, 96000) : uniform (500, 20000);
            const auto note = (juce::uint8) (uniform (0, 19) == 0 ? uniform (0, lowNote - 1) : uniform (lowNote, 96));
            events.insert ({ on, { 0x90, note, (juce::uint8) uniform (1, 127) } });
            events.insert ({ std::min (on + length, totalSamples - 1), { 0x80, note, 0 } });
        }

        for (int i = 0; i < ccsPerSecond * streamSeconds; ++i)
        {
            const int numbers[] = { 1, 2, 3, 4, 5, 6, 7, 8, 11, 64 };
            events.insert ({ uniform (0, (int) totalSamples - 1),
                             { 0xB0, (juce::uint8) numbers[uniform (0, 9)], (juce::uint8) uniform (0, 127) } });
        }

        blocks.resize ((size_t) (totalSamples / blockSize));
        for (const auto& [time, bytes] : events)
            blocks[(size_t) (time / blockSize)].addEvent (bytes.data(), (int) bytes.size(), (int) (time % blockSize));
    }

    std::vector<juce::MidiBuffer> blocks;
};

const DenseStream& stream()
{
    static const DenseStream s;
    return s;
}

void configure (PerformanceEngine& engine, float windowSeconds, bool humanize)
{
    engine.sampleRate = sampleRate;
    engine.reset();
    engine.setWindowSeconds (windowSeconds);
    engine.setThresholdMs (500.0f);
    engine.phrase.on = humanize;
    engine.phrase.cc = 11;
    engine.phrase.lowNote = lowNote;
    engine.phrase.octavePercent = 25;

    for (int i = 0; i < PerformanceEngine::numLanes; ++i)
    {
        auto& lane = engine.lanes[(size_t) i];
        lane.on = humanize;
        lane.cc = i + 1;
        lane.mode = i % 2;
        lane.min = 0;
        lane.max = 127;
        lane.glideMs = humanize ? 30 : 0;
        lane.variation = humanize ? 25 : 0;
    }
}

/** Arguments: window in milliseconds, humanizing (lanes and phrase) on or off. */
void processDenseStream (benchmark::State& state)
{
    const auto& s = stream();
    auto engine = std::make_unique<PerformanceEngine>();
    const float windowSeconds = (float) state.range (0) * 0.001f;
    configure (*engine, windowSeconds, state.range (1) != 0);

    juce::MidiBuffer output;
    output.ensureSize (1 << 16);
    size_t next = 0;

    auto runSeconds = [&] (int seconds)
    {
        for (int b = 0; b < seconds * blocksPerSecond; ++b)
        {
            output.clear();
            engine->processMidiBlock (s.blocks[next], output, blockSize);
            benchmark::DoNotOptimize (output.data.begin());
            next = (next + 1) % s.blocks.size();
        }
    };

    // The same blocks copied to the output unchanged.
    auto passThroughSecond = [&] (size_t first)
    {
        for (int b = 0; b < blocksPerSecond; ++b)
        {
            output.clear();
            output.addEvents (s.blocks[(first + (size_t) b) % s.blocks.size()], 0, blockSize, 0);
            benchmark::DoNotOptimize (output.data.begin());
        }
    };

    // Let the queue reach its steady fill before timing.
    runSeconds ((int) windowSeconds + 2);

    using Clock = std::chrono::steady_clock;
    auto seconds = [] (Clock::duration d) { return std::chrono::duration<double> (d).count(); };
    double engineSeconds = 0.0, passThroughSeconds = 0.0;
    int64_t queued = 0;

    for (auto _ : state)
    {
        const size_t first = next;
        const auto start = Clock::now();
        runSeconds (1);
        const auto engineDone = Clock::now();
        passThroughSecond (first);
        const auto passThroughDone = Clock::now();

        engineSeconds += seconds (engineDone - start);
        passThroughSeconds += seconds (passThroughDone - engineDone);
        state.SetIterationTime (seconds (engineDone - start));
        queued += engine->queueCount;
    }

    const auto iterations = (double) state.iterations();
    state.counters["xPassThrough"] = engineSeconds / passThroughSeconds;
    state.counters["engineUsPerSecond"] = engineSeconds * 1.0e6 / iterations;
    state.counters["passThroughUsPerSecond"] = passThroughSeconds * 1.0e6 / iterations;
    state.counters["xRealtime"] = iterations / engineSeconds;
    state.counters["queued"] = (double) queued / iterations;
}

BENCHMARK (processDenseStream)
    ->ArgNames ({ "windowMs", "humanize" })
    ->ArgsProduct ({ { 5, 5000, 43000 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
} // namespace
