#include "Platform.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <dlfcn.h>
 #include <climits>
 #include <cstdlib>
#endif

namespace platform
{
juce::String scannerProgramName()
{
   #if JUCE_WINDOWS
    return "TessavoHostScanner.exe";
   #else
    return "TessavoHostScanner";
   #endif
}

juce::File ownModuleFile()
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // Ask the dynamic loader which file the address of this very function came from, so that
    // the answer is the plug-in's library, not the host's executable.
    Dl_info info {};
    if (dladdr (reinterpret_cast<const void*> (&ownModuleFile), &info) != 0 && info.dli_fname != nullptr)
        return juce::File (juce::String::fromUTF8 (info.dli_fname));
   #endif

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

juce::File scannerProgramFile()
{
    return ownModuleFile().getSiblingFile (scannerProgramName());
}

juce::File ownBundleFolder()
{
    const auto module = ownModuleFile();

    // <name>.vst3/Contents/<architecture>/<name>.so (Linux), .../Contents/MacOS/<name> (macOS),
    // <name>.vst3/Contents/<architecture>/<name>.vst3 (Windows).
    for (auto folder = module.getParentDirectory(); folder != folder.getParentDirectory(); folder = folder.getParentDirectory())
        if (folder.hasFileExtension (".vst3"))
            return folder;

    return module;
}

juce::File canonicalFile (const juce::File& file)
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    char resolved[PATH_MAX] {};
    if (realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
        return juce::File (juce::String::fromUTF8 (resolved));
   #endif

    return file;
}

void keepOwnModuleLoaded()
{
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // A second reference that is never given back, marked so that the loader never unloads the
    // library; it points at the library that is already loaded, nothing else is opened.
    Dl_info info {};
    if (dladdr (reinterpret_cast<const void*> (&keepOwnModuleLoaded), &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
   #endif
}

juce::File userApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
} // namespace platform
