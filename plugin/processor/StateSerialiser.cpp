#include "StateSerialiser.h"

#include "XmlTextCheck.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace curveText
{
namespace
{
constexpr int decimalPlaces = 5;

// Room for one number written with five decimals: a sign, the integer digits of any float, the
// point and the decimals.
constexpr size_t longestNumber = 64;

void appendNumber (std::string& text, float value)
{
    // Locale-independent fixed notation, exactly as "%.5f" writes it in the C locale.
    char buffer[longestNumber];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), (double) value, std::chars_format::fixed, decimalPlaces);
    text.append (buffer, result.ptr);
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

/** A field of the form the writer makes (an optional "-", digits, optionally "." and digits; at
    most 15 digits) and not zero: every correct reading gives the double nearest to it, JUCE's
    as well. */
bool readPlainNumber (const char* begin, const char* end, float& value)
{
    constexpr int mostDigits = 15;
    const char* q = begin < end && *begin == '-' ? begin + 1 : begin;
    const char* const integerStart = q;
    while (q < end && isDigit (*q))
        ++q;
    if (q == integerStart)
        return false;

    if (q < end && *q == '.')
    {
        const char* const fractionStart = ++q;
        while (q < end && isDigit (*q))
            ++q;
        if (q == fractionStart)
            return false;
    }

    if (q != end || std::count_if (integerStart, end, isDigit) > mostDigits)
        return false;

    // A zero is left to JUCE's reading, whose sign for "-0" and "-0.0" differs.
    double d = 0.0;
    const auto result = std::from_chars (begin, end, d);
    if (result.ec != std::errc() || result.ptr != end || d == 0.0)
        return false;

    value = (float) d;
    return true;
}

/** A field read as juce::String::getFloatValue reads it, without making a string of it. */
float fieldValue (const char* begin, const char* end)
{
    if (float value = 0.0f; readPlainNumber (begin, end, value))
        return value;

    const auto length = (size_t) (end - begin);
    if (length >= longestNumber)
        return juce::String::fromUTF8 (begin, (int) length).getFloatValue();

    char field[longestNumber];
    std::memcpy (field, begin, length);
    field[length] = 0;
    return (float) juce::CharacterFunctions::getDoubleValue (juce::CharPointer_UTF8 (field));
}
} // namespace

// Both directions work on the UTF-8 bytes directly: a lane may carry a hundred thousand points,
// and a string per point and field made saving and restoring such a state take seconds.
juce::String fromPoints (const std::vector<CurvePoint>& points)
{
    std::string text;
    text.reserve (points.size() * 3 * 10);

    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i > 0)
            text += ',';
        appendNumber (text, points[i].x);
        text += ':';
        appendNumber (text, points[i].y);
        text += ':';
        appendNumber (text, points[i].curvature);
    }

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::vector<CurvePoint> toPoints (const juce::String& text)
{
    std::vector<CurvePoint> points;
    if (text.isEmpty())
        return points;

    const char* const begin = text.toRawUTF8();
    const char* const end = begin + text.getNumBytesAsUTF8();
    points.reserve ((size_t) std::count (begin, end, ',') + 1);

    // Items are split at every ",", fields at every ":"; an item of exactly three fields is a point.
    for (const char* item = begin;;)
    {
        const char* const itemEnd = std::find (item, end, ',');
        const char* const firstColon = std::find (item, itemEnd, ':');
        const char* const secondColon = firstColon == itemEnd ? itemEnd : std::find (firstColon + 1, itemEnd, ':');

        if (secondColon != itemEnd && std::find (secondColon + 1, itemEnd, ':') == itemEnd)
        {
            const CurvePoint p { fieldValue (item, firstColon), fieldValue (firstColon + 1, secondColon),
                                 fieldValue (secondColon + 1, itemEnd) };

            // JUCE's number reading accepts "nan" and "inf"; such a point would poison every value
            // the lane computes, so it is dropped like any other unusable item.
            if (std::isfinite (p.x) && std::isfinite (p.y) && std::isfinite (p.curvature))
                points.push_back (p);
        }

        if (itemEnd == end)
            break;
        item = itemEnd + 1;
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
    // truncated state, and text it cannot read safely (see XmlTextCheck) is refused before it
    // reaches the reader.
    const auto* bytes = static_cast<const char*> (data);
    const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0 || length > sizeInBytes - headerBytes)
        return {};

    if (! xmlTextCheck::isSafeToParse (bytes + headerBytes, (size_t) length))
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! holdsOnlyValidText (*xml))
        return {};

    return xml;
}
