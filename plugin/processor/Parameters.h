#pragma once

#include <juce_core/juce_core.h>

/** "lane" + index + "_" + suffix, for example (2, "glide") gives "lane2_glide". */
juce::String laneParamId (int laneIndex, const char* suffix);

/** "slot" + index + "_vol", for example 3 gives "slot3_vol". */
juce::String slotVolumeParamId (int slotIndex);

/** The seven parameter suffixes of a lane, in the order the host lists them. */
inline constexpr const char* laneParamSuffixes[] = { "on", "cc", "mode", "min", "max", "glide", "variation" };

/** Linear gain of a volume in decibels; -60 dB or less is silence. */
float volumeDbToGain (float decibels);
