// "Manage plugins...": JUCE's plug-in list component over the rack's list, scanning a folder of
// zam-plugins and misbehaving fixtures through the out-of-process scanner, driven through the
// manager's own scan; what the list, the picker and the settings file on disk hold afterwards; and
// closing the editor while a hanging plug-in is being scanned.
#include "InstrumentTabTestSupport.h"

#include "rack/OutOfProcessScanner.h"
#include "rack/Platform.h"
#include "rack/SharedSettingsFile.h"

#include <iostream>
#include <unistd.h>

namespace
{
using namespace tabtest;

/** Scanner programs that this process started and that still exist (running or unreaped). */
int scannerChildren()
{
    int n = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto afterName = stat.fromLastOccurrenceOf (")", false, false).trim();
        const auto parent = juce::StringArray::fromTokens (afterName, " ", "")[1].getIntValue();
        if (parent == (int) getpid() && stat.contains (platform::scannerProgramName().substring (0, 15)))
            ++n;
    }
    return n;
}

class PluginManager : public InstrumentTabTest
{
protected:
    void SetUp() override
    {
        InstrumentTabTest::SetUp();

        // The rack runs the scanner program from beside the module that holds its code, which
        // here is this test program.
        ASSERT_TRUE (platform::scannerProgramFile().existsAsFile()) << platform::scannerProgramFile().getFullPathName();
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("vst3 folder");
        folder.deleteRecursively();   // left by the test before in the same process
        folder.createDirectory();
    }

    void addBundle (const juce::File& bundle)
    {
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        ASSERT_TRUE (bundle.copyDirectoryTo (folder.getChildFile (bundle.getFileName())));
    }

    /** What the manager's Options menu does: its own scan of the VST3 folders, starting with the
        folder chooser, where the user presses "Scan". */
    void startManagersScan()
    {
        rack().settings->setValue ("lastPluginScanPath_VST3", folder.getFullPathName());

        tab().getManageButton().onClick();
        ASSERT_TRUE (tab().getPluginManager().isVisible());
        tab().getPluginManager().scanFor (*rack().formatManager.getFormat (0));

        auto* chooser = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (chooser, nullptr);
        ASSERT_TRUE (tab().getPluginManager().isScanning());
        chooser->exitModalState (1);
    }

    void dismissDialogs()
    {
        test::pumpFor (50);
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
        {
            modal->exitModalState (0);
            test::pumpFor (50);
        }
    }

    juce::StringArray knownNames()
    {
        juce::StringArray names;
        for (const auto& type : rack().knownPluginList.getTypes())
            names.add (type.name);
        names.sort (true);
        return names;
    }

    /** The names in the known-plug-in list that the settings file on disk holds. */
    static juce::StringArray namesOnDisk()
    {
        juce::StringArray names;
        if (auto xml = juce::parseXML (SharedSettingsFile::defaultLocation()))
            if (auto* value = xml->getChildByAttribute ("name", "pluginList"))
                if (auto* list = value->getChildByName ("KNOWNPLUGINS"))
                    for (auto* plugin : list->getChildWithTagNameIterator ("PLUGIN"))
                        names.add (plugin->getStringAttribute ("name"));
        names.sort (true);
        return names;
    }

    juce::File folder;
};

TEST_F (PluginManager, ScansAFolderOutOfProcessAndKeepsOnlyTheGoodTypes)
{
    addBundle (zamBundle ("ZamComp"));
    addBundle (zamBundle ("ZamDelay"));
    addBundle (fixtureBundle ("ScanCrashFixture"));
    addBundle (fixtureBundle ("ScanHangFixture"));

    // The rack's scanner with a short time limit, so that the hanging plug-in costs seconds, not a minute.
    rack().knownPluginList.setCustomScanner (createOutOfProcessScanner (platform::scannerProgramFile(), 3000));

    startManagersScan();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! tab().getPluginManager().isScanning(); }, 40000));
    dismissDialogs();

    const juce::StringArray good { "ZamComp", "ZamDelay" };
    EXPECT_EQ (knownNames().joinIntoString ("|"), good.joinIntoString ("|"));
    EXPECT_EQ (tab().getPluginManager().getTableListBox().getNumRows(), 2);
    EXPECT_EQ (scannerChildren(), 0);

    // Nothing was scanned in this process.
    const auto maps = juce::File ("/proc/self/maps").loadFileAsString();
    EXPECT_FALSE (maps.contains ("ScanCrashFixture"));
    EXPECT_FALSE (maps.contains ("ScanHangFixture"));

    ASSERT_TRUE (test::pumpUntil ([] { return namesOnDisk().size() == 2; }));
    EXPECT_EQ (namesOnDisk().joinIntoString ("|"), good.joinIntoString ("|"));
    EXPECT_TRUE (rack().settings->getValue ("lastPluginScanPath_VST3").contains ("vst3 folder"));

    // Back in the slot view, the picker offers what was found, for inserts and instruments alike.
    tab().getCancelButton().onClick();
    strip (1).insertButton.onClick();
    typeFilter ("");
    juce::StringArray offered;
    for (const auto& type : tab().getPicker().getShownTypes())
        offered.add (type.name);
    EXPECT_EQ (offered.joinIntoString ("|"), good.joinIntoString ("|"));

    tab().getPicker().getFilterEditor().onReturnKey();
    ASSERT_TRUE (waitForPlugin (1, Role::insert, "ZamComp"));
}

TEST_F (PluginManager, ClosingTheEditorDuringAHangingScanReturnsPromptly)
{
    addBundle (fixtureBundle ("ScanHangFixture"));

    // The rack's own scanner, with its full time limit.
    startManagersScan();
    const auto pedal = rack().getCrashedPluginsFile();
    ASSERT_TRUE (test::pumpUntil ([&] { return pedal.loadFileAsString().contains ("ScanHangFixture"); }));
    ASSERT_TRUE (test::pumpUntil ([] { return scannerChildren() == 1; }));
    test::pumpFor (200);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    closeEditor();
    const auto closingMs = juce::Time::getMillisecondCounterHiRes() - start;

    std::cout << "Closing the editor during a hanging scan took " << closingMs << " ms\n";
    EXPECT_LT (closingMs, 10000.0) << "far below the 60 s limit of a scan";
    EXPECT_EQ (scannerChildren(), 0) << "the scanner was stopped and reaped";
    EXPECT_TRUE (rack().knownPluginList.getTypes().isEmpty()) << knownNames().joinIntoString ("|");

    // The rack and a new editor go on working, and the interrupted file is not taken for one that
    // crashed the last scan.
    openEditor();
    EXPECT_FALSE (tab().getPluginManager().isScanning());
    EXPECT_TRUE (rack().knownPluginList.getBlacklistedFiles().isEmpty());
}
} // namespace
