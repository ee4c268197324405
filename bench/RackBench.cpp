// The rack's overhead: four fixture instruments played through the processor's processBlock (and
// through the rack alone) against the same four instruments run directly in a plain loop, with the
// same MIDI, at 48 kHz in 64-sample blocks. Compare the times side by side: rack / direct.
#include "processor/SessionDisableFlag.h"
#include "processor/TessavoHostProcessor.h"
#include "rack/InstrumentRack.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64;
constexpr int numInstruments = 4;
constexpr int patternBlocks = 64;

juce::PluginDescription fixtureDescription()
{
    const auto bundle = juce::File (TESSAVO_FIXTURES_DIR).getChildFile ("RackSynth_artefacts/Release/VST3/RackSynth.vst3");
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> createFixture()
{
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    juce::String error;
    return formats.createPluginInstance (fixtureDescription(), sampleRate, blockSize, error);
}

/** The same MIDI for every variant: a chord that changes every 16 blocks, some controllers. */
std::vector<juce::MidiBuffer> makePattern()
{
    std::vector<juce::MidiBuffer> pattern (patternBlocks);
    for (int b = 0; b < patternBlocks; ++b)
    {
        auto& midi = pattern[(size_t) b];
        if (b % 16 == 0)
            for (int note : { 48, 52, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note + b / 16, (juce::uint8) 100), 3);
        if (b % 16 == 12)
            for (int note : { 48, 52, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOff (1, note + b / 16), 40);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b * 2 % 128), 10);
    }
    return pattern;
}

struct Juce
{
    juce::ScopedJuceInitialiser_GUI initialiser;
};

Juce& juceRunning()
{
    static Juce instance;
    return instance;
}

void BM_ProcessorWithFourInstruments (benchmark::State& state)
{
    juceRunning();
    TessavoHostProcessor processor;
    // With humanizing switched off the processor hands each block's MIDI to the rack as it came,
    // so the instruments play exactly what the direct loop plays.
    sessionDisableFlag = true;
    for (int slot = 0; slot < numInstruments; ++slot)
        processor.rack.setInstance (slot, InstrumentRack::PluginRole::instrument, createFixture());
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    auto pattern = makePattern();
    juce::AudioBuffer<float> buffer (2, blockSize);
    size_t block = 0;

    for (auto _ : state)
    {
        auto midi = pattern[block++ % pattern.size()];
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

void BM_RackWithFourInstruments (benchmark::State& state)
{
    juceRunning();
    InstrumentRack rack;
    for (int slot = 0; slot < numInstruments; ++slot)
        rack.setInstance (slot, InstrumentRack::PluginRole::instrument, createFixture());
    rack.prepareToPlay (sampleRate, blockSize, false);

    auto pattern = makePattern();
    juce::AudioBuffer<float> buffer (2, blockSize);
    size_t block = 0;

    for (auto _ : state)
    {
        const auto& midi = pattern[block++ % pattern.size()];
        buffer.clear();
        rack.process (buffer, midi, blockSize, nullptr);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}

/** The instruments run one after the other on the same MIDI and summed, as a host would without the rack. */
void playDirectly (std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instruments, const juce::MidiBuffer& midi,
                   juce::MidiBuffer& midiCopy, juce::AudioBuffer<float>& scratch, juce::AudioBuffer<float>& output)
{
    output.clear();
    for (auto& instrument : instruments)
    {
        midiCopy.clear();
        midiCopy.addEvents (midi, 0, blockSize, 0);
        scratch.clear();
        instrument->processBlock (scratch, midiCopy);
        output.addFrom (0, 0, scratch, 0, 0, blockSize);
        output.addFrom (1, 0, scratch, 1, 0, blockSize);
    }
}

void BM_FourInstrumentsDirect (benchmark::State& state)
{
    juceRunning();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instruments;
    for (int i = 0; i < numInstruments; ++i)
    {
        instruments.push_back (createFixture());
        instruments.back()->prepareToPlay (sampleRate, blockSize);
    }

    auto pattern = makePattern();
    juce::AudioBuffer<float> output (2, blockSize), scratch (2, blockSize);
    juce::MidiBuffer midiCopy;
    midiCopy.ensureSize (4096);
    size_t block = 0;

    for (auto _ : state)
    {
        const auto& midi = pattern[block++ % pattern.size()];
        playDirectly (instruments, midi, midiCopy, scratch, output);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }
}
} // namespace

/** The three set-ups side by side, block by block, so that whatever else the machine does hits
    them alike; reports each one's time per block and the ratios to the direct loop. */
void BM_SideBySideRatio (benchmark::State& state)
{
    juceRunning();

    TessavoHostProcessor processor;
    sessionDisableFlag = true;
    InstrumentRack rack;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> direct;
    for (int i = 0; i < numInstruments; ++i)
    {
        processor.rack.setInstance (i, InstrumentRack::PluginRole::instrument, createFixture());
        rack.setInstance (i, InstrumentRack::PluginRole::instrument, createFixture());
        direct.push_back (createFixture());
        direct.back()->prepareToPlay (sampleRate, blockSize);
    }
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    rack.prepareToPlay (sampleRate, blockSize, false);

    auto pattern = makePattern();
    juce::AudioBuffer<float> output (2, blockSize), scratch (2, blockSize);
    juce::MidiBuffer midiCopy;
    midiCopy.ensureSize (4096);
    size_t block = 0;
    double directNs = 0.0, rackNs = 0.0, processorNs = 0.0;

    using Clock = std::chrono::steady_clock;
    auto elapsed = [] (Clock::time_point start) { return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count(); };

    for (auto _ : state)
    {
        const auto& midi = pattern[block++ % pattern.size()];

        auto start = Clock::now();
        playDirectly (direct, midi, midiCopy, scratch, output);
        directNs += elapsed (start);

        start = Clock::now();
        output.clear();
        rack.process (output, midi, blockSize, nullptr);
        rackNs += elapsed (start);

        auto processorMidi = midi;
        start = Clock::now();
        processor.processBlock (output, processorMidi);
        processorNs += elapsed (start);
    }

    const auto blocks = (double) state.iterations();
    state.counters["direct_ns"] = directNs / blocks;
    state.counters["rack_ns"] = rackNs / blocks;
    state.counters["processor_ns"] = processorNs / blocks;
    state.counters["rack_ratio"] = rackNs / directNs;
    state.counters["processor_ratio"] = processorNs / directNs;
}

double fastest (const std::vector<double>& times) { return *std::min_element (times.begin(), times.end()); }

// Interleaved repetitions; compare the "min" rows (least disturbed by other work on the machine).
BENCHMARK (BM_SideBySideRatio)->MinTime (3.0)->Repetitions (3);
BENCHMARK (BM_FourInstrumentsDirect)->MinTime (0.5)->Repetitions (12)->ReportAggregatesOnly (true)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_RackWithFourInstruments)->MinTime (0.5)->Repetitions (12)->ReportAggregatesOnly (true)->ComputeStatistics ("min", fastest);
BENCHMARK (BM_ProcessorWithFourInstruments)->MinTime (0.5)->Repetitions (12)->ReportAggregatesOnly (true)->ComputeStatistics ("min", fastest);
