// A shared library that stands where the plug-in's library stands: it links the plug-in's code the
// same way and asks it, from inside a loaded module, where the scanner program is and to scan one
// file with the production scanner. The tests load it with dlopen, as a host loads TessavoHost.so.
#include <rack/OutOfProcessScanner.h>
#include <rack/Platform.h>

#include <cstring>

extern "C" __attribute__ ((visibility ("default"))) void probeScannerProgramPath (char* buffer, int size)
{
    std::strncpy (buffer, platform::scannerProgramFile().getFullPathName().toRawUTF8(), (size_t) size - 1);
    buffer[size - 1] = 0;
}

extern "C" __attribute__ ((visibility ("default"))) int probeScanFile (const char* file)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    createOutOfProcessScanner()->findPluginTypesFor (format, found, juce::String::fromUTF8 (file));
    return found.size();
}
