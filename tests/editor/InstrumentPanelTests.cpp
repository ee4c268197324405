// The Instrument tab over a real processor and rack: layouts, modes, strips (names, the bypass mark
// by the rack's own rule, enabled buttons, alpha), loading through the picker with the rack's real
// asynchronous path (fixture plug-ins and ZamComp), status texts and completions in every mode.
#include "InstrumentTabTestSupport.h"

#include "processor/Parameters.h"
#include "support/ProcessorHarness.h"

namespace
{
using namespace tabtest;

// Appended to an insert's name on its strip button whenever the tests expect the rack to leave
// that insert out of the audio path.
const juce::String bypassed (" (bypassed)");

// Adds nothing to its base and only gives these tests their suite name; tab(), strip(), rack() and
// the loading helpers all come from InstrumentTabTest.
class InstrumentTab : public InstrumentTabTest
{
};

//==============================================================================
TEST_F (InstrumentTab, StartsInTheSlotViewWithFourEmptyStripsAndTheMasterRow)
{
    // A fresh tab is in the slot view: neither the picker overlay nor the plugin manager is up.
    EXPECT_FALSE (tab().isOverlayShown());
    EXPECT_FALSE (tab().isManagerShown());

    // The four strips are numbered from one, so index i shows i + 1.
    for (int i = 0; i < 4; ++i)
    {
        auto& s = strip (i);
        EXPECT_TRUE (s.isVisible());
        EXPECT_EQ (s.numberLabel.getText(), juce::String (i + 1));
        EXPECT_EQ (s.numberLabel.getFont().getHeight(), 16.0f);
        EXPECT_TRUE (s.numberLabel.getFont().isBold());
        EXPECT_EQ (s.numberLabel.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (s.instrumentButton.getButtonText(), "Load instrument...");
        EXPECT_EQ (s.insertButton.getButtonText(), "Load insert FX...");
        EXPECT_EQ (s.instrumentUnloadButton.getButtonText(), "x");
        EXPECT_EQ (s.insertEditButton.getButtonText(), "Edit");
        // With no plug-in in a slot, its unload and Edit buttons stay disabled and only the two
        // load buttons can be pressed.
        EXPECT_FALSE (s.instrumentUnloadButton.isEnabled());
        EXPECT_FALSE (s.instrumentEditButton.isEnabled());
        EXPECT_FALSE (s.insertUnloadButton.isEnabled());
        EXPECT_FALSE (s.insertEditButton.isEnabled());
        EXPECT_TRUE (s.instrumentButton.isEnabled());
        EXPECT_TRUE (s.insertButton.isEnabled());
        // An empty strip is drawn at 0.7 alpha; a later test shows a slot holding only an insert
        // stays at 0.7, and only a loaded instrument brings it to 1.0.
        EXPECT_NEAR (s.getAlpha(), 0.7f, 0.005f);
    }

    EXPECT_EQ (tab().getMasterLabel().getText(), "Master");
    EXPECT_TRUE (tab().getMasterLabel().getFont().isBold());
    EXPECT_EQ (tab().getManageButton().getButtonText(), "Manage plugins...");
    EXPECT_TRUE (tab().getManageButton().isVisible());
    EXPECT_FALSE (tab().getPicker().isVisible());
    EXPECT_FALSE (tab().getPluginManager().isVisible());
    EXPECT_FALSE (tab().getTitleLabel().isVisible());
    EXPECT_FALSE (tab().getLoadSelectedButton().isVisible());
    EXPECT_FALSE (tab().getCancelButton().isVisible());
    // The status line belongs to the overlay, so it is hidden in the slot view even though its
    // colour and font are already set.
    EXPECT_FALSE (tab().getStatusLabel().isVisible());
    EXPECT_EQ (tab().getStatusLabel().findColour (juce::Label::textColourId), juce::Colour (0x99FFFFFF));
    EXPECT_EQ (tab().getStatusLabel().getFont().getHeight(), 12.0f);
}

TEST_F (InstrumentTab, VolumeSlidersAreBoundToTheirParameters)
{
    auto& master = tab().getMasterSlider();
    EXPECT_EQ (master.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (master.getTextBoxPosition(), juce::Slider::TextBoxRight);
    EXPECT_EQ (master.getTextBoxWidth(), 62);
    EXPECT_EQ (master.getTextBoxHeight(), 20);
    EXPECT_TRUE (master.isTextBoxEditable());
    EXPECT_EQ (master.getTextValueSuffix(), " dB");

    // The recorder is attached before the master slider moves, so the count checked at the end
    // includes that write.
    test::ParameterRecorder recorder (processor);
    // sendNotificationSync makes the slider write its parameter inside this call, so the raw value
    // can be read on the next line.
    master.setValue (-12.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("master_vol")->load(), -12.0f);

    for (int i = 0; i < 4; ++i)
    {
        auto& slider = strip (i).volumeSlider;
        EXPECT_EQ (slider.getTextValueSuffix(), " dB");
        EXPECT_EQ (slider.getTextBoxWidth(), 62);
        // Each strip gets a different value (-3, -4, -5, -6 dB), so a slider bound to another
        // slot's parameter would fail the check.
        slider.setValue (-3.0 - i, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (slotVolumeParamId (i))->load(), -3.0f - (float) i);

        // And the other way: the host's change shows on the slider.
        test::setParameter (processor, slotVolumeParamId (i), -20.0f);
        EXPECT_NEAR (slider.getValue(), -20.0, 0.05);
    }

    EXPECT_GT (recorder.count (test::ParameterRecorder::Kind::value, "master_vol"), 0);
}

//==============================================================================
TEST_F (InstrumentTab, LaysOutStripsAndTheMasterRow)
{
    // A 936 px tab leaves 912 px between its 12 px margins, the width every strip and the master
    // row below take.
    tab().setSize (936, 600);

    // Strips are 52 px tall at a 58 px pitch, a 6 px gap between them; strip 3 starts at 12 + 3 *
    // 58 = 186.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (strip (i).getBounds(), juce::Rectangle<int> (12, 12 + 58 * i, 912, 52));

    // The master row sits 14 px below the last strip's bottom (186 + 52 = 238 to 252); the Manage
    // button ends at 924, the right margin, and the slider fills 82..762, leaving a 12 px gap
    // before it.
    EXPECT_EQ (tab().getMasterLabel().getBounds(), juce::Rectangle<int> (12, 252, 70, 34));
    EXPECT_EQ (tab().getManageButton().getBounds(), juce::Rectangle<int> (774, 255, 150, 28));
    EXPECT_EQ (tab().getMasterSlider().getBounds(), juce::Rectangle<int> (82, 252, 680, 34));

    // A strip: number, then a third (at least 180) for the instrument, a half of the rest (at
    // least 160) for the insert, the volume in what is left.
    auto& s = strip (0);
    // In each section the load button is followed by a 4 px gap, the 20 px "x", another 4 px and
    // the 40 px Edit button: 34 + 221 + 4 + 20 + 4 + 40 = 323; sections are 12 px apart (323 to
    // 335, 620 to 632).
    EXPECT_EQ (s.numberLabel.getBounds(), juce::Rectangle<int> (0, 4, 28, 44));
    EXPECT_EQ (s.instrumentButton.getBounds(), juce::Rectangle<int> (34, 6, 221, 40));
    EXPECT_EQ (s.instrumentUnloadButton.getBounds(), juce::Rectangle<int> (259, 6, 20, 40));
    EXPECT_EQ (s.instrumentEditButton.getBounds(), juce::Rectangle<int> (283, 6, 40, 40));
    EXPECT_EQ (s.insertButton.getBounds(), juce::Rectangle<int> (335, 6, 217, 40));
    EXPECT_EQ (s.insertUnloadButton.getBounds(), juce::Rectangle<int> (556, 6, 20, 40));
    EXPECT_EQ (s.insertEditButton.getBounds(), juce::Rectangle<int> (580, 6, 40, 40));
    EXPECT_EQ (s.volumeSlider.getBounds(), juce::Rectangle<int> (632, 6, 278, 40));

    // Narrow: the minimum sections take what there is, clamped.
    s.setSize (300, 52);
    // At 300 px the instrument section still fits its buttons, ending at 210; the insert section
    // starts 12 px later at 222 and its Edit and "x" buttons are placed from the strip's right
    // end, so the insert button keeps only 222..230 and the volume gets nothing.
    EXPECT_EQ (s.instrumentButton.getBounds(), juce::Rectangle<int> (34, 6, 108, 40));
    EXPECT_EQ (s.instrumentEditButton.getBounds(), juce::Rectangle<int> (170, 6, 40, 40));
    EXPECT_EQ (s.insertEditButton.getBounds(), juce::Rectangle<int> (258, 6, 40, 40));
    EXPECT_EQ (s.insertUnloadButton.getBounds(), juce::Rectangle<int> (234, 6, 20, 40));
    EXPECT_EQ (s.insertButton.getBounds(), juce::Rectangle<int> (222, 6, 8, 40));
    EXPECT_EQ (s.volumeSlider.getWidth(), 0);
}

// Overlay layout at 936 x 600: title at the top, the button row 32 tall on the bottom margin (600
// - 12 - 32 = 556), and the picker and manager share the space between them, 44..548.
TEST_F (InstrumentTab, LaysOutThePickerAndTheManagerWithCancelKeepingItsGap)
{
    tab().setSize (936, 600);

    // The strip's handler is called directly, as the other tests here do, rather than through a
    // mouse click.
    strip (2).insertButton.onClick();
    EXPECT_EQ (tab().getTitleLabel().getBounds(), juce::Rectangle<int> (12, 12, 912, 26));
    // Load Selected is 150 wide, Cancel follows 8 px after it, and the status line starts 12 px
    // after Cancel and runs to the right margin.
    EXPECT_EQ (tab().getLoadSelectedButton().getBounds(), juce::Rectangle<int> (12, 556, 150, 32));
    EXPECT_EQ (tab().getCancelButton().getBounds(), juce::Rectangle<int> (170, 556, 100, 32));
    EXPECT_EQ (tab().getStatusLabel().getBounds(), juce::Rectangle<int> (282, 556, 642, 32));
    EXPECT_EQ (tab().getPicker().getBounds(), juce::Rectangle<int> (12, 44, 912, 504));
    EXPECT_EQ (tab().getPluginManager().getBounds(), juce::Rectangle<int> (12, 44, 912, 504));

    // In manager mode the load button is hidden and Cancel moves to x 20, keeping its 8 px offset
    // from the margin; the status line then starts at 132 and is 792 wide.
    tab().getCancelButton().onClick();
    tab().getManageButton().onClick();
    EXPECT_FALSE (tab().getLoadSelectedButton().isVisible());
    EXPECT_EQ (tab().getCancelButton().getBounds(), juce::Rectangle<int> (20, 556, 100, 32));
    EXPECT_EQ (tab().getStatusLabel().getBounds(), juce::Rectangle<int> (132, 556, 792, 32));

    // The strips kept their bounds under the overlay.
    EXPECT_EQ (strip (3).getBounds(), juce::Rectangle<int> (12, 186, 912, 52));
}

//==============================================================================
TEST_F (InstrumentTab, ModesShowTheirChildrenTitlesAndButtons)
{
    // Opening the picker from slot index 2 titles it with the one-based number 3 and records the
    // slot and role the load will target.
    strip (2).insertButton.onClick();
    EXPECT_TRUE (tab().isOverlayShown());
    EXPECT_FALSE (tab().isManagerShown());
    EXPECT_EQ (tab().getPickerSlot(), 2);
    EXPECT_EQ (tab().getPickerRole(), Role::insert);
    EXPECT_EQ (tab().getTitleLabel().getText(), "Choose an insert FX for slot 3");
    EXPECT_TRUE (tab().getPicker().isVisible());
    EXPECT_FALSE (tab().getPluginManager().isVisible());
    EXPECT_TRUE (tab().getLoadSelectedButton().isVisible());
    EXPECT_TRUE (tab().getCancelButton().isVisible());
    EXPECT_TRUE (tab().getStatusLabel().isVisible());
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (strip (i).isVisible());
    EXPECT_FALSE (tab().getMasterSlider().isVisible());
    EXPECT_FALSE (tab().getManageButton().isVisible());

    // "Select ..." stands until the next picker entry empties it; the manager keeps the status.
    tab().getPicker().getListBox().deselectAllRows();
    tab().getLoadSelectedButton().onClick();
    EXPECT_EQ (tab().getStatusLabel().getText(), "Select a plugin in the list first, then click Load.");
    EXPECT_TRUE (tab().isOverlayShown());

    tab().getCancelButton().onClick();
    EXPECT_FALSE (tab().isOverlayShown());
    EXPECT_TRUE (strip (0).isVisible());
    EXPECT_FALSE (tab().getLoadSelectedButton().isVisible());

    // Switching to the manager does not clear the status line, so the prompt from the picker is
    // still shown there.
    tab().getManageButton().onClick();
    EXPECT_TRUE (tab().isOverlayShown());
    EXPECT_TRUE (tab().isManagerShown());
    EXPECT_EQ (tab().getTitleLabel().getText(),
               juce::String (juce::CharPointer_UTF8 ("Plugin list \xe2\x80\x94 scan via Options, Cancel to go back")));
    EXPECT_TRUE (tab().getPluginManager().isVisible());
    EXPECT_FALSE (tab().getPicker().isVisible());
    EXPECT_FALSE (tab().getLoadSelectedButton().isVisible());
    EXPECT_EQ (tab().getStatusLabel().getText(), "Select a plugin in the list first, then click Load.");

    tab().getCancelButton().onClick();
    // Opening the picker again empties the status line and changes the role to instrument.
    strip (0).instrumentButton.onClick();
    EXPECT_EQ (tab().getTitleLabel().getText(), "Choose an instrument for slot 1");
    EXPECT_EQ (tab().getStatusLabel().getText(), "");
    EXPECT_EQ (tab().getPickerRole(), Role::instrument);
}

TEST_F (InstrumentTab, ThePickerTakesKeyboardFocusInItsFilterBox)
{
    // Keyboard focus needs the editor on the desktop with a real peer, and the tab under test must
    // be the current one.
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    editor->getTabs().setCurrentTabIndex (2);
    test::pumpFor (100);

    strip (1).instrumentButton.onClick();
    // Focus reaches the filter box through the message loop, so the test pumps for up to three
    // seconds.
    EXPECT_TRUE (test::pumpUntil ([&] { return tab().getPicker().getFilterEditor().hasKeyboardFocus (false); }, 3000));
}

TEST_F (InstrumentTab, ThePickerKeepsItsFilterAndSelectsTheFirstMatchEachTime)
{
    // Three known types; the filter "Synth" later narrows the list to the two synths.
    know (describeFixture ("RackSynth"));
    know (describeFixture ("RackSynthMono"));
    know (describeFixture ("RackInsertMono"));

    strip (0).instrumentButton.onClick();
    auto& picker = tab().getPicker();
    EXPECT_EQ (picker.getShownTypes().size(), 3);
    typeFilter ("Synth");
    // Row 1 is selected before cancelling, so the later check shows the selection is reset to the
    // first match rather than kept.
    picker.getListBox().selectRow (1);
    tab().getCancelButton().onClick();

    // Reopening for another slot and the insert role keeps the filter text, and the list still
    // holds the same two synths, so the role does not narrow it.
    strip (3).insertButton.onClick();
    EXPECT_EQ (picker.getFilterEditor().getText(), "Synth");
    ASSERT_EQ (picker.getShownTypes().size(), 2);
    EXPECT_EQ (picker.getListBox().getSelectedRow (0), 0);
}

//==============================================================================
struct StripCase
{
    // Fixture name of the insert loaded into slot 1.
    const char* insert;
    // Whether the processor is prepared before the plug-ins are loaded.
    bool prepareFirst;
    int scratchChannels;    // > 0: the insert's scratch buffer narrowed to this many channels
    // Whether the rack is expected to run the insert once everything is set up.
    bool heard;
};

// Runs the bypass test once for each StripCase listed below.
class InstrumentTabStrips : public InstrumentTab, public ::testing::WithParamInterface<StripCase>
{
};

// The mark follows the rack's own test, and so does the sound: the insert fixture counts the
// blocks it processed.
TEST_P (InstrumentTabStrips, BypassMarkAgreesWithWhatTheRackPlays)
{
    // Each case picks its insert fixture, and that fixture's probe counts the blocks it processed.
    const auto c = GetParam();
    auto& probe = probeOf (c.insert);
    const auto description = describeFixture (c.insert);

    if (c.prepareFirst)
        test::prepare (processor, 44100.0, 256);

    // The instrument goes in first so the insert has a source in the same slot.
    ASSERT_TRUE (loadDirectly (1, Role::instrument, describeFixture ("RackSynth")));
    ASSERT_TRUE (loadDirectly (1, Role::insert, description));

    // The narrowed cases fit their scratch buffers until the test narrows them.
    const bool heardAtOnce = c.prepareFirst && (c.heard || c.scratchChannels > 0);
    EXPECT_EQ (strip (1).insertButton.getButtonText(), description.name + (heardAtOnce ? juce::String() : bypassed));
    EXPECT_EQ (strip (1).instrumentButton.getButtonText(), "RackSynth");
    // A slot with an instrument is drawn at full alpha whatever its insert.
    EXPECT_FLOAT_EQ (strip (1).getAlpha(), 1.0f);
    EXPECT_TRUE (strip (1).insertUnloadButton.isEnabled());
    EXPECT_TRUE (strip (1).insertEditButton.isEnabled());

    // Before the rack is prepared it plays nothing: every insert is marked until then, and the
    // next tick shows the change (preparing sends no change message).
    if (! c.prepareFirst)
        test::prepare (processor, 44100.0, 256);

    // As after an insert changed its buses since it was prepared.
    if (c.scratchChannels > 0)
        rack().slots[1].insertBuffer.setSize (c.scratchChannels, 256);

    // One timer tick refreshes the strips; afterwards the mark must match the expected outcome
    // exactly.
    test::fireTimer (tab());
    EXPECT_EQ (strip (1).insertButton.getButtonText(), description.name + (c.heard ? juce::String() : bypassed));

    // The fixture's block counter is read before one block runs, so an increase means the rack
    // actually processed the insert.
    const auto blocksBefore = probe.blocksProcessed.load();
    juce::AudioBuffer<float> audio (2, 256);
    test::runBlock (processor, audio, {});
    EXPECT_EQ (probe.blocksProcessed.load() > blocksBefore, c.heard);
    // The tab's mark, the sound and the rack's own rule must all give the same answer.
    EXPECT_EQ (InstrumentRack::insertInAudioPath (rack().slots[1]), c.heard);
}

// Covers a mono insert, a 24-channel insert, inserts with no inputs or no outputs, a scratch
// buffer narrower than or equal to the insert's channels, and loading before preparing.
INSTANTIATE_TEST_SUITE_P (Inserts, InstrumentTabStrips, ::testing::Values (
    StripCase { "RackInsertMono", true, 0, true },
    StripCase { "RackInsert24", true, 0, true },      // its scratch buffer grows to 24 channels
    StripCase { "RackInsert0to2", true, 0, false },   // no inputs
    StripCase { "RackInsert2to0", true, 0, false },   // no outputs
    StripCase { "RackInsert24", true, 16, false },    // more channels than its scratch buffer
    StripCase { "RackInsert4", true, 4, true },       // exactly as many
    StripCase { "RackInsertMono", false, 0, true }));

// A slot holding only an insert stays dimmed, yet its insert unload and Edit buttons are enabled.
TEST_F (InstrumentTab, ASlotWithOnlyAnInsertIsDimmedWithTheInsertButtonsEnabled)
{
    test::prepare (processor, 44100.0, 256);
    ASSERT_TRUE (loadDirectly (2, Role::insert, describeFixture ("RackInsertMono")));

    auto& s = strip (2);
    EXPECT_NEAR (s.getAlpha(), 0.7f, 0.005f);
    EXPECT_EQ (s.instrumentButton.getButtonText(), "Load instrument...");
    EXPECT_EQ (s.insertButton.getButtonText(), "RackInsertMono");
    EXPECT_TRUE (s.insertUnloadButton.isEnabled());
    EXPECT_TRUE (s.insertEditButton.isEnabled());
    EXPECT_FALSE (s.instrumentUnloadButton.isEnabled());
    EXPECT_FALSE (s.instrumentEditButton.isEnabled());

    // Drawn at that alpha: the strip's number over the page is fainter than a full one's.
    ASSERT_TRUE (loadDirectly (3, Role::instrument, describeFixture ("RackSynth")));
    EXPECT_FLOAT_EQ (strip (3).getAlpha(), 1.0f);
    tab().setSize (936, 600);
    const auto image = test::snapshot (tab());
    // Each pixel is composited over an opaque background before its brightness is taken, so a
    // strip drawn at lower alpha reads darker.
    auto brightest = [&image] (juce::Rectangle<int> area)
    {
        float best = 0.0f;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = std::max (best, test::over (juce::Colour (0xFF14171C), image.getPixelAt (x, y)).getBrightness());
        return best;
    };
    const auto dim = brightest (strip (2).numberLabel.getBounds() + strip (2).getPosition());
    const auto full = brightest (strip (3).numberLabel.getBounds() + strip (3).getPosition());
    // At 0.7 alpha the number label's brightest pixel must fall below 85% of the full strip's.
    EXPECT_LT (dim, full * 0.85f);

    // Unloading the only plug-in returns the insert button to its load text and disables its
    // unload button again.
    s.insertUnloadButton.onClick();
    EXPECT_EQ (rack().slots[2].insert, nullptr);
    EXPECT_EQ (s.insertButton.getButtonText(), "Load insert FX...");
    EXPECT_FALSE (s.insertUnloadButton.isEnabled());
}

// An overlay stops the periodic refresh; the slot view catches up when it returns.
TEST_F (InstrumentTab, TheRefreshTickPausesUnderAnOverlay)
{
    ASSERT_TRUE (loadDirectly (0, Role::instrument, describeFixture ("RackSynth")));
    ASSERT_TRUE (loadDirectly (0, Role::insert, describeFixture ("RackInsertMono")));
    // Not prepared yet, so the insert carries the bypass mark.
    EXPECT_EQ (strip (0).insertButton.getButtonText(), "RackInsertMono" + bypassed);

    strip (1).instrumentButton.onClick();
    // The processor is prepared while the picker is up, and the timer firing then must leave the
    // old text.
    test::prepare (processor, 44100.0, 256);    // changes the bypass without a change message
    test::fireTimer (tab());
    EXPECT_EQ (strip (0).insertButton.getButtonText(), "RackInsertMono" + bypassed);

    // Cancelling refreshes the strips at once, dropping the mark without waiting for another tick.
    tab().getCancelButton().onClick();          // the slot view comes back refreshed
    EXPECT_EQ (strip (0).insertButton.getButtonText(), "RackInsertMono");
}

//==============================================================================
/** ZamComp's makeup gain at its top, so that the insert is plainly audible. */
void turnUpMakeup (juce::AudioPluginInstance& zamComp)
{
    // Parameters are matched by name, and 1.0 is the top of the normalised range.
    for (auto* parameter : zamComp.getParameters())
        if (parameter->getName (64).containsIgnoreCase ("makeup"))
            parameter->setValueNotifyingHost (1.0f);
}

TEST_F (InstrumentTab, PickingAnInstrumentAndZamCompPlaysHumanizedMidiThroughTheInsert)
{
    know (describeFixture ("RackSynth"));
    know (describeFixture ("RackSynthMono"));
    know (describeZam ("ZamComp"));
    know (describeZam ("ZamDelay"));

    auto& probe = probeOf ("RackSynth");
    test::FakePlayHead playHead;
    processor.setPlayHead (&playHead);
    // A 0.5 s window at 44100 Hz is 22050 samples, the delay checked below.
    test::setParameter (processor, "window", 0.5f);
    test::prepare (processor, 44100.0, 512);

    // The status line reads "Loading ..." as soon as the pick is made, before the asynchronous
    // load completes.
    pickThroughPicker (0, Role::instrument, "RackSynth");
    EXPECT_EQ (tab().getStatusLabel().getText(), "Loading RackSynth...");
    ASSERT_TRUE (waitForPlugin (0, Role::instrument, "RackSynth"));
    EXPECT_FALSE (tab().isOverlayShown()) << "success returns to the slot view";
    EXPECT_EQ (tab().getStatusLabel().getText(), "");

    pickThroughPicker (0, Role::insert, "ZamComp");
    ASSERT_TRUE (waitForPlugin (0, Role::insert, "ZamComp"));
    EXPECT_FALSE (tab().isOverlayShown());

    EXPECT_EQ (strip (0).instrumentButton.getButtonText(), "RackSynth");
    EXPECT_EQ (strip (0).insertButton.getButtonText(), "ZamComp");
    EXPECT_TRUE (InstrumentRack::insertInAudioPath (rack().slots[0]));

    turnUpMakeup (*pluginAt (0, Role::insert));

    // A note at the start of the first block reaches the instrument one window (0.5 s) later.
    probe.clearEvents();
    const int blockSize = 512, window = 22050;
    juce::AudioBuffer<float> audio (2, blockSize);
    test::runBlock (processor, audio, { test::noteOn (0, 1, 60, 127) });
    // 22050 / 512 = 43 extra blocks, plus 4, gives 48 blocks (24576 samples) in all, past the
    // window.
    for (int i = 1; i <= window / blockSize + 4; ++i)
        test::runBlock (processor, audio, {});

    bool noteArrived = false;
    for (int i = 0; i < probe.numEvents; ++i)
    {
        const auto& e = probe.events[i];
        if (e.size == 3 && e.bytes[0] == 0x90 && e.bytes[1] == 60 && e.bytes[2] == 127)
        {
            noteArrived = true;
            // The probe records the note-on at exactly the window, 22050.
            EXPECT_EQ (e.time, window);
        }
    }
    EXPECT_TRUE (noteArrived);

    // The fixture plays 0.1 on its left and 0.05 on its right; ZamComp is mono and turns up the
    // left only.
    const int last = blockSize - 1;
    // The left channel is above 0.2, twice the fixture's 0.1, because the makeup gain was raised;
    // the right keeps its 0.05.
    EXPECT_GT (audio.getSample (0, last), 0.2f);
    EXPECT_NEAR (audio.getSample (1, last), 0.05f, 1.0e-4f);

    // "x" unloads; the insert then has no instrument before it and the sound stops.
    strip (0).instrumentUnloadButton.onClick();
    EXPECT_EQ (pluginAt (0, Role::instrument), nullptr);
    EXPECT_EQ (strip (0).instrumentButton.getButtonText(), "Load instrument...");
    EXPECT_NEAR (strip (0).getAlpha(), 0.7f, 0.005f);
    test::runBlock (processor, audio, {});
    EXPECT_EQ (audio.getMagnitude (0, blockSize), 0.0f);

    strip (0).insertUnloadButton.onClick();
    EXPECT_EQ (pluginAt (0, Role::insert), nullptr);
    // The play head is a local that goes out of scope when the test ends, so the processor must
    // stop pointing at it.
    processor.setPlayHead (nullptr);
}

TEST_F (InstrumentTab, OfTwoQuickPicksTheOneCompletingLastStays)
{
    know (describeFixture ("RackSynth"));
    know (describeFixture ("RackSynthMono"));

    juce::StringArray installed;
    // On each rack change, records the name of slot 3's instrument, giving the order in which the
    // loads were installed.
    racktest::ChangeCounter changes (rack(), [&]
    {
        if (auto* p = pluginAt (3, Role::instrument))
            installed.add (p->getName());
    });

    strip (3).instrumentButton.onClick();
    auto& picker = tab().getPicker();
    ASSERT_EQ (picker.getShownTypes().size(), 2);
    // Two picks back to back, before the first load has finished.
    picker.returnKeyPressed (0);    // RackSynth
    picker.returnKeyPressed (1);    // RackSynthMono, before the first completes
    // The status line names the latest pick.
    EXPECT_EQ (tab().getStatusLabel().getText(), "Loading RackSynthMono...");

    // Waits for both installs, then pumps a little longer so that a late change would still show.
    ASSERT_TRUE (test::pumpUntil ([&] { return installed.size() == 2; }));
    test::pumpFor (50);

    EXPECT_EQ (installed.size(), 2);
    // The slot and its strip hold whichever load installed last, not necessarily the second pick.
    EXPECT_EQ (pluginAt (3, Role::instrument)->getName(), installed[1]);
    EXPECT_EQ (strip (3).instrumentButton.getButtonText(), installed[1]);
    EXPECT_FALSE (tab().isOverlayShown());
}

// Cancel does not wait for the load it started.
TEST_F (InstrumentTab, CancelDuringALoadReturnsAtOnceAndTheLoadStillLands)
{
    know (describeFixture ("RackInsert1to2"));

    strip (1).insertButton.onClick();
    tab().getLoadSelectedButton().onClick();
    EXPECT_EQ (tab().getStatusLabel().getText(), "Loading RackInsert1to2...");
    tab().getCancelButton().onClick();
    EXPECT_FALSE (tab().isOverlayShown());
    EXPECT_EQ (strip (1).insertButton.getButtonText(), "Load insert FX...");

    // The strip shows the plug-in as soon as the rack installs it, without waiting for a tick.
    ASSERT_TRUE (test::pumpUntil ([&] { return pluginAt (1, Role::insert) != nullptr; }));
    // The rack was never prepared here, so the new insert is shown bypassed.
    EXPECT_EQ (strip (1).insertButton.getButtonText(), "RackInsert1to2" + bypassed);   // not prepared
    EXPECT_FALSE (tab().isOverlayShown());
}

// A load started in the picker completes while the manager is showing, and that completion closes
// the overlay.
TEST_F (InstrumentTab, ALoadCompletingInTheManagerReturnsToTheSlotView)
{
    know (describeFixture ("RackSynth"));

    strip (0).instrumentButton.onClick();
    tab().getPicker().returnKeyPressed (0);
    tab().getCancelButton().onClick();
    tab().getManageButton().onClick();
    ASSERT_TRUE (tab().isManagerShown());

    ASSERT_TRUE (test::pumpUntil ([&] { return ! tab().isOverlayShown(); }));
    EXPECT_NE (pluginAt (0, Role::instrument), nullptr);
    EXPECT_TRUE (strip (0).isVisible());
    EXPECT_FALSE (tab().getPluginManager().isVisible());
}

TEST_F (InstrumentTab, ErrorsStandOnTheStatusLineAndTheSlotKeepsItsPlugin)
{
    ASSERT_TRUE (loadDirectly (2, Role::instrument, describeFixture ("RackSynth")));
    auto* before = pluginAt (2, Role::instrument);

    // The picker lists this type but reports an AudioUnit format, so loading fails with the format
    // error.
    auto foreign = describeFixture ("RackSynthMono");
    foreign.name = "Foreign";
    foreign.pluginFormatName = "AudioUnit";
    know (foreign);

    // TessavoHost under another name, which the picker lists and the rack refuses at once.
    auto self = describeFixture ("RackSynth");
    // Names the host's own bundle, which the rack refuses before any asynchronous work starts.
    self.name = "tessavohost";
    self.fileOrIdentifier = TESSAVO_BUNDLE_PATH;
    know (self);

    strip (2).instrumentButton.onClick();
    auto& picker = tab().getPicker();
    typeFilter ("Foreign");
    tab().getLoadSelectedButton().onClick();
    // Waits until the "Loading" text is replaced by the result of the load.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! tab().getStatusLabel().getText().startsWith ("Loading"); }));
    EXPECT_EQ (tab().getStatusLabel().getText(), "No compatible plug-in format exists for this plug-in");
    EXPECT_TRUE (tab().isOverlayShown());
    EXPECT_FALSE (tab().isManagerShown());

    typeFilter ("tessavohost");
    // Pressing Return in the filter box starts a load, just like the Load button.
    picker.getFilterEditor().onReturnKey();
    EXPECT_EQ (tab().getStatusLabel().getText(), "TessavoHost cannot be loaded into its own rack")
        << "the refusal comes inside the call and overwrites \"Loading...\"";
    EXPECT_TRUE (tab().isOverlayShown());

    // After both failures the slot still holds the same plug-in instance it had before.
    test::pumpFor (100);
    EXPECT_EQ (pluginAt (2, Role::instrument), before);
    EXPECT_EQ (strip (2).instrumentButton.getButtonText(), "RackSynth");
}

TEST_F (InstrumentTab, ACompletionAfterTheEditorClosedDoesNothingAndTheRackStillInstalls)
{
    know (describeFixture ("RackSynth"));

    strip (0).instrumentButton.onClick();
    tab().getPicker().returnKeyPressed (0);
    // The editor is closed while the load is still pending, so its completion arrives with no tab
    // to update.
    closeEditor();

    ASSERT_TRUE (test::pumpUntil ([&] { return pluginAt (0, Role::instrument) != nullptr; }));
    test::pumpFor (50);

    // A new editor reads the rack's state, showing the installed instrument in the slot view.
    openEditor();
    EXPECT_EQ (strip (0).instrumentButton.getButtonText(), "RackSynth");
    EXPECT_FALSE (tab().isOverlayShown());
}
} // namespace
