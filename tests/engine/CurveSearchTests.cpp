// Curve evaluation finds its segment by halving on long curves and by walking on short ones; either
// way it must give exactly the value of the plain walk from the first point, on every kind of curve.
#include "engine/Lane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
/** The straightforward evaluation: walk from the first point to the first segment that reaches x. */
float walkedValue (const CurvePoint* points, int count, float x)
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
    const float t = std::clamp ((x - a.x) / std::max (b.x - a.x, 0.000001f), 0.0f, 1.0f);
    if (std::abs (a.curvature) < 0.001f)
        return a.y + (b.y - a.y) * t;
    return a.y + (b.y - a.y) * std::pow (t, std::pow (2.0f, -4.0f * a.curvature));
}

bool sameFloat (float a, float b)
{
    return (std::isnan (a) && std::isnan (b)) || a == b;
}

/** Random curves of every shape that matters: coarse x grids give runs of equal x, and the
    curvature is often one of the extremes or sits at the linear threshold. */
struct CurveMaker
{
    std::mt19937 rng { 1234 };

    float unit() { return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng); }
    int below (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); }

    float curvature()
    {
        const float special[] = { -1.0f, 1.0f, 0.0f, 0.001f, -0.001f, 0.0009f, -0.0009f, 0.25f, -0.25f };
        return below (3) == 0 ? std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng) : special[below (9)];
    }

    std::vector<CurvePoint> raw (int count)
    {
        const int grid = below (4) == 0 ? 1 + below (8) : 0;   // a coarse grid repeats x values
        std::vector<CurvePoint> points ((size_t) count);
        for (auto& p : points)
            p = { grid > 0 ? (float) below (grid + 1) / (float) grid : unit(), unit(), curvature() };
        return points;
    }

    /** Positions to evaluate at: random, on every point, beside points, outside 0..1, not a number. */
    std::vector<float> positions (const std::vector<CurvePoint>& points)
    {
        std::vector<float> xs { -1.0f, 0.0f, 1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN() };
        for (int i = 0; i < 200; ++i)
            xs.push_back (unit());
        const size_t step = std::max<size_t> (1, points.size() / 200);
        for (size_t i = 0; i < points.size(); i += step)
            for (float x : { points[i].x, std::nextafter (points[i].x, -1.0f), std::nextafter (points[i].x, 2.0f) })
                xs.push_back (x);
        return xs;
    }
};

void expectSameValues (const std::vector<CurvePoint>& points, CurveMaker& maker)
{
    for (const float x : maker.positions (points))
    {
        const float expected = walkedValue (points.data(), (int) points.size(), x);
        const float actual = evaluateCurve (points.data(), (int) points.size(), x);
        ASSERT_TRUE (sameFloat (actual, expected)) << points.size() << " points at x " << x << ": " << actual << " instead of " << expected;
    }
}
} // namespace

TEST (CurveSearch, GivesTheWalkedValueOnLaneCurvesOfEveryLength)
{
    CurveMaker maker;
    const int lengths[] = { 1, 2, 3, 4, 5, 63, 64, 65, 66, 100, 257, 1000, 4096, 100000 };

    for (const int length : lengths)
    {
        for (int round = 0; round < (length > 5000 ? 3 : 60); ++round)
        {
            Lane lane;
            setCurvePoints (lane, maker.raw (length));   // sorted and clamped, as every lane curve is
            expectSameValues (lane.points, maker);

            // And through the lane's own locked evaluation.
            const float x = maker.unit();
            ASSERT_TRUE (sameFloat (lockedCurveValue (lane, x), walkedValue (lane.points.data(), (int) lane.points.size(), x)));
        }
    }
}

TEST (CurveSearch, ShortListsInAnyOrderGiveTheWalkedValue)
{
    // A per-note varied copy (at most 64 points) can end slightly out of order; short lists are
    // evaluated exactly as walked whatever their order.
    CurveMaker maker;
    for (int round = 0; round < 3000; ++round)
    {
        const auto points = maker.raw (1 + maker.below (Lane::maxVariedPoints));
        expectSameValues (points, maker);
    }
}

TEST (CurveSearch, SinglePointAndEmptyLists)
{
    const CurvePoint one[] = { { 0.4f, 0.7f, 1.0f } };
    for (const float x : { -1.0f, 0.0f, 0.4f, 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (evaluateCurve (one, 1, x), 0.7f);
    EXPECT_EQ (evaluateCurve (one, 0, 0.5f), 0.0f);
}
