#pragma once

#include "InstrumentPanel.h"

/** One rack slot in the Instrument tab: its number, the instrument and insert buttons (each with
    "x" to unload and "Edit" to open the plug-in's window) and the slot's volume. The strip shows
    the rack; it changes it only through the tab and the rack. */
struct InstrumentPanel::SlotStrip : public juce::Component
{
    SlotStrip (InstrumentPanel& owner, int slotIndex);
    ~SlotStrip() override;

    /** Shows what the rack slot holds: names, the bypass mark, enabled buttons and the strip's alpha. */
    void refresh();

    void resized() override;

    InstrumentPanel& owner;
    const int slotIndex;
    juce::Label numberLabel;
    juce::TextButton instrumentButton;
    juce::TextButton instrumentUnloadButton { "x" };
    juce::TextButton instrumentEditButton { "Edit" };
    juce::TextButton insertButton;
    juce::TextButton insertUnloadButton { "x" };
    juce::TextButton insertEditButton { "Edit" };
    juce::Slider volumeSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> volumeAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotStrip)
};
