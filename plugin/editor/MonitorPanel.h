#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

class TessavoHostProcessor;
struct MonitorEvent;

/** The editor's "Monitor" tab: a live view of the controller values that reach the plug-in, the
    values it sends on and the notes it sends, on one scrolling time axis.

    While the tab is shown it switches the processor's Monitor feed on and drains the processor's
    event queue every 33 ms into per-CC histories and note spans, keeping 37.5 s of them. Freeze
    stops the view (and the draining) so that a phrase can be examined. */
class MonitorPanel : public juce::Component,
                     private juce::Timer
{
public:
    /** One value of a controller at a time on the Monitor clock. */
    struct CCPoint
    {
        int64_t time = 0;
        int value = 0;
    };

    /** The history of one CC number, merged over all MIDI channels. */
    struct CCTrack
    {
        std::deque<CCPoint> input;   // what reached the plug-in
        std::deque<CCPoint> output;  // what the plug-in sent on
    };

    /** One outgoing note; `end` is -1 while the note is held. */
    struct NoteSpan
    {
        int64_t start = 0;
        int64_t end = -1;
        uint8_t note = 0;
        uint8_t channel = 1;
    };

    /** One CC strip of the view, chosen afresh at every paint. */
    struct MonitorStrip
    {
        int cc = 0;
        juce::String label;
    };

    explicit MonitorPanel (TessavoHostProcessor& processor);
    ~MonitorPanel() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The Monitor time at which the view ends: the moment of Freeze while frozen, else the clock. */
    int64_t currentTime() const;

    /** The CC strips the current parameter values ask for: enabled lanes in order, then the phrase CC. */
    std::vector<MonitorStrip> monitoredStrips() const;

    /** "CC " + number, followed by "  ·  " and JUCE's controller name when there is one. */
    static juce::String ccStripLabel (int cc);

    // Read-only views for tests and tools.
    const std::map<int, CCTrack>& getTracks() const noexcept       { return tracks; }
    const std::vector<NoteSpan>& getNoteSpans() const noexcept     { return noteSpans; }
    int64_t getFrozenTime() const noexcept                         { return frozenTime; }
    juce::Label& getWindowLabel() noexcept                         { return windowLabel; }
    juce::Slider& getWindowSlider() noexcept                       { return windowSlider; }
    juce::TextButton& getFreezeButton() noexcept                   { return freezeButton; }

    /** Events taken from the queue at once, before the histories are touched. */
    static constexpr int drainBatchSize = 256;
    static constexpr int tickIntervalMs = 33;
    /** History kept behind the clock, as a multiple of the slider's longest view. */
    static constexpr double historyFactor = 1.25;

private:
    /** The mapping of Monitor time to x shared by every strip of one paint. */
    struct TimeAxis
    {
        int64_t now = 0;
        int64_t start = 0;
        double samplesPerPixel = 1.0;

        float xOf (int64_t time) const;
    };

    void timerCallback() override;
    void freezeClicked();
    void drain();
    void handleEvent (const MonitorEvent& event);
    void trim();

    static void addStrip (std::vector<MonitorStrip>& strips, int cc, const juce::String& suffix);
    static juce::Path makeStepPath (const std::deque<CCPoint>& history, juce::Rectangle<float> plot,
                                    const TimeAxis& axis);
    void paintCcStrip (juce::Graphics& g, int y, int height, juce::Colour colour, const MonitorStrip& strip,
                       const TimeAxis& axis, int contentWidth) const;
    void paintNotesStrip (juce::Graphics& g, juce::Rectangle<int> area, const TimeAxis& axis) const;
    float parameterValue (const juce::String& id) const;

    TessavoHostProcessor& processor;
    juce::Label windowLabel;
    juce::Slider windowSlider;
    juce::TextButton freezeButton;
    std::map<int, CCTrack> tracks;
    std::vector<NoteSpan> noteSpans;
    int64_t frozenTime = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MonitorPanel)
};
