#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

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

    /** What keeps JUCE running in this library while held: JUCE itself (its hosting, with the
        hosted plug-ins' libraries) and its message thread. */
    struct KeepAlive
    {
        std::shared_ptr<void> juce;
        std::shared_ptr<void> messageThread;
    };

    /** Queues a creation. The completion gets the new plug-in (or none and JUCE's error text) on
        the message thread. When `wanted` is false by the time the creation's turn comes, nothing is
        created and the completion is dropped unrun. */
    static void create (const juce::PluginDescription& description, double sampleRate, int blockSize,
                        std::shared_ptr<const std::atomic<bool>> wanted, Completion completion);

    /** Tells the queue how to keep JUCE running in this library (set by the plug-in; a program
        that runs its own message loop needs none). */
    static void setKeepAliveSource (std::function<KeepAlive()> source);

    /** Called by a rack that goes while creations are queued or running: JUCE's message thread and
        hosting then keep running, so that those creations end and their results are delivered
        (and, their rack being gone, deleted) even when the last instance has closed. Without this,
        closing the last instance would shut JUCE down and unload the hosted plug-in's library under
        its running creation. JUCE is then let go only when the process exits: its count of users
        may be changed only on the host's threads, never on the creation thread. */
    static void keepJuceRunningWhileBusy();

    /** Keeps new creations from starting while the result is held, so that JUCE's hosting can be
        used meanwhile; empty when a creation is running now (it is never waited for). */
    static std::optional<std::unique_lock<std::mutex>> holdOffCreations();

    /** Deletes a hosted plug-in that is already out of the audio path and has no editor open: at
        once when no creation runs, otherwise on the message thread as soon as the running one has
        ended. JUCE's table of open plug-in libraries has no lock; a creation looks libraries up
        and opens them there, and deleting a library's last plug-in closes it there. A deletion
        left waiting when the process exits (a creation that never ends) never happens: JUCE is
        gone by then. Message thread, or with the message-manager lock held; never waits. */
    static void deletePlugin (std::unique_ptr<juce::AudioPluginInstance> plugin);

    PluginCreationQueue() = delete;
};
