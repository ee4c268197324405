#pragma once

#include "CurvePoint.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

/** One of the engine's eight CC lanes: its settings (written from the parameters every block),
    its curve (guarded by its own spin lock) and its per-note runtime state (audio thread only). */
struct Lane
{
    Lane();

    std::atomic<bool> on { false };
    std::atomic<int> cc { 1 };
    std::atomic<int> mode { 0 };
    std::atomic<int> min { 0 };
    std::atomic<int> max { 127 };
    std::atomic<int> glideMs { 30 };
    std::atomic<int> variation { 0 };

    juce::SpinLock lock;
    std::vector<CurvePoint> points;

    int lastSent = -1;
    int incomingValue = 127;
    int incomingChannel = 1;
    bool hasIncoming = false;
};

/** The one way to replace a lane's curve: fewer than 2 points give the default curve; otherwise
    the points are sorted by x, clamped, and the ends pinned to x 0 and 1. */
void setCurvePoints (Lane& lane, std::vector<CurvePoint> points);
