// MIDI bursts through the processor's processBlock at 48 kHz in 512-sample blocks, with nothing or
// the note-counting fixture instrument (hosted through JUCE's VST3 hosting) in slot 0:
//  - Burst: 2048 or 20,000 events queued at one instant and released in one block;
//  - WindowLowered: notes played at a 5 s window, then 6000 events played over 30 blocks after the
//    window was lowered to 0.5 s, which wait for the last note queued at 5 s and leave together.
// Reports "releaseBlockMs", the time of the block that releases the burst, and "handOverMs", the
// time of all blocks from that one until the instrument has been handed every event (at most 2048
// a block). Only those blocks are timed. Each label holds what the same case cost before blocks
// were filled in linear time and carried over (with an instrument hosted, as a DAW would).
//
//   build/bench/MidiBurstBench --benchmark_counters_tabular=true
#include "processor/TessavoHostProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Juce
{
    juce::ScopedJuceInitialiser_GUI initialiser;
};

void juceRunning()
{
    static Juce instance;
}

std::unique_ptr<juce::AudioPluginInstance> createNoteCounter()
{
    const auto bundle = juce::File (TESSAVO_FIXTURES_DIR).getChildFile ("NoteCounter_artefacts/Release/VST3/NoteCounter.vst3");
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
        return {};

    juce::String error;
    return format.createInstanceFromDescription (*found.getFirst(), sampleRate, blockSize, error);
}

struct PlayingHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        return info;
    }
};

void setWindow (TessavoHostProcessor& processor, float seconds)
{
    auto* window = processor.parameters.getParameter ("window");
    window->setValueNotifyingHost (window->convertTo0to1 (seconds));
}

/** Note pairs first .. first + count - 1 spread over [0, spread) of a block. */
juce::MidiBuffer notePairs (int first, int count, int spread)
{
    juce::MidiBuffer midi;
    MidiBufferAppender appender;   // JUCE's addEvent would take seconds for the largest burst
    for (int i = first; i < first + count; ++i)
    {
        const int position = (int) ((int64_t) (i - first) * spread / count);
        const auto note = (juce::uint8) (24 + i % 96);
        const juce::uint8 on[] = { (juce::uint8) (0x90 | (i / 96 % 16)), note, 100 };
        const juce::uint8 off[] = { (juce::uint8) (0x80 | (i / 96 % 16)), note, 0 };
        appender.add (midi, on, 3, position);
        appender.add (midi, off, 3, position);
    }
    return midi;
}

/** One scenario: the input blocks, each with its window; then empty blocks. */
struct Scenario
{
    std::vector<juce::MidiBuffer> blocks;
    std::vector<float> windows;
    int events = 0;
};

Scenario burst (int events)
{
    return { { notePairs (0, events / 2, 1) }, { 0.5f }, events };
}

Scenario windowLowered()
{
    Scenario s;
    for (int b = 0; b < 5; ++b)
    {
        s.blocks.push_back (notePairs (b * 10, 10, blockSize));
        s.windows.push_back (5.0f);
    }
    for (int b = 0; b < 30; ++b)
    {
        s.blocks.push_back (notePairs (50 + b * 100, 100, blockSize));
        s.windows.push_back (0.5f);
    }
    s.events = 6000 + 100;
    return s;
}

/** Arguments: the scenario (0: 2048-event burst, 1: 20,000-event burst, 2: window lowered), and
    whether the note-counting instrument is in slot 0. */
void midiBurst (benchmark::State& state)
{
    juceRunning();
    const auto scenario = state.range (0) == 0 ? burst (2048) : state.range (0) == 1 ? burst (20000) : windowLowered();

    TessavoHostProcessor processor;
    PlayingHead head;
    processor.setPlayHead (&head);
    if (state.range (1) != 0)
        processor.rack.setInstance (0, InstrumentRack::PluginRole::instrument, createNoteCounter());

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    using Clock = std::chrono::steady_clock;
    auto ms = [] (Clock::duration d) { return std::chrono::duration<double, std::milli> (d).count(); };
    double releaseMs = 0.0, handOverMs = 0.0;

    for (auto _ : state)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        int handed = 0;
        bool released = false;
        double iterationMs = 0.0;

        for (size_t b = 0; handed < scenario.events; ++b)
        {
            midi.clear();
            if (b < scenario.blocks.size())
            {
                setWindow (processor, scenario.windows[b]);
                MidiBufferAppender().addAll (midi, scenario.blocks[b], blockSize);
            }

            const auto start = Clock::now();
            processor.processBlock (audio, midi);
            const double blockMs = ms (Clock::now() - start);

            const int now = processor.getInstrumentMidi().getNumEvents();
            if (! released && processor.getGeneratedMidi().getNumEvents() >= 2048)
            {
                released = true;
                releaseMs += blockMs;
            }
            if (released)
                iterationMs += blockMs;
            handed += now;
        }

        handOverMs += iterationMs;
        state.SetIterationTime (iterationMs * 0.001);
    }

    processor.setPlayHead (nullptr);
    const auto iterations = (double) state.iterations();
    state.counters["releaseBlockMs"] = releaseMs / iterations;
    state.counters["handOverMs"] = handOverMs / iterations;

    const char* before[] = { "before: 24 ms", "before: 1.4 s",
                             "before: 169 ms, 2045 events delivered, a stuck note" };
    state.SetLabel (before[state.range (0)]);
}

BENCHMARK (midiBurst)
    ->ArgNames ({ "scenario", "instrument" })
    ->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace
