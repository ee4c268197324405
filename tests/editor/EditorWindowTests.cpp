/*
 * Checks the editor built in-process by test::EditorTest: its default size and resize limits,
 * where the header's enable button and the tab strip land at each size, which pages the four tabs
 * show and in what colours, and how the enable button drives the session-wide sessionDisableFlag.
 * That flag is global and shared by every TessavoHostProcessor, so one editor's click reaches
 * other editors only when their timers tick. The fixture clears the flag after each test so that
 * the next test starts enabled. Resizing is checked both through the constrainer's numbers and
 * through the editor's own ResizableCornerComponent.
 */
#include "support/EditorTestSupport.h"

#include "processor/SessionDisableFlag.h"

namespace
{
// Button fills for the two states, compared exactly with EXPECT_EQ rather than within a tolerance.
const juce::Colour enabledGreen (0xFF2E8B40);
const juce::Colour disabledRed (0xFFB03030);

class EditorWindowTest : public test::EditorTest
{
protected:
    void TearDown() override
    {
        test::EditorTest::TearDown();
        // Cleared after the base teardown, so a test that left the session disabled cannot make
        // the next test's fresh editor show "Disabled".
        sessionDisableFlag = false;
    }
};

TEST_F (EditorWindowTest, OpensAtItsDefaultSizeWithTheHeaderButtonAndTabsInPlace)
{
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 696);
    EXPECT_EQ (editor->getHeader().getBounds(), juce::Rectangle<int> (0, 0, 960, 56));
    EXPECT_EQ (editor->getEnableButton().getBounds(), juce::Rectangle<int> (845, 15, 108, 26));
    EXPECT_EQ (editor->getTabs().getBounds(), juce::Rectangle<int> (0, 56, 960, 640));
    EXPECT_TRUE (editor->isResizable());
}

TEST_F (EditorWindowTest, LaysOutTheButtonInTheRightEndOfTheHeaderAtEverySize)
{
    struct Case { int w, h; juce::Rectangle<int> button; int tabsY; };
    // At usual sizes the button keeps 7 px from the right edge (960 - 108 - 7 = 845) and is
    // centred in the 56 px header. A shorter window shrinks the header and moves the tabs' top up
    // to its height: 40 high gives y = (40 - 26) / 2 = 7. A window narrower than the button
    // centres it: (100 - 108) / 2 = -4.
    const Case cases[] = {
        { 760, 560, { 645, 15, 108, 26 }, 56 },
        { 2200, 1600, { 2085, 15, 108, 26 }, 56 },
        // Below the limits only the host could force: the button centres in what is there.
        { 100, 40, { -4, 7, 108, 26 }, 40 },
        { 50, 30, { -29, 2, 108, 26 }, 30 },
    };

    for (const auto& c : cases)
    {
        editor->setBounds (0, 0, c.w, c.h);
        EXPECT_EQ (editor->getEnableButton().getBounds(), c.button) << c.w << " x " << c.h;
        EXPECT_EQ (editor->getTabs().getY(), c.tabsY) << c.w << " x " << c.h;
        EXPECT_EQ (editor->getTabs().getHeight(), c.h - c.tabsY) << c.w << " x " << c.h;
    }
}

TEST_F (EditorWindowTest, HasFourTabsThatItDoesNotOwnAndOpensOnNotes)
{
    auto& tabs = editor->getTabs();
    ASSERT_EQ (tabs.getNumTabs(), 4);

    const juce::StringArray names { "Phrase", "Notes", "Instrument", "Monitor" };
    const juce::Component* pages[] = { &editor->getPhrasePanel(), &editor->getNotesPanel(),
                                       &editor->getInstrumentPanel(), &editor->getMonitorPanel() };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (tabs.getTabNames()[i], names[i]);
        // Pointer-equal to the editor's own panel getter, so the tabs show pages the editor holds
        // rather than copies.
        EXPECT_EQ (tabs.getTabContentComponent (i), pages[i]);
        EXPECT_EQ (tabs.getTabBackgroundColour (i), juce::Colour (0xFF14171C));
    }

    EXPECT_EQ (tabs.getCurrentTabIndex(), 1);
    EXPECT_EQ (tabs.getCurrentTabName(), "Notes");

    // Switching tabs and closing keeps every page alive until the editor goes (no double delete).
    tabs.setCurrentTabIndex (3);
    // Monitor was current when the editor closed, yet the reopened editor starts on Notes, so the
    // chosen tab is not carried over.
    closeEditor();
    openEditor();
    EXPECT_EQ (editor->getTabs().getCurrentTabName(), "Notes");
}

TEST_F (EditorWindowTest, TabStripAndPageShowTheirColours)
{
    const auto image = test::snapshot (*editor);

    // The strip behind the tab buttons, right of the last tab, and the page area in the Notes tab's
    // left margin (the tab draws no background of its own).
    EXPECT_TRUE (test::pixelIs (image, 950, 56 + 15, juce::Colour (0xFF10141A)));
    EXPECT_TRUE (test::pixelIs (image, 6, 56 + 30 + 300, juce::Colour (0xFF14171C)));
}

TEST_F (EditorWindowTest, AFreshLibraryStartsEnabledAndGreenWithTheTooltip)
{
    auto& button = editor->getEnableButton();
    EXPECT_EQ (button.getButtonText(), "Enabled");
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), enabledGreen);
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colours::white);
    EXPECT_EQ (button.getTooltip(),
               "Enable/disable the Tessavo in EVERY instance in this session: disabled, MIDI passes straight "
               "through while instruments and inserts keep running. Not saved with the project.");
}

TEST_F (EditorWindowTest, AClickSwitchesEveryInstanceAndOtherEditorsFollowAtTheirNextTick)
{
    TessavoHostProcessor otherProcessor;
    std::unique_ptr<TessavoHostEditor> other (dynamic_cast<TessavoHostEditor*> (otherProcessor.createEditorIfNeeded()));
    ASSERT_NE (other, nullptr);

    // onClick is called directly, without mouse events, so only the handler's effect is checked.
    editor->getEnableButton().onClick();

    EXPECT_TRUE (sessionDisableFlag.load());
    EXPECT_EQ (editor->getEnableButton().getButtonText(), "Disabled");
    EXPECT_EQ (editor->getEnableButton().findColour (juce::TextButton::buttonColourId), disabledRed);

    // The other editor was not touched: it shows the change only when its timer ticks.
    EXPECT_EQ (other->getEnableButton().getButtonText(), "Enabled");
    // The other editor picks up the shared flag only when this tick runs.
    test::fireTimer (*other);
    EXPECT_EQ (other->getEnableButton().getButtonText(), "Disabled");
    EXPECT_EQ (other->getEnableButton().findColour (juce::TextButton::buttonColourId), disabledRed);

    other->getEnableButton().onClick();
    EXPECT_FALSE (sessionDisableFlag.load());
    test::fireTimer (*editor);
    EXPECT_EQ (editor->getEnableButton().getButtonText(), "Enabled");
    EXPECT_EQ (editor->getEnableButton().findColour (juce::TextButton::buttonColourId), enabledGreen);
}

TEST_F (EditorWindowTest, ResizeLimitsHoldForTheCornerHandle)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 760);
    EXPECT_EQ (constrainer->getMinimumHeight(), 560);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2200);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1600);

    juce::Component* corner = nullptr;
    for (auto* child : editor->getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            corner = child;
    ASSERT_NE (corner, nullptr);

    struct Drag { juce::Point<float> by; int w, h; };
    const Drag drags[] = { { { -600.0f, -600.0f }, 760, 560 }, { { 2000.0f, 2000.0f }, 2200, 1600 },
                           { { 40.0f, -20.0f }, 1000, 676 } };

    for (const auto& d : drags)
    {
        // Each drag starts from the default size, so the result is 960 x 696 plus the drag,
        // clamped to the limits: +40, -20 gives 1000 x 676, while -600 stops at 760 x 560.
        editor->setSize (960, 696);
        const juce::Point<float> start (5.0f, 5.0f);
        corner->mouseDown (test::mouseEvent (*corner, start));
        corner->mouseDrag (test::mouseEvent (*corner, start + d.by, {}, 1, start, true));
        corner->mouseUp (test::mouseEvent (*corner, start + d.by, {}, 1, start, true));
        EXPECT_EQ (editor->getWidth(), d.w);
        EXPECT_EQ (editor->getHeight(), d.h);
    }
}
} // namespace
