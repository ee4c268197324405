#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// JUCE's own Linux plug-in code drives the message queue with this; so do the tests.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace test
{
/** Dispatches messages on the calling thread (the message thread) until the condition holds or
    the time-out passes; returns whether the condition held. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        if (condition())
            return true;

        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}

/** Dispatches messages on the calling thread for the given time. */
inline void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}
} // namespace test
