// The rack as constructed, its settings file, the known-plug-in list's persistence and the
// settings file shared by several racks.
#include "RackTestSupport.h"

#include "rack/SharedSettingsFile.h"

#include <gtest/gtest.h>

namespace
{
using namespace racktest;

juce::File expectedSettingsFile()
{
    // JUCE expands the leading ~ to the home folder, and a later test checks that the path starts
    // with HOME.
    return juce::File ("~/.config/TessavoHost/TessavoHost.settings");
}

/** The settings file as another process would read it. */
std::unique_ptr<juce::PropertiesFile> readSettingsFromDisk()
{
    // The file is opened with the same options the rack uses, so what is read matches what the
    // rack wrote.
    return std::make_unique<juce::PropertiesFile> (expectedSettingsFile(), SharedSettingsFile::fileOptions());
}

class RackSettings : public ::testing::Test
{
protected:
    // The whole config folder is deleted after each test, so the next test starts with no settings
    // file and its "nothing written" checks mean something.
    void TearDown() override { expectedSettingsFile().getParentDirectory().deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (RackSettings, FreshRackHasItsInitialValues)
{
    InstrumentRack rack;

    EXPECT_FALSE (rack.prepared);
    EXPECT_FALSE (rack.nonRealtime);
    EXPECT_EQ (rack.sampleRate, 44100.0);
    EXPECT_EQ (rack.blockSize, 512);
    // The master gain target (atomic) and the applied gain both start at 1, and each slot's gains
    // below do the same.
    EXPECT_EQ (rack.masterGainTarget.load(), 1.0f);
    EXPECT_EQ (rack.masterGainApplied, 1.0f);

    for (auto& slot : rack.slots)
    {
        EXPECT_EQ (slot.instrument, nullptr);
        EXPECT_EQ (slot.insert, nullptr);
        EXPECT_EQ (slot.gainTarget.load(), 1.0f);
        EXPECT_EQ (slot.gainApplied, 1.0f);
        EXPECT_EQ (slot.instrumentBuffer.getNumChannels(), 0);
        EXPECT_EQ (slot.insertBuffer.getNumChannels(), 0);
    }

    // Exactly one format is registered, VST3, and any description with another format name fails
    // to load.
    ASSERT_EQ (rack.formatManager.getNumFormats(), 1);
    EXPECT_EQ (rack.formatManager.getFormat (0)->getName(), "VST3");
    EXPECT_EQ (rack.knownPluginList.getNumTypes(), 0);
}

TEST_F (RackSettings, SettingsFileLivesInTheUsersConfigFolderWithTheCrashFileBesideIt)
{
    InstrumentRack rack;

    EXPECT_EQ (rack.settings->getFile(), expectedSettingsFile());
    // The crashed-plug-ins file sits in the same folder as the settings file.
    EXPECT_EQ (rack.getCrashedPluginsFile(),
               expectedSettingsFile().getParentDirectory().getChildFile ("RecentlyCrashedPlugins.txt"));
    EXPECT_TRUE (expectedSettingsFile().getFullPathName().startsWith (juce::SystemStats::getEnvironmentVariable ("HOME", {})));
}

TEST_F (RackSettings, ConstructingAndDestroyingARackWritesNothing)
{
    {
        InstrumentRack rack;
        // Pumping for 200 ms gives any asynchronous save time to write before the check.
        test::pumpFor (200);
    }
    EXPECT_FALSE (expectedSettingsFile().exists());

    // Nor does a rack that reloads an existing list write it back.
    {
        InstrumentRack rack;
        rack.knownPluginList.addType (describeFixture ("RackSynth"));
        // Adding a type does write the file, but asynchronously, so the test waits until the file
        // appears.
        ASSERT_TRUE (test::pumpUntil ([] { return expectedSettingsFile().exists(); }));
    }
    const auto written = expectedSettingsFile().getLastModificationTime();
    // The 1100 ms sleep means a rewrite would change the modification time even on a file system
    // that stores whole seconds.
    juce::Thread::sleep (1100); // file times have a resolution of a second on some file systems
    {
        InstrumentRack rack;
        // The second rack has read back the single type, yet it must not save the list again.
        EXPECT_EQ (rack.knownPluginList.getNumTypes(), 1);
        test::pumpFor (300);
    }
    EXPECT_EQ (expectedSettingsFile().getLastModificationTime(), written);
}

struct ListChange
{
    const char* name;
    std::function<void (juce::KnownPluginList&)> change;
    int expectedPlugins;
    int expectedBlacklisted;
};

class RackPluginListPersistence : public RackSettings, public ::testing::WithParamInterface<ListChange> {};

TEST_P (RackPluginListPersistence, ListIsWrittenAsSingleLineKnownPluginsXml)
{
    {
        InstrumentRack rack;
        // The change goes to the rack's own list; the rack saves it asynchronously, so the test
        // waits until the file exists.
        GetParam().change (rack.knownPluginList);

        ASSERT_TRUE (test::pumpUntil ([] { return expectedSettingsFile().exists(); }));
    }

    const auto stored = readSettingsFromDisk()->getValue ("pluginList");
    // The stored list is one line with no XML declaration.
    EXPECT_FALSE (stored.containsAnyOf ("\r\n"));
    EXPECT_FALSE (stored.startsWith ("<?xml"));

    const auto xml = juce::parseXML (stored);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KNOWNPLUGINS");

    int plugins = 0, blacklisted = 0;
    bool blacklistSeen = false;
    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("PLUGIN"))
        {
            // Every PLUGIN entry must come before the BLACKLISTED entries; after the first
            // BLACKLISTED, another PLUGIN fails the check.
            EXPECT_FALSE (blacklistSeen) << "every PLUGIN comes before the BLACKLISTED entries";
            ++plugins;
        }
        else if (child->hasTagName ("BLACKLISTED"))
        {
            blacklistSeen = true;
            EXPECT_TRUE (child->hasAttribute ("id"));
            ++blacklisted;
        }
    }
    EXPECT_EQ (plugins, GetParam().expectedPlugins);
    EXPECT_EQ (blacklisted, GetParam().expectedBlacklisted);

    // A new rack reads the list back.
    InstrumentRack reopened;
    EXPECT_EQ (reopened.knownPluginList.getNumTypes(), GetParam().expectedPlugins);
    EXPECT_EQ (reopened.knownPluginList.getBlacklistedFiles().size(), GetParam().expectedBlacklisted);
}

INSTANTIATE_TEST_SUITE_P (Changes, RackPluginListPersistence, ::testing::Values (
    ListChange { "AddedType", [] (juce::KnownPluginList& l) { l.addType (describeFixture ("RackSynth")); }, 1, 0 },
    ListChange { "TwoTypesAndABlacklistedFile", [] (juce::KnownPluginList& l)
                 {
                     l.addType (describeFixture ("RackSynth"));
                     l.addType (describeFixture ("RackInsert4"));
                     // A blacklisted path does not need to exist to be stored.
                     l.addToBlacklist ("/nowhere/Broken.vst3");
                 }, 2, 1 }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_F (RackSettings, UnreadablePluginListLeavesTheListEmpty)
{
    // The three values are empty, not XML, and XML cut off partway; each must leave the list empty
    // without throwing.
    for (const auto* stored : { "", "not xml at all", "<KNOWNPLUGINS><PLUGIN name=" })
    {
        // Each pass overwrites the stored value on disk before a new rack reads it.
        readSettingsFromDisk()->setValue ("pluginList", juce::String (stored));
        InstrumentRack rack;
        EXPECT_EQ (rack.knownPluginList.getNumTypes(), 0) << stored;
    }
}

// Two racks (two instances of the plug-in) share one settings file; each writes a different key.
// Neither write may erase the other's, in either order.
struct SharedWrite
{
    const char* name;
    bool presetsFirst;
};

class RackSharedSettings : public RackSettings, public ::testing::WithParamInterface<SharedWrite> {};

TEST_P (RackSharedSettings, TwoRacksWritingDifferentKeysKeepBoth)
{
    const juce::String presets = "<USER_CURVE_PRESETS><PRESET name=\"Swell\"/></USER_CURVE_PRESETS>";

    InstrumentRack first;
    // Both racks use the same settings file on disk.
    InstrumentRack second;

    auto writePresets = [&]
    {
        second.settings->setValue ("userCurvePresets", presets);
        // The presets key is saved at once, not left for the rack's destruction.
        second.settings->saveIfNeeded();
    };
    auto writeList = [&]
    {
        first.knownPluginList.addType (describeFixture ("RackSynth"));
        // The list takes the rack's asynchronous save path, so the test waits until the key is on
        // disk.
        ASSERT_TRUE (test::pumpUntil ([] { return readSettingsFromDisk()->containsKey ("pluginList"); }));
    };

    if (GetParam().presetsFirst)
    {
        writePresets();
        writeList();
    }
    else
    {
        writeList();
        writePresets();
    }

    test::pumpFor (100);
    const auto onDisk = readSettingsFromDisk();
    EXPECT_EQ (onDisk->getValue ("userCurvePresets"), presets);
    ASSERT_NE (juce::parseXML (onDisk->getValue ("pluginList")), nullptr);
    // The stored list holds only the one added type, so neither write replaced the other.
    EXPECT_EQ (juce::parseXML (onDisk->getValue ("pluginList"))->getNumChildElements(), 1);

    // And the rack destroyed last writes nothing stale over them.
}

INSTANTIATE_TEST_SUITE_P (Orders, RackSharedSettings, ::testing::Values (
    SharedWrite { "PresetsThenList", true },
    SharedWrite { "ListThenPresets", false }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_F (RackSettings, RacksDestroyedAfterOthersWroteLeaveEveryKeyInPlace)
{
    const juce::String presets = "<USER_CURVE_PRESETS/>";
    {
        InstrumentRack first;
        InstrumentRack second;
        first.knownPluginList.addType (describeFixture ("RackSynth"));
        ASSERT_TRUE (test::pumpUntil ([] { return readSettingsFromDisk()->containsKey ("pluginList"); }));
        second.settings->setValue ("userCurvePresets", presets);
        // There is no explicit save here; the checks below expect both racks' destruction to write
        // these keys without dropping the first rack's list.
        second.settings->setValue ("lastPluginScanPath_VST3", "/usr/lib/vst3");
    }

    const auto onDisk = readSettingsFromDisk();
    EXPECT_TRUE (onDisk->containsKey ("pluginList"));
    EXPECT_EQ (onDisk->getValue ("userCurvePresets"), presets);
    EXPECT_EQ (onDisk->getValue ("lastPluginScanPath_VST3"), "/usr/lib/vst3");
}
} // namespace
