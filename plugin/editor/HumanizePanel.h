#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TessavoHostProcessor;

/** The editor's "Notes" tab. */
class HumanizePanel : public juce::Component
{
public:
    explicit HumanizePanel (TessavoHostProcessor& processor);
    ~HumanizePanel() override;

private:
    TessavoHostProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HumanizePanel)
};
