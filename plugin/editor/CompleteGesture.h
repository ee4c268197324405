#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Sends a control's new value (in the parameter's own units) to the host through `attachment` as
    one complete gesture: begin, value, end. Nothing is sent when the value, snapped to the
    parameter's range and step, is approximately equal to the parameter's current value, so that
    setting a control to what its parameter already holds (or a float round trip of it) leaves the
    host's undo history and automation alone. */
void sendAsCompleteGesture (juce::ParameterAttachment& attachment, const juce::RangedAudioParameter& parameter,
                            float value);
