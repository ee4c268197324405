#pragma once

// The built TessavoHost.vst3 hosted through JUCE's VST3 hosting, the way a DAW loads it, and its
// saved state: JUCE's host-side wrapper ("VST3PluginState" with the component's stream) around
// the processor's own state (the "PARAMS" document with "RACK").

#include "RackTestSupport.h"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>

namespace bundle
{
inline juce::PluginDescription tessavoHostDescription()
{
    return racktest::describeBundle (juce::File (TESSAVO_BUNDLE_PATH));
}

/** A bundle's first plug-in type, described by a child process (see DescribeTool.cpp). */
inline juce::PluginDescription describeInChildProcess (const juce::File& bundleFile)
{
    juce::ChildProcess child;
    juce::PluginDescription description;
    if (child.start (juce::StringArray { RACK_DESCRIBE_TOOL, bundleFile.getFullPathName() }, juce::ChildProcess::wantStdOut))
        if (auto xml = juce::parseXML (child.readAllProcessOutput().trim()))
            description.loadFromXml (*xml);
    child.waitForProcessToFinish (10000);
    return description;
}

inline std::unique_ptr<juce::AudioPluginInstance> load (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (tessavoHostDescription(), rate, block, error);
    if (instance != nullptr)
    {
        instance->setRateAndBufferSizeDetails (rate, block);
        instance->prepareToPlay (rate, block);
    }
    return instance;
}

/** A VST3 plug-in's own state as JUCE's hosting keeps it: the component's stream in JUCE's
    host-side wrapper. This is what a hosted plug-in's getStateInformation gives and takes. */
inline juce::MemoryBlock hostSideState (const juce::MemoryBlock& componentState)
{
    juce::XmlElement wrapper ("VST3PluginState");
    wrapper.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());

    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (wrapper, wrapped);
    return wrapped;
}

/** The component's own stream inside a host-side state. */
inline juce::MemoryBlock componentState (const juce::MemoryBlock& hostSide)
{
    juce::MemoryBlock state;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostSide.getData(), (int) hostSide.getSize()))
        if (auto* component = xml->getChildByName ("IComponent"))
            state.fromBase64Encoding (component->getAllSubText());
    return state;
}

/** The processor's own state inside the host-side wrapper. */
inline juce::MemoryBlock processorState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock wrapped;
    plugin.getStateInformation (wrapped);
    return componentState (wrapped);
}

inline void setProcessorState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    const auto wrapped = hostSideState (state);
    plugin.setStateInformation (wrapped.getData(), (int) wrapped.getSize());
}

/** The "PARAMS" document of a processor state (without the container). */
inline std::unique_ptr<juce::XmlElement> stateDocument (const juce::MemoryBlock& state)
{
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

inline juce::MemoryBlock containerOf (const juce::XmlElement& document)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (document, block);
    return block;
}

/** One hosted plug-in element as the rack writes it. */
inline std::unique_ptr<juce::XmlElement> pluginElement (const char* type, const juce::PluginDescription& description,
                                                        const juce::MemoryBlock& state)
{
    auto element = std::make_unique<juce::XmlElement> (type);
    element->setAttribute ("description", description.createXml()->toString());
    element->setAttribute ("state", state.toBase64Encoding());
    return element;
}

/** The fixture's own state (its magic and its output gain), as JUCE's hosting keeps it. */
inline juce::MemoryBlock fixtureState (float gain)
{
    juce::MemoryBlock block;
    block.append ("TFX1", 4);
    block.append (&gain, sizeof (gain));
    return hostSideState (block);
}

/** ZamComp's own state stream (DPF's key and value texts, each ending in a zero byte) with the
    given parameter values, as JUCE's hosting keeps it. Keys: "att", "rel", "kn", "rat", "thr",
    "mak", "slew", "sidech". This host never loads ZamComp itself: a DPF library driven by two
    JUCE hosts in one process does not survive their shutdown. */
inline juce::MemoryBlock zamCompState (const std::vector<std::pair<const char*, const char*>>& values)
{
    juce::MemoryOutputStream out;
    auto text = [&out] (const char* t) { out.write (t, std::strlen (t) + 1); };
    text ("__dpf_program__");
    text ("0");
    text ("__dpf_parameters_begin__");
    for (const auto& [key, value] : values)
    {
        text (key);
        text (value);
    }
    text ("__dpf_parameters_end__");
    out.writeByte ((char) 0xfe);
    out.writeByte (0);
    return hostSideState (out.getMemoryBlock());
}

/** The parameter values in ZamComp's state stream (see zamCompState). */
inline std::map<juce::String, juce::String> zamCompValues (const juce::MemoryBlock& hostSide)
{
    const auto stream = componentState (hostSide);
    juce::StringArray texts;
    const auto* data = static_cast<const char*> (stream.getData());
    for (size_t start = 0, i = 0; i < stream.getSize(); ++i)
        if (data[i] == 0)
        {
            texts.add (juce::String::fromUTF8 (data + start, (int) (i - start)));
            start = i + 1;
        }

    std::map<juce::String, juce::String> values;
    const int begin = texts.indexOf ("__dpf_parameters_begin__"), end = texts.indexOf ("__dpf_parameters_end__");
    for (int i = begin + 1; begin >= 0 && i + 1 < end; i += 2)
        values[texts[i]] = texts[i + 1];
    return values;
}

inline uint64_t currentThread()
{
    return (uint64_t) pthread_self();
}

/** Waits (without running this process's message loop: the bundle runs its own) until the
    condition holds. */
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 15000)
{
    return test::pumpUntil (condition, timeoutMs);
}

/** Runs a host call on a thread of its own, the way a DAW calls from threads other than this
    process's message thread. JUCE's hosting takes this process's message-manager lock for state
    calls, so the message loop keeps running here meanwhile. */
inline void callFromOtherThread (const std::function<void()>& call)
{
    std::atomic<bool> finished { false };
    std::thread caller ([&] { call(); finished = true; });
    test::pumpUntil ([&] { return finished.load(); }, 60000);
    caller.join();
}

/** Runs blocks of a hosted plug-in and collects its stereo output. */
inline juce::AudioBuffer<float> run (juce::AudioPluginInstance& plugin, const std::vector<juce::MidiBuffer>& blocks, int blockSize)
{
    juce::AudioBuffer<float> all (2, blockSize * (int) blocks.size());
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (size_t b = 0; b < blocks.size(); ++b)
    {
        auto midi = blocks[b];
        buffer.clear();
        plugin.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            all.copyFrom (c, (int) b * blockSize, buffer, c, 0, blockSize);
    }
    return all;
}

struct TransportHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setTimeInSamples (time);
        return info;
    }

    bool playing = false;
    int64_t time = 0;
};
} // namespace bundle
