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
    void queueIn (const juce::MidiBuffer& input, int64_t blockStart, int64_t window, std::vector<TimedEvent>& sysexOut)
    {
        for (const auto m : input)
        {
            const int64_t t = blockStart + m.samplePosition;
            Bytes bytes (m.data, m.data + m.numBytes);

            if (bytes[0] == 0xF0)
            {
                sysexOut.push_back ({ t, std::move (bytes) });
                continue;
            }

            lastDue = std::max (t + window, lastDue);
            if (fifo.size() == (size_t) PerformanceEngine::queueCapacity)
            {
                fifo.pop_front();
                ++dropped;
            }
            fifo.push_back ({ lastDue, std::move (bytes) });
        }
    }

    void release (int64_t blockEnd, std::vector<TimedEvent>& out)
    {
        while (! fifo.empty() && fifo.front().time < blockEnd)
        {
            out.push_back (fifo.front());
            fifo.pop_front();
        }
    }

    std::deque<TimedEvent> fifo;
    int64_t lastDue = std::numeric_limits<int64_t>::min();
    int dropped = 0;
};

struct StreamCase
{
    uint32_t seed;
    int blocks;
    int maxBlockSize;
    int maxEventsPerBlock;
    float maxWindowSeconds;
    bool overflows;   // dense enough, with a long enough window, to overflow the queue
};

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
            if (b == 0 || random.chance (0.01))
                engine->setWindowSeconds ((float) random.uniform (0, 1000) * 0.001f * c.maxWindowSeconds);

            const int n = random.uniform (1, c.maxBlockSize);
            juce::MidiBuffer in, out;
            random.fill (in, n, random.uniform (0, c.maxEventsPerBlock));

            const int64_t start = engine->blockStart;
            model.queueIn (in, start, engine->windowSamples, expectedSysex);
            model.release (start + n, expected);
            engine->processMidiBlock (in, out, n);

            for (const auto m : out)
            {
                const bool isSysex = m.data[0] == 0xF0;
                insideBlocks = insideBlocks && (isSysex || (m.samplePosition >= 0 && m.samplePosition < n));
                (isSysex ? actualSysex : actual).push_back ({ start + m.samplePosition, Bytes (m.data, m.data + m.numBytes) });
            }
        }

        EXPECT_TRUE (insideBlocks);
        EXPECT_EQ (actualSysex, expectedSysex);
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
