#include "ChildProcessRunner.h"

#include <chrono>
#include <csignal>
#include <thread>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <spawn.h>
 #include <string>
 #include <sys/wait.h>
 #include <vector>

extern char** environ;
#endif

namespace
{
// How often a waiting caller looks at the child and at its own stop request.
constexpr auto pollInterval = std::chrono::milliseconds (2);
} // namespace

ChildProcessRunner::~ChildProcessRunner()
{
    if (getState() == State::running)
        kill();
}

bool ChildProcessRunner::waitForExit (int timeoutMs, const std::function<bool()>& shouldStop)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        if (getState() != State::running)
            return state != State::notStarted;

        if ((shouldStop && shouldStop()) || std::chrono::steady_clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (pollInterval);
    }
}

bool ChildProcessRunner::exitedWithSuccess()
{
    return getState() == State::exited && exitCode == 0;
}

#if JUCE_WINDOWS

// Windows reports a crash as a non-zero exit code (the exception code) and has no zombies, so
// JUCE's ChildProcess serves; only a kill must be remembered, as TerminateProcess leaves code 0.
bool ChildProcessRunner::start (const juce::StringArray& arguments)
{
    jassert (state == State::notStarted);
    process = std::make_unique<juce::ChildProcess>();

    if (! process->start (arguments, 0))
    {
        process.reset();
        return false;
    }

    state = State::running;
    return true;
}

ChildProcessRunner::State ChildProcessRunner::getState()
{
    if (state == State::running && ! process->isRunning())
    {
        exitCode = (int) process->getExitCode();
        state = State::exited;
    }

    return state;
}

void ChildProcessRunner::kill()
{
    if (getState() != State::running)
        return;

    process->kill();
    process->waitForProcessToFinish (-1);
    signalNumber = SIGTERM;
    state = State::signalled;
}

#else

bool ChildProcessRunner::start (const juce::StringArray& arguments)
{
    jassert (state == State::notStarted);

    if (arguments.isEmpty())
        return false;

    std::vector<std::string> texts;
    for (auto& argument : arguments)
        texts.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    // The child gets no standard streams of ours: nothing is read from it, and it must not write
    // into the host's terminal or log.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t child = -1;
    const auto result = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
        return false;

    pid = child;
    state = State::running;
    return true;
}

void ChildProcessRunner::collect (int status)
{
    if (WIFSIGNALED (status))
    {
        signalNumber = WTERMSIG (status);
        state = State::signalled;
    }
    else
    {
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        state = State::exited;
    }

    pid = -1;
}

ChildProcessRunner::State ChildProcessRunner::getState()
{
    if (state != State::running)
        return state;

    int status = 0;
    pid_t result;

    do
        result = waitpid (pid, &status, WNOHANG);
    while (result < 0 && errno == EINTR);

    if (result == pid)
    {
        collect (status);
    }
    else if (result < 0)
    {
        // The child is gone without a status we could read (the host may ignore SIGCHLD, which
        // lets the system reap children itself): count it as a failed run.
        exitCode = -1;
        state = State::exited;
        pid = -1;
    }

    return state;
}

void ChildProcessRunner::kill()
{
    if (getState() != State::running)
        return;

    ::kill (pid, SIGKILL);

    int status = 0;
    pid_t result;

    do
        result = waitpid (pid, &status, 0);
    while (result < 0 && errno == EINTR);

    if (result == pid)
    {
        collect (status);
    }
    else
    {
        signalNumber = SIGKILL;
        state = State::signalled;
        pid = -1;
    }
}

#endif
