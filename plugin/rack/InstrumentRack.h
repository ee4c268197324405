#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/** Hosts up to four slots of VST3 instrument and insert plug-ins, plays each block's MIDI through
    them and mixes them to stereo; also owns the known-plug-in list and the per-user settings file. */
class InstrumentRack : public juce::ChangeBroadcaster,
                       private juce::ChangeListener
{
public:
    static constexpr int numSlots = 4;

    enum class PluginRole { instrument = 0, insert = 1 };

    /** Runs once on the message thread with an empty text on success, or with an error text. */
    using LoadCompletion = std::function<void (const juce::String&)>;

    struct Slot
    {
        std::unique_ptr<juce::AudioPluginInstance> instrument;
        std::unique_ptr<juce::AudioPluginInstance> insert;
        juce::AudioBuffer<float> instrumentBuffer;
        juce::AudioBuffer<float> insertBuffer;
        juce::MidiBuffer midi;
        std::atomic<float> gainTarget { 1.0f };
        float gainApplied = 1.0f;
    };

    InstrumentRack();
    ~InstrumentRack() override;

    // Message thread.
    void loadPlugin (int slotIndex, PluginRole role, const juce::PluginDescription& description, LoadCompletion onDone);
    void setInstance (int slotIndex, PluginRole role, std::unique_ptr<juce::AudioPluginInstance> instance);
    void clearInstance (int slotIndex, PluginRole role);
    juce::File getCrashedPluginsFile() const;

    // The host's prepare and release calls.
    void prepareToPlay (double newSampleRate, int newBlockSize, bool isNonRealtime);
    void releaseResources();

    // Audio thread: only ever try the lock.
    void setNonRealtime (bool isNonRealtime);
    /** Returns true when the hosted plug-ins were run with the MIDI (false: lock busy, rack not
        prepared, or a block longer than the prepared size). */
    bool process (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int numSamples,
                  juce::AudioPlayHead* playHead);

    // The host's state calls.
    void saveState (juce::ValueTree& rackElement);
    void saveInstance (juce::ValueTree& parent, const juce::Identifier& type, juce::AudioPluginInstance* plugin);
    void restoreState (const juce::ValueTree& rackElement);
    void restoreInstance (int slotIndex, PluginRole role, const juce::ValueTree& element);

    /** Whether the slot's insert is in the audio path: it runs only with at least one input and one
        output channel and no more channels than its scratch buffer holds (none before the rack is
        prepared). The audio path and the editor's " (bypassed)" mark both ask this, so that what
        is shown can never disagree with what is heard. */
    static bool insertInAudioPath (const Slot& slot) noexcept;

    /** True for a description of TessavoHost itself, which a rack never loads: an instance inside
        its own rack would bring its own saved rack along, without end. */
    static bool describesThisPlugin (const juce::PluginDescription& description);

private:
    /** Holds the message-manager lock from the start of the destructor until the last member is
        gone, so that no message callback can touch the rack while it is taken apart on the host's
        thread. Declared first, so destroyed last. */
    struct MessageThreadGuard
    {
        std::optional<juce::MessageManagerLock> lock;
    };
    MessageThreadGuard destructionGuard;

public:
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPluginList;
    std::unique_ptr<juce::PropertiesFile> settings;
    juce::CriticalSection callbackLock;
    std::array<Slot, numSlots> slots;
    std::atomic<float> masterGainTarget { 1.0f };
    float masterGainApplied = 1.0f;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool prepared = false;
    bool nonRealtime = false;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void loadPluginAttempt (int slotIndex, PluginRole role, const juce::PluginDescription& description,
                            LoadCompletion onDone, int attempt);
    void prepareInstance (Slot& slot, PluginRole role);

    static std::unique_ptr<juce::AudioPluginInstance>& pluginIn (Slot& slot, PluginRole role);

    /** The description text of a slot role's plug-in. Getting a description from the plug-in calls
        into its factory, which must not meet a creation running on the creation thread, so a save
        that meets one uses the description that the plug-in was loaded with until the plug-in
        itself can be asked. Changed on the message thread or with the message-manager lock held. */
    struct SavedDescription
    {
        juce::String text;
        bool fromPlugin = false;
    };
    std::array<std::array<SavedDescription, 2>, numSlots> savedDescriptions;

    juce::String descriptionTextOf (juce::AudioPluginInstance& plugin);
    static juce::String describe (juce::AudioPluginInstance& plugin);

    /** False from the start of destruction on: creations still queued for this rack are skipped. */
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_WEAK_REFERENCEABLE (InstrumentRack)
    JUCE_DECLARE_NON_COPYABLE (InstrumentRack)
};
