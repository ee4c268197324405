// The engine on the audio thread allocates and frees nothing: every allocation function of the
// process is replaced by a counting one that counts only while the current thread runs
// processMidiBlock, while another thread keeps replacing the lanes' curves.
#include "RandomMidi.h"
#include "support/AllocationCounter.h"
#include "engine/PerformanceEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

namespace
{
using namespace test::allocation;

/** Builds every block's input before the counted run, so that only the engine is measured: a burst
    of random MIDI of every kind, then a monophonic line of long and short notes with the player's
    controllers on the lanes' and the phrase's numbers, so that long notes end and glides run. */
std::vector<juce::MidiBuffer> makeBlocks (enginetest::RandomMidi& random, int blocks, int blockSize, int burstBlocks)
{
    std::vector<juce::MidiBuffer> result ((size_t) blocks);
    int note = 60;

    for (int b = 0; b < blocks; ++b)
    {
        auto& buffer = result[(size_t) b];
        if (b < burstBlocks)
        {
            random.fill (buffer, blockSize, 1300);
            continue;
        }

        const int step = (b - burstBlocks) % 100;
        if (step == 0)
        {
            note = random.uniform (20, 84);   // some keyswitches below the threshold of 30
            buffer.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) random.uniform (1, 127)), random.uniform (0, blockSize - 1));
        }
        else if (step == (note % 2 == 0 ? 70 : 20))
        {
            buffer.addEvent (juce::MidiMessage::noteOff (1, note), random.uniform (0, blockSize - 1));
        }

        if (random.chance (0.3))
            buffer.addEvent (juce::MidiMessage::controllerEvent (random.uniform (1, 2), random.uniform (1, 9), random.uniform (0, 127)),
                             random.uniform (0, blockSize - 1));
        if (random.chance (0.05))
            random.fill (buffer, blockSize, 1);
    }
    return result;
}


struct AllocationCase
{
    const char* name;
    bool lanesOn;
    bool phraseOn;
    int variation;
    int glideMs;
};

const AllocationCase allocationCases[] = {
    { "lanes and phrase off", false, false, 0, 0 },
    { "all lanes on with variation and glide, phrase on", true, true, 60, 30 },
    { "all lanes on without glide, phrase on", true, true, 0, 0 },
};

TEST (EngineAllocation, ActivePathWithAFullQueueAllocatesNothing)
{
    for (const auto& c : allocationCases)
    {
        SCOPED_TRACE (c.name);
        auto engine = std::make_unique<PerformanceEngine>();
        engine->sampleRate = 48000.0;
        engine->reset();
        engine->setWindowSeconds (1.0f);
        engine->setThresholdMs (50.0f);
        engine->phrase.on = c.phraseOn;
        engine->phrase.cc = 1;
        engine->phrase.lowNote = 30;

        for (int i = 0; i < PerformanceEngine::numLanes; ++i)
        {
            auto& lane = engine->lanes[(size_t) i];
            lane.on = c.lanesOn;
            lane.cc = i + 1;             // lane 0 draws the phrase CC
            lane.mode = i % 2;
            lane.variation = c.variation;
            lane.glideMs = c.glideMs;
            lane.min = 10;
            lane.max = 120;
        }

        // 60 blocks of 1100 events fill the queue past its 65536 places within one window; then
        // 8 s of sparse input keep long notes, glides and phrases going. The curves change all the
        // time on another thread, with up to 80 points (more than the per-note copy holds).
        enginetest::RandomMidi random (42);
        const int blockSize = 64;
        auto blocks = makeBlocks (random, 60 + 48000 * 8 / blockSize, blockSize, 60);

        std::atomic<bool> stop { false };
        std::thread editor ([&engine, &stop]
        {
            enginetest::RandomMidi r (7);
            while (! stop.load())
            {
                std::vector<CurvePoint> points ((size_t) r.uniform (0, 80));
                for (auto& p : points)
                    p = { (float) r.uniform (0, 100) * 0.01f, (float) r.uniform (0, 100) * 0.01f, (float) r.uniform (-100, 100) * 0.01f };
                auto& lane = engine->lanes[(size_t) r.uniform (0, PerformanceEngine::numLanes - 1)];
                setCurvePoints (lane, std::move (points));
                juce::ignoreUnused (lockedCurveValue (lane, 0.5f));
            }
        });

        juce::MidiBuffer output;
        output.ensureSize (1 << 20);
        int maxQueued = 0;
        int outputEvents = 0;
        int blocksWithLongNote = 0;
        int blocksReleasing = 0;

        reset();
        for (auto& input : blocks)
        {
            output.clear();
            {
                const ScopedCounting scope;
                engine->processMidiBlock (input, output, blockSize);
            }
            maxQueued = std::max (maxQueued, engine->queueCount);
            blocksWithLongNote += engine->longNote.active ? 1 : 0;
            blocksReleasing += engine->releaseActive ? 1 : 0;
            outputEvents += output.getNumEvents();
        }
        stop = true;
        editor.join();

        EXPECT_EQ (maxQueued, PerformanceEngine::queueCapacity);
        EXPECT_GT (outputEvents, 60000);
        EXPECT_GT (blocksWithLongNote, 100);
        if (c.lanesOn && c.glideMs > 0)
        {
            EXPECT_GT (blocksReleasing, 10) << "release glides ran";
        }
        expectNothingCounted();
    }
}
} // namespace

namespace
{
/** Long notes only, on neighbouring keys: a note-on every 150 blocks, lasting 120 blocks. */
std::vector<juce::MidiBuffer> longNoteBlocks (int blocks)
{
    std::vector<juce::MidiBuffer> result ((size_t) blocks);
    for (int b = 0; b < blocks; ++b)
    {
        const int note = 60 + (b / 150) % 12;
        if (b % 150 == 0)
            result[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 5);
        if (b % 150 == 120)
            result[(size_t) b].addEvent (juce::MidiMessage::noteOff (1, note), 5);
    }
    return result;
}
} // namespace

TEST (EngineAllocation, HugeCurvesPlayWithoutAllocating)
{
    auto engine = std::make_unique<PerformanceEngine>();
    engine->sampleRate = 48000.0;
    engine->reset();
    engine->setWindowSeconds (1.0f);
    engine->setThresholdMs (50.0f);

    enginetest::RandomMidi random (11);
    for (int i = 0; i < PerformanceEngine::numLanes; ++i)
    {
        auto& lane = engine->lanes[(size_t) i];
        lane.on = true;
        lane.cc = i + 1;
        lane.glideMs = 0;
        lane.variation = 50;   // too many points for a varied copy: the shared curve plays
        std::vector<CurvePoint> points (100000);
        for (auto& p : points)
            p = { (float) random.uniform (0, 1000000) * 1.0e-6f, (float) random.uniform (0, 127) / 127.0f, (float) random.uniform (-100, 100) * 0.01f };
        setCurvePoints (lane, std::move (points));
    }

    const auto blocks = longNoteBlocks (48000 * 6 / 64);
    juce::MidiBuffer output;
    output.ensureSize (1 << 16);
    int laneCcs = 0;

    reset();
    for (const auto& input : blocks)
    {
        output.clear();
        {
            const ScopedCounting scope;
            engine->processMidiBlock (input, output, 64);
        }
        for (const auto metadata : output)
            laneCcs += metadata.getMessage().isController() ? 1 : 0;
    }

    EXPECT_GT (laneCcs, 1000) << "the lanes drew their curves";
    expectNothingCounted();
}
