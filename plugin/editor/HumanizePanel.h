#pragma once

#include "CurveEditorComponent.h"
#include "UserCurvePresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class TessavoHostProcessor;

/** The editor's "Notes" tab: the look-ahead window and long-note threshold, the list of the eight
    lanes, the controls of the selected lane, its curve presets and its curve editor. Keeps no
    values of its own: they live in the processor's parameters and the engine's lanes. */
class HumanizePanel : public juce::Component,
                      private juce::ListBoxModel,
                      private juce::Timer
{
public:
    explicit HumanizePanel (TessavoHostProcessor& processor);
    ~HumanizePanel() override;

    void resized() override;

    // Curve presets: the combo's items, its selection and its commands. Message thread.
    void refreshPresetMenu();
    void syncPresetSelection();
    int findSelectedUserPreset() const;
    void presetComboChanged();
    void applyFactoryPreset (int index);
    void applyUserPreset (int index);
    void savePresetAs();
    void renameSelectedPreset();
    void deleteSelectedPreset();

    /** The combo item id of user preset `index`. The ids count up from 1000 and step over the
        three command ids, so that any number of presets can be listed. */
    static int userPresetItemId (int index);

    /** The user preset index of a combo item id, or -1 when the id names no user preset. */
    static int userPresetIndexOfItemId (int itemId);

    static constexpr int saveAsItemId = 9001, renameItemId = 9002, deleteItemId = 9003;

    int getSelectedLane() const noexcept                    { return selectedLane; }
    const UserCurvePresetStore& getUserPresets() const noexcept { return userPresets; }

    // Views for tests and tools that inspect the tab.
    juce::Slider& getWindowSlider() noexcept                { return windowSlider; }
    juce::Slider& getThresholdSlider() noexcept             { return thresholdSlider; }
    juce::Label& getWindowLabel() noexcept                  { return windowLabel; }
    juce::Label& getThresholdLabel() noexcept               { return thresholdLabel; }
    juce::ToggleButton& getPlaybackOnlyToggle() noexcept    { return playbackOnlyToggle; }
    juce::ListBox& getLaneList() noexcept                   { return laneList; }
    juce::ToggleButton& getLaneEnabledToggle() noexcept     { return laneEnabledToggle; }
    juce::ComboBox& getCcCombo() noexcept                   { return ccCombo; }
    juce::ComboBox& getModeCombo() noexcept                 { return modeCombo; }
    juce::ComboBox& getPresetCombo() noexcept               { return presetCombo; }
    juce::Label& getPresetLabel() noexcept                  { return presetLabel; }
    juce::Slider& getMinSlider() noexcept                   { return minSlider; }
    juce::Slider& getMaxSlider() noexcept                   { return maxSlider; }
    juce::Slider& getGlideSlider() noexcept                 { return glideSlider; }
    juce::Slider& getVariationSlider() noexcept             { return variationSlider; }
    juce::Label& getCcLabel() noexcept                      { return ccLabel; }
    juce::Label& getModeLabel() noexcept                    { return modeLabel; }
    juce::Label& getMinLabel() noexcept                     { return minLabel; }
    juce::Label& getMaxLabel() noexcept                     { return maxLabel; }
    juce::Label& getGlideLabel() noexcept                   { return glideLabel; }
    juce::Label& getVariationLabel() noexcept               { return variationLabel; }
    juce::Label& getHintLabel() noexcept                    { return hintLabel; }
    CurveEditorComponent& getCurveEditor() noexcept         { return curveEditor; }

private:
    friend struct HumanizePanelAccess; // tests reach selectLane and the list model through it

    int getNumRows() override;
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void timerCallback() override;

    void selectLane (int laneIndex);

    /** Sends a control's value to the selected lane's parameter of the given slot (0 on .. 6 variation). */
    void sendLaneValue (int slot, float value);

    /** Rebuilds the preset menu after a change of the user presets and selects the curve's preset. */
    void showPresetList();

    /** The selected lane's curve, copied under its lock. */
    std::vector<CurvePoint> selectedLaneCurve() const;

    TessavoHostProcessor& processor;
    UserCurvePresetStore userPresets;

    juce::Slider windowSlider, thresholdSlider;
    juce::Label windowLabel, thresholdLabel;
    juce::ToggleButton playbackOnlyToggle;
    juce::AudioProcessorValueTreeState::SliderAttachment windowAttachment, thresholdAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> playbackOnlyAttachment;

    juce::ListBox laneList;
    int selectedLane = 0;

    juce::ToggleButton laneEnabledToggle;
    juce::ComboBox ccCombo, modeCombo, presetCombo;
    juce::Label presetLabel;
    juce::Slider minSlider, maxSlider, glideSlider, variationSlider;
    juce::Label ccLabel, modeLabel, minLabel, maxLabel, glideLabel, variationLabel;
    juce::Label hintLabel;
    CurveEditorComponent curveEditor;

    static constexpr int numLaneParameters = 7;
    std::array<std::unique_ptr<juce::ParameterAttachment>, numLaneParameters> laneAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HumanizePanel)
};
