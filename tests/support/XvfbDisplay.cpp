#include "XvfbDisplay.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test
{
namespace
{
// JUCE looks these up only if they already exist (a window manager normally creates them) and
// then hands the missing ones to X, which refuses them with BadAtom. The server keeps atoms for
// its whole life when started with -noreset, so interning them once is enough.
const char* const windowManagerAtoms[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
    "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN",
    "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
    "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
    "_MOTIF_WM_HINTS",
};

std::string readDisplayNumber (int fd)
{
    std::string number;
    pollfd p { fd, POLLIN, 0 };

    while (poll (&p, 1, 20000) > 0)
    {
        char c = 0;
        const auto n = read (fd, &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number += c;
    }

    return number;
}

bool internAtoms (const std::string& display)
{
    Display* x = XOpenDisplay (display.c_str());
    if (x == nullptr)
        return false;

    for (const char* atom : windowManagerAtoms)
        XInternAtom (x, atom, False);

    XSync (x, False);
    XCloseDisplay (x);
    return true;
}
} // namespace

XvfbDisplay::XvfbDisplay()
{
    // JUCE falls back to ":0" when DISPLAY is unset, so a server of ours on :0 would be found by
    // every test process that runs beside this one and then vanish under it. Stay well clear of
    // the low numbers that desktops and other tools take; a number in use makes Xvfb exit, and
    // the next one is tried.
    const int first = 100 + (int) (getpid() % 800);

    for (int attempt = 0; attempt < 50 && displayName.empty(); ++attempt)
        start (first + attempt);

    if (! displayName.empty())
        setenv ("DISPLAY", displayName.c_str(), 1);
}

void XvfbDisplay::start (int displayNumber)
{
    int fds[2];
    if (pipe (fds) != 0)
        return;

    const std::string display = ":" + std::to_string (displayNumber);
    const std::string fdText = std::to_string (fds[1]);
    const char* argv[] = { "Xvfb", display.c_str(), "-displayfd", fdText.c_str(), "-noreset", "-nolisten", "tcp",
                           "-screen", "0", "2560x1800x24", nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addclose (&actions, fds[0]);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    const int error = posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char**> (argv), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (fds[1]);

    if (error != 0)
    {
        pid = -1;
        close (fds[0]);
        return;
    }

    // Xvfb writes the number once it listens; if the number is taken it exits, which closes the pipe.
    const auto number = readDisplayNumber (fds[0]);
    close (fds[0]);

    if (number.empty() || ! internAtoms (":" + number))
    {
        stop();
        return;
    }

    displayName = ":" + number;
}

void XvfbDisplay::stop()
{
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);
    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    pid = -1;
}

XvfbDisplay::~XvfbDisplay()
{
    stop();
}
} // namespace test
