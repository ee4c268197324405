// Deleting hosted plug-ins while another plug-in is being created on the creation thread: the
// deletion closes a plug-in library in JUCE's table of open libraries, which the creation uses at
// the same time, so it waits until the creation has ended. The rack's own calls never wait: the
// plug-in leaves the slot and the audio path at once and is deleted later on the message thread.
// With no creation running, the plug-in is deleted at once.
#include "RackTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
using namespace racktest;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

enum class Removal { unload, replace, destroyRack };

struct RemovalCase
{
    const char* name;
    Removal removal;
    bool whileCreating;
};

void PrintTo (const RemovalCase& c, std::ostream* os) { *os << c.name; }

class RackDeferredDeletion : public ::testing::TestWithParam<RemovalCase>
{
protected:
    /** Runs one block with a note through the rack. */
    void playABlock()
    {
        juce::AudioBuffer<float> output (2, blockSize);
        output.clear();
        juce::MidiBuffer midi;
        addNoteOn (midi, 0, 60, 100);
        rack->process (output, midi, blockSize, nullptr);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    fixture::Probe& synth = probeOf ("RackSynth");
    fixture::Probe& slow = probeOf ("RackSynthSlow");
    std::unique_ptr<InstrumentRack> rack = std::make_unique<InstrumentRack>();
};

TEST_P (RackDeferredDeletion, APluginLeavesAtOnceAndIsDeletedOnlyWhenNoCreationRuns)
{
    const auto& c = GetParam();

    // Everything that asks JUCE's hosting for a plug-in happens before the slow creation starts.
    const auto slowDescription = describeFixture ("RackSynthSlow");
    rack->prepareToPlay (sampleRate, blockSize, false);
    ASSERT_EQ (loadAndWait (*rack, 0, Role::instrument, describeFixture ("RackSynth")), "");

    std::unique_ptr<juce::AudioPluginInstance> replacement;
    if (c.removal == Removal::replace)
    {
        juce::String error;
        replacement = juce::VST3PluginFormat().createInstanceFromDescription (describeFixture ("RackSynthMono"),
                                                                              sampleRate, blockSize, error);
        ASSERT_NE (replacement, nullptr) << error;
    }

    bool loaded = ! c.whileCreating;
    const int finished = slow.instancesCreated;
    if (c.whileCreating)
    {
        const int started = slow.creationsStarted;
        slow.creationDelayArmed = true;
        rack->loadPlugin (1, Role::instrument, slowDescription, [&] (const juce::String&) { loaded = true; });
        ASSERT_TRUE (test::pumpUntil ([&] { return slow.creationsStarted > started; }));
    }

    const int aliveBefore = synth.instancesAlive;
    const double start = juce::Time::getMillisecondCounterHiRes();

    switch (c.removal)
    {
        case Removal::unload:      rack->clearInstance (0, Role::instrument); break;
        case Removal::replace:     rack->setInstance (0, Role::instrument, std::move (replacement)); break;
        case Removal::destroyRack: rack.reset(); break;
    }

    std::printf ("[ figure ] %s took %.1f ms\n", c.name, juce::Time::getMillisecondCounterHiRes() - start);

    if (rack != nullptr)
    {
        ASSERT_EQ (pluginAt (*rack, 0, Role::instrument) != nullptr, c.removal == Removal::replace);
        if (c.removal == Removal::replace)
        {
            EXPECT_EQ (pluginAt (*rack, 0, Role::instrument)->getName(), "RackSynthMono");
        }

        // The removed plug-in is heard no more, whether it still exists or not.
        const auto blocksBefore = synth.blocksProcessed.load();
        playABlock();
        EXPECT_EQ (synth.blocksProcessed, blocksBefore);
    }

    if (! c.whileCreating)
    {
        EXPECT_EQ (synth.instancesAlive, aliveBefore - 1) << "deleted at once when no creation runs";
        return;
    }

    EXPECT_EQ (slow.instancesCreated, finished) << "the removal returned before the creation ended";
    EXPECT_EQ (synth.instancesAlive, aliveBefore) << "not deleted while the creation runs";

    ASSERT_TRUE (test::pumpUntil ([&] { return synth.instancesAlive == aliveBefore - 1; }));
    slow.creationDelayArmed = false;
    EXPECT_GT (slow.instancesCreated, finished);
    EXPECT_GE (synth.lastDestroyedAt, slow.lastConstructedAt) << "deleted before the creation had ended";

    if (rack != nullptr)
    {
        ASSERT_TRUE (test::pumpUntil ([&] { return loaded; }));
        EXPECT_NE (pluginAt (*rack, 1, Role::instrument), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P (Removals, RackDeferredDeletion,
                          ::testing::Values (RemovalCase { "unload while creating", Removal::unload, true },
                                             RemovalCase { "replace while creating", Removal::replace, true },
                                             RemovalCase { "destroy rack while creating", Removal::destroyRack, true },
                                             RemovalCase { "unload with no creation", Removal::unload, false },
                                             RemovalCase { "replace with no creation", Removal::replace, false },
                                             RemovalCase { "destroy rack with no creation", Removal::destroyRack, false }),
                          [] (const auto& testCase)
                          {
                              return juce::String (testCase.param.name).replaceCharacter (' ', '_').toStdString();
                          });
} // namespace
