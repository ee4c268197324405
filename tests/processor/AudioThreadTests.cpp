// Proves that processBlock and everything it calls neither allocates nor waits for a lock. The
// test executable replaces the global allocation functions and pthread_mutex_lock with counting
// versions; only calls made by a thread that has switched counting on are counted.
#include "support/ProcessorHarness.h"

#include "processor/Parameters.h"
#include "processor/SessionDisableFlag.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>

namespace
{
thread_local bool counting = false;
std::atomic<int> allocations { 0 };
std::atomic<int> lockWaits { 0 };

void* countedAllocation (std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

/** Counts allocations and blocking lock calls of the current thread while it lives. */
struct ScopedCounting
{
    ScopedCounting()  { counting = true; }
    ~ScopedCounting() { counting = false; }
};
} // namespace

void* operator new (std::size_t size)                          { return countedAllocation (size); }
void* operator new[] (std::size_t size)                        { return countedAllocation (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* p) noexcept                        { std::free (p); }
void operator delete[] (void* p) noexcept                      { std::free (p); }
void operator delete (void* p, std::size_t) noexcept           { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept         { std::free (p); }

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    static const auto realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (counting)
        ++lockWaits;
    return realLock (mutex);
}

using namespace test;

namespace
{
constexpr int blockSize = 256;

/** A dense, varied MIDI stream for one block: notes, controllers, pitch bend and sysex. */
juce::MidiBuffer makeBlockMidi (std::mt19937& random)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 24; ++i)
    {
        const int position = (int) (random() % blockSize);
        const auto channel = (juce::uint8) (random() % 16);
        const auto number = (juce::uint8) (random() % 128);
        switch (random() % 5)
        {
            case 0: { const juce::uint8 m[] = { (juce::uint8) (0x90 | channel), number, 100 }; midi.addEvent (m, 3, position); break; }
            case 1: { const juce::uint8 m[] = { (juce::uint8) (0x80 | channel), number, 0 }; midi.addEvent (m, 3, position); break; }
            case 2: { const juce::uint8 m[] = { (juce::uint8) (0xB0 | channel), (juce::uint8) (random() % 3), number }; midi.addEvent (m, 3, position); break; }
            case 3: { const juce::uint8 m[] = { (juce::uint8) (0xE0 | channel), 0, number }; midi.addEvent (m, 3, position); break; }
            default: { const juce::uint8 m[] = { 0xF0, 0x7E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF7 }; midi.addEvent (m, 11, position); break; }
        }
    }
    return midi;
}

struct Scenario
{
    const char* name;
    bool playing;
    bool monitor;
    bool disabled;
};

class AudioThread : public ::testing::TestWithParam<Scenario> {};
} // namespace

TEST_P (AudioThread, ProcessBlockNeitherAllocatesNorWaits)
{
    const auto scenario = GetParam();
    sessionDisableFlag = scenario.disabled;

    TessavoHostProcessor processor;
    FakePlayHead head;
    head.playing = scenario.playing;
    processor.setPlayHead (&head);
    setParameter (processor, "phrase_on", 1.0f);
    for (int lane = 0; lane < 8; ++lane)
    {
        setParameter (processor, laneParamId (lane, "on"), 1.0f);
        setParameter (processor, laneParamId (lane, "cc"), (float) lane);
    }
    prepare (processor, 48000.0, blockSize);
    processor.monitorActive = scenario.monitor;

    // The MIDI is made before counting starts; only processBlock runs on the counting thread.
    std::mt19937 random (99);
    std::vector<juce::MidiBuffer> blocks;
    for (int i = 0; i < 64; ++i)
        blocks.push_back (makeBlockMidi (random));

    allocations = 0;
    lockWaits = 0;

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        for (int i = 0; i < 4000; ++i)
        {
            midi.clear();
            midi.addEvents (blocks[(size_t) i % blocks.size()], 0, -1, 0);

            // Transport changes make the engine reset and the All Notes Off go out mid-run.
            if (i % 1000 == 999)
                head.playing = ! head.playing;

            const ScopedCounting scope;
            processor.processBlock (audio, midi);
        }
    });
    audioThread.join();

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (lockWaits.load(), 0);

    processor.setPlayHead (nullptr);
    sessionDisableFlag = false;
}

INSTANTIATE_TEST_SUITE_P (Scenarios, AudioThread,
                          ::testing::Values (Scenario { "active", true, false, false },
                                             Scenario { "activeMonitored", true, true, false },
                                             Scenario { "inactive", false, false, false },
                                             Scenario { "inactiveMonitored", false, true, false },
                                             Scenario { "disabled", true, true, true }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (AudioThreadCounters, CountAllocationsAndLockWaitsOfTheCountingThreadOnly)
{
    allocations = 0;
    lockWaits = 0;
    std::mutex mutex;
    {
        const ScopedCounting scope;
        auto* p = new int (3);
        delete p;
        const std::lock_guard<std::mutex> guard (mutex);
    }
    auto* q = new int (4);
    delete q;
    EXPECT_EQ (allocations.load(), 1);
    EXPECT_EQ (lockWaits.load(), 1);
}
