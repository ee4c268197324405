#pragma once

#include "InstrumentPanel.h"

#include <functional>

/** The list from which the user picks a plug-in type for a slot: a filter box above the known
    plug-in types that contain every keyword typed, sorted by name, never TessavoHost itself. */
class InstrumentPanel::PluginPicker : public juce::Component,
                                      private juce::ListBoxModel
{
public:
    explicit PluginPicker (juce::KnownPluginList& knownList);
    ~PluginPicker() override;

    /** Rebuilds the list from the known plug-in types and the filter text; selects the first row. */
    void refilter();

    /** The keywords of a filter text: runs between blanks, line feeds, carriage returns and tabs;
        double quotes hold a run with blanks together and are then dropped, so that "Grand Piano"
        in quotes finds that name. Empty keywords are left out. */
    static juce::StringArray splitKeywords (const juce::String& filterText);

    /** Whether a type stays in the list for these keywords: each occurs, case significant, in its
        name, maker, format or category. */
    static bool matchesKeywords (const juce::PluginDescription& type, const juce::StringArray& keywords);

    /** The right-hand column of a row: maker, format and, for instruments, "instrument". */
    static juce::String detailText (const juce::PluginDescription& type);

    void resized() override;

    /** Called with the type the user chose (double-click, Return). */
    std::function<void (const juce::PluginDescription&)> onPick;

    juce::TextEditor& getFilterEditor() noexcept                     { return filterEditor; }
    juce::ListBox& getListBox() noexcept                             { return pluginListBox; }
    const juce::Array<juce::PluginDescription>& getShownTypes() const noexcept { return shownTypes; }

    // ListBoxModel (public for tests that paint rows and press keys directly).
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;

private:
    void pickRow (int row);
    void pickSelectedOrFirst();

    juce::KnownPluginList& knownList;
    juce::TextEditor filterEditor;
    juce::ListBox pluginListBox;
    juce::Array<juce::PluginDescription> shownTypes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPicker)
};
