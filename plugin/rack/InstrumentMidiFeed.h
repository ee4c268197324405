#pragma once

#include "engine/MidiBufferAppender.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

/** Turns each block's generated MIDI into what the hosted instruments are handed in that block.

    JUCE's VST3 hosting passes a hosted plug-in at most 2048 events per block and silently drops
    the rest, note-offs included. The feed hands over at most that many and carries the others, in
    order, into the following blocks, where they go out at the block's start ahead of that block's
    own events. Events of a block that the rack can only partly render (a host block longer than
    it announced) are carried the same way.

    It also keeps count of the notes that it has handed over and not yet ended, so that a reset
    that discards waiting events (an engine reset, a new prepare) can end them.

    Audio thread only; the storage is allocated at construction, so nothing here allocates. */
class InstrumentMidiFeed
{
public:
    /** JUCE's VST3 hosting forwards no more events than this to a plug-in in one block. */
    static constexpr int maxEventsPerBlock = 2048;

    /** How many waiting events of up to three bytes the feed holds before it has to drop any.
        As many as the engine's delay queue can release in one block. */
    static constexpr int carryCapacityEvents = 65536;

    /** Room for one block's hand-over of short events in a juce::MidiBuffer. */
    static constexpr int handOverBytes = maxEventsPerBlock * 9;

    InstrumentMidiFeed();

    /** Fills destination (cleared first) with the events for this block: first those still waiting,
        at position 0, then the events of generated whose position lies in [0, usableSamples), at
        their own positions, at most maxEventsPerBlock in all. Every other event of generated waits
        for the next blocks. */
    void fill (const juce::MidiBuffer& generated, int usableSamples, juce::MidiBuffer& destination);

    /** Records what the instruments were actually handed (the notes they now play). */
    void delivered (const juce::MidiBuffer& handedOver);

    /** Discards every waiting event and queues a note-off for every note that was handed over
        and not yet ended, so that nothing keeps sounding. */
    void endSoundingNotes();

    int waitingEvents() const noexcept { return waitingCount; }
    int soundingNotes() const noexcept;

private:
    bool push (const juce::uint8* data, int size);
    void owe (const juce::uint8* data, int size);
    bool hasWaiting() const noexcept { return waitingCount > 0 || anyOwed; }
    void compact();

    // Waiting events, oldest first: a 16-bit byte count, then the bytes. [readOffset, writeOffset)
    // holds them; compact() moves them back to the start once per block.
    std::vector<juce::uint8> waiting;
    int readOffset = 0;
    int writeOffset = 0;
    int waitingCount = 0;

    // Note-offs that found the waiting storage full: one per key, sent once everything before
    // them has gone out. Until then every new event counts as overflow too, so that none of them
    // overtakes these note-offs.
    std::array<std::array<bool, 128>, 16> owedNoteOffs {};
    bool anyOwed = false;

    // Notes handed over and not yet ended, by channel and key.
    std::array<std::array<uint16_t, 128>, 16> sounding {};

    MidiBufferAppender appender;
};
