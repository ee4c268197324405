#pragma once

// Paths of the built scanner and scan fixtures, and small helpers that look at child processes and
// temporary files from the outside, for the scanner tests.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace scantest
{
inline juce::File fixtureBundle (const juce::String& target, const juce::String& bundleName)
{
    return juce::File (TESSAVO_FIXTURES_DIR)
        .getChildFile (target + "_artefacts")
        .getChildFile (TESSAVO_CONFIG)
        .getChildFile ("VST3")
        .getChildFile (bundleName + ".vst3");
}

inline juce::File fixtureBundle (const juce::String& name) { return fixtureBundle (name, name); }

inline juce::File twoClassBundle()     { return fixtureBundle ("ScanTwoClassFixture"); }
inline juce::File crashBundle()        { return fixtureBundle ("ScanCrashFixture"); }
inline juce::File unloadCrashBundle()  { return fixtureBundle ("ScanUnloadCrashFixture"); }
inline juce::File hangBundle()         { return fixtureBundle ("ScanHangFixture"); }
inline juce::File spacedBundle()       { return fixtureBundle ("ScanSpacedFixture", "Scan Spaced Fixture"); }

/** The scanner program as built. */
inline juce::File builtScanner()       { return juce::File (TESSAVO_SCANNER_PROGRAM); }

/** The folder that this test process uses as its temporary folder ($TMPDIR), private to it because
    HOME is. JUCE and the scanner's result files follow TMPDIR. */
inline juce::File usePrivateTempFolder()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("tmp");
    folder.createDirectory();
    setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}

/** Files in the folder whose names show they were, or were meant to become, a scan result. */
inline juce::Array<juce::File> leftoverResultFiles (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "*tesscan*");
}

/** True when this process has no child at all, running or ended but not yet waited for (zombie). */
inline bool noChildProcessLeft()
{
    siginfo_t info {};
    return waitid (P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

/** True when this process has a child that still runs. */
inline bool childProcessRunning()
{
    siginfo_t info {};
    return waitid (P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

/** True when a library from inside the bundle is mapped into this process, that is, when the
    bundle was loaded here rather than in a scanner process. */
inline bool loadedInThisProcess (const juce::File& bundle)
{
    return juce::File ("/proc/self/maps").loadFileAsString().contains (bundle.getFullPathName() + "/");
}

/** Writes an executable shell script, to stand in for the scanner program. */
inline juce::File writeScript (const juce::File& file, const juce::String& body)
{
    file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    chmod (file.getFullPathName().toRawUTF8(), 0755);
    return file;
}

struct ProgramRun
{
    int status = -1;        // as waitpid reports it
    juce::String output;    // standard output and standard error together
};

/** Runs a program to its end with its standard output and error captured in a file, from the
    given working folder. */
inline ProgramRun runProgram (const juce::StringArray& arguments, const juce::File& workingFolder)
{
    const auto outputFile = juce::File::createTempFile ("output");

    std::vector<std::string> texts;
    for (auto& argument : arguments)
        texts.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputFile.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np (&actions, workingFolder.getFullPathName().toRawUTF8());

    ProgramRun run;
    pid_t pid = -1;

    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid (pid, &run.status, 0);

    posix_spawn_file_actions_destroy (&actions);
    run.output = outputFile.loadFileAsString();
    outputFile.deleteFile();
    return run;
}
} // namespace scantest
