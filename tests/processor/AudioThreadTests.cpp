// Proves that processBlock and everything it calls neither allocates, frees nor waits for a lock,
// with the counting allocation functions of AllocationCounter linked into this executable.
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include "processor/Parameters.h"
#include "processor/SessionDisableFlag.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

using namespace test;
using namespace test::allocation;

namespace
{
constexpr int blockSize = 256;

/** A dense, varied MIDI stream for one block: notes, controllers, pitch bend and sysex. */
juce::MidiBuffer makeBlockMidi (std::mt19937& random)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 24; ++i)
    {
        const int position = (int) (random() % blockSize);
        const auto channel = (juce::uint8) (random() % 16);
        const auto number = (juce::uint8) (random() % 128);
        switch (random() % 5)
        {
            case 0: { const juce::uint8 m[] = { (juce::uint8) (0x90 | channel), number, 100 }; midi.addEvent (m, 3, position); break; }
            case 1: { const juce::uint8 m[] = { (juce::uint8) (0x80 | channel), number, 0 }; midi.addEvent (m, 3, position); break; }
            case 2: { const juce::uint8 m[] = { (juce::uint8) (0xB0 | channel), (juce::uint8) (random() % 3), number }; midi.addEvent (m, 3, position); break; }
            case 3: { const juce::uint8 m[] = { (juce::uint8) (0xE0 | channel), 0, number }; midi.addEvent (m, 3, position); break; }
            default: { const juce::uint8 m[] = { 0xF0, 0x7E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF7 }; midi.addEvent (m, 11, position); break; }
        }
    }
    return midi;
}

struct Scenario
{
    const char* name;
    bool playing;
    bool monitor;
    bool disabled;
};

class AudioThread : public ::testing::TestWithParam<Scenario> {};
} // namespace

TEST_P (AudioThread, ProcessBlockNeitherAllocatesNorWaits)
{
    const auto scenario = GetParam();
    sessionDisableFlag = scenario.disabled;

    TessavoHostProcessor processor;
    FakePlayHead head;
    head.playing = scenario.playing;
    processor.setPlayHead (&head);
    setParameter (processor, "phrase_on", 1.0f);
    for (int lane = 0; lane < 8; ++lane)
    {
        setParameter (processor, laneParamId (lane, "on"), 1.0f);
        setParameter (processor, laneParamId (lane, "cc"), (float) lane);
    }
    prepare (processor, 48000.0, blockSize);
    processor.monitorActive = scenario.monitor;

    // The MIDI is made before counting starts; only processBlock runs on the counting thread.
    std::mt19937 random (99);
    std::vector<juce::MidiBuffer> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back (makeBlockMidi (random));

    reset();

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        for (int i = 0; i < 4000; ++i)
        {
            midi.clear();
            midi.addEvents (blocks[(size_t) i % blocks.size()], 0, -1, 0);

            // Transport changes make the engine reset and the All Notes Off go out mid-run.
            if (i % 1000 == 999)
                head.playing = ! head.playing;

            const ScopedCounting scope;
            processor.processBlock (audio, midi);
        }
    });
    audioThread.join();

    expectNothingCounted();

    processor.setPlayHead (nullptr);
    sessionDisableFlag = false;
}

INSTANTIATE_TEST_SUITE_P (Scenarios, AudioThread,
                          ::testing::Values (Scenario { "active", true, false, false },
                                             Scenario { "activeMonitored", true, true, false },
                                             Scenario { "inactive", false, false, false },
                                             Scenario { "inactiveMonitored", false, true, false },
                                             Scenario { "disabled", true, true, true }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (AudioThreadBursts, BurstsBeyondWhatAnInstrumentTakesWaitWithoutAllocating)
{
    // 20,000 events due in one block (each block's 2000 wait behind the first block's, because the
    // window falls by more than a block each time), released and handed to the rack 2048 a block;
    // then a transport stop that ends every note handed over while the rest still waits.
    constexpr int burstBlockSize = 512;
    constexpr int inputBlocks = 10;
    constexpr int notesPerBlock = 1000;
    sessionDisableFlag = false;

    TessavoHostProcessor processor;
    FakePlayHead head;
    processor.setPlayHead (&head);
    prepare (processor, 48000.0, burstBlockSize);

    std::vector<juce::MidiBuffer> blocks (inputBlocks);
    for (int b = 0; b < inputBlocks; ++b)
        for (int i = 0; i < notesPerBlock; ++i)
        {
            const auto note = (juce::uint8) (24 + (b * notesPerBlock + i) % 96);
            const juce::uint8 on[] = { 0x90, note, 100 }, off[] = { 0x80, note, 0 };
            blocks[(size_t) b].addEvent (on, 3, 0);
            blocks[(size_t) b].addEvent (off, 3, 0);
        }

    reset();
    int mostHandedOver = 0;
    int longestWait = 0;

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> audio (2, burstBlockSize);
        juce::MidiBuffer midi;
        midi.ensureSize ((size_t) notesPerBlock * 2 * 9);

        for (int b = 0; b < 120; ++b)
        {
            midi.clear();
            if (b < inputBlocks)
            {
                setParameter (processor, "window", 1.0f - 0.02f * (float) b);
                midi.addEvents (blocks[(size_t) b], 0, -1, 0);
            }
            if (b == 96)
                head.playing = false;

            {
                const ScopedCounting scope;
                processor.processBlock (audio, midi);
            }

            mostHandedOver = std::max (mostHandedOver, processor.getInstrumentMidi().getNumEvents());
            longestWait = std::max (longestWait, processor.getInstrumentFeed().waitingEvents());
        }
    });
    audioThread.join();

    expectNothingCounted();
    EXPECT_EQ (mostHandedOver, InstrumentMidiFeed::maxEventsPerBlock);
    EXPECT_GT (longestWait, 2 * notesPerBlock * inputBlocks - 2 * InstrumentMidiFeed::maxEventsPerBlock) << "the burst came out in one block";

    processor.setPlayHead (nullptr);
}

TEST (AudioThreadCounters, CountAllocationsAndLockWaitsOfTheCountingThreadOnly)
{
    // Stored through a volatile pointer, so that the compiler cannot leave the pairs out.
    static void* volatile sink = nullptr;

    reset();
    std::mutex mutex;
    {
        const ScopedCounting scope;
        sink = new int (3);
        delete static_cast<int*> (sink);
        sink = std::malloc (16);
        std::free (sink);
        const std::lock_guard<std::mutex> guard (mutex);
    }
    std::thread other ([] { sink = new int (4); delete static_cast<int*> (sink); });
    other.join();

    const auto counted = counts();
    EXPECT_EQ (counted.operatorNew, 1);
    EXPECT_EQ (counted.operatorDelete, 1);
    EXPECT_EQ (counted.mallocFamily, 2);
    EXPECT_EQ (counted.lockWaits, 1);
}
