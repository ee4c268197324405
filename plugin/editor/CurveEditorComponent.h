#pragma once

#include "engine/Lane.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** Shows one lane's curve over a quarter grid and reshapes it with the mouse: drag a point, bend the
    segment between two points, double-click to add a point, double-click, right-click or Alt-click
    to delete an interior one. Every edit is made on a copy of the lane's points and installed with
    setCurvePoints, so the audio thread sees whole curves only. Message thread only. */
class CurveEditorComponent : public juce::Component
{
public:
    CurveEditorComponent() = default;
    ~CurveEditorComponent() override = default;

    /** Called after every edit that reaches the lane (after the repaint request). */
    std::function<void()> onChange;

    /** The lane whose curve is shown and edited; owned by the processor's engine. The owner sets it
        and repaints; the component never changes it. */
    Lane* lane = nullptr;

    /** Pixel position of a curve x / y: the plot is the bounds less a margin on every side. */
    float pixelX (float x) const;
    float pixelY (float y) const;

    /** Curve x / y under a pixel position, clamped to 0..1. */
    float xFromPixel (float px) const;
    float yFromPixel (float py) const;

    /** Index of the first point whose centre lies within the hit radius of the position, or -1. */
    int hitTestPoint (const std::vector<CurvePoint>& points, juce::Point<float> position) const;

    /** Index i of the first segment (point i to point i + 1) containing the x under px, or -1; at a
        shared end the lower segment wins. */
    int segmentAt (const std::vector<CurvePoint>& points, float px) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    /** Installs an edited list in the lane, repaints, then tells the owner. */
    void commitPoints (std::vector<CurvePoint> points);

    int dragIndex = -1;
    int bendSegment = -1;
    int hoverIndex = -1;
    float bendStartCurvature = 0.0f;
    float bendStartY = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditorComponent)
};
