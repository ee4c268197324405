#include "SharedSettingsFile.h"

#include "Platform.h"

#include <mutex>

namespace
{
constexpr const char* applicationName = "TessavoHost";
constexpr const char* settingsSuffix = ".settings";
constexpr int lockTimeoutMs = 5000;

// POSIX record locks belong to the whole process, so two instances in one process would both
// "hold" the inter-process lock at once (and one's release would free the other's). This mutex
// orders the instances of one process before they contend with other processes.
std::mutex& inProcessFileMutex()
{
    static std::mutex mutex;
    return mutex;
}

// One lock per settings file and user: the lock file lives in a folder that every user shares.
juce::String lockNameFor (const juce::File& file)
{
    return "TessavoHostSettings-" + juce::String::toHexString (file.getFullPathName().hashCode64());
}

bool hasKey (const juce::StringPairArray& values, const juce::String& key)
{
    return values.getAllKeys().contains (key);
}
} // namespace

juce::PropertiesFile::Options SharedSettingsFile::fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = settingsSuffix;
    options.folderName = applicationName;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr; // the merge below takes its own lock around reading and writing
    return options;
}

juce::File SharedSettingsFile::defaultLocation()
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE's default on Linux is ~/<folder>; the per-user application-data folder is ~/.config.
    return platform::userApplicationDataFolder().getChildFile (applicationName)
                                                .getChildFile (juce::String (applicationName) + settingsSuffix);
   #else
    return fileOptions().getDefaultFile();
   #endif
}

SharedSettingsFile::SharedSettingsFile()
    : juce::PropertiesFile (defaultLocation(), fileOptions()),
      fileLock (lockNameFor (getFile()))
{
    lastSynced = getAllProperties();
}

SharedSettingsFile::~SharedSettingsFile() = default;

void SharedSettingsFile::propertyChanged()
{
    const juce::ScopedLock sl (getLock());

    const auto wanted = getAllProperties();

    juce::StringPairArray changed;
    for (int i = 0; i < wanted.size(); ++i)
    {
        const auto key = wanted.getAllKeys()[i];
        const auto value = wanted.getAllValues()[i];
        if (! hasKey (lastSynced, key) || lastSynced[key] != value)
            changed.set (key, value);
    }

    juce::StringArray removed;
    for (const auto& key : lastSynced.getAllKeys())
        if (! hasKey (wanted, key))
            removed.add (key);

    mergeWithFile ([&] (juce::StringPairArray& values)
    {
        for (int i = 0; i < changed.size(); ++i)
            values.set (changed.getAllKeys()[i], changed.getAllValues()[i]);

        for (const auto& key : removed)
            values.remove (juce::StringRef (key));

        return true;
    });
}

juce::String SharedSettingsFile::updateValue (const juce::String& key,
                                              const std::function<juce::String (const juce::String&)>& change)
{
    // The merge holds the file's locks while the change runs.
    juce::String result;
    mergeWithFile ([&] (juce::StringPairArray& values)
    {
        const auto stored = values[key];
        result = change (stored);

        if (result == stored && (hasKey (values, key) || result.isEmpty()))
            return false;

        values.set (key, result);
        return true;
    });

    return result;
}

juce::String SharedSettingsFile::readStoredValue (const juce::String& key)
{
    return updateValue (key, [] (const juce::String& stored) { return stored; });
}

void SharedSettingsFile::mergeWithFile (const std::function<bool (juce::StringPairArray&)>& edit)
{
    const juce::ScopedLock sl (getLock());
    auto& values = getAllProperties();

    const std::lock_guard<std::mutex> inProcess (inProcessFileMutex());
    // Without the lock (a stuck other process) the merge is still far better than a blind write.
    const bool lockedAcrossProcesses = fileLock.enter (lockTimeoutMs);

    values.clear();
    if (! reload())
        values = lastSynced; // an unreadable file: keep what this copy knew rather than nothing

    if (edit (values))
        save();

    lastSynced = values;

    if (lockedAcrossProcesses)
        fileLock.exit();
}
