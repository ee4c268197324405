#pragma once

// The editor test kit: a real processor with its editor in the test process (JUCE's GUI running on
// the test's thread), snapshots to check pixels in, synthetic mouse events, timers fired by hand,
// and a recorder of what the host sees of the parameters.

#include "MessagePump.h"
#include "editor/TessavoHostEditor.h"
#include "processor/TessavoHostProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace test
{
/** Base of every editor test: JUCE's GUI is up for the test's whole life, on this thread. */
class GuiTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

/** A processor and the editor that a host would open for it. */
class EditorTest : public GuiTest
{
protected:
    void SetUp() override     { openEditor(); }
    void TearDown() override  { closeEditor(); }

    void openEditor()
    {
        editor.reset (dynamic_cast<TessavoHostEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void closeEditor()
    {
        // What every host does before it deletes an editor.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    TessavoHostProcessor processor;
    std::unique_ptr<TessavoHostEditor> editor;
};

/** The component as it draws itself, at scale 1, in an ARGB image. */
inline juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

/** Fires a timer's callback at once, as its tick would, however the class inherits juce::Timer. */
template <typename TimerOwner>
void fireTimer (TimerOwner& owner)
{
    // A C-style cast reaches a private base class, which is how the editor classes hold their timer.
    ((juce::Timer&) owner).timerCallback();
}

/** Whether two colours differ by at most `tolerance` in every channel (antialiasing and gradient
    rounding make the last bit uncertain). */
inline ::testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not "
                                         << expected.toDisplayString (true) << " (tolerance " << tolerance << ")";
}

inline ::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected,
                                           int tolerance = 2)
{
    auto result = coloursMatch (image.getPixelAt (x, y), expected, tolerance);
    if (! result)
        result << " at (" << x << ", " << y << ")";
    return result;
}

/** What JUCE draws when `top` is painted over the opaque colour `under`. */
inline juce::Colour over (juce::Colour under, juce::Colour top)
{
    return under.overlaidWith (top);
}

/** A mouse event for a component, as JUCE would deliver it, at a position in its own space. */
inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position,
                                    juce::ModifierKeys modifiers = {}, int clicks = 1,
                                    std::optional<juce::Point<float>> downPosition = {}, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now,
                             downPosition.value_or (position), now, clicks, dragged);
}

/** Records what a host sees of the processor's parameters: gestures and values, in order. */
class ParameterRecorder : private juce::AudioProcessorListener
{
public:
    enum class Kind { beginGesture, value, endGesture };

    struct Entry
    {
        Kind kind;
        juce::String parameterId;
        float normalisedValue;
    };

    explicit ParameterRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~ParameterRecorder() override { processor.removeListener (this); }

    std::vector<Entry> entries;

    void clear() { entries.clear(); }

    int count (Kind kind, const juce::String& parameterId = {}) const
    {
        int n = 0;
        for (const auto& e : entries)
            if (e.kind == kind && (parameterId.isEmpty() || e.parameterId == parameterId))
                ++n;
        return n;
    }

    /** The values the host was sent for one parameter, in its own units. */
    std::vector<float> values (const juce::String& parameterId) const
    {
        std::vector<float> result;
        for (const auto& e : entries)
            if (e.kind == Kind::value && e.parameterId == parameterId)
                if (auto* p = findParameter (parameterId))
                    result.push_back (p->convertFrom0to1 (e.normalisedValue));
        return result;
    }

    /** Whether every value change came inside a begin/end gesture of its own parameter. */
    bool everyValueInsideGesture() const
    {
        std::map<juce::String, int> open;
        for (const auto& e : entries)
        {
            if (e.kind == Kind::beginGesture)     ++open[e.parameterId];
            else if (e.kind == Kind::endGesture)  --open[e.parameterId];
            else if (open[e.parameterId] <= 0)    return false;
        }
        return true;
    }

private:
    juce::RangedAudioParameter* findParameter (const juce::String& parameterId) const
    {
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                if (ranged->paramID == parameterId)
                    return ranged;
        return nullptr;
    }

    juce::String idOf (int index) const
    {
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
            return p->paramID;
        return {};
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
    {
        entries.push_back ({ Kind::value, idOf (index), newValue });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        entries.push_back ({ Kind::beginGesture, idOf (index), 0.0f });
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        entries.push_back ({ Kind::endGesture, idOf (index), 0.0f });
    }

    juce::AudioProcessor& processor;
};
} // namespace test
