#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TessavoHostProcessor;

/** The editor's "Phrase" tab. */
class PhrasePanel : public juce::Component
{
public:
    explicit PhrasePanel (TessavoHostProcessor& processor);
    ~PhrasePanel() override;

private:
    TessavoHostProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PhrasePanel)
};
