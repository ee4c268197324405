#include "OutOfProcessScanner.h"

#include "ChildProcessRunner.h"
#include "Platform.h"

namespace
{
/** Scans each plug-in file by running the scanner program on it and reading the types it wrote. A
    crash, a hang (killed after the time-out), a non-zero exit code or the user's Cancel costs only
    that file's types. Always answers true, so JUCE never blacklists a file for it. */
class OutOfProcessScanner final : public juce::KnownPluginList::CustomScanner
{
public:
    OutOfProcessScanner (juce::File scannerProgramToUse, int timeoutMsToUse)
        : scannerProgram (std::move (scannerProgramToUse)), timeoutMs (timeoutMsToUse)
    {
    }

    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override
    {
        // Never scan ourselves, nor anything else carrying our name.
        if (fileOrIdentifier.contains ("TessavoHost"))
            return true;

        if (! scannerProgram.existsAsFile())
        {
            format.findAllTypesForFile (result, fileOrIdentifier);
            return true;
        }

        const auto resultFile = juce::File::createTempFile ("tesscan");

        {
            ChildProcessRunner child;

            if (child.start ({ scannerProgram.getFullPathName(), fileOrIdentifier, resultFile.getFullPathName() }))
            {
                // Cancel in the plug-in manager, or its closing, must not wait for a slow plug-in.
                if (! child.waitForExit (timeoutMs, [this] { return shouldExit(); }))
                    child.kill();
                else if (child.exitedWithSuccess())
                    readResult (resultFile, result);
            }
        }

        resultFile.deleteFile();
        return true;
    }

private:
    static void readResult (const juce::File& resultFile, juce::OwnedArray<juce::PluginDescription>& result)
    {
        const auto xml = juce::parseXML (resultFile.loadFileAsString());

        if (xml == nullptr)
            return;

        for (auto* element : xml->getChildIterator())
        {
            auto description = std::make_unique<juce::PluginDescription>();

            if (description->loadFromXml (*element))
                result.add (description.release());
        }
    }

    const juce::File scannerProgram;
    const int timeoutMs;
};
} // namespace

std::unique_ptr<juce::KnownPluginList::CustomScanner> createOutOfProcessScanner()
{
    return createOutOfProcessScanner (platform::scannerProgramFile(), scannerTimeoutMs);
}

std::unique_ptr<juce::KnownPluginList::CustomScanner> createOutOfProcessScanner (const juce::File& scannerProgram,
                                                                                 int timeoutMs)
{
    return std::make_unique<OutOfProcessScanner> (scannerProgram, timeoutMs);
}
