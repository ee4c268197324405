#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/** The per-user settings file ("TessavoHost.settings") that every TessavoHost instance in every
    process shares. Each change is merged into the file as it stands on disk at that moment, under
    a lock held across processes, so that one instance's write never erases a key that another
    instance wrote meanwhile. */
class SharedSettingsFile : public juce::PropertiesFile
{
public:
    SharedSettingsFile();
    ~SharedSettingsFile() override;

    /** The options the file is opened with; the folder is the per-user application-data folder. */
    static juce::PropertiesFile::Options fileOptions();

    /** Where the settings live: on Linux ~/.config/TessavoHost/TessavoHost.settings. */
    static juce::File defaultLocation();

    /** Replaces one value with what `change` makes of it as the file holds it at this moment, in
        one step under the file's lock, so that a list kept in one value (the user's curve presets)
        can be edited by several instances without one erasing another's entries. Nothing is
        written when the change leaves the value as it was. Returns the value now stored. */
    juce::String updateValue (const juce::String& key, const std::function<juce::String (const juce::String&)>& change);

    /** The value as the file holds it at this moment (this copy is brought up to date with it). */
    juce::String readStoredValue (const juce::String& key);

protected:
    /** Called by every value change: writes that one change into the file at once. */
    void propertyChanged() override;

private:
    /** Reloads the file under its lock, lets `edit` change the values, and writes them when `edit`
        asks for it (returns true). */
    void mergeWithFile (const std::function<bool (juce::StringPairArray&)>& edit);

    /** The values as this copy last read or wrote them, to tell its own changes from the file's. */
    juce::StringPairArray lastSynced;
    juce::InterProcessLock fileLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedSettingsFile)
};
