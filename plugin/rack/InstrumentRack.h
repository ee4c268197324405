#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** Hosts up to four slots of VST3 instrument and insert plug-ins and mixes them to stereo. */
class InstrumentRack : public juce::ChangeBroadcaster,
                       private juce::ChangeListener
{
public:
    static constexpr int numSlots = 4;

    enum class PluginRole { instrument = 0, insert = 1 };

    struct Slot
    {
        std::unique_ptr<juce::AudioPluginInstance> instrument;
        std::unique_ptr<juce::AudioPluginInstance> insert;
        juce::AudioBuffer<float> instrumentBuffer;
        juce::AudioBuffer<float> insertBuffer;
        juce::MidiBuffer midi;
        std::atomic<float> gainTarget { 1.0f };
        float gainApplied = 1.0f;
    };

    InstrumentRack();
    ~InstrumentRack() override;

    void prepareToPlay (double newSampleRate, int newBlockSize, bool isNonRealtime);
    void releaseResources();
    void setNonRealtime (bool isNonRealtime);
    void process (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int numSamples,
                  juce::AudioPlayHead* playHead);

    void saveState (juce::ValueTree& rackElement);
    void restoreState (const juce::ValueTree& rackElement);
    void restoreInstance (int slotIndex, PluginRole role, const juce::ValueTree& element);

    juce::CriticalSection callbackLock;
    std::array<Slot, numSlots> slots;
    std::atomic<float> masterGainTarget { 1.0f };
    float masterGainApplied = 1.0f;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;
    bool nonRealtime = false;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    JUCE_DECLARE_WEAK_REFERENCEABLE (InstrumentRack)
    JUCE_DECLARE_NON_COPYABLE (InstrumentRack)
};
