#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** The phrase settings (written from the parameters every block) and the phrase envelope. */
struct PhraseState
{
    std::atomic<bool> on { false };
    std::atomic<int> cc { 1 };
    std::atomic<int> gapMs { 100 };
    std::atomic<int> silenceMs { 1000 };
    std::atomic<int> octavePercent { 25 };
    std::atomic<int> lowNote { 12 };
};
