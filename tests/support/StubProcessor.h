#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace test
{
/** The answers every small test plug-in gives alike: no editor, no tail, one nameless program,
    no MIDI output, nothing saved. Base is juce::AudioProcessor or juce::AudioPluginInstance. */
template <typename Base>
class StubProcessor : public Base
{
public:
    using Base::Base;

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace test
