// Long random MIDI streams against an independent model of the delay: every non-system-exclusive
// event leaves exactly once (unless overflow dropped it), at its due time, in due order, inside its
// block; system-exclusive data leaves at once.
#include "EngineTestSupport.h"
#include "RandomMidi.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

using namespace enginetest;

namespace
{
/** The delay as the simplest possible model: a bounded FIFO of (due, bytes). */
class DelayModel
{
public:
    // Reproduces the engine's timing by hand. Each event is due at its absolute arrival time plus
    // the window, but never earlier than the previous event's due time, so the queue stays in
    // order when the window shrinks. System-exclusive data bypasses the queue with its arrival
    // time. For example, with a window of 100 an event at 1000 is due at 1100. If the window then
    // drops to 10, an event at 1050 would be due at 1060, but it is held to 1100.
    void queueIn (const juce::MidiBuffer& input, int64_t blockStart, int64_t window, std::vector<TimedEvent>& sysexOut)
    {
        for (const auto m : input)
        {
            const int64_t t = blockStart + m.samplePosition;
            Bytes bytes (m.data, m.data + m.numBytes);

            // System-exclusive data is recognised by its first byte alone and is never queued, so
            // it is never dropped by overflow.
            if (bytes[0] == 0xF0)
            {
                sysexOut.push_back ({ t, std::move (bytes) });
                continue;
            }

            // Taking the maximum keeps due times non-decreasing, which is what lets release() pop
            // only from the front.
            lastDue = std::max (t + window, lastDue);
            // A full queue drops its oldest event to make room. The drop policy must match the
            // engine's, since the test compares queueCount with fifo.size().
            if (fifo.size() == (size_t) PerformanceEngine::queueCapacity)
            {
                fifo.pop_front();
                ++dropped;
            }
            fifo.push_back ({ lastDue, std::move (bytes) });
        }
    }

    // Emits every event due before the end of the block, that is, due at or before blockEnd minus
    // one. Anything due earlier was already taken by the previous block's call, so nothing here
    // can be late.
    void release (int64_t blockEnd, std::vector<TimedEvent>& out)
    {
        while (! fifo.empty() && fifo.front().time < blockEnd)
        {
            out.push_back (fifo.front());
            fifo.pop_front();
        }
    }

    std::deque<TimedEvent> fifo;
    // Starting at the lowest value lets the first event's due time be simply t + window.
    int64_t lastDue = std::numeric_limits<int64_t>::min();
    int dropped = 0;
};

// One randomised stream: its seed, its length in blocks, and upper bounds for the block size,
// events per block and window.
struct StreamCase
{
    uint32_t seed;
    int blocks;
    int maxBlockSize;
    int maxEventsPerBlock;
    float maxWindowSeconds;
    bool overflows;   // dense enough, with a long enough window, to overflow the queue
};

// Cases 5 and 6 pack hundreds of events per block with windows of several seconds, so the queue's
// capacity is exceeded. The others stay below it.
const StreamCase streamCases[] = {
    { 1, 4000, 64, 4, 0.4f, false },
    { 2, 3000, 512, 12, 0.4f, false },
    { 3, 2000, 2048, 30, 1.0f, false },
    { 4, 6000, 7, 2, 0.05f, false },
    { 5, 3000, 64, 250, 3.0f, true },
    { 6, 2500, 100, 300, 5.0f, true },
    { 7, 5000, 128, 6, 0.2f, false },
    { 8, 2500, 4096, 40, 2.0f, false },
};

// For each block the model is fed before processMidiBlock. It reads blockStart and windowSamples
// from the engine, so both sides use the same sample count after the window's conversion from
// seconds.
TEST (EngineStream, EveryEventLeavesOnceAtItsDueTime)
{
    for (const auto& c : streamCases)
    {
        SCOPED_TRACE (testing::Message() << "seed " << c.seed);
        RandomMidi random (c.seed);
        auto engine = std::make_unique<PerformanceEngine>();
        prepare (*engine, random.chance (0.5) ? 48000.0 : 44100.0, 0.05f, 500.0f);

        DelayModel model;
        std::vector<TimedEvent> expected, expectedSysex, actual, actualSysex;
        bool insideBlocks = true;

        for (int b = 0; b < c.blocks; ++b)
        {
            // The window is set on the first block, then changed on about one block in a hundred.
            // A zero window is possible.
            if (b == 0 || random.chance (0.01))
                engine->setWindowSeconds ((float) random.uniform (0, 1000) * 0.001f * c.maxWindowSeconds);

            // Block sizes vary from a single sample up to the case's maximum.
            const int n = random.uniform (1, c.maxBlockSize);
            juce::MidiBuffer in, out;
            random.fill (in, n, random.uniform (0, c.maxEventsPerBlock));

            const int64_t start = engine->blockStart;
            model.queueIn (in, start, engine->windowSamples, expectedSysex);
            model.release (start + n, expected);
            engine->processMidiBlock (in, out, n);

            for (const auto m : out)
            {
                // System-exclusive output is exempt from the inside-the-block check, matching the
                // model's immediate pass-through.
                const bool isSysex = m.data[0] == 0xF0;
                insideBlocks = insideBlocks && (isSysex || (m.samplePosition >= 0 && m.samplePosition < n));
                (isSysex ? actualSysex : actual).push_back ({ start + m.samplePosition, Bytes (m.data, m.data + m.numBytes) });
            }
        }

        EXPECT_TRUE (insideBlocks);
        EXPECT_EQ (actualSysex, expectedSysex);
        // Stops this case if the counts differ, before an element-by-element comparison that could
        // only report noise.
        ASSERT_EQ (actual.size(), expected.size());
        EXPECT_TRUE (actual == expected);
        EXPECT_EQ (engine->queueCount, (int) model.fifo.size());
        if (c.overflows)
        {
            EXPECT_GT (model.dropped, 0) << "the case should have overflowed the queue";
        }
    }
}
} // namespace

namespace
{
/** Random settings for every lane and the phrase; the CC numbers stay fixed for the stream. */
void randomiseSettings (PerformanceEngine& engine, RandomMidi& random, bool phraseOn)
{
    // Neither randomiseSettings nor randomCurve keeps values sane: min may exceed max, glide and
    // variation may be zero, and curves may be empty.
    engine.phrase.on = phraseOn;
    engine.phrase.gapMs = random.uniform (10, 1000);
    engine.phrase.silenceMs = random.uniform (100, 5000);
    engine.phrase.octavePercent = random.uniform (0, 100);
    engine.phrase.lowNote = random.uniform (0, 40);

    for (auto& lane : engine.lanes)
    {
        lane.on = random.chance (0.8);
        lane.mode = random.uniform (0, 1);
        lane.min = random.uniform (0, 127);
        lane.max = random.uniform (0, 127);
        lane.glideMs = random.chance (0.3) ? 0 : random.uniform (1, 500);
        lane.variation = random.chance (0.3) ? 0 : random.uniform (1, 100);
    }
}

std::vector<CurvePoint> randomCurve (RandomMidi& random)
{
    // Up to 70 points, with coordinates slightly outside 0 to 1, so the engine's clamping and its
    // handling of zero or one point are exercised.
    std::vector<CurvePoint> points ((size_t) random.uniform (0, 70));
    for (auto& p : points)
        p = { (float) random.uniform (-10, 110) * 0.01f, (float) random.uniform (-10, 110) * 0.01f, (float) random.uniform (-120, 120) * 0.01f };
    return points;
}

// Minus one stands for "nothing sent yet". Every other accepted value is a valid 7-bit controller
// value.
bool inByteRange (int v)     { return v >= -1 && v <= 127; }

TEST (EngineStream, HumanizedStreamsStayWellFormed)
{
    for (uint32_t seed = 100; seed < 116; ++seed)
    {
        SCOPED_TRACE (testing::Message() << "seed " << seed);
        RandomMidi random (seed);
        auto engine = std::make_unique<PerformanceEngine>();
        prepare (*engine, 48000.0, 0.5f, (float) random.uniform (10, 2000));

        // Lanes draw CCs 1..6 (some share a number), the phrase one of 1..9.
        std::array<bool, 128> drawn {};
        // The drawn array marks every controller number a lane or the phrase may rewrite. Only
        // events on other numbers can be compared with the model exactly.
        for (auto& lane : engine->lanes)
        {
            lane.cc = random.uniform (1, 6);
            drawn[(size_t) lane.cc.load()] = true;
            setCurvePoints (lane, randomCurve (random));
        }
        engine->phrase.cc = random.uniform (1, 9);
        drawn[(size_t) engine->phrase.cc.load()] = true;
        randomiseSettings (*engine, random, random.chance (0.5));

        DelayModel model;
        std::vector<TimedEvent> expected, expectedSysex, actual, actualSysex;
        bool wellFormed = true;
        // An event is touched when it is a controller change on one of the drawn numbers.
        auto untouched = [&drawn] (const TimedEvent& e) { return ! ((e.bytes[0] & 0xF0) == 0xB0 && drawn[e.bytes[1]]); };

        auto runBlock = [&] (juce::MidiBuffer& in, int n)
        {
            juce::MidiBuffer out;
            const int64_t start = engine->blockStart;
            model.queueIn (in, start, engine->windowSamples, expectedSysex);
            model.release (start + n, expected);
            engine->processMidiBlock (in, out, n);

            for (const auto m : out)
            {
                TimedEvent e { start + m.samplePosition, Bytes (m.data, m.data + m.numBytes) };
                if (e.bytes[0] == 0xF0)
                {
                    actualSysex.push_back (e);
                    continue;
                }
                wellFormed = wellFormed && m.samplePosition >= 0 && m.samplePosition < n;
                // Every data byte after the status byte must stay below 128.
                for (size_t i = 1; i < e.bytes.size(); ++i)
                    wellFormed = wellFormed && e.bytes[i] < 128;
                actual.push_back (std::move (e));
            }

            // Every value the engine computed and remembered is a controller value or "none".
            for (const auto& lane : engine->lanes)
                wellFormed = wellFormed && inByteRange (lane.lastSent) && inByteRange (lane.glideFrom)
                             && (lane.variedCount == 0 || (lane.variedCount >= 2 && lane.variedCount <= Lane::maxVariedPoints));
            wellFormed = wellFormed && inByteRange (engine->phrase.lastSent) && engine->phrase.activeNotes >= 0;
            // A long note being held and a release glide running are expected never to coincide.
            wellFormed = wellFormed && ! (engine->longNote.active && engine->releaseActive);
        };

        // Settings, curves and the window change at random while the stream plays, so state left
        // by one setting meets another.
        for (int b = 0; b < 6000; ++b)
        {
            if (random.chance (0.005))
                engine->setWindowSeconds ((float) random.uniform (10, 2000) * 0.001f);
            if (random.chance (0.003))
                randomiseSettings (*engine, random, random.chance (0.5));
            if (random.chance (0.01))
                setCurvePoints (engine->lanes[(size_t) random.uniform (0, 7)], randomCurve (random));

            const int n = random.uniform (1, 512);
            juce::MidiBuffer in;
            random.fill (in, n, random.uniform (0, 10));
            runBlock (in, n);
        }

        // Let everything fall due and every release glide end.
        for (int b = 0; b < 3000; ++b)
        {
            // 3000 empty blocks of 512 samples are 32 seconds at 48 kHz, far longer than the
            // largest window of 2 s plus any glide, so the queue must drain.
            juce::MidiBuffer none;
            runBlock (none, 512);
        }

        EXPECT_TRUE (wellFormed);
        EXPECT_EQ (engine->queueCount, 0);
        EXPECT_FALSE (engine->releaseActive);
        // A long note may stay active with no input left, but its remembered fields must still be
        // valid.
        if (engine->longNote.active)
        {
            EXPECT_NE (engine->longNote.noteId, 0u);
            EXPECT_GE (engine->longNote.length, 1);
            EXPECT_GE (engine->longNote.channel, 1);
            EXPECT_LE (engine->longNote.channel, 16);
        }

        // Everything the humanizing does not touch still leaves exactly at its due time, in order.
        std::vector<TimedEvent> expectedUntouched, actualUntouched;
        // Both sides are filtered the same way, so only events the humanizing leaves alone are
        // compared.
        std::copy_if (expected.begin(), expected.end(), std::back_inserter (expectedUntouched), untouched);
        std::copy_if (actual.begin(), actual.end(), std::back_inserter (actualUntouched), untouched);
        EXPECT_TRUE (expectedUntouched == actualUntouched);
        EXPECT_EQ (actualSysex, expectedSysex);
    }
}
} // namespace
