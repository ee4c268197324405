// The curve editor and the audio thread share a lane: the editor drags, bends, adds, deletes and
// paints on the message thread while another thread reads the same lane the way the engine does
// for every 256-sample tick. Run under ThreadSanitizer (-DTESSAVO_SANITIZE=thread) to check that
// every access to the shared curve is guarded.
#include "support/EditorTestSupport.h"

#include "editor/CurveEditorComponent.h"
#include "engine/Lane.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
class CurveEditorConcurrencyTest : public test::GuiTest
{
protected:
    juce::Point<float> at (float x, float y) const
    {
        return { editor.pixelX (x), editor.pixelY (y) };
    }

    juce::MouseEvent event (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                            int clicks = 1, bool dragged = false)
    {
        return test::mouseEvent (editor, p, mods, clicks, {}, dragged);
    }

    Lane lane;
    CurveEditorComponent editor;
};

TEST_F (CurveEditorConcurrencyTest, EditingAndPaintingWhileTheAudioThreadReadsTheSameLane)
{
    editor.setSize (772, 411);
    editor.lane = &lane;
    int changes = 0;
    editor.onChange = [&changes] { ++changes; };

    std::atomic<bool> running { true };
    std::atomic<long> reads { 0 };

    // As the engine reads a lane without a per-note copy: laneValueAt at the note's progress.
    std::thread audio ([&]
    {
        long n = 0;
        int sum = 0;
        while (running.load (std::memory_order_relaxed))
        {
            for (int tick = 0; tick <= 64; ++tick)
                sum += laneValueAt (lane, (float) tick / 64.0f);
            ++n;
        }
        reads = n + (sum < 0 ? 1 : 0);
    });

    for (int round = 0; round < 40; ++round)
    {
        // Drag the middle point around.
        const auto points = [this]
        {
            const juce::SpinLock::ScopedLockType scope (lane.lock);
            return lane.points;
        }();
        const auto middle = points[points.size() / 2];
        const auto start = at (middle.x, middle.y);
        editor.mouseMove (event (start, {}));
        editor.mouseDown (event (start));
        for (int step = 1; step <= 5; ++step)
            editor.mouseDrag (event (start + juce::Point<float> ((float) step * 3.0f, (float) step * -4.0f),
                                     juce::ModifierKeys::leftButtonModifier, 1, true));
        editor.mouseUp (event (start, {}));

        // Bend the first segment from below the curve, up and back down.
        const juce::Point<float> under { editor.pixelX (0.5f * points[1].x), 401.0f };
        editor.mouseDown (event (under));
        for (int step = 1; step <= 5; ++step)
            editor.mouseDrag (event (under - juce::Point<float> (0.0f, (float) step * 30.0f),
                                     juce::ModifierKeys::leftButtonModifier, 1, true));
        editor.mouseUp (event (under, {}));

        // Add a point in empty space, then delete it again with a right-click.
        const auto added = at ((float) (round % 9 + 1) / 10.0f, 0.02f);
        editor.mouseDoubleClick (event (added, {}, 2));
        editor.mouseDown (event (added, juce::ModifierKeys::rightButtonModifier));
        editor.mouseUp (event (added, {}));

        test::snapshot (editor);
    }

    running = false;
    audio.join();

    EXPECT_GT (changes, 40 * 10);
    EXPECT_GT (reads.load(), 0);
}
} // namespace
