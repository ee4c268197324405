#pragma once

#include <cstdint>

/** The note over whose length the lanes currently draw their curves. */
struct LongNote
{
    bool active = false;
    uint32_t noteId = 0;
    int channel = 1;          // 1..16; lane CCs during the note go out on it
    int64_t start = 0;        // engine time at which its note-on was released
    int64_t length = 1;       // samples, at least 1
};
