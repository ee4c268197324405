#pragma once

#include <cstdint>

/** One incoming or generated MIDI event for the Monitor tab, time-stamped on the Monitor clock. */
struct MonitorEvent
{
    enum Kind : uint8_t { incomingCc = 0, outgoingCc = 1, outgoingNoteOn = 2, outgoingNoteOff = 3 };

    int64_t time = 0;
    uint8_t kind = incomingCc;
    uint8_t number = 0;
    uint8_t value = 0;
    uint8_t channel = 1;
};

static_assert (sizeof (MonitorEvent) == 16, "MonitorEvent is a 16-byte record");
