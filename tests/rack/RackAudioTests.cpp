// The rack's audio path with real fixture plug-ins: when it runs at all, the gain ramps, the
// insert rule and its channel routing, the channels an instrument contributes, preparing again,
// and the offline flag.
#include "RackTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using namespace racktest;

// What the fixture instrument plays for one held note of velocity 127: 0.1 on its first channel,
// and channel c carries 0.1 / (c + 1).
constexpr float fullVelocityLevel = 0.1f;
// Channel c of the fixture instrument is heard at 0.1 / (c + 1), so channel 0 gives 0.1 and
// channel 1 gives 0.05; the routing and ramp expectations below are built from these two values.
float fixtureLevel (int channel) { return fullVelocityLevel / (float) (channel + 1); }

// The fixture insert halves what it receives; an output without its own input carries input 0
// at a quarter.
constexpr float insertGain = 0.5f;
// Used only by the OneInTwoOut case: its second output has no input of its own, so it carries
// input 0 at a quarter, 0.1 * 0.25 = 0.025.
constexpr float derivedOutputGain = 0.25f;

// The JUCE initialiser is declared before the rack, so it is constructed before the rack and
// destroyed after it.
class RackAudio : public ::testing::Test
{
protected:
    static constexpr int blockSize = 512;

    // Prepares at 44100 Hz with a block of 512 and the offline flag off, then loads the fixture as
    // an instrument; an empty result from loadAndWait is the success the assertion expects.
    void prepareWithSynth (int slot = 0, const juce::String& fixture = "RackSynth")
    {
        rack.prepareToPlay (44100.0, blockSize, false);
        ASSERT_EQ (loadAndWait (rack, slot, Role::instrument, describeFixture (fixture)), "");
    }

    /** One block; the output starts as given (the processor hands it in cleared). */
    juce::AudioBuffer<float> runBlock (const juce::MidiBuffer& midi, float initialValue = 0.0f, int n = blockSize)
    {
        // The output is pre-filled with initialValue so that a test can tell whether the rack
        // wrote to it at all; a value of 0.25 that comes back unchanged means the rack left the
        // output alone.
        juce::AudioBuffer<float> output (2, n);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (output.getWritePointer (c), initialValue, n);
        rack.process (output, midi, n, nullptr);
        return output;
    }

    // A note-on at sample 0 with velocity 127 makes the fixture play its full level over the whole
    // block.
    juce::AudioBuffer<float> runNoteBlock()
    {
        juce::MidiBuffer midi;
        addNoteOn (midi, 0, 60, 127);
        return runBlock (midi);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    InstrumentRack rack;
};

// ASSERT_NEAR inside a helper returns only from this helper, so the calling test still runs to its
// end after the first mismatching sample is reported.
void expectEverySample (const juce::AudioBuffer<float>& buffer, int channel, float expected, const char* what)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_NEAR (buffer.getSample (channel, i), expected, 1.0e-6f) << what << ", channel " << channel << ", sample " << i;
}

TEST_F (RackAudio, UnpreparedRackLeavesTheOutputAloneAndSendsNoMidi)
{
    auto& probe = probeOf ("RackSynth");
    ASSERT_EQ (loadAndWait (rack, 0, Role::instrument, describeFixture ("RackSynth")), "");

    // The false pass runs first, so the rack is checked before it is ever prepared, and then again
    // after a prepare followed by a release.
    for (const bool preparedThenReleased : { false, true })
    {
        if (preparedThenReleased)
        {
            rack.prepareToPlay (44100.0, blockSize, false);
            rack.releaseResources();
        }

        const int eventsBefore = probe.numEvents;
        const auto output = runBlock ([] { juce::MidiBuffer m; addNoteOn (m, 0, 60, 127); return m; }(), 0.25f);

        expectEverySample (output, 0, 0.25f, "untouched");
        expectEverySample (output, 1, 0.25f, "untouched");
        EXPECT_EQ (probe.numEvents, eventsBefore);
    }
}

// While another thread holds callbackLock, the block must be skipped rather than waited for; if
// process waited, this thread would never set release and both threads would hang.
TEST_F (RackAudio, BusyLockSkipsTheBlockAndKeepsEveryFlagAndGain)
{
    auto& probe = probeOf ("RackSynth");
    prepareWithSynth();
    rack.slots[0].gainTarget = 0.5f;
    rack.masterGainTarget = 0.25f;

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;

    // The holder takes callbackLock before it reports held, and keeps the lock until release is
    // set.
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (rack.callbackLock);
        std::unique_lock<std::mutex> lock (m);
        held = true;
        cv.notify_all();
        cv.wait (lock, [&] { return release; });
    });

    {
        // The block runs only once the holder surely owns the lock.
        std::unique_lock<std::mutex> lock (m);
        cv.wait (lock, [&] { return held; });
    }

    const int eventsBefore = probe.numEvents;
    const auto output = runNoteBlock();
    // This call is made while the lock is still held; the assertions further down expect it to
    // leave both the rack's flag and the instrument's flag unset.
    rack.setNonRealtime (true);

    {
        // release is set under the mutex so that the holder's wait predicate is guaranteed to see
        // the new value.
        std::lock_guard<std::mutex> lock (m);
        release = true;
    }
    cv.notify_all();
    // Joining frees callbackLock before the second setNonRealtime, which is then expected to take
    // effect.
    holder.join();

    expectEverySample (output, 0, 0.0f, "silent");
    expectEverySample (output, 1, 0.0f, "silent");
    EXPECT_EQ (probe.numEvents, eventsBefore);
    // The targets were changed to 0.5 and 0.25, but the skipped block does not move the applied
    // gains off 1.
    EXPECT_EQ (rack.slots[0].gainApplied, 1.0f);
    EXPECT_EQ (rack.masterGainApplied, 1.0f);
    EXPECT_FALSE (rack.nonRealtime);
    EXPECT_FALSE (rack.slots[0].instrument->isNonRealtime());

    rack.setNonRealtime (true);
    EXPECT_TRUE (rack.nonRealtime);
    EXPECT_TRUE (rack.slots[0].instrument->isNonRealtime());
}

// Gain ramps: a block ramps linearly from the applied gain towards the target, one increment short
// of it; the next block starts at the target.
struct RampCase
{
    const char* name;
    float slotFrom, slotTo, masterFrom, masterTo;
};

class RackGainRamps : public RackAudio, public ::testing::WithParamInterface<RampCase> {};

// The first block brings the applied gains to the from values; the second ramps them. For
// SlotOneToZero at sample 256, the slot weight is 1 + 256 * (0 - 1) / 512 = 0.5, so channel 0
// gives 0.1 * 0.5 * 1 = 0.05.
TEST_P (RackGainRamps, SamplesAreWeightedByTheRamps)
{
    const auto& r = GetParam();
    prepareWithSynth();

    rack.slots[0].gainTarget = r.slotFrom;
    rack.masterGainTarget = r.masterFrom;
    runNoteBlock();

    rack.slots[0].gainTarget = r.slotTo;
    rack.masterGainTarget = r.masterTo;
    const auto ramped = runBlock ({});
    const auto after = runBlock ({});

    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const double slotWeight = r.slotFrom + (double) i * (r.slotTo - r.slotFrom) / blockSize;
            const double masterWeight = r.masterFrom + (double) i * (r.masterTo - r.masterFrom) / blockSize;
            // Both ramps multiply the fixture's level on each channel.
            ASSERT_NEAR (ramped.getSample (c, i), fixtureLevel (c) * slotWeight * masterWeight, 1.0e-6)
                << "channel " << c << ", sample " << i;
        }

        expectEverySample (after, c, fixtureLevel (c) * r.slotTo * r.masterTo, "next block");
    }

    EXPECT_EQ (rack.slots[0].gainApplied, r.slotTo);
    EXPECT_EQ (rack.masterGainApplied, r.masterTo);
}

INSTANTIATE_TEST_SUITE_P (Ramps, RackGainRamps, ::testing::Values (
    RampCase { "SlotOneToZero", 1.0f, 0.0f, 1.0f, 1.0f },
    RampCase { "SlotConstant", 0.5f, 0.5f, 1.0f, 1.0f },
    RampCase { "MasterDown", 1.0f, 1.0f, 1.0f, 0.25f },
    RampCase { "BothUp", 0.0f, 0.8f, 0.5f, 1.0f }),
    [] (const auto& p) { return std::string (p.param.name); });

// Sample 511 of the ramp is 0.1 * (1 - 511/512) ≈ 0.000195, not zero; only the block after it is
// silent.
TEST_F (RackAudio, SlotOneToZeroEndsOneStepShortAndTheNextBlockIsSilent)
{
    prepareWithSynth();
    runNoteBlock();

    rack.slots[0].gainTarget = 0.0f;
    const auto ramped = runBlock ({});
    const auto after = runBlock ({});

    EXPECT_NEAR (ramped.getSample (0, 0), fullVelocityLevel * 1.0f, 1.0e-7f);
    EXPECT_NEAR (ramped.getSample (0, 511), fullVelocityLevel * (1.0f - 511.0f / 512.0f), 1.0e-7f);
    expectEverySample (after, 0, 0.0f, "after the ramp");
}

// The block run after releaseResources is skipped, so gainApplied stays at 1 even though the
// target is 0. After preparing again, the ramp runs from 1 to 0: sample 256 is 0.1 * 0.5 = 0.05.
TEST_F (RackAudio, SkippedBlocksLeaveAppliedGainsStandingAndTheNextRampsFromThem)
{
    prepareWithSynth();
    runNoteBlock();

    rack.slots[0].gainTarget = 0.0f;
    rack.releaseResources();
    runBlock ({});
    EXPECT_EQ (rack.slots[0].gainApplied, 1.0f);

    rack.prepareToPlay (44100.0, blockSize, false);
    // Preparing again resets the fixture's held notes, so play the note once more.
    const auto ramped = runNoteBlock();
    EXPECT_NEAR (ramped.getSample (0, 0), fullVelocityLevel, 1.0e-7f);
    EXPECT_NEAR (ramped.getSample (0, 256), fullVelocityLevel * 0.5f, 1.0e-6f);
    EXPECT_EQ (rack.slots[0].gainApplied, 0.0f);
}

// Slot 1 holds only an insert: the output stays silent and the insert is never run, yet the
// applied gain still reaches its target of 0.3 within this one block.
TEST_F (RackAudio, SlotWithAnInsertButNoInstrumentAddsNothingYetFollowsItsGain)
{
    auto& insertProbe = probeOf ("RackInsert0to2");
    rack.prepareToPlay (44100.0, blockSize, false);
    ASSERT_EQ (loadAndWait (rack, 1, Role::insert, describeFixture ("RackInsert0to2")), "");
    const auto blocksBefore = insertProbe.blocksProcessed.load();

    rack.slots[1].gainTarget = 0.3f;
    const auto output = runNoteBlock();

    expectEverySample (output, 0, 0.0f, "silent");
    EXPECT_EQ (insertProbe.blocksProcessed, blocksBefore);
    EXPECT_EQ (rack.slots[1].gainApplied, 0.3f);
}

// Insert routing: what reaches the insert, what comes back, and which inserts are skipped.
struct RoutingCase
{
    const char* name;
    const char* insert;
    // Whether the insert is expected to process exactly one block during the note block.
    bool runs;
    std::vector<float> inputPeaks;   // per insert channel, when it runs
    float left, right;               // the slot's output
};

class RackInsertRouting : public RackAudio, public ::testing::WithParamInterface<RoutingCase> {};

// The insert is loaded into slot 0, after the instrument that already sits there.
TEST_P (RackInsertRouting, ChannelsReachTheInsertAndComeBack)
{
    const auto& r = GetParam();
    auto& insertProbe = probeOf (r.insert);
    prepareWithSynth();
    ASSERT_EQ (loadAndWait (rack, 0, Role::insert, describeFixture (r.insert)), "");
    const auto blocksBefore = insertProbe.blocksProcessed.load();

    const auto output = runNoteBlock();

    EXPECT_EQ (insertProbe.blocksProcessed - blocksBefore, r.runs ? 1 : 0);
    if (r.runs)
    {
        ASSERT_EQ (insertProbe.lastNumChannels, (int) r.inputPeaks.size());
        for (size_t c = 0; c < r.inputPeaks.size(); ++c)
            EXPECT_NEAR (insertProbe.lastInputPeaks[c], r.inputPeaks[c], 1.0e-6f) << "insert input " << c;
    }

    expectEverySample (output, 0, r.left, "left");
    expectEverySample (output, 1, r.right, "right");
}

// l = 0.1 and r = 0.05, the fixture's first two channels.
const float l = fixtureLevel (0), r = fixtureLevel (1);

// Worked outputs: FourByFour gets l and r on its first two inputs and zeros on the rest, and
// returns l * 0.5 = 0.05 and r * 0.5 = 0.025. OneInTwoOut gets only l, and returns 0.05 on the
// left and 0.1 * 0.25 = 0.025 on the right. The source-only insert is skipped, so the output stays
// dry at l and r.
INSTANTIATE_TEST_SUITE_P (Inserts, RackInsertRouting, ::testing::Values (
    RoutingCase { "OneInTwoOut", "RackInsert1to2", true, { l, 0.0f }, l * insertGain, l * derivedOutputGain },
    RoutingCase { "FourByFourGetsOnlyTheStereoPair", "RackInsert4", true, { l, r, 0.0f, 0.0f }, l * insertGain, r * insertGain },
    RoutingCase { "MonoInsertMadeStereo", "RackInsertMono", true, { l, r }, l * insertGain, r * insertGain },
    RoutingCase { "TwentyFourChannels", "RackInsert24", true,
                  [] { std::vector<float> p (24, 0.0f); p[0] = l; p[1] = r; return p; }(), l * insertGain, r * insertGain },
    RoutingCase { "SourceOnlyInsertIsSkipped", "RackInsert0to2", false, {}, l, r }),
    [] (const auto& p) { return std::string (p.param.name); });

// The slot's scratch is shrunk to 3 channels, fewer than the four that RackInsert4 takes, so the
// insert must be skipped and the instrument's dry signal passes through unchanged.
TEST_F (RackAudio, InsertWithMoreChannelsThanItsScratchIsSkipped)
{
    auto& insertProbe = probeOf ("RackInsert4");
    prepareWithSynth();
    ASSERT_EQ (loadAndWait (rack, 0, Role::insert, describeFixture ("RackInsert4")), "");
    {
        const juce::ScopedLock sl (rack.callbackLock);
        rack.slots[0].insertBuffer.setSize (3, blockSize);
    }
    const auto blocksBefore = insertProbe.blocksProcessed.load();

    const auto output = runNoteBlock();

    EXPECT_EQ (insertProbe.blocksProcessed, blocksBefore);
    expectEverySample (output, 0, fixtureLevel (0), "dry");
    expectEverySample (output, 1, fixtureLevel (1), "dry");
}

struct InstrumentChannels
{
    const char* name;
    const char* instrument;
    float left, right;
};

class RackInstrumentChannels : public RackAudio, public ::testing::WithParamInterface<InstrumentChannels> {};

TEST_P (RackInstrumentChannels, StereoOutputTakesTheFirstTwoChannels)
{
    // The instrument is loaded into slot 2. A mono instrument is expected at channel 0's level on
    // both sides.
    prepareWithSynth (2, GetParam().instrument);
    const auto output = runNoteBlock();
    expectEverySample (output, 0, GetParam().left, "left");
    expectEverySample (output, 1, GetParam().right, "right");
}

INSTANTIATE_TEST_SUITE_P (Instruments, RackInstrumentChannels, ::testing::Values (
    InstrumentChannels { "Stereo", "RackSynth", fixtureLevel (0), fixtureLevel (1) },
    InstrumentChannels { "SixOutputs", "RackSynthSix", fixtureLevel (0), fixtureLevel (1) },
    // A mono instrument is heard on both sides, not only on the left.
    InstrumentChannels { "MonoOnBothSides", "RackSynthMono", fixtureLevel (0), fixtureLevel (0) }),
    [] (const auto& p) { return std::string (p.param.name); });

// Both instruments are the same fixture, so a single probe records what both receive: two in-range
// events times two instruments gives 4, and the note at blockSize + 5 is not counted.
TEST_F (RackAudio, EveryLoadedInstrumentGetsItsOwnCopyOfTheBlocksMidiInRange)
{
    auto& probe = probeOf ("RackSynth");
    prepareWithSynth (0);
    ASSERT_EQ (loadAndWait (rack, 2, Role::instrument, describeFixture ("RackSynth")), "");
    probe.clearEvents();

    juce::MidiBuffer midi;
    addNoteOn (midi, 10, 64, 100);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, 42), 300);
    addNoteOn (midi, blockSize + 5, 65, 100); // beyond the block: not delivered
    runBlock (midi);

    // Through the VST3 boundary a block's controllers arrive before its notes, so count, not order.
    ASSERT_EQ (probe.numEvents, 4); // two events, two instruments
    int notes = 0, controllers = 0;
    for (int i = 0; i < 4; ++i)
    {
        const auto& e = probe.events[i];
        // The modulo accepts an event time counted from the start of any block, as long as the
        // event sits at offset 10 within it.
        notes += e.bytes[0] == 0x90 && e.bytes[1] == 64 && e.bytes[2] == 100 && e.time % blockSize == 10 ? 1 : 0;
        controllers += e.bytes[0] == 0xB0 && e.bytes[1] == 11 && e.bytes[2] == 42 ? 1 : 0;
    }
    EXPECT_EQ (notes, 2);
    EXPECT_EQ (controllers, 2);
}

// Preparing again at 48000 Hz with 128 samples and the offline flag set is expected to prepare the
// synth once more and resize the slot's scratch to 128 samples, with 16 insert channels, and to
// mark the insert as non-realtime.
TEST_F (RackAudio, PreparingAgainResizesScratchAndPreparesEveryPlugin)
{
    auto& synth = probeOf ("RackSynth");
    prepareWithSynth();
    ASSERT_EQ (loadAndWait (rack, 0, Role::insert, describeFixture ("RackInsert4")), "");
    const int preparesBefore = synth.prepareCalls;

    rack.releaseResources();
    rack.prepareToPlay (48000.0, 128, true);

    EXPECT_EQ (synth.prepareCalls, preparesBefore + 1);
    EXPECT_EQ (rack.slots[0].instrumentBuffer.getNumSamples(), 128);
    EXPECT_EQ (rack.slots[0].insertBuffer.getNumSamples(), 128);
    EXPECT_EQ (rack.slots[0].insertBuffer.getNumChannels(), 16);
    EXPECT_TRUE (rack.slots[0].insert->isNonRealtime());
    EXPECT_EQ (rack.slots[0].insert->getSampleRate(), 48000.0);
}

TEST_F (RackAudio, HostedPluginsGetTheProcessorsPlayHead)
{
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return PositionInfo{}; }
    } head;

    prepareWithSynth();
    juce::AudioBuffer<float> output (2, blockSize);
    output.clear();
    // The play head passed to process is expected to be handed on to the hosted instrument.
    rack.process (output, {}, blockSize, &head);
    EXPECT_EQ (rack.slots[0].instrument->getPlayHead(), &head);
}

TEST_F (RackAudio, BlockLongerThanPromisedSkipsTheRack)
{
    prepareWithSynth();
    juce::MidiBuffer midi;
    addNoteOn (midi, 0, 60, 127);
    // A block of 1024 samples after a prepare of 512 is expected to leave the zero-filled output
    // silent, even though it carries a note-on at full velocity.
    const auto output = runBlock (midi, 0.0f, blockSize * 2);
    expectEverySample (output, 0, 0.0f, "skipped");
}
} // namespace
