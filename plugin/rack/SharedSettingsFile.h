#pragma once

#include <juce_data_structures/juce_data_structures.h>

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

protected:
    /** Called by every value change: writes that one change into the file at once. */
    void propertyChanged() override;

private:
    /** The values as this copy last read or wrote them, to tell its own changes from the file's. */
    juce::StringPairArray lastSynced;
    juce::InterProcessLock fileLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedSettingsFile)
};
