// Concurrency: plug-ins are loaded, replaced and unloaded on the message thread for several
// seconds while another thread runs the processor's processBlock without pause; and the host's
// prepare calls on their own thread meet loads completing on the message thread. Meant to be run
// under ThreadSanitizer and AddressSanitizer as well (see the README).
#include "RackTestSupport.h"

#include "processor/TessavoHostProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace
{
using namespace racktest;

constexpr int stressMilliseconds = 4000;
constexpr int blockSize = 128;
constexpr int maxLoadsWaiting = 4;

juce::MidiBuffer someMidi (std::mt19937& random)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 6; ++i)
    {
        const int position = (int) (random() % blockSize);
        const auto note = (juce::uint8) (36 + random() % 48);
        const juce::uint8 m[] = { (juce::uint8) (random() % 2 == 0 ? 0x90 : 0x80), note, 90 };
        midi.addEvent (m, 3, position);
    }
    return midi;
}

class RackStress : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (RackStress, LoadsReplacementsAndUnloadsWhileTheAudioThreadRuns)
{
    std::vector<juce::PluginDescription> instruments { describeFixture ("RackSynth"), describeFixture ("RackSynthMono"),
                                                       describeFixture ("RackSynthSix") };
    std::vector<juce::PluginDescription> inserts { describeFixture ("RackInsert1to2"), describeFixture ("RackInsert4"),
                                                   describeFixture ("RackInsert24"), describeBundle (zamBundle ("ZamComp")),
                                                   describeBundle (zamBundle ("ZamDelay")) };

    auto processor = std::make_unique<TessavoHostProcessor>();
    processor->setRateAndBufferSizeDetails (48000.0, blockSize);
    processor->prepareToPlay (48000.0, blockSize);

    std::atomic<bool> stop { false };
    std::atomic<int64_t> blocks { 0 };
    std::atomic<float> peak { 0.0f };

    std::thread audio ([&]
    {
        std::mt19937 random (1);
        juce::AudioBuffer<float> buffer (2, blockSize);
        while (! stop)
        {
            auto midi = someMidi (random);
            processor->processBlock (buffer, midi);
            peak = std::max (peak.load(), buffer.getMagnitude (0, blockSize));
            ++blocks;
        }
    });

    std::mt19937 random (2);
    int completions = 0, requests = 0;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) stressMilliseconds;

    while (juce::Time::getMillisecondCounter() < end)
    {
        const int slot = (int) (random() % 4);
        const bool instrument = random() % 2 == 0;
        const auto role = instrument ? Role::instrument : Role::insert;

        if (random() % 4 == 0)
        {
            processor->rack.clearInstance (slot, role);
        }
        else
        {
            // Loads are created one at a time on the rack's creation thread: ask for a new one only
            // when few are waiting, so that all of them can complete in time under a sanitizer too.
            test::pumpUntil ([&] { return requests - completions < maxLoadsWaiting; }, 10000);

            const auto& pool = instrument ? instruments : inserts;
            ++requests;
            processor->rack.loadPlugin (slot, role, pool[random() % pool.size()], [&] (const juce::String&) { ++completions; });
        }

        test::pumpFor ((int) (random() % 15));
    }

    test::pumpUntil ([&] { return completions == requests; }, 10000);

    // Destroy with loads still in flight: their completions must find the rack gone.
    for (int slot = 0; slot < 4; ++slot)
        processor->rack.loadPlugin (slot, Role::instrument, instruments[0], {});

    stop = true;
    audio.join();
    processor.reset();
    test::pumpFor (200);

    EXPECT_EQ (completions, requests);
    EXPECT_GT (blocks.load(), 1000);
    EXPECT_GT (peak.load(), 0.0f) << "the hosted instruments were heard at some point";
}

TEST_F (RackStress, HostPreparesOnItsOwnThreadWhileLoadsComplete)
{
    InstrumentRack rack;
    const auto synth = describeFixture ("RackSynth");
    const auto insert = describeFixture ("RackInsert4");

    std::atomic<bool> stop { false };
    std::atomic<int> prepares { 0 };

    std::thread host ([&]
    {
        while (! stop)
        {
            rack.prepareToPlay (prepares % 2 == 0 ? 44100.0 : 48000.0, prepares % 2 == 0 ? 256 : 512, false);
            rack.releaseResources();
            ++prepares;
        }
    });

    int completions = 0, requests = 0;
    const auto end = juce::Time::getMillisecondCounter() + 2000u;
    while (juce::Time::getMillisecondCounter() < end)
    {
        requests += 2;
        rack.loadPlugin (requests % 4, Role::instrument, synth, [&] (const juce::String&) { ++completions; });
        rack.loadPlugin (requests % 4, Role::insert, insert, [&] (const juce::String&) { ++completions; });
        test::pumpFor (5);
    }

    const bool allDone = test::pumpUntil ([&] { return completions == requests; }, 20000);

    // The host thread's prepare waits for this (message) thread: keep the loop running until it ends.
    std::atomic<bool> finished { false };
    stop = true;
    std::thread joiner ([&] { host.join(); finished = true; });
    test::pumpUntil ([&] { return finished.load(); }, 20000);
    joiner.join();

    EXPECT_TRUE (allDone) << completions << " of " << requests;
    EXPECT_GT (prepares.load(), 10);
}
} // namespace
