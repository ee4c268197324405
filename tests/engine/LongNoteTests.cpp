// Long notes and lane rendering: which notes are long, the lanes' first values, ticks and end values,
// per-note variation, attack glide, hand-over to the next long note, release glides and the
// handling of the player's own controller on a lane's number.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace enginetest;

namespace
{
// Events given to the driver at time t leave the engine at window + t, so every expected time
// below is offset by this.
constexpr int64_t window = 240000;      // 5 s at 48 kHz
constexpr int laneCc = 74;

// A two-point curve held at a constant y.
const std::vector<CurvePoint> flat (float y)    { return { { 0.0f, y, 0.0f }, { 1.0f, y, 0.0f } }; }

class LongNotes : public testing::Test
{
protected:
    // The threshold of 500 ms at 48 kHz is 24000 samples. lowNote 24 makes every note below 24 a
    // keyswitch that is never long.
    void SetUp() override
    {
        prepare (engine, 48000.0, 5.0f, 500.0f);
        engine.phrase.lowNote = 24;
    }

    // Switches lane i on with the given controller number and glide, and returns it so a test can
    // change further settings.
    Lane& lane (int i, int number, int glideMs = 0)
    {
        auto& l = engine.lanes[(size_t) i];
        l.on = true;
        l.cc = number;
        l.glideMs = glideMs;
        return l;
    }

    // Member order matters: enginePtr is initialised first, engine binds to its object, and driver
    // is built from engine, since members initialise in declaration order.
    std::unique_ptr<PerformanceEngine> enginePtr = std::make_unique<PerformanceEngine>();
    PerformanceEngine& engine = *enginePtr;
    Driver driver { engine };
};

struct ThresholdCase
{
    const char* name;
    float windowSeconds;
    float thresholdMs;
    int note;
    int64_t length;          // -1: the note-off comes after the note-on was released
    bool isLong;
    int64_t expectedLength;
};

// At 500 ms, a note of 23999 samples is short and one of 24000 is long. A note still held when it
// leaves the window counts as long, with its length taken as the whole window, 240000. A 1 s
// window caps the 2000 ms threshold at 48000 samples. Note 23 is a keyswitch however long it is
// held.
const ThresholdCase thresholdCases[] = {
    { "just below the threshold", 5.0f, 500.0f, 60, 23999, false, 0 },
    { "at the threshold", 5.0f, 500.0f, 60, 24000, true, 24000 },
    { "still held when released", 5.0f, 500.0f, 60, -1, true, 240000 },
    { "window shorter than threshold, below", 1.0f, 2000.0f, 60, 47999, false, 0 },
    { "window shorter than threshold, at", 1.0f, 2000.0f, 60, 48000, true, 48000 },
    { "keyswitch, however long", 5.0f, 500.0f, 23, -1, false, 0 },
    { "lowest note that is no keyswitch", 5.0f, 500.0f, 24, -1, true, 240000 },
};

TEST_F (LongNotes, ThresholdDecidesWhichNotesAreLong)
{
    for (const auto& c : thresholdCases)
    {
        SCOPED_TRACE (c.name);
        // prepare is called again for each row, so the window and threshold change. A new Driver
        // starts its event times from 0.
        prepare (engine, 48000.0, c.windowSeconds, c.thresholdMs);
        lane (0, laneCc);
        Driver d { engine };
        const int64_t windowLength = engine.windowSamples;

        d.add (0, noteOn (2, c.note, 100));
        if (c.length >= 0)
            d.add (c.length, noteOff (2, c.note));
        // Running to one sample past the window lets the note-on leave, which is when the
        // long-note decision is made.
        d.runUntil (windowLength + 1, { 64 });

        EXPECT_EQ (engine.longNote.active, c.isLong);
        EXPECT_EQ (d.ccs (laneCc).size(), c.isLong ? 1u : 0u) << "the lane's first value comes with a long note only";

        if (c.isLong)
        {
            // The first long note gets id 1, starts when it leaves the window, and lane ticks then
            // follow every 256 samples from that start.
            EXPECT_EQ (engine.longNote.length, c.expectedLength);
            EXPECT_EQ (engine.longNote.start, windowLength);
            EXPECT_EQ (engine.longNote.channel, 2);
            EXPECT_EQ (engine.longNote.noteId, 1u);
            EXPECT_EQ (engine.nextLaneTick, windowLength + 256);
        }
    }
}

TEST_F (LongNotes, LanesDrawTheCurveOverTheNote)
{
    auto& l = lane (0, laneCc);
    // The -0.5 curvature on the second point bends the falling segment, so the check below runs
    // through evaluateCurve rather than a straight line.
    const std::vector<CurvePoint> curve { { 0.0f, 0.30f, 0.0f }, { 0.35f, 1.00f, -0.5f }, { 1.00f, 0.0f, 0.0f } };
    setCurvePoints (l, curve);
    const int64_t length = 48000;
    driver.add (0, noteOn (1, 60, 100));
    driver.add (length, noteOff (1, 60));
    driver.runUntil (window + length + 4096, { 64 });

    // First value at the note-on, then a value at every tick when it changed, the end value at the
    // note-off; every one exactly the default curve at the note's progress.
    const auto sent = driver.ccs (laneCc);
    ASSERT_GE (sent.size(), 3u);
    EXPECT_EQ (sent.front().time, window);
    EXPECT_EQ (sent.front().bytes[2], 38);
    EXPECT_EQ (sent.back().time, window + length);
    EXPECT_EQ (sent.back().bytes[2], 0);

    int previous = -1;
    // Each sent value must equal the curve at the note's progress, capped at 1. It must sit on the
    // 256-sample grid or at the note-off, and differ from the value before it.
    for (const auto& e : sent)
    {
        const int64_t sinceStart = e.time - window;
        const float progress = std::min (1.0f, (float) sinceStart / (float) length);
        EXPECT_EQ (e.bytes[2], (int) std::lroundf (127.0f * evaluateCurve (curve.data(), 3, progress))) << "at " << e.time;
        EXPECT_TRUE (sinceStart % 256 == 0 || e.time == window + length);
        EXPECT_NE ((int) e.bytes[2], previous) << "only changed values are sent";
        previous = e.bytes[2];
    }

    // The end value comes before the note-off at the same instant.
    const auto& last = driver.output.back();
    // The last two output events are the lane's end value and then the note-off at the same time.
    EXPECT_TRUE (isNoteOffEvent (last));
    EXPECT_TRUE (isCc (driver.output[driver.output.size() - 2], laneCc));
}

TEST_F (LongNotes, VariationFollowsTheWorkedExampleAndRepeatsAfterReset)
{
    auto& l = lane (0, laneCc);
    // Variation 25 moves only the interior point. The end points keep the default curve's (0,
    // 0.30) and (1, 0.55), as checked below.
    l.variation = 25;

    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run == 0 ? "first run" : "after reset");
        // engine.reset restarts the source of variation, so the second run must produce the same
        // varied copy as the first.
        engine.reset();
        Driver d { engine };
        d.add (0, noteOn (1, 60, 100));
        d.runUntil (window + 1, { 64 });

        ASSERT_EQ (l.variedCount, 3);
        EXPECT_NEAR (l.variedPoints[1].y, 1.0f - 0.0173625f, 1e-5f);
        EXPECT_NEAR (l.variedPoints[1].x, 0.35f + 0.0152496f, 1e-5f);
        EXPECT_FLOAT_EQ (l.variedPoints[0].x, 0.0f);
        EXPECT_FLOAT_EQ (l.variedPoints[0].y, 0.30f);
        EXPECT_FLOAT_EQ (l.variedPoints[2].x, 1.0f);
        EXPECT_FLOAT_EQ (l.variedPoints[2].y, 0.55f);
    }
}

TEST_F (LongNotes, VariationKeepsInteriorPointsInOrderAndInside)
{
    auto& l = lane (3, laneCc);
    l.variation = 100;
    // Duplicate points at both ends and points 0.0005 from them test that varied interior points
    // stay ordered and inside [0, 1].
    setCurvePoints (l, { { 0.0f, 0.5f, 0.0f }, { 0.0f, 0.5f, 0.0f }, { 0.0005f, 0.5f, 0.0f }, { 0.9995f, 0.5f, 0.0f },
                         { 1.0f, 0.5f, 0.0f }, { 1.0f, 0.5f, 0.0f } });
    for (int note = 0; note < 40; ++note)
    {
        driver.add (note * 1000, noteOn (1, 60, 100));
        driver.add (note * 1000 + 500, noteOff (1, 60));
    }
    // A threshold of 1 ms (48 samples) makes each of the forty 500-sample notes long, so the copy
    // checked is the 40th variation.
    engine.setThresholdMs (1.0f);
    driver.runUntil (window + 40 * 1000, { 64 });

    ASSERT_EQ (l.variedCount, 6);
    for (int j = 1; j < 5; ++j)
    {
        // 0.001 apart, unless the cap at 0.999 brings two of them together.
        const float previous = l.variedPoints[(size_t) j - 1].x;
        EXPECT_TRUE (l.variedPoints[(size_t) j].x >= previous + 0.001f - 1e-5f || l.variedPoints[(size_t) j].x == 0.999f);
        EXPECT_GE (l.variedPoints[(size_t) j].x, previous);
        EXPECT_LE (l.variedPoints[(size_t) j].x, 1.0f);
        EXPECT_GE (l.variedPoints[(size_t) j].y, 0.0f);
        EXPECT_LE (l.variedPoints[(size_t) j].y, 1.0f);
    }
}

TEST_F (LongNotes, MoreThan64PointsPlayTheSharedCurveUnvaried)
{
    auto& l = lane (0, laneCc);
    l.variation = 100;
    std::vector<CurvePoint> many;
    for (int i = 0; i < 65; ++i)
        many.push_back ({ (float) i / 64.0f, 0.5f, 0.0f });
    setCurvePoints (l, many);

    driver.add (0, noteOn (1, 60, 100));
    driver.runUntil (window + 1, { 64 });

    EXPECT_EQ (l.variedCount, 0);
    ASSERT_EQ (driver.ccs (laneCc).size(), 1u);
    EXPECT_EQ (driver.ccs (laneCc)[0].bytes[2], 64);
}

TEST_F (LongNotes, AttackGlideStartsFromTheLastValue)
{
    // A glide of 30 ms is 1440 samples. max 100 makes the flat curve's target 100.
    auto& l = lane (0, laneCc, 30);   // 1440 samples at 48 kHz
    l.max = 100;
    setCurvePoints (l, flat (1.0f));

    driver.add (0, cc (1, laneCc, 20));   // passes: nothing was sent before, so nothing glides
    driver.add (1000, noteOn (1, 60, 100));
    driver.runUntil (window + 1000 + 2048, { 64 });

    const auto sent = driver.ccs (laneCc);
    ASSERT_GE (sent.size(), 3u);
    EXPECT_EQ (sent[0], (TimedEvent { window, cc (1, laneCc, 20) }));

    const int64_t start = window + 1000;
    // At the note-on the lane sends its glide start, 20, again. After that, each 256-sample tick
    // moves linearly toward 100 over 1440 samples, sending only changed values. At the first tick,
    // 20 + 80 * 256 / 1440 = 34.2 gives 34.
    std::vector<TimedEvent> expected { { start, cc (1, laneCc, 20) } };
    for (int64_t t = start + 256; t <= start + 2048; t += 256)
    {
        const float w = std::min (1.0f, (float) (t - start) / 1440.0f);
        const int v = (int) std::lroundf (20.0f + 80.0f * w);
        if (v != expected.back().bytes[2])
            expected.push_back ({ t, cc (1, laneCc, v) });
    }
    EXPECT_EQ (std::vector<TimedEvent> (sent.begin() + 1, sent.end()), expected);
    EXPECT_EQ (expected[1].bytes[2], 34) << "the first tick, 256 samples in";
    EXPECT_EQ (l.glideFrom, -1) << "the glide is over";
}

TEST_F (LongNotes, LaneWithNothingSentStartsOnTheCurve)
{
    // With nothing sent before on this controller there is no value to glide from, so the first
    // value is the curve's own 127 and the flat curve sends nothing more.
    auto& l = lane (0, laneCc, 30);
    setCurvePoints (l, flat (1.0f));
    driver.add (0, noteOn (1, 60, 100));
    driver.runUntil (window + 2048, { 64 });

    const auto sent = driver.ccs (laneCc);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].bytes[2], 127);
}

TEST_F (LongNotes, HandOverCrossFadesTowardTheNextLongNote)
{
    auto& l = lane (0, laneCc, 30);
    // The curve jumps from 0.2 to 1 almost at once, so the note's first value (25) and its later
    // value (127) differ widely.
    setCurvePoints (l, { { 0.0f, 0.2f, 0.0f }, { 0.001f, 1.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } });

    driver.add (0, noteOn (1, 60, 100));
    // The second note-on arrives while the first is held and is never released, so it becomes the
    // next long note. The window lets the engine see it coming while the first note plays.
    driver.add (1000, noteOn (1, 64, 100));
    driver.runUntil (window + 257, { 64 });

    const auto sent = driver.ccs (laneCc);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0], (TimedEvent { window, cc (1, laneCc, 25) }));   // 0.2 * 127 = 25.4

    // At the first tick the next note is 744 samples away: weight 1 - 744/1440, about 0.483,
    // from the curve's 127 toward its first value 25.
    const float w = 1.0f - 744.0f / 1440.0f;
    EXPECT_NEAR (w, 0.483f, 0.001f);
    // With w about 0.483, the value is 127 - 102 * 0.483, about 77.7, which is sent as 78.
    EXPECT_EQ (sent[1], (TimedEvent { window + 256, cc (1, laneCc, (int) std::lroundf ((25.0f - 127.0f) * w + 127.0f)) }));
}

TEST_F (LongNotes, NoHandOverForAShortNextNoteOrWithoutGlide)
{
    // A next note released after 100 samples is not long, and a lane with no glide does not
    // cross-fade. Either way, the first tick sends the plain curve value 127.
    for (const bool shortNext : { true, false })
    {
        SCOPED_TRACE (shortNext ? "next note short" : "no glide");
        engine.reset();
        auto& l = lane (0, laneCc, shortNext ? 30 : 0);
        setCurvePoints (l, { { 0.0f, 0.2f, 0.0f }, { 0.001f, 1.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } });
        Driver d { engine };
        d.add (0, noteOn (1, 60, 100));
        d.add (1000, noteOn (1, 64, 100));
        if (shortNext)
            d.add (1100, noteOff (1, 64));
        d.runUntil (window + 257, { 64 });

        const auto sent = d.ccs (laneCc);
        ASSERT_EQ (sent.size(), 2u);
        EXPECT_EQ (sent[1].bytes[2], 127);
    }
}

TEST_F (LongNotes, ReleaseGlideReturnsToThePlayersValue)
{
    auto& l = lane (0, laneCc, 30);
    l.max = 70;
    setCurvePoints (l, flat (1.0f));
    // The second lane's controller number is never sent by the player, so it has no incoming value
    // to return to.
    auto& silent = lane (1, laneCc + 1, 30);   // never hears the player's controller
    silent.max = 90;
    setCurvePoints (silent, flat (1.0f));

    const int64_t length = 48000;
    driver.add (0, cc (3, laneCc, 40));
    driver.add (100, noteOn (1, 60, 100));
    driver.add (100 + length, noteOff (1, 60));
    driver.runUntil (window + 100 + length + 4096, { 64 });

    const int64_t noteOffTime = window + 100 + length;
    // Everything after the note-off is expected to be the first lane's release glide, on the
    // player's channel 3. The silent lane sends nothing more.
    const auto afterEnd = driver.select ([noteOffTime] (const TimedEvent& e) { return e.time > noteOffTime; });

    // Ticks stay on the long note's grid: start + 256 k.
    const int64_t start = window + 100;
    // The first grid point after the note-off. Worked example: noteOffTime - start is 48000; 48000
    // / 256 = 187 (integer division), plus 1 gives 188 ticks, at 48128, which is 128 samples after
    // the note-off.
    int64_t firstTick = start + ((noteOffTime - start) / 256 + 1) * 256;
    std::vector<TimedEvent> expected;
    int last = 70;
    // Each tick moves from the lane's last value 70 toward the player's 40 over 1440 samples. The
    // test expects the release to end at note-off + 1696, which is the glide plus one 256-sample
    // tick.
    for (int64_t t = firstTick; t < noteOffTime + 1696; t += 256)
    {
        const float w = std::min (1.0f, (float) (t - noteOffTime) / 1440.0f);
        const int v = (int) std::lroundf ((40.0f - 70.0f) * w + 70.0f);
        if (v != last)
            expected.push_back ({ t, cc (3, laneCc, v) });
        last = v;
    }
    EXPECT_EQ (afterEnd, expected);
    EXPECT_EQ (expected.back().bytes[2], 40);
    EXPECT_FALSE (engine.releaseActive);
    EXPECT_EQ (engine.releaseEnd, noteOffTime + 1696);
    EXPECT_EQ (silent.lastSent, 90) << "a lane that never heard the player keeps its last value";
}

TEST_F (LongNotes, ReleaseEndsAtTheFirstTickAtOrAfterItsEnd)
{
    auto& l = lane (0, laneCc, 30);
    setCurvePoints (l, flat (1.0f));
    driver.add (0, cc (1, laneCc, 40));
    driver.add (100, noteOn (1, 60, 100));
    driver.add (100 + 48000, noteOff (1, 60));

    const int64_t noteOffTime = window + 100 + 48000;
    bool seenActiveBeforeEnd = false;
    // Blocks of 4096 reach the note-off quickly. After it, blocks of one sample let this hook see
    // releaseActive at every sample of the release.
    driver.beforeBlock = [&] (int64_t blockStart)
    {
        if (blockStart > noteOffTime && blockStart < noteOffTime + 1696)
            seenActiveBeforeEnd = seenActiveBeforeEnd || engine.releaseActive;
    };
    driver.runUntil (noteOffTime - 1000, { 4096 });
    driver.runUntil (noteOffTime + 1696 + 512, { 1 });

    EXPECT_TRUE (seenActiveBeforeEnd);
    EXPECT_FALSE (engine.releaseActive);
    const int64_t start = window + 100;
    // Worked example: from the start, the release end lies 49696 samples in. Rounding up to the
    // grid gives 195 ticks, which is 49920, and nextLaneTick must then be the tick after it.
    const int64_t firstTickAtOrAfterEnd = start + ((noteOffTime + 1696 - start + 255) / 256) * 256;
    EXPECT_EQ (engine.nextLaneTick, firstTickAtOrAfterEnd + 256) << "the release ended at that tick";
}

struct ModeCase
{
    const char* name;
    int mode;
    bool expectCc;
    int expectedValue;
};

TEST_F (LongNotes, PlayersControllerDuringALongNote)
{
    // Replace drops the player's value during a long note. Scale sends it at once, rescaled by the
    // flat curve (1 * 64), on the long note's channel 2 rather than the player's channel 5.
    const ModeCase cases[] = {
        { "Replace swallows it", 0, false, 0 },
        { "Scale rescales at once", 1, true, 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.reset();
        auto& l = lane (0, laneCc);
        l.mode = c.mode;
        setCurvePoints (l, flat (1.0f));
        Driver d { engine };
        d.add (0, noteOn (2, 60, 100));
        d.add (5000, cc (5, laneCc, 64));
        d.runUntil (window + 6000, { 64 });

        const auto sent = d.ccs (laneCc);
        ASSERT_EQ (sent.size(), c.expectCc ? 2u : 1u);
        EXPECT_EQ (sent[0], (TimedEvent { window, cc (2, laneCc, 127) }));
        if (c.expectCc)
        {
            EXPECT_EQ (sent[1], (TimedEvent { window + 5000, cc (2, laneCc, c.expectedValue) })) << "on the long note's channel";
        }
        // In both modes the lane records the player's value and channel for later use, such as the
        // release glide.
        EXPECT_EQ (l.incomingValue, 64);
        EXPECT_EQ (l.incomingChannel, 5);
        EXPECT_TRUE (l.hasIncoming);
    }
}

TEST_F (LongNotes, PlayersControllerWithoutALongNote)
{
    // Without glide it passes; with glide it is swallowed and the lane glides to it, and later
    // values during the glide move its target.
    {
        SCOPED_TRACE ("no glide");
        lane (0, laneCc, 0);
        driver.add (0, cc (1, laneCc, 70));
        driver.add (100, cc (1, laneCc, 40));
        driver.runUntil (window + 4096, { 64 });
        EXPECT_EQ (driver.ccs (laneCc), (std::vector<TimedEvent> { { window, cc (1, laneCc, 70) }, { window + 100, cc (1, laneCc, 40) } }));
    }
    {
        SCOPED_TRACE ("glide 30 ms");
        engine.reset();
        // With glide, 70 passes because nothing was sent before. Then 40 starts a glide from 70 at
        // its arrival, and 50 at 700 changes the target without restarting the glide. Ticks fall
        // at glideStart + 256k.
        auto& l = lane (0, laneCc, 30);
        Driver d { engine };
        d.add (0, cc (4, laneCc, 70));
        d.add (100, cc (4, laneCc, 40));
        d.add (700, cc (4, laneCc, 50));
        d.runUntil (window + 4096, { 64 });

        const int64_t glideStart = window + 100;
        std::vector<TimedEvent> expected { { window, cc (4, laneCc, 70) } };
        int last = 70;
        for (int64_t t = glideStart; t < glideStart + 1696; t += 256)
        {
            const int target = t < window + 700 ? 40 : 50;
            const float w = std::min (1.0f, (float) (t - glideStart) / 1440.0f);
            const int v = (int) std::lroundf (((float) target - 70.0f) * w + 70.0f);
            if (v != last)
                expected.push_back ({ t, cc (4, laneCc, v) });
            last = v;
        }
        EXPECT_EQ (d.ccs (laneCc), expected);
        EXPECT_EQ (expected.back().bytes[2], 50);
        EXPECT_EQ (l.lastSent, 50);
    }
}

TEST_F (LongNotes, EveryLaneSendsAtALongNotesStartEvenWhenUnchanged)
{
    // All lanes are given distinct numbers 20 onward and a flat 0.5 curve. Lane 7 is then switched
    // off, so only lanes 0 to 6 are checked.
    for (int i = 0; i < PerformanceEngine::numLanes; ++i)
    {
        lane (i, 20 + i);
        setCurvePoints (engine.lanes[(size_t) i], flat (0.5f));
    }
    engine.lanes[7].on = false;

    for (int note = 0; note < 2; ++note)
    {
        driver.add (note * 30000, noteOn (1, 60, 100));
        driver.add (note * 30000 + 25000, noteOff (1, 60));
    }
    driver.runUntil (window + 60000, { 64 });

    for (int i = 0; i < 7; ++i)
    {
        const auto sent = driver.ccs (20 + i);
        // 0.5 * 127 rounds to 64. It is sent at each long note's start even though it equals the
        // value already sent.
        EXPECT_EQ (sent, (std::vector<TimedEvent> { { window, cc (1, 20 + i, 64) }, { window + 30000, cc (1, 20 + i, 64) } })) << "lane " << i;
    }
    EXPECT_TRUE (driver.ccs (27).empty()) << "a lane that is off sends nothing";
}

TEST_F (LongNotes, CurveEditDuringANoteReachesOnlyLanesWithoutAVariedCopy)
{
    auto& shared = lane (0, 20);
    auto& varied = lane (1, 21);
    varied.variation = 50;
    setCurvePoints (shared, flat (0.5f));
    // For a lane with variation, the note plays from its varied copy. An edit to the shared curve
    // therefore reaches it only at the next long note.
    setCurvePoints (varied, flat (0.5f));   // two points: the copy is the curve itself

    driver.add (0, noteOn (1, 60, 100));
    driver.add (30000, noteOff (1, 60));
    driver.add (40000, noteOn (1, 62, 100));
    driver.add (70000, noteOff (1, 62));

    const int64_t editTime = window + 10000;
    bool edited = false;
    driver.beforeBlock = [&] (int64_t blockStart)
    {
        if (! edited && blockStart >= editTime)
        {
            setCurvePoints (shared, flat (1.0f));
            setCurvePoints (varied, flat (1.0f));
            edited = true;
        }
    };
    driver.runUntil (window + 80000, { 64 });

    // The edit lands on the grid point at or after it: 10000 rounds up to 40 ticks, which is 10240
    // after the start.
    const int64_t firstTickAfterEdit = window + ((editTime - window + 255) / 256) * 256;
    EXPECT_EQ (driver.ccs (20), (std::vector<TimedEvent> { { window, cc (1, 20, 64) }, { firstTickAfterEdit, cc (1, 20, 127) }, { window + 40000, cc (1, 20, 127) } }));
    EXPECT_EQ (driver.ccs (21), (std::vector<TimedEvent> { { window, cc (1, 21, 64) }, { window + 40000, cc (1, 21, 127) } }));
}

TEST_F (LongNotes, RangeChangesApplyAtTheNextTickVariationAtTheNextNote)
{
    auto& l = lane (0, laneCc);
    setCurvePoints (l, { { 0.0f, 0.5f, 0.0f }, { 0.5f, 0.5f, 0.0f }, { 1.0f, 0.5f, 0.0f } });

    driver.add (0, noteOn (1, 60, 100));
    driver.add (30000, noteOff (1, 60));
    driver.add (40000, noteOn (1, 62, 100));

    const int64_t changeTime = window + 10000;
    bool changed = false;
    driver.beforeBlock = [&] (int64_t blockStart)
    {
        if (! changed && blockStart >= changeTime)
        {
            l.max = 27;          // 0.5 * 27 = 13.5, rounds to 14
            l.variation = 100;
            changed = true;
        }
    };
    driver.runUntil (window + 30001, { 64 });

    const int64_t firstTickAfterChange = window + ((changeTime - window + 255) / 256) * 256;
    // The new max applies at the next tick, 10240 after the start. The variation change waits for
    // the next long note.
    EXPECT_EQ (driver.ccs (laneCc), (std::vector<TimedEvent> { { window, cc (1, laneCc, 64) }, { firstTickAfterChange, cc (1, laneCc, 14) } }));
    EXPECT_EQ (l.variedCount, 0) << "the running note keeps playing unvaried";

    driver.runUntil (window + 40001, { 64 });
    EXPECT_EQ (l.variedCount, 3) << "the next long note gets its varied copy";
}

TEST_F (LongNotes, NewerLongNoteReplacesTheCurrentOne)
{
    lane (0, laneCc);
    driver.add (0, noteOn (1, 60, 100));
    driver.add (10, noteOn (1, 64, 100));
    // The note-on at 10 replaces the first long note, so the first note's note-off no longer ends
    // anything.
    driver.add (30000, noteOff (1, 60));   // the first note's note-off no longer ends anything
    driver.runUntil (window + 31000, { 64 });

    EXPECT_TRUE (engine.longNote.active);
    EXPECT_EQ (engine.longNote.noteId, 2u);
    EXPECT_EQ (engine.longNote.start, window + 10);
}
} // namespace
