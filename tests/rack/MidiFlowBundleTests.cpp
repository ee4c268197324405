// MIDI from a host to the hosted instruments through the built TessavoHost bundle, with the
// note-counting fixture instrument in slot 0: bursts larger than JUCE's VST3 hosting hands a
// plug-in in one block, notes piled up behind a lowered window, resets while notes sound, and host
// blocks longer than the host announced.
#include "BundleHarness.h"
#include "fixtures/counter/NoteCounterProbe.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
using namespace racktest;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr int hostingEventLimit = 2048;   // JUCE's VST3 hosting hands a plug-in no more per block

fixture::NoteCounterProbe& counterProbe()
{
    const auto library = fixtureBundle ("NoteCounter").getChildFile ("Contents").getChildFile ("x86_64-linux")
                                                      .getChildFile ("NoteCounter.so");
    void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW);
    auto function = handle != nullptr ? reinterpret_cast<fixture::NoteCounterProbeFunction> (dlsym (handle, fixture::noteCounterProbeSymbol))
                                      : nullptr;
    if (function == nullptr)
        throw std::runtime_error ("no probe in the NoteCounter fixture");
    return *function();
}

juce::MemoryBlock stateWithCounterInSlot0()
{
    juce::XmlElement document ("PARAMS");
    auto* slot = document.createNewChildElement ("RACK")->createNewChildElement ("SLOT");
    slot->setAttribute ("index", 0);
    slot->addChildElement (bundle::pluginElement ("INSTRUMENT", bundle::describeInChildProcess (fixtureBundle ("NoteCounter")), {})
                               .release());
    return bundle::containerOf (document);
}

/** Note i of a test: its key, channel and velocity vary, so that the order can be checked. */
struct TestNote
{
    explicit TestNote (int i) : channel (i / 100 % 16), key (20 + i % 100), velocity (1 + i % 127) {}

    uint32_t on() const  { return ((uint32_t) (0x90 | channel) << 16) | ((uint32_t) key << 8) | (uint32_t) velocity; }
    uint32_t off() const { return ((uint32_t) (0x80 | channel) << 16) | ((uint32_t) key << 8); }

    int channel, key, velocity;
};

class MidiFlowBundle : public ::testing::Test
{
protected:
    void load (double rate, int block)
    {
        currentBlockSize = block;
        plugin = bundle::load (rate, block);
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayHead (&head);
        head.playing = true;

        bundle::setProcessorState (*plugin, stateWithCounterInSlot0());
        const auto processed = counter.samplesProcessed.load();
        ASSERT_TRUE (bundle::waitUntil ([&]
        {
            runBlock ({});
            return counter.samplesProcessed.load() > processed;
        }));
        counter.clear();
    }

    void SetUp() override { load (sampleRate, blockSize); }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->setPlayHead (nullptr);
    }

    void runBlock (const juce::MidiBuffer& input, int numSamples = 0)
    {
        if (numSamples == 0)
            numSamples = currentBlockSize;
        juce::AudioBuffer<float> audio (2, numSamples);
        auto midi = input;
        plugin->processBlock (audio, midi);
    }

    /** Runs empty blocks until the fixture has been handed the given number of note-offs. */
    bool runUntilNoteOffs (int64_t expected, int maxBlocks)
    {
        for (int b = 0; b < maxBlocks && counter.noteOffs.load() < expected; ++b)
            runBlock ({});
        return counter.noteOffs.load() >= expected;
    }

    void setWindow (double seconds)
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == "Window")
                p->setValueNotifyingHost (p->getValueForText (juce::String (seconds, 2)));
    }

    /** Notes first .. first + count - 1, each note-on followed by its note-off, spread over a block. */
    static juce::MidiBuffer notePairs (int first, int count, int numSamples)
    {
        juce::MidiBuffer midi;
        for (int i = 0; i < count; ++i)
        {
            const TestNote note (first + i);
            const int position = (int) ((int64_t) i * numSamples / count);
            midi.addEvent (juce::MidiMessage::noteOn (note.channel + 1, note.key, (juce::uint8) note.velocity), position);
            midi.addEvent (juce::MidiMessage::noteOff (note.channel + 1, note.key), position);
        }
        return midi;
    }

    void expectAllNotesInOrder (int numNotes)
    {
        EXPECT_EQ (counter.noteOns.load(), numNotes);
        EXPECT_EQ (counter.noteOffs.load(), numNotes);
        EXPECT_EQ (counter.soundingNotes(), 0) << "notes left hanging";
        EXPECT_LE (counter.mostEventsInOneBlock.load(), hostingEventLimit);

        ASSERT_EQ (counter.numNotes.load(), 2 * numNotes);
        int outOfOrder = 0;
        for (int i = 0; i < numNotes; ++i)
        {
            const TestNote note (i);
            outOfOrder += counter.notes[2 * i] != note.on() || counter.notes[2 * i + 1] != note.off() ? 1 : 0;
        }
        EXPECT_EQ (outOfOrder, 0) << "notes handed over out of their order";
    }

    juce::ScopedJuceInitialiser_GUI juce;
    bundle::TransportHead head;
    fixture::NoteCounterProbe& counter = counterProbe();
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    int currentBlockSize = blockSize;
};

//==============================================================================
/** Input blocks of note pairs, each played with its own window; every input event is due within
    the same few output blocks when the window falls by more than a block each time. */
struct BurstCase
{
    const char* name;
    std::vector<double> windows;   // one per input block; the last one stays
    std::vector<int> notesPerBlock;
    int spread;   // the input events lie in [0, spread) of their block
    int drainBlocks;
};

class MidiBursts : public MidiFlowBundle, public ::testing::WithParamInterface<BurstCase> {};

TEST_P (MidiBursts, EveryEventReachesTheInstrumentInOrderAndNoNoteHangs)
{
    const auto& burst = GetParam();
    int notes = 0;

    for (size_t b = 0; b < burst.notesPerBlock.size(); ++b)
    {
        setWindow (burst.windows[b]);
        runBlock (notePairs (notes, burst.notesPerBlock[b], burst.spread));
        notes += burst.notesPerBlock[b];
    }

    ASSERT_TRUE (runUntilNoteOffs (notes, burst.drainBlocks)) << counter.noteOffs.load() << " of " << notes << " note-offs";
    for (int b = 0; b < 4; ++b)
        runBlock ({});

    expectAllNotesInOrder (notes);
    EXPECT_EQ (counter.mostEventsInOneBlock.load(), hostingEventLimit) << "the burst fills whole blocks";
}

std::vector<double> fallingWindows (double first, int count)
{
    std::vector<double> windows;
    for (int i = 0; i < count; ++i)
        windows.push_back (first - 0.02 * i);   // 20 ms a block: more than a 512-sample block
    return windows;
}

std::vector<double> loweredWindow()
{
    // Five blocks at 5 s, then 0.5 s: every later note waits for the last one queued at 5 s.
    std::vector<double> windows (5, 5.0);
    windows.resize (35, 0.5);
    return windows;
}

std::vector<int> loweredWindowNotes()
{
    std::vector<int> notes (5, 20);
    notes.resize (35, 100);
    return notes;
}

INSTANTIATE_TEST_SUITE_P (Bursts, MidiBursts,
                          ::testing::Values (BurstCase { "Burst2200", fallingWindows (1.5, 2), { 550, 550 }, 1, 400 },
                                             BurstCase { "Burst20000", fallingWindows (1.5, 10), std::vector<int> (10, 1000), 1, 400 },
                                             BurstCase { "WindowLoweredDuringPlayback", loweredWindow(), loweredWindowNotes(), blockSize, 800 }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
/** A reset while notes sound: the engine drops the note-offs it still holds. */
struct ResetCase
{
    const char* name;
    double newRate;    // 0: no new prepare
    int newBlockSize;
    bool stopTransport;
};

class ResetWhileNotesSound : public MidiFlowBundle, public ::testing::WithParamInterface<ResetCase> {};

TEST_P (ResetWhileNotesSound, LeavesNoHostedNoteSounding)
{
    const auto& reset = GetParam();
    constexpr int numNotes = 16;
    setWindow (0.5);

    juce::MidiBuffer noteOns, noteOffs;
    for (int i = 0; i < numNotes; ++i)
    {
        noteOns.addEvent (juce::MidiMessage::noteOn (1 + i % 3, 48 + i, (juce::uint8) 100), i * 8);
        noteOffs.addEvent (juce::MidiMessage::noteOff (1 + i % 3, 48 + i), i * 8);
    }

    runBlock (noteOns);
    for (int b = 0; b < 100 && counter.noteOns.load() < numNotes; ++b)
        runBlock ({});
    ASSERT_EQ (counter.soundingNotes(), numNotes) << "the notes sound";

    runBlock (noteOffs);   // queued, due half a second later
    ASSERT_EQ (counter.soundingNotes(), numNotes);

    if (reset.newRate > 0)
    {
        plugin->prepareToPlay (reset.newRate, reset.newBlockSize);
        currentBlockSize = reset.newBlockSize;
    }
    if (reset.stopTransport)
        head.playing = false;

    for (int b = 0; b < 4; ++b)
        runBlock ({});

    EXPECT_EQ (counter.soundingNotes(), 0);
    EXPECT_EQ (counter.noteOffs.load(), numNotes);

    // Nothing further arrives: the discarded note-offs are not sent a second time.
    for (int b = 0; b < 100; ++b)
        runBlock ({});
    EXPECT_EQ (counter.noteOffs.load(), numNotes);
}

INSTANTIATE_TEST_SUITE_P (Resets, ResetWhileNotesSound,
                          ::testing::Values (ResetCase { "BufferSizeChange", sampleRate, 256, false },
                                             ResetCase { "SampleRateChange", 48000.0, blockSize, false },
                                             ResetCase { "TransportStops", 0.0, 0, true }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
class LongerBlockThanAnnounced : public MidiFlowBundle, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override { load (sampleRate, announcedBlockSize); }

    static constexpr int announcedBlockSize = 64;
};

TEST_P (LongerBlockThanAnnounced, KeepsRunningAndLosesNoNote)
{
   #if defined (__SANITIZE_ADDRESS__)
    // JUCE 7.0.5's wrapper itself copies the whole block out of its shorter buffer after the
    // plug-in returns: under AddressSanitizer that read is reported before this test can end.
    // The processor's own writes are checked under AddressSanitizer by ProcessorTests.
    GTEST_SKIP() << "JUCE's wrapper reads past its own buffer in this case";
   #endif

    const int longBlock = GetParam();
    constexpr int numNotes = 40;
    setWindow (0.5);

    // Notes all over the long block, most of them past the announced length.
    runBlock (notePairs (0, numNotes, longBlock), longBlock);
    runBlock (notePairs (numNotes, numNotes, longBlock), longBlock);

    ASSERT_TRUE (runUntilNoteOffs (2 * numNotes, 2000));
    runBlock ({});
    expectAllNotesInOrder (2 * numNotes);
}

INSTANTIATE_TEST_SUITE_P (Lengths, LongerBlockThanAnnounced, ::testing::Values (256, 4096));
} // namespace
