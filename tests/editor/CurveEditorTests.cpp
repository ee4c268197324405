#include "support/EditorTestSupport.h"

#include "editor/CurveEditorComponent.h"
#include "engine/Lane.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
const juce::Colour background (0xFF1E222A);
const juce::Colour grid = juce::Colours::white.withAlpha ((juce::uint8) 0x14);
const juce::Colour area (0x2658A6FF);
const juce::Colour stroke (0xFF58A6FF);
const juce::Colour pointNormal (0xFFC9D1D9);
const juce::Colour pointActive (0xFFFFFFFF);

const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto altLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

/** The curve editor's size in the Notes tab: the tab's bounds less 12 on every side, the 56 px top
    strip and an 8 px gap, the 150 px lane list and a 12 px gap on the left; in the right column the
    52 px control row, an 8 px gap, the 18 px hint at the bottom, the 26 px preset row and a 6 px gap. */
juce::Point<int> curveEditorSizeInNotesTab (int tabWidth, int tabHeight)
{
    const int width = std::max (0, tabWidth - 24) - 150 - 12;
    const int height = std::max (0, tabHeight - 24) - 56 - 8 - 52 - 8 - 18 - 26 - 6;
    return { width, height };
}

struct Size
{
    int w, h;
};

// The size in the default 960 x 696 editor, and a small one.
const Size defaultEditorSize { 772, 411 };
const Size smallSize { 120, 64 };

std::ostream& operator<< (std::ostream& os, const Size& s) { return os << s.w << "x" << s.h; }

std::vector<CurvePoint> pointsOf (const Lane& lane)
{
    const juce::SpinLock::ScopedLockType scope (lane.lock);
    return lane.points;
}

/** Records the repaint requests that reach a component. */
struct RepaintRecorder : public juce::CachedComponentImage
{
    int requests = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++requests; return false; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return false; }
    void releaseResources() override {}
};

class CurveEditorTest : public test::GuiTest
{
protected:
    void SetUp() override { setSize (defaultEditorSize); }

    void setSize (Size s)
    {
        editor.setSize (s.w, s.h);
        w = (float) s.w;
        h = (float) s.h;
    }

    void attach()
    {
        editor.lane = &lane;
        editor.onChange = [this] { ++changes; };
    }

    void setPoints (std::vector<CurvePoint> points) { setCurvePoints (lane, std::move (points)); }
    std::vector<CurvePoint> points() const { return pointsOf (lane); }

    juce::Point<float> at (float x, float y) const { return { 10.0f + (w - 20.0f) * x, 10.0f + (h - 20.0f) * (1.0f - y) }; }
    juce::Point<float> at (const CurvePoint& p) const { return at (p.x, p.y); }

    void press (juce::Point<float> p, juce::ModifierKeys mods = leftButton)
    {
        editor.mouseDown (test::mouseEvent (editor, p, mods));
    }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        press (from);
        editor.mouseDrag (test::mouseEvent (editor, to, leftButton, 1, from, true));
        editor.mouseUp (test::mouseEvent (editor, to, {}, 1, from, true));
    }

    void doubleClick (juce::Point<float> p)
    {
        // As JUCE delivers it: the second press and release, then the double-click.
        editor.mouseDown (test::mouseEvent (editor, p, leftButton, 2));
        editor.mouseUp (test::mouseEvent (editor, p, {}, 2));
        editor.mouseDoubleClick (test::mouseEvent (editor, p, {}, 2));
    }

    void move (juce::Point<float> p) { editor.mouseMove (test::mouseEvent (editor, p)); }

    Lane lane;
    CurveEditorComponent editor;
    int changes = 0;
    float w = 0, h = 0;
};

//==============================================================================
// The size the editor has in the default window.

class CurveEditorPlacementTest : public test::EditorTest {};

TEST_F (CurveEditorPlacementTest, GetsSevenHundredSeventyTwoByFourHundredElevenInTheDefaultWindow)
{
    const auto& tab = editor->getNotesPanel();
    ASSERT_EQ (tab.getWidth(), 958);
    ASSERT_EQ (tab.getHeight(), 609);

    const auto size = curveEditorSizeInNotesTab (tab.getWidth(), tab.getHeight());
    EXPECT_EQ (size.x, defaultEditorSize.w);
    EXPECT_EQ (size.y, defaultEditorSize.h);
}

//==============================================================================
// The edge cases, at the default window's size and at a small one.

class CurveEditorSizeTest : public CurveEditorTest, public ::testing::WithParamInterface<Size>
{
protected:
    void SetUp() override
    {
        setSize (GetParam());
        attach();
    }
};

INSTANTIATE_TEST_SUITE_P (Sizes, CurveEditorSizeTest, ::testing::Values (defaultEditorSize, smallSize),
                          [] (const auto& param) { return std::to_string (param.param.w) + "x" + std::to_string (param.param.h); });

TEST_P (CurveEditorSizeTest, DefaultCurvePointsSitInsideTheTenPixelMargin)
{
    struct Expected { float px, py; };
    // (0, 0.30), (0.35, 1.00), (1, 0.55) over a plot of (w - 20) x (h - 20) starting at (10, 10).
    const std::vector<Expected> expected = GetParam().w == defaultEditorSize.w
        ? std::vector<Expected> { { 10.0f, 283.7f }, { 273.2f, 10.0f }, { 762.0f, 185.95f } }
        : std::vector<Expected> { { 10.0f, 40.8f }, { 45.0f, 10.0f }, { 110.0f, 29.8f } };

    const auto curve = points();
    ASSERT_EQ (curve.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (editor.pixelX (curve[i].x), expected[i].px, 1e-3f);
        EXPECT_NEAR (editor.pixelY (curve[i].y), expected[i].py, 1e-3f);
        EXPECT_EQ (editor.hitTestPoint (curve, { expected[i].px, expected[i].py }), (int) i);
        EXPECT_NEAR (editor.xFromPixel (expected[i].px), curve[i].x, 1e-5f);
        EXPECT_NEAR (editor.yFromPixel (expected[i].py), curve[i].y, 1e-5f);
    }
}

TEST_F (CurveEditorTest, OnlyTheInverseMappingsGuardTheirDivisor)
{
    struct Case { Size size; float value; float pixelX, pixelY; float pixel; float xFromPixel, yFromPixel; };
    const Case cases[] = {
        // A plot with extent: plain proportions, clamped to 0..1 outside the margin.
        { { 772, 411 }, 0.25f, 198.0f, 303.25f, 198.0f, 0.25f, 1.0f - 188.0f / 391.0f },
        { { 772, 411 }, 1.0f, 762.0f, 10.0f, 800.0f, 1.0f, 0.0f },
        // 12 x 8: the forward mappings use the negative extents as they are; the inverse ones divide by 1.
        { { 12, 8 }, 1.0f, 2.0f, 10.0f, 10.5f, 0.5f, 0.5f },
        { { 12, 8 }, 0.0f, 10.0f, -2.0f, 9.0f, 0.0f, 1.0f },
        // 20 x 20: no extent at all, every value at the margin.
        { { 20, 20 }, 0.75f, 10.0f, 10.0f, 10.25f, 0.25f, 0.75f },
    };

    for (const auto& c : cases)
    {
        setSize (c.size);
        EXPECT_FLOAT_EQ (editor.pixelX (c.value), c.pixelX) << c.size;
        EXPECT_FLOAT_EQ (editor.pixelY (c.value), c.pixelY) << c.size;
        EXPECT_FLOAT_EQ (editor.xFromPixel (c.pixel), c.xFromPixel) << c.size;
        EXPECT_FLOAT_EQ (editor.yFromPixel (c.pixel), c.yFromPixel) << c.size;
    }
}

TEST_P (CurveEditorSizeTest, HitsAPointExactlyTenPixelsAwayAndNotFurther)
{
    // The middle point lands on whole and half pixels, so the distances below are exact.
    setPoints ({ { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } });
    const auto curve = points();
    const auto centre = at (0.5f, 0.5f);

    struct Case { float dx, dy; int hit; };
    const Case cases[] = { { 6, 8, 1 }, { -8, -6, 1 }, { 10, 0, 1 }, { 0, -10, 1 },
                           { 6, 8.01f, -1 }, { 10.01f, 0, -1 }, { 7.1f, 7.1f, -1 } };

    for (const auto& c : cases)
        EXPECT_EQ (editor.hitTestPoint (curve, centre + juce::Point<float> (c.dx, c.dy)), c.hit) << c.dx << ", " << c.dy;

    EXPECT_EQ (editor.hitTestPoint ({}, centre), -1);
}

TEST_P (CurveEditorSizeTest, OfTwoPointsWithinReachTheLowerIndexWins)
{
    // Points 1 and 2 are 8 px apart; the mouse right on point 2 is still within 10 px of point 1.
    const float gap = 8.0f / (w - 20.0f);
    setPoints ({ { 0.0f, 0.2f }, { 0.5f, 0.5f }, { 0.5f + gap, 0.5f }, { 1.0f, 0.2f } });
    const auto onSecond = at (0.5f + gap, 0.5f);

    EXPECT_EQ (editor.hitTestPoint (points(), onSecond), 1);

    press (onSecond, rightButton);
    const auto curve = points();
    ASSERT_EQ (curve.size(), 3u);
    EXPECT_FLOAT_EQ (curve[1].x, 0.5f + gap);
}

TEST_P (CurveEditorSizeTest, EndPointsMoveOnlyVertically)
{
    const auto before = points();

    drag (at (before[0]), at (0.5f, 0.8f));
    drag (at (before[2]), at (0.2f, 0.1f));

    const auto curve = points();
    ASSERT_EQ (curve.size(), 3u);
    EXPECT_EQ (curve[0].x, 0.0f);
    EXPECT_NEAR (curve[0].y, 0.8f, 1e-5f);
    EXPECT_EQ (curve[2].x, 1.0f);
    EXPECT_NEAR (curve[2].y, 0.1f, 1e-5f);
    EXPECT_EQ (curve[1].x, before[1].x);
    EXPECT_EQ (curve[1].y, before[1].y);
}

TEST_P (CurveEditorSizeTest, InteriorPointsStopShortOfTheirNeighbours)
{
    struct Case
    {
        std::vector<float> xs;   // the curve's x positions; the dragged point at y 0.9, the others at 0.1
        int point;               // the point dragged
        float mouseX;            // where the mouse goes, in curve units (beyond 0..1 is outside the plot)
        float expectedX;
    };
    const std::vector<float> spread { 0.0f, 0.3f, 0.6f, 1.0f };
    const std::vector<float> crowded { 0.0f, 0.5f, 0.504f, 0.508f, 1.0f };
    const Case cases[] = {
        { spread, 2, -0.5f, 0.3f + 0.005f },    // far left
        { spread, 1, 1.5f, 0.6f - 0.005f },     // far right
        { spread, 2, 1.5f, 1.0f - 0.005f },
        { spread, 1, 0.45f, 0.45f },            // free in between
        // Neighbours closer than 0.01: the lower bound is tested first, so the point takes the upper
        // bound whenever the mouse is at or right of the lower one.
        { crowded, 2, -0.5f, 0.5f + 0.005f },
        { crowded, 2, 0.504f, 0.5f + 0.005f },
        { crowded, 2, 0.52f, 0.508f - 0.005f },
        { crowded, 2, 1.5f, 0.508f - 0.005f },
    };

    for (const auto& c : cases)
    {
        std::vector<CurvePoint> curve;
        for (size_t i = 0; i < c.xs.size(); ++i)
            curve.push_back ({ c.xs[i], (int) i == c.point ? 0.9f : 0.1f, 0.0f });
        setPoints (curve);

        drag (at (curve[(size_t) c.point]), at (c.mouseX, 0.9f));

        const auto after = points();
        ASSERT_EQ (after.size(), c.xs.size());
        const auto moved = std::find_if (after.begin(), after.end(), [] (const CurvePoint& p) { return p.y > 0.5f; });
        ASSERT_NE (moved, after.end());
        EXPECT_FLOAT_EQ (moved->x, c.expectedX) << "point " << c.point << " to " << c.mouseX;
        EXPECT_NEAR (moved->y, 0.9f, 1e-5f);
    }
}

TEST_P (CurveEditorSizeTest, DraggingBeyondTheMarginsClampsTheValue)
{
    struct Case { float mouseY; float expectedY; };
    const Case cases[] = { { -30.0f, 1.0f }, { 5.0f, 1.0f }, { 10.0f, 1.0f }, { h - 10.0f, 0.0f },
                           { h - 4.0f, 0.0f }, { h + 30.0f, 0.0f } };

    for (const auto& c : cases)
    {
        setPoints ({ { 0.0f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 0.5f } });
        drag (at (0.5f, 0.5f), { at (0.5f, 0.5f).x, c.mouseY });
        EXPECT_EQ (points()[1].y, c.expectedY) << "mouse y " << c.mouseY;
    }

    // Far outside on the left and the right, x stops at the bounds too.
    setPoints ({ { 0.0f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 0.5f } });
    drag (at (0.5f, 0.5f), { -200.0f, -200.0f });
    EXPECT_FLOAT_EQ (points()[1].x, 0.005f);
    EXPECT_EQ (points()[1].y, 1.0f);
}

TEST_P (CurveEditorSizeTest, BendingByFortyPercentOfTheHeightChangesTheCurvatureByOne)
{
    // Segment 0 of the default curve rises from (0, 0.3) to (0.35, 1); the press is over it, clear of
    // every point, at the bottom of the plot.
    const juce::Point<float> start { at (0.175f, 0.0f).x, h - 10.0f };
    ASSERT_EQ (editor.hitTestPoint (points(), start), -1);
    ASSERT_EQ (editor.segmentAt (points(), start.x), 0);

    press (start);

    struct Step { float dy; float curvature; };
    const Step steps[] = { { -0.4f * h, 1.0f }, { -0.2f * h, 0.5f }, { 0.2f * h, -0.5f }, { 0.4f * h, -1.0f },
                           { 0.8f * h, -1.0f }, { -2.0f * h, 1.0f }, { 0.0f, 0.0f } };

    int expectedChanges = 0;
    for (const auto& s : steps)
    {
        editor.mouseDrag (test::mouseEvent (editor, start + juce::Point<float> (3.0f, s.dy), leftButton, 1, start, true));
        EXPECT_NEAR (points()[0].curvature, s.curvature, 1e-5f) << "dy " << s.dy;
        EXPECT_EQ (changes, ++expectedChanges);
    }
    editor.mouseUp (test::mouseEvent (editor, start));

    // A falling segment bends the other way for the same movement: upward still bulges upward.
    const juce::Point<float> overFall { at (0.7f, 0.0f).x, h - 10.0f };
    ASSERT_EQ (editor.segmentAt (points(), overFall.x), 1);
    press (overFall, rightButton);
    editor.mouseDrag (test::mouseEvent (editor, overFall - juce::Point<float> (0.0f, 0.4f * h), rightButton, 1, overFall, true));
    EXPECT_NEAR (points()[1].curvature, -1.0f, 1e-5f);
    editor.mouseUp (test::mouseEvent (editor, overFall));
}

TEST_P (CurveEditorSizeTest, DoubleClickAtOrRightOfTheRightMarginAddsTheNewLastPoint)
{
    for (const float mouseX : { w - 10.0f, w - 3.0f })
    {
        setPoints (Lane::defaultCurve());
        doubleClick ({ mouseX, h - 10.0f });

        const auto curve = points();
        ASSERT_EQ (curve.size(), 4u) << "x " << mouseX;
        EXPECT_EQ (curve[2].x, 1.0f);
        EXPECT_FLOAT_EQ (curve[2].y, 0.55f);
        EXPECT_EQ (curve[3].x, 1.0f);
        EXPECT_EQ (curve[3].y, 0.0f);
        EXPECT_EQ (curve[3].curvature, 0.0f);
    }
}

TEST_P (CurveEditorSizeTest, DoubleClickInEmptySpaceAddsAPointWhereverItIsSorted)
{
    const auto before = points();
    doubleClick (at (0.6f, 0.2f));

    const auto curve = points();
    ASSERT_EQ (curve.size(), 4u);
    EXPECT_NEAR (curve[2].x, 0.6f, 1e-5f);
    EXPECT_NEAR (curve[2].y, 0.2f, 1e-5f);
    EXPECT_EQ (curve[3].x, 1.0f);
    EXPECT_EQ (changes, 1);

    // No limit on the number of points: every double-click in empty space adds one.
    for (const float x : { 0.1f, 0.3f, 0.5f, 0.7f, 0.9f })
        doubleClick (at (x, 0.02f));
    EXPECT_EQ (points().size(), before.size() + 6);
}

TEST_P (CurveEditorSizeTest, InteriorPointsAreDeletedAndEndPointsKept)
{
    struct Case { const char* name; std::function<void (juce::Point<float>)> act; };
    const Case cases[] = {
        { "double-click", [this] (auto p) { doubleClick (p); } },
        { "right-click", [this] (auto p) { press (p, rightButton); editor.mouseUp (test::mouseEvent (editor, p)); } },
        { "alt-click", [this] (auto p) { press (p, altLeft); editor.mouseUp (test::mouseEvent (editor, p)); } },
    };

    for (const auto& c : cases)
    {
        setPoints (Lane::defaultCurve());
        changes = 0;

        c.act (at (0.0f, 0.3f));
        c.act (at (1.0f, 0.55f));
        EXPECT_EQ (points().size(), 3u) << c.name;
        EXPECT_EQ (changes, 0) << c.name;

        c.act (at (0.35f, 1.0f));
        const auto curve = points();
        ASSERT_EQ (curve.size(), 2u) << c.name;
        EXPECT_FLOAT_EQ (curve[0].y, 0.3f);
        EXPECT_FLOAT_EQ (curve[1].y, 0.55f);
        EXPECT_EQ (changes, 1) << c.name;

        // A right-click or Alt-click on a point starts no drag.
        editor.mouseDrag (test::mouseEvent (editor, at (0.5f, 0.9f), leftButton, 1, {}, true));
        EXPECT_EQ (points().size(), 2u) << c.name;
        EXPECT_FLOAT_EQ (points()[1].y, 0.55f) << c.name;
    }
}

TEST_P (CurveEditorSizeTest, EveryEditCallsOnChangeOnceAfterTheRepaint)
{
    editor.setVisible (true);
    auto* recorder = new RepaintRecorder();
    editor.setCachedComponentImage (recorder);

    std::vector<int> repaintsSeenByOnChange;
    editor.onChange = [&] { repaintsSeenByOnChange.push_back (recorder->requests); };

    struct Case { const char* name; std::function<void()> edit; };
    const Case cases[] = {
        { "drag", [this] { press (at (0.35f, 1.0f)); editor.mouseDrag (test::mouseEvent (editor, at (0.4f, 0.9f), leftButton, 1, {}, true)); editor.mouseUp (test::mouseEvent (editor, {})); } },
        { "bend", [this] { press ({ at (0.175f, 0).x, h - 10.0f }); editor.mouseDrag (test::mouseEvent (editor, { at (0.175f, 0).x, h - 15.0f }, leftButton, 1, {}, true)); editor.mouseUp (test::mouseEvent (editor, {})); } },
        { "add", [this] { editor.mouseDoubleClick (test::mouseEvent (editor, at (0.7f, 0.1f), {}, 2)); } },
        { "delete by double-click", [this] { editor.mouseDoubleClick (test::mouseEvent (editor, at (0.35f, 1.0f), {}, 2)); } },
        { "delete by right-click", [this] { press (at (0.35f, 1.0f), rightButton); } },
        { "delete by alt-click", [this] { press (at (0.35f, 1.0f), altLeft); } },
    };

    for (const auto& c : cases)
    {
        setPoints (Lane::defaultCurve());
        repaintsSeenByOnChange.clear();
        recorder->requests = 0;

        c.edit();
        ASSERT_EQ (repaintsSeenByOnChange.size(), 1u) << c.name;
        EXPECT_GE (repaintsSeenByOnChange[0], 1) << c.name;
    }

    // Without a callback the edit still reaches the lane.
    editor.onChange = nullptr;
    setPoints (Lane::defaultCurve());
    doubleClick (at (0.7f, 0.1f));
    EXPECT_EQ (points().size(), 4u);
}

TEST_P (CurveEditorSizeTest, HoveringRepaintsOnlyWhenThePointUnderTheMouseChanges)
{
    editor.setVisible (true);
    auto* recorder = new RepaintRecorder();
    editor.setCachedComponentImage (recorder);
    recorder->requests = 0;

    struct Step { juce::Point<float> position; int repaints; };
    const Step steps[] = {
        { at (0.35f, 1.0f), 1 },                                 // onto point 1
        { at (0.35f, 1.0f) + juce::Point<float> (2, 3), 1 },     // still point 1
        { at (0.0f, 0.3f), 2 },                                  // onto point 0
        { { at (0.175f, 0).x, h - 10.0f }, 3 },                  // off every point
        { { at (0.2f, 0).x, h - 10.0f }, 3 },
    };

    for (const auto& s : steps)
    {
        move (s.position);
        EXPECT_EQ (recorder->requests, s.repaints) << s.position.toString();
    }
    EXPECT_EQ (changes, 0);
}

TEST_P (CurveEditorSizeTest, WithoutALaneNothingChanges)
{
    editor.lane = nullptr;
    const auto before = points();
    const auto onPoint = at (0.35f, 1.0f);

    press (onPoint);
    editor.mouseDrag (test::mouseEvent (editor, at (0.6f, 0.1f), leftButton, 1, {}, true));
    doubleClick (at (0.7f, 0.1f));
    press (onPoint, rightButton);
    press ({ at (0.175f, 0).x, h - 10.0f });
    move (onPoint);
    test::snapshot (editor);

    EXPECT_EQ (changes, 0);
    EXPECT_EQ (editor.getMouseCursor(), juce::MouseCursor::NormalCursor);

    // Nothing was armed either: a drag after the lane is set moves nothing.
    editor.lane = &lane;
    editor.mouseDrag (test::mouseEvent (editor, at (0.6f, 0.1f), leftButton, 1, {}, true));
    EXPECT_EQ (changes, 0);
    const auto after = points();
    ASSERT_EQ (after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_EQ (after[i].x, before[i].x);
        EXPECT_EQ (after[i].y, before[i].y);
        EXPECT_EQ (after[i].curvature, before[i].curvature);
    }
}

TEST_P (CurveEditorSizeTest, PointingHandOverAPointNormalCursorElsewhere)
{
    move (at (0.35f, 1.0f) + juce::Point<float> (3.0f, 4.0f));
    EXPECT_EQ (editor.getMouseCursor(), juce::MouseCursor::PointingHandCursor);

    move ({ at (0.175f, 0).x, h - 10.0f });
    EXPECT_EQ (editor.getMouseCursor(), juce::MouseCursor::NormalCursor);
}

TEST_P (CurveEditorSizeTest, SegmentAtPrefersTheLowerSegmentAtASharedEnd)
{
    const std::vector<CurvePoint> curve { { 0.0f, 0.2f }, { 0.5f, 0.8f }, { 1.0f, 0.2f } };
    EXPECT_EQ (editor.segmentAt (curve, editor.pixelX (0.5f)), 0);
    EXPECT_EQ (editor.segmentAt (curve, editor.pixelX (0.5f) + 1.0f), 1);
    EXPECT_EQ (editor.segmentAt (curve, -50.0f), 0);
    EXPECT_EQ (editor.segmentAt (curve, w + 50.0f), 1);
    EXPECT_EQ (editor.segmentAt ({ { 0.0f, 0.0f } }, 20.0f), -1);
    EXPECT_EQ (editor.segmentAt ({}, 20.0f), -1);
}

//==============================================================================
// Pixels, at the default window's size: plot (10, 10) to (762, 401).

class CurveEditorPaintTest : public CurveEditorTest
{
protected:
    void SetUp() override
    {
        CurveEditorTest::SetUp();
        attach();
    }

    /** Pixel row through which the stroke's centre passes in column x. */
    int curveRow (int x) const
    {
        const float t = ((float) x + 0.5f - 10.0f) / (w - 20.0f);
        return (int) std::floor (10.0f + (h - 20.0f) * (1.0f - lockedCurveValue (lane, t)));
    }
};

TEST_F (CurveEditorPaintTest, DrawsTheQuarterGridUnderAndAboveTheCurve)
{
    const auto image = test::snapshot (editor);

    // Vertical lines at x = int (10 + 752 q): 198, 386, 574; horizontal at int (10 + 391 (1 - q)): 303, 205, 107.
    EXPECT_TRUE (test::pixelIs (image, 198, 30, test::over (background, grid)));
    EXPECT_TRUE (test::pixelIs (image, 199, 30, background));
    EXPECT_TRUE (test::pixelIs (image, 197, 30, background));
    EXPECT_TRUE (test::pixelIs (image, 600, 107, test::over (background, grid)));
    EXPECT_TRUE (test::pixelIs (image, 600, 106, background));
    EXPECT_TRUE (test::pixelIs (image, 600, 108, background));

    // Under the curve the area is filled over the grid.
    EXPECT_TRUE (test::pixelIs (image, 600, 303, test::over (test::over (background, grid), area)));
    EXPECT_TRUE (test::pixelIs (image, 574, 350, test::over (test::over (background, grid), area)));

    // The grid stays inside the margin.
    EXPECT_TRUE (test::pixelIs (image, 5, 303, background));
    EXPECT_TRUE (test::pixelIs (image, 198, 5, background));
}

TEST_F (CurveEditorPaintTest, FillsUnderTheCurveAndStrokesIt)
{
    const auto image = test::snapshot (editor);

    for (int x : { 100, 300, 450, 600, 700 })
    {
        const int row = curveRow (x);
        EXPECT_TRUE (test::pixelIs (image, x, row, stroke, 3)) << "column " << x;
        EXPECT_TRUE (test::pixelIs (image, x, row - 4, background)) << "column " << x;
        EXPECT_TRUE (test::pixelIs (image, x, row + 6, test::over (background, area))) << "column " << x;
        EXPECT_TRUE (test::pixelIs (image, x, 380, test::over (background, area))) << "column " << x;
    }

    // The area ends at the plot's bottom edge, y = h - 10.
    EXPECT_TRUE (test::pixelIs (image, 300, 400, test::over (background, area)));
    EXPECT_TRUE (test::pixelIs (image, 300, 402, background));
}

TEST_F (CurveEditorPaintTest, PointsAreLightGreyAndWhiteWhenHoveredOrDragged)
{
    // Point 1 at (273.2, 10); pixel (273, 12) lies 2.5 px from its centre.
    EXPECT_TRUE (test::pixelIs (test::snapshot (editor), 273, 12, pointNormal));

    move ({ 275.0f, 14.0f });
    EXPECT_TRUE (test::pixelIs (test::snapshot (editor), 273, 12, pointActive));
    EXPECT_TRUE (test::pixelIs (test::snapshot (editor), 14, 283, pointNormal));

    move ({ 400.0f, 300.0f });
    EXPECT_TRUE (test::pixelIs (test::snapshot (editor), 273, 12, pointNormal));

    press ({ 762.0f, 186.0f });
    EXPECT_TRUE (test::pixelIs (test::snapshot (editor), 757, 185, pointActive));
    editor.mouseUp (test::mouseEvent (editor, {}));
    EXPECT_TRUE (test::pixelIs (test::snapshot (editor), 757, 185, pointNormal));
}

TEST_F (CurveEditorPaintTest, EndPointsHaveADarkInnerDot)
{
    const auto image = test::snapshot (editor);

    // First point at (10, 283.7), last at (762, 185.95): the 6 px dot in the background colour,
    // the ring of the 12 px disc around it.
    EXPECT_TRUE (test::pixelIs (image, 9, 283, background));
    EXPECT_TRUE (test::pixelIs (image, 14, 283, pointNormal));
    EXPECT_TRUE (test::pixelIs (image, 761, 185, background));
    EXPECT_TRUE (test::pixelIs (image, 757, 185, pointNormal));

    // An interior point has no dot.
    EXPECT_TRUE (test::pixelIs (image, 273, 10, pointNormal));
}

TEST_F (CurveEditorPaintTest, WithoutALaneShowsOnlyTheBackgroundTheGridAndTheLabels)
{
    editor.lane = nullptr;
    const auto image = test::snapshot (editor);

    EXPECT_TRUE (test::pixelIs (image, 198, 30, test::over (background, grid)));
    EXPECT_TRUE (test::pixelIs (image, 600, 303, test::over (background, grid)));
    for (auto p : { juce::Point<int> (600, 250), juce::Point<int> (273, 12), juce::Point<int> (14, 283), juce::Point<int> (600, 128) })
        EXPECT_TRUE (test::pixelIs (image, p.x, p.y, background));

    auto inkIn = [&image] (juce::Rectangle<int> r)
    {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (! test::coloursMatch (image.getPixelAt (x, y), background, 1))
                    ++n;
        return n;
    };

    EXPECT_GT (inkIn ({ 4, 411 - 16, 70, 14 }), 10);         // "note start"
    EXPECT_GT (inkIn ({ 772 - 74, 411 - 16, 70, 14 }), 10);  // "note end"
    EXPECT_EQ (inkIn ({ 300, 411 - 16, 70, 14 }), 0);

    // The corners are rounded: the outermost corner pixel is left clear.
    EXPECT_LT (image.getPixelAt (0, 0).getAlpha(), 0x80);
}

TEST_F (CurveEditorPaintTest, NarrowComponentsLeaveOutTheLinesThatWouldNotFit)
{
    editor.lane = nullptr;

    // All three lines of a direction fall on one pixel line when the plot has no extent.
    const auto threeLines = test::over (test::over (test::over (background, grid), grid), grid);

    // 20 px wide: no horizontal lines, the vertical ones at x = int (10 + 0 q) = 10.
    setSize ({ 20, 300 });
    auto image = test::snapshot (editor);
    EXPECT_TRUE (test::pixelIs (image, 10, 150, threeLines));
    EXPECT_TRUE (test::pixelIs (image, 11, 150, background));

    // 20 px high: no vertical lines, the horizontal ones at y = 10.
    setSize ({ 300, 20 });
    image = test::snapshot (editor);
    EXPECT_TRUE (test::pixelIs (image, 150, 10, threeLines));
    EXPECT_TRUE (test::pixelIs (image, 150, 11, background));

    for (const auto s : { Size { 10, 10 }, Size { 0, 0 }, Size { 1, 500 } })
    {
        setSize (s);
        editor.lane = &lane;
        test::snapshot (editor);
        move ({ 0.0f, 0.0f });
        press ({ 0.0f, 0.0f });
        editor.mouseDrag (test::mouseEvent (editor, { 3.0f, 3.0f }, leftButton, 1, {}, true));
        editor.mouseUp (test::mouseEvent (editor, {}));
        editor.lane = nullptr;
    }
}

//==============================================================================
// A hostile saved state can carry any number of points.

TEST_F (CurveEditorPaintTest, TenThousandPointsStillPaintAndEdit)
{
    std::vector<CurvePoint> curve;
    for (int i = 0; i < 10000; ++i)
        curve.push_back ({ (float) i / 9999.0f, 0.5f + 0.4f * std::sin ((float) i * 0.01f), 0.0f });
    setPoints (curve);

    const auto image = test::snapshot (editor);
    // The curve passes through its last point at (762, 10 + 391 (1 - y)).
    const float lastY = points().back().y;
    EXPECT_TRUE (test::pixelIs (image, 761, (int) (10.0f + 391.0f * (1.0f - lastY)), background));

    // Hover, drag, bend, add and delete all still work on the long list.
    move (at (points()[5000]));
    drag (at (points()[5000]), at (0.5f, 0.95f));
    EXPECT_EQ (changes, 1);
    doubleClick (at (0.5f, 0.02f));
    EXPECT_EQ (points().size(), 10001u);
    press (at (points()[7000]), rightButton);
    EXPECT_EQ (points().size(), 10000u);
    EXPECT_EQ (changes, 3);
    test::snapshot (editor);
}
} // namespace
