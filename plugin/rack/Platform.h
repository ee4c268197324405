#pragma once

#include <juce_core/juce_core.h>

/** The few things that differ between the operating systems the plug-in runs on. */
namespace platform
{
/** The scanner program's file name: "TessavoHostScanner.exe" on Windows, "TessavoHostScanner" elsewhere. */
juce::String scannerProgramName();

/** The library file (or executable) that holds this code: the plug-in's .so, .dll or bundle binary. */
juce::File ownModuleFile();

/** Where the scanner program is installed: beside the plug-in's library file. */
juce::File scannerProgramFile();

/** The plug-in bundle that holds this code (the ".vst3" folder around the library file), or the
    library file itself when it is not inside a bundle. */
juce::File ownBundleFolder();

/** The file with every symbolic link and "." or ".." in its path resolved, when it exists;
    otherwise the file as given. */
juce::File canonicalFile (const juce::File& file);

/** Keeps the library that holds this code loaded until the process ends, even when the host
    unloads it: for code that leaves a thread running in it that may outlive every instance. */
void keepOwnModuleLoaded();

/** The per-user application-data folder: %APPDATA% on Windows, ~/.config on Linux,
    ~/Library on macOS. */
juce::File userApplicationDataFolder();
} // namespace platform
