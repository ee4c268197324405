// What a DAW sees: the built TessavoHost.vst3 loaded through JUCE's VST3 hosting.
#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class BundleTest : public ::testing::Test
{
protected:
    // Returns nullptr unless the bundle reports exactly one plugin type, so each caller asserts on
    // the result. A creation error is only an EXPECT, so whatever instance came back is still
    // returned.
    static std::unique_ptr<juce::AudioPluginInstance> load (double rate = 44100.0, int block = 512)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, TESSAVO_BUNDLE_PATH);
        if (types.size() != 1)
            return nullptr;

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    // A fixture member is built before each test body runs, so JUCE stays initialised for the
    // whole of every test, including the tests that never call load.
    juce::ScopedJuceInitialiser_GUI juce;
};

struct TransportPlayHead : public juce::AudioPlayHead
{
    // Only the playing flag is filled in; every other position field stays unset.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }
    bool playing = true;
};
} // namespace

TEST_F (BundleTest, HostSeesAnInstrumentNamedTessavoHost)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, TESSAVO_BUNDLE_PATH);
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types[0];
    EXPECT_EQ (d.name, "TessavoHost");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.version, "0.4.0");
    EXPECT_EQ (d.category, "Instrument");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (BundleTest, BusesAcceptStereoOutputOnly)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 0);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    struct Case { juce::AudioChannelSet set; bool accepted; };
    for (const auto& c : { Case { juce::AudioChannelSet::stereo(), true }, Case { juce::AudioChannelSet::mono(), false },
                           Case { juce::AudioChannelSet::create5point1(), false } })
    {
        SCOPED_TRACE (c.set.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.set);
        EXPECT_EQ (plugin->setBusesLayout (layout), c.accepted);
        EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    }
}

TEST_F (BundleTest, HostSeesSeventyAutomatableParametersPlusJucesBypass)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    juce::Array<juce::AudioProcessorParameter*> automatable;
    for (auto* p : plugin->getParameters())
        if (p->isAutomatable())
            automatable.add (p);

    // Seventy parameters of the plugin's own plus JUCE's bypass. The bypass is expected last, so
    // indices 0 to 69 in the table below address the plugin's parameters.
    ASSERT_EQ (automatable.size(), 71);
    EXPECT_EQ (automatable.getLast()->getName (100), "Bypass");

    struct Case { int index; const char* name; float defaultValue; const char* text; };
    const Case cases[] = {
        { 0, "Window", 5.0f, "5.00" },
        { 1, "Long-note threshold", 500.0f, "500" },
        { 2, "Playback only", 1.0f, "On" },
        { 8, "Keyswitch threshold", 12.0f, "C0" },
        { 9, "Master volume", 0.0f, "0.0" },
        { 13, "Slot 4 volume", 0.0f, "0.0" },
        { 14, "Lane 1 On", 1.0f, "On" },
        { 16, "Lane 1 Mode", 0.0f, "Replace" },
        { 43, "Lane 5 CC", 2.0f, "2" },
        { 64, "Lane 8 CC", 93.0f, "93" },
        { 69, "Lane 8 Variation", 25.0f, "25" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* p = automatable[c.index];
        EXPECT_EQ (p->getName (100), c.name);
        EXPECT_EQ (p->getCurrentValueAsText(), c.text);
        // Every listed parameter must still sit at its default on a freshly loaded instance.
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());
    }

    auto* low = automatable[8];
    EXPECT_EQ (low->getText (low->getValueForText ("F#2"), 100), "F#2");
    // The keyswitch value is normalised over 0..127, so "F#2" must map to 42/127, about 0.331.
    // Text that is not a note name falls back to 12/127, the default checked above.
    EXPECT_NEAR (low->getValueForText ("F#2") * 127.0f, 42.0f, 1e-3f);
    EXPECT_NEAR (low->getValueForText ("xyz") * 127.0f, 12.0f, 1e-3f);
}

TEST_F (BundleTest, BlocksGiveFiniteSilenceWhileNothingIsHosted)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        for (const bool playing : { true, false })
        {
            // A fresh instance is loaded for each rate and transport state, and it is prepared for
            // 1024 samples. The block sizes tried below are 1 to 1024, so none is larger than what
            // was prepared.
            auto plugin = load (rate, 1024);
            ASSERT_NE (plugin, nullptr);
            TransportPlayHead head;
            head.playing = playing;
            plugin->setPlayHead (&head);
            plugin->prepareToPlay (rate, 1024);

            for (const int blockSize : { 1, 32, 441, 512, 1024 })
            {
                juce::AudioBuffer<float> audio (2, blockSize);
                for (int block = 0; block < 20; ++block)
                {
                    juce::MidiBuffer midi;
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block, (juce::uint8) 100), 0);
                    // The controller sits on the block's last sample. With a block size of 1, both
                    // events land on position 0.
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block), blockSize - 1);
                    // A non-zero sample is written before every block, so output that is all zeros
                    // proves the plugin overwrites the buffer instead of passing input through.
                    audio.setSample (0, 0, 0.5f);
                    plugin->processBlock (audio, midi);

                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            ASSERT_EQ (audio.getSample (ch, i), 0.0f) << rate << " " << playing << " " << blockSize;
                }
            }

            plugin->releaseResources();
            plugin->setPlayHead (nullptr);
        }
    }
}

TEST_F (BundleTest, StateRoundTripThroughTheBundle)
{
    auto source = load();
    ASSERT_NE (source, nullptr);

    // Index 0 is Window and index 15 is a lane CC, the same order as in the parameter table above.
    // 64/127 normalised should read back as the text "64".
    auto* window = source->getParameters()[0];
    window->setValueNotifyingHost (0.25f);
    auto* laneCc = source->getParameters()[15];
    laneCc->setValueNotifyingHost (64.0f / 127.0f);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto target = load();
    ASSERT_NE (target, nullptr);
    target->setStateInformation (state.getData(), (int) state.getSize());
    // The target's parameter values are compared only after test::pumpFor (200) returns.
    test::pumpFor (200);

    EXPECT_EQ (target->getParameters()[0]->getCurrentValueAsText(), source->getParameters()[0]->getCurrentValueAsText());
    EXPECT_EQ (target->getParameters()[15]->getCurrentValueAsText(), "64");

    juce::MemoryBlock again;
    target->getStateInformation (again);
    // Saving the restored target must give the same bytes as the source's save, so a restore
    // followed by a save loses nothing.
    EXPECT_EQ (again, state);
}
