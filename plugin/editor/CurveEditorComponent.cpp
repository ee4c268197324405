#include "CurveEditorComponent.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float margin = 10.0f;
constexpr float hitRadius = 10.0f;
/** How close a dragged interior point may come to either neighbour. */
constexpr float minPointGap = 0.005f;
/** A bend by this fraction of the height changes the curvature by 1. */
constexpr float bendHeightPerCurvature = 0.4f;

constexpr float cornerSize = 6.0f;
constexpr float pointDiameter = 12.0f;
constexpr float endPointDotDiameter = 6.0f;
constexpr float strokeThickness = 2.0f;

const juce::Colour backgroundColour (0xFF1E222A);
const juce::Colour gridColour = juce::Colours::white.withAlpha ((juce::uint8) 0x14);
const juce::Colour labelColour = juce::Colours::white.withAlpha ((juce::uint8) 0x59);
const juce::Colour areaColour (0x2658A6FF);
const juce::Colour curveColour (0xFF58A6FF);
const juce::Colour pointColour (0xFFC9D1D9);
const juce::Colour activePointColour (0xFFFFFFFF);

/** A copy of the lane's points. The storage is allocated and touched before the lock is taken, so
    the lock is held for the copy of the points alone and the audio thread never waits for an
    allocation or a page fault of the message thread. */
std::vector<CurvePoint> copyPoints (const Lane& lane)
{
    std::vector<CurvePoint> copy;

    for (;;)
    {
        size_t count = 0;
        {
            const juce::SpinLock::ScopedLockType scope (lane.lock);
            count = lane.points.size();
        }

        copy.resize (count);

        const juce::SpinLock::ScopedLockType scope (lane.lock);
        if (lane.points.size() == count)
        {
            std::copy (lane.points.begin(), lane.points.end(), copy.begin());
            return copy;
        }
        // The curve was replaced between the two looks: size the copy again.
    }
}

bool isInterior (int index, int count)
{
    return index > 0 && index < count - 1;
}
} // namespace

float CurveEditorComponent::pixelX (float x) const
{
    return margin + ((float) getWidth() - 2.0f * margin) * x;
}

float CurveEditorComponent::pixelY (float y) const
{
    return margin + ((float) getHeight() - 2.0f * margin) * (1.0f - y);
}

float CurveEditorComponent::xFromPixel (float px) const
{
    return std::clamp ((px - margin) / std::max ((float) getWidth() - 2.0f * margin, 1.0f), 0.0f, 1.0f);
}

float CurveEditorComponent::yFromPixel (float py) const
{
    return std::clamp (1.0f - (py - margin) / std::max ((float) getHeight() - 2.0f * margin, 1.0f), 0.0f, 1.0f);
}

int CurveEditorComponent::hitTestPoint (const std::vector<CurvePoint>& points, juce::Point<float> position) const
{
    // The first hit wins, so the search stops there however long the curve is.
    for (size_t i = 0; i < points.size(); ++i)
        if (std::hypot (pixelX (points[i].x) - position.x, pixelY (points[i].y) - position.y) <= hitRadius)
            return (int) i;

    return -1;
}

int CurveEditorComponent::segmentAt (const std::vector<CurvePoint>& points, float px) const
{
    const float x = xFromPixel (px);

    for (size_t i = 0; i + 1 < points.size(); ++i)
        if (points[i].x <= x && x <= points[i + 1].x)
            return (int) i;

    return -1;
}

void CurveEditorComponent::commitPoints (std::vector<CurvePoint> points)
{
    if (lane != nullptr)
        setCurvePoints (*lane, std::move (points));

    repaint();

    if (onChange)
        onChange();
}

void CurveEditorComponent::mouseMove (const juce::MouseEvent& e)
{
    if (lane == nullptr)
        return;

    const auto points = copyPoints (*lane);
    const int i = hitTestPoint (points, e.position);

    if (i != hoverIndex)
    {
        hoverIndex = i;
        repaint();
    }

    setMouseCursor (i >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void CurveEditorComponent::mouseDown (const juce::MouseEvent& e)
{
    if (lane == nullptr)
        return;

    auto points = copyPoints (*lane);
    const int i = hitTestPoint (points, e.position);

    if (i >= 0)
    {
        if (e.mods.isRightButtonDown() || e.mods.isAltDown())
        {
            if (isInterior (i, (int) points.size()))
            {
                points.erase (points.begin() + i);
                commitPoints (std::move (points));
            }
            return;
        }

        dragIndex = i;
        return;
    }

    bendSegment = segmentAt (points, e.position.x);
    if (bendSegment >= 0)
    {
        bendStartCurvature = points[(size_t) bendSegment].curvature;
        bendStartY = e.position.y;
    }
}

void CurveEditorComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (lane == nullptr)
        return;

    auto points = copyPoints (*lane);
    const int n = (int) points.size();

    if (dragIndex >= 0 && dragIndex < n)
    {
        auto& p = points[(size_t) dragIndex];
        p.y = yFromPixel (e.position.y);

        if (isInterior (dragIndex, n))
        {
            const float nx = xFromPixel (e.position.x);
            const float lo = points[(size_t) dragIndex - 1].x + minPointGap;
            const float hi = points[(size_t) dragIndex + 1].x - minPointGap;
            // The lower bound is tested first: between neighbours closer than twice the gap the
            // point takes the upper bound unless the mouse is left of the lower one.
            p.x = lo > nx ? lo : std::min (hi, nx);
        }

        commitPoints (std::move (points));
        return;
    }

    if (bendSegment >= 0 && bendSegment + 1 < n)
    {
        auto& start = points[(size_t) bendSegment];
        const auto& end = points[(size_t) bendSegment + 1];

        // Upward mouse movement bulges the segment upward whether it rises or falls.
        const float direction = end.y >= start.y ? 1.0f : -1.0f;
        const float c = bendStartCurvature
                      + direction * (bendStartY - e.position.y)
                            / (std::max ((float) getHeight(), 1.0f) * bendHeightPerCurvature);
        start.curvature = c < -1.0f ? -1.0f : std::min (1.0f, c);

        commitPoints (std::move (points));
    }
}

void CurveEditorComponent::mouseUp (const juce::MouseEvent&)
{
    // Every drag event has already committed its own complete list.
    dragIndex = -1;
    bendSegment = -1;
}

void CurveEditorComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (lane == nullptr)
        return;

    auto points = copyPoints (*lane);
    const int i = hitTestPoint (points, e.position);

    if (i < 0)
    {
        // Appended at the end: setCurvePoints sorts it into place (stably, so a point added at
        // x 1 becomes the last point).
        points.push_back ({ xFromPixel (e.position.x), yFromPixel (e.position.y), 0.0f });
        commitPoints (std::move (points));
    }
    else if (isInterior (i, (int) points.size()))
    {
        points.erase (points.begin() + i);
        commitPoints (std::move (points));
    }
}

void CurveEditorComponent::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerSize);

    g.setColour (gridColour);
    for (const float q : { 0.25f, 0.5f, 0.75f })
    {
        if (w - 10 > 10)
            g.drawHorizontalLine ((int) pixelY (q), margin, (float) w - margin);
        if (h - 10 > 10)
            g.drawVerticalLine ((int) pixelX (q), margin, (float) h - margin);
    }

    g.setColour (labelColour);
    g.setFont (juce::Font (11.0f));
    g.drawText ("note start", juce::Rectangle<int> (4, h - 16, 70, 14), juce::Justification::left, true);
    g.drawText ("note end", juce::Rectangle<int> (w - 74, h - 16, 70, 14), juce::Justification::right, true);

    if (lane == nullptr)
        return;

    const auto points = copyPoints (*lane);

    // One evaluation per pixel column, each under the lock on its own, so the audio thread never
    // waits for more than one evaluation; nothing is drawn while the lock is held.
    const int columns = std::max (w, 2);
    juce::Path curve;
    curve.preallocateSpace (3 * (columns + 1) + 8);
    curve.startNewSubPath (pixelX (0.0f), pixelY (lockedCurveValue (*lane, 0.0f)));
    for (int i = 1; i <= columns; ++i)
    {
        const float t = (float) i / (float) columns;
        curve.lineTo (pixelX (t), pixelY (lockedCurveValue (*lane, t)));
    }

    juce::Path area (curve);
    area.lineTo (pixelX (1.0f), pixelY (0.0f));
    area.lineTo (pixelX (0.0f), pixelY (0.0f));
    area.closeSubPath();
    g.setColour (areaColour);
    g.fillPath (area);

    g.setColour (curveColour);
    g.strokePath (curve, juce::PathStrokeType (strokeThickness));

    // A point whose disc lies wholly outside the area being painted changes no pixel: skipping it
    // keeps long curves (a saved state may carry thousands of points) cheap to repaint.
    const auto clip = g.getClipBounds().toFloat().expanded (1.0f);
    const int last = (int) points.size() - 1;

    for (int i = 0; i <= last; ++i)
    {
        const juce::Point<float> centre (pixelX (points[(size_t) i].x), pixelY (points[(size_t) i].y));
        const auto disc = juce::Rectangle<float> (pointDiameter, pointDiameter).withCentre (centre);

        if (! clip.intersects (disc))
            continue;

        g.setColour (i == hoverIndex || i == dragIndex ? activePointColour : pointColour);
        g.fillEllipse (disc);

        if (i == 0 || i == last)
        {
            g.setColour (backgroundColour);
            g.fillEllipse (juce::Rectangle<float> (endPointDotDiameter, endPointDotDiameter).withCentre (centre));
        }
    }
}
