// The engine on the audio thread allocates and frees nothing: every allocation function of the
// process is replaced by a counting one that counts only while the current thread runs
// processMidiBlock, while another thread keeps replacing the lanes' curves.
#include "RandomMidi.h"
#include "engine/PerformanceEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
thread_local bool counting = false;
std::atomic<int> operatorNewCalls { 0 };
std::atomic<int> operatorDeleteCalls { 0 };
std::atomic<int> mallocFamilyCalls { 0 };

void noteMalloc()    { if (counting) mallocFamilyCalls.fetch_add (1, std::memory_order_relaxed); }

void* countedNew (size_t size)
{
    if (counting)
        operatorNewCalls.fetch_add (1, std::memory_order_relaxed);
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedNew (size_t size, std::align_val_t alignment)
{
    if (counting)
        operatorNewCalls.fetch_add (1, std::memory_order_relaxed);
    if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void countedDelete (void* p)
{
    if (counting && p != nullptr)
        operatorDeleteCalls.fetch_add (1, std::memory_order_relaxed);
    __libc_free (p);
}
} // namespace

// JUCE's MIDI buffers and messages allocate through malloc and realloc, not operator new: both
// families are counted.
extern "C" void* malloc (size_t size)                    { noteMalloc(); return __libc_malloc (size); }
extern "C" void* calloc (size_t n, size_t size)          { noteMalloc(); return __libc_calloc (n, size); }
extern "C" void* realloc (void* p, size_t size)          { noteMalloc(); return __libc_realloc (p, size); }
extern "C" void free (void* p)                           { if (p != nullptr) noteMalloc(); __libc_free (p); }
extern "C" void* memalign (size_t a, size_t size)        { noteMalloc(); return __libc_memalign (a, size); }
extern "C" void* aligned_alloc (size_t a, size_t size)   { noteMalloc(); return __libc_memalign (a, size); }
extern "C" int posix_memalign (void** out, size_t a, size_t size)
{
    noteMalloc();
    *out = __libc_memalign (a, size);
    return *out != nullptr ? 0 : ENOMEM;
}

void* operator new (size_t size)                                        { return countedNew (size); }
void* operator new[] (size_t size)                                      { return countedNew (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept        { try { return countedNew (size); } catch (...) { return nullptr; } }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept      { try { return countedNew (size); } catch (...) { return nullptr; } }
void* operator new (size_t size, std::align_val_t a)                    { return countedAlignedNew (size, a); }
void* operator new[] (size_t size, std::align_val_t a)                  { return countedAlignedNew (size, a); }
void operator delete (void* p) noexcept                                 { countedDelete (p); }
void operator delete[] (void* p) noexcept                               { countedDelete (p); }
void operator delete (void* p, size_t) noexcept                         { countedDelete (p); }
void operator delete[] (void* p, size_t) noexcept                       { countedDelete (p); }
void operator delete (void* p, std::align_val_t) noexcept               { countedDelete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept             { countedDelete (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept       { countedDelete (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept     { countedDelete (p); }

namespace
{
void resetCounts()
{
    operatorNewCalls = 0;
    operatorDeleteCalls = 0;
    mallocFamilyCalls = 0;
}

TEST (EngineAllocation, CountingSeesAllocationsOnTheCountingThreadOnly)
{
    resetCounts();
    counting = true;
    auto* p = new int (3);
    delete p;
    void* m = std::malloc (16);
    std::free (m);
    counting = false;
    EXPECT_EQ (operatorNewCalls.load(), 1);
    EXPECT_EQ (operatorDeleteCalls.load(), 1);
    EXPECT_GE (mallocFamilyCalls.load(), 2);

    resetCounts();
    std::thread other ([] { delete new int (4); });
    other.join();
    EXPECT_EQ (operatorNewCalls.load(), 0);
}

/** Builds every block's input before the counted run, so that only the engine is measured: a burst
    of random MIDI of every kind, then a monophonic line of long and short notes with the player's
    controllers on the lanes' and the phrase's numbers, so that long notes end and glides run. */
std::vector<juce::MidiBuffer> makeBlocks (enginetest::RandomMidi& random, int blocks, int blockSize, int burstBlocks)
{
    std::vector<juce::MidiBuffer> result ((size_t) blocks);
    int note = 60;

    for (int b = 0; b < blocks; ++b)
    {
        auto& buffer = result[(size_t) b];
        if (b < burstBlocks)
        {
            random.fill (buffer, blockSize, 1300);
            continue;
        }

        const int step = (b - burstBlocks) % 100;
        if (step == 0)
        {
            note = random.uniform (20, 84);   // some keyswitches below the threshold of 30
            buffer.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) random.uniform (1, 127)), random.uniform (0, blockSize - 1));
        }
        else if (step == (note % 2 == 0 ? 70 : 20))
        {
            buffer.addEvent (juce::MidiMessage::noteOff (1, note), random.uniform (0, blockSize - 1));
        }

        if (random.chance (0.3))
            buffer.addEvent (juce::MidiMessage::controllerEvent (random.uniform (1, 2), random.uniform (1, 9), random.uniform (0, 127)),
                             random.uniform (0, blockSize - 1));
        if (random.chance (0.05))
            random.fill (buffer, blockSize, 1);
    }
    return result;
}

struct AllocationCase
{
    const char* name;
    bool lanesOn;
    bool phraseOn;
    int variation;
    int glideMs;
};

const AllocationCase allocationCases[] = {
    { "lanes and phrase off", false, false, 0, 0 },
    { "all lanes on with variation and glide, phrase on", true, true, 60, 30 },
    { "all lanes on without glide, phrase on", true, true, 0, 0 },
};

TEST (EngineAllocation, ActivePathWithAFullQueueAllocatesNothing)
{
    for (const auto& c : allocationCases)
    {
        SCOPED_TRACE (c.name);
        auto engine = std::make_unique<PerformanceEngine>();
        engine->sampleRate = 48000.0;
        engine->reset();
        engine->setWindowSeconds (1.0f);
        engine->setThresholdMs (50.0f);
        engine->phrase.on = c.phraseOn;
        engine->phrase.cc = 1;
        engine->phrase.lowNote = 30;

        for (int i = 0; i < PerformanceEngine::numLanes; ++i)
        {
            auto& lane = engine->lanes[(size_t) i];
            lane.on = c.lanesOn;
            lane.cc = i + 1;             // lane 0 draws the phrase CC
            lane.mode = i % 2;
            lane.variation = c.variation;
            lane.glideMs = c.glideMs;
            lane.min = 10;
            lane.max = 120;
        }

        // 60 blocks of 1100 events fill the queue past its 65536 places within one window; then
        // 8 s of sparse input keep long notes, glides and phrases going. The curves change all the
        // time on another thread, with up to 80 points (more than the per-note copy holds).
        enginetest::RandomMidi random (42);
        const int blockSize = 64;
        auto blocks = makeBlocks (random, 60 + 48000 * 8 / blockSize, blockSize, 60);

        std::atomic<bool> stop { false };
        std::thread editor ([&engine, &stop]
        {
            enginetest::RandomMidi r (7);
            while (! stop.load())
            {
                std::vector<CurvePoint> points ((size_t) r.uniform (0, 80));
                for (auto& p : points)
                    p = { (float) r.uniform (0, 100) * 0.01f, (float) r.uniform (0, 100) * 0.01f, (float) r.uniform (-100, 100) * 0.01f };
                auto& lane = engine->lanes[(size_t) r.uniform (0, PerformanceEngine::numLanes - 1)];
                setCurvePoints (lane, std::move (points));
                juce::ignoreUnused (lockedCurveValue (lane, 0.5f));
            }
        });

        juce::MidiBuffer output;
        output.ensureSize (1 << 20);
        int maxQueued = 0;
        int outputEvents = 0;
        int blocksWithLongNote = 0;
        int blocksReleasing = 0;

        resetCounts();
        for (auto& input : blocks)
        {
            output.clear();
            counting = true;
            engine->processMidiBlock (input, output, blockSize);
            counting = false;
            maxQueued = std::max (maxQueued, engine->queueCount);
            blocksWithLongNote += engine->longNote.active ? 1 : 0;
            blocksReleasing += engine->releaseActive ? 1 : 0;
            outputEvents += output.getNumEvents();
        }
        stop = true;
        editor.join();

        EXPECT_EQ (maxQueued, PerformanceEngine::queueCapacity);
        EXPECT_GT (outputEvents, 60000);
        EXPECT_GT (blocksWithLongNote, 100);
        if (c.lanesOn && c.glideMs > 0)
        {
            EXPECT_GT (blocksReleasing, 10) << "release glides ran";
        }
        EXPECT_EQ (operatorNewCalls.load(), 0);
        EXPECT_EQ (operatorDeleteCalls.load(), 0);
        EXPECT_EQ (mallocFamilyCalls.load(), 0);
    }
}
} // namespace
