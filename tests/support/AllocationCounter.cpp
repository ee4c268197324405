/*
 * Counts calls into the allocation functions and pthread_mutex_lock by defining them in the test
 * executable, which the linker then uses in place of the C library's. Each counted function
 * forwards to glibc's __libc_ entry points, or for the lock to the next definition that dlsym
 * finds. A thread-local flag, set and cleared by ScopedCounting, gates every increment, so calls
 * on other threads or outside the scope pass through uncounted. The four atomic totals are shared
 * by all threads: a test calls reset, does its work inside a ScopedCounting, then reads counts.
 */
#include "AllocationCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
// Kept per thread, so a ScopedCounting on one thread never makes another thread's allocations
// count.
thread_local bool counting = false;
// Increments are relaxed because the totals are only tallies and order no other memory.
std::atomic<int> operatorNewCalls { 0 };
std::atomic<int> operatorDeleteCalls { 0 };
std::atomic<int> mallocFamilyCalls { 0 };
std::atomic<int> lockWaitCalls { 0 };

void note (std::atomic<int>& counter)
{
    if (counting)
        counter.fetch_add (1, std::memory_order_relaxed);
}

// Goes to __libc_malloc rather than malloc, so one new is not counted again in the malloc family.
// A zero size is raised to one so that the call still returns a distinct pointer, and a null
// result becomes std::bad_alloc as operator new requires.
void* countedNew (size_t size)
{
    note (operatorNewCalls);
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedNew (size_t size, std::align_val_t alignment)
{
    note (operatorNewCalls);
    if (void* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// A delete of null is not counted, as with free below, but it is still handed to __libc_free,
// which accepts null.
void countedDelete (void* p)
{
    if (p != nullptr)
        note (operatorDeleteCalls);
    __libc_free (p);
}
} // namespace

namespace test::allocation
{
// The flag does not apply here: this zeroes the totals from every thread, so it belongs before the
// ScopedCounting whose calls a test checks.
void reset()
{
    operatorNewCalls = 0;
    operatorDeleteCalls = 0;
    mallocFamilyCalls = 0;
    lockWaitCalls = 0;
}

Counts counts()
{
    return { operatorNewCalls.load(), operatorDeleteCalls.load(), mallocFamilyCalls.load(), lockWaitCalls.load() };
}

ScopedCounting::ScopedCounting()  { counting = true; }
ScopedCounting::~ScopedCounting() { counting = false; }
} // namespace test::allocation

// JUCE's MIDI buffers and messages allocate through malloc and realloc, not operator new: both
// families are counted.
extern "C" void* malloc (size_t size)                    { note (mallocFamilyCalls); return __libc_malloc (size); }
extern "C" void* calloc (size_t n, size_t size)          { note (mallocFamilyCalls); return __libc_calloc (n, size); }
extern "C" void* realloc (void* p, size_t size)          { note (mallocFamilyCalls); return __libc_realloc (p, size); }
extern "C" void free (void* p)                           { if (p != nullptr) note (mallocFamilyCalls); __libc_free (p); }
extern "C" void* memalign (size_t a, size_t size)        { note (mallocFamilyCalls); return __libc_memalign (a, size); }
extern "C" void* aligned_alloc (size_t a, size_t size)   { note (mallocFamilyCalls); return __libc_memalign (a, size); }
// Reports failure through its return value rather than through errno: ENOMEM when __libc_memalign
// gives null, otherwise zero.
extern "C" int posix_memalign (void** out, size_t a, size_t size)
{
    note (mallocFamilyCalls);
    *out = __libc_memalign (a, size);
    return *out != nullptr ? 0 : ENOMEM;
}

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    // Looked up once, on the first call, among the libraries after this one, so that the call
    // reaches the real lock instead of this definition again.
    static const auto realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    note (lockWaitCalls);
    return realLock (mutex);
}

void* operator new (size_t size)                                        { return countedNew (size); }
void* operator new[] (size_t size)                                      { return countedNew (size); }
// The nothrow forms take the throwing path and turn bad_alloc into null, so they are counted
// exactly like plain new.
void* operator new (size_t size, const std::nothrow_t&) noexcept        { try { return countedNew (size); } catch (...) { return nullptr; } }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept      { try { return countedNew (size); } catch (...) { return nullptr; } }
void* operator new (size_t size, std::align_val_t a)                    { return countedAlignedNew (size, a); }
void* operator new[] (size_t size, std::align_val_t a)                  { return countedAlignedNew (size, a); }
void operator delete (void* p) noexcept                                 { countedDelete (p); }
void operator delete[] (void* p) noexcept                               { countedDelete (p); }
// The size hint is dropped, since __libc_free needs only the pointer.
void operator delete (void* p, size_t) noexcept                         { countedDelete (p); }
void operator delete[] (void* p, size_t) noexcept                       { countedDelete (p); }
void operator delete (void* p, std::align_val_t) noexcept               { countedDelete (p); }
void operator delete[] (void* p, std::align_val_t) noexcept             { countedDelete (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept       { countedDelete (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept     { countedDelete (p); }
