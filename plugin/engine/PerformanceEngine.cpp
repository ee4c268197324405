#include "PerformanceEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int64_t noTime = std::numeric_limits<int64_t>::max();
constexpr uint8_t sysexStatus = 0xF0;

bool isNoteOnBytes (const juce::MidiMessage& m)   { return m.isNoteOn (false); }
bool isNoteOffBytes (const juce::MidiMessage& m)  { return m.isNoteOff (true); }
} // namespace

PerformanceEngine::PerformanceEngine()
    : queue ((size_t) queueCapacity)
{
    phrase.resetRuntime();
}

void PerformanceEngine::setWindowSeconds (float seconds)
{
    windowSamples = std::max<int64_t> (1, std::llround ((double) seconds * sampleRate));
}

void PerformanceEngine::setThresholdMs (float ms)
{
    thresholdSamples = std::max<int64_t> (1, std::llround ((double) ms * 0.001 * sampleRate));
}

void PerformanceEngine::reset()
{
    nextNoteId = 1;
    blockStart = 0;
    queueHead = queueTail = queueCount = 0;
    lastDue = std::numeric_limits<int64_t>::min();
    longNote = LongNote {};
    releaseActive = false;
    releaseEnd = 0;
    nextLaneTick = 0;
    nextPhraseTick = 0;
    phrase.resetRuntime();

    for (auto& channel : noteTable)
        channel.fill (NoteSlot {});

    for (auto& lane : lanes)
        lane.resetRuntime();
}

void PerformanceEngine::sendCc (juce::MidiBuffer& output, int channel, int controller, int value, int position)
{
    const juce::uint8 bytes[] = { (juce::uint8) (0xB0 + juce::jlimit (0, 15, channel - 1)),
                                  (juce::uint8) (controller & 0x7F),
                                  (juce::uint8) (value & 0x7F) };
    output.addEvent (bytes, 3, position);
}

int64_t PerformanceEngine::glideSamples (const Lane& lane) const
{
    return std::llround ((double) lane.glideMs.load (std::memory_order_relaxed) * 0.001 * sampleRate);
}

void PerformanceEngine::processMidiBlock (const juce::MidiBuffer& input, juce::MidiBuffer& output, int numSamples)
{
    queueIn (input, output);

    const int64_t blockEnd = blockStart + numSamples;
    const bool phraseOn = phrase.on.load (std::memory_order_relaxed);

    if (phraseOn && nextPhraseTick < blockStart)
        nextPhraseTick = blockStart;

    for (;;)
    {
        const int64_t headDue = queueCount > 0 ? queue[(size_t) queueHead].due : noTime;
        const int64_t laneTime = (longNote.active || releaseActive) ? nextLaneTick : noTime;
        const int64_t phraseTime = phraseOn ? nextPhraseTick : noTime;

        if (std::min ({ headDue, laneTime, phraseTime }) >= blockEnd)
            break;

        if (laneTime <= phraseTime && laneTime <= headDue)
        {
            laneTick (output, (int) (laneTime - blockStart), laneTime);
            nextLaneTick += tickSamples;
        }
        else if (phraseTime <= headDue)
        {
            emitPhraseCc (output, (int) (phraseTime - blockStart));
            nextPhraseTick += tickSamples;
        }
        else
        {
            const auto& event = queue[(size_t) queueHead];
            queueHead = (queueHead + 1) & queueMask;
            --queueCount;
            dispatch (output, event, (int) std::max<int64_t> (0, event.due - blockStart));
        }
    }

    blockStart += numSamples;
}

void PerformanceEngine::queueIn (const juce::MidiBuffer& input, juce::MidiBuffer& output)
{
    for (const auto metadata : input)
    {
        const int position = metadata.samplePosition;

        // System-exclusive data is not delayed (and is never turned into a juce::MidiMessage,
        // which would allocate for it).
        if (metadata.numBytes > 0 && metadata.data[0] == sysexStatus)
        {
            output.addEvent (metadata.data, metadata.numBytes, position);
            continue;
        }

        const int64_t t = blockStart + position;
        const int64_t due = std::max (t + windowSamples, lastDue);
        lastDue = due;

        const juce::MidiMessage message (metadata.data, metadata.numBytes);
        uint32_t noteId = 0;

        if (isNoteOnBytes (message))
        {
            noteId = nextNoteId++;
            noteTable[(size_t) message.getChannel() - 1][(size_t) message.getNoteNumber()] = { noteId, t, queueTail };
        }
        else if (isNoteOffBytes (message))
        {
            auto& slot = noteTable[(size_t) message.getChannel() - 1][(size_t) message.getNoteNumber()];

            if (slot.noteId != 0)
            {
                noteId = slot.noteId;

                // The note-on may have been dropped by overflow and its place taken by another event.
                if (slot.queueIndex >= 0 && queue[(size_t) slot.queueIndex].noteId == slot.noteId)
                    queue[(size_t) slot.queueIndex].duration = t - slot.onTime;

                slot = NoteSlot {};
            }
        }

        if (queueCount == queueCapacity)
        {
            queueHead = (queueHead + 1) & queueMask;
            --queueCount;
        }

        auto& record = queue[(size_t) queueTail];
        record.message = message;
        record.due = due;
        record.noteId = noteId;
        record.duration = -1;
        queueTail = (queueTail + 1) & queueMask;
        ++queueCount;
    }
}

void PerformanceEngine::dispatch (juce::MidiBuffer& output, const QueuedEvent& event, int position)
{
    const int64_t now = blockStart + position;
    const auto& message = event.message;

    if (message.isController())
        dispatchController (output, event, position, now);
    else if (isNoteOnBytes (message) && event.noteId != 0)
        dispatchNoteOn (output, event, position, now);
    else if (isNoteOffBytes (message))
        dispatchNoteOff (output, event, position, now);
    else
        output.addEvent (message, position);
}

void PerformanceEngine::dispatchController (juce::MidiBuffer& output, const QueuedEvent& event, int position, int64_t now)
{
    const auto& message = event.message;
    const int number = message.getControllerNumber();
    const int value = message.getControllerValue();
    const int phraseCc = phrase.cc.load (std::memory_order_relaxed);

    if (number == phraseCc)
    {
        phrase.incomingValue = value;
        phrase.incomingChannel = message.getChannel();
    }

    bool swallowed = false;
    for (auto& lane : lanes)
        if (lane.on.load (std::memory_order_relaxed) && lane.cc.load (std::memory_order_relaxed) == number)
            swallowed = laneHandlesController (output, lane, message.getChannel(), value, position, now) || swallowed;

    if (swallowed)
        return;

    int sent = value;
    if (phrase.on.load (std::memory_order_relaxed) && number == phraseCc)
    {
        sent = phraseScaledValue (value, now);
        sendCc (output, message.getChannel(), number, sent, position);
        phrase.lastSent = sent;
    }
    else
    {
        output.addEvent (message, position);
    }

    for (auto& lane : lanes)
        if (lane.on.load (std::memory_order_relaxed) && lane.cc.load (std::memory_order_relaxed) == number)
            lane.lastSent = sent;
}

void PerformanceEngine::dispatchNoteOn (juce::MidiBuffer& output, const QueuedEvent& event, int position, int64_t now)
{
    juce::ignoreUnused (now);
    output.addEvent (event.message, position);
}

void PerformanceEngine::dispatchNoteOff (juce::MidiBuffer& output, const QueuedEvent& event, int position, int64_t now)
{
    juce::ignoreUnused (now);
    output.addEvent (event.message, position);
}

// Long notes and lane rendering arrive with the next step of the engine; until then no note is long,
// so lanes never draw and never swallow the player's controllers.
void PerformanceEngine::laneTick (juce::MidiBuffer&, int, int64_t) {}
bool PerformanceEngine::laneHandlesController (juce::MidiBuffer&, Lane&, int, int, int, int64_t) { return false; }

// Phrase dynamics arrive with the next step of the engine; until then the level stays 1 and the
// phrase CC goes out only when the player sends it.
float PerformanceEngine::phraseGain (int64_t) const { return 1.0f; }
void PerformanceEngine::emitPhraseCc (juce::MidiBuffer&, int) {}

int PerformanceEngine::phraseScaledValue (int value, int64_t t) const
{
    return (int) std::clamp (std::lroundf (phraseGain (t) * (float) value), 0L, 127L);
}
