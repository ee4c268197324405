// The look-ahead delay queue and its scheduler: due times, release positions, order, note lengths,
// overflow and reset.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace enginetest;

namespace
{
// One conversion case: a sample rate, a window in seconds and a threshold in milliseconds, with
// the sample counts the engine must give. For example, 48000 Hz × 5 s = 240000 and 48000 × 500 ms
// / 1000 = 24000.
struct ConversionCase
{
    double sampleRate;
    float windowSeconds;
    float thresholdMs;
    int64_t windowSamples;
    int64_t thresholdSamples;
};

const ConversionCase conversionCases[] = {
    { 48000.0, 5.0f, 500.0f, 240000, 24000 },
    { 44100.0, 5.0f, 10.0f, 220500, 441 },
    { 44100.0, 0.5f, 2000.0f, 22050, 88200 },
    { 48000.0, 1.0f, 2000.0f, 48000, 96000 },
    { 48000.0, 0.0f, 0.0f, 1, 1 },              // kept at one sample at least
    { 44100.0, 0.00001f, 0.01f, 1, 1 },         // 0.441 rounds to 0, kept at 1
};

// The sample rate is assigned before either setter, so the expected counts are computed from the
// rate in force when each setter runs.
TEST (EngineSettings, WindowAndThresholdInSamples)
{
    for (const auto& c : conversionCases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.windowSeconds << " s, " << c.thresholdMs << " ms");
        // A fresh engine for each case, so no setting carries over from the previous row.
        auto engine = std::make_unique<PerformanceEngine>();
        engine->sampleRate = c.sampleRate;
        engine->setWindowSeconds (c.windowSeconds);
        engine->setThresholdMs (c.thresholdMs);
        EXPECT_EQ (engine->windowSamples, c.windowSamples);
        EXPECT_EQ (engine->thresholdSamples, c.thresholdSamples);
    }
}

// Glide length is glideMs × rate / 1000, with the fraction dropped: 30 ms at 48000 Hz is 1440
// samples, and 1 ms at 44100 Hz (44.1) is 44.
TEST (EngineSettings, GlideSamplesFollowTheSampleRate)
{
    auto engine = std::make_unique<PerformanceEngine>();
    engine->sampleRate = 48000.0;
    engine->lanes[0].glideMs = 30;
    EXPECT_EQ (engine->glideSamples (engine->lanes[0]), 1440);
    engine->lanes[0].glideMs = 0;
    EXPECT_EQ (engine->glideSamples (engine->lanes[0]), 0);
    engine->sampleRate = 44100.0;
    engine->lanes[0].glideMs = 1;
    EXPECT_EQ (engine->glideSamples (engine->lanes[0]), 44);
}

class DelayQueue : public testing::Test
{
protected:
    // Prepared at 48000 Hz with a 5 s window (240000 samples) and a 500 ms threshold (24000
    // samples), matching the first conversion case.
    void SetUp() override { prepare (engine, 48000.0, 5.0f, 500.0f); }

    // Members initialise in declaration order, so the engine exists before the reference and the
    // driver bind to it.
    std::unique_ptr<PerformanceEngine> enginePtr = std::make_unique<PerformanceEngine>();
    PerformanceEngine& engine = *enginePtr;
    Driver driver { engine };
};

// Cycled block sizes: small, odd, prime and large ones.
const std::vector<int> blockSizeSets[] = {
    { 64 }, { 1, 7, 333 }, { 4097 }, { 65536, 3 }, { 511, 2, 1999, 97 }, { 240001 },
};

// Whatever the block sizes, a note-on at sample 100 leaves at 100 + 240000. The {240001} set
// releases it from inside the first block, and {4097} only after many blocks.
TEST_F (DelayQueue, NoteOnIsReleasedOneWindowLaterWhateverTheBlockSizes)
{
    for (const auto& sizes : blockSizeSets)
    {
        SCOPED_TRACE (testing::Message() << "first block size " << sizes.front());
        // Each size set gets a reset engine and its own driver, so no queued event or time from
        // the previous set shows up.
        engine.reset();
        Driver d { engine };

        // Sample 100 of the first block when it is long enough, else of the block that holds it.
        const int64_t onTime = 100;
        d.add (onTime, noteOn (1, 60, 100));
        d.runUntil (300000, sizes);

        ASSERT_EQ (d.output.size(), 1u);
        EXPECT_EQ (d.output[0].time, onTime + 240000);
        EXPECT_TRUE (d.positionsInsideBlock);
    }
}

// With a 100-sample window, a CC at position 0 is due at sample 100. That is one past the last
// sample (99) of the first block, so it appears at position 0 of the next block.
TEST_F (DelayQueue, EventDueAtTheBlockEndWaitsForTheNextBlock)
{
    engine.windowSamples = 100;
    juce::MidiBuffer in, out;
    const auto bytes = cc (1, 7, 1);
    in.addEvent (bytes.data(), 3, 0);

    engine.processMidiBlock (in, out, 100);
    EXPECT_TRUE (out.isEmpty());

    juce::MidiBuffer none, next;
    engine.processMidiBlock (none, next, 100);
    ASSERT_EQ (next.getNumEvents(), 1);
    EXPECT_EQ (next.begin().operator*().samplePosition, 0);
}

// Five CCs at sample 10 all leave at 240010, in the order they arrived.
TEST_F (DelayQueue, EventsAtOnePositionKeepTheirOrder)
{
    for (int i = 0; i < 5; ++i)
        driver.add (10, cc (1, 20 + i, i));
    driver.runUntil (250000, { 480 });

    ASSERT_EQ (driver.output.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (driver.output[(size_t) i].time, 240010);
        EXPECT_EQ (driver.output[(size_t) i].bytes, cc (1, 20 + i, i));
    }
}

// The first CC is due at 240000. After the window drops to 4800, the new CCs would be due at 4864
// and 4865. Instead they wait behind it, lastDue stays 240000, and all three leave together in
// arrival order, so due times never go backwards.
TEST_F (DelayQueue, ShorterWindowMakesNewEventsWaitBehindQueuedOnes)
{
    driver.add (0, cc (1, 1, 1));
    driver.runBlock (64);
    EXPECT_EQ (engine.lastDue, 240000);

    engine.setWindowSeconds (0.1f);   // 4800 samples
    driver.add (64, cc (1, 1, 2));
    driver.add (65, cc (1, 1, 3));
    driver.runBlock (64);
    EXPECT_EQ (engine.lastDue, 240000);

    driver.runUntil (260000, { 1000 });
    ASSERT_EQ (driver.output.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (driver.output[i].time, 240000);
        EXPECT_EQ (driver.output[i].bytes, cc (1, 1, (int) i + 1));
    }
}

// A longer window applies only to events added afterwards: 70 + 6 s × 48000 = 288070, while the
// first CC keeps 240000.
TEST_F (DelayQueue, LongerWindowDelaysLaterEventsByTheNewWindow)
{
    driver.add (0, cc (1, 1, 1));
    driver.runBlock (64);
    engine.setWindowSeconds (6.0f);
    driver.add (70, cc (1, 1, 2));
    driver.runUntil (300000, { 64 });

    ASSERT_EQ (driver.output.size(), 2u);
    EXPECT_EQ (driver.output[0].time, 240000);
    EXPECT_EQ (driver.output[1].time, 70 + 288000);
}

// Window 100, so the CC at position 14 of block 0..63 is due at 114. In block 64..127 that is
// position 114 − 64 = 50.
TEST_F (DelayQueue, SysexLeavesAtOnceBeforeEverythingTheSchedulerAdds)
{
    engine.windowSamples = 100;
    juce::MidiBuffer first, out;
    const auto early = cc (1, 7, 1);
    first.addEvent (early.data(), 3, 14);   // due at 114
    engine.processMidiBlock (first, out, 64);

    juce::MidiBuffer second, out2;
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xF7 };
    const auto later = cc (1, 7, 2);
    // Something the processor put there before the engine ran stays first.
    const auto before = cc (1, 123, 0);
    out2.addEvent (before.data(), 3, 50);
    second.addEvent (later.data(), 3, 50);
    // The sysex is not queued: it goes out at its own position, after what the output buffer
    // already held and before the queued CC. The CC arriving with it is due at 64 + 50 + 100 =
    // 214, so it remains the single queued event.
    second.addEvent (sysex, (int) sizeof (sysex), 50);
    engine.processMidiBlock (second, out2, 64);   // block 64..127: the queued CC is due at 114, position 50

    std::vector<std::pair<int, Bytes>> events;
    for (const auto m : out2)
        events.push_back ({ m.samplePosition, Bytes (m.data, m.data + m.numBytes) });

    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0], std::make_pair (50, before));
    EXPECT_EQ (events[1], std::make_pair (50, Bytes (std::begin (sysex), std::end (sysex))));
    EXPECT_EQ (events[2], std::make_pair (50, early));
    EXPECT_EQ (engine.queueCount, 1) << "the CC of this block waits";
}

// Both events are still queued when the note-off arrives, so the queued note-on gets its length,
// 1100 − 100 = 1000. The two share note id 1, and the note-off's duration stays −1.
TEST_F (DelayQueue, NoteOffBeforeReleaseGivesTheNoteItsLength)
{
    driver.add (100, noteOn (1, 60, 90));
    driver.add (1100, noteOff (1, 60));
    driver.runUntil (2048, { 256 });

    ASSERT_EQ (engine.queueCount, 2);
    const auto& on = engine.queue[(size_t) engine.queueHead];
    // The queue is a ring: the entry after head is found by masking with queueMask.
    const auto& off = engine.queue[(size_t) ((engine.queueHead + 1) & PerformanceEngine::queueMask)];
    EXPECT_EQ (on.duration, 1000);
    EXPECT_EQ (on.noteId, 1u);
    EXPECT_EQ (off.noteId, 1u);
    EXPECT_EQ (off.duration, -1);
    EXPECT_EQ (engine.noteTable[0][60].noteId, 0u) << "the key's entry is emptied";
}

// With a 500-sample window the note-on leaves at 600, before its note-off at 1100, so its length
// was never recorded. The note-off queued later still finds the key's id.
TEST_F (DelayQueue, NoteOnReleasedBeforeItsNoteOffWentOutWithUnknownLength)
{
    engine.windowSamples = 500;
    driver.add (100, noteOn (1, 60, 90));
    driver.runUntil (1024, { 256 });   // released at 600
    ASSERT_EQ (driver.output.size(), 1u);
    EXPECT_EQ (engine.queueCount, 0);

    driver.add (1100, noteOff (1, 60));
    driver.runUntil (1200, { 256 });
    ASSERT_EQ (engine.queueCount, 1);
    EXPECT_EQ (engine.queue[(size_t) engine.queueHead].noteId, 1u) << "the note-off still carries the note's id";
}

// A note-on with velocity zero ends the note: length 10 − 0 = 10, and it carries id 1. The
// note-off for key 65 finds no held note and gets id 0.
TEST_F (DelayQueue, NoteOffWithVelocityZeroNoteOnEndsTheNote)
{
    driver.add (0, noteOn (3, 64, 90));
    driver.add (10, noteOn (3, 64, 0));
    driver.add (20, noteOff (3, 65));   // no held note: no id
    driver.runBlock (64);

    EXPECT_EQ (engine.queue[0].duration, 10);
    EXPECT_EQ (engine.queue[1].noteId, 1u);
    EXPECT_EQ (engine.queue[2].noteId, 0u);
}

// The second note-on of key 70 takes over the key with id 2, so the first note-on keeps −1. The
// first note-off ends note 2 (50 − 10 = 40). The second note-off finds the key free.
TEST_F (DelayQueue, SecondNoteOnOfAHeldKeyTakesTheNoteOff)
{
    driver.add (0, noteOn (2, 70, 90));
    driver.add (10, noteOn (2, 70, 91));
    driver.add (50, noteOff (2, 70));
    driver.add (60, noteOff (2, 70));
    driver.runBlock (64);

    ASSERT_EQ (engine.queueCount, 4);
    EXPECT_EQ (engine.queue[0].noteId, 1u);
    EXPECT_EQ (engine.queue[0].duration, -1);
    EXPECT_EQ (engine.queue[1].noteId, 2u);
    EXPECT_EQ (engine.queue[1].duration, 40);
    EXPECT_EQ (engine.queue[2].noteId, 2u);
    EXPECT_EQ (engine.queue[3].noteId, 0u) << "the key is no longer held";
}

// Notes are keyed by channel as well as key: the channel-16 note-off ends only the note started at
// 5 (30 − 5 = 25) and carries its id 2, while channel 1's note keeps −1.
TEST_F (DelayQueue, NotesAreKeptApartByChannel)
{
    driver.add (0, noteOn (1, 60, 90));
    driver.add (5, noteOn (16, 60, 90));
    driver.add (30, noteOff (16, 60));
    driver.runBlock (64);

    EXPECT_EQ (engine.queue[0].duration, -1);
    EXPECT_EQ (engine.queue[1].duration, 25);
    EXPECT_EQ (engine.queue[2].noteId, 2u);
}

// All events lie far inside the 240000-sample window, so none leaves during the first run. Each
// event past capacity drops the oldest queued one: the k = capacity note-on drops k = 0, and the
// note-off drops k = 1. That leaves the head at index 2, with the newer entries in ring slots 0
// and 1.
TEST_F (DelayQueue, The65537thEventDropsTheOldest)
{
    // One event per sample: a note-on, 65535 CCs, a second note-on and the first note's note-off.
    const int total = PerformanceEngine::queueCapacity + 2;
    auto eventAt = [] (int k)
    {
        if (k == 0)                                     return noteOn (1, 60, 90);
        if (k == PerformanceEngine::queueCapacity)      return noteOn (1, 61, 90);
        if (k == PerformanceEngine::queueCapacity + 1)  return noteOff (1, 60);
        return cc (1, 7, k & 0x7F);
    };
    for (int k = 0; k < total; ++k)
        driver.add (k, eventAt (k));
    driver.runUntil (total, { 1024 });

    EXPECT_EQ (engine.queueCount, PerformanceEngine::queueCapacity);
    EXPECT_TRUE (driver.output.empty());

    // The first note-on was dropped; its place holds the newer note-on (id 2), whose length the
    // dropped note's note-off must not touch. That note-off dropped the first CC in turn.
    EXPECT_EQ (engine.queue[0].noteId, 2u);
    EXPECT_EQ (engine.queue[0].message.getNoteNumber(), 61);
    EXPECT_EQ (engine.queue[0].duration, -1);
    EXPECT_EQ (engine.queueHead, 2);
    EXPECT_EQ (engine.queue[1].noteId, 1u) << "the note-off still carries the dropped note's id";

    // Everything left leaves in queue order, each event at its own due time.
    driver.runUntil (total + 240000, { 1024 });
    ASSERT_EQ (driver.output.size(), (size_t) PerformanceEngine::queueCapacity);
    for (size_t i = 0; i < driver.output.size(); ++i)
    {
        // Output index i holds event k = i + 2, the first one not dropped, due at k + 240000.
        const int k = (int) i + 2;
        ASSERT_EQ (driver.output[i], (TimedEvent { k + 240000, eventAt (k) })) << "event " << k;
    }
}

// Reset empties the queue, its indices and the note table, and restarts ids at 1. It sets lastDue
// to the smallest int64_t, so the next due time is never held back. The window setting is kept,
// and nothing queued before the reset ever comes out.
TEST_F (DelayQueue, ResetDiscardsEverythingUnsent)
{
    driver.add (0, noteOn (1, 60, 90));
    driver.add (1, cc (1, 7, 3));
    driver.runBlock (64);
    EXPECT_EQ (engine.queueCount, 2);

    engine.reset();

    EXPECT_EQ (engine.queueCount, 0);
    EXPECT_EQ (engine.queueHead, 0);
    EXPECT_EQ (engine.queueTail, 0);
    EXPECT_EQ (engine.blockStart, 0);
    EXPECT_EQ (engine.nextNoteId, 1u);
    EXPECT_EQ (engine.lastDue, std::numeric_limits<int64_t>::min());
    EXPECT_EQ (engine.noteTable[0][60].noteId, 0u);
    EXPECT_EQ (engine.noteTable[0][60].queueIndex, -1);
    EXPECT_EQ (engine.windowSamples, 240000) << "settings stay";

    Driver after { engine };
    after.runUntil (500000, { 4096 });
    EXPECT_TRUE (after.output.empty());
}

// 0xC8 & 0x7F = 0x48 (72), so the note-on and note-off meet in noteTable[0][72], giving length 10.
// The bytes themselves leave unmasked.
TEST_F (DelayQueue, MalformedNoteNumberUsesItsSevenDataBits)
{
    // A data byte above 127 must not reach past the note table; the key is its low seven bits.
    driver.add (0, { 0x90, 0xC8, 100 });
    driver.add (10, { 0x80, 0xC8, 0 });
    driver.runUntil (250000, { 1024 });

    EXPECT_EQ (engine.queue[0].duration, 10);
    EXPECT_EQ (driver.output, (std::vector<TimedEvent> { { 240000, { 0x90, 0xC8, 100 } }, { 240010, { 0x80, 0xC8, 0 } } }));
    EXPECT_EQ (engine.noteTable[0][0x48].noteId, 0u);
}

// Program change, pitch bend, poly and channel pressure, clock and song position are each delayed
// by the window and keep their bytes and their order.
TEST_F (DelayQueue, OtherMessagesPassUnchanged)
{
    const Bytes kinds[] = { { 0xC3, 5 }, { 0xE0, 0x10, 0x40 }, { 0xA1, 60, 30 }, { 0xD2, 44 }, { 0xF8 }, { 0xF2, 1, 2 } };
    for (const auto& k : kinds)
        driver.add (7, k);
    driver.runUntil (250000, { 1024 });

    ASSERT_EQ (driver.output.size(), std::size (kinds));
    for (size_t i = 0; i < std::size (kinds); ++i)
    {
        EXPECT_EQ (driver.output[i].bytes, kinds[i]);
        EXPECT_EQ (driver.output[i].time, 240007);
    }
}
} // namespace
