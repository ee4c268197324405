// The rack's part of the saved state through the built TessavoHost bundle, the DAW's path: a full
// rack survives a save and a restore into a fresh instance; a state naming TessavoHost loads
// nothing; and the host's state calls on its own threads meet loads on the plug-in's message
// thread while the audio runs (meant to be run under ThreadSanitizer as well).
#include "BundleHarness.h"
#include "support/StateContainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

namespace
{
using namespace racktest;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;

// One slot for fullRackState: a fixture instrument with its gain, and an insert that is either a
// fixture with its own gain or ZamComp, in which case insertGain is not used.
struct SlotContents
{
    const char* instrument;
    float instrumentGain;
    const char* insert;        // a fixture, or "ZamComp"
    float insertGain;
};

// Written into every ZamComp state and checked again after the round trip, with each value
// compared as a float.
const std::vector<std::pair<const char*, const char*>> zamSettings {
    { "att", "25" }, { "rel", "120" }, { "kn", "2" }, { "rat", "8" }, { "thr", "-12" }, { "mak", "9" }, { "slew", "1" }, { "sidech", "0" }
};

// ZamComp comes from its own bundle and every other name from the fixture bundles. Each
// description is made in a child process.
juce::PluginDescription describeAny (const juce::String& name)
{
    return bundle::describeInChildProcess (name == "ZamComp" ? zamBundle (name) : fixtureBundle (name));
}

// Emits PARAMS holding RACK, with one SLOT per entry indexed from 0 and each holding an INSTRUMENT
// and an INSERT. Four entries therefore give the eight plug-ins the tests wait for.
juce::MemoryBlock fullRackState (const std::vector<SlotContents>& slots)
{
    juce::XmlElement document ("PARAMS");
    auto* rack = document.createNewChildElement ("RACK");
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto* slot = rack->createNewChildElement ("SLOT");
        slot->setAttribute ("index", (int) i);
        slot->addChildElement (bundle::pluginElement ("INSTRUMENT", describeAny (slots[i].instrument),
                                                      bundle::fixtureState (slots[i].instrumentGain)).release());
        const juce::String insert (slots[i].insert);
        slot->addChildElement (bundle::pluginElement ("INSERT", describeAny (insert),
                                                      insert == "ZamComp" ? bundle::zamCompState (zamSettings)
                                                                          : bundle::fixtureState (slots[i].insertGain)).release());
    }
    return bundle::containerOf (document);
}

/** The "RACK" element of a bundle's current state. */
std::unique_ptr<juce::XmlElement> rackOf (juce::AudioPluginInstance& plugin)
{
    // A state with no document or no RACK gives null. Otherwise the RACK is copied, so the result
    // outlives the parsed document.
    auto document = bundle::stateDocument (bundle::processorState (plugin));
    if (document == nullptr || document->getChildByName ("RACK") == nullptr)
        return nullptr;
    return std::make_unique<juce::XmlElement> (*document->getChildByName ("RACK"));
}

// Adds every child of every slot, so a slot holding an instrument and an insert counts two. A null
// rack counts zero.
int countPlugins (const juce::XmlElement* rack)
{
    int count = 0;
    if (rack != nullptr)
        for (auto* slot : rack->getChildIterator())
            count += slot->getNumChildElements();
    return count;
}

// Decodes the base64 text, unwraps the host-side state and reads the float stored after the 4-byte
// tag. It returns -1 when the data is under 8 bytes or the tag differs, so a foreign state never
// matches a real gain.
float fixtureGainIn (const juce::String& stateText)
{
    juce::MemoryBlock hostSide;
    hostSide.fromBase64Encoding (stateText);
    const auto raw = bundle::componentState (hostSide);
    float gain = -1.0f;
    if (raw.getSize() >= 8 && std::memcmp (raw.getData(), "TFX1", 4) == 0)
        std::memcpy (&gain, static_cast<const char*> (raw.getData()) + 4, sizeof (gain));
    return gain;
}

class RackBundleState : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    // Attached by the tests that need a transport.
    bundle::TransportHead head;
};

TEST_F (RackBundleState, FullRackRoundTripsIntoAFreshInstance)
{
    const std::vector<SlotContents> slots {
        { "RackSynth", 0.5f, "RackInsert4", 0.8f },
        { "RackSynthSix", 1.0f, "ZamComp", 0.0f },
        { "RackSynthMono", 0.7f, "RackInsertBusless", 0.6f },
        { "RackSynth", 0.9f, "RackInsertMono", 0.4f },
    };
    auto& busless = probeOf ("RackInsertBusless");

    auto first = bundle::load (sampleRate, blockSize);
    ASSERT_NE (first, nullptr);
    // Set before the first restore just as before the second, so both instances are created under
    // the same setting and their saved states can match.
    busless.buslessInstancesLeft = 1;
    bundle::setProcessorState (*first, fullRackState (slots));
    // Loading runs asynchronously, so this polls for up to 20 s until all eight plug-ins appear in
    // the saved state.
    ASSERT_TRUE (bundle::waitUntil ([&] { return countPlugins (rackOf (*first).get()) == 8; }, 20000));
    const auto saved = bundle::processorState (*first);

    auto second = bundle::load (sampleRate, blockSize);
    ASSERT_NE (second, nullptr);
    busless.buslessInstancesLeft = 1;   // the restored insert comes up without buses again
    bundle::setProcessorState (*second, saved);
    ASSERT_TRUE (bundle::waitUntil ([&] { return countPlugins (rackOf (*second).get()) == 8; }, 20000));

    const auto before = rackOf (*first);
    const auto after = rackOf (*second);
    // Per slot, the descriptions must be duplicates and the state strings equal. The gains are
    // then decoded to show they are the given ones.
    for (int s = 0; s < 4; ++s)
    {
        auto* a = before->getChildElement (s);
        auto* b = after->getChildElement (s);
        ASSERT_EQ (b->getIntAttribute ("index", -1), s);
        for (const char* role : { "INSTRUMENT", "INSERT" })
        {
            SCOPED_TRACE (juce::String ("slot ") + juce::String (s) + " " + role);
            auto* pa = a->getChildByName (role);
            auto* pb = b->getChildByName (role);
            ASSERT_NE (pb, nullptr);

            juce::PluginDescription da, db;
            // Each description is stored as XML text inside an attribute, so it is parsed again
            // before loading.
            ASSERT_TRUE (da.loadFromXml (*juce::parseXML (pa->getStringAttribute ("description"))));
            ASSERT_TRUE (db.loadFromXml (*juce::parseXML (pb->getStringAttribute ("description"))));
            EXPECT_TRUE (da.isDuplicateOf (db));
            EXPECT_EQ (pa->getStringAttribute ("state"), pb->getStringAttribute ("state"));
        }

        const float instrumentGain = fixtureGainIn (b->getChildByName ("INSTRUMENT")->getStringAttribute ("state"));
        EXPECT_EQ (instrumentGain, slots[(size_t) s].instrumentGain) << "slot " << s;

        const auto insertState = b->getChildByName ("INSERT")->getStringAttribute ("state");
        if (juce::String (slots[(size_t) s].insert) == "ZamComp")
        {
            juce::MemoryBlock hostSide;
            hostSide.fromBase64Encoding (insertState);
            // A key missing from ZamComp's values yields -999, which fails the comparison instead
            // of throwing from at.
            const auto values = bundle::zamCompValues (hostSide);
            for (const auto& [key, value] : zamSettings)
                EXPECT_EQ (values.count (key) > 0 ? juce::String (values.at (key)).getFloatValue() : -999.0f,
                           juce::String (value).getFloatValue()) << key;
        }
        else
        {
            EXPECT_EQ (fixtureGainIn (insertState), slots[(size_t) s].insertGain) << "slot " << s;
        }
    }

    // The same MIDI gives the same sound.
    std::vector<juce::MidiBuffer> blocks (24);
    addNoteOn (blocks[0], 17, 60, 110);
    addNoteOn (blocks[5], 3, 67, 64);
    blocks[12].addEvent (juce::MidiMessage::noteOff (1, 60), 100);
    first->setPlayHead (&head);
    second->setPlayHead (&head);
    // Both instances get the same 24 blocks and the same play head, so their outputs can be
    // compared sample by sample within 1e-5.
    const auto soundBefore = bundle::run (*first, blocks, blockSize);
    const auto soundAfter = bundle::run (*second, blocks, blockSize);

    // Rules out two silent outputs, which would pass the comparison below.
    EXPECT_GT (soundBefore.getMagnitude (0, 0, soundBefore.getNumSamples()), 0.01f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < soundBefore.getNumSamples(); ++i)
            ASSERT_NEAR (soundAfter.getSample (c, i), soundBefore.getSample (c, i), 1.0e-5f) << "channel " << c << ", sample " << i;
}

TEST_F (RackBundleState, StateNamingTessavoHostLoadsNothingAndThePluginPlaysOn)
{
    auto plugin = bundle::load (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);

    // Slot 0's instrument describes TessavoHost itself, so restoring this state would nest the
    // plug-in inside itself.
    juce::XmlElement document ("PARAMS");
    auto* rack = document.createNewChildElement ("RACK");
    auto* slot = rack->createNewChildElement ("SLOT");
    slot->setAttribute ("index", 0);
    // TessavoHost holding a state that holds TessavoHost again.
    const auto own = bundle::tessavoHostDescription();
    // The inner state is serialised before the element is added, so it holds the RACK with slot 0
    // still empty.
    slot->addChildElement (bundle::pluginElement ("INSTRUMENT", own, bundle::hostSideState (bundle::containerOf (document))).release());
    bundle::setProcessorState (*plugin, bundle::containerOf (document));

    // Also as the older element.
    juce::XmlElement older ("PARAMS");
    // The older layout puts a HOSTED element straight under PARAMS, here with an empty state.
    older.addChildElement (bundle::pluginElement ("HOSTED", own, {}).release());
    bundle::setProcessorState (*plugin, bundle::containerOf (older));

    // Nothing is awaited, so this always takes the full second, letting any started load finish
    // before the count.
    bundle::waitUntil ([] { return false; }, 1000);
    EXPECT_EQ (countPlugins (rackOf (*plugin).get()), 0);

    std::vector<juce::MidiBuffer> blocks (4);
    addNoteOn (blocks[0], 0, 60, 100);
    // Only requires the run to complete; the sound is not checked.
    bundle::run (*plugin, blocks, blockSize);
}

TEST_F (RackBundleState, HostStateCallsOnTheirOwnThreadWhileAudioRuns)
{
    auto plugin = bundle::load (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->setPlayHead (&head);

    // State A fills two slots with four plug-ins; state B fills one slot with two.
    const auto stateA = fullRackState ({ { "RackSynth", 0.5f, "RackInsert4", 0.8f }, { "RackSynthSix", 1.0f, "RackInsert1to2", 1.0f } });
    const auto stateB = fullRackState ({ { "RackSynthMono", 0.3f, "RackInsert24", 0.5f } });

    std::atomic<bool> stop { false };
    std::atomic<int64_t> blocks { 0 };
    // Sends a note-on every eighth block, with pitches cycling through 48..71, until stop is set.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        int n = 0;
        while (! stop)
        {
            juce::MidiBuffer midi;
            if (n++ % 8 == 0)
                addNoteOn (midi, 5, 48 + n % 24, 100);
            buffer.clear();
            plugin->processBlock (buffer, midi);
            ++blocks;
        }
    });

    int saves = 0;
    // Runs on another thread for 3 s, alternating loads of A and B, with three saves 2 ms apart
    // after each load. Each save that parses as a document is counted.
    bundle::callFromOtherThread ([&]
    {
        const auto end = juce::Time::getMillisecondCounter() + 3000u;
        for (int i = 0; juce::Time::getMillisecondCounter() < end; ++i)
        {
            bundle::setProcessorState (*plugin, i % 2 == 0 ? stateA : stateB);
            for (int k = 0; k < 3; ++k)
            {
                const auto state = bundle::processorState (*plugin);
                saves += bundle::stateDocument (state) != nullptr ? 1 : 0;
                juce::Thread::sleep (2);
            }
        }
    });

    // Half a second with nothing to wait for, so the last restore settles while the audio still
    // runs.
    bundle::waitUntil ([] { return false; }, 500);
    stop = true;
    audio.join();

    // The thresholds only show that neither the state thread nor the audio thread was starved.
    EXPECT_GT (saves, 10);
    EXPECT_GT (blocks.load(), 100);
    // After the last restore has settled, the rack holds its plug-ins and saves them whole.
    const auto rack = rackOf (*plugin);
    ASSERT_NE (rack, nullptr);
    EXPECT_EQ (rack->getNumChildElements(), 4);
}
} // namespace

namespace
{
/** A state that sets "window" and loads a fixture instrument with the given own state into a slot. */
juce::MemoryBlock stateWithInstrument (int slotIndex, const juce::MemoryBlock& instrumentState, float window)
{
    juce::XmlElement document ("PARAMS");
    auto* param = document.createNewChildElement ("PARAM");
    param->setAttribute ("id", "window");
    // Slot index and window differ between calls, so a later load can be told apart from an
    // earlier one.
    param->setAttribute ("value", window);
    auto* slot = document.createNewChildElement ("RACK")->createNewChildElement ("SLOT");
    slot->setAttribute ("index", slotIndex);
    slot->addChildElement (bundle::pluginElement ("INSTRUMENT", describeAny ("RackSynth"), instrumentState).release());
    return bundle::containerOf (document);
}

/** A processor state's document without the time at which each description was made. */
std::string comparable (const juce::MemoryBlock& state)
{
    // Dereferences the document unchecked, so the state must parse.
    const auto text = bundle::stateDocument (state)->toString().toStdString();
    // Drops each infoUpdateTime attribute, escaped because the description sits inside an
    // attribute. Two saves of the same rack then compare equal even though their descriptions were
    // made at different times.
    return std::regex_replace (text, std::regex ("infoUpdateTime=&quot;[0-9a-f]*&quot;"), "");
}

// Finds the slot by its index attribute, not its position. It returns an empty string when there
// is no rack, no such slot or no instrument.
juce::String instrumentStateIn (juce::AudioPluginInstance& plugin, int slotIndex)
{
    if (const auto rack = rackOf (plugin))
        for (auto* slot : rack->getChildIterator())
            if (slot->getIntAttribute ("index", -1) == slotIndex)
                if (auto* instrument = slot->getChildByName ("INSTRUMENT"))
                    return instrument->getStringAttribute ("state");
    return {};
}
} // namespace

TEST_F (RackBundleState, HostileStatesAreRefusedAndThePreviousStateStays)
{
    auto plugin = bundle::load (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);

    bundle::setProcessorState (*plugin, stateWithInstrument (0, bundle::fixtureState (0.5f), 3.0f));
    // Waits for gain 0.5 before taking the state that the hostile states must leave intact.
    ASSERT_TRUE (bundle::waitUntil ([&] { return fixtureGainIn (instrumentStateIn (*plugin, 0)) == 0.5f; }));
    const auto before = bundle::processorState (*plugin);
    const auto beforeText = bundle::stateDocument (before)->toString (juce::XmlElement::TextFormat().singleLine());

    // 30,000 nested elements: JUCE's reader would recurse through them until the stack overflows.
    juce::String deep;
    for (int i = 0; i < 30000; ++i)
        deep << "<DEEP>";
    // The deep elements go just before the closing PARAMS tag of the saved text, so the rest of
    // the state is the real one.
    const auto nested = test::containerOfText (beforeText.replace ("</PARAMS>", deep + "</PARAMS>"));

    // A 1.8 MB description that is nearly all escapes: JUCE's reader would take minutes over it.
    juce::XmlElement escaped ("PARAMS");
    auto* slot = escaped.createNewChildElement ("RACK")->createNewChildElement ("SLOT");
    slot->setAttribute ("index", 1);
    auto* instrument = slot->createNewChildElement ("INSTRUMENT");
    // 1800000 / 27 = 66666 repeats of 6 characters, whose escaped forms take 4 + 4 + 6 + 5 + 4 + 4
    // = 27 bytes. The written text is therefore about 1.8 MB.
    instrument->setAttribute ("description", juce::String::repeatedString ("<>\"&<>", 1800000 / 27));
    instrument->setAttribute ("state", "0.");

    for (const auto& [what, state] : { std::pair<const char*, juce::MemoryBlock> { "deep nesting", nested },
                                       std::pair<const char*, juce::MemoryBlock> { "escape-heavy description", bundle::containerOf (escaped) } })
    {
        SCOPED_TRACE (what);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Timed around a call made on another thread. The duration is recorded as a test property
        // such as deep_nesting_ms.
        bundle::callFromOtherThread ([&] { bundle::setProcessorState (*plugin, state); });
        RecordProperty (juce::String (what).replaceCharacter (' ', '_').toStdString() + "_ms",
                        (int) (juce::Time::getMillisecondCounterHiRes() - start));

        bundle::waitUntil ([] { return false; }, 300);
        // After 300 ms the saved state must still equal the earlier one, apart from description
        // times.
        EXPECT_EQ (comparable (bundle::processorState (*plugin)), comparable (before));
    }

    // A real state still loads afterwards.
    bundle::setProcessorState (*plugin, stateWithInstrument (1, bundle::fixtureState (0.25f), 4.0f));
    EXPECT_TRUE (bundle::waitUntil ([&] { return fixtureGainIn (instrumentStateIn (*plugin, 1)) == 0.25f; }));
    // The new state names only slot 1, yet slot 0 must keep its instrument at gain 0.5.
    EXPECT_EQ (fixtureGainIn (instrumentStateIn (*plugin, 0)), 0.5f);
}

TEST_F (RackBundleState, HostedStateThatIsNotUtf8IsNotApplied)
{
    auto plugin = bundle::load (sampleRate, blockSize);
    ASSERT_NE (plugin, nullptr);

    // The fixture's own state in JUCE's host-side wrapper, its text broken in two ways: a byte that
    // never starts a character, and a character cut off by the end of the text.
    const auto good = bundle::fixtureState (0.25f);
    // Takes the wrapper's text from byte 8 and leaves out its final byte, the 8 leading bytes and
    // closing zero that the rebuild below writes again.
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);
    int slotIndex = 0;
    // Each broken variant goes into its own slot, 0 and then 1, so the second load does not meet
    // the first one's instrument.
    for (const char* broken : { "\xff", "\xf0\x9f" })
    {
        SCOPED_TRACE (slotIndex);
        juce::MemoryOutputStream out;
        // Rebuilds the same layout: a leading int, a byte count that includes the broken tail, the
        // text, the broken bytes and a closing zero byte.
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + (int) std::strlen (broken));
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.write (broken, std::strlen (broken));
        out.writeByte (0);

        // The instrument named in the state is loaded, but keeps the state it was created with.
        bundle::setProcessorState (*plugin, stateWithInstrument (slotIndex, out.getMemoryBlock(), 3.0f));
        // Once the slot shows an instrument, waiting a further 300 ms lets a late state apply show
        // up.
        EXPECT_TRUE (bundle::waitUntil ([&] { return instrumentStateIn (*plugin, slotIndex).isNotEmpty(); }));
        bundle::waitUntil ([] { return false; }, 300);
        // Gain 1.0 rather than the 0.25 held in the text shows that the broken state was not
        // applied.
        EXPECT_EQ (fixtureGainIn (instrumentStateIn (*plugin, slotIndex)), 1.0f);
        ++slotIndex;
    }

    // The same state unbroken is applied.
    bundle::setProcessorState (*plugin, stateWithInstrument (3, good, 3.0f));
    EXPECT_TRUE (bundle::waitUntil ([&] { return fixtureGainIn (instrumentStateIn (*plugin, 3)) == 0.25f; }));
}
