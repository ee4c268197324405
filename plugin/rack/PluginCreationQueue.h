#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

/** Creates hosted VST3 plug-ins one at a time, in order, on a worker thread that the whole process
    shares, and hands each result to the message thread.

    A plug-in's creation may take seconds (a large sample load, a licence check) or never end. JUCE
    would create VST3 plug-ins on the message thread, and the host's state, prepare and close calls
    need that thread (JUCE's hosting takes the message-manager lock for a hosted plug-in's state,
    preparation and deletion), so a creation there would hold all of them up for as long as it runs.
    Here the message thread stays free for them. */
class PluginCreationQueue
{
public:
    using Completion = std::function<void (std::unique_ptr<juce::AudioPluginInstance>, const juce::String&)>;

    /** Whatever keeps JUCE's message thread and hosting running in this library while held. */
    using KeepAlive = std::shared_ptr<void>;

    /** Queues a creation. The completion gets the new plug-in (or none and JUCE's error text) on
        the message thread. When `wanted` is false by the time the creation's turn comes, nothing is
        created and the completion is dropped unrun. */
    static void create (const juce::PluginDescription& description, double sampleRate, int blockSize,
                        std::shared_ptr<const std::atomic<bool>> wanted, Completion completion);

    /** Tells the queue how to keep JUCE running in this library (set by the plug-in; a program
        that runs its own message loop needs none). */
    static void setKeepAliveSource (std::function<KeepAlive()> source);

    /** Called by a rack that goes while creations are queued or running: JUCE's message thread and
        hosting then keep running until those creations have ended and their results have been
        delivered (and, their rack being gone, deleted). Without this, closing the last instance
        would shut JUCE down and unload the hosted plug-in's library under its running creation. */
    static void keepJuceRunningWhileBusy();

    PluginCreationQueue() = delete;
};
