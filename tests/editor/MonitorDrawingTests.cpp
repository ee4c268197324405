// The Monitor tab's drawing, checked by pixels in the panel at its size in the default editor.
// Every expected position is computed here from the layout rules, not read from the panel.
#include "MonitorTestSupport.h"

#include "processor/Parameters.h"

#include <cmath>

namespace
{
// Each colour must equal the one the panel paints, since the pixel checks compare against these
// values.
const juce::Colour stripBackground (0xFF1E222A);
const juce::Colour noteBar (0x8CC9D1D9);
const juce::Colour noteStartTick (0xFF3FB950);
const juce::Colour noteEndTick (0xCCF85149);
const juce::Colour transparent (0x00000000);
// Indexed by a strip's position from the top, not by its CC number: the k-th strip is painted in
// stripColours[k], and there is one entry for each of the nine strips the tests enable.
const juce::Colour stripColours[] = { juce::Colour (0xFF58A6FF), juce::Colour (0xFF3FB950), juce::Colour (0xFFD29922),
                                      juce::Colour (0xFFDB61A2), juce::Colour (0xFF39C5CF), juce::Colour (0xFFA371F7),
                                      juce::Colour (0xFFF85149), juce::Colour (0xFFE3B341), juce::Colour (0xFF8DDB8C) };

// Monitor times count samples, and these tests run at 48 kHz, so one second of Monitor time is
// 48000.
constexpr int64_t second = 48000;

/** The panel's bands for a size: controls on top, the CC area, a gap and the Notes strip. */
struct Bands
{
    // cw and ch are the content size inside a 12 px margin on every side, floored at zero so a 1x1
    // panel still gives sizes of zero rather than negative ones.
    explicit Bands (juce::Component& panel)
        : cw (std::max (panel.getWidth() - 24, 0)), ch (std::max (panel.getHeight() - 24, 0))
    {
        // The bands are taken in order from what remains: the control row first, then the Notes
        // strip, then the gap, and the CC area gets the rest. A panel of height 30 gives ch 6, all
        // six going to the control row and none to the others. The default 958x609 panel gives cw
        // 934, ch 585, tb 36, nh 88, gap 8 and ah 453.
        tb = std::min (ch, 36);
        nh = std::min (ch - tb, 88);
        gap = std::min (ch - tb - nh, 8);
        ah = ch - tb - nh - gap;
    }

    int ccTop() const          { return 12 + tb; }
    // The Notes strip sits at the bottom of the content. At a height of 256: ch 232, notesTop 12 +
    // 232 - 88 = 156, while ccTop is 48.
    int notesTop() const       { return 12 + ch - nh; }
    // Rows start 1 px below the strip's top edge and 20 px lower still. Their height subtracts 2,
    // 16 and 12 from nh, clamped at zero: nh 88 gives 58 px.
    float rowsTop() const      { return (float) notesTop() + 1.0f + 20.0f; }
    float rowsHeight() const   { return (float) std::max (0, std::max (0, nh - 2 - 16) - 12); }
    // The inner left edge is x 13, one pixel inside the margin; with cw 934 the inner right edge
    // is 945.
    int innerRight() const     { return 13 + std::max (cw - 2, 0); }

    /** Row centre of a note when the rows span lo..hi. */
    float noteY (int note, int lo, int hi) const
    {
        // The lowest note of the range lies at the bottom of the rows and the highest at the top.
        // With rows 54..66 in the default panel (rowsTop 530, height 58), note 60 is centred at
        // 530 + 58 - 29 = 559.
        return rowsTop() + rowsHeight() - (float) (note - lo) / (float) (hi - lo) * rowsHeight();
    }

    int cw, ch, tb = 0, nh = 0, gap = 0, ah = 0;
};

/** x of a Monitor time in a view of `seconds` ending at `now`. */
float xOf (int64_t time, int64_t now, double seconds, int cw)
{
    // The view covers `seconds` of samples ending at `now`, with span / cw samples per pixel. For
    // 5 s and cw 934 that is about 256.96 samples per pixel, so a time 2 s before now lies at 13 +
    // 144000 / 256.96, about x 573.4.
    const auto span = (int64_t) (seconds * (double) second);
    return 13.0f + (float) ((double) (time - (now - span)) / ((double) span / cw));
}

/** The first whole pixel row inside [centre - half, centre + half). */
int firstCoveredRow (float centre, float half) { return (int) std::ceil (centre - half); }

// These thresholds sort pixels into the start tick's or the end tick's colour by how far one
// channel leads the other.
bool isGreenish (juce::Colour c) { return c.getGreen() > c.getRed() + 40; }
bool isReddish (juce::Colour c)  { return c.getRed() > c.getGreen() + 60; }

// Shares the Monitor fixture; paintPanel renders the panel into an image of its own size, and set
// writes a processor parameter by its id.
class MonitorDrawingTest : public test::MonitorTest
{
protected:
    juce::Image paintPanel() { return test::snapshot (panel()); }

    void set (const juce::String& id, float value) { test::setParameter (processor, id, value); }
};

TEST_F (MonitorDrawingTest, TheDefaultEditorGivesThePanelItsPage)
{
    // In the default editor the content is 934 wide, so the Freeze button, 96 wide, is
    // right-aligned at 12 + 934 - 96.
    EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (1, 30, 958, 609));
    EXPECT_EQ (panel().getWindowLabel().getBounds(), juce::Rectangle<int> (12, 12, 78, 30));
    EXPECT_EQ (panel().getWindowSlider().getBounds(), juce::Rectangle<int> (90, 12, 250, 30));
    EXPECT_EQ (panel().getFreezeButton().getBounds(), juce::Rectangle<int> (12 + 934 - 96, 15, 96, 24));

    // A panel too small for the row squeezes the controls to nothing rather than overlapping them.
    panel().setSize (100, 30);
    // At 100x30 the content is 76x6. The label is cut to the 76 px there are, the slider starts at
    // 88 with no width, and the Freeze button keeps its y of 15 but gets no size at all.
    EXPECT_EQ (panel().getWindowLabel().getBounds(), juce::Rectangle<int> (12, 12, 76, 6));
    EXPECT_EQ (panel().getWindowSlider().getBounds(), juce::Rectangle<int> (88, 12, 0, 6));
    EXPECT_EQ (panel().getFreezeButton().getBounds(), juce::Rectangle<int> (88, 15, 0, 0));
}

TEST_F (MonitorDrawingTest, PaintsAtEverySizeFromOnePixelUp)
{
    // A second lane plus a CC, a note and another CC give every band something to draw. Only the
    // image's size is checked, so this proves that painting copes with sizes down to zero content.
    set ("lane1_on", 1.0f);
    play ({ test::at (1000, test::cc (0, 1, 1, 64)), test::at (2000, test::noteOn (0, 1, 60, 100)),
            test::at (3000, test::cc (0, 1, 11, 30)) },
          second);
    tick();

    for (auto size : { juce::Point<int> (1, 1), { 24, 24 }, { 40, 70 }, { 200, 130 }, { 2200, 1600 } })
    {
        SCOPED_TRACE (size.toString());
        panel().setSize (size.x, size.y);
        const auto image = paintPanel();
        EXPECT_EQ (image.getWidth(), size.x);
        EXPECT_EQ (image.getHeight(), size.y);
    }
}

TEST_F (MonitorDrawingTest, NineStripsEachShowTheColourOfTheirPosition)
{
    // Eight lanes on CC 20 to 27 and the phrase on CC 11 make nine strips: the lanes in order
    // first, the phrase last with its suffix.
    for (int lane = 0; lane < 8; ++lane)
    {
        set (laneParamId (lane, "on"), 1.0f);
        set (laneParamId (lane, "cc"), (float) (20 + lane));
    }
    set ("phrase_on", 1.0f);
    set ("phrase_cc", 11.0f);

    const auto strips = panel().monitoredStrips();
    ASSERT_EQ (strips.size(), 9u);
    EXPECT_EQ (strips[0].label, "CC 20");
    EXPECT_EQ (strips[8].label, juce::String::fromUTF8 ("CC 11  \xc2\xb7  Expression (coarse)  (Phrase)"));

    const Bands bands (panel());
    // Strips share the CC area evenly by integer division: 453 / 9 gives 50 px each, the rest left
    // unused.
    const int stripHeight = bands.ah / 9;
    const auto image = paintPanel();

    for (int k = 0; k < 9; ++k)
    {
        SCOPED_TRACE (k);
        const int y = bands.ccTop() + k * stripHeight;
        EXPECT_TRUE (test::pixelIs (image, 25, y + 15, stripColours[k]));  // the swatch's middle
        // The strip's background begins 3 px below the top of its share, so y + 3 is its first
        // painted row.
        EXPECT_TRUE (test::pixelIs (image, 480, y + 3, stripBackground));
    }
}

TEST_F (MonitorDrawingTest, ThreeStripsInAHundredPixelsAreThirtyThreeHighWithOnePixelLeft)
{
    set ("lane1_on", 1.0f);
    set ("lane2_on", 1.0f);
    panel().setSize (958, 256);

    const Bands bands (panel());
    ASSERT_EQ (bands.ah, 100);
    const auto image = paintPanel();

    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE (k);
        // 100 px split three ways gives 33 px per strip and 1 px over. Each strip leaves 3 px
        // above and below, so its background covers 27 rows from 33k + 3, with transparent rows
        // just outside.
        const int top = bands.ccTop() + 33 * k + 3, bottom = top + 27;
        EXPECT_TRUE (test::pixelIs (image, 480, top - 1, transparent));
        EXPECT_TRUE (test::pixelIs (image, 480, top, stripBackground));
        EXPECT_TRUE (test::pixelIs (image, 480, bottom - 1, stripBackground));
        EXPECT_TRUE (test::pixelIs (image, 480, bottom, transparent));
    }

    // Below the third strip: its 3 px margin, the pixel left over, the 8 px gap, then the Notes strip.
    for (int y = bands.ccTop() + 99 - 3; y < bands.notesTop(); ++y)
        EXPECT_TRUE (test::pixelIs (image, 480, y, transparent));
    // 48 + 99 + 1 + 8 = 156, matching notesTop for this height.
    EXPECT_EQ (bands.notesTop(), bands.ccTop() + 99 + 1 + 8);
    EXPECT_TRUE (test::pixelIs (image, 480, bands.notesTop(), stripBackground));
}

TEST_F (MonitorDrawingTest, OneCcOfTwoLanesAndThePhraseIsOneStripWithoutThePhraseSuffix)
{
    // Lane 0 is on by default, so three sources watch CC 11 and they merge into one strip; the
    // phrase suffix is left off because lanes share the CC.
    set ("lane0_cc", 11.0f);
    set ("lane2_on", 1.0f);
    set ("lane2_cc", 11.0f);
    set ("phrase_on", 1.0f);
    set ("phrase_cc", 11.0f);

    const auto expectedLabel = juce::String::fromUTF8 ("CC 11  \xc2\xb7  Expression (coarse)");
    const auto strips = panel().monitoredStrips();
    ASSERT_EQ (strips.size(), 1u);
    EXPECT_EQ (strips[0].cc, 11);
    EXPECT_EQ (strips[0].label, expectedLabel);

    const Bands bands (panel());
    const auto image = paintPanel();
    // A single strip takes the whole CC area, minus its 3 px margins.
    EXPECT_TRUE (test::pixelIs (image, 480, bands.ccTop() + 3, stripBackground));
    EXPECT_TRUE (test::pixelIs (image, 480, bands.ccTop() + bands.ah - 4, stripBackground));
    EXPECT_TRUE (test::pixelIs (image, 480, bands.ccTop() + bands.ah - 3, transparent));

    // The label as the strip's text would look with each candidate text.
    const juce::Rectangle<int> labelBox (35, bands.ccTop() + 8, 300, 14);
    // Renders a candidate label alone on the strip background with the panel's font and colour.
    // The box starts at x 35, right of the swatch, so inside it only the text can differ.
    auto labelPixels = [&] (const juce::String& text)
    {
        juce::Image reference (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        juce::Graphics g (reference);
        g.fillAll (stripBackground);
        g.setColour (juce::Colour (0xBFFFFFFF));
        g.setFont (juce::Font (12.0f, juce::Font::plain));
        g.drawText (text, labelBox.toFloat(), juce::Justification::centredLeft, true);
        return reference;
    };

    auto differingPixels = [&] (const juce::Image& reference)
    {
        int differing = 0;
        for (int y = labelBox.getY(); y < labelBox.getBottom(); ++y)
            for (int x = labelBox.getX(); x < labelBox.getRight(); ++x)
                if (! test::coloursMatch (image.getPixelAt (x, y), reference.getPixelAt (x, y)))
                    ++differing;
        return differing;
    };

    // The expected text matches exactly, while the suffixed text differs somewhere, which proves
    // the suffix really is absent.
    EXPECT_EQ (differingPixels (labelPixels (expectedLabel)), 0);
    EXPECT_GT (differingPixels (labelPixels (expectedLabel + "  (Phrase)")), 0);
}

TEST_F (MonitorDrawingTest, WithoutAnyCcTheMessageFillsTheCcAreaAndTheNotesStripStays)
{
    // Lane 0 is the only CC watched by default; switching it off leaves no strip.
    set ("lane0_on", 0.0f);
    EXPECT_TRUE (panel().monitoredStrips().empty());

    const Bands bands (panel());
    const auto image = paintPanel();

    EXPECT_TRUE (test::pixelIs (image, 480, bands.ccTop() + 3, transparent));
    EXPECT_TRUE (test::pixelIs (image, 480, bands.notesTop() + 2, stripBackground));

    // More than 100 painted pixels in the 16 rows around the CC area's middle show that something
    // is written there in place of the strips.
    int textPixels = 0;
    const int middle = bands.ccTop() + bands.ah / 2;
    for (int y = middle - 8; y < middle + 8; ++y)
        for (int x = 12; x < 12 + bands.cw; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++textPixels;
    EXPECT_GT (textPixels, 100);
}

TEST_F (MonitorDrawingTest, ACcSetBeforeTheViewDrawsAFlatLineAcrossThePlot)
{
    // The only point lies 6 s before the clock, before the 5 s view starts, so its value holds
    // across the whole plot.
    play ({ test::at (1000, test::cc (0, 1, 1, 64)) }, 1000 + 6 * second);
    tick();

    const Bands bands (panel());
    // The plot is inset 4 px within the CC area, with 0 at its bottom and 127 at its top. In the
    // default panel plotTop is 52 and plotHeight 445, so value 64 lies at 52 + 445 - 224.25 =
    // 272.75, row 272.
    const float plotTop = (float) bands.ccTop() + 4.0f, plotHeight = (float) bands.ah - 8.0f;
    const float lineY = plotTop + plotHeight - (64.0f / 127.0f) * plotHeight;
    const auto image = paintPanel();

    const int row = (int) std::floor (lineY);
    for (int x : { 16, 200, 480, 700, bands.innerRight() - 3 })
    {
        SCOPED_TRACE (x);
        EXPECT_TRUE (test::pixelIs (image, x, row, stripColours[0]));
        // Background 4 rows above and below shows the line is a thin horizontal one.
        EXPECT_TRUE (test::pixelIs (image, x, row - 4, stripBackground));
        EXPECT_TRUE (test::pixelIs (image, x, row + 4, stripBackground));
    }
}

TEST_F (MonitorDrawingTest, ACcHeardButNotYetSentIsDashedWithoutAValue)
{
    // Humanizing: the incoming CC is stamped with its release 5 s later, beyond the view's end,
    // and nothing has gone out yet.
    playHead.playing = true;
    // The input is stamped 5 s after 1000, later than the clock of 2 s, so the plot's only
    // information is the dashed input at value 100, near row 146.
    play ({ test::at (1000, test::cc (0, 1, 1, 100)) }, 2 * second);
    tick();

    const auto& track = panel().getTracks().at (1);
    ASSERT_EQ (track.input.size(), 1u);
    EXPECT_TRUE (track.output.empty());

    const Bands bands (panel());
    const float plotTop = (float) bands.ccTop() + 4.0f, plotHeight = (float) bands.ah - 8.0f;
    const int row = (int) std::floor (plotTop + plotHeight - (100.0f / 127.0f) * plotHeight);
    const auto image = paintPanel();

    // Flat at its value from the left edge, dashed: 4 px drawn, 3 px left out, in the faint colour.
    const auto dash = test::over (stripBackground, stripColours[0].withAlpha ((juce::uint8) 0x59));
    // Over 70 px a pattern of 4 drawn and 3 skipped gives 10 periods: 40 drawn and 30 gaps. The
    // tolerances absorb antialiased dash ends, which count as neither.
    int drawn = 0, gaps = 0;
    for (int x = 400; x < 470; ++x)
    {
        const auto pixel = image.getPixelAt (x, row);
        drawn += test::coloursMatch (pixel, dash, 6) ? 1 : 0;
        gaps += test::coloursMatch (pixel, stripBackground) ? 1 : 0;
    }
    EXPECT_NEAR (drawn, 40, 6);
    EXPECT_NEAR (gaps, 30, 12);

    // The swatch and the label, but no value in the top-right corner.
    EXPECT_TRUE (test::pixelIs (image, 25, bands.ccTop() + 15, stripColours[0]));
    // A 30x14 px box in the strip's top-right corner must hold no pixel near the strip colour, so
    // no value text is drawn there.
    for (int y = bands.ccTop() + 7; y < bands.ccTop() + 21; ++y)
        for (int x = 12 + bands.cw - 40; x < 12 + bands.cw - 10; ++x)
            ASSERT_FALSE (test::coloursMatch (image.getPixelAt (x, y), stripColours[0], 60)) << x << ", " << y;
}

// Which rows the Notes strip spans: at least 12 semitones, keyswitches left out.
struct RowsCase
{
    const char* name;
    // Notes below this are keyswitches: with 12, note 5 is one, while with 0 no note is.
    int phraseLow;
    std::vector<int> notes;
    // The range is centred on the notes and widened to 12 semitones, then shifted to stay within
    // 0..127: 60 alone gives 54..66, 0 and 3 give 0..12, and 120 and 127 give 115..127.
    int lo, hi;  // the rows' range the rule gives
    // The notes expected as bars; keyswitches are excluded.
    std::vector<int> drawn;
};

TEST_F (MonitorDrawingTest, NoteRowsSpanAtLeastTwelveSemitones)
{
    const RowsCase cases[] = {
        { "a lone note 60 spans 54 to 66; keyswitch 5 is neither drawn nor counted", 12, { 60, 5 }, 54, 66, { 60 } },
        { "notes 0 and 3 span 0 to 12", 0, { 0, 3 }, 0, 12, { 0, 3 } },
        { "notes 120 and 127 span 115 to 127", 12, { 120, 127 }, 115, 127, { 120, 127 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Reopening the editor gives a panel that starts empty, so spans from the previous case do
        // not widen this case's rows.
        closeEditor();
        set ("phrase_low", (float) c.phraseLow);
        openEditor();
        showMonitor();

        std::vector<test::TimedEvent> events;
        for (int note : c.notes)
        {
            // Every note sounds from 1 s to 2 s after the current clock. Advancing the clock 4 s
            // puts the bars 3 s to 2 s before the view's end, about x 387 to 573, so column 480
            // crosses all of them.
            events.push_back (test::at (processor.monitorClock.load() + second, test::noteOn (0, 1, note, 100)));
            events.push_back (test::at (processor.monitorClock.load() + 2 * second, test::noteOff (0, 1, note)));
        }
        play (events, processor.monitorClock.load() + 4 * second);
        tick();

        const Bands bands (panel());
        const auto image = paintPanel();
        const juce::Colour bar = test::over (stripBackground, noteBar);

        // Down the column through the bars' middles: bars exactly where the drawn notes lie.
        for (int y = bands.notesTop() + 1; y < bands.notesTop() + bands.nh - 1; ++y)
        {
            float coverage = 0.0f;
            for (int note : c.drawn)
            {
                const float yc = bands.noteY (note, c.lo, c.hi);
                // The overlap of pixel row [y, y + 1) with a bar's 3 px height centred on its
                // note. Rows that are fully covered must show the bar, rows not covered must show
                // the background, and partly covered antialiased rows are skipped.
                coverage = std::max (coverage, std::min ((float) y + 1.0f, yc + 1.5f) - std::max ((float) y, yc - 1.5f));
            }

            const auto pixel = image.getPixelAt (480, y);
            if (coverage >= 1.0f)
            {
                EXPECT_TRUE (test::coloursMatch (pixel, bar)) << "row " << y;
            }
            else if (coverage <= 0.0f)
            {
                EXPECT_TRUE (test::coloursMatch (pixel, stripBackground)) << "row " << y;
            }
        }
    }
}

// Bars and ticks of one note relative to the view (5 s ending at the clock).
struct BarCase
{
    const char* name;
    // end is an offset before the view's end, like start.
    int64_t start, end;  // seconds before the end of the view, in samples; end -1: held
    bool startTickSeen, endTickSeen;
};

TEST_F (MonitorDrawingTest, NoteBarsRunFromStartToEndWithTicksOnlyWhereTheNoteBeginsOrEndsInView)
{
    const BarCase cases[] = {
        { "held from before the view: a full bar without ticks", 6 * second, -1, false, false },
        { "played inside the view: both ticks", 4 * second, 2 * second, true, true },
        { "ending before the view: not drawn", 7 * second, 6 * second, false, false },
        // The end tick, drawn last, covers the start tick of a note this short.
        { "a very short note: still a bar", 3 * second, 3 * second - 1, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        closeEditor();
        openEditor();
        showMonitor();

        // Eight seconds past the clock keeps the earliest start, 7 s before now, after the clock.
        const int64_t now = processor.monitorClock.load() + 8 * second;
        std::vector<test::TimedEvent> events { test::at (now - c.start, test::noteOn (0, 1, 60, 100)) };
        if (c.end >= 0)
            events.push_back (test::at (now - c.end, test::noteOff (0, 1, 60)));
        play (events, now);
        tick();

        const Bands bands (panel());
        const auto image = paintPanel();
        // A lone note 60 gives rows 54..66; bar pixels are counted only on the bar's first fully
        // covered row.
        const int row = firstCoveredRow (bands.noteY (60, 54, 66), 1.5f);
        const juce::Colour bar = test::over (stripBackground, noteBar);

        // Ticks are found by colour anywhere inside the Notes strip, since only their presence
        // matters here.
        int green = 0, red = 0, barPixels = 0;
        for (int y = bands.notesTop() + 1; y < bands.notesTop() + bands.nh - 1; ++y)
            for (int x = 13; x < bands.innerRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                green += isGreenish (pixel) ? 1 : 0;
                red += isReddish (pixel) ? 1 : 0;
                barPixels += y == row && test::coloursMatch (pixel, bar) ? 1 : 0;
            }

        EXPECT_EQ (green > 0, c.startTickSeen);
        EXPECT_EQ (red > 0, c.endTickSeen);

        // Held notes are drawn, as are notes ending less than 5 s before the view's end, which is
        // still inside the view.
        const bool drawn = c.end < 0 || c.end < 5 * second;
        if (! drawn)
        {
            EXPECT_EQ (barPixels, 0);
            continue;
        }

        // A bar starting before the view is clamped to the left edge, and a held bar runs to the
        // inner right edge. Widths under 2 px are raised to 2, so a one-sample note stays visible.
        // For the second case x1 is about 199.8 and x2 about 573.4.
        const float x1 = std::max (xOf (now - c.start, now, 5.0, bands.cw), 13.0f);
        const float x2 = c.end < 0 ? (float) bands.innerRight() : xOf (now - c.end, now, 5.0, bands.cw);
        const float width = std::max (x2 - x1, 2.0f);
        // The end checks stay 2 and 3 px inside the ends to avoid antialiasing and the ticks drawn
        // there; narrow bars get only the tick checks.
        if (width >= 6.0f)
        {
            EXPECT_TRUE (test::pixelIs (image, (int) std::ceil (x1) + 2, row, bar));
            EXPECT_TRUE (test::pixelIs (image, (int) std::floor (x1 + width) - 3, row, bar));
            EXPECT_NEAR (barPixels, width, 4.0f);
        }
    }
}

TEST_F (MonitorDrawingTest, WhileFrozenTheSliderWidensOrNarrowsTheViewAroundTheSameEndTime)
{
    play ({ test::at (1 * second, test::noteOn (0, 1, 60, 100)), test::at (2 * second, test::noteOff (0, 1, 60)) },
          4 * second);
    tick();
    panel().getFreezeButton().setToggleState (true, juce::sendNotificationSync);
    // Freezing stops draining the queue, so note 72, played after it, never reaches the spans and
    // the rows stay 54..66.
    const int64_t frozenAt = 4 * second;
    ASSERT_EQ (panel().getFrozenTime(), frozenAt);

    // The music goes on, but the view does not move.
    play ({ test::at (5 * second, test::noteOn (0, 1, 72, 100)) }, 9 * second);
    tick();

    const Bands bands (panel());
    // Ticks are taller than bars: 4.5 px either side of the row centre.
    const int tickRow = firstCoveredRow (bands.noteY (60, 54, 66), 4.5f);
    const auto endTick = test::over (stripBackground, noteEndTick);

    for (double seconds : { 5.0, 3.5, 12.0 })
    {
        SCOPED_TRACE (seconds);
        panel().getWindowSlider().setValue (seconds);
        const auto image = paintPanel();
        // The view always ends at the frozen time; only its width follows the slider. For 5 s the
        // tick lies at about x 573.4, and the pixel at ceil(x - 1) falls inside it.
        const float x = xOf (2 * second, frozenAt, seconds, bands.cw);
        EXPECT_TRUE (test::pixelIs (image, (int) std::ceil (x - 1.0f), tickRow, endTick));
    }
}
} // namespace

namespace
{
/** The step plot of a history exactly as the rule draws it, one pair of lines per value. */
juce::Path plainStepPath (const std::vector<std::pair<int64_t, int>>& history, juce::Rectangle<float> plot,
                          int64_t viewStart, double samplesPerPixel)
{
    // Value 0 lies at the plot's bottom and 127 at its top; times outside the view are clamped to
    // the plot's edges.
    auto yOf = [plot] (int v) { return plot.getBottom() - ((float) v / 127.0f) * plot.getHeight(); };
    auto xOf = [&] (int64_t t)
    {
        return juce::jlimit (plot.getX(), plot.getRight(), 13.0f + (float) ((double) (t - viewStart) / samplesPerPixel));
    };

    juce::Path path;
    // The newest value at or before the view's start, so the line enters at the left edge at that
    // height rather than at the first visible value.
    std::optional<float> before;
    float y = 0.0f;
    bool started = false;
    for (const auto& [t, v] : history)
    {
        if (t <= viewStart)
        {
            before = yOf (v);
            continue;
        }
        if (! started)
        {
            started = true;
            y = before.value_or (yOf (v));
            path.startNewSubPath (plot.getX(), y);
        }
        // Each value draws a horizontal segment at the previous height up to its time and then a
        // vertical step to its own height.
        path.lineTo (xOf (t), y);
        y = yOf (v);
        path.lineTo (xOf (t), y);
    }
    // The last value holds to the right edge.
    path.lineTo (plot.getRight(), y);
    return path;
}

TEST_F (MonitorDrawingTest, ADenseHistoryLooksAsIfEveryValueWereDrawn)
{
    // A CC every 16 samples for 2 s: about 16 values in every pixel column, sweeping up and down.
    std::vector<test::TimedEvent> events;
    std::vector<std::pair<int64_t, int>> history;
    for (int i = 0; i < 6000; ++i)
    {
        // 6000 points 16 samples apart cover 1 s to 3 s. At about 257 samples per pixel that makes
        // roughly 16 values per column, with values running from 20 to 109.
        const int64_t t = second + i * 16;
        const int value = 20 + (i * 7) % 90;
        events.push_back (test::at (t, test::cc (0, 1, 1, value)));
        history.push_back ({ t, value });
    }
    const int64_t now = 4 * second;
    play (events, now);
    tick();

    const Bands bands (panel());
    const auto image = paintPanel();

    const juce::Rectangle<float> plot (13.0f, (float) bands.ccTop() + 4.0f, (float) bands.cw - 2.0f, (float) bands.ah - 8.0f);
    const auto path = plainStepPath (history, plot, now - 5 * second, 5.0 * second / bands.cw);
    const auto colour = stripColours[0];

    juce::Image reference (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
    {
        juce::Graphics g (reference);
        g.fillAll (stripBackground);
        juce::Path dashed;
        // Input and output coincide when MIDI passes straight through, so the faint dashed line
        // and the solid line both follow one path, drawn in the panel's stroke styles.
        const float dashes[] = { 4.0f, 3.0f };
        juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, path, dashes, 2, {}, 1.0f);
        g.setColour (colour.withAlpha ((juce::uint8) 0x59));
        g.fillPath (dashed);
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
    }

    // Inside the plot, away from the swatch, the label, the value and the grid lines: only the
    // antialiasing of pixels along the line's edges may differ.
    double sum = 0.0;
    int compared = 0, different = 0, lineColumns = 0;
    for (int x = 300; x < 700; ++x)
    {
        bool line = false;
        // Rows 20 px below the plot's top clear the swatch, label and value, and x 300..700 stays
        // away from the strip's ends.
        for (int y = (int) plot.getY() + 20; y < (int) plot.getBottom() - 2; ++y)
        {
            // Rows at half and three quarters of the plot's height are grid lines, which the
            // reference does not draw.
            if (y == (int) (plot.getHeight() * 0.5f + plot.getY()) || y == (int) (plot.getHeight() * 0.75f + plot.getY()))
                continue;

            const auto a = image.getPixelAt (x, y), b = reference.getPixelAt (x, y);
            // The largest per-channel difference; alpha is left out because both images are opaque
            // here.
            const int diff = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                         std::abs (a.getBlue() - b.getBlue()) });
            sum += diff;
            different += diff > 64 ? 1 : 0;
            ++compared;
            // Columns where the reference has the exact line colour. More than 300 of 400 confirms
            // that the compared region really contains the line.
            line = line || test::coloursMatch (b, colour);
        }
        lineColumns += line ? 1 : 0;
    }

    EXPECT_GT (lineColumns, 300);
    // The mean difference stays below 2, and fewer than 2 % of pixels differ by more than 64.
    EXPECT_LT (sum / compared, 2.0);
    EXPECT_LT (different, compared / 50);  // a few pixels per column, along the line's upper and lower edges
    // Records both measures in the test report, to show how close the match was.
    RecordProperty ("meanDifference", juce::String (sum / compared).toStdString());
    RecordProperty ("pixelsDifferingBy64", different);
}
} // namespace
