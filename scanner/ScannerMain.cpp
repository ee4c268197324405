// TessavoHostScanner: scans one plug-in file in a process of its own and writes the plug-in types it
// finds to a result file, so that a plug-in that crashes or hangs while it is loaded takes down only
// this process, never the host. It prints nothing and reports through its exit code.
#include <juce_audio_processors/juce_audio_processors.h>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
 #pragma comment (lib, "shell32.lib")
#endif

namespace
{
constexpr int exitResultWritten = 0;
constexpr int exitTooFewArguments = 2;
constexpr int exitResultNotWritten = 3;

/** The command line's arguments after the program's name, as Unicode text. Windows hands main() its
    arguments in the ANSI code page, which cannot hold every path; the wide command line can. */
juce::StringArray commandLineArguments ([[maybe_unused]] int argc, [[maybe_unused]] char* argv[])
{
    juce::StringArray arguments;

   #if JUCE_WINDOWS
    int count = 0;

    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            arguments.add (juce::String (wide[i]));

        LocalFree (wide);
    }
   #else
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
   #endif

    return arguments;
}
} // namespace

int main (int argc, char* argv[])
{
    const auto arguments = commandLineArguments (argc, argv);

    if (arguments.size() < 2)
        return exitTooFewArguments;

    // Plug-ins expect to be loaded on JUCE's message thread; no message loop is run.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto& pluginFileOrIdentifier = arguments[0];
    const juce::File resultFile (arguments[1]);

    bool written = false;

    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, pluginFileOrIdentifier);

        juce::XmlElement root ("PLUGINS");

        for (auto* type : types)
            root.addChildElement (type->createXml().release());

        // replaceWithText writes beside the target and then moves the file over it, so the
        // plug-in never reads a half-written result. Where nothing can be written beside it, it is
        // not tried: JUCE would assert about it, which a debug build prints.
        const auto folder = resultFile.getParentDirectory();
        written = folder.isDirectory() && folder.hasWriteAccess()
                  && resultFile.replaceWithText (root.toString (juce::XmlElement::TextFormat()),
                                                 false, false, "\r\n");
    }

    return written ? exitResultWritten : exitResultNotWritten;
}
