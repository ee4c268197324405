#include "CompleteGesture.h"

void sendAsCompleteGesture (juce::ParameterAttachment& attachment, const juce::RangedAudioParameter& parameter,
                            float value)
{
    // juce::ParameterAttachment compares the normalised values exactly; a difference in the last
    // bit would still reach the host as a gesture.
    if (juce::approximatelyEqual (parameter.convertTo0to1 (value), parameter.getValue()))
        return;

    attachment.setValueAsCompleteGesture (value);
}
