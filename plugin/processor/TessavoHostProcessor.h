#pragma once

#include "MonitorEvent.h"
#include "engine/PerformanceEngine.h"
#include "rack/InstrumentMidiFeed.h"
#include "rack/InstrumentRack.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** The plug-in's processor: owns the parameters, the humanizing engine, the instrument rack and
    the Monitor queue, and drives them once per audio block. */
class TessavoHostProcessor : public juce::AudioProcessor
{
public:
    /** Storage of the Monitor queue; one place stays free, so at most this many minus one wait. */
    static constexpr int monitorCapacity = 16384;

    TessavoHostProcessor();
    ~TessavoHostProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The MIDI of the last processed block, as it was handed to the rack. */
    const juce::MidiBuffer& getGeneratedMidi() const noexcept { return generatedMidi; }

    /** What the hosted instruments were handed in the last processed block. */
    const juce::MidiBuffer& getInstrumentMidi() const noexcept { return instrumentMidi; }

    /** The hand-over to the hosted instruments: events still waiting, notes still sounding. */
    const InstrumentMidiFeed& getInstrumentFeed() const noexcept { return instrumentFeed; }

    /** The seven cached parameter values of one lane. */
    struct LaneParamPointers
    {
        std::atomic<float>* on = nullptr;
        std::atomic<float>* cc = nullptr;
        std::atomic<float>* mode = nullptr;
        std::atomic<float>* min = nullptr;
        std::atomic<float>* max = nullptr;
        std::atomic<float>* glide = nullptr;
        std::atomic<float>* variation = nullptr;
    };

    juce::AudioProcessorValueTreeState parameters;
    PerformanceEngine engine;
    InstrumentRack rack;

    std::atomic<int64_t> monitorClock { 0 };
    std::atomic<double> monitorSampleRate { 44100.0 };
    std::atomic<bool> monitorActive { false };
    juce::AbstractFifo monitorFifo { monitorCapacity };
    std::array<MonitorEvent, monitorCapacity> monitorEvents {};

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void feedMonitor (const juce::MidiBuffer& input, int64_t clock, bool active);
    void pushMonitorEvent (const MonitorEvent& event);

    std::atomic<float>* windowParam = nullptr;
    std::atomic<float>* thresholdParam = nullptr;
    std::atomic<float>* playbackOnlyParam = nullptr;
    std::atomic<float>* phraseOnParam = nullptr;
    std::atomic<float>* phraseCcParam = nullptr;
    std::atomic<float>* phraseGapParam = nullptr;
    std::atomic<float>* phraseSilenceParam = nullptr;
    std::atomic<float>* phraseOctaveParam = nullptr;
    std::atomic<float>* phraseLowParam = nullptr;
    bool humanizeActive = true;
    std::atomic<float>* masterVolParam = nullptr;
    std::array<std::atomic<float>*, InstrumentRack::numSlots> slotVolParams {};
    std::array<LaneParamPointers, PerformanceEngine::numLanes> laneParams {};
    juce::MidiBuffer generatedMidi;
    bool lastNonRealtime = false;

    MidiBufferAppender generatedAppender;
    InstrumentMidiFeed instrumentFeed;
    juce::MidiBuffer instrumentMidi;

    // The block size of the last prepare call (0 before the first): the most that a host's buffer
    // is sure to hold.
    int preparedBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessavoHostProcessor)
};
