#include "InstrumentRack.h"

InstrumentRack::InstrumentRack() = default;
InstrumentRack::~InstrumentRack() = default;

void InstrumentRack::prepareToPlay (double newSampleRate, int newBlockSize, bool isNonRealtime)
{
    const juce::ScopedLock sl (callbackLock);
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    nonRealtime = isNonRealtime;
    prepared = true;
}

void InstrumentRack::releaseResources()
{
    const juce::ScopedLock sl (callbackLock);
    prepared = false;
}

void InstrumentRack::setNonRealtime (bool isNonRealtime)
{
    const juce::ScopedTryLock sl (callbackLock);
    if (sl.isLocked())
        nonRealtime = isNonRealtime;
}

void InstrumentRack::process (juce::AudioBuffer<float>&, const juce::MidiBuffer&, int, juce::AudioPlayHead*)
{
}

void InstrumentRack::saveState (juce::ValueTree&) {}
void InstrumentRack::restoreState (const juce::ValueTree&) {}
void InstrumentRack::restoreInstance (int, PluginRole, const juce::ValueTree&) {}
