// The child-process layer on real processes: how each kind of ending is told apart, and that no
// child is ever left behind, running or as a zombie.
#include "scanner/ScanTestSupport.h"

#include <plugin/rack/ChildProcessRunner.h>

#include <csignal>

namespace
{
using State = ChildProcessRunner::State;

// One real shell script per way a child process can end, with what the runner must report for it.
// exitCode is compared only when the state is exited and signal only when signalled, so the field
// that does not apply holds an unused 0 or -1.
struct EndingCase
{
    const char* name;
    const char* script;
    State state;
    int exitCode;   // when exited
    int signal;     // when signalled
};

// GoogleTest calls this to print a parameter, so a failing case shows up by its name rather than
// as raw bytes.
void PrintTo (const EndingCase& c, std::ostream* os) { *os << c.name; }

// The signal cases make the shell send the signal to its own process ($$), so the child ends by
// that signal and not by an exit. Exit 200 is a code above 128, the range a shell uses to report a
// death by signal, so the runner must still report it as an exit.
const EndingCase endingCases[] = {
    { "ExitZero",       "exit 0",           State::exited,    0, 0 },
    { "ExitThree",      "exit 3",           State::exited,    3, 0 },
    { "ExitHigh",       "exit 200",         State::exited,    200, 0 },
    { "Segfault",       "kill -SEGV $$",    State::signalled, -1, SIGSEGV },
    { "Abort",          "kill -ABRT $$",    State::signalled, -1, SIGABRT },
};

class ChildProcessRunnerEndings : public ::testing::TestWithParam<EndingCase>
{
};

TEST_P (ChildProcessRunnerEndings, EndingIsReportedAsItHappened)
{
    const auto& c = GetParam();
    ChildProcessRunner child;

    // The script goes to sh -c as one argument, so the shell parses it inside the child.
    ASSERT_TRUE (child.start ({ "/bin/sh", "-c", c.script }));
    ASSERT_TRUE (child.waitForExit (30000));

    EXPECT_EQ (child.getState(), c.state);
    if (c.state == State::exited)
        EXPECT_EQ (child.getExitCode(), c.exitCode);
    else
        EXPECT_EQ (child.getSignal(), c.signal);

    EXPECT_EQ (child.exitedWithSuccess(), c.state == State::exited && c.exitCode == 0);
    EXPECT_TRUE (scantest::noChildProcessLeft());
}

// The generator names each instance after its case, for example
// Endings/ChildProcessRunnerEndings.EndingIsReportedAsItHappened/Segfault.
INSTANTIATE_TEST_SUITE_P (Endings, ChildProcessRunnerEndings, ::testing::ValuesIn (endingCases),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (ChildProcessRunner, TimeOutLeavesTheChildRunningUntilKilledThenReaped)
{
    ChildProcessRunner child;
    ASSERT_TRUE (child.start ({ "/bin/sleep", "30" }));

    // A 50 ms wait on a 30 s sleep returns false. The child is then still running, so a timeout
    // neither kills nor reaps it.
    EXPECT_FALSE (child.waitForExit (50));
    EXPECT_EQ (child.getState(), State::running);
    EXPECT_TRUE (scantest::childProcessRunning());

    // Right after kill the state is already signalled with SIGKILL, so kill has collected the
    // child's status before it returns.
    child.kill();
    EXPECT_EQ (child.getState(), State::signalled);
    EXPECT_EQ (child.getSignal(), SIGKILL);
    EXPECT_FALSE (child.exitedWithSuccess());
    EXPECT_TRUE (scantest::noChildProcessLeft());
}

TEST (ChildProcessRunner, StopRequestEndsTheWaitEarly)
{
    ChildProcessRunner child;
    ASSERT_TRUE (child.start ({ "/bin/sleep", "30" }));

    int checks = 0;
    // The callback is polled during the wait. It returns true on its third call, and that ends the
    // wait with false while the child keeps running; the runner's destructor then stops the child.
    EXPECT_FALSE (child.waitForExit (60000, [&checks] { return ++checks == 3; }));
    EXPECT_EQ (checks, 3);
    EXPECT_EQ (child.getState(), State::running);
}

TEST (ChildProcessRunner, DestroyingARunnerStopsAndReapsItsChild)
{
    {
        // Neither kill nor wait is called, so the destructor alone has to end the sleep and reap
        // it.
        ChildProcessRunner child;
        ASSERT_TRUE (child.start ({ "/bin/sleep", "30" }));
    }

    EXPECT_TRUE (scantest::noChildProcessLeft());
}

TEST (ChildProcessRunner, ProgramThatCannotRunIsNotStarted)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto notExecutable = home.getChildFile ("plain.txt");
    // The three programs are a missing path, a file without execute permission and a directory.
    // start must refuse each of them and leave the state notStarted.
    ASSERT_TRUE (notExecutable.replaceWithText ("exit 0\n"));

    for (auto& program : { home.getChildFile ("no such program").getFullPathName(), notExecutable.getFullPathName(),
                           home.getFullPathName() })
    {
        ChildProcessRunner child;
        EXPECT_FALSE (child.start ({ program })) << program;
        EXPECT_EQ (child.getState(), State::notStarted);
        EXPECT_FALSE (child.exitedWithSuccess());
        EXPECT_FALSE (child.waitForExit (10));
    }

    EXPECT_TRUE (scantest::noChildProcessLeft());
}

TEST (ChildProcessRunner, ArgumentsArriveVerbatimAndStandardStreamsGoNowhere)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto record = home.getChildFile ("record.txt");
    // The script writes into the file named by its first argument: the number of arguments, each
    // argument in brackets, and the targets of its descriptors 0, 1 and 2.
    const auto script = scantest::writeScript (home.getChildFile ("probe.sh"),
        "streams=\"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2)\"\n"
        "{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; echo \"$streams\"; } > \"$1\"");

    // These are spaces, both kinds of quote, an empty string and shell metacharacters. Each must
    // arrive unchanged as one argument, which holds only if nothing reparses the command line; the
    // empty one must show up as "[]".
    const juce::StringArray arguments { record.getFullPathName(), "two words", "quote\"d 'single'", "", "$HOME;*" };

    ChildProcessRunner child;
    juce::StringArray commandLine { script.getFullPathName() };
    commandLine.addArray (arguments);
    ASSERT_TRUE (child.start (commandLine));
    ASSERT_TRUE (child.waitForExit (30000));
    EXPECT_TRUE (child.exitedWithSuccess());

    juce::StringArray expected { juce::String (arguments.size()) };
    for (auto& argument : arguments)
        expected.add ("[" + argument + "]");
    expected.add ("/dev/null /dev/null /dev/null");

    // trimEnd drops the final newline, so fromLines gives no empty last element.
    EXPECT_EQ (juce::StringArray::fromLines (record.loadFileAsString().trimEnd()), expected);
}
} // namespace
