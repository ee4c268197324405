/*
 * Draws one rack slot from the processor's rack and turns clicks into calls on the owning tab or
 * the rack. The name buttons open the owner's picker, the x buttons clear the slot's instance, and
 * the Edit buttons ask the owner for an editor window. The strip keeps no copy of the slot: each
 * refresh reads the slot again. The volume slider is bound to the slot's volume parameter through
 * an attachment.
 */
#include "SlotStrip.h"

#include "processor/Parameters.h"
#include "processor/TessavoHostProcessor.h"

#include <algorithm>

namespace
{
constexpr int verticalInset = 4;
constexpr int numberWidth = 28;
constexpr int sectionGap = 8;
constexpr int minInstrumentSection = 180;
constexpr int minInsertSection = 160;
constexpr int editButtonWidth = 44;
constexpr int unloadButtonWidth = 24;
constexpr int controlInset = 2;
constexpr float emptyStripAlpha = 0.7f;

const juce::String bypassedSuffix (" (bypassed)");

// Sets the text only when it differs, so repeated refresh calls leave unchanged buttons alone.
void setTextIfChanged (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
        button.setButtonText (text);
}

/** Lays out one plug-in section: the name button, then "x" and "Edit" at its right end. */
void layOutSection (juce::Rectangle<int> section, juce::Button& nameButton, juce::Button& unloadButton,
                    juce::Button& editButton)
{
    // Space is taken from the right end: in a 180 pixel section, Edit gets the last 44, x the 24
    // before it and the name button the first 112, each shrunk by 2 on every side.
    editButton.setBounds (section.removeFromRight (editButtonWidth).reduced (controlInset));
    unloadButton.setBounds (section.removeFromRight (unloadButtonWidth).reduced (controlInset));
    nameButton.setBounds (section.reduced (controlInset));
}
} // namespace

InstrumentPanel::SlotStrip::SlotStrip (InstrumentPanel& ownerIn, int slotIndexIn)
    : owner (ownerIn), slotIndex (slotIndexIn)
{
    using Role = InstrumentRack::PluginRole;

    // Slots are shown counted from 1.
    numberLabel.setText (juce::String (slotIndex + 1), juce::dontSendNotification);
    numberLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    numberLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (numberLabel);

    instrumentButton.onClick = [this] { owner.showPicker (slotIndex, Role::instrument); };
    insertButton.onClick = [this] { owner.showPicker (slotIndex, Role::insert); };
    // Unloading hands the rack a null instance for that role of this slot.
    instrumentUnloadButton.onClick = [this] { owner.processor.rack.setInstance (slotIndex, Role::instrument, nullptr); };
    insertUnloadButton.onClick = [this] { owner.processor.rack.setInstance (slotIndex, Role::insert, nullptr); };
    instrumentEditButton.onClick = [this] { owner.openEditorWindow (slotIndex, Role::instrument); };
    insertEditButton.onClick = [this] { owner.openEditorWindow (slotIndex, Role::insert); };

    for (auto* button : { &instrumentButton, &instrumentUnloadButton, &instrumentEditButton,
                          &insertButton, &insertUnloadButton, &insertEditButton })
        addAndMakeVisible (button);

    setUpVolumeSlider (volumeSlider);
    addAndMakeVisible (volumeSlider);

    // Made after the slider is set up, and declared after it, so it is destroyed before the slider
    // it drives.
    volumeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        owner.processor.parameters, slotVolumeParamId (slotIndex), volumeSlider);
}

InstrumentPanel::SlotStrip::~SlotStrip() = default;

void InstrumentPanel::SlotStrip::refresh()
{
    // slotIndex must be a valid index into the rack's slots; it is not checked here.
    const auto& slot = owner.processor.rack.slots[(size_t) slotIndex];
    const auto* instrument = slot.instrument.get();
    const auto* insert = slot.insert.get();

    setTextIfChanged (instrumentButton, instrument != nullptr ? instrument->getName() : juce::String ("Load instrument..."));

    juce::String insertText ("Load insert FX...");
    if (insert != nullptr)
        insertText = insert->getName() + (InstrumentRack::insertInAudioPath (slot) ? juce::String() : bypassedSuffix);
    setTextIfChanged (insertButton, insertText);

    instrumentUnloadButton.setEnabled (instrument != nullptr);
    instrumentEditButton.setEnabled (instrument != nullptr);
    insertUnloadButton.setEnabled (insert != nullptr);
    insertEditButton.setEnabled (insert != nullptr);

    // These controls stay usable whether or not the slot holds anything.
    instrumentButton.setEnabled (true);
    insertButton.setEnabled (true);
    volumeSlider.setEnabled (true);

    // A slot without an instrument is drawn faded even when it holds an insert.
    setAlpha (instrument != nullptr ? 1.0f : emptyStripAlpha);
}

void InstrumentPanel::SlotStrip::resized()
{
    auto area = getLocalBounds().reduced (0, verticalInset);

    numberLabel.setBounds (area.removeFromLeft (numberWidth));
    area.removeFromLeft (4);

    // Example: a strip 900 wide and 40 high keeps 32 in height and has 868 left after the number
    // and gap. The instrument section takes 289, then a gap of 8. The insert section takes half of
    // the remaining 571, which is 285, and after another gap the slider gets 278. When the
    // minimums exceed what is left, removeFromLeft takes the whole rest and the later parts get no
    // width.
    auto instrumentSection = area.removeFromLeft (std::max (area.getWidth() / 3, minInstrumentSection));
    layOutSection (instrumentSection, instrumentButton, instrumentUnloadButton, instrumentEditButton);

    area.removeFromLeft (sectionGap);
    auto insertSection = area.removeFromLeft (std::max (area.getWidth() / 2, minInsertSection));
    layOutSection (insertSection, insertButton, insertUnloadButton, insertEditButton);

    area.removeFromLeft (sectionGap);
    volumeSlider.setBounds (area.reduced (controlInset));
}
