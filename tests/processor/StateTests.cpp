/*
 * Checks saving and restoring TessavoHostProcessor state. This covers the container layout, the
 * XML tree of parameters, lane curve texts and rack, and the rules for reading curve text. It also
 * covers unreadable, deeply nested, huge, mutated and fuzzed data, which must leave the processor
 * unchanged, or at least with finite curves. The helpers move between processor, saved block and
 * XML: stateOf saves, xmlOf unwraps with JUCE's binary-XML reader, containerOf wraps an edited
 * tree back, and restore loads it. Curve points are always copied under each lane's spin lock
 * through pointsOf.
 */
#include "support/ProcessorHarness.h"

#include "processor/StateSerialiser.h"
#include "processor/XmlTextCheck.h"
#include "support/StateContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>

using namespace test;

namespace
{
// The text every lane saves by default: three x:y:curvature points separated by commas, each
// number with five decimals.
const juce::String defaultCurveText = "0.00000:0.30000:0.00000,0.35000:1.00000:0.00000,1.00000:0.55000:0.00000";

std::vector<CurvePoint> pointsOf (const Lane& lane)
{
    // The lock is reached through const_cast because the lane arrives as const; copying while it
    // is held keeps a concurrent edit from changing the points mid-copy.
    const juce::SpinLock::ScopedLockType sl (const_cast<Lane&> (lane).lock);
    return lane.points;
}

// Compares point lists element by element; with the default tolerance of 0, any difference in x, y
// or curvature fails.
bool samePoints (const std::vector<CurvePoint>& a, const std::vector<CurvePoint>& b, float tolerance = 0.0f)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i].x - b[i].x) > tolerance || std::abs (a[i].y - b[i].y) > tolerance
            || std::abs (a[i].curvature - b[i].curvature) > tolerance)
            return false;
    return true;
}

juce::MemoryBlock stateOf (TessavoHostProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    // Returns null when the block is not a readable container, which several tests assert against.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::MemoryBlock containerOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

void restore (TessavoHostProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

float valueOf (TessavoHostProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

/** A saved state of a fresh processor with one lane text replaced. */
juce::MemoryBlock stateWithLaneText (const char* attribute, const juce::String& text)
{
    TessavoHostProcessor source;
    auto xml = xmlOf (stateOf (source));
    // Replaces one lane attribute of CURVES with the given text and leaves the rest of a fresh
    // state as saved.
    xml->getChildByName ("CURVES")->setAttribute (attribute, text);
    return containerOf (*xml);
}

bool allFinite (const TessavoHostProcessor& p)
{
    // Walks every lane of the engine and fails on the first NaN or infinity in any field.
    for (const auto& lane : p.engine.lanes)
        for (const auto& point : pointsOf (lane))
            if (! (std::isfinite (point.x) && std::isfinite (point.y) && std::isfinite (point.curvature)))
                return false;
    return true;
}
} // namespace

TEST (SavedState, ContainerIsJucesXmlWrapperOfOneLine)
{
    TessavoHostProcessor p;
    const auto block = stateOf (p);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");

    // Layout: four header bytes, a little-endian 32-bit length, the UTF-8 text and one zero byte,
    // so the length is size - 9 (4 + 4 + 1).
    const uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 ((const char*) bytes + 8, (int) length);
    // The whole tree is saved on one line, with no newline or carriage return.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_FALSE (text.containsChar ('\r'));
}

TEST (SavedState, RootHoldsParametersThenCurvesThenRack)
{
    TessavoHostProcessor p;
    const auto xml = xmlOf (stateOf (p));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    // 70 PARAM children, then CURVES at index 70 and RACK at index 71.
    ASSERT_EQ (xml->getNumChildElements(), 72);

    for (int i = 0; i < 70; ++i)
    {
        const auto* param = xml->getChildElement (i);
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_TRUE (param->hasAttribute ("id"));
        EXPECT_TRUE (param->hasAttribute ("value"));
    }

    const auto* curves = xml->getChildElement (70);
    EXPECT_EQ (curves->getTagName(), "CURVES");
    ASSERT_EQ (curves->getNumAttributes(), 8);
    for (int lane = 0; lane < 8; ++lane)
    {
        // The attributes follow lane order, lane0 to lane7.
        EXPECT_EQ (curves->getAttributeName (lane), "lane" + juce::String (lane));
        EXPECT_EQ (curves->getAttributeValue (lane), defaultCurveText);
    }

    const auto* rack = xml->getChildElement (71);
    EXPECT_EQ (rack->getTagName(), "RACK");
}

TEST (SavedState, CurveTextUsesFiveFixedDecimals)
{
    // Five fixed decimals keep the sign of a value that rounds to zero (-0.000001 gives -0.00000),
    // while 1e-7 gives 0.00000 and 0.123456 rounds to 0.12346.
    EXPECT_EQ (curveText::fromPoints ({ { 0.0f, -0.000001f, -1.0f }, { 1.0f, 1e-7f, 0.123456f } }),
               "0.00000:-0.00000:-1.00000,1.00000:0.00000:0.12346");
}

namespace
{
/** The lane text written and read the plain way, one juce::String per number and per field. */
/** The same floats to the bit, so that the sign of a zero counts too. */
bool identicalPoints (const std::vector<CurvePoint>& a, const std::vector<CurvePoint>& b)
{
    // memcmp compares bit patterns, so 0.0 and -0.0 differ; the empty check avoids calling memcmp
    // on empty vectors.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (CurvePoint)) == 0);
}

juce::String referenceText (const std::vector<CurvePoint>& points)
{
    juce::StringArray items;
    for (const auto& p : points)
        items.add (juce::String ((double) p.x, 5) + ":" + juce::String ((double) p.y, 5) + ":" + juce::String ((double) p.curvature, 5));
    return items.joinIntoString (",");
}

std::vector<CurvePoint> referencePoints (const juce::String& text)
{
    juce::StringArray items;
    items.addTokens (text, ",", "");
    std::vector<CurvePoint> points;
    for (const auto& item : items)
    {
        juce::StringArray fields;
        fields.addTokens (item, ":", "");
        // Items without exactly three fields are dropped, and so are items with a non-finite
        // field. This reference neither sorts nor clamps, so matching it bit for bit means
        // toPoints returns the remaining items in text order and unclamped.
        if (fields.size() != 3)
            continue;
        const CurvePoint p { fields[0].getFloatValue(), fields[1].getFloatValue(), fields[2].getFloatValue() };
        if (std::isfinite (p.x) && std::isfinite (p.y) && std::isfinite (p.curvature))
            points.push_back (p);
    }
    return points;
}
} // namespace

TEST (SavedState, LaneTextMatchesThePlainWayOfWritingAndReadingIt)
{
    // The fixed seed makes every run draw the same cases; pick(n) gives 0 to n-1.
    std::mt19937 random (99);
    auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };
    const float specials[] = { 0.0f, -0.0f, 1.0f, -1.0f, 0.000005f, -0.000005f, 0.123455f, 1e-7f, -1e-7f, 0.999995f, 3.0e9f, -3.0e38f };

    for (int round = 0; round < 300; ++round)
    {
        // Up to 39 points. About one value in four comes from the special list, which holds signed
        // zeros, values near a five-decimal rounding boundary and values far outside -2..2.
        std::vector<CurvePoint> points ((size_t) pick (40));
        for (auto& p : points)
            for (float* v : { &p.x, &p.y, &p.curvature })
                *v = pick (4) == 0 ? specials[pick (12)] : std::uniform_real_distribution<float> (-2.0f, 2.0f) (random);

        const auto text = curveText::fromPoints (points);
        ASSERT_EQ (text, referenceText (points));
        ASSERT_TRUE (identicalPoints (curveText::toPoints (text), referencePoints (text)));
    }

    // Texts that are not what the writer makes: every reading rule must still match.
    const char* pieces[] = { "0.5", ":", ",", "", " 1", "-2e3", "1e", "x", "nan", "inf", "-inf", "0:0:0", "::", ",,", "+.5", "\xc3\xa9",
                             "1.2.3", "  ", "0x10", "-0.00000", "0.00000", "-0", "-0.0", "0", "12345.67890", "-1.5", "5.", ".5", "-", "0.1234567890123456789", "00012.5000", "99999999999999999999999999999999999999999999999999999999999999999999999" };
    for (int round = 0; round < 20000; ++round)
    {
        juce::String text;
        // Each text joins 0 to 11 random pieces, giving items with missing, extra or malformed
        // fields.
        for (int n = pick (12); --n >= 0;)
            text += juce::String::fromUTF8 (pieces[pick ((int) std::size (pieces))]);
        ASSERT_TRUE (identicalPoints (curveText::toPoints (text), referencePoints (text))) << text;
    }
}

TEST (SavedState, RoundTripRestoresParametersAndCurves)
{
    TessavoHostProcessor source;
    setParameter (source, "window", 7.25f);
    setParameter (source, "threshold", 1234.0f);
    setParameter (source, "playback_only", 0.0f);
    setParameter (source, "phrase_low", 42.0f);
    setParameter (source, "slot2_vol", -12.5f);
    setParameter (source, "lane6_mode", 1.0f);
    setParameter (source, "lane7_variation", 3.0f);

    // Values such as 0.333333 and 0.123456 need rounding, so the curve comparison below allows
    // 0.000005, half of the last saved decimal; saving the restored processor must still give
    // identical bytes.
    for (int lane = 0; lane < 8; ++lane)
        setCurvePoints (source.engine.lanes[(size_t) lane],
                        { { 0.0f, 0.1f * (float) lane, 0.333333f }, { 0.123456f, 0.987654f, -0.5f }, { 1.0f, 0.2f, 0.0f } });

    TessavoHostProcessor target;
    restore (target, stateOf (source));

    // lane0_on is compared untouched, as a default that must survive the round trip too.
    for (const auto* id : { "window", "threshold", "playback_only", "phrase_low", "slot2_vol", "lane6_mode", "lane7_variation", "lane0_on" })
        EXPECT_FLOAT_EQ (valueOf (target, id), valueOf (source, id)) << id;

    for (int lane = 0; lane < 8; ++lane)
        EXPECT_TRUE (samePoints (pointsOf (target.engine.lanes[(size_t) lane]),
                                 pointsOf (source.engine.lanes[(size_t) lane]), 0.000005f)) << lane;

    // What was restored saves to the very same bytes again.
    EXPECT_EQ (stateOf (target), stateOf (source));
}

TEST (SavedState, LaneTextReadingRules)
{
    // A default-constructed Lane supplies the curve that is kept when the text yields fewer than
    // two points.
    const std::vector<CurvePoint> defaultCurve = Lane().points;
    struct Case
    {
        const char* what;
        juce::String text;
        std::vector<CurvePoint> expected;
    };

    // In every expected list with two or more points, the first x is 0 and the last is 1.
    // Out-of-range input is clamped to 0..1 for x and y and to -1..1 for curvature, so -3:1.5:-3
    // becomes 0:1:-1 and x 7 becomes 1.
    const Case cases[] = {
        { "flat", "0:0.5:0,1:0.5:0", { { 0, 0.5f, 0 }, { 1, 0.5f, 0 } } },
        { "one point keeps the curve", "0.5:1:0", defaultCurve },
        { "empty text keeps the curve", "", defaultCurve },
        { "reversed points are sorted", "1:1:0,0:0:0", { { 0, 0, 0 }, { 1, 1, 0 } } },
        { "fields without numbers read as 0", "0:0:0,x:y:z", { { 0, 0, 0 }, { 1, 0, 0 } } },
        { "two- and four-field items are skipped", "0:0.2:0,0.5:0.5,0:1:0:1,1:0.4:0", { { 0, 0.2f, 0 }, { 1, 0.4f, 0 } } },
        { "empty items between commas are skipped", "0:0.1:0,,1:0.9:0", { { 0, 0.1f, 0 }, { 1, 0.9f, 0 } } },
        { "leading white space and trailing junk", " 0:0.25abc: 0.5,1:0.75:-0.5x", { { 0, 0.25f, 0.5f }, { 1, 0.75f, -0.5f } } },
        { "out-of-range values are clamped", "-3:1.5:-3,0.5:-2:9,7:0.5:0", { { 0, 1, -1 }, { 0.5f, 0, 1 }, { 1, 0.5f, 0 } } },
        { "not-a-number and infinity are skipped", "0:nan:0,0:0.3:0,inf:0.5:0,1:0.6:-inf,1:0.7:0", { { 0, 0.3f, 0 }, { 1, 0.7f, 0 } } },
        { "non-finite items leaving one point keep the curve", "0:nan:0,1:0.5:0", defaultCurve },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TessavoHostProcessor p;
        // Only lane 3's text is replaced; lane 2 must keep the default, so the change stays within
        // its lane.
        restore (p, stateWithLaneText ("lane3", c.text));
        EXPECT_TRUE (samePoints (pointsOf (p.engine.lanes[3]), c.expected, 1e-6f));
        EXPECT_TRUE (samePoints (pointsOf (p.engine.lanes[2]), defaultCurve));
    }
}

TEST (SavedState, MissingCurvesKeepTheCurvesAndStillRestoreParameters)
{
    TessavoHostProcessor source;
    setParameter (source, "window", 3.0f);
    auto xml = xmlOf (stateOf (source));
    // Without CURVES the parameters are still applied, and the target's own lane 0 curve stays as
    // it was instead of returning to the default.
    xml->removeChildElement (xml->getChildByName ("CURVES"), true);

    TessavoHostProcessor target;
    setCurvePoints (target.engine.lanes[0], { { 0, 0.1f, 0 }, { 1, 0.2f, 0 } });
    restore (target, containerOf (*xml));

    EXPECT_FLOAT_EQ (valueOf (target, "window"), 3.0f);
    EXPECT_TRUE (samePoints (pointsOf (target.engine.lanes[0]), { { 0, 0.1f, 0 }, { 1, 0.2f, 0 } }));
}

TEST (SavedState, RootNameDoesNotMatter)
{
    TessavoHostProcessor source;
    setParameter (source, "phrase_octave", 33.0f);
    auto xml = xmlOf (stateOf (source));
    // The restore reads the tree whatever its root is called.
    xml->setTagName ("SOMETHING_ELSE");

    TessavoHostProcessor target;
    restore (target, containerOf (*xml));
    EXPECT_FLOAT_EQ (valueOf (target, "phrase_octave"), 33.0f);
}

namespace
{
/** A saved state with elements nested inside "PARAMS" so that the deepest lies at this depth. */
juce::MemoryBlock stateNestedTo (const juce::MemoryBlock& state, int depth)
{
    juce::String open, close;
    // depth - 1 DEEP elements go inside PARAMS, so, counting PARAMS as level 1, the deepest lies
    // at the given depth. They are inserted just before the closing PARAMS tag of the single-line
    // text.
    for (int i = 1; i < depth; ++i)
    {
        open << "<DEEP>";
        close << "</DEEP>";
    }
    const auto text = xmlOf (state)->toString (juce::XmlElement::TextFormat().singleLine());
    return test::containerOfText (text.replace ("</PARAMS>", open + close + "</PARAMS>"));
}
} // namespace

TEST (SavedState, UnreadableDataChangesNothing)
{
    TessavoHostProcessor source;
    setParameter (source, "window", 9.0f);
    setCurvePoints (source.engine.lanes[1], { { 0, 0, 0 }, { 1, 1, 0 } });
    const auto good = stateOf (source);

    std::vector<std::pair<std::string, juce::MemoryBlock>> cases;
    cases.emplace_back ("empty", juce::MemoryBlock());
    cases.emplace_back ("plain XML without the header", juce::MemoryBlock ("<PARAMS/>", 9));

    auto tooLong = good;
    // Byte 5 is the second byte of the little-endian length, so adding 1 raises the length by 256,
    // past the real text.
    static_cast<uint8_t*> (tooLong.getData())[5] += 1;
    cases.emplace_back ("header with a length beyond the data", tooLong);

    auto tooShort = good;
    // Byte 4 is the length's lowest byte; lowering it by 40 makes the header claim less text than
    // follows.
    static_cast<uint8_t*> (tooShort.getData())[4] -= 40;
    cases.emplace_back ("header with a length that cuts the text", tooShort);

    auto invalidText = good;
    // Offset 200 lies inside the text, past the eight header bytes.
    static_cast<uint8_t*> (invalidText.getData())[200] = 0xF8;
    cases.emplace_back ("text that is not UTF-8", invalidText);

    juce::MemoryBlock broken;
    {
        juce::MemoryOutputStream out (broken, false);
        // The PARAM tag is never closed.
        const juce::String text = "<?xml version=\"1.0\"?><PARAMS><PARAM id=\"window\" value=\"1\"";
        out.writeInt (0x21324356);
        out.writeInt (text.getNumBytesAsUTF8());
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
    }
    cases.emplace_back ("broken XML", broken);

    // JUCE's XML reader cuts this overlong character in half and would keep "PARAMS\xe0" as the
    // root's name; such a tree would save to a state that can never be read back.
    juce::MemoryBlock cutName;
    {
        const char text[] = "<?xml version=\"1.0\"?><PARAMS\xe0\x80\xb2\0<PARAM id=\"window\" value=\"1\"/></PARAMS>";
        juce::MemoryOutputStream out (cutName, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) sizeof (text) - 1);
        out.write (text, sizeof (text) - 1);
        out.writeByte (0);
    }
    cases.emplace_back ("a name with half a character", cutName);

    // Cuts at 1, 8 and 9 bytes end inside the header, right after it, or one byte into the text;
    // the others halve the block or drop its last two bytes.
    for (size_t cut : { (size_t) 1, (size_t) 8, (size_t) 9, good.getSize() / 2, good.getSize() - 2 })
        cases.emplace_back ("truncated to " + std::to_string (cut), juce::MemoryBlock (good.getData(), cut));

    // Text that JUCE's reader would recurse through until the stack overflows, or stall on.
    cases.emplace_back ("30000 nested elements", stateNestedTo (good, 30000));
    cases.emplace_back ("one level deeper than accepted", stateNestedTo (good, xmlTextCheck::deepestNesting + 1));

    // The same with every "<" and ">" written as an overlong UTF-8 form, which JUCE's reader
    // decodes to markup.
    {
        auto text = xmlOf (good)->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
        std::string deep;
        for (int i = 0; i < 30000; ++i)
            deep += "\xc0\xbc" "DEEP\xc0\xbe";
        text.insert (text.rfind ("</PARAMS>"), deep);

        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        cases.emplace_back ("30000 elements opened by overlong characters", out.getMemoryBlock());
    }

    auto withDescription = xmlOf (good);
    // The INSTRUMENT element goes under the RACK's second child element.
    auto* instrument = withDescription->getChildByName ("RACK")->getChildElement (1)->createNewChildElement ("INSTRUMENT");
    // Each six-character unit escapes to 27 bytes (&lt; &gt; &quot; &amp; &lt; &gt;), and 1800000
    // / 27 = 66666 units make about 1.8 MB of saved text.
    instrument->setAttribute ("description", juce::String::repeatedString ("<>\"&<>", 1800000 / 27));   // 1.8 MB of escapes
    instrument->setAttribute ("state", "0.");
    cases.emplace_back ("escape-heavy description", containerOf (*withDescription));

    std::mt19937 random (1234);
    // 4096 random bytes from a fixed seed, so the same noise is tried on every run.
    juce::MemoryBlock noise (4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        static_cast<uint8_t*> (noise.getData())[i] = (uint8_t) random();
    cases.emplace_back ("random bytes", noise);

    for (const auto& [what, data] : cases)
    {
        SCOPED_TRACE (what);
        TessavoHostProcessor target;
        setCurvePoints (target.engine.lanes[1], { { 0, 0.4f, 0 }, { 1, 0.6f, 0 } });
        // Each case restores into a target that has its own lane 1 curve, and compares the saved
        // bytes before and after. Equal bytes mean the bad data changed no parameter, curve or
        // rack content.
        const auto before = stateOf (target);
        restore (target, data);
        EXPECT_EQ (stateOf (target), before);
    }
}

TEST (SavedState, HugeLaneTextIsReadWithoutHarm)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < 100000; ++i)
        out << (i % 7 == 0 ? "junk," : "0.5:nan:1,") << juce::String (i / 100000.0, 5) << ":0.5:0,";
    const auto text = out.toString();

    TessavoHostProcessor p;
    restore (p, stateWithLaneText ("lane4", text));
    const auto points = pointsOf (p.engine.lanes[4]);
    EXPECT_EQ (points.size(), 100000u);
    EXPECT_EQ (points.front().x, 0.0f);
    EXPECT_EQ (points.back().x, 1.0f);
    EXPECT_TRUE (allFinite (p));
}

// A long randomized mutation of valid states: no crash, and no curve ever holds a non-finite number.
TEST (SavedState, MutatedStatesNeverCrashOrPoisonACurve)
{
    TessavoHostProcessor source;
    const auto good = stateOf (source);
    const auto goodText = xmlOf (good)->toString (juce::XmlElement::TextFormat().singleLine());

    const char* const fragments[] = { "nan", "inf", "-inf", "1e39", ":", ",", "\"", "<", ">", "&amp;", "RACK", "HOSTED",
                                      "CURVES", "lane3=\"", "0:0:0", "-", "9999999999", "SLOT", "index=\"-1\"" };
    std::mt19937 random (20261217);

    for (int iteration = 0; iteration < 3000; ++iteration)
    {
        juce::MemoryBlock data;
        if (iteration % 2 == 0)
        {
            auto text = goodText;
            // Even iterations make 1 to 4 text edits. Each edit inserts a fragment at a random
            // place and, one time in three, replaces up to 11 characters there.
            for (int edits = 1 + (int) (random() % 4); edits > 0; --edits)
            {
                const int at = (int) (random() % (uint32_t) text.length());
                const int len = (int) (random() % 12);
                text = text.replaceSection (at, random() % 3 == 0 ? len : 0, fragments[random() % std::size (fragments)]);
            }
            juce::MemoryOutputStream out (data, false);
            out.writeInt (0x21324356);
            out.writeInt (text.getNumBytesAsUTF8());
            out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
            out.writeByte (0);
        }
        else
        {
            data = good;
            auto* bytes = static_cast<uint8_t*> (data.getData());
            // Odd iterations overwrite 1 to 8 random bytes of the binary state, the header
            // included.
            for (int flips = 1 + (int) (random() % 8); flips > 0; --flips)
                bytes[random() % data.getSize()] = (uint8_t) random();
        }

        TessavoHostProcessor target;
        restore (target, data);
        // Each iteration uses a fresh target; the only requirement is that every curve stays
        // finite.
        ASSERT_TRUE (allFinite (target)) << iteration;
    }
}

// Saving while the audio thread runs and the message thread edits curves must not race.
TEST (SavedState, SavingWhileProcessingAndEditingCurves)
{
    TessavoHostProcessor p;
    FakePlayHead head;
    p.setPlayHead (&head);
    prepare (p, 48000.0, 64);

    std::atomic<bool> stop { false };
    // Audio thread: repeated 64-sample blocks, each with one note-on whose pitch and offset change
    // every block.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        int i = 0;
        while (! stop)
        {
            midi.clear();
            const juce::uint8 note[] = { 0x90, (juce::uint8) (40 + i % 40), 100 };
            midi.addEvent (note, 3, i % 64);
            p.processBlock (buffer, midi);
            ++i;
        }
    });

    // Editor thread: replaces a random lane's curve with two points, as fast as it can.
    std::thread editor ([&]
    {
        std::mt19937 random (7);
        while (! stop)
            setCurvePoints (p.engine.lanes[random() % 8], { { 0, (float) (random() % 100) / 100.0f, 0 }, { 1, 0.5f, 0.25f } });
    });

    // The main thread saves 300 times while both threads run, and every save must parse back as
    // XML.
    for (int i = 0; i < 300; ++i)
    {
        const auto block = stateOf (p);
        ASSERT_NE (xmlOf (block), nullptr);
    }

    // Both threads are stopped and joined before the play head they use is detached.
    stop = true;
    audio.join();
    editor.join();
    p.setPlayHead (nullptr);
}

// Every input that the state fuzzer kept (and the seeds it started from) is replayed here.
TEST (SavedState, FuzzCorpusReplaysWithoutHarm)
{
    const juce::File corpus (juce::String (TESSAVO_SOURCE_DIR) + "/tests/fuzz/corpus");
    const auto files = corpus.findChildFiles (juce::File::findFiles, false);
    // The test fails if the corpus directory holds no files, so an empty corpus cannot pass
    // silently.
    ASSERT_FALSE (files.isEmpty());

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName());
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));

        TessavoHostProcessor p;
        restore (p, data);
        EXPECT_TRUE (allFinite (p));
        // A state restored from corpus data must still save to a readable container.
        EXPECT_NE (xmlOf (stateOf (p)), nullptr);
    }
}

TEST (SavedState, NestingAtTheDeepestAcceptedLevelIsApplied)
{
    TessavoHostProcessor source;
    setParameter (source, "window", 9.0f);
    setCurvePoints (source.engine.lanes[2], { { 0, 0.1f, 0 }, { 1, 0.9f, 0 } });

    TessavoHostProcessor target;
    // Exactly deepestNesting levels is accepted, and its parameters and curves are applied;
    // UnreadableDataChangesNothing shows that one level more is refused.
    restore (target, stateNestedTo (stateOf (source), xmlTextCheck::deepestNesting));
    EXPECT_EQ (valueOf (target, "window"), 9.0f);
    EXPECT_TRUE (samePoints (pointsOf (target.engine.lanes[2]), pointsOf (source.engine.lanes[2])));
}
