// Loading hosted plug-ins into the rack: installing into unprepared and prepared racks, replacing
// and unloading with the change message, the bus-less insert's retry, errors, bus set-up and
// scratch sizes, the guard against hosting TessavoHost, and destroying a rack with loads in flight.
#include "RackTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace racktest;

// Fixture for the loading tests; it holds only the JUCE initialiser, so each test builds and
// destroys its own rack.
class RackLoading : public ::testing::Test
{
protected:
    // Sets up JUCE's GUI and message-thread state for each test; the loads finish asynchronously,
    // and the tests wait for them by pumping messages.
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (RackLoading, LoadIntoUnpreparedRackInstallsWithoutPreparing)
{
    // Probe counters belong to the fixture plug-in and keep counting across tests, so each test
    // takes a baseline and checks the difference.
    auto& probe = probeOf ("RackSynth");
    const auto description = describeFixture ("RackSynth");
    const int preparesBefore = probe.prepareCalls;

    InstrumentRack rack;
    // loadAndWait returns the load's error text, and an empty string means the plug-in was
    // installed.
    ASSERT_EQ (loadAndWait (rack, 1, Role::instrument, description), "");

    ASSERT_NE (rack.slots[1].instrument, nullptr);
    EXPECT_EQ (probe.prepareCalls, preparesBefore);
    // An unprepared rack does not size the scratch buffer yet, because it has no block size to
    // size it with.
    EXPECT_EQ (rack.slots[1].instrumentBuffer.getNumChannels(), 0);

    // Preparing afterwards prepares the installed plug-in exactly once and sizes its scratch
    // buffer: 2 channels for the stereo synth, and 256 samples from the block size passed here.
    rack.prepareToPlay (48000.0, 256, false);
    EXPECT_EQ (probe.prepareCalls, preparesBefore + 1);
    EXPECT_EQ (rack.slots[1].instrumentBuffer.getNumChannels(), 2);
    EXPECT_EQ (rack.slots[1].instrumentBuffer.getNumSamples(), 256);
    // The plug-in takes the sample rate it was given when the rack was prepared, not a default.
    EXPECT_EQ (rack.slots[1].instrument->getSampleRate(), 48000.0);
}

TEST_F (RackLoading, LoadIntoPreparedRackPreparesAtOnceWithTheRacksSettings)
{
    auto& probe = probeOf ("RackSynth");
    InstrumentRack rack;
    // The rack is prepared before the load with a non-realtime flag of true; the rate, block size
    // and flag must all reach the plug-in unchanged.
    rack.prepareToPlay (96000.0, 128, true);
    // The baseline is taken after preparing the empty rack, so the one extra prepare expected
    // below comes only from installing the plug-in.
    const int preparesBefore = probe.prepareCalls;

    ASSERT_EQ (loadAndWait (rack, 3, Role::instrument, describeFixture ("RackSynth")), "");

    auto* plugin = rack.slots[3].instrument.get();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (probe.prepareCalls, preparesBefore + 1);
    EXPECT_EQ (plugin->getSampleRate(), 96000.0);
    EXPECT_EQ (plugin->getBlockSize(), 128);
    EXPECT_TRUE (plugin->isNonRealtime());
    // The scratch buffer follows the rack's block size of 128, not any size the plug-in picked.
    EXPECT_EQ (rack.slots[3].instrumentBuffer.getNumSamples(), 128);
}

TEST_F (RackLoading, ReplacingTellsListenersWhileTheOldPluginStillLives)
{
    auto& probe = probeOf ("RackSynth");
    InstrumentRack rack;
    rack.prepareToPlay (44100.0, 512, false);
    ASSERT_EQ (loadAndWait (rack, 0, Role::instrument, describeFixture ("RackSynth")), "");
    // One instance exists here, so while the replacement is being installed the count reaches two.
    const int aliveWithOne = probe.instancesAlive;

    auto* before = rack.slots[0].instrument.get();
    juce::AudioPluginInstance* seenInSlot = nullptr;
    int aliveAtMessage = -1;
    bool onMessageThread = false;

    // The listener records the slot pointer, the live count and the calling thread at the moment
    // the change message arrives.
    ChangeCounter listener (rack, [&]
    {
        seenInSlot = rack.slots[0].instrument.get();
        aliveAtMessage = probe.instancesAlive;
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    });

    // Loading into the occupied slot 0 replaces the plug-in already there instead of adding
    // another one.
    ASSERT_EQ (loadAndWait (rack, 0, Role::instrument, describeFixture ("RackSynth")), "");

    EXPECT_EQ (listener.count, 1);
    EXPECT_TRUE (onMessageThread);
    EXPECT_NE (seenInSlot, before);
    EXPECT_EQ (seenInSlot, rack.slots[0].instrument.get());
    // At message time the slot already holds the new plug-in and the old one still exists, so the
    // count is one above the baseline; a listener may therefore still touch the old instance.
    EXPECT_EQ (aliveAtMessage, aliveWithOne + 1) << "the replaced plug-in is deleted only after the message";
    // By the time loadAndWait returns, the old instance has been deleted and the count is back to
    // one.
    EXPECT_EQ (probe.instancesAlive, aliveWithOne);
}

TEST_F (RackLoading, SetInstanceWithNothingAlwaysSendsTheChangeMessage)
{
    auto& probe = probeOf ("RackInsert4");
    InstrumentRack rack;
    ASSERT_EQ (loadAndWait (rack, 2, Role::insert, describeFixture ("RackInsert4")), "");
    // The baseline counts the insert just loaded, so unloading it should drop the count by exactly
    // one.
    const int alive = probe.instancesAlive;

    ChangeCounter listener (rack);
    // Clearing a slot that is already empty still sends one message, so the message count says
    // nothing about whether anything changed.
    rack.clearInstance (0, Role::instrument);    // already empty
    EXPECT_EQ (listener.count, 1);

    // Passing nullptr takes the unload path; with no creation running, the insert is deleted
    // before the call returns.
    rack.setInstance (2, Role::insert, nullptr);  // unloads
    EXPECT_EQ (listener.count, 2);
    EXPECT_EQ (rack.slots[2].insert, nullptr);
    EXPECT_EQ (probe.instancesAlive, alive - 1);
}

TEST_F (RackLoading, BuslessInsertIsCreatedTwice1500MsApart)
{
    auto& probe = probeOf ("RackInsertBusless");
    const auto description = describeFixture ("RackInsertBusless");
    // With one bus-less instance left, the first creation yields an insert with no buses and the
    // retry yields the normal stereo insert, as the checks at the end show.
    probe.buslessInstancesLeft = 1;
    const int createdBefore = probe.instancesCreated;

    InstrumentRack rack;
    bool done = false;
    int calls = 0;
    juce::String result;
    // The callback counts its calls so the test can check that the retry reports once, not once
    // per creation.
    rack.loadPlugin (1, Role::insert, description, [&] (const juce::String& e) { result = e; done = true; ++calls; });

    ASSERT_TRUE (test::pumpUntil ([&] { return probe.instancesCreated == createdBefore + 1; }));
    const auto firstCreated = juce::Time::getMillisecondCounterHiRes();
    // After the first creation the callback has not run yet, because the rack waits to retry
    // instead of installing the bus-less insert.
    EXPECT_FALSE (done);

    ASSERT_TRUE (test::pumpUntil ([&] { return probe.instancesCreated == createdBefore + 2; }));
    const auto secondCreated = juce::Time::getMillisecondCounterHiRes();

    ASSERT_TRUE (test::pumpUntil ([&] { return done; }));
    // Pumping a little longer gives a second callback, if one were queued, the chance to show up
    // in the call count.
    test::pumpFor (100);

    // The gap must be at least 1480 ms: the 1500 ms retry delay minus 20 ms allowed for timer
    // resolution.
    EXPECT_GE (secondCreated - firstCreated, 1500.0 - 20.0); // timer resolution
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (result, "");
    ASSERT_NE (rack.slots[1].insert, nullptr);
    EXPECT_EQ (rack.slots[1].insert->getTotalNumInputChannels(), 2);
    // Exactly two creations happen, so there is no third attempt after a good retry.
    EXPECT_EQ (probe.instancesCreated, createdBefore + 2);
}

TEST_F (RackLoading, SecondBuslessInstanceIsInstalledAnyway)
{
    auto& probe = probeOf ("RackInsertBusless");
    const auto description = describeFixture ("RackInsertBusless");
    // With two bus-less instances left the retry is bus-less too, and the rack installs it with no
    // buses instead of failing or trying a third time.
    probe.buslessInstancesLeft = 2;
    const int createdBefore = probe.instancesCreated;

    InstrumentRack rack;
    ASSERT_EQ (loadAndWait (rack, 0, Role::insert, description), "");

    ASSERT_NE (rack.slots[0].insert, nullptr);
    EXPECT_EQ (rack.slots[0].insert->getBusCount (true), 0);
    EXPECT_EQ (rack.slots[0].insert->getBusCount (false), 0);
    EXPECT_EQ (probe.instancesCreated, createdBefore + 2);
}

TEST_F (RackLoading, BuslessInstrumentIsInstalledAtOnce)
{
    auto& probe = probeOf ("RackInsertBusless");
    const auto description = describeFixture ("RackInsertBusless");
    // The retry applies only to inserts: an instrument with no buses is installed after a single
    // creation.
    probe.buslessInstancesLeft = 1;
    const int createdBefore = probe.instancesCreated;

    InstrumentRack rack;
    ASSERT_EQ (loadAndWait (rack, 0, Role::instrument, description), "");

    ASSERT_NE (rack.slots[0].instrument, nullptr);
    EXPECT_EQ (probe.instancesCreated, createdBefore + 1);
}

// A failed-load case: the test name, a function that builds the description inside the test body,
// and the exact error text expected.
struct FailedLoad
{
    const char* name;
    std::function<juce::PluginDescription()> description;
    const char* expectedError;
};

// Joins the loading fixture with a FailedLoad parameter.
class RackFailedLoads : public RackLoading, public ::testing::WithParamInterface<FailedLoad> {};

TEST_P (RackFailedLoads, LeaveTheSlotAsItWasAndReportTheError)
{
    InstrumentRack rack;
    // A good plug-in is loaded first, so the test can check that a failed load leaves it in the
    // slot.
    ASSERT_EQ (loadAndWait (rack, 0, Role::instrument, describeFixture ("RackSynth")), "");
    auto* loaded = rack.slots[0].instrument.get();

    // The listener is attached after the good load, so it counts only messages from the failed
    // load, and none are expected.
    ChangeCounter listener (rack);
    EXPECT_EQ (loadAndWait (rack, 0, Role::instrument, GetParam().description()), GetParam().expectedError);

    EXPECT_EQ (rack.slots[0].instrument.get(), loaded);
    EXPECT_EQ (listener.count, 0);
}

INSTANTIATE_TEST_SUITE_P (Descriptions, RackFailedLoads, ::testing::Values (
    FailedLoad { "NotVst3", []
                 {
                     auto d = describeFixture ("RackSynth");
                     // A format name other than VST3 fails because the rack's format manager holds
                     // only VST3, as the settings tests check.
                     d.pluginFormatName = "AudioUnit";
                     return d;
                 }, "No compatible plug-in format exists for this plug-in" },
    FailedLoad { "MissingFile", []
                 {
                     auto d = describeFixture ("RackSynth");
                     // A path that does not exist gives the same error as an unknown format.
                     d.fileOrIdentifier = "/nowhere/Gone.vst3";
                     return d;
                 }, "No compatible plug-in format exists for this plug-in" },
    FailedLoad { "TessavoHostItself", [] { return describeBundle (juce::File (TESSAVO_BUNDLE_PATH)); },
                 "TessavoHost cannot be loaded into its own rack" },
    FailedLoad { "TessavoHostUnderAnotherName", []
                 {
                     auto d = describeBundle (juce::File (TESSAVO_BUNDLE_PATH));
                     // Renaming the description does not get past the check, so the check does not
                     // depend on the plug-in's name.
                     d.name = "Harmless";
                     return d;
                 }, "TessavoHost cannot be loaded into its own rack" },
    FailedLoad { "FileInsideTheTessavoHostBundle", []
                 {
                     auto d = describeFixture ("RackSynth");
                     // A file inside the host's own bundle is refused as well, so the check covers
                     // paths within the bundle, not just the bundle path itself.
                     d.fileOrIdentifier = juce::File (TESSAVO_BUNDLE_PATH).getChildFile ("Contents/x86_64-linux/TessavoHost.so")
                                                                         .getFullPathName();
                     return d;
                 }, "TessavoHost cannot be loaded into its own rack" }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_F (RackLoading, DescriptionOfTessavoHostIsRecognisedWhateverItsName)
{
    const auto own = describeBundle (juce::File (TESSAVO_BUNDLE_PATH));
    // The unaltered bundle description carries the host's real name, which the renamed case above
    // changes.
    ASSERT_EQ (own.name, "TessavoHost");
    EXPECT_TRUE (InstrumentRack::describesThisPlugin (own));
    EXPECT_FALSE (InstrumentRack::describesThisPlugin (describeFixture ("RackSynth")));
}

// Bus set-up and scratch sizes: an insert is offered stereo on its main buses; an instrument gets
// all its buses; scratch buffers have at least 2 (instrument) or 16 (insert) channels.
struct BusCase
{
    const char* name;
    std::function<juce::File()> bundle;
    Role role;
    // Channel counts the plug-in reports after the rack has set up its buses.
    int expectedInputs;
    int expectedOutputs;
    // Scratch channels are the larger of the plug-in's channel count and the minimum for the role:
    // 4 channels give 16 for an insert, 24 give 24, a mono instrument gets 2 and a six-output
    // instrument gets 6.
    int expectedScratchChannels;
};

class RackBusSetUp : public RackLoading, public ::testing::WithParamInterface<BusCase> {};

TEST_P (RackBusSetUp, BusesAndScratchBuffers)
{
    const auto& c = GetParam();
    InstrumentRack rack;
    // A block size of 64 sets the sample count every scratch buffer is checked against below.
    rack.prepareToPlay (44100.0, 64, false);

    ASSERT_EQ (loadAndWait (rack, 2, c.role, describeBundle (c.bundle())), "");
    auto* plugin = pluginAt (rack, 2, c.role);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getTotalNumInputChannels(), c.expectedInputs);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), c.expectedOutputs);

    // Instruments and inserts each have their own scratch buffer, so the buffer to check depends
    // on the role.
    const auto& scratch = c.role == Role::instrument ? rack.slots[2].instrumentBuffer : rack.slots[2].insertBuffer;
    EXPECT_EQ (scratch.getNumChannels(), c.expectedScratchChannels);
    EXPECT_EQ (scratch.getNumSamples(), 64);
}

INSTANTIATE_TEST_SUITE_P (Plugins, RackBusSetUp, ::testing::Values (
    BusCase { "MonoInsertIsOfferedStereo", [] { return fixtureBundle ("RackInsertMono"); }, Role::insert, 2, 2, 16 },
    BusCase { "OneInTwoOutInsertKeepsItsRefusedLayout", [] { return fixtureBundle ("RackInsert1to2"); }, Role::insert, 1, 2, 16 },
    BusCase { "FourChannelInsert", [] { return fixtureBundle ("RackInsert4"); }, Role::insert, 4, 4, 16 },
    BusCase { "TwentyFourChannelInsert", [] { return fixtureBundle ("RackInsert24"); }, Role::insert, 24, 24, 24 },
    BusCase { "SourceOnlyInsert", [] { return fixtureBundle ("RackInsert0to2"); }, Role::insert, 0, 2, 16 },
    BusCase { "StereoInstrument", [] { return fixtureBundle ("RackSynth"); }, Role::instrument, 0, 2, 2 },
    BusCase { "MonoInstrumentGetsTwoScratchChannels", [] { return fixtureBundle ("RackSynthMono"); }, Role::instrument, 0, 1, 2 },
    BusCase { "SixOutputInstrument", [] { return fixtureBundle ("RackSynthSix"); }, Role::instrument, 0, 6, 6 },
    // ZamComp refuses stereo and keeps its disabled side-chain: one channel in, one out.
    BusCase { "ZamCompInsertStaysMono", [] { return zamBundle ("ZamComp"); }, Role::insert, 1, 1, 16 },
    BusCase { "ZamCompX2Insert", [] { return zamBundle ("ZamCompX2"); }, Role::insert, 2, 2, 16 }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_F (RackLoading, DestroyingTheRackWithALoadInFlightCreatesNothingAndCallsNothing)
{
    auto& probe = probeOf ("RackSynth");
    const auto description = describeFixture ("RackSynth");
    const int alive = probe.instancesAlive;
    bool called = false;

    {
        InstrumentRack rack;
        // The rack is destroyed right after the load starts, while the creation may still be
        // pending.
        rack.loadPlugin (0, Role::instrument, description, [&] (const juce::String&) { called = true; });
    }

    // Pumping for 500 ms gives a load that had not been cancelled time to finish: the callback
    // must never run, and no instance may be left alive.
    test::pumpFor (500);
    EXPECT_FALSE (called);
    EXPECT_EQ (probe.instancesAlive, alive);
}

TEST_F (RackLoading, DestroyingTheRackDuringTheBuslessRetryCreatesNothingMore)
{
    auto& probe = probeOf ("RackInsertBusless");
    const auto description = describeFixture ("RackInsertBusless");
    probe.buslessInstancesLeft = 1;
    const int createdBefore = probe.instancesCreated;
    const int alive = probe.instancesAlive;
    bool called = false;

    {
        InstrumentRack rack;
        rack.loadPlugin (0, Role::insert, description, [&] (const juce::String&) { called = true; });
        // The test waits for the first bus-less creation, so the rack is destroyed inside the 1500
        // ms wait before the retry.
        ASSERT_TRUE (test::pumpUntil ([&] { return probe.instancesCreated == createdBefore + 1; }));
        test::pumpFor (50);
    }

    // 2000 ms is longer than the retry delay, so a retry that was still scheduled would have run
    // by now.
    test::pumpFor (2000);
    EXPECT_FALSE (called);
    EXPECT_EQ (probe.instancesCreated, createdBefore + 1);
    EXPECT_EQ (probe.instancesAlive, alive);
}

TEST_F (RackLoading, DestroyingTheRackReleasesEveryPluginBeforeDeletingAny)
{
    auto& probe = probeOf ("RackSynth");
    const int alive = probe.instancesAlive;

    {
        InstrumentRack rack;
        rack.prepareToPlay (44100.0, 64, false);
        ASSERT_EQ (loadAndWait (rack, 0, Role::instrument, describeFixture ("RackSynth")), "");
        ASSERT_EQ (loadAndWait (rack, 3, Role::instrument, describeFixture ("RackSynth")), "");
        // The counters are reset after both loads, and -1 marks that no destruction has recorded
        // the release count yet.
        probe.releaseCalls = 0;
        probe.releaseCallsAtFirstDestruction = -1;
    }

    // Both plug-ins, in slots 0 and 3, must be released before either one is deleted.
    EXPECT_GE (probe.releaseCallsAtFirstDestruction.load(), 2) << "both released before the first is deleted";
    EXPECT_EQ (probe.instancesAlive, alive);
}
} // namespace
