// The appender gives exactly the buffer that juce::MidiBuffer::addEvent gives, whatever the order
// of the positions and whoever wrote to the buffer before.
#include "engine/MidiBufferAppender.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Bytes = std::vector<juce::uint8>;

// One event to add: its sample position and raw MIDI bytes.
struct Addition
{
    int position;
    Bytes bytes;
};

struct AppenderCase
{
    const char* name;
    std::vector<Addition> before;   // added with addEvent before the appender's first use
    std::vector<Addition> added;
};

// Copies the buffer's internal byte storage, so comparisons cover the stored positions, sizes and
// order, not just the messages.
Bytes rawData (const juce::MidiBuffer& buffer)
{
    return Bytes (buffer.data.begin(), buffer.data.end());
}

const Bytes on { 0x90, 60, 100 };
const Bytes off { 0x80, 60, 0 };
const Bytes control { 0xB3, 7, 90 };
const Bytes sysex { 0xF0, 0x7E, 0x01, 0xF7 };
const Bytes sysexWithoutEnd { 0xF0, 0x01, 0x02 };
const Bytes bend { 0xE0, 0x00, 0x40, 0x55 };   // one byte more than a pitch bend takes
const Bytes dataByte { 0x40, 0x01 };           // no status byte: nothing is stored

class MidiBufferAppenderTest : public ::testing::TestWithParam<AppenderCase> {};

// Both buffers start with the same events from addEvent. Each addition must give the same return
// value, and the same bytes at every step. ASSERT stops at the first divergence, so the failing
// position is reported.
TEST_P (MidiBufferAppenderTest, GivesTheBufferThatAddEventGives)
{
    const auto& c = GetParam();
    juce::MidiBuffer expected, actual;
    for (const auto& a : c.before)
    {
        expected.addEvent (a.bytes.data(), (int) a.bytes.size(), a.position);
        actual.addEvent (a.bytes.data(), (int) a.bytes.size(), a.position);
    }

    MidiBufferAppender appender;
    for (const auto& a : c.added)
    {
        EXPECT_EQ (appender.add (actual, a.bytes.data(), (int) a.bytes.size(), a.position),
                   expected.addEvent (a.bytes.data(), (int) a.bytes.size(), a.position));
        ASSERT_EQ (rawData (actual), rawData (expected)) << "after an event at " << a.position;
    }
}

// The rows cover additions in order, an earlier position that must go after the events already at
// that position, a buffer first written by addEvent, and malformed or truncated messages. The last
// argument names each instantiation after its row.
INSTANTIATE_TEST_SUITE_P (Cases, MidiBufferAppenderTest, ::testing::Values (
    AppenderCase { "InOrder", {}, { { 0, on }, { 3, control }, { 3, off }, { 90, on } } },
    AppenderCase { "EarlierPositionGoesAfterItsEquals", {}, { { 5, on }, { 9, off }, { 5, control }, { 0, sysex }, { 12, on } } },
    AppenderCase { "AfterAnotherWriter", { { 0, control }, { 40, on } }, { { 10, off }, { 40, sysex }, { 41, off } } },
    AppenderCase { "OddMessages", {}, { { 1, sysexWithoutEnd }, { 2, bend }, { 3, dataByte }, { 4, on } } }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// The appender must notice that the buffer was cleared or that another buffer was passed. If it
// kept relying on what it saw before, the event at 2 would land after the one at 5.
TEST (MidiBufferAppender, FollowsABufferThatWasClearedOrSwitched)
{
    juce::MidiBuffer first, second;
    MidiBufferAppender appender;

    appender.add (first, on.data(), 3, 100);
    first.clear();
    appender.add (first, off.data(), 3, 5);       // the cleared buffer holds only this event
    appender.add (second, on.data(), 3, 7);
    appender.add (first, control.data(), 3, 2);   // before the event at 5

    juce::MidiBuffer expectedFirst;
    expectedFirst.addEvent (control.data(), 3, 2);
    expectedFirst.addEvent (off.data(), 3, 5);
    EXPECT_EQ (rawData (first), rawData (expectedFirst));
    EXPECT_EQ (second.getNumEvents(), 1);
}

TEST (MidiBufferAppender, CopiesTheEventsOfABlockInOrder)
{
    juce::MidiBuffer source, copied, expected;
    for (int i = 0; i < 300; ++i)
        source.addEvent (i % 2 == 0 ? on.data() : off.data(), 3, i - 20);

    MidiBufferAppender().addAll (copied, source, 256);
    expected.addEvents (source, 0, 256, 0);
    EXPECT_EQ (rawData (copied), rawData (expected));
}
} // namespace
