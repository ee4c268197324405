// The Notes tab: the lane list, the per-lane controls bound to the selected lane's parameters,
// what the host sees of them, the row painting and the layout.
#include "support/EditorTestSupport.h"

#include "editor/HumanizePanel.h"
#include "processor/Parameters.h"

#include <thread>

// Reaches the tab's private list model and lane selection, as the list box and the tab itself do.
struct HumanizePanelAccess
{
    static void selectLane (HumanizePanel& panel, int lane) { panel.selectLane (lane); }
    static void rowsChanged (HumanizePanel& panel, int row) { panel.selectedRowsChanged (row); }
    static int numRows (HumanizePanel& panel)               { return panel.getNumRows(); }
};

namespace
{
using Kind = test::ParameterRecorder::Kind;

const juce::Colour listBackground (0xFF1E222A);
const juce::Colour selectedRow (0xFF2D3440);
const juce::Colour onGreen (0xFF3FB950);

class NotesTab : public test::EditorTest
{
protected:
    HumanizePanel& panel() { return editor->getNotesPanel(); }

    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor.parameters.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    float value (const juce::String& id) { return param (id).convertFrom0to1 (param (id).getValue()); }

    /** What automation from the host does: a new value with host notification, outside any gesture. */
    void automate (const juce::String& id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }

    /** A click on an inc/dec slider's "+" button, delivered through the message loop as JUCE does. */
    static void increment (juce::Slider& s)
    {
        for (auto* child : s.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "+")
            {
                const auto before = s.getValue();
                button->triggerClick();
                EXPECT_TRUE (test::pumpUntil ([&] { return s.getValue() != before; }, 2000));
                return;
            }
        }
        ADD_FAILURE() << "no + button";
    }

    /** Lane `lane`'s seven controls as the tab shows them, in parameter order. */
    std::array<float, 7> shown()
    {
        auto& p = panel();
        return { p.getLaneEnabledToggle().getToggleState() ? 1.0f : 0.0f, (float) p.getCcCombo().getSelectedId() - 1,
                 (float) p.getModeCombo().getSelectedId() - 1, (float) p.getMinSlider().getValue(),
                 (float) p.getMaxSlider().getValue(), (float) p.getGlideSlider().getValue(),
                 (float) p.getVariationSlider().getValue() };
    }

    void setLaneParameters (int lane, std::array<float, 7> values)
    {
        for (int i = 0; i < 7; ++i)
            automate (laneParamId (lane, laneParamSuffixes[i]), values[(size_t) i]);
    }
};

TEST_F (NotesTab, OpensWithTheFirstLaneSelectedAndBound)
{
    auto& p = panel();
    EXPECT_EQ (HumanizePanelAccess::numRows (p), 8);
    EXPECT_EQ (p.getLaneList().getSelectedRow(), 0);
    EXPECT_EQ (p.getSelectedLane(), 0);
    EXPECT_EQ (shown(), (std::array<float, 7> { 1, 1, 0, 0, 127, 30, 25 }));
    EXPECT_EQ (p.getCurveEditor().lane, &processor.engine.lanes[0]);
    EXPECT_EQ (p.getCcCombo().getText(), juce::String::fromUTF8 ("1 \xc2\xb7 Modulation Wheel (coarse)"));
    EXPECT_EQ (p.getModeCombo().getText(), "Replace");
    EXPECT_EQ (p.getPresetCombo().getText(), "Swell & settle");
}

TEST_F (NotesTab, CaptionsAndTexts)
{
    auto& p = panel();
    EXPECT_EQ (p.getWindowLabel().getText(), "Window / delay (s)");
    EXPECT_EQ (p.getThresholdLabel().getText(), "Long-note threshold (ms)");
    EXPECT_EQ (p.getPlaybackOnlyToggle().getButtonText(), "Playback only");
    EXPECT_EQ (p.getLaneEnabledToggle().getButtonText(), "Enabled");
    EXPECT_EQ (p.getGlideLabel().getText(), "Glide (ms)");
    EXPECT_EQ (p.getVariationLabel().getText(), "Variation %");
    EXPECT_EQ (p.getPresetLabel().getText(), "Curve preset");
    EXPECT_EQ (p.getHintLabel().getText(), "Double-click: add point  |  Alt-click: delete point  |  Drag between points: bend");
    EXPECT_EQ (p.getPresetCombo().getTextWhenNothingSelected(), "Custom");
    EXPECT_EQ (p.getCcCombo().getNumItems(), 128);
    EXPECT_EQ (p.getCcCombo().getItemText (74), juce::String::fromUTF8 ("74 \xc2\xb7 Sound Brightness"));
    EXPECT_EQ (p.getCcCombo().getItemText (3), "3");
    EXPECT_EQ (p.getGlideSlider().getInterval(), 5.0);
    EXPECT_EQ (p.getGlideSlider().getMaximum(), 500.0);
    EXPECT_EQ (p.getVariationSlider().getMaximum(), 100.0);
    EXPECT_EQ (p.getMinSlider().getSliderStyle(), juce::Slider::IncDecButtons);
    EXPECT_EQ (p.getMinSlider().getTextBoxWidth(), 44);
    EXPECT_EQ (p.getLaneEnabledToggle().getTooltip(), "");
    EXPECT_EQ (p.getVariationSlider().getTooltip(),
               "Per-note random jitter of the curve points, so repeated notes never sound identical");
    EXPECT_EQ (p.getPlaybackOnlyToggle().getTooltip(),
               "Humanize only while the host plays back or exports; live input while stopped passes through with no delay");
    EXPECT_EQ (p.getHintLabel().findColour (juce::Label::textColourId), juce::Colour (0x66FFFFFF));
    EXPECT_EQ (p.getLaneList().getRowHeight(), 30);
}

TEST_F (NotesTab, GlobalControlsFollowTheirParametersBothWays)
{
    auto& p = panel();
    EXPECT_EQ (p.getWindowSlider().getValue(), 5.0);
    EXPECT_EQ (p.getWindowSlider().getMinimum(), 0.5);
    EXPECT_EQ (p.getThresholdSlider().getValue(), 500.0);
    EXPECT_EQ (p.getThresholdSlider().getMaximum(), 5000.0);
    EXPECT_TRUE (p.getPlaybackOnlyToggle().getToggleState());

    automate ("window", 2.5f);
    automate ("playback_only", 0);
    EXPECT_EQ (p.getWindowSlider().getValue(), 2.5);
    EXPECT_FALSE (p.getPlaybackOnlyToggle().getToggleState());

    test::ParameterRecorder rec (processor);
    p.getThresholdSlider().setValue (800, juce::sendNotificationSync);
    EXPECT_EQ (value ("threshold"), 800.0f);
    EXPECT_EQ (rec.count (Kind::value, "threshold"), 1);
}

TEST_F (NotesTab, SelectingAnotherLaneRebindsEveryControlWithoutWritingAnything)
{
    setLaneParameters (3, { 1, 74, 1, 10, 100, 120, 40 });
    setLaneParameters (5, { 0, 7, 0, 20, 90, 0, 0 });

    test::ParameterRecorder rec (processor);
    panel().getLaneList().selectRow (3);
    EXPECT_EQ (panel().getSelectedLane(), 3);
    EXPECT_EQ (shown(), (std::array<float, 7> { 1, 74, 1, 10, 100, 120, 40 }));
    EXPECT_EQ (panel().getCcCombo().getText(), juce::String::fromUTF8 ("74 \xc2\xb7 Sound Brightness"));
    EXPECT_EQ (panel().getModeCombo().getText(), "Scale");
    EXPECT_EQ (panel().getCurveEditor().lane, &processor.engine.lanes[3]);

    panel().getLaneList().selectRow (5);
    EXPECT_EQ (shown(), (std::array<float, 7> { 0, 7, 0, 20, 90, 0, 0 }));
    EXPECT_TRUE (rec.entries.empty());

    // After the change of lane the controls write to the new lane only.
    panel().getLaneEnabledToggle().setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (value ("lane5_on"), 1.0f);
    EXPECT_EQ (value ("lane3_on"), 1.0f);
    EXPECT_EQ (rec.count (Kind::value), 1);
    EXPECT_EQ (rec.count (Kind::value, "lane5_on"), 1);
}

TEST_F (NotesTab, EveryControlSendsOneCompleteGestureToTheSelectedLane)
{
    HumanizePanelAccess::selectLane (panel(), 2);
    auto& p = panel();
    test::ParameterRecorder rec (processor);

    p.getLaneEnabledToggle().setToggleState (true, juce::sendNotificationSync);
    p.getCcCombo().setSelectedId (75, juce::sendNotificationSync);
    p.getModeCombo().setSelectedId (2, juce::sendNotificationSync); // "Scale"
    increment (p.getMinSlider());
    p.getMaxSlider().setValue (100, juce::sendNotificationSync);
    increment (p.getGlideSlider());
    p.getVariationSlider().setValue (60, juce::sendNotificationSync);

    const std::pair<const char*, float> expected[] = {
        { "lane2_on", 1 }, { "lane2_cc", 74 }, { "lane2_mode", 1 }, { "lane2_min", 1 },
        { "lane2_max", 100 }, { "lane2_glide", 35 }, { "lane2_variation", 60 },
    };

    for (const auto& [id, v] : expected)
    {
        EXPECT_EQ (rec.values (id), std::vector<float> { v }) << id;
        EXPECT_EQ (rec.count (Kind::beginGesture, id), 1) << id;
        EXPECT_EQ (rec.count (Kind::endGesture, id), 1) << id;
        EXPECT_EQ (value (id), v) << id;
    }
    EXPECT_EQ (rec.count (Kind::value), 7);
    EXPECT_TRUE (rec.everyValueInsideGesture());
}

TEST_F (NotesTab, SettingAControlToItsParametersValueSendsNothing)
{
    auto& p = panel();
    test::ParameterRecorder rec (processor);

    // The combos and the toggle already show these values: a choice of the same item or a toggle
    // set to its state reaches the send path with the current value.
    p.getCcCombo().onChange();
    p.getModeCombo().onChange();
    p.getLaneEnabledToggle().onClick();
    p.getMaxSlider().onValueChange();
    p.getGlideSlider().onValueChange();

    // A value that differs from the current one only below the parameter's step, or by a float's last bit.
    p.getMinSlider().setValue (0.2, juce::dontSendNotification);
    p.getMinSlider().onValueChange();

    EXPECT_TRUE (rec.entries.empty());
}

TEST_F (NotesTab, GlideBetweenTwoStepsShowsTheNearestStepWhileTheParameterKeepsItsValue)
{
    test::ParameterRecorder rec (processor);

    automate ("lane0_glide", 32);
    EXPECT_EQ (panel().getGlideSlider().getValue(), 30.0);
    automate ("lane0_glide", 33);
    EXPECT_EQ (panel().getGlideSlider().getValue(), 35.0);
    EXPECT_EQ (value ("lane0_glide"), 33.0f);

    automate ("lane0_glide", 32);
    rec.clear();
    increment (panel().getGlideSlider());
    EXPECT_EQ (rec.values ("lane0_glide"), std::vector<float> { 35 });
    EXPECT_EQ (rec.count (Kind::beginGesture, "lane0_glide"), 1);
}

TEST_F (NotesTab, HostAutomationOfTheSelectedLaneUpdatesTheControlsWithoutEcho)
{
    test::ParameterRecorder rec (processor);

    automate ("lane0_cc", 11);
    automate ("lane0_mode", 1);
    automate ("lane0_on", 0);
    EXPECT_EQ (panel().getCcCombo().getSelectedId(), 12);
    EXPECT_EQ (panel().getModeCombo().getText(), "Scale");
    EXPECT_FALSE (panel().getLaneEnabledToggle().getToggleState());

    // From another thread the change is queued to the message thread.
    std::thread host ([this] { automate ("lane0_max", 64); });
    host.join();
    EXPECT_TRUE (test::pumpUntil ([this] { return panel().getMaxSlider().getValue() == 64.0; }));

    // Only the host's own four values: no gesture and nothing sent back.
    EXPECT_EQ (rec.count (Kind::value), 4);
    EXPECT_EQ (rec.count (Kind::beginGesture), 0);
    EXPECT_EQ (rec.count (Kind::endGesture), 0);

    // Another lane's parameters leave the controls alone.
    automate ("lane1_cc", 50);
    EXPECT_EQ (panel().getCcCombo().getSelectedId(), 12);
}

TEST_F (NotesTab, SelectLaneClampsItsIndexAndADeselectionKeepsTheLane)
{
    auto& p = panel();
    HumanizePanelAccess::selectLane (p, -1);
    EXPECT_EQ (p.getSelectedLane(), 0);
    EXPECT_EQ (p.getCurveEditor().lane, &processor.engine.lanes[0]);

    HumanizePanelAccess::selectLane (p, 9);
    EXPECT_EQ (p.getSelectedLane(), 7);
    EXPECT_EQ (p.getCurveEditor().lane, &processor.engine.lanes[7]);
    EXPECT_EQ (p.getCcCombo().getSelectedId(), 94);

    p.getLaneList().selectRow (4);
    p.getLaneList().deselectAllRows();
    HumanizePanelAccess::rowsChanged (p, -1);
    EXPECT_EQ (p.getSelectedLane(), 4);
    EXPECT_EQ (p.getCcCombo().getSelectedId(), 3); // lane 5's CC 2
}

TEST_F (NotesTab, AFreshEditorStartsAgainOnTheFirstLane)
{
    panel().getLaneList().selectRow (6);
    closeEditor();
    openEditor();
    EXPECT_EQ (panel().getSelectedLane(), 0);
    EXPECT_EQ (panel().getLaneList().getSelectedRow(), 0);
}

//==============================================================================
// Rows: a status dot 8 x 8 at x 10, centred vertically, and the text from x 26.
class LaneRows : public NotesTab
{
protected:
    juce::Image rows() { return test::snapshot (panel().getLaneList()); }

    /** The brightest pixel of the text area of a row (the strongest glyph coverage). */
    static juce::Colour brightestTextPixel (const juce::Image& image, int row)
    {
        juce::Colour best;
        for (int y = row * 30 + 6; y < row * 30 + 24; ++y)
            for (int x = 26; x < 80; ++x)
                if (image.getPixelAt (x, y).getBrightness() > best.getBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    }
};

TEST_F (LaneRows, OnAndOffRowsDrawTheirDotAndTextAlpha)
{
    automate ("lane2_on", 1);
    test::fireTimer (panel());
    const auto image = rows();

    const auto white = juce::Colours::white;
    struct Case { int row; juce::Colour background; bool on; };
    const Case cases[] = {
        { 0, selectedRow, true },      // lane 1: on by default, selected
        { 1, listBackground, false },  // lane 2: off
        { 2, listBackground, true },   // lane 3: switched on by the host
    };

    for (const auto& c : cases)
    {
        const int top = c.row * 30;
        SCOPED_TRACE (c.row);
        EXPECT_TRUE (test::pixelIs (image, 2, top + 2, c.background));
        EXPECT_TRUE (test::pixelIs (image, 140, top + 15, c.background));

        // The dot spans x 10..18 and y 11..19 in its row; its four centre pixels are fully inside.
        const auto dot = c.on ? onGreen : test::over (c.background, white.withAlpha (0.25f));
        for (auto [x, y] : { std::pair { 13, 14 }, { 14, 14 }, { 13, 15 }, { 14, 15 } })
            EXPECT_TRUE (test::pixelIs (image, x, top + y, dot));
        EXPECT_TRUE (test::pixelIs (image, 8, top + 15, c.background));
        EXPECT_TRUE (test::pixelIs (image, 20, top + 15, c.background));

        // Full glyph coverage shows the text colour itself.
        const auto text = test::over (c.background, white.withAlpha (c.on ? 0.9f : 0.5f));
        EXPECT_TRUE (test::coloursMatch (brightestTextPixel (image, c.row), text, 3));
    }
}

TEST_F (LaneRows, RowTextNamesTheLaneAndItsController)
{
    // The text is drawn by JUCE from "1  ·  CC 74"; compare with a row painted from that text.
    automate ("lane0_cc", 74);
    const auto image = rows();

    juce::Image expected (juce::Image::ARGB, 150, 30, true);
    {
        juce::Graphics g (expected);
        g.fillAll (selectedRow);
        g.setColour (onGreen);
        g.fillEllipse (10.0f, 11.0f, 8.0f, 8.0f);
        g.setColour (juce::Colours::white.withAlpha (0.9f));
        g.setFont (juce::Font (13.0f, juce::Font::plain));
        g.drawText (juce::String::fromUTF8 ("1  \xc2\xb7  CC 74"), 26, 0, 120, 30, juce::Justification::centredLeft, true);
    }

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 146; ++x)
            ASSERT_TRUE (test::pixelIs (image, x, y, expected.getPixelAt (x, y))) << x << ", " << y;
}

//==============================================================================
class NotesLayout : public NotesTab
{
};

TEST_F (NotesLayout, ControlsStandWhereTheTabPlacesThemAtTheDefaultSize)
{
    auto& p = panel();
    const int w = p.getWidth(), h = p.getHeight();
    ASSERT_EQ (editor->getWidth(), 960);
    // The page fills the tab component below its 30 px bar.
    ASSERT_GT (w, 900);
    ASSERT_GT (h, 550);

    using R = juce::Rectangle<int>;
    const int topRest = w - 24 - 180, leftHalf = topRest / 2;
    const int rightX = 174, rightW = w - 186, columnBottom = h - 12;

    EXPECT_EQ (p.getPlaybackOnlyToggle().getBounds(), R (w - 192, 12, 180, 26));
    EXPECT_EQ (p.getWindowLabel().getBounds(), R (16, 12, leftHalf - 8, 18));
    EXPECT_EQ (p.getWindowSlider().getBounds(), R (16, 30, leftHalf - 8, 38));
    EXPECT_EQ (p.getThresholdLabel().getBounds(), R (12 + leftHalf + 4, 12, topRest - leftHalf - 8, 18));
    EXPECT_EQ (p.getThresholdSlider().getBounds(), R (12 + leftHalf + 4, 30, topRest - leftHalf - 8, 38));
    EXPECT_EQ (p.getLaneList().getBounds(), R (12, 76, 150, h - 88));

    EXPECT_EQ (p.getLaneEnabledToggle().getBounds(), R (174, 94, 86, 34));
    EXPECT_EQ (p.getCcLabel().getBounds(), R (260, 76, 150, 16));
    EXPECT_EQ (p.getCcCombo().getBounds(), R (260, 96, 150, 28));
    EXPECT_EQ (p.getModeLabel().getBounds(), R (418, 76, 110, 16));
    EXPECT_EQ (p.getModeCombo().getBounds(), R (418, 96, 110, 28));
    EXPECT_EQ (p.getMinSlider().getBounds(), R (536, 96, 100, 28));
    EXPECT_EQ (p.getMaxLabel().getBounds(), R (644, 76, 100, 16));
    EXPECT_EQ (p.getMaxSlider().getBounds(), R (644, 96, 100, 28));
    EXPECT_EQ (p.getGlideLabel().getBounds(), R (752, 76, 100, 16));
    EXPECT_EQ (p.getGlideSlider().getBounds(), R (752, 96, 100, 28));

    EXPECT_EQ (p.getPresetLabel().getBounds(), R (174, 136, 90, 26));
    EXPECT_EQ (p.getPresetCombo().getBounds(), R (264, 137, 200, 24));
    EXPECT_EQ (p.getVariationLabel().getBounds(), R (480, 136, 76, 26));
    EXPECT_EQ (p.getVariationSlider().getBounds(), R (556, 137, 100, 24));

    EXPECT_EQ (p.getHintLabel().getBounds(), R (rightX, columnBottom - 18, rightW, 18));
    EXPECT_EQ (p.getCurveEditor().getBounds(), R (rightX, 168, rightW, columnBottom - 18 - 168));
}

TEST_F (NotesLayout, NarrowRowsShrinkFromTheirRightEnds)
{
    auto& p = panel();

    // Right column 600 wide: 578 px go to the controls before Glide, which gets the last 22.
    p.setSize (786, 600);
    EXPECT_EQ (p.getMaxSlider().getBounds().getWidth(), 100);
    EXPECT_EQ (p.getGlideSlider().getBounds(), juce::Rectangle<int> (752, 96, 22, 28));

    // Right column 400 wide: Min gets the 38 px left after Mode, Max and Glide nothing; the preset
    // row's variation slider gets 400 - 382 = 18.
    p.setSize (586, 600);
    EXPECT_EQ (p.getMinSlider().getBounds().getWidth(), 38);
    EXPECT_EQ (p.getMaxSlider().getBounds().getWidth(), 0);
    EXPECT_EQ (p.getGlideSlider().getBounds().getWidth(), 0);
    EXPECT_EQ (p.getVariationLabel().getBounds().getWidth(), 76);
    EXPECT_EQ (p.getVariationSlider().getBounds().getWidth(), 18);

    // Nothing goes below zero on a tab smaller than its margins.
    p.setSize (10, 10);
    EXPECT_EQ (p.getCurveEditor().getWidth(), 0);
    EXPECT_EQ (p.getLaneList().getWidth(), 0);
}
} // namespace
