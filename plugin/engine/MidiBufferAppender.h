#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Adds events to a juce::MidiBuffer with the same result as juce::MidiBuffer::addEvent (an event
    goes after every event at the same or an earlier position), but in constant time when it goes
    at the end. JUCE 7's addEvent searches from the start of the buffer every time, so filling a
    block of n events with it costs n²/2 steps: a burst of a few thousand events takes milliseconds.

    The appender remembers the buffer it last wrote to and that buffer's size; when either has
    changed since (another writer, a clear), it looks up the last position once more. */
class MidiBufferAppender
{
public:
    /** Same arguments and result as juce::MidiBuffer::addEvent (const void*, int, int). */
    bool add (juce::MidiBuffer& buffer, const void* data, int maxBytes, int position);

    bool add (juce::MidiBuffer& buffer, const juce::MidiMessage& message, int position)
    {
        return add (buffer, message.getRawData(), message.getRawDataSize(), position);
    }

    /** Copies every event of source whose position lies in [0, numSamples), in order. */
    void addAll (juce::MidiBuffer& destination, const juce::MidiBuffer& source, int numSamples);

private:
    void lookUpLastPosition (const juce::MidiBuffer& buffer);

    const juce::MidiBuffer* knownBuffer = nullptr;
    int knownSize = -1;
    int lastPosition = 0;
};
