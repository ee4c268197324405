#include "PluginCreationQueue.h"

#include "Platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Instance = std::unique_ptr<juce::AudioPluginInstance>;

struct Job
{
    juce::PluginDescription description;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::shared_ptr<const std::atomic<bool>> wanted;
    PluginCreationQueue::Completion completion;
};

/** Everything the worker shares with other threads. Made with the worker and never destroyed:
    the worker may still be inside a creation that never ends when the process exits, and must
    find all of it intact. */
struct Shared
{
    std::mutex lock;
    std::condition_variable jobArrived;
    std::condition_variable jobEnded;
    std::deque<Job> jobs;
    bool creating = false;

    // Held by the worker for each creation; others only ever try it.
    std::mutex creationGate;

    // What keeps JUCE running since a rack went during a creation, and at exit what of it could
    // not be let go because a creation was still running.
    std::vector<PluginCreationQueue::KeepAlive> keptAlive;
    std::vector<std::shared_ptr<void>> keptUntilTheEnd;
    bool exited = false;

    // Results whose delivery never ran because JUCE had shut down: deleting them would need a
    // message thread that no longer runs, so they are left alone.
    std::vector<Instance> undeliverable;

    // Plug-ins whose deletion met a running creation, in the order they went; deleted on the
    // message thread once that creation's result has been handed over.
    std::vector<Instance> deferredDeletions;
};

std::atomic<Shared*> sharedState { nullptr };

Shared& shared()
{
    return *sharedState.load();
}

/** The keep-alive source lives apart from the worker's state, so that setting it makes no worker. */
std::mutex& keepAliveSourceLock()
{
    static std::mutex lock;
    return lock;
}

std::function<PluginCreationQueue::KeepAlive()>& keepAliveSource()
{
    static std::function<PluginCreationQueue::KeepAlive()> source;
    return source;
}

/** A created plug-in on its way to the message thread. */
struct Delivery
{
    Instance plugin;
    juce::String error;

    ~Delivery()
    {
        if (plugin == nullptr)
            return;

        auto& s = shared();
        const std::lock_guard<std::mutex> l (s.lock);
        s.undeliverable.push_back (std::move (plugin));
    }
};

/** Signals when the last copy of the delivery message goes, whether it ran or not. */
struct DeliveryEnded
{
    juce::WaitableEvent& event;
    ~DeliveryEnded() { event.signal(); }
};

/** VST3PluginFormat creates an instance synchronously on the calling thread through this call,
    which JUCE otherwise reaches only through its asynchronous path on the message thread. */
struct SynchronousCreation : public juce::AudioPluginFormat
{
    static void run (juce::AudioPluginFormat& format, const juce::PluginDescription& description,
                     double sampleRate, int blockSize, PluginCreationCallback callback)
    {
        (format.*(&SynchronousCreation::createPluginInstance)) (description, sampleRate, blockSize, std::move (callback));
    }
};

/** Deletes the plug-ins whose deletion met a creation, if none runs now (on the message thread,
    while the worker waits for a result to be handed over, none does). */
void deleteDeferredPlugins()
{
    const auto creationsHeldOff = PluginCreationQueue::holdOffCreations();
    if (! creationsHeldOff.has_value())
        return;

    auto& s = shared();
    std::vector<Instance> due;
    {
        const std::lock_guard<std::mutex> l (s.lock);
        due.swap (s.deferredDeletions);
    }

    for (auto& plugin : due)
        plugin.reset();
}

void runJob (Job& job)
{
    if (job.wanted != nullptr && ! job.wanted->load())
        return;

    auto delivery = std::make_shared<Delivery>();

    {
        const std::lock_guard<std::mutex> creating (shared().creationGate);
        juce::VST3PluginFormat format;
        SynchronousCreation::run (format, job.description, job.sampleRate, job.blockSize,
                                  [delivery] (Instance plugin, const juce::String& error)
                                  {
                                      delivery->plugin = std::move (plugin);
                                      delivery->error = error;
                                  });
    }

    // The next creation starts only once this result has been handled on the message thread: JUCE's
    // hosting is not made for two threads at once, and installing a plug-in calls into it (bus
    // layout, preparing, the plug-in's description).
    juce::WaitableEvent ended;
    {
        std::shared_ptr<DeliveryEnded> endSignal (new DeliveryEnded { ended });
        juce::MessageManager::callAsync ([delivery, endSignal, completion = std::move (job.completion)]
        {
            if (completion != nullptr)
                completion (std::move (delivery->plugin), delivery->error);
            else
                PluginCreationQueue::deletePlugin (std::move (delivery->plugin));

            // The next creation waits until this message has gone: deletions held back during
            // this one can happen now.
            deleteDeferredPlugins();
        });
    }
    ended.wait();
}

void letJuceGoAtExit();

[[noreturn]] void runWorker()
{
    auto& s = shared();

    for (;;)
    {
        Job job;
        {
            std::unique_lock<std::mutex> l (s.lock);
            s.jobArrived.wait (l, [&s] { return ! s.jobs.empty(); });
            job = std::move (s.jobs.front());
            s.jobs.pop_front();
            s.creating = true;
        }

        runJob (job);
        job = {};

        // The creation may have loaded a library whose static objects are destroyed at exit.
        std::atexit (letJuceGoAtExit);

        const std::lock_guard<std::mutex> l (s.lock);
        s.creating = false;
        s.jobEnded.notify_all();
    }
}

/** At exit, before the static objects of this library and of the hosted plug-ins' libraries go
    (it is registered again after every creation, so it runs before those of any library loaded
    since): JUCE, kept running since a rack went during a creation, is let go now. Its message
    thread always stops here, so that no late result is handled while the libraries' objects are
    taken apart. JUCE itself shuts down only when no creation runs: otherwise it would unload the
    hosted plug-in's library under the creation. A creation that is about to end is given a moment. */
void letJuceGoAtExit()
{
    constexpr auto momentForARunningCreation = std::chrono::milliseconds (2000);

    auto& s = shared();
    std::vector<PluginCreationQueue::KeepAlive> letGo;
    bool idle = false;
    {
        std::unique_lock<std::mutex> l (s.lock);
        if (s.exited || s.keptAlive.empty())
            return;
        s.exited = true;
        idle = s.jobEnded.wait_for (l, momentForARunningCreation, [&s] { return ! s.creating && s.jobs.empty(); });
        letGo.swap (s.keptAlive);
    }

    for (auto& kept : letGo)
        kept.messageThread.reset();

    if (idle)
    {
        letGo.clear();
        return;
    }

    const std::lock_guard<std::mutex> l (s.lock);
    for (auto& kept : letGo)
        s.keptUntilTheEnd.push_back (std::move (kept.juce));
}

Shared& startWorker()
{
    static Shared* const started = []
    {
        // The worker lives as long as the process (a creation may never end), so the library that
        // holds its code must never be unloaded under it.
        platform::keepOwnModuleLoaded();
        auto* state = new Shared();
        sharedState = state;
        std::atexit (letJuceGoAtExit);
        std::thread (runWorker).detach();
        return state;
    }();

    return *started;
}
} // namespace

void PluginCreationQueue::create (const juce::PluginDescription& description, double sampleRate, int blockSize,
                                  std::shared_ptr<const std::atomic<bool>> wanted, Completion completion)
{
    auto& s = startWorker();
    const std::lock_guard<std::mutex> l (s.lock);

    s.jobs.push_back ({ description, sampleRate, blockSize, std::move (wanted), std::move (completion) });
    s.jobArrived.notify_one();
}

void PluginCreationQueue::setKeepAliveSource (std::function<KeepAlive()> source)
{
    const std::lock_guard<std::mutex> l (keepAliveSourceLock());
    keepAliveSource() = std::move (source);
}

void PluginCreationQueue::keepJuceRunningWhileBusy()
{
    auto* s = sharedState.load();
    if (s == nullptr)
        return;

    const std::lock_guard<std::mutex> sourceLock (keepAliveSourceLock());
    const std::lock_guard<std::mutex> l (s->lock);

    if ((s->creating || ! s->jobs.empty()) && keepAliveSource() != nullptr)
        s->keptAlive.push_back (keepAliveSource()());
}

std::optional<std::unique_lock<std::mutex>> PluginCreationQueue::holdOffCreations()
{
    auto* s = sharedState.load();
    if (s == nullptr)
        return std::unique_lock<std::mutex>();

    std::unique_lock<std::mutex> gate (s->creationGate, std::try_to_lock);
    if (! gate.owns_lock())
        return std::nullopt;

    return gate;
}

void PluginCreationQueue::deletePlugin (std::unique_ptr<juce::AudioPluginInstance> plugin)
{
    if (plugin == nullptr)
        return;

    if (const auto creationsHeldOff = holdOffCreations())
    {
        plugin.reset();
        return;
    }

    // The gate is busy, so the worker exists: its creation's result, handed over later on the
    // message thread, is followed by the deletion.
    auto& s = shared();
    const std::lock_guard<std::mutex> l (s.lock);
    s.deferredDeletions.push_back (std::move (plugin));
}
