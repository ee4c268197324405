#pragma once

#include "HeaderComponent.h"
#include "HumanizePanel.h"
#include "InstrumentPanel.h"
#include "MonitorPanel.h"
#include "PhrasePanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

class TessavoHostProcessor;

/** The plug-in's window: the header, the session-wide enable button over its right end, and the
    four tabs. Made afresh each time the host opens the window. */
class TessavoHostEditor : public juce::AudioProcessorEditor,
                          private juce::Timer
{
public:
    explicit TessavoHostEditor (TessavoHostProcessor& processor);
    ~TessavoHostEditor() override;

    void resized() override;

    /** Shows the state of the session-wide disable flag on the enable button. */
    void refreshEnableButton();

    static constexpr int defaultWidth = 960, defaultHeight = 696;
    static constexpr int minWidth = 760, minHeight = 560, maxWidth = 2200, maxHeight = 1600;

    // Read-only views for tests and tools that inspect the window.
    const HeaderComponent& getHeader() const noexcept              { return header; }
    juce::TabbedComponent& getTabs() noexcept                      { return tabs; }
    juce::TextButton& getEnableButton() noexcept                   { return enableButton; }
    PhrasePanel& getPhrasePanel() noexcept                         { return phrasePanel; }
    HumanizePanel& getNotesPanel() noexcept                        { return notesPanel; }
    InstrumentPanel& getInstrumentPanel() noexcept                 { return instrumentPanel; }
    MonitorPanel& getMonitorPanel() noexcept                       { return monitorPanel; }

private:
    void timerCallback() override;

    HeaderComponent header;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    PhrasePanel phrasePanel;
    HumanizePanel notesPanel;
    InstrumentPanel instrumentPanel;
    MonitorPanel monitorPanel;
    juce::TextButton enableButton;

    // Tooltips are set on several controls; this shows them. Declared last so that it lies above
    // everything and goes first.
    juce::TooltipWindow tooltipWindow { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TessavoHostEditor)
};
