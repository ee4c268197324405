// The curve-preset commands with their real dialogs, in a private X server: the name dialog and
// the delete confirmation, typed into and answered with their buttons; the user presets read back
// from the settings file on disk; two instances sharing that file.
#include "support/EditorTestSupport.h"

#include "editor/CurvePresets.h"
#include "editor/HumanizePanel.h"
#include "rack/SharedSettingsFile.h"

namespace
{
using Points = std::vector<CurvePoint>;

const Points curveA { { 0, 0.1f, 0 }, { 1, 0.9f, 0 } };
const Points curveB { { 0, 0.2f, 0.5f }, { 0.5f, 0.6f, 0 }, { 1, 0.4f, 0 } };
const Points curveC { { 0, 0.7f, -0.4f }, { 1, 0.3f, 0 } };
const Points curveD { { 0, 0.05f, 0 }, { 0.25f, 0.95f, 0.2f }, { 1, 0.5f, 0 } };

/** The user presets as another process reads them from the settings file on disk. */
std::vector<UserCurvePreset> presetsOnDisk()
{
    juce::PropertiesFile file (SharedSettingsFile::defaultLocation(), SharedSettingsFile::fileOptions());
    return UserCurvePresetStore::fromSettingsValue (file.getValue ("userCurvePresets"));
}

juce::StringArray namesOf (const std::vector<UserCurvePreset>& presets)
{
    juce::StringArray names;
    for (const auto& p : presets)
        names.add (p.name);
    return names;
}

juce::AlertWindow* openDialog()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

/** A dialog's message: JUCE describes the window to accessibility clients as its title, ". " and the message. */
juce::String messageOf (juce::AlertWindow& dialog)
{
    return dialog.getDescription().fromFirstOccurrenceOf (dialog.getName() + ". ", false, false);
}

/** Finds a dialog's button by its text. */
juce::Button* buttonOf (juce::AlertWindow& dialog, const juce::String& text)
{
    for (auto* child : dialog.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

/** Answers the open dialog: types `name` into its field when it has one, then clicks `button`
    ("OK" or "Cancel") or, for "Escape" and "Return", presses that key; waits until the dialog is gone. */
::testing::AssertionResult answerDialog (const juce::String& button, std::optional<juce::String> name = {})
{
    juce::Component::SafePointer<juce::AlertWindow> dialog (openDialog());
    if (dialog == nullptr)
        return ::testing::AssertionFailure() << "no dialog open";

    if (name.has_value())
    {
        auto* field = dialog->getTextEditor ("name");
        if (field == nullptr)
            return ::testing::AssertionFailure() << "the dialog has no name field";
        field->setText (*name, true);
    }

    if (button == "Escape" || button == "Return")
    {
        const auto key = button == "Escape" ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey;
        static_cast<juce::Component&> (*dialog).keyPressed (juce::KeyPress (key));
    }
    else
    {
        auto* b = buttonOf (*dialog, button);
        if (b == nullptr)
            return ::testing::AssertionFailure() << "no button " << button;
        b->triggerClick();
    }

    if (! test::pumpUntil ([&dialog] { return dialog == nullptr; }, 5000))
        return ::testing::AssertionFailure() << "the dialog stayed open";
    return ::testing::AssertionSuccess();
}

/** One instance of the plug-in with its editor open. */
struct Instance
{
    Instance() { open(); }

    void open()  { editor.reset (dynamic_cast<TessavoHostEditor*> (processor.createEditorIfNeeded())); }
    void close()
    {
        // As JUCE's wrapper does when the host closes the window.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    ~Instance() { close(); }

    HumanizePanel& panel()   { return editor->getNotesPanel(); }
    juce::ComboBox& combo()  { return panel().getPresetCombo(); }
    void setCurve (const Points& points) { setCurvePoints (processor.engine.lanes[0], points); panel().syncPresetSelection(); }
    void choose (int id)     { combo().setSelectedId (id, juce::sendNotificationSync); }
    juce::StringArray names() { return namesOf (panel().getUserPresets().presets); }

    TessavoHostProcessor processor;
    std::unique_ptr<TessavoHostEditor> editor;
};

class PresetDialogs : public test::GuiTest
{
protected:
    void TearDown() override
    {
        while (auto* dialog = openDialog())
            dialog->exitModalState (0), test::pumpFor (20);
        a.reset();
        b.reset();
        SharedSettingsFile::defaultLocation().getParentDirectory().deleteRecursively();
    }

    /** Stores presets in the settings file, then opens an instance that reads them. */
    Instance& openWith (const std::vector<UserCurvePreset>& stored)
    {
        {
            SharedSettingsFile file;
            file.setValue ("userCurvePresets", UserCurvePresetStore::toSettingsValue (stored));
        }
        a = std::make_unique<Instance>();
        return *a;
    }

    std::unique_ptr<Instance> a, b;
};

TEST_F (PresetDialogs, SaveAsAsksForANameAndSavesTheCurveAsItIsAtOk)
{
    auto& i = openWith ({});
    i.setCurve (curveA);

    i.choose (HumanizePanel::saveAsItemId);
    // The combo shows the matching preset again, not the command.
    EXPECT_EQ (i.combo().getSelectedId(), 0);

    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save curve preset");
    EXPECT_EQ (messageOf (*dialog), "Preset name:");
    ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
    EXPECT_EQ (dialog->getTextEditor ("name")->getText(), "");
    EXPECT_NE (buttonOf (*dialog, "OK"), nullptr);
    EXPECT_NE (buttonOf (*dialog, "Cancel"), nullptr);

    i.setCurve (curveB);
    ASSERT_TRUE (answerDialog ("OK", "  Pad  "));

    EXPECT_EQ (i.names(), juce::StringArray { "Pad" });
    EXPECT_EQ (i.combo().getText(), "Pad");
    const auto onDisk = presetsOnDisk();
    ASSERT_EQ (onDisk.size(), 1u);
    EXPECT_EQ (onDisk[0].name, "Pad");
    EXPECT_TRUE (curvesMatch (onDisk[0].points, curveB));
}

TEST_F (PresetDialogs, NameDialogEndsWithoutEffectOnCancelEscapeOrABlankName)
{
    struct Case { const char* button; const char* typed; };
    const Case cases[] = { { "OK", "" }, { "OK", "   " }, { "Cancel", "Kept?" }, { "Escape", "Kept?" } };

    auto& i = openWith ({});
    i.setCurve (curveA);

    for (const auto& c : cases)
    {
        i.choose (HumanizePanel::saveAsItemId);
        ASSERT_TRUE (answerDialog (c.button, juce::String (c.typed))) << c.button << " [" << c.typed << "]";
        EXPECT_TRUE (i.names().isEmpty()) << c.button << " [" << c.typed << "]";
        EXPECT_EQ (i.combo().getSelectedId(), 0);
    }
    EXPECT_TRUE (presetsOnDisk().empty());

    // Return is the OK button's key.
    i.choose (HumanizePanel::saveAsItemId);
    ASSERT_TRUE (answerDialog ("Return", juce::String ("Keyed")));
    EXPECT_EQ (namesOf (presetsOnDisk()), juce::StringArray { "Keyed" });
}

TEST_F (PresetDialogs, SavingUnderAnExistingNameInAnyCaseReplacesThatPreset)
{
    auto& i = openWith ({ { "PAD", curveA }, { "Lead", curveC } });
    i.setCurve (curveB);

    i.choose (HumanizePanel::saveAsItemId);
    ASSERT_TRUE (answerDialog ("OK", "Pad"));

    EXPECT_EQ (i.names(), (juce::StringArray { "PAD", "Lead" }));
    EXPECT_EQ (i.combo().getNumItems(), 8 + 2 + 3);
    EXPECT_EQ (i.combo().getText(), "PAD");
    const auto onDisk = presetsOnDisk();
    ASSERT_EQ (onDisk.size(), 2u);
    EXPECT_EQ (onDisk[0].name, "PAD");
    EXPECT_TRUE (curvesMatch (onDisk[0].points, curveB));

    // With a curve that matches a user preset the dialog offers that preset's name.
    i.choose (HumanizePanel::saveAsItemId);
    ASSERT_NE (openDialog(), nullptr);
    EXPECT_EQ (openDialog()->getTextEditor ("name")->getText(), "PAD");
    ASSERT_TRUE (answerDialog ("Cancel"));
}

TEST_F (PresetDialogs, RenameGivesTheMatchingPresetANewName)
{
    auto& i = openWith ({ { "Old", curveA }, { "Other", curveB } });
    i.setCurve (curveA);
    ASSERT_EQ (i.combo().getText(), "Old");

    i.choose (HumanizePanel::renameItemId);
    EXPECT_EQ (i.combo().getText(), "Old");
    ASSERT_NE (openDialog(), nullptr);
    EXPECT_EQ (openDialog()->getName(), "Rename curve preset");
    EXPECT_EQ (openDialog()->getTextEditor ("name")->getText(), "Old");
    ASSERT_TRUE (answerDialog ("OK", " New "));

    EXPECT_EQ (i.names(), (juce::StringArray { "New", "Other" }));
    EXPECT_EQ (i.combo().getText(), "New");
    EXPECT_EQ (namesOf (presetsOnDisk()), (juce::StringArray { "New", "Other" }));

    // A name another preset has is accepted as it is: both stay listed.
    i.choose (HumanizePanel::renameItemId);
    ASSERT_TRUE (answerDialog ("OK", "OTHER"));
    EXPECT_EQ (namesOf (presetsOnDisk()), (juce::StringArray { "OTHER", "Other" }));
}

TEST_F (PresetDialogs, DeleteAsksFirstAndRemovesTheUserSectionWithItsLastPreset)
{
    auto& i = openWith ({ { "Only", curveA } });
    i.setCurve (curveA);

    i.choose (HumanizePanel::deleteItemId);
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Delete curve preset");
    EXPECT_EQ (messageOf (*dialog), "Delete \"Only\"?");
    EXPECT_EQ (dialog->getTextEditor ("name"), nullptr);
    ASSERT_TRUE (answerDialog ("Cancel"));
    EXPECT_EQ (i.names(), juce::StringArray { "Only" });

    i.choose (HumanizePanel::deleteItemId);
    ASSERT_TRUE (answerDialog ("OK"));
    EXPECT_TRUE (i.names().isEmpty());
    EXPECT_EQ (i.combo().getNumItems(), 8 + 3);
    EXPECT_EQ (i.combo().getSelectedId(), 0);
    EXPECT_TRUE (presetsOnDisk().empty());

    int separators = 0;
    for (juce::PopupMenu::MenuItemIterator it (*i.combo().getRootMenu()); it.next();)
        separators += it.getItem().isSeparator ? 1 : 0;
    EXPECT_EQ (separators, 1);
}

TEST_F (PresetDialogs, RenameAndDeleteDoNothingWithoutAMatchingUserPreset)
{
    auto& i = openWith ({ { "Mine", curveA } });
    i.setCurve (curveC);

    i.panel().renameSelectedPreset();
    EXPECT_EQ (openDialog(), nullptr);
    i.panel().deleteSelectedPreset();
    EXPECT_EQ (openDialog(), nullptr);
}

TEST_F (PresetDialogs, AnAnswerAfterTheEditorClosedDoesNothing)
{
    struct Case { int command; const char* button; std::optional<juce::String> name; };
    const Case cases[] = {
        { HumanizePanel::saveAsItemId, "OK", juce::String ("Late") },
        { HumanizePanel::renameItemId, "OK", juce::String ("Late") },
        { HumanizePanel::deleteItemId, "OK", std::nullopt },
    };

    for (const auto& c : cases)
    {
        auto& i = openWith ({ { "Mine", curveA } });
        i.setCurve (curveA);

        i.choose (c.command);
        ASSERT_NE (openDialog(), nullptr) << c.command;
        i.close();

        ASSERT_TRUE (answerDialog (c.button, c.name)) << c.command;
        EXPECT_EQ (namesOf (presetsOnDisk()), juce::StringArray { "Mine" }) << c.command;
        a.reset();
    }
}

TEST_F (PresetDialogs, TwoInstancesSavingRenamingAndDeletingInTurnKeepEachOthersPresets)
{
    a = std::make_unique<Instance>();
    b = std::make_unique<Instance>();

    const auto save = [] (Instance& i, const Points& curve, const juce::String& name)
    {
        i.setCurve (curve);
        i.choose (HumanizePanel::saveAsItemId);
        return answerDialog ("OK", name);
    };

    ASSERT_TRUE (save (*a, curveA, "One"));
    ASSERT_TRUE (save (*b, curveB, "Two"));
    ASSERT_TRUE (save (*a, curveC, "Three"));
    EXPECT_EQ (namesOf (presetsOnDisk()), (juce::StringArray { "One", "Two", "Three" }));

    // B renames its own preset; the list it writes holds A's presets too.
    b->setCurve (curveB);
    b->choose (HumanizePanel::renameItemId);
    ASSERT_TRUE (answerDialog ("OK", "Deux"));

    // A deletes one of its presets; A has not seen the rename, yet keeps it.
    a->setCurve (curveA);
    a->choose (HumanizePanel::deleteItemId);
    ASSERT_TRUE (answerDialog ("OK"));
    EXPECT_EQ (a->names(), (juce::StringArray { "Deux", "Three" }));

    ASSERT_TRUE (save (*b, curveD, "Four"));

    const auto onDisk = presetsOnDisk();
    ASSERT_EQ (namesOf (onDisk), (juce::StringArray { "Deux", "Three", "Four" }));
    EXPECT_TRUE (curvesMatch (onDisk[0].points, curveB));
    EXPECT_TRUE (curvesMatch (onDisk[1].points, curveC));
    EXPECT_TRUE (curvesMatch (onDisk[2].points, curveD));

    // A freshly opened editor of either instance lists them all.
    a->close();
    a->open();
    EXPECT_EQ (a->names(), (juce::StringArray { "Deux", "Three", "Four" }));
}
} // namespace
