#include "CurvePoint.h"

#include <algorithm>
#include <cmath>

namespace
{
// Below this curvature a segment is drawn straight: the exponent would be within 0.3 % of 1.
constexpr float linearCurvature = 0.001f;

// Width used for a segment whose two points share one x, so that it never divides by zero.
constexpr float minimumSegmentWidth = 0.000001f;
} // namespace

float evaluateCurve (const CurvePoint* points, int count, float x)
{
    if (count < 1)
        return 0.0f;

    if (points[0].x >= x)
        return points[0].y;

    const auto& last = points[count - 1];
    if (x >= last.x)
        return last.y;

    int i = 0;
    while (i < count - 1 && points[i + 1].x < x)
        ++i;

    if (i >= count - 1)
        return last.y;

    const auto& a = points[i];
    const auto& b = points[i + 1];
    const float t = std::clamp ((x - a.x) / std::max (b.x - a.x, minimumSegmentWidth), 0.0f, 1.0f);

    if (std::abs (a.curvature) < linearCurvature)
        return a.y + (b.y - a.y) * t;

    const float exponent = std::pow (2.0f, -4.0f * a.curvature);
    return a.y + (b.y - a.y) * std::pow (t, exponent);
}
