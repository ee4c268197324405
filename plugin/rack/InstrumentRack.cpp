#include "InstrumentRack.h"

#include "InstrumentMidiFeed.h"

#include "OutOfProcessScanner.h"
#include "Platform.h"
#include "PluginCreationQueue.h"
#include "SharedSettingsFile.h"
#include "processor/XmlTextCheck.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace
{
// Room for one block's MIDI in each slot's private copy, so that no block of short events allocates:
// as many as a hosted plug-in is ever handed in one block.
constexpr int slotMidiReserveBytes = InstrumentMidiFeed::handOverBytes;

// Some inserts come up without any audio bus on their first instance; a second one, a little
// later, usually has them.
constexpr int buslessInsertRetryDelayMs = 1500;

// An instrument is always mixed from at least a stereo pair; an insert's scratch has room for
// at least this many channels before it is bypassed for having too many.
constexpr int minInstrumentChannels = 2;
constexpr int minInsertChannels = 16;

// The channels that the rack passes between instrument and insert: the stereo pair at most.
constexpr int maxRoutedChannels = 2;

const juce::Identifier slotType ("SLOT");
const juce::Identifier instrumentType ("INSTRUMENT");
const juce::Identifier insertType ("INSERT");
const juce::Identifier indexProperty ("index");
const juce::Identifier descriptionProperty ("description");
const juce::Identifier stateProperty ("state");

constexpr const char* thisPluginName = "TessavoHost";

/** Holds the message-manager lock, so that nothing runs on the message thread meanwhile. Where
    no message manager exists (a tool or test without JUCE's event loop) there is no message
    thread to keep still, and waiting for one would never end. */
class ScopedMessageThreadLock
{
public:
    ScopedMessageThreadLock()
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            lock.emplace();
    }

private:
    std::optional<juce::MessageManagerLock> lock;
};

/** Decodes JUCE's memory-block text form, refusing texts whose byte count the characters after
    the dot cannot carry (JUCE would allocate whatever count the text claims, even a negative one). */
bool decodeStateText (const juce::String& text, juce::MemoryBlock& block)
{
    const int dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 12)
        return false;

    const auto count = text.substring (0, dot);
    if (! count.containsOnly ("0123456789"))
        return false;

    const auto claimedBytes = count.getLargeIntValue();
    const auto carriedBytes = ((juce::int64) (text.length() - dot - 1) * 6 + 7) / 8;
    if (claimedBytes > carriedBytes || claimedBytes > (juce::int64) std::numeric_limits<int>::max())
        return false;

    return block.fromBase64Encoding (text);
}
} // namespace

//==============================================================================
InstrumentRack::InstrumentRack()
{
    formatManager.addFormat (new juce::VST3PluginFormat());

    if (auto scanner = createOutOfProcessScanner())
        knownPluginList.setCustomScanner (std::move (scanner));

    settings = std::make_unique<SharedSettingsFile>();

    if (auto xml = juce::parseXML (settings->getValue ("pluginList")))
        knownPluginList.recreateFromXml (*xml);

    // Make the weak-reference anchor now, on this thread, before any other thread can ask for it.
    juce::WeakReference<InstrumentRack> anchor (this);

    // The host may construct the plug-in on its own thread while JUCE runs the message loop on
    // another: listener registration belongs to the message thread.
    const ScopedMessageThreadLock messageThread;

    // The rebuilt list has queued change messages; deliver them before listening, so that opening
    // the rack never writes the list straight back.
    knownPluginList.dispatchPendingMessages();
    knownPluginList.addChangeListener (this);
}

InstrumentRack::~InstrumentRack()
{
    // Creations still queued for this rack need not start any more; one that is running ends into
    // a rack that is gone, so JUCE's message thread and hosting must outlast it.
    alive->store (false);
    PluginCreationQueue::keepJuceRunningWhileBusy();

    // Prompt: the message thread never runs a hosted plug-in's creation.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        destructionGuard.lock.emplace();

    knownPluginList.removeChangeListener (this);

    // Out of the audio path under the lock, then deleted as any replaced plug-in is, in the order
    // in which the slots' members would go.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    {
        const juce::ScopedLock sl (callbackLock);

        for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot)
        {
            for (auto* place : { &slot->insert, &slot->instrument })
            {
                if (*place == nullptr)
                    continue;
                (*place)->releaseResources();
                plugins.push_back (std::move (*place));
            }
        }
    }

    masterReference.clear();

    for (auto& plugin : plugins)
        PluginCreationQueue::deletePlugin (std::move (plugin));
}

std::unique_ptr<juce::AudioPluginInstance>& InstrumentRack::pluginIn (Slot& slot, PluginRole role)
{
    return role == PluginRole::instrument ? slot.instrument : slot.insert;
}

void InstrumentRack::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto xml = knownPluginList.createXml())
        settings->setValue ("pluginList", xml.get());

    settings->saveIfNeeded();
}

juce::File InstrumentRack::getCrashedPluginsFile() const
{
    return settings->getFile().getSiblingFile ("RecentlyCrashedPlugins.txt");
}

bool InstrumentRack::insertInAudioPath (const Slot& slot) noexcept
{
    const auto* insert = slot.insert.get();
    if (insert == nullptr)
        return false;

    const int inputs = insert->getTotalNumInputChannels();
    const int outputs = insert->getTotalNumOutputChannels();
    return inputs >= 1 && outputs >= 1 && std::max (inputs, outputs) <= slot.insertBuffer.getNumChannels();
}

bool InstrumentRack::describesThisPlugin (const juce::PluginDescription& description)
{
    if (description.name == thisPluginName)
        return true;

    const auto& path = description.fileOrIdentifier;
    if (! juce::File::isAbsolutePath (path))
        return false;

    const auto file = platform::canonicalFile (juce::File (path));
    if (file.getFileNameWithoutExtension() == thisPluginName)
        return true;

    const auto ownBundle = platform::canonicalFile (platform::ownBundleFolder());
    return file == ownBundle || file.isAChildOf (ownBundle);
}

//==============================================================================
void InstrumentRack::loadPlugin (int slotIndex, PluginRole role, const juce::PluginDescription& description,
                                 LoadCompletion onDone)
{
    if (describesThisPlugin (description))
    {
        if (onDone != nullptr)
            onDone (juce::translate ("TessavoHost cannot be loaded into its own rack"));
        return;
    }

    loadPluginAttempt (slotIndex, role, description, std::move (onDone), 1);
}

void InstrumentRack::loadPluginAttempt (int slotIndex, PluginRole role, const juce::PluginDescription& description,
                                        LoadCompletion onDone, int attempt)
{
    juce::WeakReference<InstrumentRack> weakRack (this);

    auto completion = [weakRack, slotIndex, role, onDone, description, attempt]
                      (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
    {
        auto* rack = weakRack.get();
        if (rack == nullptr)
        {
            PluginCreationQueue::deletePlugin (std::move (instance));
            return;
        }

        if (instance != nullptr && role == PluginRole::insert && attempt == 1
            && instance->getBusCount (true) == 0 && instance->getBusCount (false) == 0)
        {
            PluginCreationQueue::deletePlugin (std::move (instance));
            juce::Timer::callAfterDelay (buslessInsertRetryDelayMs, [weakRack, slotIndex, role, description, onDone]
            {
                if (auto* r = weakRack.get())
                    r->loadPluginAttempt (slotIndex, role, description, onDone, 2);
            });
            return;
        }

        const bool created = instance != nullptr;
        if (created)
        {
            rack->setInstance (slotIndex, role, std::move (instance));

            if (auto xml = description.createXml())
                rack->savedDescriptions[(size_t) slotIndex][(size_t) role] = { xml->toString(), false };
        }

        if (onDone != nullptr)
            onDone (! created && error.isEmpty() ? juce::translate ("Could not create the plugin instance") : error);
    };

    // Only VST3 is registered, and the queue creates VST3 plug-ins. A description that no format
    // takes gets the error text of JUCE's own format manager, delivered later on the message
    // thread as a creation's result would be.
    const auto formats = formatManager.getFormats();
    const bool takenByVst3 = std::any_of (formats.begin(), formats.end(), [&description] (juce::AudioPluginFormat* format)
    {
        return dynamic_cast<juce::VST3PluginFormat*> (format) != nullptr
            && format->getName() == description.pluginFormatName
            && format->fileMightContainThisPluginType (description.fileOrIdentifier);
    });

    if (! takenByVst3)
    {
        juce::MessageManager::callAsync ([completion = std::move (completion)]() mutable
        {
            completion (nullptr, "No compatible plug-in format exists for this plug-in");
        });
        return;
    }

    PluginCreationQueue::create (description, sampleRate, blockSize, alive, std::move (completion));
}

void InstrumentRack::setInstance (int slotIndex, PluginRole role, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    std::unique_ptr<juce::AudioPluginInstance> old;

    {
        const juce::ScopedLock sl (callbackLock);

        auto& slot = slots[(size_t) slotIndex];
        auto& place = pluginIn (slot, role);

        old = std::move (place);
        if (old != nullptr)
            old->releaseResources();

        place = std::move (instance);

        if (place != nullptr)
        {
            if (role == PluginRole::instrument)
            {
                place->enableAllBuses();
            }
            else
            {
                auto layout = place->getBusesLayout();
                if (place->getBusCount (true) > 0)
                    layout.getChannelSet (true, 0) = juce::AudioChannelSet::stereo();
                if (place->getBusCount (false) > 0)
                    layout.getChannelSet (false, 0) = juce::AudioChannelSet::stereo();
                place->setBusesLayout (layout);
            }

            if (prepared)
            {
                prepareInstance (slot, role);
                slot.midi.ensureSize (slotMidiReserveBytes);
            }
        }

        savedDescriptions[(size_t) slotIndex][(size_t) role] = {};
    }

    // Listeners hear of the change while the old plug-in still exists, so that they can close
    // whatever refers to it.
    sendSynchronousChangeMessage();
    PluginCreationQueue::deletePlugin (std::move (old));
}

void InstrumentRack::clearInstance (int slotIndex, PluginRole role)
{
    setInstance (slotIndex, role, nullptr);
}

void InstrumentRack::prepareInstance (Slot& slot, PluginRole role)
{
    auto& plugin = *pluginIn (slot, role);

    // The rate and block size are stored after preparing, not before: JUCE's VST3 hosting skips a
    // prepare whose rate and size the plug-in already reports, so storing them first would keep an
    // active plug-in at its old rate for good.
    plugin.setNonRealtime (nonRealtime);
    plugin.prepareToPlay (sampleRate, blockSize);
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);

    const int inputs = plugin.getTotalNumInputChannels();
    const int outputs = plugin.getTotalNumOutputChannels();

    // An instrument with a switched-on side-chain input may have more inputs than outputs; its
    // scratch buffer is made wide enough for those too, so that it is never handed too few.
    const int channels = role == PluginRole::instrument ? std::max ({ minInstrumentChannels, outputs, inputs })
                                                        : std::max ({ minInsertChannels, inputs, outputs });

    auto& buffer = role == PluginRole::instrument ? slot.instrumentBuffer : slot.insertBuffer;
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != blockSize)
        buffer.setSize (channels, blockSize);
}

//==============================================================================
void InstrumentRack::prepareToPlay (double newSampleRate, int newBlockSize, bool isNonRealtime)
{
    // JUCE's VST3 hosting prepares a plug-in under the message-manager lock. Take that lock before
    // the rack's own, in the same order as the message thread (which holds it whenever it installs
    // a plug-in under the rack lock); otherwise a host's prepare on its own thread and a load
    // completing on the message thread would wait for each other for ever.
    const ScopedMessageThreadLock messageThread;
    const juce::ScopedLock sl (callbackLock);

    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    nonRealtime = isNonRealtime;
    prepared = true;

    for (auto& slot : slots)
    {
        if (slot.instrument != nullptr)
            prepareInstance (slot, PluginRole::instrument);
        if (slot.insert != nullptr)
            prepareInstance (slot, PluginRole::insert);

        slot.midi.ensureSize (slotMidiReserveBytes);
    }
}

void InstrumentRack::releaseResources()
{
    const juce::ScopedLock sl (callbackLock);
    prepared = false;
}

void InstrumentRack::setNonRealtime (bool isNonRealtime)
{
    const juce::ScopedTryLock sl (callbackLock);
    if (! sl.isLocked())
        return;

    nonRealtime = isNonRealtime;

    for (auto& slot : slots)
    {
        if (slot.instrument != nullptr)
            slot.instrument->setNonRealtime (isNonRealtime);
        if (slot.insert != nullptr)
            slot.insert->setNonRealtime (isNonRealtime);
    }
}

bool InstrumentRack::process (juce::AudioBuffer<float>& output, const juce::MidiBuffer& midi, int numSamples,
                              juce::AudioPlayHead* playHead)
{
    const juce::ScopedTryLock sl (callbackLock);
    if (! sl.isLocked() || ! prepared)
        return false;

    const int n = numSamples;

    // A host that hands in more than it promised at prepare time gets the rack skipped for that
    // block rather than scratch buffers overrun.
    if (n > blockSize || n > output.getNumSamples())
        return false;

    for (auto& slot : slots)
    {
        for (auto* plugin : { slot.instrument.get(), slot.insert.get() })
            if (plugin != nullptr && plugin->getPlayHead() != playHead)
                plugin->setPlayHead (playHead);
    }

    bool mixedAny = false;

    for (auto& slot : slots)
    {
        const float target = slot.gainTarget.load();

        if (slot.instrument == nullptr)
        {
            slot.gainApplied = target;
            continue;
        }

        slot.midi.clear();
        MidiBufferAppender().addAll (slot.midi, midi, n);

        // Views over the first n samples of the scratch buffers (no allocation up to 31 channels).
        juce::AudioBuffer<float> a (slot.instrumentBuffer.getArrayOfWritePointers(),
                                    slot.instrumentBuffer.getNumChannels(), n);
        a.clear();
        slot.instrument->processBlock (a, slot.midi);

        // The channels of A that carry sound: a mono instrument is heard on both sides.
        int heardChannels = std::clamp (slot.instrument->getTotalNumOutputChannels(), 1, a.getNumChannels());

        if (insertInAudioPath (slot))
        {
            auto* insert = slot.insert.get();
            const int inputs = insert->getTotalNumInputChannels();
            const int outputs = insert->getTotalNumOutputChannels();
            const int needed = std::max (inputs, outputs);

            heardChannels = std::max (heardChannels, std::min ({ a.getNumChannels(), outputs, maxRoutedChannels }));

            juce::AudioBuffer<float> b (slot.insertBuffer.getArrayOfWritePointers(), needed, n);
            b.clear();

            for (int c = 0; c < std::min ({ a.getNumChannels(), inputs, maxRoutedChannels }); ++c)
                b.copyFrom (c, 0, a, c, 0, n);

            insert->processBlock (b, slot.midi);

            for (int c = 0; c < std::min ({ a.getNumChannels(), outputs, maxRoutedChannels }); ++c)
                a.copyFrom (c, 0, b, c, 0, n);
        }

        if (n > 0)
        {
            const float increment = (target - slot.gainApplied) / (float) n;

            for (int c = 0; c < output.getNumChannels(); ++c)
            {
                const float* source = a.getReadPointer (std::min (c, heardChannels - 1));
                float* destination = output.getWritePointer (c);

                // A steady gain (the usual case) takes the vectorised path; the products are the same.
                if (increment == 0.0f)
                {
                    juce::FloatVectorOperations::addWithMultiply (destination, source, slot.gainApplied, n);
                    continue;
                }

                float gain = slot.gainApplied;
                for (int i = 0; i < n; ++i)
                {
                    destination[i] += gain * source[i];
                    gain += increment;
                }
            }

            mixedAny = true;
        }

        slot.gainApplied = target;
    }

    const float masterTarget = masterGainTarget.load();

    if (mixedAny)
    {
        const float increment = (masterTarget - masterGainApplied) / (float) n;

        for (int c = 0; c < output.getNumChannels(); ++c)
        {
            float* destination = output.getWritePointer (c);

            if (increment == 0.0f)
            {
                juce::FloatVectorOperations::multiply (destination, masterGainApplied, n);
                continue;
            }

            float gain = masterGainApplied;
            for (int i = 0; i < n; ++i)
            {
                destination[i] *= gain;
                gain += increment;
            }
        }
    }

    masterGainApplied = masterTarget;
    return true;
}

//==============================================================================
void InstrumentRack::saveState (juce::ValueTree& rackElement)
{
    // On Linux the host's state call arrives on its own thread while loads complete on JUCE's
    // message thread: hold that thread still so that no plug-in is replaced while it is saved.
    const ScopedMessageThreadLock messageThread;

    for (int index = 0; index < numSlots; ++index)
    {
        auto& slot = slots[(size_t) index];

        juce::ValueTree slotElement (slotType);
        slotElement.setProperty (indexProperty, index, nullptr);

        saveInstance (slotElement, instrumentType, slot.instrument.get());
        saveInstance (slotElement, insertType, slot.insert.get());

        rackElement.appendChild (slotElement, nullptr);
    }
}

void InstrumentRack::saveInstance (juce::ValueTree& parent, const juce::Identifier& type, juce::AudioPluginInstance* plugin)
{
    if (plugin == nullptr)
        return;

    juce::ValueTree element (type);

    const auto description = descriptionTextOf (*plugin);
    if (description.isNotEmpty())
        element.setProperty (descriptionProperty, description, nullptr);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    element.setProperty (stateProperty, state.toBase64Encoding(), nullptr);

    parent.appendChild (element, nullptr);
}

juce::String InstrumentRack::describe (juce::AudioPluginInstance& plugin)
{
    if (auto xml = plugin.getPluginDescription().createXml())
        return xml->toString();
    return {};
}

juce::String InstrumentRack::descriptionTextOf (juce::AudioPluginInstance& plugin)
{
    SavedDescription* saved = nullptr;
    for (size_t index = 0; index < slots.size(); ++index)
    {
        if (slots[index].instrument.get() == &plugin)
            saved = &savedDescriptions[index][(size_t) PluginRole::instrument];
        else if (slots[index].insert.get() == &plugin)
            saved = &savedDescriptions[index][(size_t) PluginRole::insert];
    }

    if (saved == nullptr)
        return describe (plugin);

    if (! saved->fromPlugin)
    {
        // Asked once per plug-in, while no creation runs; a plug-in installed without a load
        // request has no other description, and is asked in any case.
        const auto creationsHeldOff = PluginCreationQueue::holdOffCreations();
        if (creationsHeldOff.has_value() || saved->text.isEmpty())
            *saved = { describe (plugin), true };
    }

    return saved->text;
}

void InstrumentRack::restoreState (const juce::ValueTree& rackElement)
{
    for (const auto& child : rackElement)
    {
        if (! child.hasType (slotType))
            continue;

        const int index = child.getProperty (indexProperty).toString().getIntValue();
        if (index < 0 || index >= numSlots)
            continue;

        restoreInstance (index, PluginRole::instrument, child.getChildWithName (instrumentType));
        restoreInstance (index, PluginRole::insert, child.getChildWithName (insertType));
    }
}

void InstrumentRack::restoreInstance (int slotIndex, PluginRole role, const juce::ValueTree& element)
{
    const auto descriptionText = element.getProperty (descriptionProperty).toString();
    const auto stateText = element.getProperty (stateProperty).toString();

    if (descriptionText.isEmpty())
        return;

    if (! xmlTextCheck::isSafeToParse (descriptionText.toRawUTF8(), descriptionText.getNumBytesAsUTF8()))
        return;

    const auto xml = juce::parseXML (descriptionText);
    if (xml == nullptr)
        return;

    juce::PluginDescription description;
    if (! description.loadFromXml (*xml))
        return;

    juce::WeakReference<InstrumentRack> weakRack (this);

    juce::MessageManager::callAsync ([weakRack, slotIndex, role, description, stateText]
    {
        auto* rack = weakRack.get();
        if (rack == nullptr)
            return;

        auto applyState = [weakRack, slotIndex, role, stateText] (const juce::String& result)
        {
            auto* r = weakRack.get();
            if (r == nullptr || result.isNotEmpty())
                return;

            juce::MemoryBlock state;
            if (! decodeStateText (stateText, state) || state.isEmpty())
                return;

            // JUCE's hosting reads a VST3 plug-in's state as XML text; text it cannot read safely
            // is not applied, and the plug-in keeps the state it was created with.
            if (! xmlTextCheck::isSafeContainer (state.getData(), state.getSize()))
                return;

            if (auto* plugin = pluginIn (r->slots[(size_t) slotIndex], role).get())
                plugin->setStateInformation (state.getData(), (int) state.getSize());
        };

        rack->loadPlugin (slotIndex, role, description, std::move (applyState));
    });
}
