// Phrase dynamics: the level envelope over a phrase's notes, continue / break / new phrase, the
// phrase CC's recording, scaling and re-sending, keyswitches, and the order of events at one instant.
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace enginetest;

namespace
{
// Events given at t leave at window + t.
constexpr int64_t window = 240000;     // 5 s at 48 kHz
constexpr int phraseCc = 1;

// Applies a phrase gain to a controller value, then rounds and clamps it to 0..127. For example,
// 1.125 * 80 gives 90.
int scaled (float gain, int value)     { return (int) std::clamp (std::lroundf (gain * (float) value), 0L, 127L); }

class Phrases : public testing::Test
{
protected:
    // A gap of 4800 samples or less continues a phrase, and a silence of 48000 starts a new one.
    // Each octave from the phrase's first note moves the level by 25 %.
    void SetUp() override
    {
        prepare (engine, 48000.0, 5.0f, 500.0f);
        engine.phrase.on = true;
        engine.phrase.cc = phraseCc;
        engine.phrase.lowNote = 24;
        engine.phrase.gapMs = 100;        // 4800 samples
        engine.phrase.silenceMs = 1000;   // 48000 samples
        engine.phrase.octavePercent = 25;
    }

    void note (int64_t on, int64_t off, int number, int channel = 1)
    {
        driver.add (on, noteOn (channel, number, 100));
        driver.add (off, noteOff (channel, number));
    }

    std::unique_ptr<PerformanceEngine> enginePtr = std::make_unique<PerformanceEngine>();
    PerformanceEngine& engine = *enginePtr;
    Driver driver { engine };
};

struct LevelCase
{
    int octavePercent;
    int secondNote;
    float target;
    int sentAtTarget;   // the player's 100, scaled, once the ramp is over
};

TEST_F (Phrases, NotesMoveTheLevelByTheirDistanceFromTheFirstNote)
{
    // The target is 1 + octavePercent / 100 times the octaves from note 60, clamped at 0 from
    // below. Two worked examples: 70 % and one octave up gives 1.7, and 170 clamps to 127. 25 %
    // and half an octave up gives 1.125, and 112.5 rounds to 113.
    const LevelCase cases[] = {
        { 70, 72, 1.7f, 127 },   // 170, clamped
        { 70, 48, 0.3f, 30 },
        { 70, 36, 0.0f, 0 },     // max (0, -0.4)
        { 0, 72, 1.0f, 100 },
        { 25, 66, 1.125f, 113 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.octavePercent << " % per octave, note " << c.secondNote);
        engine.reset();
        engine.phrase.octavePercent = c.octavePercent;
        Driver d { engine };
        d.add (0, cc (1, phraseCc, 100));
        d.add (1000, noteOn (1, 60, 100));
        d.add (10000, noteOn (1, c.secondNote, 100));
        d.add (20000, noteOff (1, 60));
        d.add (30000, noteOff (1, c.secondNote));
        d.add (31000, noteOn (1, 60, 100));   // keeps the second note from being the phrase's last
        d.add (40000, noteOff (1, 60));

        const int64_t secondOn = window + 10000;
        d.runUntil (secondOn + 1, { 64 });
        EXPECT_TRUE (engine.phrase.inPhrase);
        EXPECT_EQ (engine.phrase.refNote, 60);
        EXPECT_NEAR (engine.phrase.targetLevel, c.target, 1e-6f);
        // The second note lasts 20000 samples, so its ramp ends 10000 after its note-on.
        EXPECT_EQ (engine.phrase.t1, secondOn + 10000) << "the ramp lasts half the note";

        d.runUntil (window + 31000, { 64 });
        const auto sent = d.ccs (phraseCc);
        ASSERT_FALSE (sent.empty());
        EXPECT_EQ (sent.front(), (TimedEvent { window, cc (1, phraseCc, 100) }));
        EXPECT_EQ (sent.back().bytes[2], c.sentAtTarget);

        // On the way there, every value is the ramp's level at its tick.
        for (const auto& e : sent)
        {
            if (e.time <= secondOn)
                continue;
            const float w = std::min (1.0f, (float) (e.time - secondOn) / 10000.0f);
            EXPECT_EQ (e.bytes[2], scaled (1.0f + (c.target - 1.0f) * w, 100)) << "at " << e.time;
            EXPECT_EQ (e.time % 256, 0) << "phrase ticks run on their own grid";
        }
    }
}

TEST_F (Phrases, LastNoteRampsThenFadesToZero)
{
    driver.add (0, cc (2, phraseCc, 80));
    note (0, 30000, 60);
    // Note 72 lasts 48000 samples. It ramps to 1.25 over the first half and, as the phrase's last
    // note, fades to 0 over the second half. At t + 36000 the fade is half done: 0.625.
    note (10000, 58000, 72);   // continues the phrase: target 1.25, the phrase's last note
    const int64_t t = window + 10000;
    driver.runUntil (t + 60000, { 64 });

    EXPECT_FLOAT_EQ (engine.phraseGain (t), 1.0f);
    EXPECT_FLOAT_EQ (engine.phraseGain (t + 12000), 1.125f);
    EXPECT_FLOAT_EQ (engine.phraseGain (t + 24000), 1.25f);
    EXPECT_FLOAT_EQ (engine.phraseGain (t + 36000), 0.625f);
    EXPECT_FLOAT_EQ (engine.phraseGain (t + 48000), 0.0f);

    auto expectedGain = [t] (int64_t time)
    {
        if (time >= t + 48000) return 0.0f;
        if (time >= t + 24000) return 1.25f * (1.0f - (float) (time - t - 24000) / 24000.0f);
        return 1.0f + 0.25f * (float) (time - t) / 24000.0f;
    };

    const auto sent = driver.ccs (phraseCc);
    ASSERT_GT (sent.size(), 10u);
    for (const auto& e : sent)
    {
        if (e.time > t)
        {
            EXPECT_EQ (e, (TimedEvent { e.time, cc (2, phraseCc, scaled (expectedGain (e.time), 80)) })) << "at " << e.time;
        }
    }
    EXPECT_EQ (sent.back().bytes[2], 0);
    // The last value, 0, goes out at the first phrase tick after the fade ends, within one tick of
    // t + 48000.
    EXPECT_LT (sent.back().time, t + 48000 + 256);
    EXPECT_EQ (sent.back().time % 256, 0);
}

// separationMs runs from the first note's note-off to the second note's note-on.
struct GapCase
{
    const char* name;
    int gapMs;
    int silenceMs;
    int separationMs;
    enum { continues, breaks, startsNew } outcome;
};

TEST_F (Phrases, GapAndSilenceDecideContinueBreakOrNewPhrase)
{
    const GapCase cases[] = {
        { "50 ms continues", 100, 1000, 50, GapCase::continues },
        { "exactly the gap continues", 100, 1000, 100, GapCase::continues },
        { "500 ms breaks", 100, 1000, 500, GapCase::breaks },
        { "999 ms breaks", 100, 1000, 999, GapCase::breaks },
        { "1000 ms starts a new phrase", 100, 1000, 1000, GapCase::startsNew },
        { "gap above silence: 700 ms continues", 1000, 500, 700, GapCase::continues },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        engine.reset();
        engine.phrase.gapMs = c.gapMs;
        engine.phrase.silenceMs = c.silenceMs;
        Driver d { engine };
        d.add (0, noteOn (1, 60, 100));
        d.add (10000, noteOff (1, 60));
        // There are 48 samples per millisecond at 48 kHz.
        const int64_t secondOn = 10000 + (int64_t) c.separationMs * 48;
        d.add (secondOn, noteOn (1, 67, 100));
        d.add (secondOn + 10000, noteOff (1, 67));
        d.runUntil (window + secondOn + 1, { 64 });

        const auto& p = engine.phrase;
        const int64_t now = window + secondOn;
        EXPECT_EQ (p.t0, now);
        switch (c.outcome)
        {
            // The target is 7 semitones up at 25 % per octave. The ramp lasts half of the
            // 10000-sample note.
            case GapCase::continues:
                EXPECT_TRUE (p.inPhrase);
                EXPECT_EQ (p.refNote, 60);
                EXPECT_FLOAT_EQ (p.targetLevel, 7.0f / 12.0f * 0.25f + 1.0f);
                EXPECT_EQ (p.t1, now + 5000);
                break;
            // A break sends the level back to 1 over half the note and leaves the phrase.
            case GapCase::breaks:
                EXPECT_FALSE (p.inPhrase);
                EXPECT_FLOAT_EQ (p.targetLevel, 1.0f);
                EXPECT_EQ (p.t1, now + 5000);
                EXPECT_EQ (p.t3, 0) << "no fade outside a phrase";
                break;
            // A new phrase starts at level 1 at once, taking its reference from the new note.
            case GapCase::startsNew:
                EXPECT_TRUE (p.inPhrase);
                EXPECT_EQ (p.refNote, 67);
                EXPECT_FLOAT_EQ (p.startLevel, 1.0f);
                EXPECT_FLOAT_EQ (p.targetLevel, 1.0f);
                EXPECT_EQ (p.t1, now);
                break;
        }
    }
}

TEST_F (Phrases, AfterABreakOnlyASilenceStartsTheNextPhrase)
{
    note (0, 10000, 60);
    // 500 ms is 24000 samples. The third note starts exactly one gap after the second ends, and
    // even so it does not start a phrase.
    note (10000 + 24000, 44000, 72);      // 500 ms later: breaks
    note (44000 + 4800, 60000, 74);       // within the gap: still no phrase
    driver.runUntil (window + 44000 + 4801, { 64 });
    EXPECT_FALSE (engine.phrase.inPhrase);
    EXPECT_FLOAT_EQ (engine.phrase.targetLevel, 1.0f);
}

TEST_F (Phrases, FirstNoteAfterResetStartsANewPhraseAtLevelOne)
{
    note (5000, 6000, 30);
    driver.runUntil (window + 5001, { 64 });
    EXPECT_TRUE (engine.phrase.inPhrase);
    EXPECT_EQ (engine.phrase.refNote, 30);
    EXPECT_FLOAT_EQ (engine.phraseGain (window + 5000), 1.0f);
}

TEST_F (Phrases, PhraseCcRecordedWhileOffIsSentScaledOnceSwitchedOn)
{
    engine.phrase.on = false;
    driver.add (0, cc (3, phraseCc, 100));
    note (1000, 20000, 60);
    // At 25 % per octave, one octave down targets 0.75.
    note (10000, 40000, 48);   // target 0.75 over half the note, then the fade of the phrase's last note

    const int64_t switchAfter = window + 27000;
    int64_t switchedAt = -1;
    // Switching on at a block start at or after switchAfter. The recorded 100 is sent at the next
    // phrase tick, scaled by the level of the fade at that time.
    driver.beforeBlock = [&] (int64_t blockStart)
    {
        if (switchedAt < 0 && blockStart >= switchAfter)
        {
            engine.phrase.on = true;
            switchedAt = blockStart;
        }
    };
    driver.runUntil (switchAfter + 64 * 4, { 64 });

    const auto sent = driver.ccs (phraseCc);
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0], (TimedEvent { window, cc (3, phraseCc, 100) })) << "passes unchanged while off";

    // Level at the switch: the second note (at T) ramps to 0.75 by T + 15000, then fades to 0 at T + 30000.
    const int64_t t = window + 10000;
    const float gain = 0.75f * (1.0f - (float) (switchedAt - t - 15000) / 15000.0f);
    EXPECT_EQ (sent[1], (TimedEvent { switchedAt, cc (3, phraseCc, scaled (gain, 100)) })) << "the first phrase tick sends it";
}

TEST_F (Phrases, NothingIsSentBeforeThePlayersPhraseCc)
{
    note (0, 10000, 60);
    note (5000, 30000, 72);
    driver.runUntil (window + 40000, { 64 });
    EXPECT_TRUE (driver.ccs (phraseCc).empty());
}

TEST_F (Phrases, IncomingPhraseCcIsAlwaysSentButTicksDoNotRepeat)
{
    driver.add (0, cc (1, phraseCc, 100));
    // The repeated 100 is sent again because it is the player's value. Ticks without notes keep
    // gain 1, so they send nothing new.
    driver.add (5000, cc (1, phraseCc, 100));
    driver.add (6000, cc (1, 7, 100));   // another controller passes unchanged
    driver.runUntil (window + 20000, { 64 });

    EXPECT_EQ (driver.ccs (phraseCc), (std::vector<TimedEvent> { { window, cc (1, phraseCc, 100) }, { window + 5000, cc (1, phraseCc, 100) } }));
    EXPECT_EQ (driver.ccs (7).size(), 1u);
}

TEST_F (Phrases, IncomingPhraseCcIsScaledByTheLevelAtItsRelease)
{
    note (0, 30000, 60);
    note (10000, 58000, 72);            // level ramps from 1 toward 1.25 over 24000 samples
    // This arrives at 12000 of the 24000-sample ramp, where the level is 1.125. That gives 90, and
    // lastSent and the channel record it.
    driver.add (10000 + 12000, cc (5, phraseCc, 80));
    driver.runUntil (window + 22001, { 64 });

    const auto sent = driver.ccs (phraseCc);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0], (TimedEvent { window + 22000, cc (5, phraseCc, scaled (1.125f, 80)) })) << "on the player's own channel";
    EXPECT_EQ (engine.phrase.lastSent, 90);
    EXPECT_EQ (engine.phrase.incomingChannel, 5);
}

TEST_F (Phrases, KeyswitchesStayOutsidePhrases)
{
    note (0, 10000, 60);
    // Note 12 is below lowNote 24, so it is a keyswitch. It neither counts as an active note nor
    // restarts the silence.
    note (20000, 30000, 12);                  // keyswitch inside the silence
    note (10000 + 48000, 70000, 62);          // one silence after the last real note
    driver.runUntil (window + 30001, { 64 });
    EXPECT_EQ (engine.phrase.activeNotes, 0);
    EXPECT_EQ (engine.phrase.lastNoteEnd, window + 10000) << "the keyswitch's note-off does not restart the silence";

    driver.runUntil (window + 58001, { 64 });
    EXPECT_TRUE (engine.phrase.inPhrase);
    EXPECT_EQ (engine.phrase.refNote, 62) << "a new phrase, not broken by the keyswitch";
}

TEST_F (Phrases, NoteOffWithoutAHeldNoteRestartsTheSilence)
{
    // A note-off with no held note leaves activeNotes at 0 and still marks the end of the last
    // note.
    driver.add (100, noteOff (1, 60));
    driver.runUntil (window + 101, { 64 });
    EXPECT_EQ (engine.phrase.activeNotes, 0);
    EXPECT_EQ (engine.phrase.lastNoteEnd, window + 100);
}

TEST_F (Phrases, LaneDrawingThePhraseCcOwnsItAndIsScaled)
{
    auto& lane = engine.lanes[0];
    lane.on = true;
    lane.cc = phraseCc;
    lane.glideMs = 0;
    setCurvePoints (lane, { { 0.0f, 1.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } });

    driver.add (0, cc (1, phraseCc, 100));
    // The lane's flat 127 is scaled by the phrase gain. The CC is sent only on the lane's
    // 256-sample grid from the long note's start, never on the phrase's own ticks.
    note (1000, 49000, 60);   // long, a new phrase and its last note: fades from T + 24000 to T + 48000
    driver.runUntil (window + 49000, { 64 });

    const int64_t t = window + 1000;
    auto gain = [t] (int64_t time) { return time < t + 24000 ? 1.0f : 1.0f - (float) (time - t - 24000) / 24000.0f; };

    const auto sent = driver.select ([t] (const TimedEvent& e) { return e.time >= t && isCc (e, phraseCc); });
    ASSERT_GT (sent.size(), 10u);
    for (const auto& e : sent)
    {
        EXPECT_EQ (e.bytes[2], scaled (gain (e.time), 127)) << "at " << e.time;
        EXPECT_EQ ((e.time - t) % 256, 0) << "only the lane's ticks send it";
    }
}

TEST_F (Phrases, OrderAtTheInstantOfANoteOn)
{
    auto& lane = engine.lanes[0];
    lane.on = true;
    lane.cc = 74;

    driver.add (0, cc (1, phraseCc, 100));
    note (0, 10000, 60);              // a phrase of one note that fades to 0
    // After the one-note phrase has faded to 0, this note-on starts a new phrase at level 1. The
    // phrase CC goes back to 100 first, then the lane's first value, then the note-on.
    driver.add (100000, noteOn (1, 64, 100));   // a new phrase, level 1 at once, and a long note
    driver.runUntil (window + 100001, { 64 });

    const auto atOn = driver.select ([] (const TimedEvent& e) { return e.time == window + 100000; });
    ASSERT_EQ (atOn.size(), 3u);
    EXPECT_EQ (atOn[0].bytes, cc (1, phraseCc, 100));
    EXPECT_TRUE (isCc (atOn[1], 74));
    EXPECT_EQ (atOn[2].bytes, noteOn (1, 64, 100));
}

TEST_F (Phrases, OrderAtOneInstantSysexLaneTickPhraseTickReleasedEvents)
{
    auto& lane = engine.lanes[0];
    lane.on = true;
    lane.cc = 74;
    lane.glideMs = 30;
    setCurvePoints (lane, { { 0.0f, 1.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } });

    // The long note is released at s = 250112, on both 256-sample grids; it continues a phrase
    // that started at note 84 and aims four octaves lower (level 0), so the phrase CC falls at
    // every tick, while the lane glides up from the 0 the player sent.
    const int64_t onTime = 10112;
    const int64_t s = window + onTime;
    ASSERT_EQ (s % 256, 0);
    driver.add (0, cc (1, phraseCc, 100));
    driver.add (0, cc (1, 74, 0));
    note (0, 20000, 84);
    note (onTime, onTime + 24000, 36);
    // Another controller, input 256 after the note-on, leaves at s + 256 with the other events.
    driver.add (onTime + 256, cc (1, 7, 1));
    const Bytes sysex { 0xF0, 0x7D, 0x01, 0xF7 };
    driver.add (s + 256, sysex);   // arrives at that instant and leaves at once
    driver.runUntil (s + 257, { 64 });

    const auto atTick = driver.select ([s] (const TimedEvent& e) { return e.time == s + 256; });
    // At s + 256 the lane has glided 256 of 1440 samples up from 0: 22.6, sent as 23. The phrase
    // gain is 1 - 256 / 12000, and 100 scaled by it gives 98. Sysex comes first, then the lane
    // tick, the phrase tick, and the released controller last.
    ASSERT_EQ (atTick.size(), 4u);
    EXPECT_EQ (atTick[0].bytes, sysex);
    EXPECT_EQ (atTick[1].bytes, cc (1, 74, (int) std::lroundf (127.0f * 256.0f / 1440.0f)));
    EXPECT_EQ (atTick[2].bytes, cc (1, phraseCc, scaled (1.0f - 256.0f / 12000.0f, 100)));
    EXPECT_EQ (atTick[3].bytes, cc (1, 7, 1));
}
} // namespace
