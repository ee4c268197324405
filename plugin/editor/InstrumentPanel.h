#pragma once

#include "rack/InstrumentRack.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class TessavoHostProcessor;

/** The editor's "Instrument" tab: the four rack slots as strips with their plug-ins and volumes,
    the master volume, and two modes laid over them, the plug-in picker (choosing a plug-in for one
    slot and role) and the plug-in manager (JUCE's plug-in list, where plug-in files are scanned).
    It opens hosted plug-ins' editors in windows of their own and closes them all whenever the rack
    changes, so that no window outlives its plug-in. Message thread only. */
class InstrumentPanel : public juce::Component,
                        private juce::ChangeListener,
                        private juce::Timer
{
public:
    struct SlotStrip;
    class PluginPicker;
    class PluginWindow;

    explicit InstrumentPanel (TessavoHostProcessor& processor);
    ~InstrumentPanel() override;

    /** Covers the slot view with the picker, choosing for this slot (0..3) and role. */
    void showPicker (int slot, InstrumentRack::PluginRole role);

    /** Destroys every plug-in window, and with it the editor it shows. */
    void closeAllEditorWindows();

    /** Shows the children of the current mode and refreshes every strip. */
    void updateVisibility();

    void resized() override;

    // Views for tests and tools that inspect the tab.
    SlotStrip& getStrip (int slot) const                      { return *strips[(size_t) slot]; }
    PluginPicker& getPicker() const noexcept                  { return *picker; }
    juce::PluginListComponent& getPluginManager() const noexcept { return *pluginManager; }
    juce::Label& getMasterLabel() noexcept                    { return masterLabel; }
    juce::Slider& getMasterSlider() noexcept                  { return masterSlider; }
    juce::TextButton& getManageButton() noexcept              { return manageButton; }
    juce::Label& getTitleLabel() noexcept                     { return titleLabel; }
    juce::TextButton& getLoadSelectedButton() noexcept        { return loadSelectedButton; }
    juce::TextButton& getCancelButton() noexcept              { return cancelButton; }
    juce::Label& getStatusLabel() noexcept                    { return statusLabel; }
    bool isOverlayShown() const noexcept                      { return overlayShown; }
    bool isManagerShown() const noexcept                      { return managerShown; }
    int getPickerSlot() const noexcept                        { return pickerSlot; }
    InstrumentRack::PluginRole getPickerRole() const noexcept { return pickerRole; }
    int getNumEditorWindows() const noexcept                  { return (int) editorWindows.size(); }
    PluginWindow& getEditorWindow (int index) const           { return *editorWindows[(size_t) index]; }

private:
    void loadDescription (const juce::PluginDescription& description);
    void openEditorWindow (int slot, InstrumentRack::PluginRole role);
    void showManager();
    void hideOverlay();
    void loadSelected();

    /** The style that the master and the slot volumes share. */
    static void setUpVolumeSlider (juce::Slider& slider);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    TessavoHostProcessor& processor;
    std::vector<std::unique_ptr<SlotStrip>> strips;
    juce::Label masterLabel;
    juce::Slider masterSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> masterAttachment;
    juce::TextButton manageButton;
    std::unique_ptr<PluginPicker> picker;
    std::unique_ptr<juce::PluginListComponent> pluginManager;
    juce::Label titleLabel;
    juce::TextButton loadSelectedButton;
    juce::TextButton cancelButton;
    juce::Label statusLabel;
    bool overlayShown = false;
    bool managerShown = false;
    int pickerSlot = 0;
    InstrumentRack::PluginRole pickerRole = InstrumentRack::PluginRole::instrument;
    std::vector<std::unique_ptr<PluginWindow>> editorWindows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentPanel)
};
