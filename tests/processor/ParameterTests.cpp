/*
 * Checks the host-facing parameter list of TessavoHostProcessor against a hand-written table, then
 * the helpers behind it: identifier builders, decibel-to-gain conversion, and note-name parsing
 * and printing. allExpectedParameters expands the fixed head with generated slot and lane entries,
 * so the first test can compare all seventy parameters position by position. The remaining tests
 * probe the ranges, choice lists and text conversion of single parameters.
 */
#include "engine/NoteNames.h"
#include "processor/Parameters.h"
#include "processor/TessavoHostProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One row of the expected table: identifier, display name, range start and end, the default in
// real units, and the unit label.
struct Expected
{
    const char* id;
    const char* name;
    float start, end, defaultValue;
    const char* label;
};

// The fixed head of the host's parameter list, before the four slot volumes and the lanes.
const Expected headParameters[] = {
    { "window",         "Window",                  0.5f,  10.0f,   5.0f,    "s"  },
    { "threshold",      "Long-note threshold",     10.0f, 5000.0f, 500.0f,  "ms" },
    { "playback_only",  "Playback only",           0.0f,  1.0f,    1.0f,    ""   },
    { "phrase_on",      "Phrase humanize",         0.0f,  1.0f,    0.0f,    ""   },
    { "phrase_cc",      "Phrase CC",               0.0f,  127.0f,  1.0f,    ""   },
    { "phrase_gap",     "Phrase note gap",         10.0f, 1000.0f, 100.0f,  "ms" },
    { "phrase_silence", "Phrase silence",          100.0f, 5000.0f, 1000.0f, "ms" },
    { "phrase_octave",  "Phrase scale per octave", 0.0f,  100.0f,  70.0f,   ""   },
    { "phrase_low",     "Keyswitch threshold",     0.0f,  127.0f,  12.0f,   ""   },
    { "master_vol",     "Master volume",           -60.0f, 6.0f,   0.0f,    "dB" },
};

// Returns the ten head entries, then four slot volumes, then seven entries for each of eight
// lanes: 10 + 4 + 56 = 70, in the order the host sees them.
std::vector<Expected> allExpectedParameters()
{
    std::vector<Expected> all (std::begin (headParameters), std::end (headParameters));
    // The generated texts live in this static vector so that the char pointers stored in Expected
    // stay valid after return. reserve(200) keeps push_back from reallocating, which could move
    // short strings and leave earlier pointers dangling. Each call adds 120 strings: 8 for slots
    // and 112 for lanes.
    static std::vector<std::string> texts;
    texts.reserve (200);

    auto keep = [] (std::string s) { texts.push_back (std::move (s)); return texts.back().c_str(); };

    // Slot identifiers count from 0 while display names count from 1, so slot 0 is "Slot 1
    // volume".
    for (int slot = 0; slot < 4; ++slot)
        all.push_back ({ keep ("slot" + std::to_string (slot) + "_vol"), keep ("Slot " + std::to_string (slot + 1) + " volume"),
                         -60.0f, 6.0f, 0.0f, "dB" });

    // The default controller of each lane, indexed by lane; only lane 0 is switched on by default.
    const int laneCcs[] = { 1, 11, 7, 74, 2, 71, 91, 93 };
    for (int lane = 0; lane < 8; ++lane)
    {
        const auto id = [&] (const char* suffix) { return keep ("lane" + std::to_string (lane) + "_" + suffix); };
        const auto name = [&] (const char* suffix) { return keep ("Lane " + std::to_string (lane + 1) + " " + suffix); };
        all.push_back ({ id ("on"), name ("On"), 0.0f, 1.0f, lane == 0 ? 1.0f : 0.0f, "" });
        all.push_back ({ id ("cc"), name ("CC"), 0.0f, 127.0f, (float) laneCcs[lane], "" });
        all.push_back ({ id ("mode"), name ("Mode"), 0.0f, 1.0f, 0.0f, "" });
        all.push_back ({ id ("min"), name ("Min"), 0.0f, 127.0f, 0.0f, "" });
        all.push_back ({ id ("max"), name ("Max"), 0.0f, 127.0f, 127.0f, "" });
        all.push_back ({ id ("glide"), name ("Glide"), 0.0f, 500.0f, 30.0f, "" });
        all.push_back ({ id ("variation"), name ("Variation"), 0.0f, 100.0f, 25.0f, "" });
    }
    return all;
}
} // namespace

TEST (Parameters, HostSeesAllSeventyInOrderWithNamesRangesDefaultsAndLabels)
{
    TessavoHostProcessor processor;
    const auto& params = processor.getParameters();
    const auto expected = allExpectedParameters();

    ASSERT_EQ (params.size(), 70);
    ASSERT_EQ (expected.size(), 70u);

    for (size_t i = 0; i < expected.size(); ++i)
    {
        // SCOPED_TRACE attaches the identifier to every failure inside the loop, so a mismatch
        // names its parameter.
        SCOPED_TRACE (expected[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), expected[i].id);
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_EQ (p->getLabel(), expected[i].label);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, expected[i].start);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, expected[i].end);
        // Defaults are compared in real units: the normalised default is converted back through
        // the range, and the live value in the parameter tree must equal it too.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), expected[i].defaultValue, 1e-4);
        EXPECT_NEAR (processor.parameters.getRawParameterValue (expected[i].id)->load(), expected[i].defaultValue, 1e-4);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (p->getVersionHint(), 1);
    }

    // Spot checks on the layout: index 14 is the first entry after the 10 head and 4 slot entries,
    // and index 69 is the last.
    EXPECT_EQ (params[14]->getName (100), "Lane 1 On");
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (params[69])->getParameterID(), "lane7_variation");
}

TEST (Parameters, FloatRangesKeepTheirIntervalAndSkew)
{
    struct Case { const char* id; float interval, skew; };
    const Case cases[] = { { "window", 0.01f, 1.0f }, { "threshold", 1.0f, 0.4f }, { "phrase_gap", 1.0f, 0.5f },
                           { "phrase_silence", 10.0f, 0.5f }, { "master_vol", 0.1f, 2.5f }, { "slot3_vol", 0.1f, 2.5f } };

    TessavoHostProcessor processor;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto& range = processor.parameters.getParameter (c.id)->getNormalisableRange();
        // The interval is the step size of the range and the skew shapes the normalised mapping;
        // in JUCE a skew below 1 gives more travel to low values, above 1 to high ones.
        EXPECT_FLOAT_EQ (range.interval, c.interval);
        EXPECT_FLOAT_EQ (range.skew, c.skew);
        EXPECT_FALSE (range.symmetricSkew);
    }
}

TEST (Parameters, LaneModeIsAChoiceOfReplaceAndScale)
{
    TessavoHostProcessor processor;
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("lane5_mode"));
    ASSERT_NE (mode, nullptr);
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Replace", "Scale" }));
    EXPECT_EQ (mode->getIndex(), 0);
}

TEST (Parameters, KeyswitchThresholdIsShownAndTypedAsANoteName)
{
    TessavoHostProcessor processor;
    auto* low = processor.parameters.getParameter ("phrase_low");

    // The default 12 prints as C0, under the naming where 60 is C4 and note 0 is C-1.
    EXPECT_EQ (low->getCurrentValueAsText(), "C0");
    EXPECT_EQ (low->getText (low->convertTo0to1 (60.0f), 0), "C4");
    EXPECT_EQ (low->getText (low->convertTo0to1 (0.0f), 0), "C-1");
    EXPECT_EQ (low->getText (low->convertTo0to1 (127.0f), 0), "G9");

    struct Case { const char* text; float value; };
    // F#2 reads as 42 (C2 is 36, plus 6 semitones). Unreadable text, and C10, which lies above
    // 127, both give 12, which here is both the default and the current value.
    for (const auto& c : { Case { "F#2", 42.0f }, Case { "xyz", 12.0f }, Case { "C10", 12.0f }, Case { "G9", 127.0f } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_FLOAT_EQ (low->convertFrom0to1 (low->getValueForText (c.text)), c.value);
    }
}

TEST (Parameters, IdentifierHelpers)
{
    // Identifiers use zero-based lane and slot indices.
    EXPECT_EQ (laneParamId (2, "glide"), "lane2_glide");
    EXPECT_EQ (laneParamId (7, "variation"), "lane7_variation");
    EXPECT_EQ (slotVolumeParamId (0), "slot0_vol");
    EXPECT_EQ (slotVolumeParamId (3), "slot3_vol");
}

TEST (Parameters, VolumeInDecibelsBecomesLinearGain)
{
    // -60 dB, the bottom of the volume range, and anything below it give exactly 0 gain. Above
    // that floor the gain follows 10^(dB/20): -59.9 dB gives about 0.00101 and 6 dB about 1.99526.
    EXPECT_EQ (volumeDbToGain (-60.0f), 0.0f);
    EXPECT_EQ (volumeDbToGain (-70.0f), 0.0f);
    EXPECT_NEAR (volumeDbToGain (-59.9f), 0.00101f, 0.00001f);
    EXPECT_FLOAT_EQ (volumeDbToGain (0.0f), 1.0f);
    EXPECT_NEAR (volumeDbToGain (6.0f), 1.99526f, 0.0001f);
}

TEST (NoteNames, ParseNoteNamesAsWrittenByMusicians)
{
    struct Case { const char* text; int note; };
    // -1 marks text that is not a note from 0 to 127: Cb-1 would be -1 and G#9 would be 128.
    // Letters may be lower case, the flat sign is only a lower-case b, white space is allowed only
    // around the name, leading zeros in the octave are accepted, and very long octave numbers are
    // rejected.
    const Case cases[] = {
        { "C4", 60 }, { "c#4", 61 }, { "Db4", 61 }, { "Cb4", 59 }, { "C-1", 0 }, { "C#-1", 1 }, { "Cb-1", -1 },
        { "G9", 127 }, { "G#9", -1 }, { " A0 ", 21 }, { "C004", 60 }, { "H4", -1 }, { "C", -1 }, { "C#", -1 },
        { "C-", -1 }, { "C+4", -1 }, { "CB4", -1 }, { "C 4", -1 }, { "", -1 }, { "   ", -1 }, { "C--1", -1 },
        { "C4.0", -1 }, { "C99999999999", -1 }, { "C-99999999999", -1 }, { "F#1", 30 }, { "B-1", 11 }, { "E10", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (noteNumberFromName (c.text), c.note);
    }
}

TEST (NoteNames, EveryNoteNameReadsBackAsItsNumber)
{
    // Printing every MIDI note and reading it back must give the same number, so the two functions
    // agree over the whole range.
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (noteNumberFromName (noteNameFromNumber (note)), note) << noteNameFromNumber (note);
}
