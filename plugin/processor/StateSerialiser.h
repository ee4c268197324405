#pragma once

#include "engine/CurvePoint.h"

#include <juce_core/juce_core.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The text form of a lane's curve in the saved state: "x:y:curvature" items joined by ",",
    every number with exactly five decimals. */
namespace curveText
{
juce::String fromPoints (const std::vector<CurvePoint>& points);

/** The points of a lane text. Items that do not have exactly three fields, or whose numbers are
    not finite, are skipped. */
std::vector<CurvePoint> toPoints (const juce::String& text);
} // namespace curveText

/** The XML document of a saved state in JUCE's binary container ("VC2!", length, text, zero), or
    none for data that is not a complete container of text that JUCE's reader can read safely
    (valid UTF-8, nested no deeper than any real state, no oversized escaped value). */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);
