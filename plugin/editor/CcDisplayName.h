#pragma once

#include <juce_core/juce_core.h>

/** The text of a controller number in the editor's CC lists and labels: the number, then " · " and
    JUCE's controller name when JUCE has one. */
juce::String ccDisplayName (int cc);
