#include "Platform.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <dlfcn.h>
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

juce::File userApplicationDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}
} // namespace platform
