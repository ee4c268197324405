/*
 * Formats a controller number as text, appending JUCE's controller name only within 0..127 and
 * only when that name is non-empty.
 */
#include "CcDisplayName.h"

#include <juce_audio_basics/juce_audio_basics.h>

juce::String ccDisplayName (int cc)
{
    juce::String text (cc);

    if (cc >= 0 && cc < 128)
    {
        const char* name = juce::MidiMessage::getControllerName (cc);
        if (name != nullptr && *name != 0)
            text << juce::String::fromUTF8 (" \xc2\xb7 ") << name;
    }

    return text;
}
