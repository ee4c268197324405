#pragma once

#include <atomic>

/** Shared by every TessavoHost instance in the process: while set, every instance passes MIDI
    straight through. Toggled by the editor, never saved. */
extern std::atomic<bool> sessionDisableFlag;
