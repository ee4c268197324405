// Curve presets without dialogs: the factory table, the stored format of the user presets, the
// preset menu, matching a lane's curve, applying presets, and the user presets in the settings file
// on disk.
#include "support/EditorTestSupport.h"

#include "editor/CurvePresets.h"
#include "editor/HumanizePanel.h"
#include "rack/SharedSettingsFile.h"

namespace
{
using Points = std::vector<CurvePoint>;

/** The settings file as another process reads it from disk. */
juce::String storedPresetsOnDisk()
{
    // A separate PropertiesFile on the same path and options loads its own copy of the file, so
    // the value reflects what was saved to disk, not the processor's settings object in memory.
    juce::PropertiesFile file (SharedSettingsFile::defaultLocation(), SharedSettingsFile::fileOptions());
    // Gives an empty string when the key is absent, which the tests read as nothing having been
    // written.
    return file.getValue ("userCurvePresets");
}

/** How JUCE writes a double into an XML attribute (its variant uses the same serialisation). */
juce::String serialised (double value)
{
    // The float arguments are widened to double before conversion, so the expected text carries
    // every digit of the widened value.
    return juce::var (value).toString();
}

// Each test opens the editor itself after it seeds the stored presets, because the editor takes
// its user list when it opens.
class PresetTest : public test::EditorTest
{
protected:
    // Left empty on purpose: it does not call the base SetUp, so no editor exists until openWith
    // or openEditor runs.
    void SetUp() override {}
    void TearDown() override
    {
        // Base teardown comes first; the settings directory is then removed with everything in it,
        // so presets written by one test never reach the next.
        test::EditorTest::TearDown();
        SharedSettingsFile::defaultLocation().getParentDirectory().deleteRecursively();
    }

    /** Opens the editor on a settings file that holds `value` under "userCurvePresets". */
    void openWith (const juce::String& value)
    {
        // Written through the processor's settings object, so the editor opened next finds it. An
        // empty value yields no user presets.
        processor.rack.settings->setValue ("userCurvePresets", value);
        openEditor();
    }

    HumanizePanel& panel() { return editor->getNotesPanel(); }
    juce::ComboBox& combo() { return panel().getPresetCombo(); }
    // No bounds check: i must be an existing lane index.
    Lane& lane (int i = 0) { return processor.engine.lanes[(size_t) i]; }

    Points curve (int i = 0)
    {
        // Points are copied under the lane's spin lock, and the copy is returned after the lock is
        // released.
        const juce::SpinLock::ScopedLockType scope (lane (i).lock);
        return lane (i).points;
    }

    /** The menu as the user sees it: item texts, "--" for a separator. */
    juce::StringArray menu()
    {
        juce::StringArray items;
        // Only top-level items are visited. Separators become "--" so expected lists can spell out
        // the section breaks.
        for (juce::PopupMenu::MenuItemIterator it (*combo().getRootMenu()); it.next();)
            items.add (it.getItem().isSeparator ? "--" : it.getItem().text);
        return items;
    }

    bool itemEnabled (int id)
    {
        for (juce::PopupMenu::MenuItemIterator it (*combo().getRootMenu()); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;
        // An id missing from the menu reads the same as a disabled item.
        return false;
    }

    /** The combo's text as drawn: "Custom" when nothing is selected. */
    juce::String shown()
    {
        // With id 0 the combo draws its nothing-selected text, which these tests expect to be
        // "Custom".
        return combo().getSelectedId() == 0 ? combo().getTextWhenNothingSelected() : combo().getText();
    }

    /** What a user's choice of a menu item does. */
    void choose (int id) { combo().setSelectedId (id, juce::sendNotificationSync); }

    // The default root tag is the one toSettingsValue writes. Tests add further presets by
    // replacing the closing root tag.
    static juce::String presetXml (const juce::String& name, const juce::String& points, const juce::String& root = "USER_CURVE_PRESETS")
    {
        return "<" + root + "><PRESET name=\"" + name + "\">" + points + "</PRESET></" + root + ">";
    }
};

// Item ids are menu index plus one. For example, choose (8) applies "Flat", and a Crescendo curve
// selects id 3.
const juce::StringArray factoryNames { "Swell & settle", "Messa di voce", "Crescendo", "Diminuendo",
                                       "Attack & sustain", "Fade at end", "Sforzando", "Flat" };

TEST (FactoryCurvePresets, EightShapesInMenuOrder)
{
    const auto& table = factoryCurvePresets();
    ASSERT_EQ (table.size(), 8u);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (juce::String (table[(size_t) i].name), factoryNames[i]);

    // The first factory shape equals a lane's default curve.
    EXPECT_TRUE (curvesMatch (table[0].points, Lane::defaultCurve()));
    const Points messa { { 0, 0.25f, -0.3f }, { 0.5f, 1, -0.3f }, { 1, 0.25f, 0 } };
    EXPECT_TRUE (curvesMatch (table[1].points, messa));
    const Points sforzando { { 0, 1, 0 }, { 0.15f, 0.4f, -0.2f }, { 1, 0.9f, 0 } };
    EXPECT_TRUE (curvesMatch (table[6].points, sforzando));
    // Every call returns the same table object.
    EXPECT_EQ (&table, &factoryCurvePresets());
}

TEST (UserCurvePresetValue, WritesTheSingleLineFormatWithDoubleDigitsOfEachFloat)
{
    // One preset with two points. The expected text is built point by point with the same
    // serialisation.
    const auto text = UserCurvePresetStore::toSettingsValue ({ { "Pad", { { 0, 0.3f, -0.2f }, { 1, 1, 0 } } } });

    const auto point = [] (double t, double v, double c)
    {
        return "<POINT t=\"" + serialised (t) + "\" v=\"" + serialised (v) + "\" curvature=\"" + serialised (c) + "\"/>";
    };
    EXPECT_EQ (text, "<USER_CURVE_PRESETS><PRESET name=\"Pad\">" + point (0, 0.3f, -0.2f) + point (1, 1, 0)
                         + "</PRESET></USER_CURVE_PRESETS>");
    // 0.3f widened to double prints as 0.30000001…, so the stored text keeps the float's exact
    // value.
    EXPECT_TRUE (text.contains ("v=\"0.30000001")); // the float's double digits, not "0.3"
}

// The root tag is not checked. A missing or non-numeric attribute reads 0. Points are kept
// unsorted and unclamped. Points with any non-finite attribute are dropped. A preset without a
// name, with an empty name or with no points left is dropped. Unknown children are skipped.
TEST (UserCurvePresetValue, ReadsWhatItCanAndDropsWhatNoLaneMayGet)
{
    struct Case
    {
        const char* what;
        juce::String value;
        std::vector<std::pair<juce::String, Points>> expected;
    };

    // Trace of "not finite": F loses the nan value, the inf time and the -inf curvature, keeping
    // only (0.5, 0.4). G loses its only point and so disappears.
    const Case cases[] = {
        { "missing", "", {} },
        { "not XML", "this is not xml", {} },
        { "another root tag", "<SOMETHING><PRESET name=\"A\"><POINT t=\"0\" v=\"0.5\" curvature=\"0.1\"/></PRESET></SOMETHING>",
          { { "A", { { 0, 0.5f, 0.1f } } } } },
        { "no curvature", "<R><PRESET name=\"B\"><POINT t=\"0.25\" v=\"0.75\"/></PRESET></R>", { { "B", { { 0.25f, 0.75f, 0 } } } } },
        { "not a number", "<R><PRESET name=\"C\"><POINT t=\"abc\" v=\"0.5\" curvature=\"x\"/></PRESET></R>", { { "C", { { 0, 0.5f, 0 } } } } },
        { "no name, empty name, no point",
          "<R><PRESET><POINT t=\"0\" v=\"1\"/></PRESET><PRESET name=\"\"><POINT t=\"0\" v=\"1\"/></PRESET><PRESET name=\"D\"/></R>", {} },
        { "out of order and out of range, unchanged",
          "<R><PRESET name=\"E\"><POINT t=\"0.9\" v=\"1.5\"/><POINT t=\"0.1\" v=\"-2\" curvature=\"3\"/></PRESET></R>",
          { { "E", { { 0.9f, 1.5f, 0 }, { 0.1f, -2, 3 } } } } },
        { "not finite",
          "<R><PRESET name=\"F\"><POINT t=\"0\" v=\"nan\"/><POINT t=\"inf\" v=\"0.2\"/><POINT t=\"0.5\" v=\"0.4\"/>"
          "<POINT t=\"1\" v=\"0.3\" curvature=\"-inf\"/></PRESET><PRESET name=\"G\"><POINT t=\"0\" v=\"nan\"/></PRESET></R>",
          { { "F", { { 0.5f, 0.4f, 0 } } } } },
        { "other children ignored",
          "<R><OTHER name=\"H\"><POINT t=\"0\" v=\"1\"/></OTHER><PRESET name=\"I\"><JUNK/><POINT t=\"1\" v=\"0\"/></PRESET></R>",
          { { "I", { { 1, 0, 0 } } } } },
    };

    for (const auto& c : cases)
    {
        const auto list = UserCurvePresetStore::fromSettingsValue (c.value);
        // ASSERT on the size stops the loop below from indexing past either list.
        ASSERT_EQ (list.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < list.size(); ++i)
        {
            EXPECT_EQ (list[i].name, c.expected[i].first) << c.what;
            ASSERT_EQ (list[i].points.size(), c.expected[i].second.size()) << c.what;
            for (size_t j = 0; j < list[i].points.size(); ++j)
            {
                // Exact float comparison: parsed text must give the same float as the literal.
                EXPECT_EQ (list[i].points[j].x, c.expected[i].second[j].x) << c.what;
                EXPECT_EQ (list[i].points[j].y, c.expected[i].second[j].y) << c.what;
                EXPECT_EQ (list[i].points[j].curvature, c.expected[i].second[j].curvature) << c.what;
            }
        }
    }
}

// Without a loaded settings value the store starts empty, and its operations change only the
// in-memory list.
TEST (UserCurvePresetStoreWithoutFile, KeepsItsListInMemoryOnly)
{
    UserCurvePresetStore store;
    store.loadUserCurvePresets();
    EXPECT_TRUE (store.presets.empty());

    EXPECT_EQ (store.storeUserCurvePreset ("Pad", { { 0, 0, 0 }, { 1, 1, 0 } }), 0);
    // Names match regardless of case: "pad" replaces the points at index 0, and the returned index
    // and the first spelling "Pad" both stay.
    EXPECT_EQ (store.storeUserCurvePreset ("pad", { { 0, 1, 0 }, { 1, 0, 0 } }), 0);
    ASSERT_EQ (store.presets.size(), 1u);
    EXPECT_EQ (store.presets[0].name, "Pad");
    EXPECT_TRUE (store.renameUserCurvePreset (store.presets[0], "Lead"));
    EXPECT_EQ (store.presets[0].name, "Lead");
    // Deleting needs the points to match as well as the name, so a same-named preset with other
    // points is refused.
    EXPECT_FALSE (store.deleteUserCurvePreset ({ "Lead", { { 0, 0, 0 }, { 1, 1, 0 } } })); // other points
    EXPECT_TRUE (store.deleteUserCurvePreset (store.presets[0]));
    EXPECT_TRUE (store.presets.empty());
}

//==============================================================================
TEST_F (PresetTest, MenuWithoutAndWithUserPresets)
{
    openWith ({});
    auto expected = factoryNames;
    // With no user presets there is no user section, only one separator before the commands.
    expected.addArray ({ "--", "Save as preset...", "Rename preset...", "Delete preset" });
    EXPECT_EQ (menu(), expected);
    // Save (9001) is always enabled. Rename and delete need a user preset matching the curve, and
    // the default curve matches only a factory shape.
    EXPECT_TRUE (itemEnabled (9001));
    EXPECT_FALSE (itemEnabled (9002));
    EXPECT_FALSE (itemEnabled (9003));

    closeEditor();
    // A second preset is spliced in by replacing the closing root tag.
    openWith (presetXml ("Mine", "<POINT t=\"0\" v=\"0.1\"/><POINT t=\"1\" v=\"0.2\"/>")
                  .replace ("</USER_CURVE_PRESETS>", "<PRESET name=\"Yours\"><POINT t=\"0\" v=\"0.5\"/></PRESET></USER_CURVE_PRESETS>"));
    expected = factoryNames;
    expected.addArray ({ "--", "Mine", "Yours", "--", "Save as preset...", "Rename preset...", "Delete preset" });
    EXPECT_EQ (menu(), expected);
    // getItemId counts items only, not separators. Index 8 is the first user preset, with id 1000
    // plus its index 0, and index 10 is the save command.
    EXPECT_EQ (combo().getItemId (8), 1000);
    EXPECT_EQ (combo().getItemId (9), 1001);
    EXPECT_EQ (combo().getItemId (10), 9001);
}

TEST_F (PresetTest, ACurveMatchesAPresetWithinAThousandth)
{
    openWith ({});
    const auto crescendo = factoryCurvePresets()[2].points;

    struct Case { float offset; int coordinate; juce::String shown; };
    const Case cases[] = {
        { 0.0f, 0, "Crescendo" }, { 0.0009f, 1, "Crescendo" }, { -0.0009f, 2, "Crescendo" },
        { 0.002f, 1, "Custom" }, { 0.002f, 2, "Custom" }, { -0.002f, 1, "Custom" },
    };

    for (const auto& c : cases)
    {
        auto points = crescendo;
        auto& p = points[0];
        (c.coordinate == 1 ? p.y : p.curvature) += c.offset;
        setCurvePoints (lane(), points);
        panel().syncPresetSelection();
        EXPECT_EQ (shown(), c.shown) << c.offset << " on " << c.coordinate;
        // Offsets of ±0.0009 still match; 0.002 does not. Crescendo is factory index 2, so item id
        // 3.
        EXPECT_EQ (combo().getSelectedId(), c.shown == "Custom" ? 0 : 3);
    }
}

TEST_F (PresetTest, ChoosingPresetsReplacesTheSelectedLanesCurve)
{
    openWith (presetXml ("Backwards", "<POINT t=\"0.9\" v=\"0.2\"/><POINT t=\"0.1\" v=\"0.8\"/>")
                  .replace ("</USER_CURVE_PRESETS>",
                            "<PRESET name=\"Falling\"><POINT t=\"0\" v=\"0.8\"/><POINT t=\"1\" v=\"0.2\"/></PRESET>"
                            "<PRESET name=\"Single\"><POINT t=\"0.5\" v=\"0.5\"/></PRESET></USER_CURVE_PRESETS>"));
    // Only lane 2 is selected, so presets change only that lane's curve.
    panel().getLaneList().selectRow (2);
    // Records parameter changes made while presets are applied; the list must stay empty.
    test::ParameterRecorder rec (processor);

    choose (8); // "Flat"
    EXPECT_TRUE (curvesMatch (curve (2), factoryCurvePresets()[7].points));
    EXPECT_EQ (shown(), "Flat");
    EXPECT_TRUE (curvesMatch (curve (0), Lane::defaultCurve())); // other lanes untouched

    // Stored out of order: the lane gets the sorted curve, which is the first preset equal to it.
    choose (1000);
    EXPECT_TRUE (curvesMatch (curve (2), { { 0, 0.8f, 0 }, { 1, 0.2f, 0 } }));
    EXPECT_EQ (shown(), "Falling");
    // Rename and delete are enabled because the lane now matches the user preset "Falling".
    EXPECT_TRUE (itemEnabled (9002));
    EXPECT_TRUE (itemEnabled (9003));

    // A single point gives the default curve, shown as the factory preset equal to it.
    choose (1002);
    // Id 1002 is "Single", the third user preset.
    EXPECT_TRUE (curvesMatch (curve (2), Lane::defaultCurve()));
    EXPECT_EQ (shown(), "Swell & settle");
    EXPECT_FALSE (itemEnabled (9002));

    // Presets are curves, not parameters.
    EXPECT_TRUE (rec.entries.empty());
}

TEST_F (PresetTest, ACurveEqualToAFactoryAndAUserPresetShowsTheFactoryOne)
{
    // These points equal the factory "Flat" shape.
    openWith (presetXml ("My flat", "<POINT t=\"0\" v=\"1\"/><POINT t=\"1\" v=\"1\"/>"));
    choose (1000);
    EXPECT_EQ (shown(), "Flat");
    // The selection is the factory item, so the user-only commands stay disabled.
    EXPECT_FALSE (itemEnabled (9002));
    EXPECT_FALSE (itemEnabled (9003));
}

TEST_F (PresetTest, SelectingALaneAndEditingTheCurveResyncTheCombo)
{
    openWith ({});
    // The curve is set before the row is selected; selecting the row alone must resync the combo.
    setCurvePoints (lane (1), factoryCurvePresets()[3].points);
    panel().getLaneList().selectRow (1);
    EXPECT_EQ (shown(), "Diminuendo");

    // A point added with the mouse in the curve editor: the lane's curve no longer is a preset.
    auto& curveEditor = panel().getCurveEditor();
    const juce::Point<float> middle (curveEditor.getWidth() * 0.6f, curveEditor.getHeight() * 0.5f);
    // A double-click at 60% of the width adds a point, taking Diminuendo's two points to three.
    curveEditor.mouseDoubleClick (test::mouseEvent (curveEditor, middle, {}, 2));
    EXPECT_EQ (curve (1).size(), 3u);
    EXPECT_EQ (shown(), "Custom");

    // Back to a preset's points by an edit: the combo names it again.
    setCurvePoints (lane (1), factoryCurvePresets()[3].points);
    // The editor's change callback is called directly, as an edit would, and this resyncs the
    // combo.
    curveEditor.onChange();
    EXPECT_EQ (shown(), "Diminuendo");
}

TEST_F (PresetTest, SavingUnderAnExistingNameInAnyCaseReplacesItsPointsAndKeepsItsName)
{
    openWith (presetXml ("PAD", "<POINT t=\"0\" v=\"0.1\"/><POINT t=\"1\" v=\"0.2\"/>"));
    // const_cast is needed because the panel exposes the store read-only; calls through it still
    // write the settings.
    auto& store = const_cast<UserCurvePresetStore&> (panel().getUserPresets());

    EXPECT_EQ (store.storeUserCurvePreset ("Pad", { { 0, 0.7f, 0 }, { 1, 0.3f, 0 } }), 0);
    // A new name is appended and returns its index, 1.
    EXPECT_EQ (store.storeUserCurvePreset ("Other", { { 0, 0.1f, 0 }, { 1, 0.9f, 0 } }), 1);

    // Read back from disk to show that both calls saved the file.
    const auto onDisk = UserCurvePresetStore::fromSettingsValue (storedPresetsOnDisk());
    ASSERT_EQ (onDisk.size(), 2u);
    EXPECT_EQ (onDisk[0].name, "PAD");
    EXPECT_TRUE (curvesMatch (onDisk[0].points, { { 0, 0.7f, 0 }, { 1, 0.3f, 0 } }));
    EXPECT_EQ (onDisk[1].name, "Other");
}

TEST_F (PresetTest, UserPresetItemIdsNeverReachTheCommands)
{
    struct Case { int index, id; };
    // Index n maps to 1000+n up to 8000 (id 9000). Index 8001 then skips the command ids 9001–9003
    // and lands on 9004.
    for (const auto& c : { Case { 0, 1000 }, Case { 1, 1001 }, Case { 8000, 9000 }, Case { 8001, 9004 }, Case { 8002, 9005 } })
    {
        EXPECT_EQ (HumanizePanel::userPresetItemId (c.index), c.id);
        EXPECT_EQ (HumanizePanel::userPresetIndexOfItemId (c.id), c.index);
    }
    // Factory ids below 1000 and the three command ids are not user presets.
    for (int id : { 0, 1, 8, 999, 9001, 9002, 9003 })
        EXPECT_EQ (HumanizePanel::userPresetIndexOfItemId (id), -1) << id;

    // 8003 user presets: the last ones are listed after the commands' ids and can be applied.
    std::vector<UserCurvePreset> many;
    for (int i = 0; i < 8003; ++i)
        many.push_back ({ "P" + juce::String (i), { { 0, (float) (i % 1000) / 1000.0f, 0 }, { 1, (float) (i / 1000) / 10.0f, 0 } } });
    openWith (UserCurvePresetStore::toSettingsValue (many));

    EXPECT_EQ (combo().getNumItems(), 8 + 8003 + 3);
    // Id 9004 is index 8001, past the commands.
    choose (9004);
    EXPECT_TRUE (curvesMatch (curve(), many[8001].points));
    EXPECT_EQ (combo().getSelectedId(), 9004);
    EXPECT_EQ (shown(), "P8001");
    EXPECT_TRUE (itemEnabled (9002));
}

TEST_F (PresetTest, EachEditorRereadsTheStoredPresetsWhileItsListStaysAsRead)
{
    openWith (presetXml ("First", "<POINT t=\"0\" v=\"0.1\"/><POINT t=\"1\" v=\"0.2\"/>"));
    EXPECT_EQ (panel().getUserPresets().presets.size(), 1u);

    // Another process writes the file meanwhile.
    {
        juce::PropertiesFile other (SharedSettingsFile::defaultLocation(), SharedSettingsFile::fileOptions());
        other.setValue ("userCurvePresets", presetXml ("Second", "<POINT t=\"0\" v=\"0.3\"/>"));
        // Saved by another file object, so the open editor's list still holds the one preset it
        // read.
        ASSERT_TRUE (other.save());
    }
    EXPECT_EQ (panel().getUserPresets().presets.size(), 1u);

    closeEditor();
    openEditor();
    // Reopening rereads the file: only "Second" is listed now.
    ASSERT_EQ (panel().getUserPresets().presets.size(), 1u);
    EXPECT_EQ (panel().getUserPresets().presets[0].name, "Second");
}

TEST_F (PresetTest, NothingIsWrittenByOpeningMatchingOrApplying)
{
    openWith ({});
    // The key is removed, so any later write would show up as the key reappearing.
    processor.rack.settings->removeValue ("userCurvePresets");
    closeEditor();

    openEditor();
    // Item 3 applies the Crescendo shape; neither applying nor resyncing may store anything.
    choose (3);
    panel().syncPresetSelection();
    EXPECT_FALSE (processor.rack.settings->containsKey ("userCurvePresets"));
    // Checked both in memory and on disk.
    EXPECT_TRUE (storedPresetsOnDisk().isEmpty());
}
} // namespace
