// The scanner program run as the plug-in runs it: a real process on real plug-in files, judged by
// its exit code, the result file and the (absent) output.
#include "scanner/ScanTestSupport.h"

namespace
{
// One description the result file must hold, in order: its plug-in name and its output channel
// count.
struct ExpectedType
{
    const char* name;
    int outputs;
};

// The two-class fixture lists "Zeta" before "Alpha" in its factory; a scan keeps factory order.
const std::vector<ExpectedType> twoClassTypes { { "Scan Pair Zeta", 2 }, { "Scan Pair Alpha", 1 } };

// Whether the case expects the run to leave a freshly written result file.
enum class Result { none, written };

struct ProgramCase
{
    const char* name;
    std::vector<const char*> arguments;   // "{twoClass}", "{missing}", "{result}", "{other}", "{unwritable}"
    // When true, the result file is filled with staleText before the run, so the case checks that
    // it is replaced, emptied or left untouched.
    bool resultExistsBefore;
    // In the table, 2 goes with fewer than two arguments and 3 with a result path that cannot be
    // written; every other case expects 0.
    int exitCode;
    Result result;
    std::vector<ExpectedType> types;
};

// Lets GoogleTest print a failing parameter by its case name instead of as raw bytes.
void PrintTo (const ProgramCase& c, std::ostream* os) { *os << c.name; }

// A plug-in file that does not exist still gives exit code 0 and an empty PLUGINS list. Only a
// short command line or an unwritable result path leave no new file.
const ProgramCase programCases[] = {
    { "NoArguments",           {},                                            false, 2, Result::none,    {} },
    { "OnlyThePluginFile",     { "{twoClass}" },                              false, 2, Result::none,    {} },
    { "OnlyTheResultFile",     { "{result}" },                                false, 2, Result::none,    {} },
    { "TwoClasses",            { "{twoClass}", "{result}" },                  false, 0, Result::written, twoClassTypes },
    { "ThirdArgumentIgnored",  { "{twoClass}", "{result}", "{other}" },       false, 0, Result::written, twoClassTypes },
    { "MissingPluginFile",     { "{missing}", "{result}" },                   false, 0, Result::written, {} },
    { "UnwritableResult",      { "{twoClass}", "{unwritable}" },              false, 3, Result::none,    {} },
    { "ExistingResultReplaced", { "{twoClass}", "{result}" },                 true,  0, Result::written, twoClassTypes },
    { "ExistingResultEmptied", { "{missing}", "{result}" },                   true,  0, Result::written, {} },
};

class ScannerProgramTest : public ::testing::TestWithParam<ProgramCase>
{
protected:
    void SetUp() override
    {
        // Sends this process's and the scanner's temporary files (the scanner inherits environ
        // through runProgram) to HOME/tmp, so they never show up in workFolder's listing.
        scantest::usePrivateTempFolder();
        workFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("work", "");
        ASSERT_TRUE (workFolder.createDirectory());
    }

    // The path for {unwritable} lies in a folder that is never created, and the path for {missing}
    // names a bundle that does not exist.
    juce::String resolve (juce::String token) const
    {
        return token.replace ("{twoClass}", scantest::twoClassBundle().getFullPathName())
                    .replace ("{missing}", workFolder.getChildFile ("No Such Plugin.vst3").getFullPathName())
                    .replace ("{result}", resultFile().getFullPathName())
                    .replace ("{other}", workFolder.getChildFile ("other.xml").getFullPathName())
                    .replace ("{unwritable}", workFolder.getChildFile ("missing folder/result.xml").getFullPathName());
    }

    juce::File resultFile() const { return workFolder.getChildFile ("result.xml"); }

    juce::File workFolder;
};

// An earlier, longer result that must not survive in any part.
const juce::String staleText = juce::String ("<PLUGINS><PLUGIN name=\"Stale\"/></PLUGINS>") + juce::String::repeatedString ("x", 20000);

TEST_P (ScannerProgramTest, ExitCodeResultFileAndSilence)
{
    const auto& c = GetParam();

    if (c.resultExistsBefore)
    {
        // When the scanner fails, this text must still be there unchanged. When it succeeds, none
        // of the text may remain.
        ASSERT_TRUE (resultFile().replaceWithText (staleText));
    }

    // runProgram spawns argv[0] as the path of the program to run, so it comes first and is
    // absolute.
    juce::StringArray arguments { scantest::builtScanner().getFullPathName() };
    for (auto* argument : c.arguments)
        arguments.add (resolve (argument));

    const auto run = scantest::runProgram (arguments, workFolder);

    // After a death by signal, WEXITSTATUS would mean nothing, so the case stops here.
    ASSERT_TRUE (WIFEXITED (run.status)) << "status " << run.status;
    EXPECT_EQ (WEXITSTATUS (run.status), c.exitCode);
    EXPECT_EQ (run.output, juce::String()) << "the scanner printed something";

    // Nothing but the result file may appear in the folder: no stray temporary file either.
    juce::StringArray namesInFolder;
    for (auto& file : workFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        namesInFolder.add (file.getFileName());

    // A failed run leaves an existing file in place, so the file is still expected. For example,
    // UnwritableResult expects an empty folder.
    const bool resultExpected = c.result == Result::written || c.resultExistsBefore;
    EXPECT_EQ (namesInFolder, resultExpected ? juce::StringArray { "result.xml" } : juce::StringArray {});

    if (c.result == Result::none)
    {
        if (c.resultExistsBefore)
        {
            EXPECT_EQ (resultFile().loadFileAsString(), staleText);
        }
        return;
    }

    juce::MemoryBlock bytes;
    // Loaded as raw bytes, so the text checked below is the bytes the scanner wrote.
    ASSERT_TRUE (resultFile().loadFileAsData (bytes));
    const auto text = bytes.toString();

    // 8-bit UTF-8 without a byte-order mark, with the XML declaration first, and "\r\n" line ends.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    // Each '\n' must follow a '\r' and each '\r' must come before a '\n'. For example, "a\r\nb"
    // passes, while "a\nb" fails at index 1.
    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
        if (text[i] == '\r')
        {
            ASSERT_TRUE (i + 1 < text.length() && text[i + 1] == '\n') << "bare carriage return at " << i;
        }
    }
    // Catches a tail of the longer stale file that a shorter new result would otherwise leave
    // behind.
    EXPECT_FALSE (text.contains ("Stale"));

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "PLUGINS");
    // This is an ASSERT so that the indexed loop below never asks for a child that does not exist.
    ASSERT_EQ (root->getNumChildElements(), (int) c.types.size());

    for (int i = 0; i < (int) c.types.size(); ++i)
    {
        auto* element = root->getChildElement (i);
        EXPECT_EQ (element->getTagName(), "PLUGIN");

        juce::PluginDescription description;
        ASSERT_TRUE (description.loadFromXml (*element));
        EXPECT_EQ (description.name, c.types[(size_t) i].name);
        EXPECT_EQ (description.numOutputChannels, c.types[(size_t) i].outputs);
        EXPECT_EQ (description.pluginFormatName, "VST3");
        // Every type comes from the two-class bundle, because only those cases list any types.
        EXPECT_EQ (description.fileOrIdentifier, scantest::twoClassBundle().getFullPathName());
    }
}

// The name lambda gives each instance its case name, as in
// CommandLines/ScannerProgramTest.ExitCodeResultFileAndSilence/TwoClasses.
INSTANTIATE_TEST_SUITE_P (CommandLines, ScannerProgramTest, ::testing::ValuesIn (programCases),
                          [] (const auto& p) { return std::string (p.param.name); });
} // namespace
