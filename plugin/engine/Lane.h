#pragma once

#include "CurvePoint.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

/** One of the engine's eight CC lanes: its settings (written from the parameters every block),
    its curve (guarded by its own spin lock) and its per-note runtime state (audio thread only). */
struct Lane
{
    /** Room for a per-note varied copy of the curve; longer curves play without variation. */
    static constexpr int maxVariedPoints = 64;

    Lane();

    /** The curve every lane starts with, and the one that replaces a list of fewer than 2 points. */
    static std::vector<CurvePoint> defaultCurve();

    /** Sets the runtime fields back to their starting values; settings and curve stay. */
    void resetRuntime() noexcept;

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
    int glideFrom = -1;
    int64_t glideStart = 0;
    int variedCount = 0;
    std::array<CurvePoint, maxVariedPoints> variedPoints {};
};

/** The one way to replace a lane's curve: normalises the points (default curve below 2 points,
    stable sort by x, clamping, ends at x 0 and 1) and installs them under the lane's lock.
    Message thread; the list is built and sorted before the lock is taken. */
void setCurvePoints (Lane& lane, std::vector<CurvePoint> points);

/** The lane's shared curve at x, evaluated while holding the lane's lock. */
float lockedCurveValue (const Lane& lane, float x);

/** The lane's CC value (0..127) for a curve y: y mapped onto min..max and, in Scale mode, scaled
    by the player's own value. */
int laneValueForY (const Lane& lane, float y);

/** The lane's CC value (0..127) at a progress within the current long note: its per-note copy when
    it has one, else its shared curve, mapped onto min..max and, in Scale mode, the player's value. */
int laneValueAt (const Lane& lane, float progress);
