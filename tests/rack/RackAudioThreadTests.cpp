// Proves that the rack's audio path neither allocates, frees nor waits for a lock, with the shared
// counting allocator (tests/support/AllocationCounter). The slots hold stand-in plug-ins with the
// fixtures' bus shapes that do nothing of the kind themselves: what a real hosted plug-in does
// inside its own processBlock is its own affair (JUCE's VST3 bridge takes uncontended mutexes there).
#include "RackTestSupport.h"

#include "support/AllocationCounter.h"

#include "support/StubProcessor.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using namespace racktest;

// Every counted block is either this many samples or a third of it (85), so buffers prepared for
// this size cover both lengths.
constexpr int blockSize = 256;

// Builds one block of 40 random events at positions 0..255: note-ons at velocity 100, note-offs at
// velocity 0, or controllers 0..7 with a random value. The caller's seeded generator makes the
// blocks the same on every run.
juce::MidiBuffer makeBlockMidi (std::mt19937& random)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 40; ++i)
    {
        const int position = (int) (random() % blockSize);
        const auto channel = (juce::uint8) (random() % 16);
        const auto number = (juce::uint8) (random() % 128);
        // Each kind is picked with equal odds from a fresh draw. The channel is OR-ed into the
        // status byte, so a note-on on channel index 5 gets status 0x95.
        switch (random() % 3)
        {
            case 0:  { const juce::uint8 m[] = { (juce::uint8) (0x90 | channel), number, 100 }; midi.addEvent (m, 3, position); break; }
            case 1:  { const juce::uint8 m[] = { (juce::uint8) (0x80 | channel), number, 0 }; midi.addEvent (m, 3, position); break; }
            default: { const juce::uint8 m[] = { (juce::uint8) (0xB0 | channel), (juce::uint8) (random() % 8), number }; midi.addEvent (m, 3, position); break; }
        }
    }
    return midi;
}

/** A hosted plug-in with a given bus shape that neither allocates nor locks. */
class StandIn : public test::StubProcessor<juce::AudioPluginInstance>
{
public:
    StandIn (int inputs, int outputs) : StubProcessor (busesFor (inputs, outputs)) {}

    void fillInPluginDescription (juce::PluginDescription& d) const override { d.name = "StandIn"; }
    const juce::String getName() const override { return "StandIn"; }
    // Leaves the input channels untouched and fills every channel after them with 0.01 per event
    // in the block, so 40 events write 0.4. The MIDI is thus read and the buffer written without
    // any allocation.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        for (int c = getTotalNumInputChannels(); c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.01f * (float) midi.getNumEvents(), buffer.getNumSamples());
    }
    using StubProcessor::processBlock;
    bool acceptsMidi() const override { return true; }
    bool isBusesLayoutSupported (const BusesLayout&) const override { return false; } // keeps its shape

private:
    // A count of zero leaves that side without a bus, so {0, 2} gives an instrument with one
    // stereo output and no input.
    static BusesProperties busesFor (int inputs, int outputs)
    {
        BusesProperties buses;
        if (inputs > 0)
            buses = buses.withInput ("In", juce::AudioChannelSet::canonicalChannelSet (inputs), true);
        if (outputs > 0)
            buses = buses.withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (outputs), true);
        return buses;
    }
};

// One slot's bus shape, as input and output channel counts.
struct Shape
{
    int inputs, outputs;
};

struct Scenario
{
    const char* name;
    std::vector<Shape> instruments;   // per slot; outputs 0 for none
    // Per slot as well. An insert is skipped only when both of its counts are zero.
    std::vector<Shape> inserts;
};

class RackAudioThread : public ::testing::TestWithParam<Scenario>
{
protected:
    // Keeps JUCE's message manager alive for the length of each test.
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P (RackAudioThread, ProcessNeitherAllocatesNorWaits)
{
    InstrumentRack rack;
    rack.prepareToPlay (48000.0, blockSize, false);

    // An instrument without outputs leaves its slot empty, so "Empty" loads nothing at all.
    for (size_t slot = 0; slot < GetParam().instruments.size(); ++slot)
        if (const auto shape = GetParam().instruments[slot]; shape.outputs > 0)
            rack.setInstance ((int) slot, Role::instrument, std::make_unique<StandIn> (shape.inputs, shape.outputs));

    for (size_t slot = 0; slot < GetParam().inserts.size(); ++slot)
        if (const auto shape = GetParam().inserts[slot]; shape.inputs + shape.outputs > 0)
            rack.setInstance ((int) slot, Role::insert, std::make_unique<StandIn> (shape.inputs, shape.outputs));

    // The fixed seed 7 replays the same 64 blocks in every scenario.
    std::mt19937 random (7);
    std::vector<juce::MidiBuffer> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back (makeBlockMidi (random));

    juce::AudioBuffer<float> output (2, blockSize);

    // A first pass outside the count: hosted plug-ins may set themselves up in their first blocks.
    for (const auto& midi : blocks)
        rack.process (output, midi, blockSize, nullptr);

    // Drops whatever the setup and first pass counted, so only the scope below is measured.
    test::allocation::reset();
    {
        const test::allocation::ScopedCounting scope;
        for (int round = 0; round < 8; ++round)
        {
            for (size_t i = 0; i < blocks.size(); ++i)
            {
                // Index modulo 4 reaches slots 0..3. Slot gains cycle through 0, 0.4 and 0.8, and
                // the master gain alternates between 0.25 and 0.75 by round, so ramps toward new
                // targets run inside the counted blocks.
                rack.slots[i % 4].gainTarget.store ((float) (i % 3) * 0.4f);
                rack.masterGainTarget.store ((float) (round % 2) * 0.5f + 0.25f);
                output.clear();
                // Even-numbered blocks are full and odd ones are 85 samples, so the rack also
                // meets blocks shorter than it was prepared for.
                rack.process (output, blocks[i], (int) (i % 2 == 0 ? blockSize : blockSize / 3), nullptr);
            }
            // Flips the non-realtime flag after every round (true after rounds 0, 2, 4 and 6), so
            // the switch and the blocks after it are counted too.
            rack.setNonRealtime (round % 2 == 0);
        }
    }

    // All four counts must stay at zero over the 8 × 64 = 512 counted blocks.
    const auto counts = test::allocation::counts();
    EXPECT_EQ (counts.operatorNew, 0);
    EXPECT_EQ (counts.operatorDelete, 0);
    EXPECT_EQ (counts.mallocFamily, 0);
    EXPECT_EQ (counts.lockWaits, 0);
}

// Each test instance is named from its scenario's name. In "InsertsWithoutInstruments" the empty
// shape leaves insert slot 2 empty.
INSTANTIATE_TEST_SUITE_P (Racks, RackAudioThread, ::testing::Values (
    Scenario { "Empty", {}, {} },
    Scenario { "FourInstruments", { { 0, 2 }, { 0, 1 }, { 0, 6 }, { 0, 2 } }, {} },
    Scenario { "InstrumentsAndInserts", { { 0, 2 }, { 0, 2 }, { 0, 6 }, { 0, 2 } },
               { { 1, 2 }, { 24, 24 }, { 1, 1 }, { 0, 2 } } },
    Scenario { "InsertsWithoutInstruments", {}, { { 2, 2 }, { 4, 4 }, {}, { 1, 1 } } }),
    [] (const auto& p) { return std::string (p.param.name); });
} // namespace
