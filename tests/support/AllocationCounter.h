#pragma once

// Linking AllocationCounter.cpp into a test executable replaces every allocation function of the
// process (operator new and delete, the malloc family) and pthread_mutex_lock with counting
// versions. Only calls made by a thread inside a ScopedCounting are counted, so a test can prove
// that the audio thread neither allocates, frees nor waits for a lock.
#include <gtest/gtest.h>

namespace test::allocation
{
struct Counts
{
    int operatorNew = 0;
    int operatorDelete = 0;
    int mallocFamily = 0;   // malloc, calloc, realloc, free and the aligned forms
    int lockWaits = 0;      // blocking pthread_mutex_lock calls (try-locks are not counted)
};

void reset();
Counts counts();

/** Counts the calls of the current thread while it lives. */
struct ScopedCounting
{
    ScopedCounting();
    ~ScopedCounting();
    ScopedCounting (const ScopedCounting&) = delete;
    ScopedCounting& operator= (const ScopedCounting&) = delete;
};

/** Expects no allocation, no release and no wait for a lock while counting was on. */
inline void expectNothingCounted()
{
    const auto counted = counts();
    EXPECT_EQ (counted.operatorNew, 0);
    EXPECT_EQ (counted.operatorDelete, 0);
    EXPECT_EQ (counted.mallocFamily, 0);
    EXPECT_EQ (counted.lockWaits, 0);
}
} // namespace test::allocation
