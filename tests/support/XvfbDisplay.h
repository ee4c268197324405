#pragma once

#include <string>
#include <sys/types.h>

namespace test
{
/** A private X server for tests that open real windows: Xvfb on a display number of its own
    choosing, with the window-manager atoms that JUCE expects a window manager to have made.
    DISPLAY points at it while the object lives. */
class XvfbDisplay
{
public:
    XvfbDisplay();
    ~XvfbDisplay();

    bool isRunning() const noexcept { return pid > 0 && ! displayName.empty(); }
    const std::string& name() const noexcept { return displayName; }

private:
    void start (int displayNumber);
    void stop();

    pid_t pid = -1;
    std::string displayName;
};
} // namespace test
