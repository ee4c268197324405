// The processor with its engine, end to end: a short phrase with a keyswitch, a long note and the
// player's controllers goes through processBlock with the transport playing, and the generated MIDI
// is read back from the Monitor queue (which records every generated note and every generated CC
// of a lane's or the phrase's number). Expectations follow from the humanizing rules.
#include "processor/TessavoHostProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace
{
class PlayingHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        return info;
    }
};

struct Out
{
    int64_t time;
    int kind;
    int number;
    int value;
    int channel;
    int rank = 0;   // order within one instant: lane CCs, then the phrase tick, then released events

    bool operator== (const Out& o) const
    {
        return std::tie (time, kind, number, value, channel) == std::tie (o.time, o.kind, o.number, o.value, o.channel);
    }
};

std::ostream& operator<< (std::ostream& os, const Out& o)
{
    return os << "{" << o.time << " kind " << o.kind << " #" << o.number << " = " << o.value << " ch " << o.channel << "}";
}

void setParameter (TessavoHostProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The default lane curve (0, 0.30), (0.35, 1.00), (1.00, 0.55), straight segments.
float defaultCurve (float x)
{
    return x <= 0.35f ? 0.30f + 0.70f * x / 0.35f : 1.00f - 0.45f * (x - 0.35f) / 0.65f;
}

int round127 (float v)     { return (int) std::clamp (std::lroundf (v), 0L, 127L); }

TEST (EndToEnd, PhraseWithLongNoteKeyswitchesAndPlayerControllers)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    TessavoHostProcessor processor;
    PlayingHead head;
    processor.setPlayHead (&head);

    constexpr double rate = 48000.0;
    constexpr int laneCc = 11;
    constexpr int phraseCc = 1;
    setParameter (processor, "window", 1.0f);            // 48000 samples
    setParameter (processor, "threshold", 500.0f);       // 24000 samples
    setParameter (processor, "phrase_on", 1.0f);
    setParameter (processor, "phrase_cc", (float) phraseCc);
    setParameter (processor, "phrase_gap", 100.0f);      // 4800 samples
    setParameter (processor, "phrase_silence", 1000.0f);
    setParameter (processor, "phrase_octave", 50.0f);
    setParameter (processor, "phrase_low", 36.0f);
    setParameter (processor, "lane0_on", 1.0f);
    setParameter (processor, "lane0_cc", (float) laneCc);
    setParameter (processor, "lane0_mode", 0.0f);         // Replace
    setParameter (processor, "lane0_glide", 30.0f);       // 1440 samples
    setParameter (processor, "lane0_variation", 0.0f);

    processor.prepareToPlay (rate, 512);
    processor.monitorActive = true;

    // The player's input, at absolute sample times.
    const std::vector<std::pair<int64_t, juce::MidiMessage>> input {
        { 0,     juce::MidiMessage::controllerEvent (1, phraseCc, 100) },
        { 100,   juce::MidiMessage::noteOn (1, 24, (juce::uint8) 100) },   // keyswitch
        { 200,   juce::MidiMessage::noteOff (1, 24, (juce::uint8) 0) },
        { 1000,  juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
        { 2000,  juce::MidiMessage::controllerEvent (2, laneCc, 20) },
        { 6000,  juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0) },
        { 7000,  juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90) },    // long: 33000 samples
        { 20000, juce::MidiMessage::controllerEvent (2, laneCc, 50) },
        { 40000, juce::MidiMessage::noteOff (1, 67, (juce::uint8) 0) },
        { 41000, juce::MidiMessage::noteOn (1, 25, (juce::uint8) 100) },   // keyswitch
        { 41100, juce::MidiMessage::noteOff (1, 25, (juce::uint8) 0) },
    };

    std::vector<Out> actual;
    const int blockSizes[] = { 64, 37, 128, 1, 200 };
    int64_t clock = 0;
    size_t next = 0;
    for (int b = 0; clock < 100000; ++b)
    {
        const int n = blockSizes[b % 5];
        juce::AudioBuffer<float> audio (2, n);
        juce::MidiBuffer midi;
        for (; next < input.size() && input[next].first < clock + n; ++next)
            midi.addEvent (input[next].second, (int) (input[next].first - clock));

        processor.processBlock (audio, midi);
        EXPECT_TRUE (midi.isEmpty()) << "no MIDI goes back to the host";
        clock += n;

        const auto scope = processor.monitorFifo.read (processor.monitorFifo.getNumReady());
        scope.forEach ([&] (int index)
        {
            const auto& e = processor.monitorEvents[(size_t) index];
            if (e.kind != MonitorEvent::incomingCc)
                actual.push_back ({ e.time, e.kind, e.number, e.value, e.channel });
        });
    }

    // Expected output, one window (48000 samples) after the input.
    enum { laneRank = 1, phraseRank = 2, eventRank = 3 };
    std::vector<Out> expected {
        { 48000, 1, phraseCc, 100, 1, eventRank },   // the phrase CC at level 1
        { 48100, 2, 24, 100, 1, eventRank },
        { 48200, 3, 24, 0, 1, eventRank },
        { 49000, 2, 60, 90, 1, eventRank },          // starts the phrase; short, so no lane work
        { 50000, 1, laneCc, 20, 2, eventRank },      // no long note and nothing sent before: passes
        { 54000, 3, 60, 0, 1, eventRank },
        { 55000, 2, 67, 90, 1, eventRank },          // continues the phrase, the long note
        { 88000, 3, 67, 0, 1, eventRank },
        { 89000, 2, 25, 100, 1, eventRank },
        { 89100, 3, 25, 0, 1, eventRank },
    };

    // Lane 0 over the long note (55000 .. 88000): the curve at the note's progress, gliding in from
    // the last value 20 over 1440 samples; the player's 50 at 68000 is swallowed (Replace).
    const int64_t start = 55000, end = 88000, glide = 1440;
    int last = -1;
    bool gliding = true;
    auto laneAt = [&] (int64_t t, float progress)
    {
        int v = round127 (127.0f * defaultCurve (progress));
        const float w = std::clamp ((float) (t - start) / (float) glide, 0.0f, 1.0f);
        if (gliding && w < 1.0f)
            v = (int) std::lroundf (((float) v - 20.0f) * w + 20.0f);
        else
            gliding = false;
        if (v != last || t == start)
            expected.push_back ({ t, 1, laneCc, v, 1, laneRank });
        last = v;
    };
    laneAt (start, 0.0f);
    int64_t tick = start + 256;
    for (; tick < end; tick += 256)
        laneAt (tick, (float) (tick - start) / (float) (end - start));
    laneAt (end, 1.0f);

    // Then the release glide from the end value back to the player's 50, on the player's channel,
    // until the first tick at or after note-off + 256 + 1440.
    const int endValue = last;
    for (; tick < end + 256 + glide; tick += 256)
    {
        const float w = std::min (1.0f, (float) (tick - end) / (float) glide);
        const int v = (int) std::lroundf ((50.0f - (float) endValue) * w + (float) endValue);
        if (v != last)
            expected.push_back ({ tick, 1, laneCc, v, 2, laneRank });
        last = v;
    }

    // The phrase CC at phrase ticks (every 256 samples from 0): note 67 is 7 semitones above the
    // phrase's first note at 50 % per octave, and the phrase's last note: ramp to its level over
    // half the note (55000 .. 71500), fade to 0 over the second half (71500 .. 88000).
    const float target = 7.0f / 12.0f * 50.0f * 0.01f + 1.0f;
    int lastPhrase = 100;
    for (int64_t t = 0; t < 100000; t += 256)
    {
        float gain = 1.0f;
        if (t >= 88000)       gain = 0.0f;
        else if (t >= 71500)  gain = (1.0f - (float) (t - 71500) / 16500.0f) * target;
        else if (t > 55000)   gain = 1.0f + (target - 1.0f) * (float) (t - 55000) / 16500.0f;
        const int v = round127 (gain * 100.0f);
        if (v != lastPhrase)
            expected.push_back ({ t, 1, phraseCc, v, 1, phraseRank });
        lastPhrase = v;
    }

    std::stable_sort (expected.begin(), expected.end(),
                      [] (const Out& a, const Out& b) { return std::tie (a.time, a.rank) < std::tie (b.time, b.rank); });

    EXPECT_GT (expected.size(), 40u) << "lane and phrase curves are part of the expectation";
    EXPECT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < std::min (actual.size(), expected.size()); ++i)
        ASSERT_EQ (actual[i], expected[i]) << "output event " << i;

    processor.setPlayHead (nullptr);
}
} // namespace
