#pragma once

#include <cstdint>

/** The engine's record of a held key: which note holds it, since when, and where its note-on waits. */
struct NoteSlot
{
    uint32_t noteId = 0;      // 0 = no held note
    int64_t onTime = 0;       // engine time of the note-on
    int queueIndex = -1;      // index of the note-on in the queue; -1 = none
};
