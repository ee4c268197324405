#include "StateSerialiser.h"

#include <cmath>

namespace curveText
{
namespace
{
constexpr int decimalPlaces = 5;

juce::String number (float value)
{
    return juce::String ((double) value, decimalPlaces);
}
} // namespace

juce::String fromPoints (const std::vector<CurvePoint>& points)
{
    juce::StringArray items;
    for (const auto& p : points)
        items.add (number (p.x) + ":" + number (p.y) + ":" + number (p.curvature));

    return items.joinIntoString (",");
}

std::vector<CurvePoint> toPoints (const juce::String& text)
{
    juce::StringArray items;
    items.addTokens (text, ",", "");

    std::vector<CurvePoint> points;
    for (const auto& item : items)
    {
        juce::StringArray fields;
        fields.addTokens (item, ":", "");
        if (fields.size() != 3)
            continue;

        const CurvePoint p { fields[0].getFloatValue(), fields[1].getFloatValue(), fields[2].getFloatValue() };

        // JUCE's number reading accepts "nan" and "inf"; such a point would poison every value
        // the lane computes, so it is dropped like any other unusable item.
        if (! (std::isfinite (p.x) && std::isfinite (p.y) && std::isfinite (p.curvature)))
            continue;

        points.push_back (p);
    }

    return points;
}
} // namespace curveText

namespace
{
bool isValidUtf8 (const juce::String& text)
{
    return juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}

// JUCE's XML reader can cut a multi-byte character in half at the end of a name; a tree holding
// such a name would be written back into the next saved state, which could then never be read.
bool holdsOnlyValidText (const juce::XmlElement& element)
{
    if (! isValidUtf8 (element.getTagName()))
        return false;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! isValidUtf8 (element.getAttributeName (i)) || ! isValidUtf8 (element.getAttributeValue (i)))
            return false;

    for (const auto* child : element.getChildIterator())
        if (! holdsOnlyValidText (*child))
            return false;

    return true;
}
} // namespace

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    constexpr int headerBytes = 8;
    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};

    // JUCE's reader trusts the length field and the text: a length beyond the data means a
    // truncated state, and invalid UTF-8 can make its tokenising run past the end of a string.
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0 || length > sizeInBytes - headerBytes)
        return {};

    if (! juce::CharPointer_UTF8::isValidString (bytes + headerBytes, (int) length))
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! holdsOnlyValidText (*xml))
        return {};

    return xml;
}
