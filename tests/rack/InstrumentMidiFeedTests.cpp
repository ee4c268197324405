// The hand-over of each block's MIDI to the hosted instruments: at most 2048 events a block, the
// rest in order in the blocks after; the end of every note that a reset leaves sounding.
#include "rack/InstrumentMidiFeed.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int limit = InstrumentMidiFeed::maxEventsPerBlock;
constexpr int blockSize = 512;

struct Handed
{
    int position;
    juce::uint8 status, key, value;
};

juce::uint8 noteKey (int i)     { return (juce::uint8) (i % 128); }
juce::uint8 noteChannel (int i) { return (juce::uint8) (i / 128 % 16); }

/** Note pairs first .. first + count - 1: note-on then note-off of each, at the given position. */
juce::MidiBuffer notePairs (int first, int count, int position = 0)
{
    juce::MidiBuffer midi;
    MidiBufferAppender appender;   // addEvent would take seconds for the largest streams here
    for (int i = first; i < first + count; ++i)
    {
        const juce::uint8 noteOn[] = { (juce::uint8) (0x90 | noteChannel (i)), noteKey (i), 100 };
        const juce::uint8 noteOff[] = { (juce::uint8) (0x80 | noteChannel (i)), noteKey (i), 0 };
        appender.add (midi, noteOn, 3, position);
        appender.add (midi, noteOff, 3, position);
    }
    return midi;
}

std::vector<Handed> handedOver (const juce::MidiBuffer& midi)
{
    std::vector<Handed> events;
    for (const auto m : midi)
        events.push_back ({ m.samplePosition, m.data[0], m.data[1], m.data[2] });
    return events;
}

/** Runs blocks with the given generated MIDI first and empty blocks after, until nothing waits. */
std::vector<std::vector<Handed>> drain (InstrumentMidiFeed& feed, std::vector<juce::MidiBuffer> generated, int usable = blockSize)
{
    std::vector<std::vector<Handed>> blocks;
    juce::MidiBuffer destination;
    for (size_t b = 0; b < generated.size() || feed.waitingEvents() > 0; ++b)
    {
        feed.fill (b < generated.size() ? generated[b] : juce::MidiBuffer(), usable, destination);
        feed.delivered (destination);
        blocks.push_back (handedOver (destination));
    }
    return blocks;
}

/** Checks that the blocks hold the note pairs 0 .. count - 1 in order. */
void expectNotePairsInOrder (const std::vector<std::vector<Handed>>& blocks, int count)
{
    int index = 0;
    for (const auto& block : blocks)
    {
        EXPECT_LE ((int) block.size(), limit);
        for (const auto& e : block)
        {
            const int note = index / 2;
            const bool on = index % 2 == 0;
            ASSERT_EQ (e.status, (juce::uint8) ((on ? 0x90 : 0x80) | noteChannel (note))) << "event " << index;
            ASSERT_EQ (e.key, noteKey (note)) << "event " << index;
            ++index;
        }
    }
    EXPECT_EQ (index, 2 * count);
}

TEST (InstrumentMidiFeed, HandsOverAtMost2048EventsABlockAndTheRestInOrderAfter)
{
    InstrumentMidiFeed feed;
    const auto blocks = drain (feed, { notePairs (0, 3000, 100), notePairs (3000, 10, 7) });

    ASSERT_EQ (blocks.size(), 3u);
    EXPECT_EQ (blocks[0].size(), (size_t) limit);
    EXPECT_EQ (blocks[0].front().position, 100) << "what fits keeps its place";
    EXPECT_EQ (blocks[1].size(), (size_t) limit);
    EXPECT_EQ (blocks[1].back().position, 0) << "what waited goes out at the start, with the next block's events behind it";
    EXPECT_EQ (blocks[2].size(), (size_t) (6020 - 2 * limit));
    expectNotePairsInOrder (blocks, 3010);
    EXPECT_EQ (feed.soundingNotes(), 0);
}

TEST (InstrumentMidiFeed, EventsPastTheUsableLengthWaitForTheNextBlock)
{
    InstrumentMidiFeed feed;
    juce::MidiBuffer generated = notePairs (0, 1, 10);
    generated.addEvents (notePairs (1, 1, 64), 0, -1, 0);
    generated.addEvents (notePairs (2, 1, 200), 0, -1, 0);

    const auto blocks = drain (feed, { generated, notePairs (3, 1, 5) }, 64);

    ASSERT_EQ (blocks.size(), 2u);
    ASSERT_EQ (blocks[0].size(), 2u);
    EXPECT_EQ (blocks[0][0].position, 10);
    ASSERT_EQ (blocks[1].size(), 6u);
    EXPECT_EQ (blocks[1][0].position, 0);
    EXPECT_EQ (blocks[1][3].position, 0);
    EXPECT_EQ (blocks[1][4].position, 5);
    expectNotePairsInOrder (blocks, 4);
}

TEST (InstrumentMidiFeed, BeyondItsStorageNoNoteOffIsLostAndNoneIsOvertaken)
{
    // More waiting events than the storage holds: the note-ons that find no room are dropped, every
    // note-off still goes out, after everything that waited before it.
    InstrumentMidiFeed feed;
    const int pairs = InstrumentMidiFeed::carryCapacityEvents;   // twice as many events as it holds
    std::vector<juce::MidiBuffer> generated { notePairs (0, pairs) };
    const auto blocks = drain (feed, generated);

    int handed = 0;
    std::vector<int> playing (16 * 128, 0);
    for (const auto& block : blocks)
    {
        EXPECT_LE ((int) block.size(), limit);
        for (const auto& e : block)
        {
            auto& count = playing[(size_t) ((e.status & 0x0F) * 128 + e.key)];
            count += (e.status & 0xF0) == 0x90 ? 1 : (count > 0 ? -1 : 0);
            ++handed;
        }
    }

    const int stored = limit + InstrumentMidiFeed::carryCapacityEvents;
    EXPECT_GE (handed, stored);
    EXPECT_EQ (std::count_if (playing.begin(), playing.end(), [] (int c) { return c != 0; }), 0) << "notes left sounding";
    EXPECT_EQ (feed.soundingNotes(), 0);

    // The first ones, up to what the storage held, are exactly the stream.
    std::vector<std::vector<Handed>> storedBlocks;
    int kept = 0;
    for (const auto& block : blocks)
    {
        std::vector<Handed> part;
        for (const auto& e : block)
            if (kept++ < stored)
                part.push_back (e);
        storedBlocks.push_back (part);
    }
    expectNotePairsInOrder (storedBlocks, stored / 2);
}

TEST (InstrumentMidiFeed, EndingSoundingNotesDiscardsWhatWaitsAndEndsEveryNoteHandedOver)
{
    InstrumentMidiFeed feed;
    juce::MidiBuffer generated, destination;
    const juce::uint8 onA[] = { 0x90, 60, 100 }, onB[] = { 0x92, 61, 90 }, offA[] = { 0x80, 60, 0 };
    generated.addEvent (onA, 3, 0);
    generated.addEvent (onA, 3, 1);   // the same key twice: two voices in some instruments
    generated.addEvent (onB, 3, 2);
    generated.addEvent (offA, 3, 3);
    generated.addEvent (onB, 3, 600); // past the usable length: still waiting at the reset

    feed.fill (generated, blockSize, destination);
    feed.delivered (destination);
    ASSERT_EQ (feed.soundingNotes(), 2);
    ASSERT_EQ (feed.waitingEvents(), 1);

    feed.endSoundingNotes();
    feed.fill ({}, blockSize, destination);
    const auto handed = handedOver (destination);

    ASSERT_EQ (handed.size(), 2u);
    EXPECT_EQ (handed[0].status, 0x80);
    EXPECT_EQ (handed[0].key, 60);
    EXPECT_EQ (handed[1].status, 0x82);
    EXPECT_EQ (handed[1].key, 61);
    feed.delivered (destination);
    EXPECT_EQ (feed.soundingNotes(), 0);

    // A second reset with nothing sounding sends nothing.
    feed.endSoundingNotes();
    feed.fill ({}, blockSize, destination);
    EXPECT_TRUE (destination.isEmpty());
}

TEST (InstrumentMidiFeed, NotesOfABlockTheRackDidNotPlayDoNotCountAsSounding)
{
    InstrumentMidiFeed feed;
    juce::MidiBuffer destination, generated;
    const juce::uint8 on[] = { 0x90, 64, 100 };
    generated.addEvent (on, 3, 0);
    feed.fill (generated, blockSize, destination);   // not delivered: the rack skipped the block

    feed.endSoundingNotes();
    feed.fill ({}, blockSize, destination);
    EXPECT_TRUE (destination.isEmpty());
}
} // namespace
