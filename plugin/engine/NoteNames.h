#pragma once

#include <juce_core/juce_core.h>

/** The MIDI note number of a note name such as "C4", "F#1", "Db-1" (middle C = C4 = 60),
    or -1 for text that is not a note name in 0..127. */
int noteNumberFromName (const juce::String& text);

/** The note name of a MIDI note number, with sharps and middle C = C4. */
juce::String noteNameFromNumber (int noteNumber);
