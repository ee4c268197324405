/*
 * Turns the processor's Monitor event queue into a scrolling picture of controller values and
 * outgoing notes. While the panel is visible, a timer drains the queue in batches into per-CC
 * input and output histories and a list of note spans. It then trims everything older than a
 * horizon tied to the window slider's maximum, and repaints. Each paint builds one TimeAxis from
 * the current time (the live clock, or the Freeze moment) and the window length, asks the
 * parameters which CC strips to show, and draws each strip's histories as step plots above a notes
 * strip at the bottom.
 */
#include "MonitorPanel.h"

#include "processor/MonitorEvent.h"
#include "processor/Parameters.h"
#include "processor/TessavoHostProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// One colour per strip position; nine strips at most (eight lanes and the phrase CC).
const juce::Colour stripColours[] = {
    juce::Colour (0xFF58A6FF), juce::Colour (0xFF3FB950), juce::Colour (0xFFD29922),
    juce::Colour (0xFFDB61A2), juce::Colour (0xFF39C5CF), juce::Colour (0xFFA371F7),
    juce::Colour (0xFFF85149), juce::Colour (0xFFE3B341), juce::Colour (0xFF8DDB8C),
};

const juce::Colour stripBackground (0xFF1E222A);
const juce::Colour gridColour (0x0DFFFFFF);
const juce::Colour captionColour (0xBFFFFFFF);
const juce::Colour emptyMessageColour (0x66FFFFFF);
const juce::Colour noteBarColour (0x8CC9D1D9);
const juce::Colour noteStartColour (0xFF3FB950);
const juce::Colour noteEndColour (0xCCF85149);
constexpr juce::uint8 inputAlpha = 0x59;
constexpr juce::uint8 valueTextAlpha = 0xE6;

// Layout in pixels: the margin around all content, the band the controls sit in, the notes strip
// and the gap above it, the control row's height and the widths of the window label, slider and
// Freeze button.
constexpr int margin = 12;
constexpr int controlBand = 36;
constexpr int notesStripHeight = 88;
constexpr int notesGap = 8;
constexpr int rowHeight = 30;
constexpr int labelWidth = 78, sliderWidth = 250, freezeWidth = 96;

// Drawn across the CC area whenever monitoredStrips returns no strip.
const juce::String noCcMessage ("No CC monitored - enable a lane in Notes or the phrase shaping in Phrase.");

juce::Font plainFont (float height) { return juce::Font (height, juce::Font::plain); }
} // namespace

MonitorPanel::MonitorPanel (TessavoHostProcessor& p)
    : processor (p)
{
    windowLabel.setText ("Window (s)", juce::dontSendNotification);
    windowLabel.setFont (plainFont (13.0f));
    addAndMakeVisible (windowLabel);

    // The window runs from 1 s to 30 s in half-second steps. Because paint reads the slider to
    // build the time axis, a repaint alone rescales the view, and no history has to change.
    windowSlider.setRange (1.0, 30.0, 0.5);
    windowSlider.setValue (5.0, juce::dontSendNotification);
    windowSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 20);
    windowSlider.onValueChange = [this] { repaint(); };
    addAndMakeVisible (windowSlider);

    freezeButton.setButtonText ("Freeze");
    freezeButton.setClickingTogglesState (true);
    // Gives the button its own colour while toggled on, so the frozen state stands out.
    freezeButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFFB03030));
    freezeButton.setTooltip ("Freeze the display to examine a phrase. Capture resumes when released.");
    freezeButton.onClick = [this] { freezeClicked(); };
    addAndMakeVisible (freezeButton);

    // Events still waiting were captured for an editor that has closed (frozen, or closed between
    // two ticks) and may be hours old: a new panel starts empty. Reading is the consumer's side of
    // the queue, so this is safe while the audio thread writes.
    processor.monitorFifo.finishedRead (processor.monitorFifo.getNumReady());
}

MonitorPanel::~MonitorPanel()
{
    // The producer must stop before the histories go; no editor is left to drain the queue.
    processor.monitorActive.store (false);
}

// Sets the processor's monitorActive flag to the panel's visibility, and runs the timer only while
// it is shown, so a hidden tab neither drains, trims nor repaints.
void MonitorPanel::visibilityChanged()
{
    const bool visible = isVisible();
    processor.monitorActive.store (visible);

    if (visible)
        startTimer (tickIntervalMs);
    else
        stopTimer();
}

// Freezing records the clock, which currentTime returns until release. Releasing needs no reset:
// currentTime goes back to the live clock, and the next tick drains whatever queued in the
// meantime.
void MonitorPanel::freezeClicked()
{
    const bool frozen = freezeButton.getToggleState();
    if (frozen)
        frozenTime = processor.monitorClock.load();

    freezeButton.setButtonText (frozen ? "Frozen" : "Freeze");
    repaint();
}

int64_t MonitorPanel::currentTime() const
{
    return freezeButton.getToggleState() ? frozenTime : processor.monitorClock.load();
}

// Places label, slider and button left to right in one row, each clamped to the width left over,
// so a narrow panel shrinks the later controls to zero rather than overlapping. For example, width
// 300 gives cw 276, label 78, slider 198 and button 0.
void MonitorPanel::resized()
{
    const int cw = std::max (getWidth() - 2 * margin, 0);
    const int ch = std::max (getHeight() - 2 * margin, 0);
    const int rh = std::min (ch, rowHeight);

    const int lw = std::min (cw, labelWidth);
    const int sw = std::min (cw - lw, sliderWidth);
    const int bw = std::min (cw - lw - sw, freezeWidth);

    windowLabel.setBounds (margin, margin, lw, rh);
    windowSlider.setBounds (margin + lw, margin, sw, rh);
    // The button sits against the right edge, inset 3 px above and below within the row.
    freezeButton.setBounds (margin + cw - bw, margin + 3, bw, std::max (rh - 6, 0));
}

//==============================================================================
void MonitorPanel::timerCallback()
{
    // While frozen nothing is drained or trimmed, so histories and spans stay exactly as they were
    // at the freeze.
    if (freezeButton.getToggleState())
        return;

    drain();
    trim();
    repaint();
}

// Empties the queue in rounds of at most drainBatchSize. Each round copies the one or two
// contiguous ranges that prepareToRead reports (two when the ring wraps) into a local array and
// releases them with finishedRead before handling them, so the slots are free to the writer while
// the histories grow. The loop ends on the first round that finds nothing ready.
void MonitorPanel::drain()
{
    std::array<MonitorEvent, drainBatchSize> batch;
    auto& fifo = processor.monitorFifo;

    for (;;)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (drainBatchSize, start1, size1, start2, size2);

        const int taken = size1 + size2;
        if (taken <= 0)
            break;

        // The first range fills the batch from index 0 and the second follows it at size1, which
        // keeps the events in queue order.
        std::copy_n (processor.monitorEvents.begin() + start1, size1, batch.begin());
        std::copy_n (processor.monitorEvents.begin() + start2, size2, batch.begin() + size1);
        fifo.finishedRead (taken);

        for (int i = 0; i < taken; ++i)
            handleEvent (batch[(size_t) i]);
    }
}

// CC events are appended to their number's input or output history, and map operator[] creates the
// track on first use, merging all channels. Note-ons open a span and note-offs close one. Other
// kinds are ignored. Appending in queue order is what trim and makeStepPath rely on as time order.
void MonitorPanel::handleEvent (const MonitorEvent& e)
{
    switch (e.kind)
    {
        case MonitorEvent::incomingCc:
            tracks[e.number].input.push_back ({ e.time, e.value });
            break;

        case MonitorEvent::outgoingCc:
            tracks[e.number].output.push_back ({ e.time, e.value });
            break;

        case MonitorEvent::outgoingNoteOn:
            // An end of -1 marks the note as still held.
            noteSpans.push_back ({ e.time, -1, e.number, e.channel });
            break;

        case MonitorEvent::outgoingNoteOff:
            // The latest span still held closes: a repeated note-on without its note-off in between
            // leaves the earlier one held.
            for (auto it = noteSpans.rbegin(); it != noteSpans.rend(); ++it)
            {
                // Only a held span with the same note and channel closes, so a note-off matching
                // no open span changes nothing.
                if (it->end < 0 && it->note == e.number && it->channel == e.channel)
                {
                    it->end = e.time;
                    break;
                }
            }
            break;

        default:
            break;
    }
}

// Drops history that no view can reach. With the slider's 30 s maximum and historyFactor 1.25 at
// 48000 Hz, the cutoff lies 1,800,000 samples (37.5 s) behind currentTime.
void MonitorPanel::trim()
{
    const int64_t now = currentTime();
    const double sampleRate = processor.monitorSampleRate.load();

    // The horizon follows the slider's longest view, not its current one, so that widening the
    // view shows history that is already there.
    const int64_t cutoff = now - (int64_t) (windowSlider.getMaximum() * historyFactor * sampleRate);

    // Pops the front point only while the next one is already older than the cutoff. With times
    // 10, 20 and 30 and a cutoff of 25, point 10 goes, and 20 stays because 30 is not older, so 20
    // still gives the value at 25.
    auto trimHistory = [cutoff] (std::deque<CCPoint>& history)
    {
        // The newest point before the cutoff stays: it is the value in force at the cutoff.
        while (history.size() >= 2 && history[1].time < cutoff)
            history.pop_front();
    };

    for (auto& [number, track] : tracks)
    {
        juce::ignoreUnused (number);
        trimHistory (track.input);
        trimHistory (track.output);
    }

    // Closed spans go once their end is past the cutoff, and held spans once their start is, so a
    // note held longer than the horizon leaves the list, and its later note-off finds no span to
    // close.
    noteSpans.erase (std::remove_if (noteSpans.begin(), noteSpans.end(),
                                     [cutoff] (const NoteSpan& s)
                                     { return s.end >= 0 ? s.end < cutoff : s.start < cutoff; }),
                     noteSpans.end());
}

//==============================================================================
float MonitorPanel::TimeAxis::xOf (int64_t time) const
{
    // Offsets by 13, the plot's left edge. For example, a 5 s window at 48000 Hz over 600 px gives
    // 400 samples per pixel, so a time 4000 samples after start lands at x 23.
    return 13.0f + (float) ((double) (time - start) / samplesPerPixel);
}

// An unknown id reads as 0, which the strip selection treats as a lane switched off.
float MonitorPanel::parameterValue (const juce::String& id) const
{
    if (auto* value = processor.parameters.getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

juce::String MonitorPanel::ccStripLabel (int cc)
{
    auto label = "CC " + juce::String (cc);

    // Numbers outside 0..127 keep the bare "CC n" label and never reach getControllerName.
    if (cc >= 0 && cc < 128)
    {
        const char* name = juce::MidiMessage::getControllerName (cc);
        if (name != nullptr && *name != 0)
            label << juce::String::fromUTF8 ("  \xc2\xb7  ") << name;
    }

    return label;
}

// A CC that already has a strip adds nothing, so two lanes on one CC, or a phrase CC equal to a
// lane's, share one strip, and that strip keeps the first label given to it.
void MonitorPanel::addStrip (std::vector<MonitorStrip>& strips, int cc, const juce::String& suffix)
{
    for (const auto& s : strips)
        if (s.cc == cc)
            return;

    strips.push_back ({ cc, ccStripLabel (cc) + suffix });
}

std::vector<MonitorPanel::MonitorStrip> MonitorPanel::monitoredStrips() const
{
    std::vector<MonitorStrip> strips;

    // Lanes 0 to 7 come first, then the phrase CC, so there are nine strips at most, one per
    // colour. A switch above 0.5 counts as on, and the CC value is truncated to an int.
    for (int lane = 0; lane < 8; ++lane)
        if (parameterValue (laneParamId (lane, "on")) > 0.5f)
            addStrip (strips, (int) parameterValue (laneParamId (lane, "cc")), {});

    if (parameterValue ("phrase_on") > 0.5f)
        addStrip (strips, (int) parameterValue ("phrase_cc"), "  (Phrase)");

    return strips;
}

namespace
{
/** Builds a step plot column by column. Up to three steps in one pixel column are drawn as they
    are; more are drawn as three: to the extreme nearer the value before the column, across the
    column to the other extreme, and on to the column's last value. Every value the column went
    through lies between those extremes, inside the same band a pixel wide, so the plot shows the
    same values (only the antialiasing along its edges may differ) while a dense history (a long
    view, or incoming CCs piled up at the right edge) costs three steps per column at most. */
class StepPathBuilder
{
public:
    explicit StepPathBuilder (juce::Path& p) : path (p) {}

    void start (float x, float y)
    {
        path.startNewSubPath (x, y);
        currentY = y;
    }

    void step (float x, float y)
    {
        // Steps are grouped by the integer pixel column their x falls in, and reaching a new
        // column flushes the group gathered so far.
        const auto column = (int) std::floor (x);
        if (count > 0 && column != groupColumn)
            flush();

        if (count == 0)
        {
            groupColumn = column;
            // The value in force when the column is entered joins the extremes, so the first
            // vertical stroke of a collapsed group starts from where the plot already is.
            enterY = currentY;
            lowY = highY = enterY;
        }

        // Only the first three steps are stored exactly. The last step is tracked apart, because a
        // collapsed column must end on it.
        if (count < maxExact)
            steps[(size_t) count] = { x, y };

        lastStep = { x, y };
        lowY = std::min (lowY, y);
        highY = std::max (highY, y);
        ++count;
    }

    /** Ends the plot with a line at its last value to `right`. */
    void finish (float right)
    {
        flush();
        path.lineTo (right, currentY);
    }

private:
    void flush()
    {
        if (count == 0)
            return;

        if (count <= maxExact)
        {
            for (int i = 0; i < count; ++i)
                drawStep (steps[(size_t) i].x, steps[(size_t) i].y);
        }
        else
        {
            // Picks the extreme nearer the entry value first, so the plot travels as little as
            // possible. Entering at 50 with extremes 10 and 60 compares 40 with 10, so 60 is drawn
            // first, then 10, then the last value.
            const bool lowFirst = enterY - lowY <= highY - enterY;
            const float first = lowFirst ? lowY : highY, second = lowFirst ? highY : lowY;
            // The middle stroke sits halfway between the first and last step's x, which keeps all
            // three inside the column.
            const float firstX = steps[0].x, lastX = lastStep.x, middleX = 0.5f * (firstX + lastX);

            drawStep (firstX, first);
            drawStep (middleX, second);
            drawStep (lastX, lastStep.y);
        }

        // Resetting the count makes the next step open a new group at the then current value.
        count = 0;
    }

    void drawStep (float x, float y)
    {
        // Horizontal to x at the old value, then vertical to the new one, so each change draws as
        // a step rather than a ramp.
        path.lineTo (x, currentY);
        path.lineTo (x, y);
        currentY = y;
    }

    static constexpr int maxExact = 3;

    juce::Path& path;
    std::array<juce::Point<float>, maxExact> steps {};
    juce::Point<float> lastStep;
    float currentY = 0.0f, enterY = 0.0f, lowY = 0.0f, highY = 0.0f;
    int groupColumn = 0, count = 0;
};
} // namespace

// Points at or before the axis start only set the value in force at the left edge, and the last
// such point wins. The first later point starts the path at that value, or at its own value when
// no earlier point exists. If every point is at or before the start, the plot is a flat line at
// the last value. An empty history gives an empty path, which paintCcStrip skips.
juce::Path MonitorPanel::makeStepPath (const std::deque<CCPoint>& history, juce::Rectangle<float> plot,
                                       const TimeAxis& axis)
{
    const float left = plot.getX(), right = plot.getRight();
    // Value 0 maps to the plot's bottom and 127 to its top. At a height of 100, value 64 lands
    // about 49.6 px below the top.
    auto yOf = [plot] (int value) { return plot.getY() + plot.getHeight() - ((float) value / 127.0f) * plot.getHeight(); };

    juce::Path path;
    StepPathBuilder builder (path);
    std::optional<float> valueAtStart;
    bool started = false;

    for (const auto& point : history)
    {
        if (point.time <= axis.start)
        {
            valueAtStart = yOf (point.value);
            continue;
        }

        if (! started)
        {
            builder.start (left, valueAtStart.value_or (yOf (point.value)));
            started = true;
        }

        // A point released after the view's end (an incoming CC still in the look-ahead) steps at
        // the right edge.
        builder.step (juce::jlimit (left, right, axis.xOf (point.time)), yOf (point.value));
    }

    if (started)
    {
        builder.finish (right);
    }
    else if (valueAtStart)
    {
        path.startNewSubPath (left, *valueAtStart);
        path.lineTo (right, *valueAtStart);
    }

    return path;
}

//==============================================================================
void MonitorPanel::paint (juce::Graphics& g)
{
    // Splits the content height top-down and clamps each part to what remains, so a short panel
    // loses the CC area first, then the gap, then the notes strip. For example, height 160 gives
    // ch 136, band 36, notes 88, gap 8 and a CC area of 4.
    const int cw = std::max (getWidth() - 2 * margin, 0);
    const int ch = std::max (getHeight() - 2 * margin, 0);
    const int tb = std::min (ch, controlBand);
    const int nh = std::min (ch - tb, notesStripHeight);
    const int gap = std::min (ch - tb - nh, notesGap);
    const int ah = ch - tb - nh - gap;
    const int ccTop = margin + tb;

    TimeAxis axis;
    axis.now = currentTime();
    const double sampleRate = processor.monitorSampleRate.load();
    // At least one sample, so samplesPerPixel is never zero. Five seconds at 48000 Hz over 600 px
    // gives 240000 samples and 400 per pixel.
    const int64_t span = std::max<int64_t> (1, (int64_t) (windowSlider.getValue() * sampleRate));
    axis.start = axis.now - span;
    axis.samplesPerPixel = (double) span / (double) std::max (cw, 1);

    const auto strips = monitoredStrips();

    if (strips.empty())
    {
        g.setColour (emptyMessageColour);
        g.setFont (plainFont (14.0f));
        g.drawText (noCcMessage, margin, ccTop, cw, ah, juce::Justification::centred, true);
    }
    else
    {
        // Strips share the CC area in equal integer heights, and any leftover pixels stay empty
        // below the last strip.
        const int stripHeight = ah / (int) strips.size();
        for (size_t k = 0; k < strips.size(); ++k)
            paintCcStrip (g, ccTop + (int) k * stripHeight, stripHeight, stripColours[k % std::size (stripColours)],
                          strips[k], axis, cw);
    }

    paintNotesStrip (g, { margin, margin + ch - nh, cw, nh }, axis);
}

void MonitorPanel::paintCcStrip (juce::Graphics& g, int y, int height, juce::Colour colour,
                                 const MonitorStrip& strip, const TimeAxis& axis, int cw) const
{
    // The background is inset 3 px top and bottom, and the plot another pixel inside it. Grid
    // lines mark the quarter heights of the value range.
    const juce::Rectangle<float> background ((float) margin, (float) (y + 3), (float) cw,
                                             (float) std::max (height - 6, 0));
    g.setColour (stripBackground);
    g.fillRoundedRectangle (background, 4.0f);

    const juce::Rectangle<float> plot (13.0f, (float) (y + 4), (float) std::max (cw - 2, 0),
                                       (float) std::max (height - 8, 0));

    if (plot.getWidth() > 0.0f)
    {
        g.setColour (gridColour);
        for (int j = 1; j <= 3; ++j)
            g.drawHorizontalLine ((int) ((float) j * plot.getHeight() * 0.25f + plot.getY()), plot.getX(), plot.getRight());
    }

    // A strip whose CC has had no events yet has no track, so only its swatch and caption are
    // drawn.
    const auto found = tracks.find (strip.cc);
    const CCTrack* track = found != tracks.end() ? &found->second : nullptr;

    if (track != nullptr)
    {
        // Input is drawn first, dashed and translucent, under the solid output plot, so a change
        // the plug-in made to a value shows as two separate lines.
        const auto input = makeStepPath (track->input, plot, axis);
        if (! input.isEmpty())
        {
            const float dashes[] = { 4.0f, 3.0f };
            juce::Path dashed;
            juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createDashedStroke (dashed, input, dashes, 2, juce::AffineTransform(), 1.0f);
            g.setColour (colour.withAlpha (inputAlpha));
            g.fillPath (dashed);
        }

        const auto output = makeStepPath (track->output, plot, axis);
        if (! output.isEmpty())
        {
            g.setColour (colour);
            g.strokePath (output, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
        }
    }

    g.setColour (colour);
    g.fillRoundedRectangle (plot.getX() + 8.0f, plot.getY() + 7.0f, 8.0f, 8.0f, 2.0f);

    g.setColour (captionColour);
    g.setFont (plainFont (12.0f));
    g.drawText (strip.label, juce::Rectangle<float> (plot.getX() + 22.0f, plot.getY() + 4.0f, 300.0f, 14.0f),
                juce::Justification::centredLeft, true);

    if (track != nullptr && ! track->output.empty())
    {
        g.setColour (colour.withAlpha (valueTextAlpha));
        // Shows the last value sent on this CC, whether or not it still lies inside the view.
        g.drawText (juce::String (track->output.back().value),
                    juce::Rectangle<int> (margin + 10, y + 7, std::max (cw - 20, 0), std::max (height - 14, 0)),
                    juce::Justification::topRight, true);
    }
}

// Each visible span becomes a bar on a pitch scale fitted to the visible notes. A start tick is
// added when its note-on lies in view, and an end tick when its note-off does.
void MonitorPanel::paintNotesStrip (juce::Graphics& g, juce::Rectangle<int> area, const TimeAxis& axis) const
{
    g.setColour (stripBackground);
    g.fillRoundedRectangle (area.toFloat(), 4.0f);

    const float innerY = (float) area.getY() + 1.0f;
    const int innerWidth = std::max (area.getWidth() - 2, 0);
    const int innerHeight = std::max (area.getHeight() - 2, 0);
    const float innerRight = 13.0f + (float) innerWidth;

    g.setColour (captionColour);
    g.setFont (plainFont (12.0f));
    g.drawText ("Notes", juce::Rectangle<float> (21.0f, innerY + 4.0f, 100.0f, 14.0f),
                juce::Justification::centredLeft, true);

    // Keyswitches are not part of the performance and stay out of the view.
    const int lowestNote = (int) parameterValue ("phrase_low");

    auto isVisible = [&] (const NoteSpan& s)
    {
        // A span is visible if its note is at or above phrase_low, it began before the view's end,
        // and it is either held or ended after the view's start.
        return s.note >= lowestNote && s.start < axis.now && (s.end < 0 || s.end > axis.start);
    };

    int lo = 128, hi = -1;
    for (const auto& s : noteSpans)
    {
        if (isVisible (s))
        {
            lo = std::min (lo, (int) s.note);
            hi = std::max (hi, (int) s.note);
        }
    }

    // With no visible span, the strip shows only its caption.
    if (hi < 0)
        return;

    // At least an octave is shown, widened evenly until a limit of the MIDI range is reached.
    while (hi - lo < 12)
    {
        lo = std::max (lo - 1, 0);
        hi = std::min (hi + 1, 127);
    }

    const float top = innerY + 20.0f;
    // Rows start 20 px below the strip's top. An 88 px strip leaves 58 px of rows, with the lowest
    // shown note at the bottom and the highest at the top.
    const float rows = (float) std::max (0, std::max (0, innerHeight - 16) - 12);

    for (const auto& s : noteSpans)
    {
        if (! isVisible (s))
            continue;

        const float yc = top + rows - (float) (s.note - lo) / (float) (hi - lo) * rows;
        const float xStart = axis.xOf (s.start);
        const float x1 = std::max (xStart, 13.0f);
        const float xEnd = s.end >= 0 ? axis.xOf (s.end) : innerRight;
        // Held notes run to the right edge, and ended notes are clipped there.
        const float x2 = s.end < 0 ? innerRight : std::min (xEnd, innerRight);

        g.setColour (noteBarColour);
        // Every bar is at least 2 px wide, so very short notes still show.
        g.fillRoundedRectangle (x1, yc - 1.5f, std::max (x2 - x1, 2.0f), 3.0f, 1.5f);

        // The start tick appears only when the note-on lies at or after the plot's left edge, and
        // the end tick only when the note-off lies inside it.
        if (xStart >= 13.0f)
        {
            g.setColour (noteStartColour);
            g.fillRect (x1 - 1.0f, yc - 4.5f, 2.0f, 9.0f);
        }

        if (s.end >= 0 && xEnd <= innerRight)
        {
            g.setColour (noteEndColour);
            g.fillRect (x2 - 1.0f, yc - 4.5f, 2.0f, 9.0f);
        }
    }
}
