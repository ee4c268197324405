#pragma once

// Helpers for the rack's tests: the fixture bundles, their probes, synchronous loading through the
// message loop, and MIDI and audio helpers.

#include "fixtures/rack/FixtureProbe.h"
#include "rack/InstrumentRack.h"
#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <dlfcn.h>

namespace racktest
{
using Role = InstrumentRack::PluginRole;

inline juce::File fixtureBundle (const juce::String& name)
{
    return juce::File (TESSAVO_FIXTURES_DIR).getChildFile (name + "_artefacts").getChildFile (TESSAVO_CONFIG)
                                            .getChildFile ("VST3").getChildFile (name + ".vst3");
}

inline juce::File zamBundle (const juce::String& name)
{
    return juce::File ("/usr/lib/vst3").getChildFile (name + ".vst3");
}

/** The first plug-in type in a VST3 bundle, as JUCE's scan describes it. */
inline juce::PluginDescription describeBundle (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found.getFirst();
}

inline juce::PluginDescription describeFixture (const juce::String& name)
{
    return describeBundle (fixtureBundle (name));
}

/** The probe of a fixture bundle's library (the same copy that JUCE's hosting loads). */
inline fixture::Probe& probeOf (const juce::String& name)
{
    const auto library = fixtureBundle (name).getChildFile ("Contents").getChildFile ("x86_64-linux")
                                             .getChildFile (name + ".so");
    void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW);
    auto function = handle != nullptr ? reinterpret_cast<fixture::ProbeFunction> (dlsym (handle, fixture::probeSymbol))
                                      : nullptr;
    if (function == nullptr)
        throw std::runtime_error ("no probe in fixture " + name.toStdString());
    return *function();
}

/** Loads through the rack and runs the message loop until the completion has run. */
inline juce::String loadAndWait (InstrumentRack& rack, int slot, Role role, const juce::PluginDescription& description,
                                 int timeoutMs = 15000)
{
    bool done = false;
    juce::String result;
    rack.loadPlugin (slot, role, description, [&] (const juce::String& error) { result = error; done = true; });

    if (! test::pumpUntil ([&] { return done; }, timeoutMs))
        return "<load timed out>";
    return result;
}

inline juce::AudioPluginInstance* pluginAt (InstrumentRack& rack, int slot, Role role)
{
    auto& s = rack.slots[(size_t) slot];
    return role == Role::instrument ? s.instrument.get() : s.insert.get();
}

inline void addNoteOn (juce::MidiBuffer& midi, int position, int note, int velocity, int channel = 1)
{
    midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), position);
}

/** Counts the change messages of a broadcaster and lets a test look at the rack when each comes. */
struct ChangeCounter : public juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b, std::function<void()> onChangeIn = {})
        : broadcaster (b), onChange (std::move (onChangeIn))
    {
        broadcaster.addChangeListener (this);
    }

    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++count;
        if (onChange != nullptr)
            onChange();
    }

    juce::ChangeBroadcaster& broadcaster;
    std::function<void()> onChange;
    int count = 0;
};
} // namespace racktest
