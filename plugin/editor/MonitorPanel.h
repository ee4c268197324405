#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TessavoHostProcessor;

/** The editor's "Monitor" tab. */
class MonitorPanel : public juce::Component
{
public:
    explicit MonitorPanel (TessavoHostProcessor& processor);
    ~MonitorPanel() override;

private:
    TessavoHostProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitorPanel)
};
