// The plug-in picker: keywords over name, maker, format and category with case significant,
// quoted phrases, TessavoHost left out, sorting ignoring case, the first row selected, Return and
// double-click, and how a row is drawn.
#include "editor/PluginPicker.h"
#include "support/EditorTestSupport.h"

#include <vector>

namespace
{
juce::PluginDescription type (const char* name, const char* maker, const char* format, const char* category,
                              bool instrument)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.manufacturerName = maker;
    d.pluginFormatName = format;
    d.category = category;
    d.isInstrument = instrument;
    d.fileOrIdentifier = juce::String ("/plugins/") + name + "." + format;
    d.uniqueId = d.deprecatedUid = d.fileOrIdentifier.hashCode();
    return d;
}

class PluginPickerTest : public test::GuiTest
{
protected:
    void SetUp() override
    {
        for (const auto& d : { type ("Grand Piano", "Keys Co", "VST3", "Instrument", true),
                               type ("bass Synth", "", "VST3", "Synth", true),
                               type ("ZamComp", "Damien Zammit", "VST3", "Fx|Dynamics", false),
                               type ("TessavoHost", "Tessavo", "VST3", "Instrument", true),
                               type ("tessavohost", "Other", "VST3", "Fx", false),
                               type ("Echo", "Keys Co", "AU", "Fx|Delay", false) })
            list.addType (d);

        picker.setSize (600, 400);
        picker.onPick = [this] (const juce::PluginDescription& d) { picked.add (d.name); };
        picker.refilter();
    }

    juce::StringArray shownNames() const
    {
        juce::StringArray names;
        for (const auto& d : picker.getShownTypes())
            names.add (d.name);
        return names;
    }

    /** Types a filter: the text box announces the change through the message queue. */
    void filter (const juce::String& text)
    {
        picker.getFilterEditor().setText (text, true);
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    juce::KnownPluginList list;
    InstrumentPanel::PluginPicker picker { list };
    juce::StringArray picked;
};

TEST_F (PluginPickerTest, KeywordsFilterTheKnownTypes)
{
    struct Case { const char* filter; std::vector<const char*> shown; };
    const Case cases[] = {
        { "", { "bass Synth", "Echo", "Grand Piano", "tessavohost", "ZamComp" } },
        { "Piano", { "Grand Piano" } },
        { "piano", {} },                                         // case is significant everywhere
        { "Grand Piano", { "Grand Piano" } },
        { "Piano Grand", { "Grand Piano" } },                    // every keyword, in any order
        { "Grand Echo", {} },
        { "VST3", { "bass Synth", "Grand Piano", "tessavohost", "ZamComp" } },   // the format takes part
        { "Dynamics", { "ZamComp" } },                           // so does the category
        { "Keys Fx", { "Echo" } },                               // keywords from different fields
        { "TessavoHost", {} },                                   // never the plug-in itself
        { "tessavohost", { "tessavohost" } },                    // a name differing in case is listed
        { " \tKeys\r\n Co  ", { "Echo", "Grand Piano" } },       // blanks, tabs and line ends break
        { "\"Grand Piano\"", { "Grand Piano" } },                // quotes keep a phrase together...
        { "\"Piano Grand\"", {} },                               // ...in its own order
        { "Ke\"ys C\"o", { "Echo", "Grand Piano" } },            // a quoted run inside a keyword
        { "Keys \"\"", { "Echo", "Grand Piano" } },              // an empty quoted keyword is ignored
        { "\"", { "bass Synth", "Echo", "Grand Piano", "tessavohost", "ZamComp" } },
    };

    for (const auto& c : cases)
    {
        filter (c.filter);

        juce::StringArray expected;
        for (auto* name : c.shown)
            expected.add (name);

        EXPECT_EQ (shownNames().joinIntoString ("|"), expected.joinIntoString ("|")) << "filter [" << c.filter << "]";
        EXPECT_EQ (picker.getListBox().getNumSelectedRows(), c.shown.empty() ? 0 : 1) << c.filter;
        EXPECT_EQ (picker.getListBox().getSelectedRow (0), c.shown.empty() ? -1 : 0) << c.filter;
        EXPECT_EQ (picker.getNumRows(), (int) c.shown.size());
    }
}

TEST_F (PluginPickerTest, TypesAddedLaterAppearAtTheNextRefilter)
{
    list.addType (type ("Accordion", "Bellows", "VST3", "Instrument", true));
    EXPECT_EQ (shownNames().size(), 5);

    picker.refilter();
    EXPECT_EQ (shownNames()[0], "Accordion");
    EXPECT_EQ (picker.getListBox().getSelectedRow (0), 0);
}

TEST_F (PluginPickerTest, ReturnAndDoubleClickPickARowOnlyWhenThereIsOne)
{
    filter ("Keys");                       // Echo, Grand Piano
    auto& box = picker.getListBox();

    box.deselectAllRows();
    picker.getFilterEditor().onReturnKey();   // nothing selected: the first row
    box.selectRow (1);
    picker.getFilterEditor().onReturnKey();   // the selected row

    picker.returnKeyPressed (0);
    picker.listBoxItemDoubleClicked (1, test::mouseEvent (picker, {}));
    picker.listBoxItemDoubleClicked (2, test::mouseEvent (picker, {}));   // outside the list
    picker.listBoxItemDoubleClicked (-1, test::mouseEvent (picker, {}));
    picker.returnKeyPressed (-1);

    EXPECT_EQ (picked.joinIntoString ("|"), "Echo|Grand Piano|Echo|Grand Piano");

    // The same through the list's own keys and rows, as JUCE delivers them.
    picked.clear();
    box.selectRow (1);
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    auto* row = box.getComponentAt (20, 10);    // in the first row
    ASSERT_NE (row, nullptr);
    ASSERT_NE (row, &box);
    row->mouseDoubleClick (test::mouseEvent (*row, { 20.0f, 10.0f }, {}, 2));
    EXPECT_EQ (picked.joinIntoString ("|"), "Grand Piano|Echo");

    filter ("nothing matches");
    picked.clear();
    picker.getFilterEditor().onReturnKey();
    picker.returnKeyPressed (0);
    EXPECT_TRUE (picked.isEmpty());

    // Without an owner's callback nothing happens either.
    filter ("");
    picker.onPick = nullptr;
    picker.getFilterEditor().onReturnKey();
}

TEST_F (PluginPickerTest, EqualNamesIgnoringCaseSortTogether)
{
    list.addType (type ("echo", "Low", "VST3", "Fx", false));
    list.addType (type ("ECHO", "Up", "VST3", "Fx", false));
    picker.refilter();

    const auto names = shownNames();
    ASSERT_EQ (names.size(), 7);
    EXPECT_EQ (names[0], "bass Synth");
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE (names[i].equalsIgnoreCase ("echo")) << names[i];
    EXPECT_EQ (names[4], "Grand Piano");
}

TEST_F (PluginPickerTest, DetailsNameMakerFormatAndInstruments)
{
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

    EXPECT_EQ (InstrumentPanel::PluginPicker::detailText (type ("bass Synth", "", "VST3", "Synth", true)),
               "  " + dot + "  VST3  " + dot + "  instrument");
    EXPECT_EQ (InstrumentPanel::PluginPicker::detailText (type ("ZamComp", "Damien Zammit", "VST3", "Fx", false)),
               "Damien Zammit  " + dot + "  VST3");
}

TEST_F (PluginPickerTest, LayoutAndLooks)
{
    picker.setSize (500, 300);
    EXPECT_EQ (picker.getFilterEditor().getBounds(), juce::Rectangle<int> (0, 0, 500, 28));
    EXPECT_EQ (picker.getListBox().getBounds(), juce::Rectangle<int> (0, 34, 500, 266));
    picker.setSize (500, 20);
    EXPECT_EQ (picker.getFilterEditor().getBounds(), juce::Rectangle<int> (0, 0, 500, 20));

    EXPECT_EQ (picker.getListBox().getRowHeight(), 24);
    picker.getListBox().selectRow (0);
    picker.getListBox().selectRow (1, false, false);
    EXPECT_EQ (picker.getListBox().getNumSelectedRows(), 1) << "single selection";
    EXPECT_EQ (picker.getListBox().findColour (juce::ListBox::backgroundColourId), juce::Colour (0xFF1E222A));
    EXPECT_EQ (picker.getFilterEditor().getTextToShowWhenEmpty(), "Filter by keywords: name, maker, format...");

    // A selected row is filled; an unselected one leaves the list's background; a row outside the
    // list paints nothing.
    const int w = 400, h = 24;
    juce::Image image (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (image);
        picker.paintListBoxItem (0, g, w, h, true);
    }
    EXPECT_TRUE (test::pixelIs (image, 2, 2, juce::Colour (0xFF2D3440)));
    EXPECT_TRUE (test::pixelIs (image, (w * 6) / 10 - 2, 2, juce::Colour (0xFF2D3440)));

    juce::Image unselected (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (unselected);
        picker.paintListBoxItem (0, g, w, h, false);
        picker.paintListBoxItem (99, g, w, h, true);
    }
    EXPECT_EQ (unselected.getPixelAt (2, 2).getAlpha(), 0);

    // The name sits in the left six tenths and the details in the right four, right-aligned.
    auto inkBetween = [&] (const juce::Image& img, int x0, int x1)
    {
        int ink = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < h; ++y)
                ink += img.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return ink;
    };
    EXPECT_GT (inkBetween (unselected, 8, 60), 0);                        // "bass Synth"
    EXPECT_EQ (inkBetween (unselected, 0, 8), 0);
    EXPECT_GT (inkBetween (unselected, (w * 6) / 10, w - 8), 0);          // its details
    EXPECT_EQ (inkBetween (unselected, w - 8, w), 0);
}
} // namespace
