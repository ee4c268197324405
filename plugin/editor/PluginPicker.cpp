/*
 * Builds the plug-in chooser: a text filter above a list box, with this class as the list box's
 * model. Each edit of the filter runs refilter, which splits the text into keywords, keeps the
 * known types that contain all of them, sorts them by name and selects row 0. The list box then
 * asks getNumRows and paintListBoxItem what to show. Double-click, Return in the list and Return
 * in the filter all end in pickRow, which hands a copy of the chosen type to onPick when it is
 * set.
 */
#include "PluginPicker.h"

#include <algorithm>

namespace
{
// The picker never offers the plug-in itself: an instance inside its own rack would bring its
// own saved rack along, without end.
const juce::String thisPluginName ("TessavoHost");

const juce::String filterHint ("Filter by keywords: name, maker, format...");
const juce::String detailSeparator (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
const juce::String breakCharacters (" \n\r\t");

constexpr int rowHeight = 24;
constexpr int filterHeight = 28;
constexpr int filterGap = 6;
constexpr int nameLeft = 8;

const juce::Colour listBackground (0xFF1E222A);
const juce::Colour selectedRow (0xFF2D3440);
} // namespace

// The list starts with no rows: shownTypes stays empty until refilter runs, so the owner has to
// call refilter before the list shows anything.
InstrumentPanel::PluginPicker::PluginPicker (juce::KnownPluginList& list)
    : knownList (list),
      filterEditor (juce::String(), 0),
      pluginListBox (juce::String(), nullptr)
{
    filterEditor.setTextToShowWhenEmpty (filterHint, juce::Colours::white.withAlpha (0.35f));
    filterEditor.onTextChange = [this] { refilter(); };
    filterEditor.onReturnKey = [this] { pickSelectedOrFirst(); };
    addAndMakeVisible (filterEditor);

    pluginListBox.setModel (this);
    pluginListBox.setRowHeight (rowHeight);
    pluginListBox.updateContent();
    pluginListBox.setColour (juce::ListBox::backgroundColourId, listBackground);
    addAndMakeVisible (pluginListBox);
}

InstrumentPanel::PluginPicker::~PluginPicker()
{
    // Detaches the model so the list box makes no further calls into this object while it is torn
    // down.
    pluginListBox.setModel (nullptr);
}

juce::StringArray InstrumentPanel::PluginPicker::splitKeywords (const juce::String& filterText)
{
    juce::StringArray runs;
    // Quote characters keep a quoted run with blanks together as one token but stay in it, so they
    // are stripped below; the filter text "Grand Piano" soft yields the keywords Grand Piano and
    // soft.
    runs.addTokens (filterText, breakCharacters, "\"");

    juce::StringArray keywords;
    for (const auto& run : runs)
    {
        const auto keyword = run.removeCharacters ("\"");
        // A pair of quotes with nothing between them leaves an empty string, which is dropped
        // here.
        if (keyword.isNotEmpty())
            keywords.add (keyword);
    }

    return keywords;
}

bool InstrumentPanel::PluginPicker::matchesKeywords (const juce::PluginDescription& type, const juce::StringArray& keywords)
{
    // The four fields are joined with blanks into one text, so each keyword needs only one search.
    const auto searched = type.name + " " + type.manufacturerName + " " + type.pluginFormatName + " " + type.category;

    // With no keywords all_of returns true, so an empty filter keeps every type.
    return std::all_of (keywords.begin(), keywords.end(),
                        [&searched] (const juce::String& keyword) { return searched.contains (keyword); });
}

juce::String InstrumentPanel::PluginPicker::detailText (const juce::PluginDescription& type)
{
    auto details = type.manufacturerName + detailSeparator + type.pluginFormatName;
    if (type.isInstrument)
        details += detailSeparator + "instrument";
    return details;
}

void InstrumentPanel::PluginPicker::refilter()
{
    // clearQuick empties the array but keeps its storage for the refill.
    shownTypes.clearQuick();

    const auto keywords = splitKeywords (filterEditor.getText());

    // The check against this plug-in compares the exact name only.
    for (const auto& type : knownList.getTypes())
        if (type.name != thisPluginName && matchesKeywords (type, keywords))
            shownTypes.add (type);

    std::sort (shownTypes.begin(), shownTypes.end(), [] (const juce::PluginDescription& a, const juce::PluginDescription& b)
    {
        return a.name.compareIgnoreCase (b.name) < 0;
    });

    // The list box must learn the new row count before a row can be selected.
    pluginListBox.updateContent();

    if (shownTypes.isEmpty())
        pluginListBox.deselectAllRows();
    else
        pluginListBox.selectRow (0);

    pluginListBox.repaint();
}

void InstrumentPanel::PluginPicker::resized()
{
    auto area = getLocalBounds();
    filterEditor.setBounds (area.removeFromTop (std::min (area.getHeight(), filterHeight)));
    area.removeFromTop (filterGap);
    pluginListBox.setBounds (area);
}

int InstrumentPanel::PluginPicker::getNumRows()
{
    return shownTypes.size();
}

void InstrumentPanel::PluginPicker::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // JUCE may ask to paint rows past the end of the list, so those are left blank.
    if (! juce::isPositiveAndBelow (row, shownTypes.size()))
        return;

    const auto& type = shownTypes.getReference (row);

    if (rowIsSelected)
        g.fillAll (selectedRow);

    g.setColour (juce::Colours::white.withAlpha (0.9f));
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    // The name takes the left 60 percent less a margin: at a width of 500 it starts at 8 and is
    // 288 wide, and the details start at 300, are 192 wide and are right-aligned. The final true
    // ends text that does not fit with an ellipsis.
    g.drawText (type.name, nameLeft, 0, (width * 6) / 10 - 12, height, juce::Justification::centredLeft, true);

    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.setFont (juce::Font (12.0f, juce::Font::plain));
    g.drawText (detailText (type), (width * 6) / 10, 0, (width * 4) / 10 - 8, height, juce::Justification::centredRight, true);
}

void InstrumentPanel::PluginPicker::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    pickRow (row);
}

void InstrumentPanel::PluginPicker::returnKeyPressed (int lastRowSelected)
{
    pickRow (lastRowSelected);
}

void InstrumentPanel::PluginPicker::pickRow (int row)
{
    // Rejects -1 and other out-of-range rows, and does nothing when no handler is set.
    if (! juce::isPositiveAndBelow (row, shownTypes.size()) || onPick == nullptr)
        return;

    // A copy: what the pick sets off may rebuild the list.
    const auto chosen = shownTypes.getReference (row);
    onPick (chosen);
}

void InstrumentPanel::PluginPicker::pickSelectedOrFirst()
{
    // getSelectedRow gives -1 when nothing is selected, so Return in the filter then picks the
    // first row; on an empty list pickRow rejects row 0.
    const int row = std::max (pluginListBox.getSelectedRow (0), 0);
    pickRow (row);
}
