#pragma once

#include "processor/TessavoHostProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace test
{
/** A play head whose transport the test sets; it can also answer without a position. */
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        info.setIsPlaying (playing);
        return info;
    }

    bool playing = true;
    bool hasPosition = true;
};

/** One MIDI event as raw bytes at a sample position. */
struct Event
{
    int position = 0;
    std::vector<juce::uint8> bytes;

    bool operator== (const Event& other) const { return position == other.position && bytes == other.bytes; }
};

inline Event noteOn (int position, int channel, int note, int velocity)
{
    return { position, { (juce::uint8) (0x90 + channel - 1), (juce::uint8) note, (juce::uint8) velocity } };
}

inline Event noteOff (int position, int channel, int note, int velocity = 0)
{
    return { position, { (juce::uint8) (0x80 + channel - 1), (juce::uint8) note, (juce::uint8) velocity } };
}

inline Event cc (int position, int channel, int number, int value)
{
    return { position, { (juce::uint8) (0xB0 + channel - 1), (juce::uint8) number, (juce::uint8) value } };
}

inline juce::MidiBuffer toBuffer (const std::vector<Event>& events)
{
    juce::MidiBuffer buffer;
    for (const auto& e : events)
        buffer.addEvent (e.bytes.data(), (int) e.bytes.size(), e.position);
    return buffer;
}

inline std::vector<Event> fromBuffer (const juce::MidiBuffer& buffer)
{
    std::vector<Event> events;
    for (const auto m : buffer)
        events.push_back ({ m.samplePosition, std::vector<juce::uint8> (m.data, m.data + m.numBytes) });
    return events;
}

/** The 16 All Notes Off messages that start a block in which humanizing switches on or off. */
inline std::vector<Event> allNotesOff()
{
    std::vector<Event> events;
    for (int channel = 1; channel <= 16; ++channel)
        events.push_back (cc (0, channel, 123, 0));
    return events;
}

/** Prepares the processor the way JUCE's wrappers do: rate and block size first, then prepareToPlay. */
inline void prepare (juce::AudioProcessor& processor, double sampleRate, int blockSize)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
}

inline void setParameter (TessavoHostProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** Runs one block and returns the MIDI that the processor handed to its rack. */
inline std::vector<Event> runBlock (TessavoHostProcessor& processor, juce::AudioBuffer<float>& audio,
                                    const std::vector<Event>& input, std::vector<Event>* hostMidiAfter = nullptr)
{
    auto midi = toBuffer (input);
    processor.processBlock (audio, midi);
    if (hostMidiAfter != nullptr)
        *hostMidiAfter = fromBuffer (midi);
    return fromBuffer (processor.getGeneratedMidi());
}
} // namespace test
