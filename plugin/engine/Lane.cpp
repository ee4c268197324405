#include "Lane.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int scaleMode = 1;

float clampUnit (float v)
{
    // A value that is not a number (a damaged saved state can carry one) becomes 0: it would
    // otherwise break the sort's ordering and reach the CC output as an undefined rounding.
    return std::isnan (v) ? 0.0f : std::clamp (v, 0.0f, 1.0f);
}

float clampCurvature (float c)
{
    return std::isnan (c) ? 0.0f : std::clamp (c, -1.0f, 1.0f);
}
} // namespace

Lane::Lane()
    : points (defaultCurve())
{
}

std::vector<CurvePoint> Lane::defaultCurve()
{
    return { { 0.0f, 0.30f, 0.0f }, { 0.35f, 1.00f, 0.0f }, { 1.00f, 0.55f, 0.0f } };
}

void Lane::resetRuntime() noexcept
{
    lastSent = -1;
    incomingValue = 127;
    incomingChannel = 1;
    hasIncoming = false;
    glideFrom = -1;
    glideStart = 0;
    variedCount = 0;
}

void setCurvePoints (Lane& lane, std::vector<CurvePoint> points)
{
    if (points.size() < 2)
        points = Lane::defaultCurve();

    for (auto& p : points)
        if (std::isnan (p.x))
            p.x = 0.0f;

    std::stable_sort (points.begin(), points.end(),
                      [] (const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });

    for (auto& p : points)
    {
        p.x = clampUnit (p.x);
        p.y = clampUnit (p.y);
        p.curvature = clampCurvature (p.curvature);
    }

    points.front().x = 0.0f;
    points.back().x = 1.0f;

    // Swapped rather than assigned, so that the old list is freed after the lock is released:
    // the audio thread may be spinning on it meanwhile.
    {
        const juce::SpinLock::ScopedLockType scope (lane.lock);
        lane.points.swap (points);
    }
}

float lockedCurveValue (const Lane& lane, float x)
{
    const juce::SpinLock::ScopedLockType scope (lane.lock);
    return evaluateCurve (lane.points.data(), (int) lane.points.size(), x);
}

int laneValueAt (const Lane& lane, float progress)
{
    const float y = lane.variedCount >= 2 ? evaluateCurve (lane.variedPoints.data(), lane.variedCount, progress)
                                          : lockedCurveValue (lane, progress);
    return laneValueForY (lane, y);
}

int laneValueForY (const Lane& lane, float y)
{
    const auto low = (float) lane.min.load (std::memory_order_relaxed);
    const auto high = (float) lane.max.load (std::memory_order_relaxed);
    float v = low + (high - low) * y;

    if (lane.mode.load (std::memory_order_relaxed) == scaleMode)
        v = (float) lane.incomingValue / 127.0f * v;

    return (int) std::clamp (std::lroundf (v), 0L, 127L);
}
