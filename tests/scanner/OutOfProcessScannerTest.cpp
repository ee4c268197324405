// Out-of-process scanning driven the way the plug-in manager drives it: a known-plug-in list with
// the custom scanner, scanning file by file with scanAndAddFile and a VST3 format, on real plug-in
// files, real scanner processes and real temporary files.
#include "scanner/ScanTestSupport.h"

#include <plugin/rack/OutOfProcessScanner.h>

#include <atomic>
#include <dlfcn.h>

namespace
{
// Long enough for any real scan on a loaded machine; short enough that a hanging plug-in costs
// seconds, not the production minute.
constexpr int shortTimeoutMs = 3000;

// Each test gets a private temporary folder, a VST3 format and a KnownPluginList. useScanner
// installs the out-of-process scanner on the list, and scan passes one file through the list
// exactly as the plug-in manager does.
class OutOfProcessScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Scans create their result files in this folder (PathWithSpacesArrivesAsOneArgument
        // checks this). Because the folder is private, TearDown's leftover check sees only files
        // from this test.
        tempFolder = scantest::usePrivateTempFolder();
        home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    void TearDown() override
    {
        // Whatever happened, no scan may leave a result file or a child process behind.
        EXPECT_TRUE (scantest::leftoverResultFiles (tempFolder).isEmpty());
        EXPECT_TRUE (scantest::noChildProcessLeft());
    }

    void useScanner (const juce::File& program, int timeoutMs = shortTimeoutMs)
    {
        // From here on, scanAndAddFile on the list runs through this scanner, which starts a
        // program with the given timeout.
        list.setCustomScanner (createOutOfProcessScanner (program, timeoutMs));
    }

    /** Scans one file as the plug-in manager does and returns the names of the types it found. */
    juce::StringArray scan (const juce::File& file)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        // true skips a file the list already has up to date. found receives only the types that
        // this call produced.
        list.scanAndAddFile (file.getFullPathName(), true, found, format);

        juce::StringArray names;
        for (auto* type : found)
            names.add (type->name);
        return names;
    }

    // The names come back in the list's own order, which the tests expect to differ from the order
    // a single scan reports.
    juce::StringArray namesInList() const
    {
        juce::StringArray names;
        for (auto& type : list.getTypes())
            names.add (type.name);
        return names;
    }

    // This member is declared first, so JUCE is initialised before the format and the list are
    // built and shut down only after they are destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File tempFolder, home;
    juce::VST3PluginFormat format;
    juce::KnownPluginList list;
};

//==============================================================================
// Every zam-plugins bundle gives out of process exactly what JUCE finds in process.
TEST_F (OutOfProcessScanTest, ZamPluginsFolderScannedCompletely)
{
    const juce::File zamFolder ("/usr/lib/vst3");
    const auto bundles = zamFolder.findChildFiles (juce::File::findDirectories, false, "Zam*.vst3");
    // The test needs at least 17 installed Zam bundles, so a missing package fails here and not as
    // an empty comparison later.
    ASSERT_GE (bundles.size(), 17);

    // A whole folder of real plug-ins is scanned, so the longer scannerTimeoutMs is used instead
    // of shortTimeoutMs.
    useScanner (scantest::builtScanner(), scannerTimeoutMs);

    // The plug-in manager's own scanning loop.
    juce::PluginDirectoryScanner directoryScanner (list, format, juce::FileSearchPath (zamFolder.getFullPathName()),
                                                   true, home.getChildFile ("crashed.txt"), false);
    juce::String nameBeingScanned;
    // true skips files already in the list. The loop body is empty because scanNextFile does all
    // the work and returns false once no files remain.
    while (directoryScanner.scanNextFile (true, nameBeingScanned))
    {
    }

    EXPECT_TRUE (directoryScanner.getFailedFiles().isEmpty()) << directoryScanner.getFailedFiles().joinIntoString (", ");

    // This check runs before the reference scan below, which does load every bundle into this
    // process, so the out-of-process path must have loaded none of them.
    for (auto& bundle : bundles)
        EXPECT_FALSE (scantest::loadedInThisProcess (bundle)) << bundle.getFullPathName();

    // The reference: JUCE's own scan of the same files in this process.
    juce::Array<juce::PluginDescription> expected;
    for (auto& bundle : bundles)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle.getFullPathName());
        EXPECT_FALSE (found.isEmpty()) << bundle.getFullPathName();
        for (auto* type : found)
            expected.add (*type);
    }

    // infoUpdateTime records when a scan ran and differs between the two scans, so it is removed
    // before the XML is compared.
    const auto withoutScanTime = [] (const juce::PluginDescription& d)
    {
        auto xml = d.createXml();
        xml->removeAttribute ("infoUpdateTime");
        return xml->toString();
    };

    const auto actual = list.getTypes();
    ASSERT_EQ (actual.size(), expected.size());

    for (auto& e : expected)
    {
        // isDuplicateOf pairs the descriptions by identity. The XML comparison then requires every
        // other field to match exactly.
        const auto match = std::find_if (actual.begin(), actual.end(),
                                         [&] (const juce::PluginDescription& a) { return a.isDuplicateOf (e); });
        ASSERT_NE (match, actual.end()) << e.name;
        EXPECT_EQ (withoutScanTime (*match), withoutScanTime (e));
    }

    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
}

//==============================================================================
struct MisbehaviourCase
{
    const char* name;
    // This is a function and not a File, so the bundle path is worked out when the test runs
    // rather than during static initialisation.
    juce::File (*bundle)();
};

void PrintTo (const MisbehaviourCase& c, std::ostream* os) { *os << c.name; }

const MisbehaviourCase misbehaviourCases[] = {
    { "CrashesWhileScanned", scantest::crashBundle },
    { "CrashesWhileUnloaded", scantest::unloadCrashBundle },   // its result file is written first
    { "HangsWhileScanned", scantest::hangBundle },
};

class MisbehavingPlugin : public OutOfProcessScanTest, public ::testing::WithParamInterface<MisbehaviourCase>
{
};

TEST_P (MisbehavingPlugin, YieldsNoTypesAndLaterFilesAreStillScanned)
{
    // The short timeout means the hanging case costs about three seconds.
    useScanner (scantest::builtScanner());

    // The misbehaving bundle yields no types, and it is not loaded here, so no in-process scan
    // took its place.
    EXPECT_EQ (scan (GetParam().bundle()), juce::StringArray());
    EXPECT_FALSE (scantest::loadedInThisProcess (GetParam().bundle()));

    // The scanner keeps working after the failure. The two-class bundle reports Zeta before Alpha,
    // and namesInList below expects a different order.
    EXPECT_EQ (scan (scantest::spacedBundle()), juce::StringArray ("Scan Spaced Fixture"));
    EXPECT_EQ (scan (scantest::twoClassBundle()), juce::StringArray ("Scan Pair Zeta", "Scan Pair Alpha"));

    EXPECT_EQ (namesInList(), juce::StringArray ("Scan Pair Alpha", "Scan Pair Zeta", "Scan Spaced Fixture"));
    // No file is blacklisted, not even the one that crashed or hung.
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Fixtures, MisbehavingPlugin, ::testing::ValuesIn (misbehaviourCases),
                          [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
// Stand-in scanner programs that end in each way the plug-in must tell apart. $2 is the result file.
struct EndingCase
{
    const char* name;
    const char* script;
    // These are the names expected from a scan, in order. An empty list means the result must be
    // ignored.
    std::vector<const char*> types;
};

void PrintTo (const EndingCase& c, std::ostream* os) { *os << c.name; }

// The macro joins with the neighbouring literals into one single-quoted echo argument.
#define TWO_PLUGINS "<PLUGINS><PLUGIN name=\"First\" format=\"VST3\"/><PLUGIN name=\"Second\" format=\"VST3\"/></PLUGINS>"

// A result counts only when the exit code is zero and the file holds XML. Any root tag is
// accepted, and only its PLUGIN children count. A non-zero exit, a signal, a missing, empty or
// non-XML file, or a hang after writing all yield nothing. exec sleep replaces the shell, so the
// process that hangs is the child itself and must be ended on timeout.
const EndingCase endingCases[] = {
    { "TwoPluginsInOrder",       "echo '" TWO_PLUGINS "' > \"$2\"",                                  { "First", "Second" } },
    { "EmptyRoot",               "echo '<PLUGINS/>' > \"$2\"",                                       {} },
    { "OnlyPluginChildrenCount", "echo '<PLUGINS><PLUGIN name=\"A\"/><OTHER name=\"B\"/><PLUGIN name=\"C\"/></PLUGINS>' > \"$2\"",
                                                                                                     { "A", "C" } },
    { "AnyRootTag",              "echo '<RESULT><PLUGIN name=\"A\"/></RESULT>' > \"$2\"",            { "A" } },
    { "ExitThreeWithResult",     "echo '" TWO_PLUGINS "' > \"$2\"; exit 3",                          {} },
    { "ExitTwoWithResult",       "echo '" TWO_PLUGINS "' > \"$2\"; exit 2",                          {} },
    { "CrashAfterResult",        "echo '" TWO_PLUGINS "' > \"$2\"; kill -SEGV $$",                   {} },
    { "KilledAfterResult",       "echo '" TWO_PLUGINS "' > \"$2\"; kill -KILL $$",                   {} },
    { "NoResult",                "exit 0",                                                           {} },
    { "EmptyResult",             ": > \"$2\"",                                                       {} },
    { "NotXml",                  "echo 'PLUGIN First' > \"$2\"",                                     {} },
    { "HangAfterResult",         "echo '" TWO_PLUGINS "' > \"$2\"; exec sleep 60",                   {} },
};

class ScannerEnding : public OutOfProcessScanTest, public ::testing::WithParamInterface<EndingCase>
{
};

TEST_P (ScannerEnding, OnlyAResultAfterExitCodeZeroCounts)
{
    // The script receives the scanner's arguments, with the result file as $2 (see the comment
    // above EndingCase).
    useScanner (scantest::writeScript (home.getChildFile ("scanner.sh"), GetParam().script));

    juce::StringArray expected;
    for (auto* type : GetParam().types)
        expected.add (type);

    // The bundle path does not have to exist, because none of the scripts looks at it.
    EXPECT_EQ (scan (home.getChildFile ("Some Plugin.vst3")), expected);
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Endings, ScannerEnding, ::testing::ValuesIn (endingCases),
                          [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
TEST_F (OutOfProcessScanTest, PathWithSpacesArrivesAsOneArgument)
{
    const auto record = home.getChildFile ("arguments.txt");
    // The wrapper records its argument count and each argument, then execs the real scanner with
    // the same arguments, so the scan still happens.
    useScanner (scantest::writeScript (home.getChildFile ("recording scanner.sh"),
                                       "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                                           + record.getFullPathName() + "'\n"
                                       "exec '" + scantest::builtScanner().getFullPathName() + "' \"$@\""));

    const auto bundle = scantest::spacedBundle();
    ASSERT_TRUE (bundle.getFullPathName().contains (" "));

    EXPECT_EQ (scan (bundle), juce::StringArray ("Scan Spaced Fixture"));
    EXPECT_EQ (list.getTypes()[0].fileOrIdentifier, bundle.getFullPathName());

    const auto lines = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
    // Exactly two arguments must arrive: the bundle path with its spaces intact, and the result
    // file.
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "2");
    EXPECT_EQ (lines[1], bundle.getFullPathName());
    // The result file must sit in the private temporary folder and end in .tesscan.
    EXPECT_EQ (juce::File (lines[2]).getParentDirectory(), tempFolder);
    EXPECT_TRUE (lines[2].endsWith (".tesscan"));
}

//==============================================================================
struct FallbackCase
{
    const char* name;
    bool folderOfThatName;
};

void PrintTo (const FallbackCase& c, std::ostream* os) { *os << c.name; }

const FallbackCase fallbackCases[] = { { "ProgramMissing", false }, { "FolderInItsPlace", true } };

class InProcessFallback : public OutOfProcessScanTest, public ::testing::WithParamInterface<FallbackCase>
{
};

TEST_P (InProcessFallback, ScansInThisProcess)
{
    // The path has the scanner's file name but lies in the home folder, where either nothing or a
    // directory takes its place.
    const auto program = home.getChildFile (scantest::builtScanner().getFileName());
    if (GetParam().folderOfThatName)
    {
        ASSERT_TRUE (program.createDirectory());
    }

    useScanner (program);

    // Even without a usable scanner program the types are still found, and 651 shows this came
    // from loading the bundle into this process.
    EXPECT_EQ (scan (scantest::twoClassBundle()), juce::StringArray ("Scan Pair Zeta", "Scan Pair Alpha"));
    EXPECT_TRUE (scantest::loadedInThisProcess (scantest::twoClassBundle()));
}

INSTANTIATE_TEST_SUITE_P (Scanner, InProcessFallback, ::testing::ValuesIn (fallbackCases),
                          [] (const auto& p) { return std::string (p.param.name); });

//==============================================================================
// The plug-in never scans a path with its own name in it; the same name in other letters is
// an ordinary path.
TEST_F (OutOfProcessScanTest, PathContainingTessavoHostStartsNoProcess)
{
    // Only the wrapper creates the marker, so its presence shows that a scanner process was
    // started.
    const auto marker = home.getChildFile ("scanner started");
    useScanner (scantest::writeScript (home.getChildFile ("marking scanner.sh"),
                                       "touch '" + marker.getFullPathName() + "'\n"
                                       "exec '" + scantest::builtScanner().getFullPathName() + "' \"$@\""));

    const auto copyInto = [] (const juce::File& folder)
    {
        const auto target = folder.getChildFile (scantest::twoClassBundle().getFileName());
        EXPECT_TRUE (scantest::twoClassBundle().copyDirectoryTo (target));
        return target;
    };

    // A folder name containing TessavoHost gives no types and leaves no marker. The case-changed
    // name below is scanned normally, so the match is case-sensitive.
    EXPECT_EQ (scan (copyInto (home.getChildFile ("MyTessavoHostPlugins"))), juce::StringArray());
    EXPECT_FALSE (marker.exists());

    EXPECT_EQ (scan (copyInto (home.getChildFile ("MyTessavohostPlugins"))),
               juce::StringArray ("Scan Pair Zeta", "Scan Pair Alpha"));
    EXPECT_TRUE (marker.exists());
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
}

//==============================================================================
// Cancel in the plug-in manager (or closing its editor) stops JUCE's scanning job: the wait for a
// hanging plug-in must end then, not after the full minute.
TEST_F (OutOfProcessScanTest, CancelStopsTheScannerAndAddsNothing)
{
    // The long timeout is used here, and removeJob allows only half of it, so an early end can
    // come only from the stop request and not from the timeout.
    useScanner (scantest::builtScanner(), scannerTimeoutMs);

    // The job runs scan on a pool thread, as JUCE's scanning job does; found stays -1 until the
    // scan has returned.
    struct ScanJob final : juce::ThreadPoolJob
    {
        explicit ScanJob (std::function<int()> scanToRun) : ThreadPoolJob ("scan"), scanHangingPlugin (std::move (scanToRun)) {}

        JobStatus runJob() override
        {
            found = scanHangingPlugin();
            finished = true;
            return jobHasFinished;
        }

        std::function<int()> scanHangingPlugin;
        std::atomic<int> found { -1 };
        std::atomic<bool> finished { false };
    };

    juce::ThreadPool pool (1);
    ScanJob job ([this] { return scan (scantest::hangBundle()).size(); });
    pool.addJob (&job, false);

    // Wait until the scanner process is up and stuck in the plug-in.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! scantest::childProcessRunning() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    ASSERT_TRUE (scantest::childProcessRunning());
    // The extra pause gives the child time to reach the plug-in before the job is removed.
    juce::Thread::sleep (200);

    // What the plug-in manager's scanner does when it is cancelled or destroyed.
    EXPECT_TRUE (pool.removeJob (&job, true, scannerTimeoutMs / 2));
    // removeJob asks the job to stop and waits up to half the timeout. The job must have finished
    // in that time with zero types, and the list must be left unchanged.
    EXPECT_TRUE (job.finished);
    EXPECT_EQ (job.found, 0);
    EXPECT_TRUE (list.getTypes().isEmpty());
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
}

//==============================================================================
// The plug-in finds the scanner beside its own library file, wherever the host loaded it from.
TEST_F (OutOfProcessScanTest, BuiltBundleCarriesTheScannerBesideItsLibrary)
{
    // This is the built plug-in's library inside its bundle; the scanner copy must sit next to it
    // with the same contents as the built scanner.
    const auto library = juce::File (TESSAVO_BUNDLE_PATH).getChildFile ("Contents/x86_64-linux/TessavoHost.so");
    ASSERT_TRUE (library.existsAsFile());

    const auto bundledScanner = library.getSiblingFile ("TessavoHostScanner");
    ASSERT_TRUE (bundledScanner.existsAsFile());
    EXPECT_TRUE (bundledScanner.hasIdenticalContentTo (scantest::builtScanner()));

    useScanner (bundledScanner);
    EXPECT_EQ (scan (scantest::twoClassBundle()), juce::StringArray ("Scan Pair Zeta", "Scan Pair Alpha"));
}

TEST_F (OutOfProcessScanTest, ProductionScannerLooksBesideTheLoadedModule)
{
    const juce::File probe (TESSAVO_SCANNER_PROBE);
    // The probe is a shared library that exports two C functions, looked up by name below.
    // RTLD_LOCAL keeps its symbols out of this process's global namespace.
    auto* module = dlopen (probe.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();

    using PathFunction = void (*) (char*, int);
    using ScanFunction = int (*) (const char*);
    auto scannerPath = reinterpret_cast<PathFunction> (dlsym (module, "probeScannerProgramPath"));
    auto scanFile = reinterpret_cast<ScanFunction> (dlsym (module, "probeScanFile"));
    ASSERT_NE (scannerPath, nullptr);
    ASSERT_NE (scanFile, nullptr);

    // The buffer is zeroed and its size is passed in, so the function can bound what it writes.
    char path[4096] {};
    scannerPath (path, (int) sizeof (path));
    // The path the function reports must lie beside the probe module, not beside this test
    // executable.
    EXPECT_EQ (juce::String::fromUTF8 (path), probe.getSiblingFile ("TessavoHostScanner").getFullPathName());

    // The function reports two types for the two-class bundle and does so without loading the
    // bundle here.
    EXPECT_EQ (scanFile (scantest::twoClassBundle().getFullPathName().toRawUTF8()), 2);
    EXPECT_FALSE (scantest::loadedInThisProcess (scantest::twoClassBundle()));
}

// In this test executable, the module holding the code is the executable: the build puts a copy of
// the scanner beside it.
TEST_F (OutOfProcessScanTest, ProductionScannerInATestExecutable)
{
    const auto besideTests = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                 .getSiblingFile ("TessavoHostScanner");
    ASSERT_TRUE (besideTests.existsAsFile());

    // With no arguments, the production program path and timeout are used.
    list.setCustomScanner (createOutOfProcessScanner());
    // The bundle that crashes while unloading yields nothing, and the next file is still scanned
    // out of process.
    EXPECT_EQ (scan (scantest::unloadCrashBundle()), juce::StringArray());
    EXPECT_EQ (scan (scantest::twoClassBundle()), juce::StringArray ("Scan Pair Zeta", "Scan Pair Alpha"));
    EXPECT_FALSE (scantest::loadedInThisProcess (scantest::twoClassBundle()));
}
} // namespace
