#include "XmlTextCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace xmlTextCheck
{
namespace
{
// The magic number that starts JUCE's binary XML container ("VC2!" little-endian).
constexpr uint32_t containerMagic = 0x21324356;
constexpr size_t containerHeaderBytes = 8;

bool isSpace (char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// The characters of a name as JUCE's reader takes them, limited to ASCII: a name with any other
// character is refused rather than left to JUCE's locale-dependent reading.
bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '_' || c == '-' || c == ':' || c == '.';
}

// How many bytes JUCE's writer uses for one character of an attribute value: characters it
// leaves alone take one, every other is written as an escape.
size_t writtenLength (uint32_t c)
{
    static const auto leftAlone = []
    {
        std::array<bool, 128> table {};
        for (int i = 0; i < 128; ++i)
            table[(size_t) i] = (i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z') || (i >= '0' && i <= '9')
                             || (i != 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", i) != nullptr);
        return table;
    }();

    if (c < 128 && leftAlone[c])
        return 1;

    switch (c)
    {
        case '&': return 5;   // &amp;
        case '"': return 6;   // &quot;
        case '<':
        case '>': return 4;   // &lt; &gt;
        default:
        {
            size_t digits = 1;
            for (auto n = c; n >= 10; n /= 10)
                ++digits;
            return 3 + digits;   // &#N;
        }
    }
}

/** Well-formed UTF-8 in the strict sense: no overlong forms, no surrogates, nothing above
    U+10FFFF. JUCE's own check lets overlong forms through, and its reader decodes those to the
    ASCII characters they stand for: an overlong "<" would open an element that a check of the
    bytes never saw. */
bool isStrictUtf8 (const unsigned char* text, size_t length)
{
    for (size_t i = 0; i < length;)
    {
        const auto lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;   // the range of the byte after the lead

        if (lead >= 0xC2 && lead <= 0xDF)      extra = 1;
        else if (lead == 0xE0)                 { extra = 2; low = 0xA0; }
        else if (lead == 0xED)                 { extra = 2; high = 0x9F; }
        else if (lead >= 0xE1 && lead <= 0xEF) extra = 2;
        else if (lead == 0xF0)                 { extra = 3; low = 0x90; }
        else if (lead == 0xF4)                 { extra = 3; high = 0x8F; }
        else if (lead >= 0xF1 && lead <= 0xF3) extra = 3;
        else                                   return false;

        if (length - i <= extra || text[i + 1] < low || text[i + 1] > high)
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((text[i + k] & 0xC0) != 0x80)
                return false;

        i += extra + 1;
    }
    return true;
}

class Scanner
{
public:
    Scanner (const char* text, const char* textEnd) : p (text), end (textEnd) {}

    bool document()
    {
        // The XML declaration is read like any processing instruction.
        if (! skipSpace() || ! opensElement())
            return false;

        for (int depth = 0;;)
        {
            ++p;                                // the "<" of an element
            name();
            if (++depth > deepestNesting)
                return false;

            bool hasContent = false;
            for (;;)
            {
                if (! skipSpace() || p == end)
                    return false;
                if (*p == '>')
                {
                    ++p;
                    hasContent = true;
                    break;
                }
                if (*p == '/')
                {
                    if (end - p < 2 || p[1] != '>')
                        return false;
                    p += 2;
                    break;
                }
                if (! attribute())
                    return false;
            }

            if (! hasContent)
                --depth;

            // Content up to the next element that opens; done when the outermost one closes.
            for (;;)
            {
                if (depth == 0)
                    return true;
                if (! skipSpace() || p == end)
                    return false;

                if (*p != '<')
                {
                    if (! text())
                        return false;
                }
                else if (startsWith ("</"))
                {
                    if (! skipPast (">"))
                        return false;
                    --depth;
                }
                else if (startsWith ("<![CDATA["))
                {
                    p += 9;
                    if (! skipPast ("]]>"))
                        return false;
                }
                else if (opensElement())
                {
                    break;
                }
                else
                {
                    return false;   // a document type, or markup JUCE would not read as ours
                }
            }
        }
    }

private:
    const char* p;
    const char* const end;

    bool startsWith (const char* s) const
    {
        const auto n = std::strlen (s);
        return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
    }

    bool startsWithIgnoringCase (const char* s) const
    {
        const auto n = std::strlen (s);
        if ((size_t) (end - p) < n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[i]) != (juce::juce_wchar) s[i])
                return false;
        return true;
    }

    bool opensElement() const
    {
        return end - p >= 2 && p[0] == '<' && isNameChar (p[1]);
    }

    bool skipPast (const char* terminator)
    {
        const auto n = std::strlen (terminator);
        const auto* found = std::search (p, end, terminator, terminator + n);
        if (found == end)
            return false;
        p = found + n;
        return true;
    }

    /** White space, comments and processing instructions, which JUCE's reader skips alike. */
    bool skipSpace()
    {
        for (;;)
        {
            while (p < end && isSpace (*p))
                ++p;

            if (startsWith ("<!--"))
            {
                p += 4;
                if (! skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                p += 2;
                if (! skipPast ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool name()
    {
        const auto* start = p;
        while (p < end && isNameChar (*p))
            ++p;
        return p != start;
    }

    /** One escape, giving the character it stands for. Only the five named escapes and character
        numbers are accepted: for any other JUCE's reader would run on to the next ";" anywhere in
        the text, or past the end of the text. */
    bool escape (uint32_t& character)
    {
        ++p;   // "&"

        const std::pair<const char*, char> named[] = { { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' } };
        for (const auto& [text, c] : named)
        {
            if (startsWithIgnoringCase (text))
            {
                p += std::strlen (text);
                character = (uint32_t) c;
                return true;
            }
        }

        if (p == end || *p != '#')
            return false;
        ++p;

        const bool hex = p < end && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;

        const int base = hex ? 16 : 10;
        const int mostDigits = hex ? 8 : 12;
        uint64_t code = 0;
        int digits = 0;

        for (; p < end && *p != ';'; ++p)
        {
            const int value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p)
                                  : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
            if (value < 0 || ++digits > mostDigits)
                return false;
            code = code * (uint64_t) base + (uint64_t) value;
        }

        if (p == end || digits == 0 || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;

        ++p;   // ";"
        character = (uint32_t) code;
        return true;
    }

    /** The next character of text already known to be valid UTF-8. */
    uint32_t character()
    {
        const auto lead = (unsigned char) *p++;
        if (lead < 0x80)
            return lead;

        const int extra = lead >= 0xF0 ? 3 : (lead >= 0xE0 ? 2 : 1);
        uint32_t c = lead & (0x3Fu >> extra);
        for (int i = 0; i < extra && p < end; ++i)
            c = (c << 6) | ((unsigned char) *p++ & 0x3Fu);
        return c;
    }

    bool attribute()
    {
        if (! name() || ! skipSpace() || p == end || *p != '=')
            return false;
        ++p;
        if (! skipSpace() || p == end || (*p != '"' && *p != '\''))
            return false;

        const char quote = *p++;
        const auto* start = p;
        size_t written = 0;
        bool escapedHere = false, escapedWhenWritten = false;

        while (p < end && *p != quote)
        {
            uint32_t c = 0;
            if (*p == '&')
            {
                escapedHere = true;
                if (! escape (c))
                    return false;
            }
            else
            {
                c = character();
            }

            const auto length = writtenLength (c);
            written += length;
            escapedWhenWritten = escapedWhenWritten || length > 1;

            // Limited as it stands and as it would be written again, so that a state that is
            // read also saves to one that can be read.
            if ((escapedHere && (size_t) (p - start) > longestEscapedValue) || (escapedWhenWritten && written > longestEscapedValue))
                return false;
        }

        if (p == end)
            return false;

        ++p;
        return true;
    }

    /** Text between tags, up to the next "<" (JUCE collects it in a stream, in linear time). */
    bool text()
    {
        while (p < end && *p != '<')
        {
            if (*p == '&')
            {
                uint32_t ignored = 0;
                if (! escape (ignored))
                    return false;
            }
            else
            {
                ++p;
            }
        }
        return p < end;
    }
};
} // namespace

bool isSafeToParse (const char* text, size_t numBytes)
{
    if (text == nullptr)
        return false;

    // JUCE's reader stops at the first zero byte.
    const auto* end = static_cast<const char*> (std::memchr (text, 0, numBytes));
    if (end == nullptr)
        end = text + numBytes;

    if (! isStrictUtf8 (reinterpret_cast<const unsigned char*> (text), (size_t) (end - text)))
        return false;

    return Scanner (text, end).document();
}

bool isSafeContainer (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes <= containerHeaderBytes)
        return true;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != containerMagic)
        return true;

    // The text JUCE takes: as many bytes as the header says, or as the block holds.
    const auto claimed = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (claimed <= 0)
        return true;

    return isSafeToParse (bytes + containerHeaderBytes, std::min ((size_t) claimed, numBytes - containerHeaderBytes));
}
} // namespace xmlTextCheck
