#pragma once

// Helpers of the Monitor tab's tests: the editor opened on "Monitor" with a processor that passes
// MIDI straight through (stopped transport, "Playback only"), so that every event reaches the
// Monitor at the time it is played, and a host audio thread that plays MIDI at given Monitor times.

#include "support/EditorTestSupport.h"
#include "support/ProcessorHarness.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace test
{
/** A MIDI event at an absolute time on the Monitor clock. */
struct TimedEvent
{
    int64_t time = 0;
    Event event;
};

inline TimedEvent at (int64_t time, Event e) { return { time, std::move (e) }; }

/** Plays `events` through processBlock on a thread of its own, as a host's audio thread does, from
    the Monitor clock's current time until the clock reaches `until`; returns once that thread has
    finished. Events must not lie before the clock. */
inline void playOnAudioThread (TessavoHostProcessor& processor, std::vector<TimedEvent> events, int64_t until,
                               int blockSize = 8192)
{
    std::stable_sort (events.begin(), events.end(),
                      [] (const TimedEvent& a, const TimedEvent& b) { return a.time < b.time; });

    std::thread audioThread ([&processor, &events, until, blockSize]
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        size_t next = 0;

        for (int64_t clock = processor.monitorClock.load(); clock < until; clock = processor.monitorClock.load())
        {
            const int n = (int) std::min<int64_t> (blockSize, until - clock);
            midi.clear();

            for (; next < events.size() && events[next].time < clock + n; ++next)
            {
                const auto& bytes = events[next].event.bytes;
                midi.addEvent (bytes.data(), (int) bytes.size(), (int) std::max<int64_t> (0, events[next].time - clock));
            }

            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, n);
            processor.processBlock (block, midi);
        }
    });

    audioThread.join();
}

/** The editor on its "Monitor" tab, over a processor prepared at `sampleRate` that passes MIDI
    through undelayed, so that incoming and outgoing values share their times. */
class MonitorTest : public EditorTest
{
protected:
    static constexpr int monitorTab = 3;

    void SetUp() override
    {
        prepare (processor, sampleRate, 8192);
        playHead.playing = false;
        processor.setPlayHead (&playHead);
        EditorTest::SetUp();
        showMonitor();
    }

    void TearDown() override
    {
        EditorTest::TearDown();
        processor.setPlayHead (nullptr);
    }

    void showMonitor()                  { editor->getTabs().setCurrentTabIndex (monitorTab); }
    MonitorPanel& panel()               { return editor->getMonitorPanel(); }
    void tick()                         { fireTimer (panel()); }

    void play (std::vector<TimedEvent> events, int64_t until, int blockSize = 8192)
    {
        playOnAudioThread (processor, std::move (events), until, blockSize);
    }

    double sampleRate = 48000.0;
    FakePlayHead playHead;
};
} // namespace test
