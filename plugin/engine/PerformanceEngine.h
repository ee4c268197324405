#pragma once

#include "Lane.h"
#include "LongNote.h"
#include "MidiBufferAppender.h"
#include "NoteSlot.h"
#include "PhraseState.h"
#include "QueuedEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

/** The processor's MIDI engine: delays incoming MIDI by the look-ahead window, so that note
    lengths are known when notes are released, and humanizes it on the way out (lane curves over
    long notes, phrase dynamics). Plain C++ over JUCE's MIDI types; audio thread only, except for
    the settings atomics and the lanes' curves. */
class PerformanceEngine
{
public:
    static constexpr int numLanes = 8;
    static constexpr int queueCapacity = 65536;
    static constexpr int queueMask = queueCapacity - 1;
    static constexpr int numChannels = 16;
    static constexpr int numNotes = 128;

    /** Lane and phrase work run on grids of this many samples. */
    static constexpr int64_t tickSamples = 256;

    PerformanceEngine();

    void setWindowSeconds (float seconds);
    void setThresholdMs (float ms);

    /** Discards everything queued and unsent and clears note, long-note, glide and phrase state.
        Settings, curves, window, threshold and sample rate stay. */
    void reset();

    /** Queues the block's input and adds every event and CC due in this block to the output,
        at positions 0..numSamples-1 (system-exclusive messages pass at once, at their own place). */
    void processMidiBlock (const juce::MidiBuffer& input, juce::MidiBuffer& output, int numSamples);

    void sendCc (juce::MidiBuffer& output, int channel, int controller, int value, int position);
    int64_t glideSamples (const Lane& lane) const;

    // Long notes and lane rendering.
    void renderLaneCurves (juce::MidiBuffer& output, int position, float progress, bool noteStart, int64_t nextLongStart);
    void startReleaseGlide (Lane& lane, int64_t now);
    int laneValueWithGainAndGlide (Lane& lane, float progress, int64_t now);
    bool isReleaseGliding (const Lane& lane) const;

    // Phrase dynamics.
    float phraseGain (int64_t t) const;
    void emitPhraseCc (juce::MidiBuffer& output, int position);

    std::array<Lane, numLanes> lanes;
    PhraseState phrase;

    std::vector<QueuedEvent> queue;
    int queueHead = 0;
    int queueTail = 0;
    int queueCount = 0;
    std::array<std::array<NoteSlot, numNotes>, numChannels> noteTable {};
    LongNote longNote;
    bool releaseActive = false;
    int64_t releaseEnd = 0;
    int64_t nextLaneTick = 0;
    int64_t nextPhraseTick = 0;
    uint32_t nextNoteId = 1;
    int64_t blockStart = 0;
    int64_t windowSamples = 1;
    int64_t thresholdSamples = 1;
    int64_t lastDue = std::numeric_limits<int64_t>::min();
    double sampleRate = 44100.0;

private:
    void queueIn (const juce::MidiBuffer& input, juce::MidiBuffer& output);
    NoteSlot& noteSlotOf (const juce::MidiMessage& message);
    void dispatch (juce::MidiBuffer& output, const QueuedEvent& event, int position);
    void dispatchController (juce::MidiBuffer& output, const QueuedEvent& event, int position, int64_t now);
    void dispatchNoteOn (juce::MidiBuffer& output, const QueuedEvent& event, int position, int64_t now);
    void dispatchNoteOff (juce::MidiBuffer& output, const QueuedEvent& event, int position, int64_t now);
    void laneTick (juce::MidiBuffer& output, int position, int64_t now);
    bool laneHandlesController (juce::MidiBuffer& output, Lane& lane, int channel, int value, int position, int64_t now);
    void startLongNote (juce::MidiBuffer& output, const QueuedEvent& event, int position, int64_t now);
    void endLongNote (juce::MidiBuffer& output, int position, int64_t now);
    void makeVariedCopy (Lane& lane, int laneIndex);
    int64_t findNextLongStart (int64_t now) const;
    int64_t longNoteThreshold() const;
    float longNoteProgress (int64_t now) const;
    int lanePhraseScaled (const Lane& lane, int value, int64_t now) const;
    int phraseScaledValue (int value, int64_t t) const;
    void phraseNoteOn (const QueuedEvent& event, int noteNumber, int64_t now);
    void phraseNoteOff (int64_t now);
    bool phraseHasNextNote (int64_t now, int64_t length, int64_t gap, int lowNote) const;
    int64_t millisecondsToSamples (int ms) const;

    // Every output event goes through it: a block's events are added in time order, so filling a
    // block stays linear in its number of events.
    MidiBufferAppender appender;
};
