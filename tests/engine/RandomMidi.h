#pragma once

// Random MIDI of every kind, reproducible from a seed, for the engine's stream and allocation tests.
#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <random>
#include <vector>

namespace enginetest
{
class RandomMidi
{
public:
    explicit RandomMidi (uint32_t seed) : rng (seed) {}

    int uniform (int low, int high)    { return std::uniform_int_distribution<int> (low, high) (rng); }
    bool chance (double p)             { return std::bernoulli_distribution (p) (rng); }

    /** One message of a random kind. Notes favour a few keys so that note-offs find held notes;
        controllers favour the numbers that lanes and phrases draw. */
    std::vector<juce::uint8> message()
    {
        const auto channel = (juce::uint8) (chance (0.8) ? 0 : uniform (0, 15));
        const auto key = (juce::uint8) (chance (0.15) ? uniform (0, 23) : uniform (36, 48));
        const auto data = [this] { return (juce::uint8) uniform (0, 127); };

        switch (uniform (0, 13))
        {
            case 0: case 1: case 2:  return { (juce::uint8) (0x90 | channel), key, (juce::uint8) uniform (1, 127) };
            case 3: case 4:          return { (juce::uint8) (0x80 | channel), key, data() };
            case 5:                  return { (juce::uint8) (0x90 | channel), key, 0 };
            case 6: case 7: case 8:  return { (juce::uint8) (0xB0 | channel), (juce::uint8) (chance (0.8) ? uniform (1, 9) : uniform (0, 127)), data() };
            case 9:                  return { (juce::uint8) (0xC0 | channel), data() };
            case 10:                 return { (juce::uint8) (0xE0 | channel), data(), data() };
            case 11:                 return chance (0.5) ? std::vector<juce::uint8> { (juce::uint8) (0xA0 | channel), key, data() }
                                                         : std::vector<juce::uint8> { (juce::uint8) (0xD0 | channel), data() };
            case 12:
            {
                std::vector<juce::uint8> sysex { 0xF0 };
                for (int i = uniform (0, 40); i > 0; --i)
                    sysex.push_back (data());
                sysex.push_back (0xF7);
                return sysex;
            }
            default:
                switch (uniform (0, 2))
                {
                    case 0:  return { 0xF8 };
                    case 1:  return { 0xF2, data(), data() };
                    default: return { 0xF3, data() };
                }
        }
    }

    /** A block's input: `count` random messages at random positions 0..n-1. */
    void fill (juce::MidiBuffer& buffer, int n, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto m = message();
            buffer.addEvent (m.data(), (int) m.size(), uniform (0, n - 1));
        }
    }

private:
    std::mt19937 rng;
};
} // namespace enginetest
