#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Runs one program as a child process, with its standard streams disconnected, and tells a normal
    exit from a death by signal. JUCE's ChildProcess cannot be used for this on Linux: it reports a
    crashed or killed child as exit code 0 and leaves a killed child unreaped (a zombie).
    The child is always waited for: killing it reaps it, and so does destroying a runner whose child
    still runs. */
class ChildProcessRunner
{
public:
    enum class State
    {
        notStarted,  ///< start() was not called or failed
        running,
        exited,      ///< ended through exit(); getExitCode() holds its code
        signalled    ///< ended by a signal (a crash, or kill()); getSignal() holds it
    };

    ChildProcessRunner() = default;
    ~ChildProcessRunner();

    /** Starts the program arguments[0] with the remaining arguments, each passed verbatim (no shell,
        no quoting). Returns false when the program could not be started. */
    bool start (const juce::StringArray& arguments);

    /** Waits until the child ends, at most timeoutMs, checking every few milliseconds whether
        shouldStop() asks to give up. Returns true when the child ended by itself. It does not kill. */
    bool waitForExit (int timeoutMs, const std::function<bool()>& shouldStop = {});

    /** Stops the child at once and waits for it, so that no zombie remains. */
    void kill();

    /** Checks the child without blocking; collects its ending when it has ended. */
    State getState();

    int getExitCode() const noexcept  { return exitCode; }
    int getSignal() const noexcept    { return signalNumber; }

    /** True when the child ran to its own exit with code 0. */
    bool exitedWithSuccess();

private:
    State state = State::notStarted;
    int exitCode = -1;
    int signalNumber = 0;

   #if JUCE_WINDOWS
    std::unique_ptr<juce::ChildProcess> process;
   #else
    int pid = -1;

    void collect (int status);
   #endif

    JUCE_DECLARE_NON_COPYABLE (ChildProcessRunner)
};
