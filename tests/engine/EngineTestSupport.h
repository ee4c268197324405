#pragma once

// Helpers that drive a PerformanceEngine block by block with events at absolute times and read its
// output back with absolute times, so that each test reads like the behaviour it checks.
#include "engine/PerformanceEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace enginetest
{
using Bytes = std::vector<juce::uint8>;

struct TimedEvent
{
    int64_t time = 0;
    Bytes bytes;

    bool operator== (const TimedEvent& other) const { return time == other.time && bytes == other.bytes; }
};

inline Bytes noteOn (int channel, int note, int velocity)  { return { (juce::uint8) (0x90 + channel - 1), (juce::uint8) note, (juce::uint8) velocity }; }
inline Bytes noteOff (int channel, int note)               { return { (juce::uint8) (0x80 + channel - 1), (juce::uint8) note, 0 }; }
inline Bytes cc (int channel, int number, int value)       { return { (juce::uint8) (0xB0 + channel - 1), (juce::uint8) number, (juce::uint8) value }; }

inline bool isCc (const TimedEvent& e, int number)    { return e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0xB0 && e.bytes[1] == number; }
inline bool isNoteOnEvent (const TimedEvent& e)       { return e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0; }
inline bool isNoteOffEvent (const TimedEvent& e)
{
    return e.bytes.size() == 3 && ((e.bytes[0] & 0xF0) == 0x80 || ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] == 0));
}

/** Feeds the engine events at absolute times, block by block, and collects its output. */
class Driver
{
public:
    explicit Driver (PerformanceEngine& e) : engine (e) {}

    void add (int64_t time, Bytes bytes)
    {
        pending.push_back ({ time, std::move (bytes) });
        pendingSorted = false;
    }

    /** Processes blocks of the given sizes (cycled) until the engine clock reaches `until`.
        Pending events are handed to the block that contains their time. */
    void runUntil (int64_t until, const std::vector<int>& blockSizes = { 256 })
    {
        size_t sizeIndex = 0;
        while (engine.blockStart < until)
        {
            const int n = (int) std::min<int64_t> (blockSizes[sizeIndex++ % blockSizes.size()], until - engine.blockStart);
            runBlock (n);
        }
    }

    void runBlock (int n)
    {
        const int64_t start = engine.blockStart;
        juce::MidiBuffer in, out;

        if (! pendingSorted)
        {
            std::stable_sort (pending.begin() + (std::ptrdiff_t) nextPending, pending.end(),
                              [] (const TimedEvent& a, const TimedEvent& b) { return a.time < b.time; });
            pendingSorted = true;
        }

        for (; nextPending < pending.size() && pending[nextPending].time < start + n; ++nextPending)
        {
            const auto& e = pending[nextPending];
            in.addEvent (e.bytes.data(), (int) e.bytes.size(), (int) std::max<int64_t> (0, e.time - start));
        }

        if (beforeBlock)
            beforeBlock (start);

        engine.processMidiBlock (in, out, n);

        for (const auto m : out)
        {
            positionsInsideBlock = positionsInsideBlock && m.samplePosition >= 0 && m.samplePosition < n;
            output.push_back ({ start + m.samplePosition, Bytes (m.data, m.data + m.numBytes) });
        }
    }

    /** The output events that pass the filter, in output order. */
    template <typename Filter>
    std::vector<TimedEvent> select (Filter filter) const
    {
        std::vector<TimedEvent> result;
        for (const auto& e : output)
            if (filter (e))
                result.push_back (e);
        return result;
    }

    std::vector<TimedEvent> ccs (int number) const    { return select ([number] (const TimedEvent& e) { return isCc (e, number); }); }

    PerformanceEngine& engine;
    std::vector<TimedEvent> pending;
    size_t nextPending = 0;
    bool pendingSorted = true;
    std::vector<TimedEvent> output;
    std::function<void (int64_t)> beforeBlock;
    bool positionsInsideBlock = true;
};

/** An engine prepared the way the processor prepares it. */
inline void prepare (PerformanceEngine& engine, double sampleRate, float windowSeconds, float thresholdMs)
{
    engine.sampleRate = sampleRate;
    engine.reset();
    engine.setWindowSeconds (windowSeconds);
    engine.setThresholdMs (thresholdMs);
}
} // namespace enginetest
