#pragma once

#include <cstddef>

/** Checks XML text from a saved state before JUCE's XML reader is given it. That reader recurses
    once per nesting level (a few thousand levels overflow a host thread's stack), reads past the
    end of text that is not valid UTF-8, and takes time quadratic in the length of an attribute
    value that holds escapes. The check walks the text once, without recursion, and accepts only
    what JUCE writes itself: one element with its attributes, text, comments and character data,
    nested no deeper than any saved state of this plug-in or of a hosted plug-in. */
namespace xmlTextCheck
{
/** The deepest nesting accepted. A saved state nests four deep (PARAMS, RACK, SLOT, INSTRUMENT),
    a hosted plug-in's state two deep and a plug-in description one deep; 64 levels stay far below
    what JUCE's reader can recurse through on the smallest thread stack. */
constexpr int deepestNesting = 64;

/** The longest accepted attribute value that holds escapes, in bytes, both as it stands in the
    text and as JUCE would write it again. The only such value in a real state is a plug-in's
    description, about 1 KB (a long file path included, well under 32 KB). */
constexpr size_t longestEscapedValue = 64 * 1024;

/** True when JUCE's XML reader may be given this text: the bytes up to the first zero byte (or
    all of them) are well-formed UTF-8 (no overlong forms, which that reader would decode to
    markup) and hold one element as described above, with every escape one of the five named ones
    or a character number, and no attribute value over the limit. */
bool isSafeToParse (const char* text, size_t numBytes);

/** True when JUCE's reading of this block as its binary XML container ("VC2!", length, text)
    is safe: a block that is not such a container passes, since JUCE reads no XML from it. */
bool isSafeContainer (const void* data, size_t numBytes);
} // namespace xmlTextCheck
