#include "CurvePoint.h"

#include <algorithm>
#include <cmath>

namespace
{
// Below this curvature a segment is drawn straight: the exponent would be within 0.3 % of 1.
constexpr float linearCurvature = 0.001f;

// Width used for a segment whose two points share one x, so that it never divides by zero.
constexpr float minimumSegmentWidth = 0.000001f;

// Lists up to this size are walked from the start: at this size that costs no more than a
// search, and it finds the first segment whose end reaches x even in a list that is slightly out
// of order (a per-note varied copy, at most 64 points, can end so). Longer lists come only from
// setCurvePoints, which sorts them, and are searched by halving, so a curve of any length costs
// the audio thread a few dozen comparisons per evaluation.
constexpr int longestWalkedList = 64;

/** The index of the first point from 1 whose x reaches x (count - 1 when none does). */
int segmentEnd (const CurvePoint* points, int count, float x)
{
    if (count <= longestWalkedList)
    {
        int end = 1;
        while (end < count - 1 && points[end].x < x)
            ++end;
        return end;
    }

    const auto* found = std::partition_point (points + 1, points + count - 1,
                                              [x] (const CurvePoint& p) { return p.x < x; });
    return (int) (found - points);
}
} // namespace

float evaluateCurve (const CurvePoint* points, int count, float x)
{
    if (count < 1)
        return 0.0f;

    if (count == 1 || points[0].x >= x)
        return points[0].y;

    const auto& last = points[count - 1];
    if (x >= last.x)
        return last.y;

    const int end = segmentEnd (points, count, x);
    const auto& a = points[end - 1];
    const auto& b = points[end];
    const float t = std::clamp ((x - a.x) / std::max (b.x - a.x, minimumSegmentWidth), 0.0f, 1.0f);

    if (std::abs (a.curvature) < linearCurvature)
        return a.y + (b.y - a.y) * t;

    const float exponent = std::pow (2.0f, -4.0f * a.curvature);
    return a.y + (b.y - a.y) * std::pow (t, exponent);
}
