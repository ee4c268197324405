/*
 * Drives TessavoHostProcessor through whole blocks with a fake play head and checks the MIDI
 * passed on, the engine's copied settings, the gain targets and the monitor queue. ProcessorTest
 * prepares one processor at 48 kHz with 512-sample blocks, and run feeds it a cleared stereo
 * buffer and returns what runBlock yields. Activity decides whether events are held for the
 * look-ahead window or passed straight through. It depends on the transport, offline rendering,
 * the "Playback only" parameter and the shared sessionDisableFlag, so the fixture resets the flag
 * around each test. Monitor tests read recorded events back through drain.
 */
#include "support/ProcessorHarness.h"

#include "processor/SessionDisableFlag.h"

#include <gtest/gtest.h>

using namespace test;

namespace
{
constexpr int blockSize = 512;

/** A prepared processor with a play head whose transport the test controls. */
class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // sessionDisableFlag is shared by every instance, so it is cleared before preparing; a
        // flag left set by an earlier test would make this one pass through.
        sessionDisableFlag = false;
        processor.setPlayHead (&playHead);
        prepare (processor, sampleRate, blockSize);
    }

    // The play head is detached because setPlayHead leaves the processor holding a pointer to
    // playHead.
    void TearDown() override
    {
        sessionDisableFlag = false;
        processor.setPlayHead (nullptr);
    }

    // Each call uses a fresh, cleared stereo buffer of numSamples. hostMidiAfter receives
    // runBlock's extra output, which the stopped-transport test expects to be empty.
    std::vector<Event> run (const std::vector<Event>& input, int numSamples = blockSize)
    {
        juce::AudioBuffer<float> audio (2, numSamples);
        audio.clear();
        return runBlock (processor, audio, input, &hostMidiAfter);
    }

    void stopTransport() { playHead.playing = false; }

    // The sample rate for prepare; at 48 kHz the default 5 s window is 240000 samples.
    double sampleRate = 48000.0;
    FakePlayHead playHead;
    TessavoHostProcessor processor;
    std::vector<Event> hostMidiAfter;
};

// Appends b to a copy of a; used to build "All Notes Off, then input" expectations.
std::vector<Event> concat (std::vector<Event> a, const std::vector<Event>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}
} // namespace

TEST_F (ProcessorTest, IdentityTowardsTheHost)
{
    EXPECT_EQ (processor.getName(), "TessavoHost");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // setCurrentProgram and changeProgramName are ignored: the single program stays at index 0
    // with an empty name.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
}

TEST_F (ProcessorTest, OnlyAStereoMainOutputIsAccepted)
{
    struct Case { juce::AudioChannelSet set; bool accepted; };
    // Only a stereo main output is accepted; mono, 5.1, a disabled bus, and below a layout with no
    // output bus at all, are refused.
    const Case cases[] = { { juce::AudioChannelSet::stereo(), true }, { juce::AudioChannelSet::mono(), false },
                           { juce::AudioChannelSet::create5point1(), false }, { juce::AudioChannelSet::disabled(), false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.set.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.set);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted);
    }

    EXPECT_FALSE (processor.checkBusesLayoutSupported ({}));
}

TEST (ProcessorPrepare, WindowAndThresholdInSamplesFollowTheSampleRate)
{
    struct Case { double rate; int64_t window, threshold; };
    // The default 5 s window and 500 ms threshold give 220500 and 22050 samples at 44.1 kHz, and
    // 240000 and 24000 at 48 kHz. monitorSampleRate reads 44100 before any prepare, and
    // releaseResources clears the rack's prepared flag.
    for (const auto& c : { Case { 44100.0, 220500, 22050 }, Case { 48000.0, 240000, 24000 } })
    {
        TessavoHostProcessor processor;
        EXPECT_EQ (processor.monitorSampleRate.load(), 44100.0);
        prepare (processor, c.rate, 256);
        EXPECT_EQ (processor.engine.sampleRate, c.rate);
        EXPECT_EQ (processor.engine.windowSamples, c.window);
        EXPECT_EQ (processor.engine.thresholdSamples, c.threshold);
        EXPECT_EQ (processor.monitorSampleRate.load(), c.rate);
        EXPECT_TRUE (processor.rack.prepared);
        processor.releaseResources();
        EXPECT_FALSE (processor.rack.prepared);
    }
}

TEST_F (ProcessorTest, StoppedTransportPassesMidiThroughAfterSixteenAllNotesOff)
{
    stopTransport();
    const std::vector<Event> input = { noteOn (0, 1, 60, 100), cc (10, 2, 1, 64), noteOff (511, 1, 60) };

    // The first stopped block follows an active start, so sixteen All Notes Off come before the
    // input, which is otherwise passed on unchanged and undelayed.
    EXPECT_EQ (run (input), concat (allNotesOff(), input));
    EXPECT_TRUE (hostMidiAfter.empty());

    // Later blocks of the same state pass through without a new All Notes Off.
    EXPECT_EQ (run (input), input);
}

TEST_F (ProcessorTest, EveryChangeOfActivitySendsAllNotesOff)
{
    const std::vector<Event> input = { noteOn (5, 3, 64, 90) };

    // A fresh processor starts active, so its first active block sends no All Notes Off, and the
    // note is held back rather than output in this block.
    const auto activeOut = run (input);
    EXPECT_EQ (std::count (activeOut.begin(), activeOut.end(), cc (0, 1, 123, 0)), 0) << "first active block";
    EXPECT_EQ (std::count (activeOut.begin(), activeOut.end(), input[0]), 0) << "delayed while active";

    stopTransport();
    EXPECT_EQ (run (input), concat (allNotesOff(), input));

    // Going back to playing is a change as well, so the sixteen All Notes Off lead the block.
    playHead.playing = true;
    const auto again = run ({});
    ASSERT_GE (again.size(), 16u);
    EXPECT_EQ (std::vector<Event> (again.begin(), again.begin() + 16), allNotesOff());
}

TEST_F (ProcessorTest, ActivityFollowsTransportOfflineRenderingAndPlaybackOnly)
{
    struct Case
    {
        const char* what;
        bool hasPlayHead, hasPosition, playing, offline, playbackOnly, active;
    };

    // A case is inactive only when a play head reports a position, the transport is stopped,
    // rendering is realtime and "Playback only" is on. A missing play head, or one without a
    // position, counts as active.
    const Case cases[] = {
        { "playing",                         true,  true,  true,  false, true,  true  },
        { "stopped",                         true,  true,  false, false, true,  false },
        { "stopped, rendering offline",      true,  true,  false, true,  true,  true  },
        { "stopped, playback only off",      true,  true,  false, false, false, true  },
        { "no play head",                    false, true,  false, false, true,  true  },
        { "play head without a position",    true,  false, false, false, true,  true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TessavoHostProcessor p;
        FakePlayHead head;
        head.playing = c.playing;
        head.hasPosition = c.hasPosition;
        p.setPlayHead (c.hasPlayHead ? &head : nullptr);
        p.setNonRealtime (c.offline);
        setParameter (p, "playback_only", c.playbackOnly ? 1.0f : 0.0f);
        prepare (p, 48000.0, blockSize);

        const std::vector<Event> input = { noteOn (7, 1, 62, 80) };
        juce::AudioBuffer<float> audio (2, blockSize);
        const auto out = runBlock (p, audio, input);

        // An inactive first block announces the change and passes the note through at once;
        // an active one holds the note back for the look-ahead window.
        EXPECT_EQ (out, c.active ? std::vector<Event> {} : concat (allNotesOff(), input));
        p.setPlayHead (nullptr);
    }
}

TEST_F (ProcessorTest, SessionDisableFlagSwitchesEveryInstanceToPassThrough)
{
    TessavoHostProcessor second;
    second.setPlayHead (&playHead);
    prepare (second, sampleRate, blockSize);

    const std::vector<Event> input = { cc (3, 1, 11, 99) };
    juce::AudioBuffer<float> audio (2, blockSize);

    EXPECT_EQ (run (input), std::vector<Event> {});
    EXPECT_EQ (runBlock (second, audio, input), std::vector<Event> {});

    // Setting the shared flag switches both instances to pass-through on their next block, each
    // announcing the change with All Notes Off; clearing it switches back, announced the same way.
    sessionDisableFlag = true;
    EXPECT_EQ (run (input), concat (allNotesOff(), input));
    EXPECT_EQ (runBlock (second, audio, input), concat (allNotesOff(), input));

    sessionDisableFlag = false;
    EXPECT_EQ (run ({}), allNotesOff());
    second.setPlayHead (nullptr);
}

TEST_F (ProcessorTest, PassThroughDropsEventsOutsideTheBlockAndKeepsOddBytes)
{
    stopTransport();
    // The first stopped block is run empty so that its All Notes Off do not mix into the following
    // expectations.
    run ({});

    // Events past the block's end or before its start never reach the rack.
    const std::vector<Event> input = { noteOn (-5, 1, 60, 100), noteOn (0, 1, 61, 100), noteOn (64, 1, 62, 100),
                                       noteOn (100, 1, 63, 100) };
    // In a 64-sample block only offset 0 lies inside 0..63; the events at -5, 64 and 100 fall
    // outside.
    EXPECT_EQ (run (input, 64), std::vector<Event> ({ noteOn (0, 1, 61, 100) }));

    // Junk status and data bytes are copied as they came, without a crash.
    const std::vector<Event> odd = { { 0, { 0xF4 } }, { 1, { 0x90, 0xFF, 0xFF } }, { 2, { 0xB0, 0x80, 0x90 } },
                                     { 3, { 0xF0, 0x01, 0x02, 0xF7 } } };
    EXPECT_EQ (run (odd, 64), odd);
}

TEST_F (ProcessorTest, EmptyAndOversizedBlocksAreHandled)
{
    for (const bool playing : { true, false })
    {
        playHead.playing = playing;
        EXPECT_NO_THROW (run ({ noteOn (0, 1, 60, 100) }, 0));
        EXPECT_NO_THROW (run ({ noteOn (0, 1, 60, 100), noteOff (8000, 1, 60) }, 8 * blockSize));
    }
    // Two passes of a 0-sample block and a 4096-sample block: the clock adds 0 + 4096 twice, 8192
    // in all. The note-off at 8000 lies beyond even the oversized block.
    EXPECT_EQ (processor.monitorClock.load(), 2 * 8 * blockSize);
}

TEST_F (ProcessorTest, GainTargetsFollowTheVolumesEveryBlock)
{
    setParameter (processor, "slot0_vol", -60.0f);
    setParameter (processor, "slot1_vol", -59.9f);
    setParameter (processor, "slot2_vol", 0.0f);
    setParameter (processor, "slot3_vol", 6.0f);
    setParameter (processor, "master_vol", -6.0f);
    // Gains are taken from the parameters during a block, so one empty block is enough. For
    // example, -6 dB master gives 10^(-6/20) ≈ 0.50119, and slot 0 at the -60 dB floor gives
    // exactly 0.
    run ({});

    EXPECT_EQ (processor.rack.slots[0].gainTarget.load(), 0.0f);
    EXPECT_NEAR (processor.rack.slots[1].gainTarget.load(), 0.00101f, 0.00001f);
    EXPECT_FLOAT_EQ (processor.rack.slots[2].gainTarget.load(), 1.0f);
    EXPECT_NEAR (processor.rack.slots[3].gainTarget.load(), 1.99526f, 0.0001f);
    EXPECT_NEAR (processor.rack.masterGainTarget.load(), 0.50119f, 0.0001f);
}

TEST_F (ProcessorTest, EngineSettingsAreCopiedFromTheParametersEveryBlock)
{
    setParameter (processor, "window", 2.5f);
    setParameter (processor, "threshold", 120.0f);
    setParameter (processor, "phrase_on", 1.0f);
    setParameter (processor, "phrase_cc", 11.0f);
    setParameter (processor, "phrase_gap", 250.0f);
    setParameter (processor, "phrase_silence", 2000.0f);
    setParameter (processor, "phrase_octave", 40.0f);
    setParameter (processor, "phrase_low", 24.0f);
    setParameter (processor, "lane3_on", 1.0f);
    setParameter (processor, "lane3_cc", 21.0f);
    setParameter (processor, "lane3_mode", 1.0f);
    setParameter (processor, "lane3_min", 10.0f);
    setParameter (processor, "lane3_max", 5.0f);
    setParameter (processor, "lane3_glide", 480.0f);
    setParameter (processor, "lane3_variation", 99.0f);
    run ({});

    const auto& e = processor.engine;
    // Window: 2.5 s × 48000 = 120000 samples. Threshold: 120 ms × 48 samples per ms = 5760.
    EXPECT_EQ (e.windowSamples, 120000);
    EXPECT_EQ (e.thresholdSamples, 5760);
    EXPECT_TRUE (e.phrase.on.load());
    EXPECT_EQ (e.phrase.cc.load(), 11);
    EXPECT_EQ (e.phrase.gapMs.load(), 250);
    EXPECT_EQ (e.phrase.silenceMs.load(), 2000);
    EXPECT_EQ (e.phrase.octavePercent.load(), 40);
    EXPECT_EQ (e.phrase.lowNote.load(), 24);

    const auto& lane = e.lanes[3];
    EXPECT_TRUE (lane.on.load());
    EXPECT_EQ (lane.cc.load(), 21);
    EXPECT_EQ (lane.mode.load(), 1);
    EXPECT_EQ (lane.min.load(), 10);
    // Lane 3's min of 10 and max of 5 are copied as set; nothing reorders them.
    EXPECT_EQ (lane.max.load(), 5);
    EXPECT_EQ (lane.glideMs.load(), 480);
    EXPECT_EQ (lane.variation.load(), 99);
    // Lane 0 is on by default and lane 1 off, so only lane 3's settings changed.
    EXPECT_TRUE (e.lanes[0].on.load());
    EXPECT_FALSE (e.lanes[1].on.load());
}

namespace
{
// Reads every ready index from monitorFifo. The ScopedRead returned by read marks them consumed
// when it is destroyed at return, so a second drain sees only newer events.
std::vector<MonitorEvent> drain (TessavoHostProcessor& p)
{
    std::vector<MonitorEvent> events;
    const auto scope = p.monitorFifo.read (p.monitorFifo.getNumReady());
    scope.forEach ([&] (int index) { events.push_back (p.monitorEvents[(size_t) index]); });
    return events;
}
} // namespace

// Field-by-field equality, so that EXPECT_EQ can compare MonitorEvent values and vectors of them.
static bool operator== (const MonitorEvent& a, const MonitorEvent& b)
{
    return a.time == b.time && a.kind == b.kind && a.number == b.number && a.value == b.value && a.channel == b.channel;
}

TEST_F (ProcessorTest, MonitorClockAdvancesEveryBlockButEventsOnlyWhileShown)
{
    run ({ cc (10, 1, 1, 64) });
    stopTransport();
    run ({ cc (10, 1, 1, 64) }, 100);

    // monitorActive is false by default, so neither the active nor the stopped block queues
    // events, yet the clock still advances by 512 + 100.
    EXPECT_EQ (processor.monitorClock.load(), blockSize + 100);
    EXPECT_EQ (processor.monitorFifo.getNumReady(), 0);
}

TEST_F (ProcessorTest, MonitorRecordsIncomingCcAtItsReleaseTime)
{
    // A block starting at Monitor time 48000 with a 5 s window at 48 kHz.
    run ({}, 48000);
    processor.monitorActive = true;

    run ({ cc (10, 2, 1, 64), cc (11, 2, 5, 64) });
    const auto active = drain (processor);
    ASSERT_EQ (active.size(), 1u) << "CC 5 is not watched";
    // The CC at offset 10, in a block starting at 48000, is released after the 240000-sample
    // window: 48000 + 240000 + 10 = 288010. CC 1 is the default of lane 0 and of the phrase CC; no
    // default uses CC 5.
    EXPECT_EQ (active[0], (MonitorEvent { 288010, MonitorEvent::incomingCc, 1, 64, 2 }));

    stopTransport();
    // The clock is set back to 48000; while inactive there is no delay, so both records fall at
    // 48000 + 10 = 48010.
    processor.monitorClock = 48000;
    run ({ cc (10, 2, 1, 64) });
    auto inactive = drain (processor);
    // Incoming first, then the block's outgoing events: the pass-through copy of the same CC.
    ASSERT_EQ (inactive.size(), 2u);
    EXPECT_EQ (inactive[0], (MonitorEvent { 48010, MonitorEvent::incomingCc, 1, 64, 2 }));
    EXPECT_EQ (inactive[1], (MonitorEvent { 48010, MonitorEvent::outgoingCc, 1, 64, 2 }));
}

TEST_F (ProcessorTest, MonitorRecordsOutgoingNotesAndWatchedCcs)
{
    stopTransport();
    run ({});
    processor.monitorActive = true;
    processor.monitorClock = 1000;

    setParameter (processor, "phrase_on", 1.0f);
    setParameter (processor, "phrase_cc", 7.0f);
    run ({ noteOn (1, 16, 127, 1), noteOn (2, 3, 40, 0), noteOff (3, 4, 41, 77), cc (4, 1, 7, 5), cc (5, 1, 8, 5),
           { 6, { 0xE0, 0x00, 0x40 } } });

    // phrase_cc 7 makes CC 7 watched, so only it of the two incoming CCs is recorded, and incoming
    // records come before outgoing ones. A note-on with velocity 0 is recorded as a note-off, and
    // the pitch-bend message is not recorded.
    const std::vector<MonitorEvent> expected = {
        { 1004, MonitorEvent::incomingCc, 7, 5, 1 },
        { 1001, MonitorEvent::outgoingNoteOn, 127, 1, 16 },
        { 1002, MonitorEvent::outgoingNoteOff, 40, 0, 3 },
        { 1003, MonitorEvent::outgoingNoteOff, 41, 77, 4 },
        { 1004, MonitorEvent::outgoingCc, 7, 5, 1 },
    };
    EXPECT_EQ (drain (processor), expected);
}

TEST_F (ProcessorTest, AllNotesOffReachTheMonitorOnlyWhenControllerIsWatched)
{
    processor.monitorActive = true;
    stopTransport();
    // No default lane or phrase setting watches controller 123, so the All Notes Off from the
    // change to inactive are not recorded.
    run ({});
    EXPECT_TRUE (drain (processor).empty());

    setParameter (processor, "lane2_on", 1.0f);
    setParameter (processor, "lane2_cc", 123.0f);
    // Lane 2 now watches 123. The change back to active sends sixteen All Notes Off, each recorded
    // at the block's start, which is clock 512 after one block.
    playHead.playing = true;
    run ({});
    const auto events = drain (processor);
    ASSERT_EQ (events.size(), 16u);
    for (int channel = 1; channel <= 16; ++channel)
        EXPECT_EQ (events[(size_t) channel - 1], (MonitorEvent { 512, MonitorEvent::outgoingCc, 123, 0, (uint8_t) channel }));
}

TEST_F (ProcessorTest, FullMonitorQueueDropsFurtherEvents)
{
    stopTransport();
    run ({});
    processor.monitorActive = true;

    std::vector<Event> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back (noteOn (i % blockSize, 1, 60, 100));

    for (int block = 0; block < 8; ++block)
        run (many);

    // 3000 note-ons per block over eight blocks overflow the queue, which stops at monitorCapacity
    // - 1 ready entries because juce::AbstractFifo keeps one slot free. The clock counts the first
    // empty block plus eight more: 9 × 512.
    EXPECT_EQ (processor.monitorFifo.getNumReady(), TessavoHostProcessor::monitorCapacity - 1);
    EXPECT_EQ (processor.monitorClock.load(), 9 * blockSize);
}
