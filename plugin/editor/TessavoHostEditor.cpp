/*
 * Builds the plug-in window from four panels held as members and placed in tabs, with a header and
 * an enable button that flips a flag shared by every instance in the session. A 250 ms timer
 * redraws the button from that flag, because another instance's window can change it.
 */
#include "TessavoHostEditor.h"

#include "processor/SessionDisableFlag.h"
#include "processor/TessavoHostProcessor.h"

namespace
{
const juce::Colour tabColour (0xFF14171C);
const juce::Colour tabsBackground (0xFF10141A);
const juce::Colour enabledColour (0xFF2E8B40);
const juce::Colour disabledColour (0xFFB03030);

constexpr int headerHeightMax = 56;
constexpr int enableButtonWidth = 108, enableButtonHeight = 26;
constexpr int enableButtonStrip = 122;
constexpr int refreshIntervalMs = 250;
} // namespace

TessavoHostEditor::TessavoHostEditor (TessavoHostProcessor& p)
    : juce::AudioProcessorEditor (p),
      phrasePanel (p),
      notesPanel (p),
      instrumentPanel (p),
      monitorPanel (p)
{
    addAndMakeVisible (header);

    // false keeps the tabs from deleting the panels, which are members of this editor.
    tabs.addTab ("Phrase", tabColour, &phrasePanel, false);
    tabs.addTab ("Notes", tabColour, &notesPanel, false);
    tabs.addTab ("Instrument", tabColour, &instrumentPanel, false);
    tabs.addTab ("Monitor", tabColour, &monitorPanel, false);
    // Index 1 opens the window on the Notes tab.
    tabs.setCurrentTabIndex (1);

    tabs.setColour (juce::TabbedComponent::backgroundColourId, tabsBackground);
    tabs.setColour (juce::TabbedComponent::outlineColourId, juce::Colour (0x00000000));
    addAndMakeVisible (tabs);

    enableButton.setTooltip ("Enable/disable the Tessavo in EVERY instance in this session: disabled, MIDI passes "
                             "straight through while instruments and inserts keep running. Not saved with the project.");
    enableButton.onClick = [this]
    {
        sessionDisableFlag.store (! sessionDisableFlag.load());
        // Redrawn at once rather than at the next timer tick.
        refreshEnableButton();
    };
    addAndMakeVisible (enableButton);

    refreshEnableButton();
    startTimer (refreshIntervalMs);

    setResizable (true, true);
    // The limits come before setSize, so the default size is checked against them.
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    setSize (defaultWidth, defaultHeight);
}

TessavoHostEditor::~TessavoHostEditor() = default;

void TessavoHostEditor::refreshEnableButton()
{
    const bool disabled = sessionDisableFlag.load();

    const juce::String text (disabled ? "Disabled" : "Enabled");
    if (enableButton.getButtonText() != text)
        enableButton.setButtonText (text);

    enableButton.setColour (juce::TextButton::buttonColourId, disabled ? disabledColour : enabledColour);
    enableButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

void TessavoHostEditor::timerCallback()
{
    refreshEnableButton();
}

void TessavoHostEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    const int headerHeight = juce::jmin (h, headerHeightMax);
    header.setBounds (0, 0, w, headerHeight);

    const int right = juce::jmin (w, enableButtonStrip);
    // The button is centred in the header's right strip: at a width of 960 the strip is 122, so x
    // is 838 plus 7, which is 845, and with the full 56 high header y is 15.
    enableButton.setBounds (w - right + (right - enableButtonWidth) / 2, (headerHeight - enableButtonHeight) / 2,
                            enableButtonWidth, enableButtonHeight);

    tabs.setBounds (0, headerHeight, w, h - headerHeight);
}
