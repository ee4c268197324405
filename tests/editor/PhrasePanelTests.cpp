// The Phrase tab: its controls bound both ways to the phrase parameters, the note-name field,
// what the host sees and the layout.
#include "support/EditorTestSupport.h"

#include "editor/PhrasePanel.h"

#include <thread>

namespace
{
using Kind = test::ParameterRecorder::Kind;

// Fixture on the Phrase panel of the editor that EditorTest opens; it reaches each phrase
// parameter by its id through the processor's parameter tree.
class PhraseTab : public test::EditorTest
{
protected:
    PhrasePanel& panel() { return editor->getPhrasePanel(); }

    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.parameters.getParameter (id); }
    // Reads the normalised value and maps it back into the parameter's own range, so tests compare
    // real numbers such as 37 rather than values in 0..1.
    float value (const juce::String& id) { return param (id).convertFrom0to1 (param (id).getValue()); }
    // Sets the value the way host automation arrives, through setValueNotifyingHost with no begin
    // or end gesture, which the HostAutomation test relies on when it counts zero gestures.
    void automate (const juce::String& id, float v) { param (id).setValueNotifyingHost (param (id).convertTo0to1 (v)); }

    /** Types text into the note field and commits it, as Return or a loss of focus does. */
    void typeNote (const juce::String& text)
    {
        // showEditor opens the label's text editor; if none opens, ASSERT_NE ends only this helper
        // and marks the test failed.
        auto& field = panel().getLowNoteField();
        field.showEditor();
        ASSERT_NE (field.getCurrentTextEditor(), nullptr);
        field.getCurrentTextEditor()->setText (text, true);
        // Passing false keeps the typed text, so the label commits it as Return would.
        field.hideEditor (false);
    }
};

TEST_F (PhraseTab, ShowsTheParametersWithTheirTexts)
{
    auto& p = panel();
    EXPECT_EQ (p.getPhraseOnToggle().getButtonText(), "Enable phrase humanization");
    EXPECT_FALSE (p.getPhraseOnToggle().getToggleState());
    EXPECT_EQ (p.getDynamicsCcLabel().getText(), "Dynamics CC");
    EXPECT_EQ (p.getLowNoteLabel().getText(), "Ignore notes below");
    EXPECT_EQ (p.getGapLabel().getText(), "Max gap between phrase notes (ms)");
    EXPECT_EQ (p.getSilenceLabel().getText(), "Silence before a phrase (ms)");
    EXPECT_EQ (p.getOctaveLabel().getText(), "Scale per octave above the first note (%)");
    EXPECT_TRUE (p.getExplanationLabel().getText().startsWith ("A phrase is a run of notes closer together than the gap"));
    EXPECT_TRUE (p.getExplanationLabel().getText().endsWith ("not shown in the Monitor."));

    // "phrase_cc" 1 selects id 2, the Modulation Wheel's item.
    EXPECT_EQ (p.getDynamicsCcCombo().getSelectedId(), 2);
    // Each item reads as the CC number, a separator written as UTF-8 bytes, and the controller's
    // name.
    EXPECT_EQ (p.getDynamicsCcCombo().getText(), juce::String::fromUTF8 ("1 \xc2\xb7 Modulation Wheel (coarse)"));
    EXPECT_EQ (p.getLowNoteField().getText(), "C0");

    // The sliders take range, value and text from their parameters, with no suffix of their own.
    EXPECT_EQ (p.getGapSlider().getValue(), 100.0);
    EXPECT_EQ (p.getGapSlider().getMinimum(), 10.0);
    EXPECT_EQ (p.getSilenceSlider().getMaximum(), 5000.0);
    EXPECT_EQ (p.getSilenceSlider().getInterval(), 10.0);
    EXPECT_EQ (p.getOctaveSlider().getValue(), 70.0);
    for (auto* s : { &p.getGapSlider(), &p.getSilenceSlider(), &p.getOctaveSlider() })
    {
        EXPECT_EQ (s->getTextValueSuffix(), "");
        EXPECT_EQ (s->getTextBoxWidth(), 70);
        EXPECT_TRUE (s->isTextBoxEditable());
    }
}

TEST_F (PhraseTab, ChoosingACcItemSendsOneGesture)
{
    test::ParameterRecorder rec (processor);
    // Item ids run one above the CC number, so id 8 stands for CC 7.
    panel().getDynamicsCcCombo().setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (value ("phrase_cc"), 7.0f);
    EXPECT_EQ (rec.values ("phrase_cc"), std::vector<float> { 7 });
    EXPECT_EQ (rec.count (Kind::beginGesture, "phrase_cc"), 1);
    EXPECT_EQ (rec.count (Kind::endGesture, "phrase_cc"), 1);
    EXPECT_TRUE (rec.everyValueInsideGesture());

    // One item per CC number 0 to 127.
    EXPECT_EQ (panel().getDynamicsCcCombo().getNumItems(), 128);
    // Item index 74 has id 75, which stands for CC 74.
    EXPECT_EQ (panel().getDynamicsCcCombo().getItemText (74), juce::String::fromUTF8 ("74 \xc2\xb7 Sound Brightness"));

    // The same value again sends nothing.
    rec.clear();
    // The combo still shows id 8, so running its handler again finds the parameter already at 7
    // and writes nothing.
    panel().getDynamicsCcCombo().onChange();
    EXPECT_TRUE (rec.entries.empty());
}

TEST_F (PhraseTab, HostAutomationUpdatesTheComboAndTheFieldWithoutEcho)
{
    test::ParameterRecorder rec (processor);
    automate ("phrase_cc", 11);
    automate ("phrase_low", 37);
    // 11 maps to id 12. Notes count from C-1 at 0, so C2 is 36 and 37 reads C#2.
    EXPECT_EQ (panel().getDynamicsCcCombo().getSelectedId(), 12);
    EXPECT_EQ (panel().getLowNoteField().getText(), "C#2");

    // Automation from a thread other than the message thread; the field shows it only after the
    // message loop has been pumped.
    std::thread host ([this] { automate ("phrase_low", 24); });
    host.join();
    EXPECT_TRUE (test::pumpUntil ([this] { return panel().getLowNoteField().getText() == "C1"; }));

    // The three entries are the three automate calls; the panel wrote nothing back.
    EXPECT_EQ (rec.count (Kind::value), 3);
    EXPECT_EQ (rec.count (Kind::beginGesture), 0);
}

TEST_F (PhraseTab, TypedNoteNamesSetTheThreshold)
{
    struct Case { const char* typed; float value; const char* shown; };
    // " Db2 " is trimmed and its flat spelling is read, but it changes the value from the 60 left
    // by "C4", so the field shows the sharp spelling C#2; lower case "g9" gives 127, the top of
    // the range.
    const Case cases[] = {
        { "C-1", 0, "C-1" }, { "F#1", 30, "F#1" }, { "C4", 60, "C4" }, { " Db2 ", 37, "C#2" }, { "g9", 127, "G9" },
    };

    for (const auto& c : cases)
    {
        test::ParameterRecorder rec (processor);
        typeNote (c.typed);
        EXPECT_EQ (value ("phrase_low"), c.value) << c.typed;
        EXPECT_EQ (panel().getLowNoteField().getText(), c.shown) << c.typed;
        EXPECT_EQ (rec.count (Kind::beginGesture, "phrase_low"), 1) << c.typed;
        EXPECT_EQ (rec.count (Kind::value, "phrase_low"), 1) << c.typed;
        EXPECT_TRUE (rec.everyValueInsideGesture());
    }
}

TEST_F (PhraseTab, TextThatNamesNoNoteRestoresTheField)
{
    automate ("phrase_low", 30);
    test::ParameterRecorder rec (processor);

    // "H2" and "xyz" are not note names, "G#9" would be 128 and lies above the range, "" is empty
    // and "C" has no octave.
    for (const char* typed : { "H2", "G#9", "", "C", "xyz" })
    {
        typeNote (typed);
        EXPECT_EQ (panel().getLowNoteField().getText(), "F#1") << typed;
        EXPECT_EQ (value ("phrase_low"), 30.0f) << typed;
    }
    // Rejected text neither writes the parameter nor opens a gesture.
    EXPECT_TRUE (rec.entries.empty());
}

TEST_F (PhraseTab, AnotherSpellingOfTheCurrentNoteStaysAsTyped)
{
    automate ("phrase_low", 37);
    ASSERT_EQ (panel().getLowNoteField().getText(), "C#2");

    test::ParameterRecorder rec (processor);
    // Db2 names the current value 37, so nothing is written and the typed spelling is left in the
    // field.
    typeNote ("Db2");
    EXPECT_EQ (panel().getLowNoteField().getText(), "Db2");
    EXPECT_EQ (value ("phrase_low"), 37.0f);
    EXPECT_TRUE (rec.entries.empty());
}

TEST_F (PhraseTab, NoteFieldEditsOnAClickAndKeepsItsTextOnFocusLoss)
{
    auto& field = panel().getLowNoteField();
    EXPECT_TRUE (field.isEditableOnSingleClick());
    EXPECT_TRUE (field.isEditableOnDoubleClick());
    // Clicking away commits the text, as typeNote's hideEditor (false) does.
    EXPECT_FALSE (field.doesLossOfFocusDiscardChanges());
    EXPECT_EQ (field.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (field.findColour (juce::Label::backgroundColourId), juce::Colour (0x4C000000));
    EXPECT_EQ (field.findColour (juce::Label::outlineColourId), juce::Colour (0x33FFFFFF));
    EXPECT_EQ (panel().getExplanationLabel().findColour (juce::Label::textColourId), juce::Colour (0x80FFFFFF));
    EXPECT_TRUE (field.getTooltip().startsWith ("Notes below this pitch are treated as keyswitches"));
    EXPECT_TRUE (field.getTooltip().endsWith ("e.g. C0, C-1, F#1."));
}

TEST_F (PhraseTab, BlocksStandAtTheirRowsAtTheDefaultSize)
{
    auto& p = panel();
    // Blocks fill the panel's width less a 16-pixel margin on each side.
    const int w = p.getWidth() - 32;
    ASSERT_EQ (editor->getWidth(), 960);

    using R = juce::Rectangle<int>;
    EXPECT_EQ (p.getPhraseOnToggle().getBounds(), R (16, 16, w, 28));
    EXPECT_EQ (p.getDynamicsCcLabel().getBounds(), R (16, 56, 110, 26));
    // The combo starts where the 110-pixel label ends (16 + 110 = 126) and sits one pixel lower
    // and two shorter than the label's 26-pixel row, which centres it in that row.
    EXPECT_EQ (p.getDynamicsCcCombo().getBounds(), R (126, 57, 220, 24));
    EXPECT_EQ (p.getLowNoteLabel().getBounds(), R (16, 90, 110, 26));
    EXPECT_EQ (p.getLowNoteField().getBounds(), R (126, 91, 70, 24));

    const std::pair<juce::Label*, juce::Slider*> blocks[] = {
        { &p.getGapLabel(), &p.getGapSlider() }, { &p.getSilenceLabel(), &p.getSilenceSlider() },
        { &p.getOctaveLabel(), &p.getOctaveSlider() },
    };
    // Rows are 56 apart: an 18-pixel label, a 30-pixel slider and an 8-pixel gap.
    const int tops[] = { 132, 188, 244 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (blocks[i].first->getBounds(), R (16, tops[i], w, 18));
        EXPECT_EQ (blocks[i].second->getBounds(), R (16, tops[i] + 18, w, 30));
    }

    // The last slider ends at 244 + 18 + 30 = 292, so the explanation starts 20 pixels below it.
    EXPECT_EQ (p.getExplanationLabel().getBounds(), R (16, 312, w, 72));
}
} // namespace
