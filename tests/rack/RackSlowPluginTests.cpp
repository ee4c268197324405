// Hosted plug-ins whose creation takes seconds or never ends, through the built TessavoHost bundle:
// the host's save, prepare, release and close return while such a creation runs, a save holds
// what the slots hold at that moment, and a creation that ends after its TessavoHost instance is
// gone is discarded. Closing deletes the hosted plug-ins at once when no creation runs, and only
// after it has ended when one does. The hanging creation, and the plug-in whose deletion waits for
// it, are left behind when the test process ends.
#include "BundleHarness.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace
{
using namespace racktest;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;
constexpr int stuckCallLimitMs = 20000;

/** A state whose "RACK" names one fixture instrument per listed slot, each with the given gain. */
juce::MemoryBlock rackState (const std::vector<std::pair<int, juce::String>>& instruments, float gain)
{
    juce::XmlElement document ("PARAMS");
    auto* rack = document.createNewChildElement ("RACK");
    for (const auto& [index, fixtureName] : instruments)
    {
        auto* slot = rack->createNewChildElement ("SLOT");
        slot->setAttribute ("index", index);
        slot->addChildElement (bundle::pluginElement ("INSTRUMENT", bundle::describeInChildProcess (fixtureBundle (fixtureName)),
                                                      bundle::fixtureState (gain)).release());
    }
    return bundle::containerOf (document);
}

/** The "RACK" element of a saved processor state. */
std::unique_ptr<juce::XmlElement> rackIn (const juce::MemoryBlock& state)
{
    auto document = bundle::stateDocument (state);
    if (document == nullptr || document->getChildByName ("RACK") == nullptr)
        return nullptr;
    return std::make_unique<juce::XmlElement> (*document->getChildByName ("RACK"));
}

/** The name of the plug-in in a slot's role element of a saved "RACK", or "" when there is none. */
juce::String pluginNameIn (const juce::XmlElement* rack, int slot, const char* role)
{
    if (rack == nullptr)
        return {};
    for (auto* element : rack->getChildWithTagNameIterator ("SLOT"))
        if (element->getIntAttribute ("index", -1) == slot)
            if (auto* plugin = element->getChildByName (role))
                if (auto xml = juce::parseXML (plugin->getStringAttribute ("description")))
                    return xml->getStringAttribute ("name");
    return {};
}

/** Runs one host call on a thread of its own while this thread keeps the message loop running,
    and gives how long it took. A call still stuck after the limit ends the test process: its
    thread can be neither stopped nor waited for, and this thread may be held inside JUCE's
    message-manager lock on its behalf. */
double hostCallMs (const std::function<void()>& call)
{
    std::mutex lock;
    std::condition_variable ended;
    std::atomic<bool> finished { false };
    std::atomic<double> took { 0.0 };
    const double start = juce::Time::getMillisecondCounterHiRes();

    std::thread watchdog ([&]
    {
        std::unique_lock<std::mutex> l (lock);
        if (! ended.wait_for (l, std::chrono::milliseconds (stuckCallLimitMs), [&] { return finished.load(); }))
        {
            std::fprintf (stderr, "FAILED: a host call was still blocked after %d ms\n", stuckCallLimitMs);
            std::fflush (stderr);
            std::_Exit (1);
        }
    });

    std::thread caller ([&]
    {
        call();
        took = juce::Time::getMillisecondCounterHiRes() - start;
        const std::lock_guard<std::mutex> l (lock);
        finished = true;
        ended.notify_all();
    });

    test::pumpUntil ([&] { return finished.load(); }, std::numeric_limits<int>::max());
    caller.join();
    watchdog.join();
    return took;
}

class RackSlowPlugins : public ::testing::Test
{
protected:
    void SetUp() override
    {
        plugin = bundle::load (sampleRate, blockSize);
        ASSERT_NE (plugin, nullptr);

        // A plug-in in slot 0 that the slow creations leave alone.
        bundle::setProcessorState (*plugin, rackState ({ { 0, "RackSynth" } }, 0.5f));
        ASSERT_TRUE (bundle::waitUntil ([&] { return pluginNameIn (savedRack().get(), 0, "INSTRUMENT") == "RackSynth"; }));
    }

    std::unique_ptr<juce::XmlElement> savedRack() { return rackIn (bundle::processorState (*plugin)); }

    /** Starts loading the fixture into slot 1 and waits until its creation has begun. */
    void startCreating (const juce::String& fixtureName, fixture::Probe& probe)
    {
        const auto state = rackState ({ { 1, fixtureName } }, 0.25f);
        started = probe.creationsStarted;
        finished = probe.instancesCreated;
        probe.creationDelayArmed = true;
        bundle::setProcessorState (*plugin, state);
        ASSERT_TRUE (bundle::waitUntil ([&] { return probe.creationsStarted > started; }));
    }

    void closeWhileCreating (bool anotherInstanceOpen);

    static void report (const char* call, double ms, const char* creation)
    {
        std::printf ("[ figure ] %s took %.1f ms while a creation %s\n", call, ms, creation);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    fixture::Probe& synth = probeOf ("RackSynth");
    fixture::Probe& slow = probeOf ("RackSynthSlow");
    fixture::Probe& hung = probeOf ("RackSynthHung");
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    int started = 0;
    int finished = 0;
};

TEST_F (RackSlowPlugins, SavingWhileASlotLoadsReturnsAtOnceWithWhatTheSlotsHoldThen)
{
    startCreating ("RackSynthSlow", slow);

    juce::MemoryBlock state;
    const double ms = hostCallMs ([&] { state = bundle::processorState (*plugin); });
    report ("save", ms, "of 3 s ran");

    EXPECT_EQ (slow.instancesCreated, finished) << "the save returned before the creation finished";
    const auto rack = rackIn (state);
    EXPECT_EQ (pluginNameIn (rack.get(), 0, "INSTRUMENT"), "RackSynth");
    EXPECT_EQ (pluginNameIn (rack.get(), 1, "INSTRUMENT"), "") << "slot 1 held nothing yet";

    // Once created, the plug-in is installed and saved like any other.
    ASSERT_TRUE (bundle::waitUntil ([&] { return pluginNameIn (savedRack().get(), 1, "INSTRUMENT") == "RackSynthSlow"; }));
    EXPECT_EQ (pluginNameIn (savedRack().get(), 0, "INSTRUMENT"), "RackSynth");
}

TEST_F (RackSlowPlugins, APluginInstalledJustBeforeASlowOneIsSavedWithItsDescription)
{
    // Slot 2's instrument is installed and then slot 3's slow creation begins, before any save has
    // asked slot 2's plug-in for its description; a save now must still name it.
    const int startedBefore = slow.creationsStarted;
    slow.creationDelayArmed = true;
    bundle::setProcessorState (*plugin, rackState ({ { 2, "RackSynthMono" }, { 3, "RackSynthSlow" } }, 0.25f));
    ASSERT_TRUE (bundle::waitUntil ([&] { return slow.creationsStarted > startedBefore; }));

    juce::MemoryBlock state;
    hostCallMs ([&] { state = bundle::processorState (*plugin); });
    const auto rack = rackIn (state);
    EXPECT_EQ (pluginNameIn (rack.get(), 2, "INSTRUMENT"), "RackSynthMono");
    EXPECT_EQ (pluginNameIn (rack.get(), 3, "INSTRUMENT"), "");

    juce::PluginDescription saved;
    for (auto* slot : rack->getChildWithTagNameIterator ("SLOT"))
        if (slot->getIntAttribute ("index") == 2)
            if (auto xml = juce::parseXML (slot->getChildByName ("INSTRUMENT")->getStringAttribute ("description")))
                saved.loadFromXml (*xml);
    EXPECT_TRUE (saved.isDuplicateOf (bundle::describeInChildProcess (fixtureBundle ("RackSynthMono"))));

    EXPECT_TRUE (bundle::waitUntil ([&] { return pluginNameIn (savedRack().get(), 3, "INSTRUMENT") == "RackSynthSlow"; }));
}

TEST_F (RackSlowPlugins, PreparingAndReleasingReturnWhileACreationRuns)
{
    startCreating ("RackSynthSlow", slow);

    report ("prepare (new block size)", hostCallMs ([&] { plugin->prepareToPlay (sampleRate, blockSize * 2); }), "of 3 s ran");
    EXPECT_EQ (slow.instancesCreated, finished) << "preparing returned before the creation finished";
    report ("release", hostCallMs ([&] { plugin->releaseResources(); }), "of 3 s ran");
    EXPECT_EQ (slow.instancesCreated, finished);

    // The creation ends into a rack that was prepared meanwhile: the plug-in gets the new size.
    const int preparesBefore = slow.prepareCalls;
    report ("prepare again", hostCallMs ([&] { plugin->prepareToPlay (sampleRate, blockSize * 2); }), "of 3 s ran");
    ASSERT_TRUE (bundle::waitUntil ([&] { return pluginNameIn (savedRack().get(), 1, "INSTRUMENT") == "RackSynthSlow"; }));
    EXPECT_GT (slow.prepareCalls, preparesBefore);
}

/** Closing while a creation runs, with another TessavoHost instance open or as the last one (then
    JUCE's wrapper would stop the plug-in's message thread and shut JUCE down at once). */
void RackSlowPlugins::closeWhileCreating (bool anotherInstanceOpen)
{
    std::unique_ptr<juce::AudioPluginInstance> other;
    if (anotherInstanceOpen)
    {
        other = bundle::load (sampleRate, blockSize);
        ASSERT_NE (other, nullptr);
    }
    const int aliveBefore = slow.instancesAlive;
    const int synthsAlive = synth.instancesAlive;

    startCreating ("RackSynthSlow", slow);

    report ("close", hostCallMs ([&] { plugin.reset(); }), "of 3 s ran");
    EXPECT_EQ (slow.instancesCreated, finished) << "closing returned before the creation finished";

    // Slot 0's plug-in is deleted only once the creation has ended, whose result, its rack being
    // gone, is deleted unseen.
    EXPECT_EQ (synth.instancesAlive, synthsAlive) << "deleted while a creation ran";
    ASSERT_TRUE (bundle::waitUntil ([&] { return slow.instancesCreated > finished; }));
    EXPECT_TRUE (bundle::waitUntil ([&] { return slow.instancesAlive == aliveBefore; }));
    EXPECT_TRUE (bundle::waitUntil ([&] { return synth.instancesAlive == synthsAlive - 1; }));
    EXPECT_GE (synth.lastDestroyedAt, slow.lastConstructedAt);

    // TessavoHost still loads plug-ins afterwards, in the open instance or in a new one.
    if (other == nullptr)
        other = bundle::load (sampleRate, blockSize);
    ASSERT_NE (other, nullptr);
    bundle::setProcessorState (*other, rackState ({ { 2, "RackSynth" } }, 1.0f));
    EXPECT_TRUE (bundle::waitUntil ([&] { return pluginNameIn (rackIn (bundle::processorState (*other)).get(), 2, "INSTRUMENT") == "RackSynth"; }));
}

TEST_F (RackSlowPlugins, ClosingWithNoCreationRunningDeletesTheHostedPluginsAtOnce)
{
    const int synthsAlive = synth.instancesAlive;
    std::printf ("[ figure ] close took %.1f ms with no creation running\n", hostCallMs ([&] { plugin.reset(); }));
    EXPECT_EQ (synth.instancesAlive, synthsAlive - 1);
}

TEST_F (RackSlowPlugins, ClosingWithAnotherInstanceOpenReturnsWhileACreationRunsWhichIsThenDiscarded)
{
    closeWhileCreating (true);
}

TEST_F (RackSlowPlugins, ClosingTheLastInstanceReturnsWhileACreationRunsWhichIsThenDiscarded)
{
    closeWhileCreating (false);
}

// The hanging creation never ends: the plug-in's creation thread stays blocked in it until the
// test process exits, so this comes last (later loads in the same process would wait behind it).
TEST_F (RackSlowPlugins, ACreationThatNeverEndsHoldsUpNoHostCall)
{
    startCreating ("RackSynthHung", hung);

    juce::MemoryBlock state;
    report ("save", hostCallMs ([&] { state = bundle::processorState (*plugin); }), "hangs");
    EXPECT_EQ (pluginNameIn (rackIn (state).get(), 0, "INSTRUMENT"), "RackSynth");
    EXPECT_EQ (pluginNameIn (rackIn (state).get(), 1, "INSTRUMENT"), "");

    report ("restore", hostCallMs ([&] { bundle::setProcessorState (*plugin, state); }), "hangs");
    report ("prepare (new block size)", hostCallMs ([&] { plugin->prepareToPlay (sampleRate, blockSize * 2); }), "hangs");

    // The instrument already in the rack still plays at the new block size.
    std::vector<juce::MidiBuffer> blocks (2);
    addNoteOn (blocks[0], 0, 60, 100);
    const auto output = bundle::run (*plugin, blocks, blockSize * 2);
    EXPECT_GT (output.getMagnitude (0, blockSize * 2, blockSize * 2), 0.0f);

    report ("release", hostCallMs ([&] { plugin->releaseResources(); }), "hangs");
    const int synthsAlive = synth.instancesAlive;
    report ("close", hostCallMs ([&] { plugin.reset(); }), "hangs");
    EXPECT_EQ (hung.instancesCreated, finished);

    // Slot 0's plug-in waits for the creation to end, which it never does: it is left alone, also
    // when the process exits after JUCE has shut down.
    test::pumpFor (200);
    EXPECT_EQ (synth.instancesAlive, synthsAlive);
}
} // namespace
