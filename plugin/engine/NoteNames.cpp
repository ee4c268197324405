/*
 * Converts between MIDI note numbers and note names with middle C as C4. Parsing reads a letter,
 * an optional sharp or flat, an optional minus sign and the octave digits, and rejects any text or
 * result outside 0..127. Formatting is left to juce::MidiMessage.
 */
#include "NoteNames.h"

#include <juce_audio_basics/juce_audio_basics.h>

int noteNumberFromName (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return -1;

    int semitone = 0;
    switch (juce::CharacterFunctions::toUpperCase (trimmed[0]))
    {
        case 'C': semitone = 0;  break;
        case 'D': semitone = 2;  break;
        case 'E': semitone = 4;  break;
        case 'F': semitone = 5;  break;
        case 'G': semitone = 7;  break;
        case 'A': semitone = 9;  break;
        case 'B': semitone = 11; break;
        default:  return -1;
    }

    int pos = 1;
    if (trimmed.length() > 1)
    {
        // Only a lowercase b is a flat: "Cb-1" gives semitone -1 and octave -1, so the note is -1
        // + 0 * 12 = -1, which is rejected.
        if (trimmed[1] == '#')      { ++semitone; ++pos; }
        else if (trimmed[1] == 'b') { --semitone; ++pos; }
    }

    bool negative = false;
    if (trimmed[pos] == '-')
    {
        negative = true;
        ++pos;
    }

    const auto digits = trimmed.substring (pos);
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return -1;

    // Read the octave digit by digit and stop as soon as no note in 0..127 can result, so that
    // very long numbers never wrap around into range.
    int64_t octave = 0;
    for (auto c : digits)
    {
        octave = octave * 10 + (c - '0');
        if (octave > 11)
            return -1;
    }

    if (negative)
        octave = -octave;

    // Example: "F#1" gives semitone 6 and octave 1, so 6 + 2 * 12 = 30.
    const auto note = (int64_t) semitone + (octave + 1) * 12;
    return (note >= 0 && note <= 127) ? (int) note : -1;
}

juce::String noteNameFromNumber (int noteNumber)
{
    return juce::MidiMessage::getMidiNoteName (noteNumber, true, true, 4);
}
