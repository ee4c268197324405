// The curve primitives of a lane: normalisation of new point lists, evaluation and lane values.
#include "engine/Lane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Copies the lane's points while holding the lane's spin lock, so the test reads one consistent
// list. The copy is returned by value, so the lock is released before any comparison runs.
std::vector<CurvePoint> pointsOf (const Lane& lane)
{
    const juce::SpinLock::ScopedLockType scope (lane.lock);
    return lane.points;
}

void expectPoints (const std::vector<CurvePoint>& actual, const std::vector<CurvePoint>& expected)
{
    // ASSERT_EQ returns from this helper when the counts differ, so the loop never indexes past
    // the shorter list. Each field is then compared with EXPECT_FLOAT_EQ, and the index goes into
    // the message.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_FLOAT_EQ (actual[i].x, expected[i].x) << "point " << i;
        EXPECT_FLOAT_EQ (actual[i].y, expected[i].y) << "point " << i;
        EXPECT_FLOAT_EQ (actual[i].curvature, expected[i].curvature) << "point " << i;
    }
}

// A new Lane starts with this curve, and setCurvePoints falls back to it when given fewer than two
// points (see the first two cases below).
const std::vector<CurvePoint> defaultPoints { { 0.0f, 0.30f, 0.0f }, { 0.35f, 1.00f, 0.0f }, { 1.00f, 0.55f, 0.0f } };

// One table row: the list passed to setCurvePoints and the exact list expected to read back from
// the lane.
struct NormaliseCase
{
    const char* name;
    std::vector<CurvePoint> given;
    std::vector<CurvePoint> expected;
};

const float nan = std::numeric_limits<float>::quiet_NaN();

// The rules these rows pin down: points are sorted by x, keeping the given order for equal x; the
// first x is forced to 0 and the last to 1; x and y are clamped to [0, 1] and curvature to [-1,
// 1]; NaN becomes 0. For example, in the third row 1.2 and 1.3 sort after 0.5 and both clamp to 1.
// The 0.5 point is first and becomes x 0.
const NormaliseCase normaliseCases[] = {
    { "empty list gives the default curve", {}, defaultPoints },
    { "one point gives the default curve", { { 0.5f, 0.5f, 0.0f } }, defaultPoints },
    { "sorted, then ends forced", { { 0.9f, 0.2f, 0.0f }, { 0.1f, 0.8f, 0.0f } }, { { 0.0f, 0.8f, 0.0f }, { 1.0f, 0.2f, 0.0f } } },
    { "beyond the end collapses in sorted order",
      { { 0.5f, 0.1f, 0.0f }, { 1.3f, 0.3f, 0.0f }, { 1.2f, 0.2f, 0.0f } },
      { { 0.0f, 0.1f, 0.0f }, { 1.0f, 0.2f, 0.0f }, { 1.0f, 0.3f, 0.0f } } },
    { "y and curvature clamped", { { 0.0f, 1.5f, -3.0f }, { 1.0f, -0.5f, 2.0f } }, { { 0.0f, 1.0f, -1.0f }, { 1.0f, 0.0f, 1.0f } } },
    { "equal x keep their order", { { 0.5f, 0.1f, 0.0f }, { 0.5f, 0.2f, 0.0f }, { 0.5f, 0.3f, 0.0f } },
      { { 0.0f, 0.1f, 0.0f }, { 0.5f, 0.2f, 0.0f }, { 1.0f, 0.3f, 0.0f } } },
    { "not-a-number fields become 0", { { 0.0f, nan, nan }, { nan, 0.5f, 0.0f }, { 1.0f, 0.7f, 0.0f } },
      { { 0.0f, 0.0f, 0.0f }, { 0.0f, 0.5f, 0.0f }, { 1.0f, 0.7f, 0.0f } } },
    { "infinities clamp", { { -INFINITY, INFINITY, INFINITY }, { INFINITY, -INFINITY, -INFINITY } },
      { { 0.0f, 1.0f, 1.0f }, { 1.0f, 0.0f, -1.0f } } },
};

TEST (SetCurvePoints, NormalisesEveryListItIsGiven)
{
    // Each row gets a fresh Lane, so one row's points cannot leak into the next. SCOPED_TRACE
    // names the row that fails.
    for (const auto& c : normaliseCases)
    {
        SCOPED_TRACE (c.name);
        Lane lane;
        setCurvePoints (lane, c.given);
        expectPoints (pointsOf (lane), c.expected);
    }
}

TEST (SetCurvePoints, LaneStartsWithTheDefaultCurve)
{
    expectPoints (pointsOf (Lane {}), defaultPoints);
}

struct EvaluateCase
{
    const char* name;
    std::vector<CurvePoint> points;
    float x;
    float expected;
};

// A segment takes its curvature c from its left point and raises the local position to the power
// 2^(-4c). Curvature below 0.001 in size is treated as linear. Worked example: with c = 0.25 at x
// = 0.25, the exponent is 0.5 and 0.25^0.5 gives 0.5. In "the second segment's own curvature", x =
// 0.625 is 0.25 of the way through [0.5, 1], so the result is again 0.5. With no points the result
// is 0, and a single point gives its y everywhere.
const EvaluateCase evaluateCases[] = {
    { "no points", {}, 0.5f, 0.0f },
    { "one point, before", { { 0.5f, 0.7f, 0.0f } }, 0.0f, 0.7f },
    { "one point, after", { { 0.5f, 0.7f, 0.0f } }, 1.0f, 0.7f },
    { "at the first point", { { 0.2f, 0.1f, 0.0f }, { 1.0f, 0.9f, 0.0f } }, 0.2f, 0.1f },
    { "at the last point", { { 0.0f, 0.1f, 0.0f }, { 0.8f, 0.9f, 0.0f } }, 0.8f, 0.9f },
    { "linear midpoint", { { 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } }, 0.25f, 0.25f },
    { "curvature 0.25 moves early", { { 0.0f, 0.0f, 0.25f }, { 1.0f, 1.0f, 0.0f } }, 0.25f, 0.5f },
    { "curvature -0.25 moves late", { { 0.0f, 0.0f, -0.25f }, { 1.0f, 1.0f, 0.0f } }, 0.25f, 0.0625f },
    { "curvature 1 has exponent 1/16", { { 0.0f, 0.0f, 1.0f }, { 1.0f, 1.0f, 0.0f } }, 0.5f, std::pow (0.5f, 1.0f / 16.0f) },
    { "curvature -1 has exponent 16", { { 0.0f, 0.0f, -1.0f }, { 1.0f, 1.0f, 0.0f } }, 0.5f, std::pow (0.5f, 16.0f) },
    { "curvature 0.0009 is linear", { { 0.0f, 0.0f, 0.0009f }, { 1.0f, 1.0f, 0.0f } }, 0.5f, 0.5f },
    { "curvature 0.001 is not", { { 0.0f, 0.0f, 0.001f }, { 1.0f, 1.0f, 0.0f } }, 0.5f, std::pow (0.5f, std::pow (2.0f, -0.004f)) },
    { "the second segment's own curvature", { { 0.0f, 0.0f, 0.0f }, { 0.5f, 0.0f, 0.25f }, { 1.0f, 1.0f, 0.0f } }, 0.625f, 0.5f },
    // Two points at one x: the segment is 0.000001 wide; the point after the step is reached at once.
    { "zero-width step", { { 0.0f, 0.2f, 0.0f }, { 0.5f, 0.2f, 0.0f }, { 0.5f, 0.8f, 0.0f }, { 1.0f, 0.8f, 0.0f } }, 0.5000001f, 0.8f },
    { "zero-width at the step", { { 0.0f, 0.2f, 0.0f }, { 0.5f, 0.2f, 0.0f }, { 0.5f, 0.8f, 0.0f }, { 1.0f, 0.8f, 0.0f } }, 0.5f, 0.2f },
};

TEST (EvaluateCurve, FollowsSegmentsAndTheirCurvature)
{
    for (const auto& c : evaluateCases)
    {
        SCOPED_TRACE (c.name);
        const float y = evaluateCurve (c.points.data(), (int) c.points.size(), c.x);
        // isfinite catches a division by the zero-width segment of the step rows.
        EXPECT_TRUE (std::isfinite (y));
        EXPECT_NEAR (y, c.expected, 1e-5f);
    }
}

TEST (EvaluateCurve, CurvatureThresholdSeparatesLinearFromCurved)
{
    // Exact equality is deliberate. On the linear side of the 0.001 threshold, x = 0.3 on a 0-to-1
    // segment must come back as exactly 0.3, while the power curve must differ from it.
    const CurvePoint almost[] = { { 0.0f, 0.0f, 0.0009f }, { 1.0f, 1.0f, 0.0f } };
    const CurvePoint curved[] = { { 0.0f, 0.0f, 0.001f }, { 1.0f, 1.0f, 0.0f } };
    EXPECT_EQ (evaluateCurve (almost, 2, 0.3f), 0.3f);
    EXPECT_NE (evaluateCurve (curved, 2, 0.3f), 0.3f);
}

// mode 1 scales the player's incoming value by the curve; the rows show that any other mode
// replaces it.
struct LaneValueCase
{
    const char* name;
    int mode;
    int min;
    int max;
    int incoming;
    std::vector<CurvePoint> points;   // empty: the default curve
    float progress;
    int expected;
};

const std::vector<CurvePoint> flatZero { { 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } };
const std::vector<CurvePoint> flatOne { { 0.0f, 1.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } };

// Replace on the default curve maps y onto min..max and rounds. At 0, 0.30 * 127 = 38.1 gives 38.
// At 0.175, y is 0.65 and 82.55 gives 83. At 0.675, y is 0.775 and 98.4 gives 98. Scale with
// incoming 64 gives 0.3 * 64 = 19.2, so 19. An inverted range maps y 0 to min (100) and y 1 to max
// (20). Range settings outside 0..127 are clamped before use.
const LaneValueCase laneValueCases[] = {
    { "replace at 0", 0, 0, 127, 127, {}, 0.0f, 38 },
    { "replace at 0.175", 0, 0, 127, 127, {}, 0.175f, 83 },
    { "replace at 0.35", 0, 0, 127, 127, {}, 0.35f, 127 },
    { "replace at 0.675", 0, 0, 127, 127, {}, 0.675f, 98 },
    { "replace at 1", 0, 0, 127, 127, {}, 1.0f, 70 },
    { "scale 64 at 0", 1, 0, 127, 64, {}, 0.0f, 19 },
    { "scale 64 at 0.35", 1, 0, 127, 64, {}, 0.35f, 64 },
    { "scale 64 at 1", 1, 0, 127, 64, {}, 1.0f, 35 },
    { "inverted range at y 0", 0, 100, 20, 127, flatZero, 0.5f, 100 },
    { "inverted range at y 1", 0, 100, 20, 127, flatOne, 0.5f, 20 },
    { "a mode other than 1 replaces", 2, 0, 127, 0, flatOne, 0.5f, 127 },
    { "out-of-range settings clamp high", 0, 0, 300, 127, flatOne, 0.5f, 127 },
    { "out-of-range settings clamp low", 0, -50, 127, 127, flatZero, 0.5f, 0 },
};

TEST (LaneValueAt, MapsTheCurveOntoTheLaneRange)
{
    for (const auto& c : laneValueCases)
    {
        SCOPED_TRACE (c.name);
        Lane lane;
        lane.mode = c.mode;
        lane.min = c.min;
        lane.max = c.max;
        lane.incomingValue = c.incoming;
        // Empty rows keep the lane's default curve rather than passing an empty list, which would
        // also yield it.
        if (! c.points.empty())
            setCurvePoints (lane, c.points);
        EXPECT_EQ (laneValueAt (lane, c.progress), c.expected);
    }
}

// variedPoints is read only when variedCount is at least 2. With a count of 1 the shared default
// curve plays (38 at 0), and with 2 the flat-zero copy gives 0.
TEST (LaneValueAt, UsesTheVariedCopyOnlyFromTwoPoints)
{
    Lane lane;
    lane.variedPoints[0] = { 0.0f, 0.0f, 0.0f };
    lane.variedPoints[1] = { 1.0f, 0.0f, 0.0f };

    lane.variedCount = 1;
    EXPECT_EQ (laneValueAt (lane, 0.0f), 38) << "one varied point: the shared curve plays";

    lane.variedCount = 2;
    EXPECT_EQ (laneValueAt (lane, 0.0f), 0);
}

// resetRuntime returns every playing-state field to the value checked below, while settings such
// as cc (an atomic, hence load()) and the curve survive.
TEST (LaneResetRuntime, KeepsSettingsAndCurve)
{
    Lane lane;
    lane.cc = 11;
    setCurvePoints (lane, flatOne);
    lane.lastSent = 5;
    lane.incomingValue = 3;
    lane.incomingChannel = 4;
    lane.hasIncoming = true;
    lane.glideFrom = 9;
    lane.glideStart = 77;
    lane.variedCount = 3;

    lane.resetRuntime();

    EXPECT_EQ (lane.lastSent, -1);
    EXPECT_EQ (lane.incomingValue, 127);
    EXPECT_EQ (lane.incomingChannel, 1);
    EXPECT_FALSE (lane.hasIncoming);
    EXPECT_EQ (lane.glideFrom, -1);
    EXPECT_EQ (lane.glideStart, 0);
    EXPECT_EQ (lane.variedCount, 0);
    EXPECT_EQ (lane.cc.load(), 11);
    expectPoints (pointsOf (lane), flatOne);
}
} // namespace
