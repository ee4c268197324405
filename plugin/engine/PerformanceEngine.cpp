/*
 * Delays incoming MIDI by a window so that each note-on is dispatched already knowing its
 * duration. Along the way it draws the lanes' CC curves over long notes and scales a phrase
 * controller by a level that follows the melody. queueIn stamps each event with a due time and
 * writes a note-on's duration back when its note-off arrives. processMidiBlock then interleaves
 * the queued events with lane ticks and phrase ticks in time order. Lanes and the phrase share the
 * lastSent bookkeeping for the phrase CC, so each knows what the other last sent.
 */
#include "PerformanceEngine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int64_t noTime = std::numeric_limits<int64_t>::max();
constexpr uint8_t sysexStatus = 0xF0;

// isNoteOn (false) rejects velocity-0 note-ons, which isNoteOff (true) accepts, so such a message
// is handled as a release throughout.
bool isNoteOnBytes (const juce::MidiMessage& m)   { return m.isNoteOn (false); }
bool isNoteOffBytes (const juce::MidiMessage& m)  { return m.isNoteOff (true); }
} // namespace

// The ring is allocated once here; from then on queueIn and processMidiBlock only index it.
PerformanceEngine::PerformanceEngine()
    : queue ((size_t) queueCapacity)
{
    phrase.resetRuntime();
}

void PerformanceEngine::setWindowSeconds (float seconds)
{
    // At least one sample, so every event falls due after the time it arrived; for example, 0.5 s
    // at 48000 Hz gives 24000.
    windowSamples = std::max<int64_t> (1, std::llround ((double) seconds * sampleRate));
}

void PerformanceEngine::setThresholdMs (float ms)
{
    // For example, 200 ms at 48000 Hz gives 9600 samples.
    thresholdSamples = std::max<int64_t> (1, std::llround ((double) ms * 0.001 * sampleRate));
}

void PerformanceEngine::reset()
{
    // Ids start at 1 because 0 marks "no note" in the slots and the queue.
    nextNoteId = 1;
    blockStart = 0;
    queueHead = queueTail = queueCount = 0;
    // With the minimum, the first event's due time is simply its own time plus the window.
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
    // Channels 1..16 map to status nibbles 0..15, clamped. Controller and value keep only 7 bits,
    // so 130 goes out as 2.
    const juce::uint8 bytes[] = { (juce::uint8) (0xB0 + juce::jlimit (0, 15, channel - 1)),
                                  (juce::uint8) (controller & 0x7F),
                                  (juce::uint8) (value & 0x7F) };
    appender.add (output, bytes, 3, position);
}

int64_t PerformanceEngine::glideSamples (const Lane& lane) const
{
    // For example, 30 ms at 48000 Hz gives 1440 samples.
    return std::llround ((double) lane.glideMs.load (std::memory_order_relaxed) * 0.001 * sampleRate);
}

void PerformanceEngine::processMidiBlock (const juce::MidiBuffer& input, juce::MidiBuffer& output, int numSamples)
{
    // The whole input is queued first, so this block's note-offs have written their durations
    // before any note-on is dispatched.
    queueIn (input, output);

    const int64_t blockEnd = blockStart + numSamples;
    const bool phraseOn = phrase.on.load (std::memory_order_relaxed);

    // After the phrase was off, its ticks restart at this block instead of catching up on missed
    // ones.
    if (phraseOn && nextPhraseTick < blockStart)
        nextPhraseTick = blockStart;

    for (;;)
    {
        const int64_t headDue = queueCount > 0 ? queue[(size_t) queueHead].due : noTime;
        const int64_t laneTime = (longNote.active || releaseActive) ? nextLaneTick : noTime;
        const int64_t phraseTime = phraseOn ? nextPhraseTick : noTime;

        // Each pass handles the earliest of the three clocks; the block is done once none of them
        // falls inside it.
        if (std::min ({ headDue, laneTime, phraseTime }) >= blockEnd)
            break;

        // On equal times the lane tick goes first, then the phrase tick, then the queued event.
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
            // The clamp keeps the position from falling before the block start.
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
            appender.add (output, metadata.data, metadata.numBytes, position);
            continue;
        }

        // Engine time counts samples since the last reset.
        const int64_t t = blockStart + position;
        // Due times never decrease, which keeps the queue sorted by due time for the scans below.
        // If the window shrinks from 1000 to 500, an event at t 200 waits for the previous due
        // time of 1100 rather than taking 700.
        const int64_t due = std::max (t + windowSamples, lastDue);
        lastDue = due;

        const juce::MidiMessage message (metadata.data, metadata.numBytes);
        uint32_t noteId = 0;

        // The slot keeps the id, the time and the ring index, so the matching note-off can write
        // the duration back.
        if (isNoteOnBytes (message))
        {
            noteId = nextNoteId++;
            noteSlotOf (message) = { noteId, t, queueTail };
        }
        else if (isNoteOffBytes (message))
        {
            auto& slot = noteSlotOf (message);

            // A note-off without a held note, for example after a reset, keeps id 0.
            if (slot.noteId != 0)
            {
                noteId = slot.noteId;

                // The note-on may have been dropped by overflow and its place taken by another event.
                if (slot.queueIndex >= 0 && queue[(size_t) slot.queueIndex].noteId == slot.noteId)
                    queue[(size_t) slot.queueIndex].duration = t - slot.onTime;

                // The slot is cleared, so a repeated note-off for the key carries id 0.
                slot = NoteSlot {};
            }
        }

        // When the ring is full, the oldest event is dropped without being sent.
        if (queueCount == queueCapacity)
        {
            queueHead = (queueHead + 1) & queueMask;
            --queueCount;
        }

        auto& record = queue[(size_t) queueTail];
        record.message = message;
        record.due = due;
        record.noteId = noteId;
        // -1 means the note-off has not arrived; a note-on keeps -1 while its key is still held.
        record.duration = -1;
        queueTail = (queueTail + 1) & queueMask;
        ++queueCount;
    }
}

// Channels 1..16 index rows 0..15.
NoteSlot& PerformanceEngine::noteSlotOf (const juce::MidiMessage& message)
{
    // A malformed note message can carry a data byte above 127: only its 7 data bits name the key.
    return noteTable[(size_t) message.getChannel() - 1][(size_t) (message.getNoteNumber() & 0x7F)];
}

void PerformanceEngine::dispatch (juce::MidiBuffer& output, const QueuedEvent& event, int position)
{
    const int64_t now = blockStart + position;
    const auto& message = event.message;

    // A note-on whose id is 0 passes through like any other event.
    if (message.isController())
        dispatchController (output, event, position, now);
    else if (isNoteOnBytes (message) && event.noteId != 0)
        dispatchNoteOn (output, event, position, now);
    else if (isNoteOffBytes (message))
        dispatchNoteOff (output, event, position, now);
    else
        appender.add (output, message, position);
}

void PerformanceEngine::dispatchController (juce::MidiBuffer& output, const QueuedEvent& event, int position, int64_t now)
{
    const auto& message = event.message;
    const int number = message.getControllerNumber();
    const int value = message.getControllerValue();
    const int phraseCc = phrase.cc.load (std::memory_order_relaxed);

    // The player's value is recorded even while the phrase is off, so emitPhraseCc has a value as
    // soon as it is enabled.
    if (number == phraseCc)
    {
        phrase.incomingValue = value;
        phrase.incomingChannel = message.getChannel();
    }

    bool swallowed = false;
    // Every lane on this controller sees the value even after another lane swallowed it, because
    // the call comes before the || test.
    for (auto& lane : lanes)
        if (lane.on.load (std::memory_order_relaxed) && lane.cc.load (std::memory_order_relaxed) == number)
            swallowed = laneHandlesController (output, lane, message.getChannel(), value, position, now) || swallowed;

    if (swallowed)
        return;

    int sent = value;
    // With the phrase on, its controller goes out scaled by the current phrase gain instead of as
    // received.
    if (phrase.on.load (std::memory_order_relaxed) && number == phraseCc)
    {
        sent = phraseScaledValue (value, now);
        sendCc (output, message.getChannel(), number, sent, position);
        phrase.lastSent = sent;
    }
    else
    {
        appender.add (output, message, position);
    }

    // Lanes on this controller record what actually went out, so a later glide starts from it.
    for (auto& lane : lanes)
        if (lane.on.load (std::memory_order_relaxed) && lane.cc.load (std::memory_order_relaxed) == number)
            lane.lastSent = sent;
}

void PerformanceEngine::dispatchNoteOn (juce::MidiBuffer& output, const QueuedEvent& event, int position, int64_t now)
{
    const int noteNumber = event.message.getNoteNumber();
    const int lowNote = phrase.lowNote.load (std::memory_order_relaxed);

    // Notes below lowNote take part in neither the phrase nor long notes.
    if (noteNumber >= lowNote)
    {
        phraseNoteOn (event, noteNumber, now);
        emitPhraseCc (output, position);
    }

    // A duration of -1 means the key was still held after a whole window, which counts as long.
    if (noteNumber >= lowNote && (event.duration == -1 || event.duration >= longNoteThreshold()))
        startLongNote (output, event, position, now);

    // The note-on is added after the lane CCs at the same position, so the controllers already
    // hold their start values when it sounds.
    appender.add (output, event.message, position);
}

void PerformanceEngine::dispatchNoteOff (juce::MidiBuffer& output, const QueuedEvent& event, int position, int64_t now)
{
    if (longNote.active && event.noteId == longNote.noteId)
        endLongNote (output, position, now);

    if (event.message.getNoteNumber() >= phrase.lowNote.load (std::memory_order_relaxed))
        phraseNoteOff (now);

    appender.add (output, event.message, position);
}

//==============================================================================
// Long notes and lane rendering

namespace
{
// Keys of the per-note variation: fixed odd constants, so that a note's variation depends only on
// the lane, the note id and the point.
constexpr uint32_t pointKeyStep = 0x0BD794D6u;
constexpr uint32_t noteKeyStep = 0x61C88647u;
constexpr uint32_t xKeyOffset = 0x7A143595u;

// How far variation 100 % moves an interior point: y by up to 0.1, x by up to 0.08.
constexpr float yVariationRange = 0.1f;
constexpr float xVariationRange = 0.08f;

// Interior points of a varied curve stay this far apart and inside the note.
constexpr float minimumPointSpacing = 0.001f;
constexpr float lastInteriorX = 0.999f;

// How many queued events the look-ahead for the next long note examines at most.
constexpr int nextLongNoteScanLimit = 256;

// Mixes the bits of a key by shifting and multiplying, so that nearby keys give unrelated values.
uint32_t lowbias32 (uint32_t k)
{
    k ^= k >> 16;
    k *= 0x7FEB352Du;
    k ^= k >> 15;
    k *= 0x846CA68Bu;
    k ^= k >> 16;
    return k;
}

float unitRandom (uint32_t key)
{
    // Scales the 32-bit hash into 0..1.
    return (float) lowbias32 (key) * (1.0f / 4294967296.0f);
}

// For example, from 40 to 100 with weight 0.25 gives 40 + 60 * 0.25 = 55.
int roundedBlend (float from, float to, float weight)
{
    return (int) std::lroundf ((to - from) * weight + from);
}
} // namespace

int64_t PerformanceEngine::longNoteThreshold() const
{
    // A note still held at dispatch has lasted at least a window, so capping the threshold at the
    // window makes every such note long.
    return std::min (windowSamples, thresholdSamples);
}

float PerformanceEngine::longNoteProgress (int64_t now) const
{
    return std::clamp ((float) (now - longNote.start) / (float) longNote.length, 0.0f, 1.0f);
}

void PerformanceEngine::startLongNote (juce::MidiBuffer& output, const QueuedEvent& event, int position, int64_t now)
{
    // With no known duration, the curve is stretched over one window.
    const int64_t length = event.duration == -1 ? windowSamples : event.duration;

    longNote.active = true;
    longNote.noteId = event.noteId;
    longNote.channel = event.message.getChannel();
    longNote.start = now;
    longNote.length = std::max<int64_t> (1, length);
    releaseActive = false;
    // The start value is rendered right away, so the first tick comes one tick later.
    nextLaneTick = now + tickSamples;

    // -1 turns off the look-ahead toward the next long note.
    renderLaneCurves (output, position, 0.0f, true, -1);
}

void PerformanceEngine::endLongNote (juce::MidiBuffer& output, int position, int64_t now)
{
    // The curve's end value goes out before the note is marked inactive. Each enabled lane then
    // glides from it toward the player's value.
    renderLaneCurves (output, position, 1.0f, false, -1);
    longNote.active = false;

    for (auto& lane : lanes)
    {
        lane.glideFrom = -1;
        if (lane.on.load (std::memory_order_relaxed))
            startReleaseGlide (lane, now);
    }
}

void PerformanceEngine::makeVariedCopy (Lane& lane, int laneIndex)
{
    // Variation is a percentage. At 0 or less, variedCount stays 0 and the shared curve plays.
    const float amount = (float) lane.variation.load (std::memory_order_relaxed) * 0.01f;
    if (! (amount > 0.0f))
        return;

    int n = 0;
    {
        // Only the copy is made under the lock; the random changes are applied afterwards, outside
        // it.
        const juce::SpinLock::ScopedLockType scope (lane.lock);
        n = (int) lane.points.size();
        if (n > Lane::maxVariedPoints)
            return;   // too many points for the copy: the shared curve plays unvaried
        std::copy (lane.points.begin(), lane.points.end(), lane.variedPoints.begin());
    }

    if (n < 2)
        return;

    auto& points = lane.variedPoints;
    // laneIndex + noteId * 8 differs for each of the eight lanes of each note, so a given note
    // varies the same way on a lane every time and differently on each lane.
    const uint32_t noteKey = ((uint32_t) laneIndex + longNote.noteId * 8u) * noteKeyStep;

    // Only interior points move; the two end points keep their x and y.
    for (int j = 1; j <= n - 2; ++j)
    {
        const uint32_t key = (uint32_t) j * pointKeyStep - noteKey;
        auto& p = points[(size_t) j];
        // For example, at 50 % with unitRandom 0.75, y moves by (1.5 - 1) * 0.5 * 0.1 = +0.025.
        p.y = std::clamp (p.y + (2.0f * unitRandom (key) - 1.0f) * amount * yVariationRange, 0.0f, 1.0f);
        p.x = p.x + (2.0f * unitRandom (key - xKeyOffset) - 1.0f) * amount * xVariationRange;
    }

    // The second pass puts the x values back in order from left to right. A point closer than
    // minimumPointSpacing to its left neighbour is pushed to just past it, so 0.3995 after 0.40
    // becomes 0.401. A point that already clears its neighbour is held to lastInteriorX.
    for (int j = 1; j <= n - 2; ++j)
    {
        auto& p = points[(size_t) j];
        const float previous = points[(size_t) j - 1].x;
        if (previous + minimumPointSpacing > p.x)
            p.x = previous + minimumPointSpacing;
        else
            p.x = std::min (p.x, lastInteriorX);
    }

    // Set last, because readers use the copy only when variedCount is at least 2.
    lane.variedCount = n;
}

void PerformanceEngine::renderLaneCurves (juce::MidiBuffer& output, int position, float progress, bool noteStart, int64_t nextLongStart)
{
    const int64_t now = blockStart + position;

    for (int i = 0; i < numLanes; ++i)
    {
        auto& lane = lanes[(size_t) i];
        if (! lane.on.load (std::memory_order_relaxed))
            continue;

        if (noteStart)
        {
            // At a note start, the glide begins from the lane's last output, and lastSent -1
            // forces the first curve value out.
            lane.glideFrom = lane.lastSent;
            lane.lastSent = -1;
            lane.variedCount = 0;
            makeVariedCopy (lane, i);
        }

        const bool varied = lane.variedCount >= 2;
        const float y = varied ? evaluateCurve (lane.variedPoints.data(), lane.variedCount, progress)
                               : lockedCurveValue (lane, progress);
        // The curve value is mapped onto the lane's range before the phrase gain is applied.
        int v = lanePhraseScaled (lane, laneValueForY (lane, y), now);
        const int64_t g = glideSamples (lane);

        // The new note fades in from the previous value over g samples from its start: with g 1440
        // and 360 samples in, w is 0.25.
        if (lane.glideFrom >= 0)
        {
            const float w = g == 0 ? 1.0f : std::clamp ((float) (now - longNote.start) / (float) g, 0.0f, 1.0f);
            if (w < 1.0f)
                v = roundedBlend ((float) lane.glideFrom, (float) v, w);
            else
                lane.glideFrom = -1;
        }

        // Within g samples of the next long note's start, the value blends toward that curve's
        // first value, so the jump at the start becomes a ramp; d = g / 2 gives w 0.5.
        if (nextLongStart >= 0 && g >= 1)
        {
            const int64_t d = nextLongStart - now;
            if (d <= g)
            {
                const float w = 1.0f - (float) d / (float) g;
                // The first value comes from this lane's current copy or its shared curve at x 0.
                const float firstY = varied ? lane.variedPoints[0].y : lockedCurveValue (lane, 0.0f);
                const int f = lanePhraseScaled (lane, laneValueForY (lane, firstY), now);
                v = roundedBlend ((float) v, (float) f, w);
            }
        }

        // Only changed values go out.
        if (v != lane.lastSent)
        {
            sendCc (output, longNote.channel, lane.cc.load (std::memory_order_relaxed), v, position);
            lane.lastSent = v;
        }
    }
}

int64_t PerformanceEngine::findNextLongStart (int64_t now) const
{
    int64_t largestGlide = 0;
    for (const auto& lane : lanes)
        if (lane.on.load (std::memory_order_relaxed))
            largestGlide = std::max (largestGlide, glideSamples (lane));

    // Without any glide there is nothing to ramp toward, so no look-ahead is needed.
    if (largestGlide <= 0)
        return -1;

    const int lowNote = phrase.lowNote.load (std::memory_order_relaxed);
    const int limit = std::min (queueCount, nextLongNoteScanLimit);

    for (int i = 0; i < limit; ++i)
    {
        const auto& event = queue[(size_t) ((queueHead + i) & queueMask)];

        // The queue is sorted by due time, so the first event beyond the longest glide ends the
        // scan.
        if (event.due > now + largestGlide)
            break;
        if (event.noteId == 0)
            continue;
        // Reaching the current long note's own note-off ends the scan with no result.
        if (event.message.isNoteOff (true) && event.noteId == longNote.noteId)
            break;

        if (event.message.isNoteOn (false) && event.due > now && event.message.getNoteNumber() >= lowNote)
        {
            // A note-on that is still held has already lasted window - (due - now) samples by now,
            // the least its duration can be.
            const int64_t expected = event.duration != -1 ? event.duration : windowSamples - (event.due - now);
            if (expected >= longNoteThreshold())
                return event.due;
        }
    }

    return -1;
}

void PerformanceEngine::laneTick (juce::MidiBuffer& output, int position, int64_t now)
{
    if (longNote.active)
    {
        const int64_t nextLongStart = findNextLongStart (now);
        renderLaneCurves (output, position, longNoteProgress (now), false, nextLongStart);
        return;
    }

    // Once the release is over, releaseActive turns false and lane ticks stop until the next long
    // note or glide.
    if (now >= releaseEnd)
    {
        releaseActive = false;
        return;
    }

    for (auto& lane : lanes)
    {
        if (! isReleaseGliding (lane))
            continue;

        // For example, 720 samples into a 1440-sample glide gives w 0.5.
        const float w = std::clamp ((float) (now - lane.glideStart) / (float) glideSamples (lane), 0.0f, 1.0f);
        // The target is the player's latest value, read again at every tick.
        const int target = lanePhraseScaled (lane, lane.incomingValue, now);
        const int v = roundedBlend ((float) lane.glideFrom, (float) target, w);

        if (v != lane.lastSent)
        {
            // Release glides go out on the channel of the player's controller, not on the note's
            // channel.
            sendCc (output, lane.incomingChannel, lane.cc.load (std::memory_order_relaxed), v, position);
            lane.lastSent = v;
        }
    }
}

bool PerformanceEngine::isReleaseGliding (const Lane& lane) const
{
    return releaseActive && ! longNote.active && lane.on.load (std::memory_order_relaxed)
           && lane.glideFrom >= 0 && lane.hasIncoming && lane.glideMs.load (std::memory_order_relaxed) > 0;
}

void PerformanceEngine::startReleaseGlide (Lane& lane, int64_t now)
{
    const int64_t g = glideSamples (lane);
    // No glide happens at 0 samples, before the lane has sent anything, or without a player value
    // to head for.
    if (g <= 0 || lane.lastSent < 0 || ! lane.hasIncoming)
        return;

    lane.glideFrom = lane.lastSent;
    lane.glideStart = now;

    // On the first glide of a release, the release window opens now, and ticks resume at now
    // instead of catching up on the ones passed during the note.
    if (! releaseActive)
    {
        releaseEnd = now;
        nextLaneTick = std::max (nextLaneTick, now);
    }

    releaseActive = true;
    // releaseEnd covers the longest glide started so far plus one tick, so a tick can still land
    // on the target.
    releaseEnd = std::max (releaseEnd, now + tickSamples + g);
}

// Same glide-in as renderLaneCurves, but without the look-ahead toward the next long note.
int PerformanceEngine::laneValueWithGainAndGlide (Lane& lane, float progress, int64_t now)
{
    const int v = lanePhraseScaled (lane, laneValueAt (lane, progress), now);
    if (lane.glideFrom < 0)
        return v;

    const int64_t g = glideSamples (lane);
    const float w = g < 1 ? 1.0f : std::clamp ((float) (now - longNote.start) / (float) g, 0.0f, 1.0f);
    if (w < 1.0f)
        return roundedBlend ((float) lane.glideFrom, (float) v, w);

    lane.glideFrom = -1;
    return v;
}

bool PerformanceEngine::laneHandlesController (juce::MidiBuffer& output, Lane& lane, int channel, int value, int position, int64_t now)
{
    // The value is recorded in every case, so Scale mode and release glides see the latest one.
    lane.incomingValue = value;
    lane.incomingChannel = channel;
    lane.hasIncoming = true;

    if (longNote.active)
    {
        // Replace: the curve owns the controller. Scale: the player's value rescales it at once.
        if (lane.mode.load (std::memory_order_relaxed) != 0)
        {
            const int v = laneValueWithGainAndGlide (lane, longNoteProgress (now), now);
            if (v != lane.lastSent)
            {
                sendCc (output, longNote.channel, lane.cc.load (std::memory_order_relaxed), v, position);
                lane.lastSent = v;
            }
        }
        // true keeps the player's own value off the output during a long note.
        return true;
    }

    if (isReleaseGliding (lane))
        return true;   // the running glide now heads for the new value

    const int target = lanePhraseScaled (lane, value, now);
    // Outside a note, a changed value becomes a glide from the last output instead of a jump. With
    // glide 0 or no earlier output, the value passes through.
    if (lane.glideMs.load (std::memory_order_relaxed) > 0 && lane.lastSent >= 0 && target != lane.lastSent)
        startReleaseGlide (lane, now);

    // true only when a glide is now running.
    return isReleaseGliding (lane);
}

// The phrase gain applies only to a lane that draws the phrase CC.
int PerformanceEngine::lanePhraseScaled (const Lane& lane, int value, int64_t now) const
{
    if (phrase.on.load (std::memory_order_relaxed) && lane.cc.load (std::memory_order_relaxed) == phrase.cc.load (std::memory_order_relaxed))
        return phraseScaledValue (value, now);
    return value;
}

//==============================================================================
// Phrase dynamics

namespace
{
// How many queued events the search for a phrase's next note examines at most.
constexpr int nextNoteScanLimit = 1024;
constexpr int semitonesPerOctave = 12;
} // namespace

int64_t PerformanceEngine::millisecondsToSamples (int ms) const
{
    return std::llround ((double) ms * 0.001 * sampleRate);
}

// The fade-out from t2 to t3 takes precedence over the ramp from t0 to t1. For example, with t2
// 1000, t3 2000 and target 0.8, t 1500 gives (1 - 0.5) * 0.8 = 0.4.
float PerformanceEngine::phraseGain (int64_t t) const
{
    if (phrase.t3 > phrase.t2 && t >= phrase.t2)
    {
        if (t >= phrase.t3)
            return 0.0f;
        return (1.0f - (float) (t - phrase.t2) / (float) (phrase.t3 - phrase.t2)) * phrase.targetLevel;
    }

    if (t < phrase.t1 && phrase.t1 > phrase.t0)
    {
        if (t <= phrase.t0)
            return phrase.startLevel;
        return phrase.startLevel + (phrase.targetLevel - phrase.startLevel) * (float) (t - phrase.t0) / (float) (phrase.t1 - phrase.t0);
    }

    return phrase.targetLevel;
}

int PerformanceEngine::phraseScaledValue (int value, int64_t t) const
{
    // For example, gain 0.4 on value 100 gives 40, clamped to 0..127.
    return (int) std::clamp (std::lroundf (phraseGain (t) * (float) value), 0L, 127L);
}

// Tells whether a playable note-on falls due after now but no later than this note's end plus the
// gap.
bool PerformanceEngine::phraseHasNextNote (int64_t now, int64_t length, int64_t gap, int lowNote) const
{
    const int limit = std::min (queueCount, nextNoteScanLimit);

    // Events due at or before now can neither be the next note nor end the search (gap and length
    // are never negative), and they come first in the queue: a burst released at one instant holds
    // hundreds of them, so they are skipped with a binary search instead of one by one.
    int first = 0;
    for (int last = limit; first < last;)
    {
        const int middle = (first + last) / 2;
        if (queue[(size_t) ((queueHead + middle) & queueMask)].due <= now)
            first = middle + 1;
        else
            last = middle;
    }

    for (int i = first; i < limit; ++i)
    {
        const auto& event = queue[(size_t) ((queueHead + i) & queueMask)];

        // Past this note's end plus the gap, this note is the last one of the phrase.
        if (event.due > now + gap + length)
            return false;

        if (event.noteId != 0 && event.message.isNoteOn (false) && event.due > now && event.message.getNoteNumber() >= lowNote)
            return true;
    }

    // Past the scan limit the queue is too dense to call any note the last one.
    return queueCount > nextNoteScanLimit;
}

void PerformanceEngine::phraseNoteOn (const QueuedEvent& event, int noteNumber, int64_t now)
{
    auto& p = phrase;
    const int64_t length = event.duration != -1 ? event.duration : windowSamples;
    const int64_t gap = millisecondsToSamples (p.gapMs.load (std::memory_order_relaxed));
    const int64_t silence = millisecondsToSamples (p.silenceMs.load (std::memory_order_relaxed));
    const bool isLast = ! phraseHasNextNote (now, length, gap, p.lowNote.load (std::memory_order_relaxed));

    // While another note is held, the gap counts as 0, so legato playing stays within the phrase.
    const int64_t sinceEnd = p.activeNotes > 0 ? 0 : now - p.lastNoteEnd;
    // The level is read before the ramp is reset, so the new ramp starts from the level in force
    // at this instant.
    const float level = phraseGain (now);

    ++p.activeNotes;
    // Any fade-out is cleared; it is set again below only for a phrase's last note.
    p.t2 = p.t3 = 0;

    const int64_t length1 = std::max<int64_t> (1, length);
    const int64_t half = now + length1 / 2;

    // A note within the gap continues the phrase and aims at a level set by its interval from the
    // phrase's first note: 12 semitones up with octavePercent 25 gives 1.25, reached halfway
    // through the note. After at least the silence, a new phrase starts at level 1 at once. In
    // between, the phrase is left and the level ramps back to 1.
    if (p.inPhrase && sinceEnd <= gap)
    {
        const float octaves = (float) (noteNumber - p.refNote) / (float) semitonesPerOctave;
        p.startLevel = level;
        p.targetLevel = std::max (0.0f, octaves * (float) p.octavePercent.load (std::memory_order_relaxed) * 0.01f + 1.0f);
        // For a 1-sample note, half equals now, so t1 becomes now + 1 and the ramp stays active.
        p.t1 = std::max (half, now + 1);
    }
    else if (sinceEnd >= silence)
    {
        p.inPhrase = true;
        p.refNote = noteNumber;
        p.startLevel = p.targetLevel = 1.0f;
        // With t1 equal to t0 there is no ramp, and targetLevel holds at once.
        p.t1 = now;
    }
    else
    {
        p.inPhrase = false;
        p.startLevel = level;
        p.targetLevel = 1.0f;
        p.t1 = std::max (half, now + 1);
    }

    p.t0 = now;

    // The last note of a phrase ramps until its midpoint, then fades to 0 by its end.
    if (p.inPhrase && isLast)
    {
        p.t2 = half;
        p.t3 = now + length1;
    }
}

void PerformanceEngine::phraseNoteOff (int64_t now)
{
    // The count stays at 0 or more even for unmatched note-offs; the moment it reaches 0 starts
    // the silence that phraseNoteOn measures.
    phrase.activeNotes = std::max (0, phrase.activeNotes - 1);
    if (phrase.activeNotes == 0)
        phrase.lastNoteEnd = now;
}

void PerformanceEngine::emitPhraseCc (juce::MidiBuffer& output, int position)
{
    auto& p = phrase;
    // Nothing goes out while the phrase is off or without a player value.
    if (! p.on.load (std::memory_order_relaxed) || p.incomingValue < 0)
        return;

    const int64_t now = blockStart + position;
    const int phraseCc = p.cc.load (std::memory_order_relaxed);
    auto drawsPhraseCc = [phraseCc] (const Lane& lane)
    {
        return lane.on.load (std::memory_order_relaxed) && lane.cc.load (std::memory_order_relaxed) == phraseCc;
    };

    // A lane drawing the phrase CC owns it during its long note and its release glide.
    for (const auto& lane : lanes)
        if (drawsPhraseCc (lane) && (longNote.active || isReleaseGliding (lane)))
            return;

    // An unchanged level sends nothing.
    const int s = phraseScaledValue (p.incomingValue, now);
    if (s == p.lastSent)
        return;

    // Lanes on the phrase CC whose last output differs glide toward the new level, and while any
    // of them glides the phrase holds back its own CC.
    bool heldBack = false;
    for (auto& lane : lanes)
    {
        if (drawsPhraseCc (lane) && lane.glideMs.load (std::memory_order_relaxed) >= 1 && lane.lastSent >= 0 && lane.lastSent != s)
        {
            startReleaseGlide (lane, now);
            heldBack = isReleaseGliding (lane) || heldBack;
        }
    }

    if (heldBack)
        return;

    sendCc (output, p.incomingChannel, phraseCc, s, position);
    p.lastSent = s;

    // The lanes on this CC record the same value, so their next glide starts from it.
    for (auto& lane : lanes)
        if (drawsPhraseCc (lane))
            lane.lastSent = s;
}
