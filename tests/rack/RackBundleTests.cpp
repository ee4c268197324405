// End to end through the built TessavoHost bundle in a JUCE host: a fixture instrument restored
// into slot 0 is created on the rack's creation thread and installed on the plug-in's own message
// thread, receives the processor's MIDI and is heard at the slot and master volumes; a ZamComp
// insert changes the sound.
#include "BundleHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
using namespace racktest;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr float fullVelocityLevel = 0.1f;    // the fixture instrument, one note at velocity 127

float decibelsToGain (float db) { return std::pow (10.0f, db * 0.05f); }

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

void setParameterText (juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
    auto* p = parameterNamed (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost (p->getValueForText (text));
}

/** A state with only a rack: slot 0 holds the given instrument and, optionally, an insert. */
juce::MemoryBlock rackState (const juce::PluginDescription& instrument, const juce::MemoryBlock& instrumentState,
                             const juce::PluginDescription* insert = nullptr, const juce::MemoryBlock& insertState = {})
{
    juce::XmlElement document ("PARAMS");
    auto* rack = document.createNewChildElement ("RACK");
    auto* slot = rack->createNewChildElement ("SLOT");
    slot->setAttribute ("index", 0);
    slot->addChildElement (bundle::pluginElement ("INSTRUMENT", instrument, instrumentState).release());
    if (insert != nullptr)
        slot->addChildElement (bundle::pluginElement ("INSERT", *insert, insertState).release());
    return bundle::containerOf (document);
}

class RackBundle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = bundle::load (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);
        plugin->setPlayHead (&head);
    }

    void restoreSynth (const juce::PluginDescription* insert = nullptr, const juce::MemoryBlock& insertState = {})
    {
        const int created = synth.instancesCreated;
        const int stateCalls = synth.setStateCalls;
        bundle::setProcessorState (*plugin, rackState (bundle::describeInChildProcess (fixtureBundle ("RackSynth")), bundle::fixtureState (1.0f),
                                                       insert, insertState));
        ASSERT_TRUE (bundle::waitUntil ([&] { return synth.instancesCreated > created && synth.setStateCalls > stateCalls; }));
        if (insert != nullptr)
        {
            ASSERT_TRUE (bundle::waitUntil ([&]
            {
                auto xml = bundle::stateDocument (bundle::processorState (*plugin));
                auto* slot = xml != nullptr ? xml->getChildByName ("RACK")->getChildByName ("SLOT") : nullptr;
                return slot != nullptr && slot->getChildByName ("INSERT") != nullptr;
            }));
        }
    }

    std::vector<juce::MidiBuffer> silentBlocks (int count) { return std::vector<juce::MidiBuffer> ((size_t) count); }

    juce::ScopedJuceInitialiser_GUI juce;
    bundle::TransportHead head;
    fixture::Probe& synth = probeOf ("RackSynth");
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (RackBundle, RestoredPluginsAreCreatedOnTheirOwnThreadAndGivenTheirStateOnThePluginsMessageThread)
{
    // The host calls setStateInformation on its own thread; the plug-in's JUCE runs its message
    // loop on a thread of its own. Hosted plug-ins are created on a thread of the rack's, so that a
    // slow creation holds up neither; installs and the state applier belong to the message thread.
    const int stateCallsBefore = synth.setStateCalls;
    restoreSynth();
    const uint64_t messageThread = synth.setStateThread;
    const uint64_t creationThread = synth.creationThread;

    EXPECT_NE (messageThread, bundle::currentThread());
    EXPECT_NE (creationThread, bundle::currentThread());
    EXPECT_NE (creationThread, messageThread);

    // A restore requested from yet another host thread ends on the same threads.
    const int created = synth.instancesCreated;
    const int stateCalls = synth.setStateCalls;
    ASSERT_GT (stateCalls, stateCallsBefore);
    uint64_t otherHostThread = 0;
    const auto state = rackState (bundle::describeInChildProcess (fixtureBundle ("RackSynth")), bundle::fixtureState (0.5f));
    bundle::callFromOtherThread ([&]
    {
        otherHostThread = bundle::currentThread();
        bundle::setProcessorState (*plugin, state);
    });
    ASSERT_TRUE (bundle::waitUntil ([&] { return synth.instancesCreated > created && synth.setStateCalls > stateCalls; }));
    EXPECT_EQ (synth.creationThread.load(), creationThread);
    EXPECT_EQ (synth.setStateThread.load(), messageThread);
    EXPECT_NE (otherHostThread, messageThread);
    EXPECT_NE (otherHostThread, creationThread);
}

TEST_F (RackBundle, InstrumentInSlot0ReceivesTheMidiAndIsHeardAtSlotAndMasterVolume)
{
    restoreSynth();
    setParameterText (*plugin, "Slot 1 volume", "-6.0");
    setParameterText (*plugin, "Master volume", "-3.0");

    // Transport stopped with "Playback only" on: the MIDI passes straight through to the rack.
    bundle::run (*plugin, silentBlocks (3), blockSize);
    synth.clearEvents();

    std::vector<juce::MidiBuffer> blocks (4);
    addNoteOn (blocks[0], 100, 60, 127);
    const auto output = bundle::run (*plugin, blocks, blockSize);

    ASSERT_GE (synth.numEvents.load(), 1);
    const auto& note = synth.events[0];
    EXPECT_EQ (note.bytes[0], 0x90);
    EXPECT_EQ (note.bytes[1], 60);
    EXPECT_EQ (note.bytes[2], 127);
    EXPECT_EQ (note.time % blockSize, 100) << "the note arrives at its own sample position";

    const float gain = decibelsToGain (-6.0f) * decibelsToGain (-3.0f);
    for (int i = 0; i < output.getNumSamples(); ++i)
    {
        const float level = i < 100 ? 0.0f : fullVelocityLevel * gain;
        ASSERT_NEAR (output.getSample (0, i), level, 1.0e-5f) << "sample " << i;
        ASSERT_NEAR (output.getSample (1, i), level * 0.5f, 1.0e-5f) << "sample " << i;
    }
}

TEST_F (RackBundle, ControllersReachTheInstrumentAsTheyCrossAVst3Boundary)
{
    restoreSynth();
    bundle::run (*plugin, silentBlocks (2), blockSize);
    synth.clearEvents();

    // Two values of one controller in a block: across the VST3 boundary only the last one arrives,
    // at the block's first sample, before the block's notes.
    std::vector<juce::MidiBuffer> blocks (1);
    blocks[0].addEvent (juce::MidiMessage::controllerEvent (2, 1, 10), 50);
    addNoteOn (blocks[0], 200, 62, 80, 2);
    blocks[0].addEvent (juce::MidiMessage::controllerEvent (2, 1, 20), 300);
    bundle::run (*plugin, blocks, blockSize);

    ASSERT_EQ (synth.numEvents.load(), 2);
    const auto& controller = synth.events[0];
    EXPECT_EQ (controller.bytes[0], 0xB1);
    EXPECT_EQ (controller.bytes[1], 1);
    EXPECT_EQ (controller.bytes[2], 20);
    EXPECT_EQ (controller.time % blockSize, 0);
    EXPECT_EQ (synth.events[1].bytes[0], 0x91);
    EXPECT_EQ (synth.events[1].time % blockSize, 200);
}

TEST_F (RackBundle, AllNotesOffReachesTheInstrumentWhenTheTransportStops)
{
    restoreSynth();

    head.playing = true;
    bundle::run (*plugin, silentBlocks (2), blockSize);
    synth.clearEvents();

    head.playing = false;
    bundle::run (*plugin, silentBlocks (1), blockSize);

    std::array<bool, 16> allNotesOff {};
    for (int i = 0; i < synth.numEvents; ++i)
    {
        const auto& e = synth.events[i];
        if ((e.bytes[0] & 0xF0) == 0xB0 && e.bytes[1] == 123)
            allNotesOff[(size_t) (e.bytes[0] & 0x0F)] = true;
    }
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_TRUE (allNotesOff[(size_t) channel]) << "channel " << channel + 1;
}

TEST_F (RackBundle, HumanizedNotesArriveOneWindowLateWithTheLaneCurveOverTheLongNote)
{
    restoreSynth();   // created and prepared: its own clock starts at 0 here
    setParameterText (*plugin, "Window", "0.50");
    setParameterText (*plugin, "Lane 1 Variation", "0");
    const int laneCc = parameterNamed (*plugin, "Lane 1 CC")->getCurrentValueAsText().getIntValue();
    head.playing = true;

    constexpr int leadIn = 2;
    bundle::run (*plugin, silentBlocks (leadIn), blockSize);
    synth.clearEvents();

    // A note far longer than the window: it is the long note, and lane 1 draws its curve over it.
    const int64_t window = std::llround (0.5 * sampleRate);
    constexpr int noteOffBlock = 50;
    std::vector<juce::MidiBuffer> blocks ((size_t) (noteOffBlock + window / blockSize + 4));
    addNoteOn (blocks[0], 100, 64, 90);
    blocks[noteOffBlock].addEvent (juce::MidiMessage::noteOff (1, 64), 7);
    bundle::run (*plugin, blocks, blockSize);

    const int64_t start = leadIn * blockSize;
    const fixture::RecordedEvent* noteOn = nullptr;
    const fixture::RecordedEvent* noteOff = nullptr;
    for (int i = 0; i < synth.numEvents; ++i)
    {
        const auto& e = synth.events[i];
        if (e.bytes[0] == 0x90 && e.bytes[1] == 64 && e.bytes[2] > 0 && noteOn == nullptr)
            noteOn = &e;
        if ((e.bytes[0] == 0x80 || (e.bytes[0] == 0x90 && e.bytes[2] == 0)) && e.bytes[1] == 64)
            noteOff = &e;
    }

    ASSERT_NE (noteOn, nullptr);
    ASSERT_NE (noteOff, nullptr);
    EXPECT_EQ (noteOn->time - start, 100 + window);
    EXPECT_EQ (noteOff->time - start, noteOffBlock * blockSize + 7 + window);

    // Lane 1's curve (0.30, 1.00 at 35 %, 0.55 at the end) over 0..127, without variation: the values
    // stay within 38..127 and come near the peak (the VST3 boundary keeps one value per 512-sample
    // block, two 256-sample ticks, 2 % of this note: within 0.014 of 1.00, so 125 or more); the last
    // one at the note-off is the end value, 70.
    std::vector<int> values;
    int lastBeforeOff = -1;
    for (int i = 0; i < synth.numEvents; ++i)
    {
        const auto& e = synth.events[i];
        if (e.bytes[0] == 0xB0 && e.bytes[1] == laneCc && e.time >= noteOn->time - blockSize && e.time <= noteOff->time)
        {
            values.push_back (e.bytes[2]);
            lastBeforeOff = e.bytes[2];
        }
    }
    ASSERT_GE (values.size(), 3u);
    for (int v : values)
    {
        EXPECT_GE (v, 38);
        EXPECT_LE (v, 127);
    }
    EXPECT_GE (*std::max_element (values.begin(), values.end()), 125);
    EXPECT_EQ (lastBeforeOff, 70);
}

TEST_F (RackBundle, ZamCompInsertChangesTheSound)
{
    // ZamComp with its makeup gain at +30 dB, so that the insert is plainly audible.
    const auto zamDescription = bundle::describeInChildProcess (zamBundle ("ZamComp"));
    ASSERT_EQ (zamDescription.name, "ZamComp");
    const auto zamState = bundle::zamCompState ({ { "att", "10" }, { "rel", "80" }, { "kn", "0" }, { "rat", "4" },
                                                  { "thr", "0" }, { "mak", "30" }, { "slew", "1" }, { "sidech", "0" } });
    restoreSynth (&zamDescription, zamState);

    bundle::run (*plugin, silentBlocks (3), blockSize);
    std::vector<juce::MidiBuffer> blocks (8);
    addNoteOn (blocks[0], 0, 60, 127);
    const auto output = bundle::run (*plugin, blocks, blockSize);

    // ZamComp is mono: it processes the left channel; the right one stays dry.
    const int last = output.getNumSamples() - 1;
    EXPECT_GT (std::abs (output.getSample (0, last) - fullVelocityLevel), 0.01f);
    EXPECT_NEAR (output.getSample (1, last), fullVelocityLevel * 0.5f, 1.0e-5f);
}
} // namespace
