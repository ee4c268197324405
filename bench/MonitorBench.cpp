// The Monitor tab against its 33 ms tick, in the default editor (panel 958 x 609), at 48 kHz with
// nine CC strips (eight lanes and the phrase CC) and a dense stream: every strip's lane CC every
// 256 samples, 1000 incoming CCs per second spread over the nine CCs, and 200 notes per second.
// Each CC sweeps up and down by 1 per value, as a lane curve does (step 1), or jumps anywhere
// (step 127).
//
//   Paint_full             paint with 37.5 s of that history, the view at 5 s (default) and 30 s
//   Paint_empty            the same nine strips without any history
//   Tick_fullQueue         one tick that drains a full queue (16383 events, about 5 s of the
//                          stream) into 37.5 s of history and trims it
//
//   build/bench/MonitorBench
#include "editor/TessavoHostEditor.h"
#include "processor/MonitorEvent.h"
#include "processor/Parameters.h"
#include "processor/TessavoHostProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <queue>
#include <random>
#include <vector>

namespace
{
// Painting into an image needs no X server. Without DISPLAY, JUCE would try ":0", which may be a
// test run's private X server that goes away in the middle of a benchmark.
const bool displayChosen = []
{
    const char* display = std::getenv ("DISPLAY");
    if (display == nullptr || *display == '\0')
        setenv ("DISPLAY", ":65535", 1);
    return true;
}();

constexpr double sampleRate = 48000.0;
constexpr int laneTick = 256;
constexpr int incomingCcsPerSecond = 1000;
constexpr int notesPerSecond = 200;
constexpr int64_t historySamples = 1800000;  // 37.5 s
const int watchedCcs[] = { 1, 11, 7, 74, 2, 71, 91, 93, 64 };
constexpr int numStrips = 9;

/** The Monitor's view of the dense stream, event by event in time order. */
class StreamGenerator
{
public:
    /** `stepSize` 1: every CC sweeps up and down by 1 per value, as a lane's curve does from tick
        to tick; otherwise each value jumps anywhere within `stepSize` of the last (127: a worst
        case that jumps anywhere). */
    explicit StreamGenerator (int maxStep) : stepSize (maxStep) {}

    /** Every event of [from, to), in time order. */
    void generate (int64_t to, std::vector<MonitorEvent>& out)
    {
        for (; time < to; ++time)
        {
            while (! pendingOffs.empty() && pendingOffs.top().time <= time)
            {
                out.push_back (pendingOffs.top());
                pendingOffs.pop();
            }

            if (time % laneTick == 0)
                for (int k = 0; k < numStrips; ++k)
                    out.push_back (event (MonitorEvent::outgoingCc, watchedCcs[k], walk (outgoing, k)));

            if (time % ((int64_t) sampleRate / incomingCcsPerSecond) == 0)
            {
                const int strip = (nextIncoming++) % numStrips;
                out.push_back (event (MonitorEvent::incomingCc, watchedCcs[strip], walk (incoming, strip)));
            }

            if (time % ((int64_t) sampleRate / notesPerSecond) == 0)
            {
                const auto note = uniform (36, 96);
                out.push_back (event (MonitorEvent::outgoingNoteOn, note, uniform (1, 127)));
                auto off = event (MonitorEvent::outgoingNoteOff, note, 0);
                off.time += uniform (500, 20000);
                pendingOffs.push (off);
            }
        }
    }

    int64_t now() const { return time; }

private:
    struct Later
    {
        bool operator() (const MonitorEvent& a, const MonitorEvent& b) const { return a.time > b.time; }
    };

    MonitorEvent event (int kind, int number, int value) const
    {
        MonitorEvent e;
        e.time = time;
        e.kind = (uint8_t) kind;
        e.number = (uint8_t) number;
        e.value = (uint8_t) value;
        e.channel = 1;
        return e;
    }

    int uniform (int low, int high) { return std::uniform_int_distribution<int> (low, high) (rng); }

    int walk (std::vector<int>& values, int strip)
    {
        auto& v = values[(size_t) strip];

        if (stepSize == 1)
        {
            auto& direction = directions[(size_t) strip];
            if (v + direction > 127 || v + direction < 20)
                direction = -direction;
            v += direction;
            return v;
        }

        int next = v;
        while (next == v)
            next = juce::jlimit (0, 127, v + uniform (-stepSize, stepSize));
        v = next;
        return v;
    }

    int64_t time = 0;
    int nextIncoming = 0;
    std::mt19937 rng { 2024 };
    int stepSize;
    std::vector<int> outgoing = std::vector<int> (numStrips, 64), incoming = std::vector<int> (numStrips, 64);
    std::vector<int> directions = std::vector<int> (numStrips, 1);
    std::priority_queue<MonitorEvent, std::vector<MonitorEvent>, Later> pendingOffs;
};

/** The default editor on its Monitor tab, with nine strips, fed by hand as the processor would. */
struct MonitorFixture
{
    explicit MonitorFixture (int maxStep = 1) : generator (maxStep)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, 512);
        processor.prepareToPlay (sampleRate, 512);

        for (int lane = 0; lane < 8; ++lane)
        {
            setParameter (laneParamId (lane, "on"), 1.0f);
            setParameter (laneParamId (lane, "cc"), (float) watchedCcs[lane]);
        }
        setParameter ("phrase_on", 1.0f);
        setParameter ("phrase_cc", (float) watchedCcs[8]);

        editor.reset (dynamic_cast<TessavoHostEditor*> (processor.createEditorIfNeeded()));
        editor->getTabs().setCurrentTabIndex (3);
    }

    MonitorPanel& panel() { return editor->getMonitorPanel(); }

    void tick() { ((juce::Timer&) panel()).timerCallback(); }

    /** Queues the stream up to `until`, ticking whenever the queue is full, as a fast message thread would. */
    void playAndCapture (int64_t until)
    {
        std::vector<MonitorEvent> events;
        generator.generate (until, events);

        for (const auto& e : events)
        {
            if (processor.monitorFifo.getFreeSpace() == 0)
            {
                processor.monitorClock = e.time;
                tick();
            }
            push (e);
        }

        processor.monitorClock = until;
        tick();
    }

    /** Fills the queue to its last free place with the stream's next events; returns the count. */
    int fillQueue()
    {
        int pushed = 0;
        while (processor.monitorFifo.getFreeSpace() > 0)
        {
            if (backlog.empty())
            {
                backlog.clear();
                next = 0;
                generator.generate (generator.now() + laneTick, backlog);
            }

            push (backlog[next++]);
            ++pushed;

            if (next == backlog.size())
                backlog.clear();
        }

        processor.monitorClock = generator.now();
        return pushed;
    }

    void push (const MonitorEvent& e)
    {
        const auto scope = processor.monitorFifo.write (1);
        scope.forEach ([&] (int index) { processor.monitorEvents[(size_t) index] = e; });
    }

    void setParameter (const juce::String& id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TessavoHostProcessor processor;
    std::unique_ptr<TessavoHostEditor> editor;
    StreamGenerator generator;
    std::vector<MonitorEvent> backlog;
    size_t next = 0;
};

size_t historySize (MonitorPanel& panel)
{
    size_t points = 0;
    for (const auto& [cc, track] : panel.getTracks())
    {
        juce::ignoreUnused (cc);
        points += track.input.size() + track.output.size();
    }
    return points;
}

void paintPanel (benchmark::State& state, bool withHistory)
{
    MonitorFixture f ((int) state.range (1));
    if (withHistory)
        f.playAndCapture (historySamples);

    auto& panel = f.panel();
    panel.getWindowSlider().setValue ((double) state.range (0));

    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (image);

    for (auto _ : state)
        panel.paint (g);

    state.counters["points"] = (double) historySize (panel);
    state.counters["spans"] = (double) panel.getNoteSpans().size();
}

void Paint_full (benchmark::State& state)  { paintPanel (state, true); }
void Paint_empty (benchmark::State& state) { paintPanel (state, false); }

void Tick_fullQueue (benchmark::State& state)
{
    MonitorFixture f;
    f.playAndCapture (historySamples);

    int64_t drained = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        drained += f.fillQueue();
        state.ResumeTiming();

        f.tick();
    }

    state.counters["eventsPerTick"] = (double) drained / (double) state.iterations();
    state.counters["points"] = (double) historySize (f.panel());
}
} // namespace

// Arguments: the view in seconds, the largest step of a CC from one value to the next.
BENCHMARK (Paint_full)->ArgNames ({ "view", "step" })->Args ({ 5, 1 })->Args ({ 30, 1 })->Args ({ 5, 127 })->Args ({ 30, 127 })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (Paint_empty)->ArgNames ({ "view", "step" })->Args ({ 5, 1 })->Unit (benchmark::kMillisecond);
BENCHMARK (Tick_fullQueue)->Unit (benchmark::kMillisecond);
