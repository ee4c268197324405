/*
 * Runs the plugin's audio processing. Each block it copies the parameter values into the
 * performance engine and the instrument rack. It then runs incoming MIDI through the engine, or
 * passes it on unchanged while humanizing is inactive. The result goes to the hosted instruments
 * through the instrument feed, and watched controllers and notes can also be copied into a FIFO
 * for the Monitor tab. Saving adds the lane curves and the rack state to the parameter tree, and
 * restoring reads them back before the parameters take the rest. prepareToPlay sets the sample
 * rate, reserves MIDI memory and records the announced block size, so it must run before
 * processBlock.
 */
#include "TessavoHostProcessor.h"

#include "Parameters.h"
#include "SessionDisableFlag.h"
#include "StateSerialiser.h"
#include "editor/TessavoHostEditor.h"

#include <cmath>

namespace
{
// Room reserved for one block's generated MIDI, so that no block allocates: enough for the engine's
// whole delay queue of short events released at once (a burst, or notes that waited behind a
// lowered window), at the 9 bytes a three-byte event takes in a juce::MidiBuffer.
constexpr int generatedMidiReserveBytes = PerformanceEngine::queueCapacity * 9;

// CC 123 is the MIDI All Notes Off message, sent on every channel when humanizing switches on or
// off.
constexpr int allNotesOffController = 123;

namespace stateIds
{
// These are the names of child trees in the saved state. HOSTED is only read, and only when no
// RACK child is present; it then restores a single instance into slot 0.
const juce::Identifier curves ("CURVES");
const juce::Identifier rack ("RACK");
const juce::Identifier hosted ("HOSTED");
} // namespace stateIds

// The property name of a lane's curve text inside CURVES; for example, lane 3 gives "lane3".
juce::Identifier laneAttribute (int laneIndex)
{
    return "lane" + juce::String (laneIndex);
}

// Raw parameter values are floats. A bool counts as on above 0.5, and an int is truncated by the
// cast. clampedCc keeps the result within 0 to 127 so it can index a 128-entry table.
bool isOn (const std::atomic<float>* value)          { return value->load (std::memory_order_relaxed) > 0.5f; }
int asInt (const std::atomic<float>* value)          { return (int) value->load (std::memory_order_relaxed); }
float asFloat (const std::atomic<float>* value)      { return value->load (std::memory_order_relaxed); }
int clampedCc (const std::atomic<float>* value)      { return juce::jlimit (0, 127, asInt (value)); }

// The low nibble of the status byte is the channel counted from zero; for example, 0xB3 gives
// channel 4.
uint8_t channelOf (const juce::MidiMessageMetadata& m) { return (uint8_t) ((m.data[0] & 0x0F) + 1); }
} // namespace

// Each parameter's atomic is fetched once here, so the audio thread never searches by string. The
// identifiers must match those in createParameterLayout, or the lookup returns null.
TessavoHostProcessor::TessavoHostProcessor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMS", createParameterLayout())
{
    auto lookUp = [this] (const juce::String& identifier) { return parameters.getRawParameterValue (identifier); };

    windowParam        = lookUp ("window");
    thresholdParam     = lookUp ("threshold");
    playbackOnlyParam  = lookUp ("playback_only");
    masterVolParam     = lookUp ("master_vol");
    phraseOnParam      = lookUp ("phrase_on");
    phraseCcParam      = lookUp ("phrase_cc");
    phraseGapParam     = lookUp ("phrase_gap");
    phraseSilenceParam = lookUp ("phrase_silence");
    phraseOctaveParam  = lookUp ("phrase_octave");
    phraseLowParam     = lookUp ("phrase_low");

    for (int slot = 0; slot < InstrumentRack::numSlots; ++slot)
        slotVolParams[(size_t) slot] = lookUp (slotVolumeParamId (slot));

    for (int lane = 0; lane < PerformanceEngine::numLanes; ++lane)
    {
        auto& p = laneParams[(size_t) lane];
        p.on        = lookUp (laneParamId (lane, "on"));
        p.cc        = lookUp (laneParamId (lane, "cc"));
        p.mode      = lookUp (laneParamId (lane, "mode"));
        p.min       = lookUp (laneParamId (lane, "min"));
        p.max       = lookUp (laneParamId (lane, "max"));
        p.glide     = lookUp (laneParamId (lane, "glide"));
        p.variation = lookUp (laneParamId (lane, "variation"));
    }
}

TessavoHostProcessor::~TessavoHostProcessor() = default;

const juce::String TessavoHostProcessor::getName() const   { return "TessavoHost"; }
double TessavoHostProcessor::getTailLengthSeconds() const   { return 0.0; }
bool TessavoHostProcessor::acceptsMidi() const              { return true; }
// The generated MIDI goes only to the hosted instruments; processBlock clears the host's MIDI
// buffer before returning.
bool TessavoHostProcessor::producesMidi() const             { return false; }
bool TessavoHostProcessor::hasEditor() const                { return true; }
int TessavoHostProcessor::getNumPrograms()                  { return 1; }
int TessavoHostProcessor::getCurrentProgram()               { return 0; }
void TessavoHostProcessor::setCurrentProgram (int)          {}
const juce::String TessavoHostProcessor::getProgramName (int) { return {}; }
void TessavoHostProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* TessavoHostProcessor::createEditor()
{
    return new TessavoHostEditor (*this);
}

bool TessavoHostProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void TessavoHostProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // The engine stores the window and threshold as sample counts, so its sample rate is set
    // before them.
    engine.sampleRate = sampleRate;
    engine.reset();
    engine.setWindowSeconds (asFloat (windowParam));
    engine.setThresholdMs (asFloat (thresholdParam));
    monitorSampleRate.store (sampleRate);
    // Reserves 65536 × 9 = 589824 bytes up front.
    generatedMidi.ensureSize (generatedMidiReserveBytes);

    // The reset above discarded the queued note-offs of notes that the hosted instruments may
    // already play: they get theirs from the feed with the next block.
    preparedBlockSize = maximumExpectedSamplesPerBlock;
    instrumentFeed.endSoundingNotes();
    instrumentMidi.ensureSize (InstrumentMidiFeed::handOverBytes);
    rack.prepareToPlay (sampleRate, maximumExpectedSamplesPerBlock, isNonRealtime());
}

void TessavoHostProcessor::releaseResources()
{
    rack.releaseResources();
}

void TessavoHostProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    // A host that sends a longer block than it announced breaks the VST3 rules, and JUCE 7's
    // wrapper then hands in a buffer whose memory holds only the announced length: only that
    // much is written. The engine still runs the whole block; what it releases after that point
    // reaches the hosted instruments at the start of the next block.
    const int usableSamples = preparedBlockSize > 0 ? std::min (numSamples, preparedBlockSize) : numSamples;

    // Only the part of the buffer that can be written safely is cleared.
    buffer.clear (0, usableSamples);

    const bool offline = isNonRealtime();
    // The rack is told about an offline change only when the mode differs from the previous block.
    if (offline != lastNonRealtime)
    {
        lastNonRealtime = offline;
        rack.setNonRealtime (offline);
    }

    // Volumes are converted to linear gain each block and stored as targets for the rack.
    for (int slot = 0; slot < InstrumentRack::numSlots; ++slot)
        rack.slots[(size_t) slot].gainTarget.store (volumeDbToGain (asFloat (slotVolParams[(size_t) slot])));
    rack.masterGainTarget.store (volumeDbToGain (asFloat (masterVolParam)));

    // All settings are pushed every block, so the engine and the lanes are never more than one
    // block behind the parameters.
    engine.setWindowSeconds (asFloat (windowParam));
    engine.setThresholdMs (asFloat (thresholdParam));
    engine.phrase.on.store (isOn (phraseOnParam));
    engine.phrase.cc.store (asInt (phraseCcParam));
    engine.phrase.gapMs.store (asInt (phraseGapParam));
    engine.phrase.silenceMs.store (asInt (phraseSilenceParam));
    engine.phrase.octavePercent.store (asInt (phraseOctaveParam));
    engine.phrase.lowNote.store (asInt (phraseLowParam));

    for (int i = 0; i < PerformanceEngine::numLanes; ++i)
    {
        const auto& p = laneParams[(size_t) i];
        auto& lane = engine.lanes[(size_t) i];
        lane.on.store (isOn (p.on));
        lane.cc.store (asInt (p.cc));
        lane.mode.store (asInt (p.mode));
        lane.min.store (asInt (p.min));
        lane.max.store (asInt (p.max));
        lane.glideMs.store (asInt (p.glide));
        lane.variation.store (asInt (p.variation));
    }

    // Without a play head or a position, the transport counts as playing, so playback-only mode
    // does not pause humanizing in that case.
    bool playing = true;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            playing = position->getIsPlaying();

    const bool playbackOnly = playbackOnlyParam->load (std::memory_order_relaxed) >= 0.5f;
    // Humanizing is off while the session flag is set. It is also off when playback-only mode is
    // on and the transport is stopped, unless the block is rendered offline.
    const bool active = ! sessionDisableFlag.load()
                        && ! (playbackOnly && ! playing && ! offline);

    generatedMidi.clear();

    // A switch in either direction drops all queued and sounding note state. The instruments are
    // therefore sent All Notes Off on channels 1 to 16 at position 0, so no note is left hanging
    // without its note-off.
    if (active != humanizeActive)
    {
        humanizeActive = active;
        engine.reset();
        instrumentFeed.endSoundingNotes();

        for (int channel = 1; channel <= 16; ++channel)
        {
            const juce::uint8 allNotesOff[] = { (juce::uint8) (0xB0 + channel - 1), (juce::uint8) allNotesOffController, 0 };
            generatedAppender.add (generatedMidi, allNotesOff, 3, 0);
        }
    }

    // When inactive, the input goes out unchanged at its own positions, with no delay.
    if (active)
        engine.processMidiBlock (midiMessages, generatedMidi, numSamples);
    else
        generatedAppender.addAll (generatedMidi, midiMessages, numSamples);

    // The clock is read before it advances, so each event's Monitor time is the block start plus
    // its position within the block.
    const auto clock = monitorClock.load();
    if (monitorActive.load())
        feedMonitor (midiMessages, clock, active);
    monitorClock.fetch_add (numSamples);

    // Only the usable part of the block is filled. The feed records the handover as delivered only
    // when rack.process reports that it ran.
    instrumentFeed.fill (generatedMidi, usableSamples, instrumentMidi);
    if (rack.process (buffer, instrumentMidi, usableSamples, getPlayHead()))
        instrumentFeed.delivered (instrumentMidi);

    // Clearing the input keeps any MIDI from reaching the host's output.
    midiMessages.clear();
}

void TessavoHostProcessor::feedMonitor (const juce::MidiBuffer& input, int64_t clock, bool active)
{
    // The watched CC numbers are those of enabled lanes, plus the phrase CC when phrase humanizing
    // is on.
    std::array<bool, 128> watched {};

    for (const auto& p : laneParams)
        if (isOn (p.on))
            watched[(size_t) clampedCc (p.cc)] = true;

    if (isOn (phraseOnParam))
        watched[(size_t) clampedCc (phraseCcParam)] = true;

    // Incoming CCs are stamped later by the look-ahead window, so they line up with the moment the
    // engine releases them. For example, 5 s at 48000 Hz is 240000 samples. The shift is zero when
    // MIDI passes straight through.
    const int64_t delay = active ? std::llround ((double) asFloat (windowParam) * getSampleRate()) : 0;

    // The events are read from their raw bytes: building a juce::MidiMessage of a long
    // system-exclusive event would allocate on the audio thread.
    auto isWatchedController = [&watched] (const juce::MidiMessageMetadata& m)
    {
        // The check on the second byte keeps a malformed data byte from indexing past the 128
        // entries.
        return m.numBytes >= 3 && (m.data[0] & 0xF0) == 0xB0 && m.data[1] < 128 && watched[m.data[1]];
    };

    for (const auto metadata : input)
        if (isWatchedController (metadata))
            pushMonitorEvent ({ clock + metadata.samplePosition + delay, MonitorEvent::incomingCc,
                                metadata.data[1], metadata.data[2], channelOf (metadata) });

    for (const auto metadata : generatedMidi)
    {
        if (metadata.numBytes < 3)
            continue;

        const auto time = clock + metadata.samplePosition;
        const auto type = metadata.data[0] & 0xF0;
        const auto number = metadata.data[1];
        const auto value = metadata.data[2];

        // Watched controllers are tested first. A note-on with velocity 0 counts as a note-off, as
        // in standard MIDI.
        if (isWatchedController (metadata))
            pushMonitorEvent ({ time, MonitorEvent::outgoingCc, number, value, channelOf (metadata) });
        else if (type == 0x90 && value > 0)
            pushMonitorEvent ({ time, MonitorEvent::outgoingNoteOn, number, value, channelOf (metadata) });
        else if (type == 0x80 || type == 0x90)
            pushMonitorEvent ({ time, MonitorEvent::outgoingNoteOff, number, value, channelOf (metadata) });
    }
}

void TessavoHostProcessor::pushMonitorEvent (const MonitorEvent& event)
{
    // One slot is reserved. When the FIFO is full, both block sizes are zero and the event is
    // dropped rather than waiting.
    const auto scope = monitorFifo.write (1);
    if (scope.blockSize1 > 0)
        monitorEvents[(size_t) scope.startIndex1] = event;
    else if (scope.blockSize2 > 0)
        monitorEvents[(size_t) scope.startIndex2] = event;
}

void TessavoHostProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = parameters.copyState();

    juce::ValueTree curves (stateIds::curves);
    for (int i = 0; i < PerformanceEngine::numLanes; ++i)
    {
        auto& lane = engine.lanes[(size_t) i];
        std::vector<CurvePoint> points;
        {
            // The points are copied under the lane's spin lock and formatted after it is released,
            // so any other holder of the lock waits only for the copy.
            const juce::SpinLock::ScopedLockType sl (lane.lock);
            points = lane.points;
        }
        curves.setProperty (laneAttribute (i), curveText::fromPoints (points), nullptr);
    }
    tree.appendChild (curves, nullptr);

    juce::ValueTree rackTree (stateIds::rack);
    rack.saveState (rackTree);
    tree.appendChild (rackTree, nullptr);

    // If no XML can be made, destData is left untouched.
    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void TessavoHostProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Data that readStateXml refuses leaves the whole current state unchanged.
    const auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    if (const auto curves = tree.getChildWithName (stateIds::curves); curves.isValid())
    {
        for (int i = 0; i < PerformanceEngine::numLanes; ++i)
        {
            auto points = curveText::toPoints (curves.getProperty (laneAttribute (i)).toString());
            // A lane whose stored text yields fewer than two points keeps its current curve.
            if (points.size() >= 2)
                setCurvePoints (engine.lanes[(size_t) i], std::move (points));
        }
    }

    if (const auto rackTree = tree.getChildWithName (stateIds::rack); rackTree.isValid())
        rack.restoreState (rackTree);
    else if (const auto hosted = tree.getChildWithName (stateIds::hosted); hosted.isValid())
        rack.restoreInstance (0, InstrumentRack::PluginRole::instrument, hosted);

    // The curve and rack children are removed from a copy, so the parameter state receives only
    // parameter data; a child that is not present is simply not found.
    auto paramsOnly = tree.createCopy();
    for (const auto& id : { stateIds::curves, stateIds::rack, stateIds::hosted })
        paramsOnly.removeChild (paramsOnly.getChildWithName (id), nullptr);

    parameters.replaceState (paramsOnly);
}
