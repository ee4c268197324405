#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TessavoHostProcessor;

/** The editor's "Instrument" tab. */
class InstrumentPanel : public juce::Component
{
public:
    explicit InstrumentPanel (TessavoHostProcessor& processor);
    ~InstrumentPanel() override;

private:
    TessavoHostProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentPanel)
};
