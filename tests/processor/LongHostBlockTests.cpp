// A host block longer than the block size the host announced in its prepare call. JUCE 7.0.5's
// VST3 wrapper then hands processBlock a buffer of the block's length over memory that holds only
// the announced length; here each channel is a separate allocation of exactly that length, so that
// AddressSanitizer reports any write past it.
#include "support/ProcessorHarness.h"

#include "processor/SessionDisableFlag.h"

#include <gtest/gtest.h>

using namespace test;

namespace
{
constexpr int announcedBlockSize = 64;

class LongHostBlock : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        sessionDisableFlag = false;
        processor.setPlayHead (&playHead);
        prepare (processor, 48000.0, announcedBlockSize);
    }

    void TearDown() override { processor.setPlayHead (nullptr); }

    /** Runs a block of the given length over channels that hold only the announced length. */
    void runOverShortMemory (int numSamples, const std::vector<Event>& input)
    {
        float* channels[] = { left.data(), right.data() };
        juce::AudioBuffer<float> wrapperBuffer (channels, 2, numSamples);
        auto midi = toBuffer (input);
        processor.processBlock (wrapperBuffer, midi);
    }

    TessavoHostProcessor processor;
    FakePlayHead playHead;
    std::vector<float> left = std::vector<float> (announcedBlockSize, 1.0f);
    std::vector<float> right = std::vector<float> (announcedBlockSize, 1.0f);
};

TEST_P (LongHostBlock, WritesOnlyThePreparedLengthAndHandsLaterEventsToTheNextBlock)
{
    const int longBlock = GetParam();

    // Transport stopped with "Playback only" on: the MIDI passes straight through, undelayed.
    playHead.playing = false;
    runOverShortMemory (announcedBlockSize, {});

    const std::vector<Event> input { noteOn (10, 1, 60, 100), noteOn (63, 1, 62, 100),
                                     noteOn (64, 1, 64, 100), noteOff (longBlock - 1, 1, 60) };
    std::fill (left.begin(), left.end(), 1.0f);
    std::fill (right.begin(), right.end(), 1.0f);
    runOverShortMemory (longBlock, input);

    for (int i = 0; i < announcedBlockSize; ++i)
    {
        ASSERT_EQ (left[(size_t) i], 0.0f) << "sample " << i;
        ASSERT_EQ (right[(size_t) i], 0.0f) << "sample " << i;
    }

    EXPECT_EQ (fromBuffer (processor.getGeneratedMidi()), input) << "the engine's side sees the whole block";
    EXPECT_EQ (fromBuffer (processor.getInstrumentMidi()), (std::vector<Event> { input[0], input[1] }));
    EXPECT_EQ (processor.getInstrumentFeed().waitingEvents(), 2);

    runOverShortMemory (announcedBlockSize, {});
    EXPECT_EQ (fromBuffer (processor.getInstrumentMidi()),
               (std::vector<Event> { noteOn (0, 1, 64, 100), noteOff (0, 1, 60) }));
    EXPECT_EQ (processor.getInstrumentFeed().waitingEvents(), 0);
}

INSTANTIATE_TEST_SUITE_P (Lengths, LongHostBlock, ::testing::Values (256, 4096));
} // namespace
