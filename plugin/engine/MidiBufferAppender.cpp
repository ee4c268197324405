/*
 * Appends MIDI events to the end of a juce::MidiBuffer's raw byte storage whenever their position
 * is not before the last stored one, and falls back to addEvent otherwise. storedLength reproduces
 * the byte count that addEvent would store, so both paths leave the same bytes in the buffer. add
 * keeps lastPosition, knownBuffer and knownSize in step with every write. lookUpLastPosition
 * rescans the buffer whenever either of the last two no longer matches, and addAll feeds a source
 * buffer's in-range events through add.
 */
#include "MidiBufferAppender.h"

#include <cstring>
#include <limits>

namespace
{
// juce::MidiBuffer's storage: per event a 32-bit position, a 16-bit byte count, then the bytes.
constexpr int headerBytes = (int) (sizeof (juce::int32) + sizeof (juce::uint16));

/** The length that juce::MidiBuffer::addEvent stores for these bytes (0: nothing is stored). */
int storedLength (const juce::uint8* data, int maxBytes)
{
    if (maxBytes <= 0)
        return 0;

    const unsigned int first = data[0];

    // Sysex runs through the first 0xF7 inclusive, or to maxBytes when there is none: for F0 01 F7
    // 05 with maxBytes 4, i stops at 3.
    if (first == 0xF0 || first == 0xF7)
    {
        int i = 1;
        while (i < maxBytes)
            if (data[i++] == 0xF7)
                break;
        return i;
    }

    if (first == 0xFF)
    {
        if (maxBytes == 1)
            return 1;
        const auto length = juce::MidiMessage::readVariableLengthValue (data + 1, maxBytes - 1);
        // The two leading bytes, plus the variable-length count and the bytes that encode it,
        // capped at maxBytes.
        return juce::jmin (maxBytes, length.value + 2 + length.bytesUsed);
    }

    // A status byte gives its fixed message length, capped so that nothing is read past maxBytes.
    if (first >= 0x80)
        return juce::jmin (maxBytes, juce::MidiMessage::getMessageLengthFromFirstByte ((juce::uint8) first));

    // A leading data byte stores nothing, and add reports that as success.
    return 0;
}
} // namespace

void MidiBufferAppender::lookUpLastPosition (const juce::MidiBuffer& buffer)
{
    // Starting at int's minimum lets any position append to an empty buffer.
    lastPosition = std::numeric_limits<int>::min();
    for (const auto metadata : buffer)
        lastPosition = metadata.samplePosition;

    knownBuffer = &buffer;
    knownSize = buffer.data.size();
}

bool MidiBufferAppender::add (juce::MidiBuffer& buffer, const void* data, int maxBytes, int position)
{
    // A different buffer, or a size changed by a clear or another writer, makes the cached last
    // position unreliable.
    if (&buffer != knownBuffer || buffer.data.size() != knownSize)
        lookUpLastPosition (buffer);

    if (buffer.data.size() > 0 && position < lastPosition)
    {
        // Rare: an event before the last one. JUCE's own search finds its place.
        const bool added = buffer.addEvent (data, maxBytes, position);
        knownSize = buffer.data.size();
        return added;
    }

    const auto* bytes = static_cast<const juce::uint8*> (data);
    const int length = storedLength (bytes, maxBytes);

    if (length <= 0)
        return true;
    // The header keeps the length in 16 bits, so a longer event is refused.
    if (length > std::numeric_limits<juce::uint16>::max())
        return false;

    const int offset = buffer.data.size();
    buffer.data.insertMultiple (offset, 0, headerBytes + length);

    auto* d = buffer.data.begin() + offset;
    juce::writeUnaligned<juce::int32> (d, position);
    juce::writeUnaligned<juce::uint16> (d + sizeof (juce::int32), (juce::uint16) length);
    std::memcpy (d + headerBytes, bytes, (size_t) length);

    knownSize = buffer.data.size();
    lastPosition = position;
    return true;
}

void MidiBufferAppender::addAll (juce::MidiBuffer& destination, const juce::MidiBuffer& source, int numSamples)
{
    for (const auto metadata : source)
    {
        // A MidiBuffer's positions ascend, so the first event at or past numSamples ends the copy.
        if (metadata.samplePosition >= numSamples)
            break;
        if (metadata.samplePosition >= 0)
            add (destination, metadata.data, metadata.numBytes, metadata.samplePosition);
    }
}
