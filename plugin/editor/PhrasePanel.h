#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class TessavoHostProcessor;

/** The editor's "Phrase" tab: the six phrase-dynamics parameters, each bound both ways, and a
    paragraph that explains phrases. Keeps no state beyond its controls. */
class PhrasePanel : public juce::Component
{
public:
    explicit PhrasePanel (TessavoHostProcessor& processor);
    ~PhrasePanel() override;

    void resized() override;

    // Views for tests and tools that inspect the tab.
    juce::ToggleButton& getPhraseOnToggle() noexcept  { return phraseOnToggle; }
    juce::ComboBox& getDynamicsCcCombo() noexcept     { return dynamicsCcCombo; }
    juce::Slider& getGapSlider() noexcept             { return gapSlider; }
    juce::Slider& getSilenceSlider() noexcept         { return silenceSlider; }
    juce::Slider& getOctaveSlider() noexcept          { return octaveSlider; }
    juce::Label& getDynamicsCcLabel() noexcept        { return dynamicsCcLabel; }
    juce::Label& getGapLabel() noexcept               { return gapLabel; }
    juce::Label& getSilenceLabel() noexcept           { return silenceLabel; }
    juce::Label& getOctaveLabel() noexcept            { return octaveLabel; }
    juce::Label& getExplanationLabel() noexcept       { return explanationLabel; }
    juce::Label& getLowNoteLabel() noexcept           { return lowNoteLabel; }
    juce::Label& getLowNoteField() noexcept           { return lowNoteField; }

private:
    /** A committed edit of the note field: a note name sets "phrase_low", anything else restores it. */
    void lowNoteFieldCommitted();

    TessavoHostProcessor& processor;

    juce::ToggleButton phraseOnToggle { "Enable phrase humanization" };
    juce::ComboBox dynamicsCcCombo;
    juce::Slider gapSlider, silenceSlider, octaveSlider;
    juce::Label dynamicsCcLabel, gapLabel, silenceLabel, octaveLabel;
    juce::Label explanationLabel;
    juce::Label lowNoteLabel, lowNoteField;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> phraseOnAttachment;
    std::unique_ptr<juce::ParameterAttachment> dynamicsCcAttachment;
    std::unique_ptr<juce::ParameterAttachment> lowNoteAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> gapAttachment, silenceAttachment,
                                                                          octaveAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhrasePanel)
};
