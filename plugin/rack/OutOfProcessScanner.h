#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The known-plug-in list's custom scanner: scans each plug-in file in a TessavoHostScanner child
    process, so that a plug-in that crashes or hangs while scanned cannot take the host down. */
std::unique_ptr<juce::KnownPluginList::CustomScanner> createOutOfProcessScanner();
