#pragma once

#include <X11/Xlib.h>

namespace test
{
/** Counts the X errors of every connection in the process while it is installed: Xlib keeps one
    handler for the whole process, and JUCE's own (ours and any hosted plug-in's) swallows them
    silently. */
class XErrorCounter
{
public:
    XErrorCounter()  { count = 0; previous = XSetErrorHandler (&handle); }
    ~XErrorCounter() { XSetErrorHandler (previous); }

    XErrorCounter (const XErrorCounter&) = delete;
    XErrorCounter& operator= (const XErrorCounter&) = delete;

    static int errors() { return count; }

    /** Whether no one (a hosted plug-in's own toolkit) has put another handler in its place. */
    static bool stillInstalled()
    {
        const auto current = XSetErrorHandler (&handle);
        XSetErrorHandler (current);
        return current == &handle;
    }

    /** Puts the counting handler back where a toolkit that started since put its own; the count
        goes on. */
    static void reinstall() { XSetErrorHandler (&handle); }

private:
    static int handle (Display*, XErrorEvent*) { ++count; return 0; }

    static inline int count = 0;
    XErrorHandler previous = nullptr;
};
} // namespace test
