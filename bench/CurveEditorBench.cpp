// The curve editor at the size it has in the default editor window (772 x 411), with the default
// 3-point curve and with 10000 points (a saved state can carry any number): a full repaint into an
// image, a repaint of a strip, a hover (copy + hit test), and one drag event (copy, edit,
// setCurvePoints, repaint request).
//
//   build/bench/CurveEditorBench
#include "editor/CurveEditorComponent.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int width = 772, height = 411;

std::vector<CurvePoint> curveOf (int count)
{
    if (count <= 3)
        return Lane::defaultCurve();

    std::vector<CurvePoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back ({ (float) i / (float) (count - 1), 0.5f + 0.4f * std::sin ((float) i * 0.01f),
                            (i % 7) * 0.1f - 0.3f });
    return points;
}

struct Fixture
{
    explicit Fixture (int count)
    {
        setCurvePoints (lane, curveOf (count));
        editor.setSize (width, height);
        editor.lane = &lane;
    }

    juce::MouseEvent event (juce::Point<float> position, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys (dragged ? juce::ModifierKeys::leftButtonModifier : 0),
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY, &editor, &editor, now, position, now, 1, dragged);
    }

    Lane lane;
    CurveEditorComponent editor;
};

juce::ScopedJuceInitialiser_GUI& gui()
{
    static juce::ScopedJuceInitialiser_GUI initialiser;
    return initialiser;
}

/** A repaint of the whole component, or of a 100 px wide strip in its middle (a window moved over
    part of the editor), where only the points whose discs reach into the strip are drawn. */
void BM_Paint (benchmark::State& state)
{
    gui();
    Fixture f ((int) state.range (0));
    const int stripWidth = (int) state.range (1);
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion ((width - stripWidth) / 2, 0, stripWidth, height);
        f.editor.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (width / 2, 100));
    }
}

void BM_HoverMiss (benchmark::State& state)
{
    gui();
    Fixture f ((int) state.range (0));
    // Below every point: the whole list is searched.
    const auto e = f.event ({ 400.0f, (float) height - 2.0f });

    for (auto _ : state)
        f.editor.mouseMove (e);
}

void BM_DragPoint (benchmark::State& state)
{
    gui();
    Fixture f ((int) state.range (0));
    const auto& p = f.lane.points[f.lane.points.size() / 2];
    const juce::Point<float> start (f.editor.pixelX (p.x), f.editor.pixelY (p.y));
    f.editor.mouseDown (f.event (start));

    float dy = 0.0f;
    for (auto _ : state)
    {
        dy = dy > 50.0f ? 0.0f : dy + 1.0f;
        f.editor.mouseDrag (f.event (start + juce::Point<float> (0.0f, dy), true));
    }
}

BENCHMARK (BM_Paint)->ArgNames ({ "points", "width" })->ArgsProduct ({ { 3, 10000 }, { width, 100 } })
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HoverMiss)->Arg (3)->Arg (10000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_DragPoint)->Arg (3)->Arg (10000)->Unit (benchmark::kMicrosecond);
} // namespace
