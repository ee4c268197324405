/*
 * Lays out the instrument tab. The main view shows one strip per rack slot and a master volume
 * row. An overlay replaces it and shows either the plugin list manager or the picker, chosen by
 * the flags overlayShown and managerShown. Every change of those flags is followed by resized and
 * updateVisibility, because layout and visibility both depend on them. A picked plugin is loaded
 * through the rack into the slot and role that showPicker stored. The panel also owns the plugin
 * editor windows and closes all of them whenever the rack broadcasts a change.
 */
#include "InstrumentPanel.h"

#include "PluginPicker.h"
#include "PluginWindow.h"
#include "SlotStrip.h"
#include "processor/TessavoHostProcessor.h"

#include <algorithm>

namespace
{
constexpr int refreshIntervalMs = 500;

constexpr int outerInset = 12;
constexpr int stripHeight = 52;
constexpr int stripGap = 6;
constexpr int masterGap = 8;
constexpr int masterRowHeight = 34;
constexpr int masterLabelWidth = 70;
constexpr int manageButtonWidth = 150;
constexpr int manageButtonInset = 3;
constexpr int masterSliderGap = 12;

constexpr int titleHeight = 26;
constexpr int titleGap = 6;
constexpr int bottomRowHeight = 32;
constexpr int bottomRowGap = 8;
constexpr int loadSelectedWidth = 150;
constexpr int buttonGap = 8;
constexpr int cancelWidth = 100;
constexpr int statusGap = 12;

const juce::String managerTitle (juce::CharPointer_UTF8 ("Plugin list \xe2\x80\x94 scan via Options, Cancel to go back"));
const juce::String nothingSelectedText ("Select a plugin in the list first, then click Load.");
constexpr int volumeTextBoxWidth = 62;
constexpr int volumeTextBoxHeight = 20;
} // namespace

// Strips and master controls are made visible, while the overlay parts are added hidden until an
// overlay is shown.
InstrumentPanel::InstrumentPanel (TessavoHostProcessor& p)
    : processor (p)
{
    auto& rack = processor.rack;

    for (int i = 0; i < InstrumentRack::numSlots; ++i)
    {
        strips.push_back (std::make_unique<SlotStrip> (*this, i));
        addAndMakeVisible (*strips.back());
    }

    masterLabel.setText ("Master", juce::dontSendNotification);
    masterLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    addAndMakeVisible (masterLabel);

    setUpVolumeSlider (masterSlider);
    addAndMakeVisible (masterSlider);
    masterAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.parameters, "master_vol", masterSlider);

    manageButton.setButtonText ("Manage plugins...");
    manageButton.onClick = [this] { showManager(); };
    addAndMakeVisible (manageButton);

    pluginManager = std::make_unique<juce::PluginListComponent> (rack.formatManager, rack.knownPluginList,
                                                                 rack.getCrashedPluginsFile(), rack.settings.get(), true);
    addChildComponent (*pluginManager);

    picker = std::make_unique<PluginPicker> (rack.knownPluginList);
    picker->onPick = [this] (const juce::PluginDescription& description) { loadDescription (description); };
    addChildComponent (*picker);

    titleLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    addChildComponent (titleLabel);

    loadSelectedButton.setButtonText ("Load selected");
    loadSelectedButton.onClick = [this] { loadSelected(); };
    addChildComponent (loadSelectedButton);

    cancelButton.setButtonText ("Cancel");
    cancelButton.onClick = [this] { hideOverlay(); };
    addChildComponent (cancelButton);

    statusLabel.setFont (juce::Font (12.0f, juce::Font::plain));
    statusLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha (0.6f));
    addChildComponent (statusLabel);

    // From here on, every rack change closes the editor windows and refreshes the strips.
    rack.addChangeListener (this);
    updateVisibility();
    startTimer (refreshIntervalMs);
}

void InstrumentPanel::setUpVolumeSlider (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, volumeTextBoxWidth, volumeTextBoxHeight);
    slider.setTextValueSuffix (" dB");
}

InstrumentPanel::~InstrumentPanel()
{
    // The listener is removed first, so no rack change can reach the panel while it is being
    // destroyed.
    processor.rack.removeChangeListener (this);
    closeAllEditorWindows();
}

void InstrumentPanel::showPicker (int slot, InstrumentRack::PluginRole role)
{
    // The slot and role are kept for loadDescription, which the picker or the Load button calls
    // later.
    pickerSlot = slot;
    pickerRole = role;
    overlayShown = true;
    managerShown = false;

    titleLabel.setText ("Choose " + juce::String (role == InstrumentRack::PluginRole::instrument ? "an instrument" : "an insert FX")
                            + " for slot " + juce::String (slot + 1),
                        juce::dontSendNotification);

    // The button must be visible before resized, which gives it bounds only when it is visible.
    loadSelectedButton.setVisible (true);
    statusLabel.setText ({}, juce::dontSendNotification);

    picker->refilter();
    resized();
    updateVisibility();

    // Focus goes to the filter field, so typing narrows the list at once.
    picker->getFilterEditor().grabKeyboardFocus();
}

void InstrumentPanel::showManager()
{
    titleLabel.setText (managerTitle, juce::dontSendNotification);
    // Hidden before resized, so Cancel moves to the left end of the bottom row.
    loadSelectedButton.setVisible (false);

    overlayShown = true;
    managerShown = true;
    resized();
    updateVisibility();
}

void InstrumentPanel::hideOverlay()
{
    overlayShown = false;
    resized();
    updateVisibility();
}

void InstrumentPanel::loadSelected()
{
    // getSelectedRow gives -1 when no row is selected; the range check then fails and the hint is
    // shown instead.
    const int row = picker->getListBox().getSelectedRow (0);

    if (juce::isPositiveAndBelow (row, picker->getShownTypes().size()))
        loadDescription (picker->getShownTypes()[row]);
    else
        statusLabel.setText (nothingSelectedText, juce::dontSendNotification);
}

void InstrumentPanel::loadDescription (const juce::PluginDescription& description)
{
    // Set before the load starts: a load that completes inside loadPlugin overwrites it.
    statusLabel.setText ("Loading " + description.name + "...", juce::dontSendNotification);

    juce::Component::SafePointer<InstrumentPanel> safeThis (this);

    // The loaded plugin goes into the slot and role stored by showPicker. An empty error string
    // means success, which closes the overlay; any other string stays in the status label.
    processor.rack.loadPlugin (pickerSlot, pickerRole, description, [safeThis] (const juce::String& error)
    {
        auto* tab = safeThis.getComponent();
        if (tab == nullptr)
            return;

        tab->statusLabel.setText (error, juce::dontSendNotification);

        if (error.isEmpty())
            tab->hideOverlay();
    });
}

void InstrumentPanel::openEditorWindow (int slot, InstrumentRack::PluginRole role)
{
    auto& rackSlot = processor.rack.slots[(size_t) slot];
    auto* instance = role == InstrumentRack::PluginRole::instrument ? rackSlot.instrument.get() : rackSlot.insert.get();

    if (instance == nullptr)
        return;

    // Only one window per plugin instance: asking again brings the existing window to the front.
    for (auto& window : editorWindows)
    {
        if (&window->plugin == instance)
        {
            window->toFront (true);
            return;
        }
    }

    // The close callback erases the window's unique_ptr, which destroys the window.
    editorWindows.push_back (std::make_unique<PluginWindow> (*instance, [this] (PluginWindow* closed)
    {
        const auto found = std::find_if (editorWindows.begin(), editorWindows.end(),
                                         [closed] (const auto& w) { return w.get() == closed; });
        if (found != editorWindows.end())
            editorWindows.erase (found);
    }));
}

void InstrumentPanel::closeAllEditorWindows()
{
    // Taken out of the list first, so that nothing a window does while it goes finds it there.
    auto closing = std::move (editorWindows);
    // A moved-from vector is left in an unspecified state, so it is cleared to be sure it is
    // empty.
    editorWindows.clear();
    closing.clear();
}

void InstrumentPanel::updateVisibility()
{
    for (auto& strip : strips)
    {
        strip->setVisible (! overlayShown);
        strip->refresh();
    }

    masterLabel.setVisible (! overlayShown);
    masterSlider.setVisible (! overlayShown);
    manageButton.setVisible (! overlayShown);

    pluginManager->setVisible (overlayShown && managerShown);
    picker->setVisible (overlayShown && ! managerShown);

    titleLabel.setVisible (overlayShown);
    cancelButton.setVisible (overlayShown);
    statusLabel.setVisible (overlayShown);

    if (! overlayShown)
        loadSelectedButton.setVisible (false);
}

void InstrumentPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The windows refer to plugin instances that the rack change may have replaced, so all of them
    // are closed.
    closeAllEditorWindows();
    updateVisibility();
}

void InstrumentPanel::timerCallback()
{
    // The strips are hidden while an overlay is up, so refreshing them would be wasted.
    if (overlayShown)
        return;

    for (auto& strip : strips)
        strip->refresh();
}

void InstrumentPanel::resized()
{
    auto area = getLocalBounds().reduced (outerInset);

    if (! overlayShown)
    {
        for (auto& strip : strips)
        {
            // Each strip is 52 px tall with a 6 px gap, and the master row comes after the last
            // one.
            strip->setBounds (area.removeFromTop (stripHeight));
            area.removeFromTop (stripGap);
        }

        area.removeFromTop (masterGap);
        auto row = area.removeFromTop (masterRowHeight);
        masterLabel.setBounds (row.removeFromLeft (masterLabelWidth));
        manageButton.setBounds (row.removeFromRight (manageButtonWidth).reduced (0, manageButtonInset));
        row.removeFromRight (masterSliderGap);
        masterSlider.setBounds (row);
        return;
    }

    titleLabel.setBounds (area.removeFromTop (titleHeight));
    area.removeFromTop (titleGap);

    auto bottom = area.removeFromBottom (bottomRowHeight);
    area.removeFromBottom (bottomRowGap);

    if (loadSelectedButton.isVisible())
        loadSelectedButton.setBounds (bottom.removeFromLeft (loadSelectedWidth));
    bottom.removeFromLeft (buttonGap);
    cancelButton.setBounds (bottom.removeFromLeft (cancelWidth));
    bottom.removeFromLeft (statusGap);
    statusLabel.setBounds (bottom);

    // The manager and the picker share the same area; updateVisibility shows only one of them.
    pluginManager->setBounds (area);
    picker->setBounds (area);
}
