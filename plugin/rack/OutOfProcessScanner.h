#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** How long one plug-in file may take to scan before its scanner process is killed. */
inline constexpr int scannerTimeoutMs = 60000;

/** The known-plug-in list's custom scanner: scans each plug-in file in a TessavoHostScanner child
    process, so that a plug-in that crashes or hangs while scanned cannot take the host down.
    The scanner program is looked for beside the plug-in's own library file. */
std::unique_ptr<juce::KnownPluginList::CustomScanner> createOutOfProcessScanner();

/** The same scanner with the scanner program and the time-out given, for tests and tools that are
    not the plug-in's library. */
std::unique_ptr<juce::KnownPluginList::CustomScanner> createOutOfProcessScanner (const juce::File& scannerProgram,
                                                                                 int timeoutMs);
