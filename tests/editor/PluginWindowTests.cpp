// Plug-in windows of the Instrument tab in a real X server: ZamComp's own editor in a window the
// user cannot resize, JUCE's generic editor for a plug-in without one, one window per plug-in,
// and every window closed, its editor deleted, before any plug-in of the rack goes.
#include "InstrumentTabTestSupport.h"
#include "support/XErrorCounter.h"

namespace
{
using namespace tabtest;
using test::XErrorCounter;

class PluginWindows : public InstrumentTabTest
{
protected:
    void TearDown() override
    {
        InstrumentTabTest::TearDown();
        test::pumpFor (50);
    }

    InstrumentPanel::PluginWindow& onlyWindow()
    {
        EXPECT_EQ (tab().getNumEditorWindows(), 1);
        return tab().getEditorWindow (0);
    }

    /** Where a window stands in the desktop's order, front last. */
    static int desktopIndex (juce::Component* window)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (desktop.getComponent (i) == window)
                return i;
        return -1;
    }

    /** Windows on the desktop that are plug-in windows. */
    static int pluginWindowsOnDesktop()
    {
        int n = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (dynamic_cast<InstrumentPanel::PluginWindow*> (desktop.getComponent (i)) != nullptr)
                ++n;
        return n;
    }
};

TEST_F (PluginWindows, TheXErrorCounterSeesErrors)
{
    const XErrorCounter xErrors;
    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    XDestroyWindow (display, (Window) 0x3fffffe);   // no such window: BadWindow
    XSync (display, False);
    XCloseDisplay (display);
    EXPECT_EQ (XErrorCounter::errors(), 1);
}

TEST_F (PluginWindows, ZamCompOpensItsOwnEditorInATopLevelWindowThatDoesNotResize)
{
    ASSERT_TRUE (loadDirectly (0, Role::insert, describeZam ("ZamComp")));
    auto* zamComp = pluginAt (0, Role::insert);
    ASSERT_TRUE (zamComp->hasEditor());

    const XErrorCounter xErrors;
    strip (0).insertEditButton.onClick();
    test::pumpFor (100);

    auto& window = onlyWindow();
    EXPECT_EQ (&window.plugin, zamComp);
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_EQ (window.getParentComponent(), nullptr);
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getName(), "ZamComp");
    EXPECT_EQ (window.getBackgroundColour(), juce::Colour (0xFF14171C));
    EXPECT_EQ (window.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasCloseButton,
               juce::ComponentPeer::windowHasCloseButton);
    EXPECT_EQ (window.getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_FALSE (window.showsGenericEditor());
    EXPECT_FALSE (window.isResizable());
    EXPECT_NE (window.getContentComponent(), nullptr);
    EXPECT_EQ (window.getContentComponent(), zamComp->getActiveEditor());

    // The editor chooses its own size, and the window follows it.
    auto* content = window.getContentComponent();
    EXPECT_EQ (window.getWidth(), content->getWidth());
    EXPECT_EQ (window.getHeight(), content->getHeight());
    EXPECT_GT (content->getWidth(), 0);

    // Closed through its close button: the owner destroys it and its editor.
    window.closeButtonPressed();
    EXPECT_EQ (tab().getNumEditorWindows(), 0);
    EXPECT_EQ (zamComp->getActiveEditor(), nullptr);
    EXPECT_EQ (pluginWindowsOnDesktop(), 0);
    test::pumpFor (100);
    EXPECT_TRUE (XErrorCounter::stillInstalled());
    EXPECT_EQ (XErrorCounter::errors(), 0);
}

TEST_F (PluginWindows, APluginWithoutAnEditorGetsTheGenericOneResizableAndAtLeast300By200Centred)
{
    ASSERT_TRUE (loadDirectly (1, Role::instrument, describeFixture ("RackSynth")));
    strip (1).instrumentEditButton.onClick();

    auto& window = onlyWindow();
    EXPECT_TRUE (window.showsGenericEditor());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window.getContentComponent()), nullptr);
    EXPECT_TRUE (window.isResizable());
    EXPECT_EQ (window.getName(), "RackSynth");
    EXPECT_GE (window.getWidth(), 300);
    EXPECT_GE (window.getHeight(), 200);

    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_NEAR (window.getBounds().getCentreX(), display.getCentreX(), 1);
    EXPECT_NEAR (window.getBounds().getCentreY(), display.getCentreY(), 1);
}

TEST_F (PluginWindows, EditTwiceKeepsOneWindowAndBringsItToTheFront)
{
    ASSERT_TRUE (loadDirectly (0, Role::instrument, describeFixture ("RackSynth")));
    ASSERT_TRUE (loadDirectly (1, Role::instrument, describeFixture ("RackSynthMono")));

    strip (0).instrumentEditButton.onClick();
    strip (1).instrumentEditButton.onClick();
    ASSERT_EQ (tab().getNumEditorWindows(), 2);
    auto* first = &tab().getEditorWindow (0);

    strip (0).instrumentEditButton.onClick();
    EXPECT_EQ (tab().getNumEditorWindows(), 2);
    EXPECT_EQ (&tab().getEditorWindow (0), first);
    EXPECT_EQ (pluginWindowsOnDesktop(), 2);

    // The window system tells JUCE when a window came to the front.
    auto* second = &tab().getEditorWindow (1);
    EXPECT_TRUE (test::pumpUntil ([&] { return desktopIndex (first) > desktopIndex (second); }, 5000))
        << "the first window is in front again";
}

TEST_F (PluginWindows, AnEditorThatSomeoneElseHoldsIsNotTakenOver)
{
    ASSERT_TRUE (loadDirectly (2, Role::instrument, describeFixture ("RackSynthEditor")));
    auto* plugin = pluginAt (2, Role::instrument);
    auto& probe = probeOf ("RackSynthEditor");

    // Another owner holds the plug-in's editor; JUCE would hand that same editor out again.
    std::unique_ptr<juce::AudioProcessorEditor> held (plugin->createEditorIfNeeded());
    ASSERT_NE (held, nullptr);

    strip (2).instrumentEditButton.onClick();
    EXPECT_TRUE (onlyWindow().showsGenericEditor());
    EXPECT_NE (onlyWindow().getContentComponent(), held.get());

    tab().closeAllEditorWindows();
    EXPECT_EQ (plugin->getActiveEditor(), held.get()) << "still there for its owner";
    held.reset();
    test::pumpFor (50);
    EXPECT_EQ (probe.editorsAlive, 0);

    // Once nobody holds it, the plug-in's own editor is shown.
    strip (2).instrumentEditButton.onClick();
    EXPECT_FALSE (onlyWindow().showsGenericEditor());
    EXPECT_FALSE (onlyWindow().isResizable());
}

TEST_F (PluginWindows, AnyRackChangeClosesEveryWindowBeforeAPluginGoes)
{
    auto& probe = probeOf ("RackSynthEditor");
    ASSERT_TRUE (loadDirectly (0, Role::instrument, describeFixture ("RackSynthEditor")));
    ASSERT_TRUE (loadDirectly (1, Role::instrument, describeFixture ("RackSynthEditor")));
    ASSERT_TRUE (loadDirectly (1, Role::insert, describeZam ("ZamComp")));
    ASSERT_TRUE (loadDirectly (2, Role::instrument, describeFixture ("RackSynth")));

    const int editorsBefore = probe.editorsAlive;
    strip (0).instrumentEditButton.onClick();
    strip (1).instrumentEditButton.onClick();
    strip (1).insertEditButton.onClick();
    strip (2).instrumentEditButton.onClick();
    test::pumpFor (200);
    ASSERT_EQ (tab().getNumEditorWindows(), 4);
    EXPECT_EQ (probe.editorsAlive, editorsBefore + 2);
    EXPECT_EQ (pluginWindowsOnDesktop(), 4);

    const XErrorCounter xErrors;

    // Unloading the instrument of slot 0 closes the windows of every slot, its own editor included,
    // before the instance is deleted: the fixture saw no editor of its alive when it went.
    probe.editorsAliveAtLastDestruction = -1;
    strip (0).instrumentUnloadButton.onClick();
    EXPECT_EQ (tab().getNumEditorWindows(), 0);
    EXPECT_EQ (pluginWindowsOnDesktop(), 0);
    EXPECT_EQ (probe.editorsAliveAtLastDestruction, 0);
    EXPECT_EQ (probe.editorsAlive, 0);

    // Again with the window of another slot only: unloading slot 2's instrument closes the window
    // of slot 1's instrument before slot 2's plug-in goes.
    strip (1).instrumentEditButton.onClick();
    strip (1).insertEditButton.onClick();
    test::pumpFor (100);
    EXPECT_EQ (probe.editorsAlive, 1);
    strip (2).instrumentUnloadButton.onClick();
    EXPECT_EQ (tab().getNumEditorWindows(), 0);
    EXPECT_EQ (probe.editorsAlive, 0);

    // And the insert's: ZamComp's editor goes with its window before ZamComp itself.
    strip (1).instrumentEditButton.onClick();
    strip (1).insertEditButton.onClick();
    test::pumpFor (100);
    probe.editorsAliveAtLastDestruction = -1;
    strip (1).insertUnloadButton.onClick();
    EXPECT_EQ (tab().getNumEditorWindows(), 0);
    EXPECT_EQ (probe.editorsAlive, 0);
    EXPECT_EQ (pluginAt (1, Role::insert), nullptr);

    // A load that completes closes them as well.
    strip (1).instrumentEditButton.onClick();
    ASSERT_TRUE (loadDirectly (3, Role::instrument, describeFixture ("RackSynth")));
    EXPECT_EQ (tab().getNumEditorWindows(), 0);

    test::pumpFor (200);
    EXPECT_TRUE (XErrorCounter::stillInstalled());
    EXPECT_EQ (XErrorCounter::errors(), 0);
}

TEST_F (PluginWindows, ClosingTheEditorClosesItsWindows)
{
    auto& probe = probeOf ("RackSynthEditor");
    ASSERT_TRUE (loadDirectly (0, Role::instrument, describeFixture ("RackSynthEditor")));
    ASSERT_TRUE (loadDirectly (0, Role::insert, describeZam ("ZamComp")));
    strip (0).instrumentEditButton.onClick();
    strip (0).insertEditButton.onClick();
    test::pumpFor (100);

    const XErrorCounter xErrors;
    closeEditor();
    EXPECT_EQ (pluginWindowsOnDesktop(), 0);
    EXPECT_EQ (probe.editorsAlive, 0);
    EXPECT_EQ (pluginAt (0, Role::insert)->getActiveEditor(), nullptr);
    test::pumpFor (100);
    EXPECT_TRUE (XErrorCounter::stillInstalled());
    EXPECT_EQ (XErrorCounter::errors(), 0);

    // The plug-ins stay in the rack; a new editor opens them again.
    openEditor();
    strip (0).instrumentEditButton.onClick();
    EXPECT_FALSE (onlyWindow().showsGenericEditor());
}

TEST_F (PluginWindows, EditOnAnEmptyRoleDoesNothing)
{
    strip (3).insertEditButton.onClick();
    strip (3).instrumentEditButton.onClick();
    EXPECT_EQ (tab().getNumEditorWindows(), 0);
}
} // namespace
