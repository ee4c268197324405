#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

/** One MIDI event waiting in the engine's look-ahead queue until its due time. */
struct QueuedEvent
{
    juce::MidiMessage message;
    int64_t due = 0;          // engine time at which the event is released
    uint32_t noteId = 0;      // a note-on's own id, a note-off's note, otherwise 0
    int64_t duration = -1;    // a note-on's length once its note-off was queued; -1 while unknown
};
