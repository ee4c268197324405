#include "Lane.h"

#include <algorithm>

Lane::Lane()
    : points { { 0.0f, 0.30f, 0.0f }, { 0.35f, 1.00f, 0.0f }, { 1.00f, 0.55f, 0.0f } }
{
}

void setCurvePoints (Lane& lane, std::vector<CurvePoint> points)
{
    if (points.size() < 2)
        points = Lane().points;

    std::stable_sort (points.begin(), points.end(), [] (const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });

    for (auto& p : points)
    {
        p.x = juce::jlimit (0.0f, 1.0f, p.x);
        p.y = juce::jlimit (0.0f, 1.0f, p.y);
        p.curvature = juce::jlimit (-1.0f, 1.0f, p.curvature);
    }

    points.front().x = 0.0f;
    points.back().x = 1.0f;

    const juce::SpinLock::ScopedLockType sl (lane.lock);
    lane.points.swap (points);
}
