#pragma once

#include <atomic>
#include <cstdint>

/** The phrase settings (written from the parameters every block) and the phrase envelope that
    scales the dynamics CC over runs of notes (audio thread only). */
struct PhraseState
{
    /** "Never": far enough in the past that now minus it cannot overflow, yet far from INT64_MIN. */
    static constexpr int64_t never = -(int64_t { 1 } << 61);

    void resetRuntime() noexcept
    {
        activeNotes = 0;
        lastNoteEnd = never;
        inPhrase = false;
        refNote = 60;
        startLevel = 1.0f;
        targetLevel = 1.0f;
        t0 = t1 = t2 = t3 = 0;
        incomingValue = -1;
        incomingChannel = 1;
        lastSent = -1;
    }

    std::atomic<bool> on { false };
    std::atomic<int> cc { 1 };
    std::atomic<int> gapMs { 100 };
    std::atomic<int> silenceMs { 1000 };
    std::atomic<int> octavePercent { 25 };
    std::atomic<int> lowNote { 12 };

    int activeNotes = 0;
    int64_t lastNoteEnd = never;
    bool inPhrase = false;
    int refNote = 60;
    float startLevel = 1.0f;
    float targetLevel = 1.0f;
    int64_t t0 = 0;
    int64_t t1 = 0;
    int64_t t2 = 0;
    int64_t t3 = 0;
    int incomingValue = -1;
    int incomingChannel = 1;
    int lastSent = -1;
};
