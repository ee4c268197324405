// The rack's saved state: what "RACK" holds, what restoring it does (asynchronously, through the
// loads, never unloading), the older "HOSTED" element, and states that are broken or hostile.
#include "BundleHarness.h"

#include "processor/TessavoHostProcessor.h"

#include "support/StubProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using namespace racktest;

// A fixed wait rather than a condition: several cases expect nothing to load, and that can only be
// checked by pumping the message loop for a while and then looking.
constexpr int loadSettleMs = 800;

/** The fixture's output gain in a hosted RackSynth's state, or nothing for another state. */
std::optional<float> fixtureGainOf (juce::AudioPluginInstance* plugin)
{
    // An empty slot gives nothing, so it compares equal to a std::nullopt entry in the expected
    // gains.
    if (plugin == nullptr)
        return std::nullopt;

    juce::MemoryBlock hostSide;
    plugin->getStateInformation (hostSide);
    // Only the plug-in's own bytes are read from here on, so the wrapper's appended data does not
    // affect the check.
    const auto raw = bundle::componentState (hostSide);
    // JUCE's VST3 wrapper appends its own private data after the plug-in's bytes.
    if (raw.getSize() < 8 || std::memcmp (raw.getData(), "TFX1", 4) != 0)
        return std::nullopt;

    // The fixture's state is the four-byte tag "TFX1" followed by a float. The size check above
    // needs at least 8 bytes for that. memcpy reads the float at offset 4 without assuming
    // alignment. For example, a state written with gain 0.5 reads back as 0.5.
    float gain = 0.0f;
    std::memcpy (&gain, static_cast<const char*> (raw.getData()) + 4, sizeof (gain));
    return gain;
}

// An empty description leaves the "description" property out entirely, which is what the
// MissingDescription case relies on. "state" is always set, even when empty.
juce::ValueTree pluginTree (const char* type, const juce::String& description, const juce::String& state)
{
    juce::ValueTree element (type);
    if (description.isNotEmpty())
        element.setProperty ("description", description, nullptr);
    element.setProperty ("state", state, nullptr);
    return element;
}

// RackSynth's description in the same XML text form that the rack writes under "description".
juce::String synthDescriptionText() { return describeFixture ("RackSynth").createXml()->toString(); }
// JUCE's own base64 text form of a fixture state, as the rack writes under "state".
juce::String synthState (float gain) { return bundle::fixtureState (gain).toBase64Encoding(); }

// The index is optional and a var, so a case can omit it or give a non-numeric value. The type
// defaults to "SLOT", and a case can pass another tag to check that only "SLOT" children are read.
juce::ValueTree slotTree (std::optional<juce::var> index, std::vector<juce::ValueTree> children, const char* type = "SLOT")
{
    juce::ValueTree slot (type);
    if (index.has_value())
        slot.setProperty ("index", *index, nullptr);
    for (auto& child : children)
        slot.appendChild (child, nullptr);
    return slot;
}

// Every test in this file and its parameterised subclasses gets a live JUCE GUI environment and
// message loop. The rack's restores only run when that loop is pumped.
class RackState : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (RackState, EmptyRackSavesFourEmptySlots)
{
    InstrumentRack rack;
    juce::ValueTree rackTree ("RACK");
    rack.saveState (rackTree);

    ASSERT_EQ (rackTree.getNumChildren(), 4);
    for (int i = 0; i < 4; ++i)
    {
        const auto slot = rackTree.getChild (i);
        EXPECT_TRUE (slot.hasType ("SLOT"));
        EXPECT_EQ (slot.getNumChildren(), 0);
        // An empty slot carries only its index: no other property and no child element.
        EXPECT_EQ (slot.getNumProperties(), 1);
        EXPECT_EQ (slot.getProperty ("index").toString(), juce::String (i));
    }
}

TEST_F (RackState, SavedPluginsCarryTheirDescriptionDocumentAndTheirStateInJucesTextForm)
{
    InstrumentRack rack;
    // loadAndWait gives an empty string on success. Anything else is the load's error text.
    ASSERT_EQ (loadAndWait (rack, 1, Role::instrument, describeFixture ("RackSynth")), "");
    ASSERT_EQ (loadAndWait (rack, 1, Role::insert, describeFixture ("RackInsert4")), "");
    // Gain 0.5 marks this instrument's state, so the round trip at the end can tell it was
    // restored rather than left at the default.
    const auto hostSide = bundle::fixtureState (0.5f);
    rack.slots[1].instrument->setStateInformation (hostSide.getData(), (int) hostSide.getSize());

    juce::ValueTree rackTree ("RACK");
    rack.saveState (rackTree);
    const auto slot = rackTree.getChild (1);
    ASSERT_EQ (slot.getNumChildren(), 2);
    EXPECT_TRUE (slot.getChild (0).hasType ("INSTRUMENT"));
    EXPECT_TRUE (slot.getChild (1).hasType ("INSERT"));

    const auto instrument = slot.getChild (0);
    // Property order is checked as well: "description" comes first, then "state".
    EXPECT_EQ (instrument.getPropertyName (0).toString(), "description");
    EXPECT_EQ (instrument.getPropertyName (1).toString(), "state");

    const auto description = instrument.getProperty ("description").toString();
    EXPECT_TRUE (description.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // The description's "infoUpdateTime" is the time it was asked for, so it is left out of the comparison.
    const auto withoutUpdateTime = [] (juce::String text)
    {
        const auto start = text.indexOf ("infoUpdateTime=\"");
        // Removes the attribute from its start through its closing quote. The search begins after
        // the 16-character prefix infoUpdateTime=" so it finds the value's end. For example, with
        // the prefix at 10 and the closing quote at 40, the 31 characters from 10 to 40 are cut.
        return text.replaceSection (start, text.indexOf (start + 16, "\"") + 1 - start, {});
    };
    EXPECT_EQ (withoutUpdateTime (description),
               withoutUpdateTime (rack.slots[1].instrument->getPluginDescription().createXml()->toString()));

    // JUCE's default format wraps before an attribute once a line has passed 60 columns (after its
    // indentation), so no further attribute starts beyond that; one long attribute, such as the
    // file path, may run on.
    const auto lines = juce::StringArray::fromLines (description);
    // More than three lines shows the description was actually wrapped, not written on one line.
    EXPECT_GT (lines.size(), 3);
    for (const auto& line : lines)
        EXPECT_LE (line.trimStart().lastIndexOf ("\" "), 60) << "attributes are wrapped: " << line;

    // JUCE's own text form: "<byte count>." then six bits to a character, not RFC 4648.
    juce::MemoryBlock expected;
    rack.slots[1].instrument->getStateInformation (expected);
    const auto state = instrument.getProperty ("state").toString();
    EXPECT_EQ (state, expected.toBase64Encoding());
    // For example, a 12-byte state would start with "12.".
    EXPECT_TRUE (state.startsWith (juce::String ((int) expected.getSize()) + "."));

    // And back: a new rack restores the same plug-ins with the same states.
    InstrumentRack restored;
    // Restoring is asynchronous, so both slot members stay empty until the posted loads run in the
    // message loop.
    restored.restoreState (rackTree);
    ASSERT_TRUE (test::pumpUntil ([&] { return restored.slots[1].insert != nullptr && restored.slots[1].instrument != nullptr; }));
    // The extra pump lets any state application that follows the slot being filled happen before
    // the gain is read.
    test::pumpFor (100);
    EXPECT_EQ (fixtureGainOf (restored.slots[1].instrument.get()), std::optional<float> (0.5f));
    EXPECT_EQ (restored.slots[1].insert->getName(), "RackInsert4");
}

// A plug-in that saves nothing: the rack still writes "state", and restoring applies nothing.
class EmptyStatePlugin : public test::StubProcessor<juce::AudioPluginInstance>
{
public:
    // Describing itself as RackSynth means the rack's restore loads the real RackSynth fixture,
    // whose probe counts state calls.
    void fillInPluginDescription (juce::PluginDescription& d) const override { d = describeFixture ("RackSynth"); }
    const juce::String getName() const override { return "Empty"; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using StubProcessor::processBlock;
    bool acceptsMidi() const override { return true; }
};

TEST_F (RackState, EmptyPluginStateIsWrittenAndRestoresNothing)
{
    auto& probe = probeOf ("RackSynth");
    InstrumentRack rack;
    rack.setInstance (0, Role::instrument, std::make_unique<EmptyStatePlugin>());

    juce::ValueTree rackTree ("RACK");
    rack.saveState (rackTree);
    const auto instrument = rackTree.getChild (0).getChild (0);
    ASSERT_TRUE (instrument.hasProperty ("state"));
    // The saved text is the encoding of an empty block, not a missing property.
    EXPECT_EQ (instrument.getProperty ("state").toString(), juce::MemoryBlock().toBase64Encoding());

    // The restore loads a RackSynth from the description. With an empty state, its
    // setStateInformation must never be called, so the probe's count stays the same.
    const int stateCalls = probe.setStateCalls;
    InstrumentRack restored;
    restored.restoreState (rackTree);
    ASSERT_TRUE (test::pumpUntil ([&] { return restored.slots[0].instrument != nullptr; }));
    test::pumpFor (100);
    EXPECT_EQ (probe.setStateCalls, stateCalls);
}

// Restoring "RACK": what each element does to a rack whose slot 2 already holds a plug-in.
struct RestoreCase
{
    const char* name;
    // A function rather than a ready vector, so the trees are built when each test runs, inside
    // the fixture's JUCE environment.
    std::function<std::vector<juce::ValueTree>()> children;
    // The index is the slot. std::nullopt means no RackSynth there after the loads have run.
    std::array<std::optional<float>, 4> expectedGains;   // per slot's instrument; the existing one has 0.25
};

// The gain given to the plug-in already in slot 2, so the cases can tell whether it was kept or
// replaced.
constexpr float existing = 0.25f;

class RackRestore : public RackState, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P (RackRestore, SlotsAfterTheLoadsHaveRun)
{
    InstrumentRack rack;
    ASSERT_EQ (loadAndWait (rack, 2, Role::instrument, describeFixture ("RackSynth")), "");
    const auto hostSide = bundle::fixtureState (existing);
    rack.slots[2].instrument->setStateInformation (hostSide.getData(), (int) hostSide.getSize());
    // Kept to show that restoreState changes nothing synchronously.
    auto* before = rack.slots[2].instrument.get();

    juce::ValueTree rackTree ("RACK");
    for (auto& child : GetParam().children())
        rackTree.appendChild (child, nullptr);

    rack.restoreState (rackTree);
    // Restoring only posts its work, so slot 2 still holds the same instance until the loop is
    // pumped.
    EXPECT_EQ (rack.slots[2].instrument.get(), before) << "nothing happens before the message loop runs";
    test::pumpFor (loadSettleMs);

    for (int slot = 0; slot < 4; ++slot)
        EXPECT_EQ (fixtureGainOf (rack.slots[(size_t) slot].instrument.get()), GetParam().expectedGains[(size_t) slot])
            << "slot " << slot;
}

// Indices 7 and -1 are out of range and restore nothing. A missing or non-numeric index is read as
// slot 0. An empty SLOT 2 keeps its plug-in, because restoring never unloads. Of two SLOTs with
// index 3, the later one (0.75) ends up in the slot. A "SLOTS" element is ignored. A description
// that is not XML, or whose root is not PLUGIN, leaves slot 2 as it was.
INSTANTIATE_TEST_SUITE_P (Elements, RackRestore, ::testing::Values (
    RestoreCase { "IndexSevenRestoresNothing", []
                  { return std::vector { slotTree (7, { pluginTree ("INSTRUMENT", synthDescriptionText(), synthState (0.5f)) }) }; },
                  { std::nullopt, std::nullopt, existing, std::nullopt } },
    RestoreCase { "IndexMinusOneRestoresNothing", []
                  { return std::vector { slotTree (-1, { pluginTree ("INSTRUMENT", synthDescriptionText(), synthState (0.5f)) }) }; },
                  { std::nullopt, std::nullopt, existing, std::nullopt } },
    RestoreCase { "NoIndexMeansSlot0", []
                  { return std::vector { slotTree (std::nullopt, { pluginTree ("INSTRUMENT", synthDescriptionText(), synthState (0.5f)) }) }; },
                  { 0.5f, std::nullopt, existing, std::nullopt } },
    RestoreCase { "NonNumericIndexMeansSlot0", []
                  { return std::vector { slotTree (juce::var ("two"), { pluginTree ("INSTRUMENT", synthDescriptionText(), synthState (0.5f)) }) }; },
                  { 0.5f, std::nullopt, existing, std::nullopt } },
    RestoreCase { "EmptySlotKeepsItsPlugin", []
                  { return std::vector { slotTree (1, { pluginTree ("INSTRUMENT", synthDescriptionText(), synthState (0.5f)) }), slotTree (2, {}) }; },
                  { std::nullopt, 0.5f, existing, std::nullopt } },
    RestoreCase { "LaterSlotWithTheSameIndexStays", []
                  { return std::vector { slotTree (3, { pluginTree ("INSTRUMENT", synthDescriptionText(), synthState (0.5f)) }),
                                         slotTree (3, { pluginTree ("INSTRUMENT", synthDescriptionText(), synthState (0.75f)) }) }; },
                  { std::nullopt, std::nullopt, existing, 0.75f } },
    RestoreCase { "ReplacesTheSlotsPlugin", []
                  { return std::vector { slotTree (2, { pluginTree ("INSTRUMENT", synthDescriptionText(), synthState (0.5f)) }) }; },
                  { std::nullopt, std::nullopt, 0.5f, std::nullopt } },
    RestoreCase { "OtherChildrenAreIgnored", []
                  { return std::vector { slotTree (0, { pluginTree ("INSTRUMENT", synthDescriptionText(), synthState (0.5f)) }, "SLOTS") }; },
                  { std::nullopt, std::nullopt, existing, std::nullopt } },
    RestoreCase { "DescriptionThatIsNotXml", []
                  { return std::vector { slotTree (2, { pluginTree ("INSTRUMENT", "RackSynth, please", synthState (0.5f)) }) }; },
                  { std::nullopt, std::nullopt, existing, std::nullopt } },
    RestoreCase { "DescriptionThatIsNotPlugin", []
                  { return std::vector { slotTree (2, { pluginTree ("INSTRUMENT", synthDescriptionText().replace ("<PLUGIN", "<PLUGGED"),
                                                                    synthState (0.5f)) }) }; },
                  { std::nullopt, std::nullopt, existing, std::nullopt } }),
    [] (const auto& p) { return std::string (p.param.name); });

// Broken and hostile elements in slot 0 of a rack that holds an instrument and an insert there:
// nothing crashes, nothing is unloaded, nothing is created.
struct HostileCase
{
    const char* name;
    // A function, so very large texts are built only when their case runs.
    std::function<juce::String()> description;
    juce::String state;
};

class RackHostileState : public RackState, public ::testing::WithParamInterface<HostileCase> {};

TEST_P (RackHostileState, NothingIsUnloadedOrCreated)
{
    auto& probe = probeOf ("RackSynth");
    InstrumentRack rack;
    // Prepared first, so the process call at the end runs on a rack in its normal playing state.
    rack.prepareToPlay (44100.0, 128, false);
    ASSERT_EQ (loadAndWait (rack, 0, Role::instrument, describeFixture ("RackSynth")), "");
    ASSERT_EQ (loadAndWait (rack, 0, Role::insert, describeFixture ("RackInsert4")), "");
    auto* instrument = rack.slots[0].instrument.get();
    auto* insert = rack.slots[0].insert.get();
    const auto description = GetParam().description();
    // Any RackSynth creation from the hostile elements would raise this count.
    const int created = probe.instancesCreated;

    juce::ValueTree rackTree ("RACK");
    // Both roles in slot 0 get the same broken description and state.
    rackTree.appendChild (slotTree (0, { pluginTree ("INSTRUMENT", description, GetParam().state),
                                         pluginTree ("INSERT", description, GetParam().state) }), nullptr);
    rack.restoreState (rackTree);
    // The per-instance path is fed the element directly as well, under the older "HOSTED" tag.
    rack.restoreInstance (0, Role::instrument, pluginTree ("HOSTED", description, GetParam().state));
    test::pumpFor (loadSettleMs);

    EXPECT_EQ (rack.slots[0].instrument.get(), instrument);
    EXPECT_EQ (rack.slots[0].insert.get(), insert);
    EXPECT_EQ (probe.instancesCreated, created);

    juce::AudioBuffer<float> output (2, 128);
    output.clear();
    // There is no expectation here. The block must simply run on the kept plug-ins without
    // crashing.
    rack.process (output, {}, 128, nullptr);
}

// Starts from a valid RackSynth description and changes one field, so each case breaks exactly one
// thing.
juce::String describedWith (std::function<void (juce::PluginDescription&)> change)
{
    auto d = describeFixture ("RackSynth");
    change (d);
    return d.createXml()->toString();
}

// OversizedDescription is 200000 copies of a 14-character unterminated opening, 2.8 million
// characters. HugePluginAttribute is a 4-million-character path. The remaining cases point at a
// missing file, a relative path or another format. The last two describe TessavoHost itself,
// either directly or under RackSynth's name.
INSTANTIATE_TEST_SUITE_P (Elements, RackHostileState, ::testing::Values (
    HostileCase { "MissingDescription", [] { return juce::String(); }, synthState (0.5f) },
    HostileCase { "GarbageDescription", [] { return juce::String ("\x01\x02<<<>>>&&;"); }, synthState (0.5f) },
    HostileCase { "OversizedDescription", [] { return juce::String::repeatedString ("<PLUGIN name=\"", 200000); }, synthState (0.5f) },
    HostileCase { "HugePluginAttribute", [] { return describedWith ([] (auto& d) { d.fileOrIdentifier = juce::String::repeatedString ("x", 4000000); }); },
                  synthState (0.5f) },
    HostileCase { "FileThatDoesNotExist", [] { return describedWith ([] (auto& d) { d.fileOrIdentifier = "/nowhere/at/all/Ghost.vst3"; }); },
                  synthState (0.5f) },
    HostileCase { "RelativePath", [] { return describedWith ([] (auto& d) { d.fileOrIdentifier = "../../Ghost.vst3"; }); }, synthState (0.5f) },
    HostileCase { "NotVst3", [] { return describedWith ([] (auto& d) { d.pluginFormatName = "LADSPA"; }); }, synthState (0.5f) },
    HostileCase { "TessavoHostItself", [] { return bundle::tessavoHostDescription().createXml()->toString(); }, synthState (0.5f) },
    HostileCase { "RackSynthNamePointingAtTessavoHost", []
                  { return describedWith ([] (auto& d) { d.fileOrIdentifier = juce::String (TESSAVO_BUNDLE_PATH); }); },
                  synthState (0.5f) }),
    [] (const auto& p) { return std::string (p.param.name); });

// State texts that do not decode: the plug-in is loaded (its description is fine) and keeps the
// state it was created with; nothing is allocated for an absurd byte count.
class RackUndecodableState : public RackState, public ::testing::WithParamInterface<const char*> {};

TEST_P (RackUndecodableState, PluginKeepsItsOwnState)
{
    auto& probe = probeOf ("RackSynth");
    InstrumentRack rack;
    const int stateCalls = probe.setStateCalls;

    // The description is valid, so slot 1 gets a RackSynth. Only the state text fails to decode.
    rack.restoreInstance (1, Role::instrument, pluginTree ("INSTRUMENT", synthDescriptionText(), GetParam()));
    ASSERT_TRUE (test::pumpUntil ([&] { return rack.slots[1].instrument != nullptr; }));
    test::pumpFor (100);

    EXPECT_EQ (probe.setStateCalls, stateCalls);
    // 1.0 is the gain the fixture is created with when no state is applied, as this test expects.
    EXPECT_EQ (fixtureGainOf (rack.slots[1].instrument.get()), std::optional<float> (1.0f));
}

// Each text breaks the "<count>.<characters>" form in a different way: empty, no dot, a negative
// count, a count beyond int, a huge count, far more bytes claimed than given, a count with no
// data, no count at all, and a hex count.
INSTANTIATE_TEST_SUITE_P (Texts, RackUndecodableState, ::testing::Values (
    "", "garbage", "-1.AAAA", "99999999999.AAAA", "2000000000.AAAA", "5000000.AB", "12.", ".AAAA", "0x10.AAAA"));

TEST_F (RackState, BuslessInsertGetsItsStateAfterTheRetry)
{
    auto& probe = probeOf ("RackInsertBusless");
    const auto description = describeFixture ("RackInsertBusless");
    // One creation of this insert comes out without buses. The rack does not install that instance
    // and tries again later.
    probe.buslessInstancesLeft = 1;
    const int stateCalls = probe.setStateCalls;

    InstrumentRack rack;
    rack.restoreInstance (3, Role::insert, pluginTree ("INSERT", description.createXml()->toString(), synthState (0.6f)));

    // The first try must leave the slot empty and must not give its state to the busless instance.
    test::pumpFor (1000);
    EXPECT_EQ (rack.slots[3].insert, nullptr);
    EXPECT_EQ (probe.setStateCalls, stateCalls);

    ASSERT_TRUE (test::pumpUntil ([&] { return rack.slots[3].insert != nullptr; }, 5000));
    test::pumpFor (50);
    // The state reaches only the retried instance, and exactly once.
    EXPECT_EQ (probe.setStateCalls, stateCalls + 1);
    // The insert fixture keeps its state in the same tagged form, so the gain of 0.6 restored from
    // the saved text can be read back.
    EXPECT_EQ (fixtureGainOf (rack.slots[3].insert.get()), std::optional<float> (0.6f));
}

TEST_F (RackState, DestroyingTheRackBeforeThePostedRestoreRunsCreatesNothing)
{
    auto& probe = probeOf ("RackSynth");
    const auto description = synthDescriptionText();
    const int created = probe.instancesCreated;
    const int stateCalls = probe.setStateCalls;

    {
        InstrumentRack rack;
        // Only posts the load. The rack is destroyed at the end of this block, before the message
        // loop runs.
        rack.restoreInstance (0, Role::instrument, pluginTree ("INSTRUMENT", description, synthState (0.5f)));
    }
    // The posted work must find its rack gone, so no RackSynth is created and no state is set.
    test::pumpFor (300);

    EXPECT_EQ (probe.instancesCreated, created);
    EXPECT_EQ (probe.setStateCalls, stateCalls);
}

// The processor decides between "RACK" and the older "HOSTED".
struct ProcessorStateCase
{
    const char* name;
    bool withRack;
    bool withHosted;
    float expectedSlot0Gain;
};

class RackProcessorState : public RackState, public ::testing::WithParamInterface<ProcessorStateCase> {};

// "RACK" wins when present (0.75). "HOSTED" alone fills slot 0's instrument (0.5). With neither,
// the existing plug-in keeps 0.25.
TEST_P (RackProcessorState, HostedIsSlot0sInstrumentOnlyWithoutRack)
{
    TessavoHostProcessor processor;
    ASSERT_EQ (loadAndWait (processor.rack, 0, Role::instrument, describeFixture ("RackSynth")), "");
    const auto hostSide = bundle::fixtureState (existing);
    processor.rack.slots[0].instrument->setStateInformation (hostSide.getData(), (int) hostSide.getSize());

    juce::XmlElement document ("PARAMS");
    if (GetParam().withRack)
    {
        auto* rack = document.createNewChildElement ("RACK");
        auto slot = slotTree (0, { pluginTree ("INSTRUMENT", synthDescriptionText(), synthState (0.75f)) });
        rack->addChildElement (slot.createXml().release());
    }
    if (GetParam().withHosted)
        document.addChildElement (pluginTree ("HOSTED", synthDescriptionText(), synthState (0.5f)).createXml().release());

    // Wraps the document in the processor's state container, the same form the bundle's
    // setProcessorState passes in.
    const auto state = bundle::containerOf (document);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    test::pumpFor (loadSettleMs);

    EXPECT_EQ (fixtureGainOf (processor.rack.slots[0].instrument.get()), std::optional<float> (GetParam().expectedSlot0Gain));
}

INSTANTIATE_TEST_SUITE_P (States, RackProcessorState, ::testing::Values (
    ProcessorStateCase { "HostedOnly", false, true, 0.5f },
    ProcessorStateCase { "RackAndHosted", true, true, 0.75f },
    ProcessorStateCase { "Neither", false, false, existing }),
    [] (const auto& p) { return std::string (p.param.name); });

// The same guarantee as the rack's, at the processor level through the older "HOSTED" element:
// destroying the processor before its posted restore runs creates no RackSynth.
TEST_F (RackState, DestroyingTheProcessorBeforeItsRestoreRunsLeavesNothingBehind)
{
    auto& probe = probeOf ("RackSynth");
    juce::XmlElement document ("PARAMS");
    document.addChildElement (pluginTree ("HOSTED", synthDescriptionText(), synthState (0.5f)).createXml().release());
    const auto state = bundle::containerOf (document);
    const int created = probe.instancesCreated;

    {
        TessavoHostProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());
    }
    test::pumpFor (300);
    EXPECT_EQ (probe.instancesCreated, created);
}
} // namespace
