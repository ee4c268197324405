/*
 * Paints the editor's title strip on every call, working each size out from the current bounds
 * with no cached image: a vertical gradient, two faint waves, a bottom accent line, a logo box at
 * the left, the title and subtitle beside it, and the version and vendor text right-aligned. jmax
 * and jmin clamps keep every box non-negative when the header is tiny.
 */
#include "HeaderComponent.h"

#include <cmath>

#ifndef TESSAVO_VERSION_STRING
 #error "TESSAVO_VERSION_STRING comes from the VERSION file through CMake"
#endif
#ifndef TESSAVO_VENDOR_NAME
 // Only a fallback; a vendor name defined by the build takes its place after the version.
 #define TESSAVO_VENDOR_NAME "Tessavo"
#endif

namespace
{
const juce::Colour backgroundTop (0xFF1C2230);
const juce::Colour backgroundBottom (0xFF14171C);
const juce::Colour waveColours[] { juce::Colour (0x1A58A6FF), juce::Colour (0x0D58A6FF) };
const juce::Colour logoFillTop (0xFF232B38);
const juce::Colour logoFillBottom (0xFF181D26);
const juce::Colour logoOutline (0x8C58A6FF);
const juce::Colour logoCurveWide (0x4C58A6FF);
const juce::Colour logoCurveNarrow (0xFF58A6FF);
const juce::Colour logoDots (0xFFC9D1D9);
const juce::Colour titleFirst (0xFFF0F4F8);
const juce::Colour titleSecond (0xFF58A6FF);
const juce::Colour subtitleColour (0x66FFFFFF);
const juce::Colour versionColour (0x73FFFFFF);

// The strip at the right end that the editor keeps for its enable button.
constexpr int enableButtonStrip = 122;
constexpr int marginX = 14;
constexpr int marginY = 10;
constexpr int titleRowHeight = 24;

// Each wave is a fast sine scaled by a slow sine envelope, so the ripple swells and fades across
// the width; it is sampled every 3 pixels.
void drawWaves (juce::Graphics& g, float width, float height)
{
    const float centre = height * 0.5f;

    for (int i = 0; i < 2; ++i)
    {
        // The two waves sit 6 pixels apart around the middle, and the phase shift keeps the second
        // from tracing the first.
        const float base = i == 0 ? centre + 2.0f : centre - 4.0f;
        const float phase = i == 0 ? 0.0f : 1.7f;

        juce::Path wave;
        wave.startNewSubPath (0.0f, base);

        for (float x = 0.0f; x <= width; x += 3.0f)
            wave.lineTo (x, std::sin (0.02f * x + phase) * std::sin (0.0035f * x) * 11.0f + base);

        g.setColour (waveColours[i]);
        g.strokePath (wave, juce::PathStrokeType (1.4f));
    }
}

// Faint at both ends and brightest a quarter of the way across, filled as a 1.5-pixel line along
// the bottom edge.
void drawAccentLine (juce::Graphics& g, float width, float height)
{
    juce::ColourGradient gradient (juce::Colour (0x0D58A6FF), 0.0f, 0.0f,
                                   juce::Colour (0x0D58A6FF), width, 0.0f, false);
    gradient.addColour (0.25, juce::Colour (0xBF58A6FF));
    gradient.addColour (0.6, juce::Colour (0x5958A6FF));
    g.setGradientFill (gradient);
    g.fillRect (juce::Rectangle<float> (0.0f, height - 1.5f, width, 1.5f));
}

// side is the box's width and ah its height; paint passes side = min(aw, ah), so the box is square
// only when the header is at least as wide as it is tall.
void drawLogo (juce::Graphics& g, int side, int ah)
{
    const auto box = juce::Rectangle<int> (marginX, marginY, side, ah).toFloat();

    g.setGradientFill (juce::ColourGradient (logoFillTop, 0.0f, (float) marginY,
                                             logoFillBottom, 0.0f, (float) (marginY + ah), false));
    g.fillRoundedRectangle (box, 8.0f);

    g.setColour (logoOutline);
    // The half-pixel inset centres the thin outline on pixel centres, and jmax keeps its size
    // non-negative.
    g.drawRoundedRectangle (juce::Rectangle<float> (marginX + 0.5f, marginY + 0.5f,
                                                    (float) juce::jmax (0, side - 1), (float) juce::jmax (0, ah - 1)),
                            8.0f, 1.2f);

    // The S curve runs inside an 8-pixel inset from bottom left to top right, its control points
    // placed either side of the centre.
    const float left = marginX + 8.0f, top = marginY + 8.0f;
    const float iw = (float) juce::jmax (0, side - 16), ih = (float) juce::jmax (0, ah - 16);
    const float cx = left + iw * 0.5f;

    juce::Path curve;
    curve.startNewSubPath (left, top + ih);
    curve.cubicTo (cx + 0.15f * iw, top + ih, cx - 0.15f * iw, top, left + iw, top);

    g.setColour (logoCurveWide);
    g.strokePath (curve, juce::PathStrokeType (4.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (logoCurveNarrow);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (logoDots);
    g.fillEllipse (left - 2.5f, top + ih - 2.5f, 5.0f, 5.0f);
    g.fillEllipse (left + iw - 2.5f, top - 2.5f, 5.0f, 5.0f);
}
} // namespace

HeaderComponent::HeaderComponent()
{
    setOpaque (true);
}

juce::String HeaderComponent::versionText()
{
    // The vendor follows the version, as hosts show it in their plug-in lists.
    return juce::String ("v") + TESSAVO_VERSION_STRING + juce::String::fromUTF8 ("  \xc2\xb7  ")
         + juce::String::fromUTF8 (TESSAVO_VENDOR_NAME);
}

void HeaderComponent::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    const float w = (float) width, h = (float) height;

    g.setGradientFill (juce::ColourGradient (backgroundTop, 0.0f, 0.0f, backgroundBottom, 0.0f, h, false));
    g.fillAll();

    drawWaves (g, w, h);
    drawAccentLine (g, w, h);

    // Example: a 400 by 60 header gives aw 372, ah 40, a 40-pixel logo, a gap of 12 and text from
    // x 66 with width 320; the gap is capped by aw - side, so tw never goes negative.
    const int aw = juce::jmax (0, width - 2 * marginX);
    const int ah = juce::jmax (0, height - 2 * marginY);
    const int side = juce::jmin (aw, ah);
    drawLogo (g, side, ah);

    const int gap = juce::jmin (12, aw - side);
    const int x0 = marginX + side + gap;
    const int tw = aw - side - gap;
    const int titleHeight = juce::jmin (titleRowHeight, ah);

    const juce::Font titleFont (21.0f, juce::Font::bold);
    juce::AttributedString title;
    title.append ("Tessavo", titleFont, titleFirst);
    title.append ("Host", titleFont, titleSecond);
    title.setJustification (juce::Justification::topLeft);
    title.draw (g, juce::Rectangle<int> (x0, marginY, tw, titleHeight).toFloat());

    g.setColour (subtitleColour);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    // The subtitle takes the height left under the title row, which is never negative because
    // titleHeight is capped at ah.
    g.drawText ("Expressive MIDI humanization",
                juce::Rectangle<int> (x0, marginY + titleHeight, tw, ah - titleHeight),
                juce::Justification::topLeft, true);

    g.setColour (versionColour);
    g.setFont (juce::Font (11.5f, juce::Font::plain));
    // The box ends enableButtonStrip short of the right margin, so the right-aligned text stops
    // before the enable button.
    g.drawText (versionText(),
                juce::Rectangle<int> (marginX, 0, juce::jmax (0, aw - enableButtonStrip), juce::jmax (0, height)),
                juce::Justification::centredRight, true);
}
