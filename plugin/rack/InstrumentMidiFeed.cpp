/*
 * Carries MIDI that a block cannot hand to the instruments into later blocks, and tracks which
 * handed notes still sound. Waiting events live in one preallocated byte vector as records of a
 * 16-bit length followed by the bytes; push appends and fill reads from the front, then compacts.
 * When the vector is full, note-offs become per-key flags (owe) that fill sends once the queue
 * drains. The caller is expected to pass fill's result to delivered, whose note counts
 * endSoundingNotes turns into queued note-offs.
 */
#include "InstrumentMidiFeed.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// A waiting event's record: its byte count, then its bytes.
constexpr int countBytes = (int) sizeof (uint16_t);
// Capacity is sized for short events: 65536 records of 2 + 3 bytes gives 327680 bytes.
constexpr int shortEventBytes = 3;

// A note that was started several times without ending is ended at most this many times.
constexpr int maxNoteOffsPerKey = 8;

bool isNoteOn (const juce::uint8* d, int size)  { return size >= 3 && (d[0] & 0xF0) == 0x90 && d[2] > 0; }
// A note-on with velocity 0 is treated as a note-off, as MIDI allows.
bool isNoteOff (const juce::uint8* d, int size) { return size >= 3 && ((d[0] & 0xF0) == 0x80 || ((d[0] & 0xF0) == 0x90 && d[2] == 0)); }
} // namespace

InstrumentMidiFeed::InstrumentMidiFeed()
    : waiting ((size_t) carryCapacityEvents * (size_t) (countBytes + shortEventBytes))
{
}

int InstrumentMidiFeed::soundingNotes() const noexcept
{
    int total = 0;
    for (const auto& channel : sounding)
        for (auto count : channel)
            total += count;
    return total;
}

void InstrumentMidiFeed::compact()
{
    if (readOffset == 0)
        return;

    std::memmove (waiting.data(), waiting.data() + readOffset, (size_t) (writeOffset - readOffset));
    writeOffset -= readOffset;
    readOffset = 0;
}

void InstrumentMidiFeed::owe (const juce::uint8* data, int size)
{
    // Only a note-off is kept: any other event that finds no room is dropped, which leaves
    // nothing sounding (a dropped note-on never starts its note).
    if (! isNoteOff (data, size))
        return;

    // One flag per channel and key, so repeated overflowing note-offs for the same key become a
    // single note-off.
    owedNoteOffs[(size_t) (data[0] & 0x0F)][(size_t) (data[1] & 0x7F)] = true;
    anyOwed = true;
}

bool InstrumentMidiFeed::push (const juce::uint8* data, int size)
{
    // The record must fit after writeOffset; because fill compacts every block, the free room is
    // waiting.size() minus writeOffset.
    const bool fits = size > 0 && size <= std::numeric_limits<uint16_t>::max()
                      && writeOffset + countBytes + size <= (int) waiting.size();

    // Once a note-off is owed, every later event is refused too, so nothing reaches an instrument
    // ahead of it.
    if (anyOwed || ! fits)
    {
        owe (data, size);
        return false;
    }

    const auto count = (uint16_t) size;
    std::memcpy (waiting.data() + writeOffset, &count, sizeof (count));
    std::memcpy (waiting.data() + writeOffset + countBytes, data, (size_t) size);
    writeOffset += countBytes + size;
    ++waitingCount;
    return true;
}

void InstrumentMidiFeed::fill (const juce::MidiBuffer& generated, int usableSamples, juce::MidiBuffer& destination)
{
    destination.clear();
    int handed = 0;

    // Waiting events go out oldest first, all at sample 0, up to the per-block cap.
    while (waitingCount > 0 && handed < maxEventsPerBlock)
    {
        uint16_t size = 0;
        std::memcpy (&size, waiting.data() + readOffset, sizeof (size));
        appender.add (destination, waiting.data() + readOffset + countBytes, size, 0);
        readOffset += countBytes + size;
        --waitingCount;
        ++handed;
    }

    compact();

    // Owed note-offs are sent only after every queued event has gone; any that miss the cap stay
    // flagged for the next block.
    if (waitingCount == 0 && anyOwed)
    {
        bool left = false;

        for (size_t channel = 0; channel < owedNoteOffs.size(); ++channel)
        {
            for (size_t key = 0; key < owedNoteOffs[channel].size(); ++key)
            {
                if (! owedNoteOffs[channel][key])
                    continue;

                if (handed == maxEventsPerBlock)
                {
                    left = true;
                    continue;
                }

                const juce::uint8 noteOff[] = { (juce::uint8) (0x80 | channel), (juce::uint8) key, 0 };
                appender.add (destination, noteOff, 3, 0);
                owedNoteOffs[channel][key] = false;
                ++handed;
            }
        }

        anyOwed = left;
    }

    for (const auto metadata : generated)
    {
        if (metadata.samplePosition < 0)
            continue;

        // An event passes straight through only when nothing waits or is owed, the cap is not
        // reached and it lies inside the block. For example, with usableSamples 256, an event at
        // 300 is queued and goes out at position 0 next block.
        if (! hasWaiting() && handed < maxEventsPerBlock && metadata.samplePosition < usableSamples)
        {
            appender.add (destination, metadata.data, metadata.numBytes, metadata.samplePosition);
            ++handed;
        }
        else
        {
            push (metadata.data, metadata.numBytes);
        }
    }
}

void InstrumentMidiFeed::delivered (const juce::MidiBuffer& handedOver)
{
    for (const auto metadata : handedOver)
    {
        const auto* d = metadata.data;
        if (isNoteOn (d, metadata.numBytes))
        {
            auto& count = sounding[(size_t) (d[0] & 0x0F)][(size_t) (d[1] & 0x7F)];
            // The count saturates at 65535 rather than wrapping.
            count = (uint16_t) std::min<int> (count + 1, std::numeric_limits<uint16_t>::max());
        }
        else if (isNoteOff (d, metadata.numBytes))
        {
            auto& count = sounding[(size_t) (d[0] & 0x0F)][(size_t) (d[1] & 0x7F)];
            // A note-off for a key counted at zero leaves the count at zero.
            if (count > 0)
                --count;
        }
    }
}

void InstrumentMidiFeed::endSoundingNotes()
{
    readOffset = writeOffset = waitingCount = 0;

    for (size_t channel = 0; channel < sounding.size(); ++channel)
    {
        for (size_t key = 0; key < sounding[channel].size(); ++key)
        {
            // A key started 20 times without ending gets 8 note-offs.
            const int count = std::min<int> (sounding[channel][key], maxNoteOffsPerKey);
            const juce::uint8 noteOff[] = { (juce::uint8) (0x80 | channel), (juce::uint8) key, 0 };

            for (int i = 0; i < count; ++i)
                push (noteOff, 3);
        }
    }
}
