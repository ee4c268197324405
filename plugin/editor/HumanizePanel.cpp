/*
 * Builds the editor's "Notes" tab and binds its controls to the processor's parameters and the
 * engine's lanes. The window, threshold and playback-only controls use attachments fixed at
 * construction. The lane controls are rebound by selectLane each time another lane is picked: it
 * rebuilds one ParameterAttachment per slot and sends every user edit through sendLaneValue. The
 * preset combo lists factory presets, then user presets, then three commands. syncPresetSelection
 * keeps its selection matched to the curve after every apply, edit or lane change. A timer
 * repaints the lane list so values changed elsewhere show up there.
 */
#include "HumanizePanel.h"

#include "CcDisplayName.h"
#include "CompleteGesture.h"
#include "CurvePresets.h"
#include "processor/Parameters.h"
#include "processor/TessavoHostProcessor.h"

namespace
{
const juce::Colour laneListBackground (0xFF1E222A);
const juce::Colour selectedRowColour (0xFF2D3440);
const juce::Colour laneOnColour (0xFF3FB950);
const juce::Colour laneOffDotColour = juce::Colours::white.withAlpha (0.25f);
const juce::Colour hintColour = juce::Colours::white.withAlpha (0.4f);

constexpr int laneRowHeight = 30;
constexpr int listRepaintMs = 250;

// User preset item ids start here, above the factory ids, which count up from 1.
constexpr int firstUserItemId = 1000;
constexpr int numCommandIds = 3;
// User preset indices from here on would land on the command ids; they continue after them.
constexpr int firstShiftedUserIndex = HumanizePanel::saveAsItemId - firstUserItemId;

// Slot order shared by toControl, laneAttachments and laneParamSuffixes, so index k of each must
// refer to the same lane parameter.
enum LaneSlot { onSlot, ccSlot, modeSlot, minSlot, maxSlot, glideSlot, variationSlot };

juce::Font plainFont (float height)
{
    return juce::Font (height, juce::Font::plain);
}

void setUpCaption (juce::Label& label, const juce::String& text, float fontHeight)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (plainFont (fontHeight));
}

void setUpIncDecSlider (juce::Slider& slider, double maximum, double step)
{
    slider.setSliderStyle (juce::Slider::IncDecButtons);
    slider.setRange (0.0, maximum, step);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 44, 22);
}

/** Asks for a preset name in a modal dialog; calls onOk with the trimmed name after OK, never
    after Cancel, Escape or a blank name. */
void promptForPresetName (const juce::String& title, const juce::String& initialName,
                          std::function<void (const juce::String&)> onOk)
{
    // The dialog is created with new because enterModalState is told to delete it when it is
    // dismissed.
    auto* window = new juce::AlertWindow (title, "Preset name:", juce::MessageBoxIconType::NoIcon, nullptr);
    window->addTextEditor ("name", initialName, {}, false);
    // Button result 1 means OK and 0 means Cancel, which is what the callback tests against.
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // JUCE calls back before it deletes the dismissed window, so the field can still be read.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window, onOk = std::move (onOk)] (int result)
    {
        juce::String text;
        if (auto* field = window->getTextEditor ("name"))
            text = field->getText();
        text = text.trim();

        // A name that is only whitespace trims to empty and is dropped even after OK.
        if (result == 1 && text.isNotEmpty())
            onOk (text);
    }), true);
}
} // namespace

// The sliders are declared before their attachments, so they already exist when the initializer
// list binds them to "window" and "threshold".
HumanizePanel::HumanizePanel (TessavoHostProcessor& p)
    : processor (p),
      windowAttachment (p.parameters, "window", windowSlider),
      thresholdAttachment (p.parameters, "threshold", thresholdSlider)
{
    // The settings must be set before loadUserCurvePresets, which reads the stored presets through
    // them.
    userPresets.settings = processor.rack.settings.get();
    userPresets.loadUserCurvePresets();

    setUpCaption (windowLabel, "Window / delay (s)", 13.0f);
    setUpCaption (thresholdLabel, "Long-note threshold (ms)", 13.0f);
    addAndMakeVisible (windowLabel);
    addAndMakeVisible (thresholdLabel);

    for (auto* slider : { &windowSlider, &thresholdSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 22);
        addAndMakeVisible (*slider);
    }

    playbackOnlyToggle.setButtonText ("Playback only");
    playbackOnlyToggle.setTooltip ("Humanize only while the host plays back or exports; live input while stopped "
                                   "passes through with no delay");
    playbackOnlyAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.parameters, "playback_only", playbackOnlyToggle);
    addAndMakeVisible (playbackOnlyToggle);

    laneList.setModel (this);
    laneList.setRowHeight (laneRowHeight);
    laneList.setColour (juce::ListBox::backgroundColourId, laneListBackground);
    addAndMakeVisible (laneList);
    laneEnabledToggle.setButtonText ("Enabled");
    addAndMakeVisible (laneEnabledToggle);

    setUpCaption (ccLabel, "CC", 12.0f);
    setUpCaption (modeLabel, "Mode", 12.0f);
    setUpCaption (minLabel, "Min", 12.0f);
    setUpCaption (maxLabel, "Max", 12.0f);
    setUpCaption (glideLabel, "Glide (ms)", 12.0f);
    for (auto* label : { &ccLabel, &modeLabel, &minLabel, &maxLabel, &glideLabel })
        addAndMakeVisible (*label);

    // ComboBox item ids must be non-zero, so CC n gets id n + 1; selectLane and the ccCombo
    // callback undo the offset.
    for (int cc = 0; cc < 128; ++cc)
        ccCombo.addItem (ccDisplayName (cc), cc + 1);
    modeCombo.addItem ("Replace", 1);
    modeCombo.addItem ("Scale", 2);
    addAndMakeVisible (ccCombo);
    addAndMakeVisible (modeCombo);

    setUpIncDecSlider (minSlider, 127.0, 1.0);
    setUpIncDecSlider (maxSlider, 127.0, 1.0);
    // The shared helper sets 0..127 in steps of 1; the glide range is then replaced with 0..500 ms
    // in steps of 5.
    setUpIncDecSlider (glideSlider, 127.0, 1.0);
    glideSlider.setRange (0.0, 500.0, 5.0);
    for (auto* slider : { &minSlider, &maxSlider, &glideSlider })
        addAndMakeVisible (*slider);

    setUpCaption (variationLabel, "Variation %", 12.0f);
    addAndMakeVisible (variationLabel);
    setUpIncDecSlider (variationSlider, 100.0, 1.0);
    variationSlider.setTooltip ("Per-note random jitter of the curve points, so repeated notes never sound identical");
    addAndMakeVisible (variationSlider);

    setUpCaption (hintLabel, "Double-click: add point  |  Alt-click: delete point  |  Drag between points: bend", 11.0f);
    hintLabel.setColour (juce::Label::textColourId, hintColour);
    addAndMakeVisible (hintLabel);

    setUpCaption (presetLabel, "Curve preset", 12.0f);
    addAndMakeVisible (presetLabel);
    // The menu has to be filled before selectLane calls syncPresetSelection, which selects one of
    // its items.
    refreshPresetMenu();
    presetCombo.setTextWhenNothingSelected ("Custom");
    // Selecting an item runs presetComboChanged; syncPresetSelection selects without notification,
    // so it does not come back here.
    presetCombo.onChange = [this] { presetComboChanged(); };
    addAndMakeVisible (presetCombo);

    // Each curve edit re-matches the curve against the presets, so the combo shows "Custom" once
    // it no longer equals one.
    curveEditor.onChange = [this] { syncPresetSelection(); };
    addAndMakeVisible (curveEditor);

    laneList.selectRow (0);
    // Binds the lane controls to lane 0 and loads their values, so the tab is complete before any
    // row is clicked.
    selectLane (0);
    startTimer (listRepaintMs);
}

HumanizePanel::~HumanizePanel() = default;

//==============================================================================
int HumanizePanel::getNumRows()
{
    // One row per engine lane.
    return PerformanceEngine::numLanes;
}

// Reads the lane's values straight from the parameters at paint time, so the row shows automation
// and edits without any cached copy.
void HumanizePanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (selectedRowColour);

    const auto rawValue = [this, row] (const char* suffix)
    {
        const auto* value = processor.parameters.getRawParameterValue (laneParamId (row, suffix));
        // A missing parameter reads as 0, which draws the row as off with CC 0.
        return value != nullptr ? value->load() : 0.0f;
    };

    const bool on = rawValue ("on") > 0.5f;
    const int cc = (int) rawValue ("cc");

    g.setColour (on ? laneOnColour : laneOffDotColour);
    // An 8 px dot centred vertically; with a 30 px row it spans y 11..19.
    g.fillEllipse (10.0f, (float) height / 2.0f - 4.0f, 8.0f, 8.0f);

    g.setColour (juce::Colours::white.withAlpha (on ? 0.9f : 0.5f));
    g.setFont (plainFont (13.0f));
    g.drawText (juce::String (row + 1) + juce::String::fromUTF8 ("  \xc2\xb7  CC ") + juce::String (cc),
                juce::Rectangle<int> (26, 0, width - 30, height), juce::Justification::centredLeft, true);
}

// A row number of -1 means the selection was cleared; it is ignored, so the controls stay on the
// last lane.
void HumanizePanel::selectedRowsChanged (int lastRowSelected)
{
    if (lastRowSelected >= 0)
        selectLane (lastRowSelected);
}

// The list has no other way to learn of parameter changes, so it is repainted every 250 ms.
void HumanizePanel::timerCallback()
{
    laneList.repaint();
}

//==============================================================================
void HumanizePanel::selectLane (int laneIndex)
{
    selectedLane = juce::jlimit (0, PerformanceEngine::numLanes - 1, laneIndex);

    auto* self = this;
    // These callbacks carry parameter changes into the controls with dontSendNotification, so
    // showing a value never fires the control's own callback and never sends it back.
    const std::array<std::function<void (float)>, numLaneParameters> toControl {
        [self] (float v) { self->laneEnabledToggle.setToggleState (v > 0.5f, juce::dontSendNotification); },
        [self] (float v) { self->ccCombo.setSelectedId ((int) v + 1, juce::dontSendNotification); },
        [self] (float v) { self->modeCombo.setSelectedId ((int) v + 1, juce::dontSendNotification); },
        [self] (float v) { self->minSlider.setValue (v, juce::dontSendNotification); },
        [self] (float v) { self->maxSlider.setValue (v, juce::dontSendNotification); },
        [self] (float v) { self->glideSlider.setValue (v, juce::dontSendNotification); },
        [self] (float v) { self->variationSlider.setValue (v, juce::dontSendNotification); },
    };

    for (int slot = 0; slot < numLaneParameters; ++slot)
    {
        auto* parameter = processor.parameters.getParameter (laneParamId (selectedLane, laneParamSuffixes[slot]));
        jassert (parameter != nullptr);
        // Replacing the unique_ptr destroys the previous lane's attachment, so that lane's
        // parameter no longer moves the controls.
        laneAttachments[(size_t) slot] = std::make_unique<juce::ParameterAttachment> (*parameter, toControl[(size_t) slot], nullptr);
    }

    // The control callbacks capture no lane; sendLaneValue reads selectedLane when it runs, so
    // these only need setting once but are harmless to reassign.
    laneEnabledToggle.onClick = [this] { sendLaneValue (onSlot, laneEnabledToggle.getToggleState() ? 1.0f : 0.0f); };
    // Combo ids are the value plus one, so id 8 sends CC 7 and mode id 2 ("Scale") sends 1.
    ccCombo.onChange = [this] { sendLaneValue (ccSlot, (float) (ccCombo.getSelectedId() - 1)); };
    modeCombo.onChange = [this] { sendLaneValue (modeSlot, (float) (modeCombo.getSelectedId() - 1)); };
    minSlider.onValueChange = [this] { sendLaneValue (minSlot, (float) minSlider.getValue()); };
    maxSlider.onValueChange = [this] { sendLaneValue (maxSlot, (float) maxSlider.getValue()); };
    glideSlider.onValueChange = [this] { sendLaneValue (glideSlot, (float) glideSlider.getValue()); };
    variationSlider.onValueChange = [this] { sendLaneValue (variationSlot, (float) variationSlider.getValue()); };

    // Pushes each parameter's current value through toControl, so the controls show the new lane
    // at once rather than waiting for its next change.
    for (auto& attachment : laneAttachments)
        attachment->sendInitialUpdate();

    // The curve editor is pointed at the engine's lane itself, not at a copy of its points.
    curveEditor.lane = &processor.engine.lanes[(size_t) selectedLane];
    curveEditor.repaint();

    syncPresetSelection();
}

void HumanizePanel::sendLaneValue (int slot, float value)
{
    auto& attachment = laneAttachments[(size_t) slot];
    // The parameter is looked up again by id for the current lane, so the value goes to whichever
    // lane is selected when the edit happens.
    auto* parameter = processor.parameters.getParameter (laneParamId (selectedLane, laneParamSuffixes[slot]));

    if (attachment != nullptr && parameter != nullptr)
        sendAsCompleteGesture (*attachment, *parameter, value);
}

//==============================================================================
void HumanizePanel::resized()
{
    // The top 56 px hold playback-only at the right and the window and threshold sliders side by
    // side. The lane list takes 150 px at the left, and the rest holds the lane controls, preset
    // row, hint and curve editor.
    auto area = getLocalBounds().reduced (12);

    auto top = area.removeFromTop (56);
    playbackOnlyToggle.setBounds (top.removeFromRight (180).removeFromTop (26));

    auto windowPart = top.removeFromLeft (top.getWidth() / 2).reduced (4, 0);
    auto thresholdPart = top.reduced (4, 0);
    windowLabel.setBounds (windowPart.removeFromTop (18));
    windowSlider.setBounds (windowPart);
    thresholdLabel.setBounds (thresholdPart.removeFromTop (18));
    thresholdSlider.setBounds (thresholdPart);

    area.removeFromTop (8);

    laneList.setBounds (area.removeFromLeft (150));
    area.removeFromLeft (12);
    auto right = area;

    auto controlRow = right.removeFromTop (52);
    // The caption height of 18 px is trimmed off the toggle's top so that it lines up with the
    // captioned controls beside it.
    laneEnabledToggle.setBounds (controlRow.removeFromLeft (86).withTrimmedTop (18));

    // Each call takes the next column of the given width off controlRow, puts the caption in its
    // top 16 px and the control below it with 4 px trimmed top and bottom; the calls below use 86
    // + 150 + 110 + 100 * 3 + 4 * 8 = 678 px in all.
    const auto captioned = [&controlRow] (int width, juce::Label& label, juce::Component& control)
    {
        auto column = controlRow.removeFromLeft (width);
        label.setBounds (column.removeFromTop (16));
        control.setBounds (column.reduced (0, 4));
    };

    captioned (150, ccLabel, ccCombo);
    controlRow.removeFromLeft (8);
    captioned (110, modeLabel, modeCombo);
    controlRow.removeFromLeft (8);
    captioned (100, minLabel, minSlider);
    controlRow.removeFromLeft (8);
    captioned (100, maxLabel, maxSlider);
    controlRow.removeFromLeft (8);
    captioned (100, glideLabel, glideSlider);

    right.removeFromTop (8);
    // The hint is taken from the bottom before the preset row, so the curve editor gets all the
    // height left between them.
    hintLabel.setBounds (right.removeFromBottom (18));

    auto presetRow = right.removeFromTop (26);
    presetLabel.setBounds (presetRow.removeFromLeft (90));
    presetCombo.setBounds (presetRow.removeFromLeft (200).reduced (0, 1));
    presetRow.removeFromLeft (16);
    variationLabel.setBounds (presetRow.removeFromLeft (76));
    variationSlider.setBounds (presetRow.removeFromLeft (100).reduced (0, 1));

    right.removeFromTop (6);
    curveEditor.setBounds (right);
}

//==============================================================================
int HumanizePanel::userPresetItemId (int index)
{
    // For example index 5 gives 1005, and index 8001 gives 9004 because it skips 9001..9003.
    return firstUserItemId + index + (index >= firstShiftedUserIndex ? numCommandIds : 0);
}

int HumanizePanel::userPresetIndexOfItemId (int itemId)
{
    // Ids 1000..9000 are indices 0..8000; ids from 9004 on are shifted back by the three command
    // ids, so 9004 gives 8001.
    if (itemId >= firstUserItemId && itemId < saveAsItemId)
        return itemId - firstUserItemId;
    if (itemId > deleteItemId)
        return itemId - firstUserItemId - numCommandIds;
    // Factory ids, 0 and the command ids 9001..9003 all fall here.
    return -1;
}

std::vector<CurvePoint> HumanizePanel::selectedLaneCurve() const
{
    const auto& lane = processor.engine.lanes[(size_t) selectedLane];
    // The copy is taken while the lane's lock is held, so the points cannot change halfway through
    // the copy; callers then use the copy without the lock.
    const juce::SpinLock::ScopedLockType scope (lane.lock);
    return lane.points;
}

void HumanizePanel::refreshPresetMenu()
{
    // Clearing without notification keeps presetComboChanged from running while the menu is
    // rebuilt.
    presetCombo.clear (juce::dontSendNotification);

    const auto& factory = factoryCurvePresets();
    // Factory preset k gets id k + 1, so the first has id 1 and id 0 stays free for "nothing
    // selected".
    for (size_t k = 0; k < factory.size(); ++k)
        presetCombo.addItem (factory[k].name, (int) k + 1);

    // The user section and its separator appear only when at least one user preset exists.
    if (! userPresets.presets.empty())
    {
        presetCombo.addSeparator();
        for (size_t k = 0; k < userPresets.presets.size(); ++k)
            presetCombo.addItem (userPresets.presets[k].name, userPresetItemId ((int) k));
    }

    presetCombo.addSeparator();
    presetCombo.addItem ("Save as preset...", saveAsItemId);
    presetCombo.addItem ("Rename preset...", renameItemId);
    presetCombo.addItem ("Delete preset", deleteItemId);
}

void HumanizePanel::syncPresetSelection()
{
    const auto curve = selectedLaneCurve();

    int id = 0, userIndex = -1;
    const auto& factory = factoryCurvePresets();
    // Factory presets are checked first, so a curve equal to both a factory and a user preset
    // shows the factory one, and rename and delete stay disabled.
    for (size_t k = 0; k < factory.size() && id == 0; ++k)
        if (curvesMatch (factory[k].points, curve))
            id = (int) k + 1;

    if (id == 0)
    {
        userIndex = userPresets.findUserCurvePreset (curve);
        if (userIndex >= 0)
            id = userPresetItemId (userIndex);
    }

    // An id of 0 clears the selection, so the combo shows its "Custom" text.
    presetCombo.setSelectedId (id, juce::dontSendNotification);
    // Rename and delete are enabled only when the curve matches a user preset, since those two act
    // on that match.
    presetCombo.setItemEnabled (renameItemId, userIndex >= 0);
    presetCombo.setItemEnabled (deleteItemId, userIndex >= 0);
}

void HumanizePanel::showPresetList()
{
    refreshPresetMenu();
    syncPresetSelection();
}

int HumanizePanel::findSelectedUserPreset() const
{
    // The match is found from the curve, not from the combo's selection.
    return userPresets.findUserCurvePreset (selectedLaneCurve());
}

void HumanizePanel::presetComboChanged()
{
    const int id = presetCombo.getSelectedId();

    // A command item must not stay shown as selected, so the combo is put back to the curve's
    // preset before the command runs.
    if (id >= saveAsItemId && id <= deleteItemId)
    {
        syncPresetSelection();
        if (id == saveAsItemId)        savePresetAs();
        else if (id == renameItemId)   renameSelectedPreset();
        else                           deleteSelectedPreset();
        return;
    }

    // User ids are tested first; any other id of 1 or more is taken as factory id k + 1, and 0
    // applies nothing.
    if (const int userIndex = userPresetIndexOfItemId (id); userIndex >= 0)
        applyUserPreset (userIndex);
    else if (id >= 1)
        applyFactoryPreset (id - 1);

    // Re-selects by the curve now in the lane, which also sets rename and delete for the applied
    // preset.
    syncPresetSelection();
}

void HumanizePanel::applyFactoryPreset (int index)
{
    const auto& factory = factoryCurvePresets();
    if (index < 0 || index >= (int) factory.size())
        return;

    // The factory points replace the lane's curve in the engine, and the editor is repainted to
    // show them.
    setCurvePoints (processor.engine.lanes[(size_t) selectedLane], factory[(size_t) index].points);
    curveEditor.repaint();
}

void HumanizePanel::applyUserPreset (int index)
{
    if (index < 0 || index >= (int) userPresets.presets.size())
        return;

    // The user preset's points replace the lane's curve, in the same way as a factory preset.
    setCurvePoints (processor.engine.lanes[(size_t) selectedLane], userPresets.presets[(size_t) index].points);
    curveEditor.repaint();
}

void HumanizePanel::savePresetAs()
{
    // When the curve already matches a user preset, its name is offered as the default.
    const int u = findSelectedUserPreset();
    const auto initialName = u >= 0 ? userPresets.presets[(size_t) u].name : juce::String();

    promptForPresetName ("Save curve preset", initialName,
                         [safeThis = juce::Component::SafePointer<HumanizePanel> (this)] (const juce::String& name)
    {
        // The panel may have been deleted while the dialog was open; the SafePointer is then null
        // and nothing is saved.
        if (safeThis == nullptr)
            return;

        // The curve as it is when OK is pressed.
        safeThis->userPresets.storeUserCurvePreset (name, safeThis->selectedLaneCurve());
        // Rebuilds the menu so the new preset appears and is selected as the curve's match.
        safeThis->showPresetList();
    });
}

void HumanizePanel::renameSelectedPreset()
{
    const int u = findSelectedUserPreset();
    // Nothing to rename when the curve matches no user preset.
    if (u < 0)
        return;

    // The preset is remembered by its name and points, not its index: by the time of OK another
    // instance may have changed the stored list.
    promptForPresetName ("Rename curve preset", userPresets.presets[(size_t) u].name,
                         [safeThis = juce::Component::SafePointer<HumanizePanel> (this),
                          preset = userPresets.presets[(size_t) u]] (const juce::String& name)
    {
        // Skips the rename when the panel was deleted while the dialog was open.
        if (safeThis == nullptr)
            return;

        safeThis->userPresets.renameUserCurvePreset (preset, name);
        safeThis->showPresetList();
    });
}

void HumanizePanel::deleteSelectedPreset()
{
    const int u = findSelectedUserPreset();
    // Nothing to delete when the curve matches no user preset.
    if (u < 0)
        return;

    // A copy is kept, so the preset is still known after the list changes while the question is
    // shown.
    const auto preset = userPresets.presets[(size_t) u];

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle ("Delete curve preset")
                             .withMessage ("Delete \"" + preset.name + "\"?")
                             .withButton ("OK")
                             .withButton ("Cancel")
                             .withAssociatedComponent (this);

    juce::AlertWindow::showAsync (options, [safeThis = juce::Component::SafePointer<HumanizePanel> (this), preset] (int result)
    {
        // Result 1 is the OK button; Cancel, closing the box or a deleted panel leaves the preset
        // in place.
        if (result != 1 || safeThis == nullptr)
            return;

        safeThis->userPresets.deleteUserCurvePreset (preset);
        safeThis->showPresetList();
    });
}
