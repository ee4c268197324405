#pragma once

#include "engine/Lane.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Shows and edits one lane's curve with the mouse. */
class CurveEditorComponent : public juce::Component
{
public:
    CurveEditorComponent() = default;
    ~CurveEditorComponent() override = default;

    /** Called after every edit that reaches the lane. */
    std::function<void()> onChange;

    /** The lane whose curve is shown and edited; owned by the processor's engine. */
    Lane* lane = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditorComponent)
};
