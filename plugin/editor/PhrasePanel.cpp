/*
 * Builds the Phrase tab: an on switch, a dynamics-CC menu, a lowest-note text field, three sliders
 * and an explanatory text, each control tied to one processor parameter. The switch and sliders
 * use AudioProcessorValueTreeState attachments. The menu and the note field, whose displays are
 * not plain numbers, use ParameterAttachments: their callbacks turn the parameter value into the
 * display, and user edits go back through sendAsCompleteGesture. The sendInitialUpdate calls make
 * those two show the current values from construction on.
 */
#include "PhrasePanel.h"

#include "CcDisplayName.h"
#include "CompleteGesture.h"
#include "engine/NoteNames.h"
#include "processor/TessavoHostProcessor.h"

namespace
{
const juce::Colour fieldBackground = juce::Colours::black.withAlpha (0.3f);
const juce::Colour fieldOutline = juce::Colours::white.withAlpha (0.2f);
const juce::Colour explanationColour = juce::Colours::white.withAlpha (0.5f);

constexpr int margin = 16;
constexpr int captionWidth = 110;

// The id must name an existing parameter, which the assertion checks in debug builds before the
// reference is formed.
juce::RangedAudioParameter& parameterOf (TessavoHostProcessor& processor, const char* id)
{
    auto* parameter = processor.parameters.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}
} // namespace

PhrasePanel::PhrasePanel (TessavoHostProcessor& p)
    : processor (p)
{
    phraseOnAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.parameters, "phrase_on", phraseOnToggle);
    addAndMakeVisible (phraseOnToggle);

    // Item ids are the CC number plus one because a ComboBox cannot use 0 as an item id. CC 7, for
    // example, is id 8.
    for (int cc = 0; cc < 128; ++cc)
        dynamicsCcCombo.addItem (ccDisplayName (cc), cc + 1);

    dynamicsCcLabel.setText ("Dynamics CC", juce::dontSendNotification);

    auto& ccParameter = parameterOf (processor, "phrase_cc");
    // Selects the menu item without a notification, so a parameter change shown in the menu does
    // not fire onChange and send the value back.
    dynamicsCcAttachment = std::make_unique<juce::ParameterAttachment> (ccParameter, [this] (float v)
    {
        dynamicsCcCombo.setSelectedId ((int) v + 1, juce::dontSendNotification);
    }, nullptr);
    dynamicsCcCombo.onChange = [this, &ccParameter]
    {
        // Converts the selected id back to the CC number before sending it.
        sendAsCompleteGesture (*dynamicsCcAttachment, ccParameter, (float) (dynamicsCcCombo.getSelectedId() - 1));
    };
    dynamicsCcAttachment->sendInitialUpdate();
    addAndMakeVisible (dynamicsCcCombo);

    lowNoteLabel.setText ("Ignore notes below", juce::dontSendNotification);

    // Edits start on a single or double click, and losing focus keeps the typed text, so leaving
    // the field commits it too.
    lowNoteField.setEditable (true, true, false);
    lowNoteField.setJustificationType (juce::Justification::centred);
    lowNoteField.setColour (juce::Label::backgroundColourId, fieldBackground);
    lowNoteField.setColour (juce::Label::outlineColourId, fieldOutline);
    lowNoteField.setTooltip ("Notes below this pitch are treated as keyswitches: ignored by phrase detection, never "
                             "triggering the long-note curves, and hidden from the Monitor. American notation, "
                             "middle C = C4: e.g. C0, C-1, F#1.");

    lowNoteAttachment = std::make_unique<juce::ParameterAttachment> (parameterOf (processor, "phrase_low"), [this] (float v)
    {
        // Uses sharps, with the octave and middle C as octave 4, so 60 reads "C4" and 61 reads
        // "C#4".
        lowNoteField.setText (juce::MidiMessage::getMidiNoteName ((int) v, true, true, 4), juce::dontSendNotification);
    }, nullptr);
    // Label::onTextChange fires once an edit is committed, not on every keystroke.
    lowNoteField.onTextChange = [this] { lowNoteFieldCommitted(); };
    lowNoteAttachment->sendInitialUpdate();
    addAndMakeVisible (lowNoteLabel);
    addAndMakeVisible (lowNoteField);

    gapLabel.setText ("Max gap between phrase notes (ms)", juce::dontSendNotification);
    silenceLabel.setText ("Silence before a phrase (ms)", juce::dontSendNotification);
    octaveLabel.setText ("Scale per octave above the first note (%)", juce::dontSendNotification);

    for (auto* slider : { &gapSlider, &silenceSlider, &octaveSlider })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 22);
        addAndMakeVisible (*slider);
    }

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    // The slider attachments take their ranges and values from the parameters, which is why no
    // range is set above.
    gapAttachment = std::make_unique<SliderAttachment> (processor.parameters, "phrase_gap", gapSlider);
    silenceAttachment = std::make_unique<SliderAttachment> (processor.parameters, "phrase_silence", silenceSlider);
    octaveAttachment = std::make_unique<SliderAttachment> (processor.parameters, "phrase_octave", octaveSlider);

    for (auto* label : { &dynamicsCcLabel, &lowNoteLabel, &gapLabel, &silenceLabel, &octaveLabel })
    {
        label->setFont (juce::Font (13.0f, juce::Font::plain));
        addAndMakeVisible (*label);
    }

    explanationLabel.setText ("A phrase is a run of notes closer together than the gap, starting after the silence. "
                              "The first note sets the reference: the dynamics CC is scaled up for higher notes and "
                              "down for lower ones (target reached mid-note), and fades to zero on the phrase's last "
                              "note. Applied before the long-note curves. Notes below the pitch threshold "
                              "(keyswitches) still play but are invisible to the Tessavo: no phrase detection, no "
                              "long-note curves, not shown in the Monitor.",
                              juce::dontSendNotification);
    explanationLabel.setFont (juce::Font (12.0f, juce::Font::plain));
    explanationLabel.setColour (juce::Label::textColourId, explanationColour);
    explanationLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (explanationLabel);
}

PhrasePanel::~PhrasePanel() = default;

// A name that does not parse (a negative result) changes nothing. Instead, the parameter's current
// value is sent back to the field, which puts the previous note name back in place of the typed
// text.
void PhrasePanel::lowNoteFieldCommitted()
{
    const int note = noteNumberFromName (lowNoteField.getText());

    if (note < 0)
    {
        lowNoteAttachment->sendInitialUpdate();
        return;
    }

    // Another spelling of the note already set sends nothing, so the typed text stays.
    sendAsCompleteGesture (*lowNoteAttachment, parameterOf (processor, "phrase_low"), (float) note);
}

void PhrasePanel::resized()
{
    // Lays the controls out from the top in fixed heights: the switch, the CC and note rows, three
    // label-over-slider blocks of 48 px, then 72 px of explanation. The captions are capped at the
    // panel's inner width.
    auto area = getLocalBounds().reduced (margin);
    const int width = area.getWidth();

    phraseOnToggle.setBounds (area.removeFromTop (28));
    area.removeFromTop (12);

    auto ccRow = area.removeFromTop (26);
    dynamicsCcLabel.setBounds (ccRow.removeFromLeft (juce::jmin (captionWidth, width)));
    // The menu and the field take fixed widths beside their captions, inset 1 px top and bottom.
    dynamicsCcCombo.setBounds (ccRow.removeFromLeft (220).reduced (0, 1));
    area.removeFromTop (8);

    auto lowRow = area.removeFromTop (26);
    lowNoteLabel.setBounds (lowRow.removeFromLeft (juce::jmin (captionWidth, width)));
    lowNoteField.setBounds (lowRow.removeFromLeft (70).reduced (0, 1));
    area.removeFromTop (16);

    const std::pair<juce::Label*, juce::Slider*> blocks[] = {
        { &gapLabel, &gapSlider }, { &silenceLabel, &silenceSlider }, { &octaveLabel, &octaveSlider }
    };

    for (const auto& [label, slider] : blocks)
    {
        auto block = area.removeFromTop (48);
        label->setBounds (block.removeFromTop (18));
        slider->setBounds (block);
        area.removeFromTop (8);
    }

    area.removeFromTop (12);
    explanationLabel.setBounds (area.removeFromTop (72));
}
