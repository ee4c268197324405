// The Monitor tab's capture side: the processor's block processing runs on a thread of its own as
// the producer of the Monitor queue, and each test fires the tab's 33 ms tick by hand.
#include "MonitorTestSupport.h"

#include "processor/MonitorEvent.h"

#include <atomic>
#include <map>
#include <thread>

namespace
{
using Span = MonitorPanel::NoteSpan;
using Points = std::vector<std::pair<int64_t, int>>;

Points pointsOf (const std::deque<MonitorPanel::CCPoint>& history)
{
    Points points;
    for (const auto& p : history)
        points.push_back ({ p.time, p.value });
    return points;
}

struct Spans
{
    std::vector<Span> spans;

    bool operator== (const std::vector<Span>& other) const
    {
        return std::equal (spans.begin(), spans.end(), other.begin(), other.end(), [] (const Span& a, const Span& b)
                            { return a.start == b.start && a.end == b.end && a.note == b.note && a.channel == b.channel; });
    }
};

std::string describe (const std::vector<Span>& spans)
{
    std::string text;
    for (const auto& s : spans)
        text += "{" + std::to_string (s.start) + ", " + std::to_string (s.end) + ", note " + std::to_string (s.note)
                + ", ch " + std::to_string (s.channel) + "} ";
    return text;
}

void expectSpans (const std::vector<Span>& actual, const std::vector<Span>& expected)
{
    EXPECT_TRUE (Spans { actual } == expected) << describe (actual) << "instead of " << describe (expected);
}

class MonitorCaptureTest : public test::MonitorTest
{
protected:
    void expectTrack (int cc, const Points& input, const Points& output)
    {
        const auto& tracks = panel().getTracks();
        const auto found = tracks.find (cc);
        ASSERT_NE (found, tracks.end()) << "no track for CC " << cc;
        EXPECT_EQ (pointsOf (found->second.input), input) << "input of CC " << cc;
        EXPECT_EQ (pointsOf (found->second.output), output) << "output of CC " << cc;
    }

    bool isTicking() { return ((juce::Timer&) panel()).isTimerRunning(); }
};

TEST_F (MonitorCaptureTest, ShowingTheTabSwitchesTheFeedOnAndEveryOtherTabSwitchesItOff)
{
    EXPECT_TRUE (processor.monitorActive.load());
    EXPECT_TRUE (isTicking());

    for (int tab : { 0, 3, 1, 3, 2 })
    {
        editor->getTabs().setCurrentTabIndex (tab);
        EXPECT_EQ (processor.monitorActive.load(), tab == monitorTab) << "tab " << tab;
        EXPECT_EQ (isTicking(), tab == monitorTab) << "tab " << tab;
    }

    // The editor opens on "Notes": nothing is fed until "Monitor" is chosen again.
    showMonitor();
    closeEditor();
    EXPECT_FALSE (processor.monitorActive.load());
    openEditor();
    EXPECT_FALSE (processor.monitorActive.load());
}

TEST_F (MonitorCaptureTest, APanelOfItsOwnLeavesTheFeedAloneUntilItGoes)
{
    processor.monitorActive = true;
    {
        MonitorPanel lone (processor);
        EXPECT_TRUE (processor.monitorActive.load());
        EXPECT_FALSE (((juce::Timer&) lone).isTimerRunning());
        EXPECT_EQ (lone.getFrozenTime(), 0);
        EXPECT_EQ (lone.getWindowSlider().getValue(), 5.0);
    }
    EXPECT_FALSE (processor.monitorActive.load());
}

// What one tick makes of a stream played through the processor.
struct CaptureCase
{
    const char* name;
    bool humanize;                          // else MIDI passes straight through
    std::vector<test::TimedEvent> events;
    int64_t until;
    std::map<int, std::pair<Points, Points>> tracks;  // CC -> input, output
    std::vector<Span> spans;
};

TEST_F (MonitorCaptureTest, OneTickTakesEverythingQueuedIntoTracksAndSpans)
{
    constexpr int64_t delay = 5 * 48000;  // the default 5 s look-ahead
    // Without a glide the engine sends the player's CC 1 on as it comes, not as a ramp of its own.
    test::setParameter (processor, "lane0_glide", 0.0f);

    const CaptureCase cases[] = {
        { "CC 1 on channels 1 and 2 is one history, delayed like the engine releases it", true,
          { test::at (1000, test::cc (0, 1, 1, 10)), test::at (2000, test::cc (0, 2, 1, 20)) },
          2000 + delay + 10,
          { { 1, { { { 1000 + delay, 10 }, { 2000 + delay, 20 } }, { { 1000 + delay, 10 }, { 2000 + delay, 20 } } } } },
          {} },
        { "two note-ons of one note and one note-off close the later span", false,
          { test::at (100, test::noteOn (0, 1, 60, 90)), test::at (200, test::noteOn (0, 1, 60, 80)),
            test::at (300, test::noteOff (0, 1, 60)),
            // No held note 60 on channel 2 and no held note 61: nothing to close.
            test::at (400, test::noteOff (0, 2, 60)), test::at (500, test::noteOff (0, 1, 61)) },
          1000,
          {},
          { { 100, -1, 60, 1 }, { 200, 300, 60, 1 } } },
        { "a note-on with velocity 0 closes like a note-off; velocities are not kept", false,
          { test::at (10, test::noteOn (0, 3, 72, 1)), test::at (20, test::noteOn (0, 3, 72, 0)) },
          100,
          {},
          { { 10, 20, 72, 3 } } },
        { "CCs that no lane and no phrase watches are not captured", false,
          { test::at (10, test::cc (0, 1, 2, 5)), test::at (20, test::cc (0, 1, 1, 6)) },
          100,
          { { 1, { { { 20, 6 } }, { { 20, 6 } } } } },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        closeEditor();
        processor.monitorClock = 0;
        test::prepare (processor, 48000.0, 8192);
        playHead.playing = c.humanize;
        openEditor();
        showMonitor();

        play (c.events, c.until);
        tick();

        EXPECT_EQ (processor.monitorFifo.getNumReady(), 0);
        EXPECT_EQ (panel().getTracks().size(), c.tracks.size());
        for (const auto& [number, histories] : c.tracks)
            expectTrack (number, histories.first, histories.second);
        expectSpans (panel().getNoteSpans(), c.spans);
    }
}

// The horizon is 1.25 times the slider's maximum of 30 s, whatever the slider shows.
struct HorizonCase
{
    double sampleRate;
    int64_t horizon;
    double sliderValue;
};

TEST_F (MonitorCaptureTest, TrimsEachHistoryToItsValueAtTheCutoffAndDropsSpansThatLieBeforeIt)
{
    const HorizonCase cases[] = { { 48000.0, 1800000, 5.0 }, { 44100.0, 1653750, 1.0 }, { 44100.0, 1653750, 30.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, slider " + juce::String (c.sliderValue));
        closeEditor();
        processor.monitorClock = 0;
        test::prepare (processor, c.sampleRate, 8192);
        test::setParameter (processor, "lane2_on", 1.0f);  // CC 7
        openEditor();
        showMonitor();
        panel().getWindowSlider().setValue (c.sliderValue);

        const int64_t cutoff = 10000;
        const int64_t now = cutoff + c.horizon;

        play ({ // CC 1: the point before the cutoff stays, the second point at the cutoff stops the trim.
                test::at (cutoff - 500, test::cc (0, 1, 1, 1)), test::at (cutoff - 100, test::cc (0, 1, 1, 2)),
                test::at (cutoff, test::cc (0, 1, 1, 3)), test::at (cutoff + 10, test::cc (0, 1, 1, 4)),
                // CC 7: every point before the cutoff; only the newest stays.
                test::at (cutoff - 1000, test::cc (0, 1, 7, 5)), test::at (cutoff - 900, test::cc (0, 1, 7, 6)),
                // Spans ending before / at the cutoff; held spans starting before / at it.
                test::at (cutoff - 300, test::noteOn (0, 1, 40, 100)), test::at (cutoff - 1, test::noteOff (0, 1, 40)),
                test::at (cutoff - 200, test::noteOn (0, 1, 41, 100)), test::at (cutoff, test::noteOff (0, 1, 41)),
                test::at (cutoff - 1, test::noteOn (0, 1, 42, 100)),
                test::at (cutoff, test::noteOn (0, 1, 43, 100)) },
              now);
        ASSERT_EQ (processor.monitorClock.load(), now);
        tick();

        expectTrack (1, { { cutoff - 100, 2 }, { cutoff, 3 }, { cutoff + 10, 4 } },
                        { { cutoff - 100, 2 }, { cutoff, 3 }, { cutoff + 10, 4 } });
        expectTrack (7, { { cutoff - 900, 6 } }, { { cutoff - 900, 6 } });
        expectSpans (panel().getNoteSpans(), { { cutoff - 200, cutoff, 41, 1 }, { cutoff, -1, 43, 1 } });

        // One sample later the boundaries have passed.
        play ({}, now + 1);
        tick();
        expectTrack (1, { { cutoff, 3 }, { cutoff + 10, 4 } }, { { cutoff, 3 }, { cutoff + 10, 4 } });
        expectSpans (panel().getNoteSpans(), {});
    }
}

TEST_F (MonitorCaptureTest, AHeldNoteLeavesAfterTheHorizonAndItsLateNoteOffChangesNothing)
{
    const int64_t horizon = 1800000;  // 37.5 s at 48 kHz

    play ({ test::at (1000, test::noteOn (0, 1, 60, 100)) }, 1000 + horizon);
    tick();
    expectSpans (panel().getNoteSpans(), { { 1000, -1, 60, 1 } });

    play ({}, 1001 + horizon);
    tick();
    expectSpans (panel().getNoteSpans(), {});

    // The note sounded for 40 s; its note-off finds no held span.
    play ({ test::at (1000 + 40 * 48000, test::noteOff (0, 1, 60)) }, 1001 + 40 * 48000);
    tick();
    expectSpans (panel().getNoteSpans(), {});
}

TEST_F (MonitorCaptureTest, AMinuteHiddenThenShownTrimsOnTheFirstTick)
{
    play ({ test::at (1000, test::cc (0, 1, 1, 10)), test::at (2000, test::cc (0, 1, 1, 20)),
            test::at (3000, test::noteOn (0, 1, 60, 100)), test::at (4000, test::noteOff (0, 1, 60)),
            test::at (5000, test::noteOn (0, 1, 62, 100)) },
          48000);
    tick();
    expectTrack (1, { { 1000, 10 }, { 2000, 20 } }, { { 1000, 10 }, { 2000, 20 } });
    expectSpans (panel().getNoteSpans(), { { 3000, 4000, 60, 1 }, { 5000, -1, 62, 1 } });

    editor->getTabs().setCurrentTabIndex (1);
    ASSERT_FALSE (processor.monitorActive.load());

    // A minute of playing that nobody watches: nothing is queued, the clock runs on.
    play ({ test::at (60000, test::cc (0, 1, 1, 30)), test::at (70000, test::noteOff (0, 1, 62)),
            test::at (80000, test::noteOn (0, 1, 64, 100)) },
          48000 + 60 * 48000);
    EXPECT_EQ (processor.monitorFifo.getNumReady(), 0);
    expectTrack (1, { { 1000, 10 }, { 2000, 20 } }, { { 1000, 10 }, { 2000, 20 } });

    showMonitor();
    tick();
    expectTrack (1, { { 2000, 20 } }, { { 2000, 20 } });
    expectSpans (panel().getNoteSpans(), {});
}

TEST_F (MonitorCaptureTest, FreezeStopsDrainingAndTrimmingUntilReleasedThenTakesTheBacklog)
{
    play ({ test::at (100, test::cc (0, 1, 1, 10)) }, 48000);
    tick();

    auto& freeze = panel().getFreezeButton();
    EXPECT_EQ (freeze.getButtonText(), "Freeze");
    freeze.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (freeze.getButtonText(), "Frozen");
    EXPECT_EQ (panel().getFrozenTime(), 48000);

    // 20000 CCs while frozen, one per 96-sample block: the queue keeps 16383 of their 40000
    // events, the ticks leave them there, and the 40 s that pass trim nothing.
    std::vector<test::TimedEvent> backlog;
    for (int i = 0; i < 20000; ++i)
        backlog.push_back (test::at (48000 + i * 96, test::cc (0, 1, 1, i % 128)));
    play (backlog, 48000 + 40 * 48000, 96);

    tick();
    EXPECT_EQ (processor.monitorFifo.getNumReady(), TessavoHostProcessor::monitorCapacity - 1);
    expectTrack (1, { { 100, 10 } }, { { 100, 10 } });
    EXPECT_EQ (panel().currentTime(), 48000);

    panel().getWindowSlider().setValue (12.5);
    EXPECT_EQ (panel().currentTime(), 48000);

    freeze.setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (freeze.getButtonText(), "Freeze");
    EXPECT_EQ (panel().currentTime(), 48000 + 40 * 48000);

    tick();
    EXPECT_EQ (processor.monitorFifo.getNumReady(), 0);

    // Input and output of each played CC alternate in the queue: 16383 places hold the first 8191
    // CCs both ways and the input of the 8192nd. The 37.5 s horizon then keeps the CCs from the
    // cutoff on, and the newest one before it.
    const auto& track = panel().getTracks().at (1);
    ASSERT_EQ (track.input.size(), track.output.size() + 1);
    const int64_t cutoff = 48000 + 40 * 48000 - 1800000;
    EXPECT_LT (track.input.front().time, cutoff);
    EXPECT_GE (track.input[1].time, cutoff);
    EXPECT_EQ (track.input.back().time, 48000 + 8191 * 96);
    EXPECT_EQ (track.output.back().time, 48000 + 8190 * 96);
}

TEST_F (MonitorCaptureTest, ANewEditorStartsEmptyWhateverTheLastOneLeftInTheQueue)
{
    play ({ test::at (100, test::cc (0, 1, 1, 10)), test::at (200, test::noteOn (0, 1, 60, 100)) }, 48000);
    tick();
    panel().getFreezeButton().setToggleState (true, juce::sendNotificationSync);
    play ({ test::at (50000, test::cc (0, 1, 1, 20)), test::at (60000, test::noteOff (0, 1, 60)) }, 96000);
    ASSERT_GT (processor.monitorFifo.getNumReady(), 0);

    closeEditor();
    openEditor();
    showMonitor();
    EXPECT_FALSE (panel().getFreezeButton().getToggleState());
    EXPECT_EQ (panel().getWindowSlider().getValue(), 5.0);

    tick();
    EXPECT_TRUE (panel().getTracks().empty());
    EXPECT_TRUE (panel().getNoteSpans().empty());

    play ({ test::at (100000, test::cc (0, 1, 1, 30)) }, 110000);
    tick();
    expectTrack (1, { { 100000, 30 } }, { { 100000, 30 } });
}

TEST_F (MonitorCaptureTest, UnknownKindsAreIgnored)
{
    // The processor never writes such a record; the queue is filled here as its producer would.
    {
        const auto scope = processor.monitorFifo.write (2);
        ASSERT_EQ (scope.blockSize1 + scope.blockSize2, 2);
        MonitorEvent odd;
        odd.time = 10;
        odd.kind = 7;
        odd.number = 1;
        odd.value = 64;
        scope.forEach ([&] (int index) { processor.monitorEvents[(size_t) index] = odd; });
    }

    tick();
    EXPECT_EQ (processor.monitorFifo.getNumReady(), 0);
    EXPECT_TRUE (panel().getTracks().empty());
    EXPECT_TRUE (panel().getNoteSpans().empty());
}

TEST_F (MonitorCaptureTest, TicksWhileTheAudioThreadPlaysMissNothing)
{
    constexpr int blockSize = 256, numBlocks = 600;
    std::atomic<bool> finished { false };

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        for (int b = 0; b < numBlocks; ++b)
        {
            auto midi = test::toBuffer ({ test::cc (b % blockSize, 1, 1, b % 128) });
            if (b % 10 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
            if (b % 10 == 5)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 5);
            processor.processBlock (audio, midi);
        }
        finished = true;
    });

    while (! finished.load())
        tick();
    audioThread.join();
    tick();

    const auto& track = panel().getTracks().at (1);
    ASSERT_EQ (track.input.size(), (size_t) numBlocks);
    ASSERT_EQ (track.output.size(), (size_t) numBlocks);
    for (int b = 0; b < numBlocks; ++b)
    {
        const int64_t time = (int64_t) b * blockSize + b % blockSize;
        EXPECT_EQ (track.input[(size_t) b].time, time);
        EXPECT_EQ (track.output[(size_t) b].value, b % 128);
    }

    const auto& spans = panel().getNoteSpans();
    ASSERT_EQ (spans.size(), (size_t) numBlocks / 10);
    for (size_t i = 0; i < spans.size(); ++i)
    {
        EXPECT_EQ (spans[i].start, (int64_t) i * 10 * blockSize + 5);
        EXPECT_EQ (spans[i].end, ((int64_t) i * 10 + 5) * blockSize + 5);
    }
}
} // namespace
