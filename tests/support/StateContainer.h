#pragma once

#include <juce_core/juce_core.h>

namespace test
{
/** JUCE's binary XML container ("VC2!", length, text, zero) around document text as it stands,
    for texts JUCE's writer would not make (or would recurse through as its reader does). */
inline juce::MemoryBlock containerOfText (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace test
