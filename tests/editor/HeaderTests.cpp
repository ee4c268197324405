#include "support/EditorTestSupport.h"

#include "editor/HeaderComponent.h"

#include <cmath>

namespace
{
const juce::Colour backgroundTop (0xFF1C2230), backgroundBottom (0xFF14171C);
const juce::Colour logoFillTop (0xFF232B38), logoFillBottom (0xFF181D26);
const juce::Colour dotColour (0xFFC9D1D9);
const juce::Colour titleFirst (0xFFF0F4F8), titleSecond (0xFF58A6FF);

/** The background at the centre of pixel row y: the vertical gradient over the header's height. */
juce::Colour background (int y, int height = 56)
{
    return backgroundTop.interpolatedWith (backgroundBottom, ((float) y + 0.5f) / (float) height);
}

juce::Colour accentAt (float proportion)
{
    juce::ColourGradient g (juce::Colour (0x0D58A6FF), 0.0f, 0.0f, juce::Colour (0x0D58A6FF), 1.0f, 0.0f, false);
    g.addColour (0.25, juce::Colour (0xBF58A6FF));
    g.addColour (0.6, juce::Colour (0x5958A6FF));
    return g.getColourAtPosition (proportion);
}

class HeaderTest : public test::GuiTest
{
protected:
    juce::Image render (int width, int height = 56)
    {
        header.setSize (width, height);
        return test::snapshot (header);
    }

    HeaderComponent header;
};

TEST_F (HeaderTest, IsOpaque)
{
    EXPECT_TRUE (header.isOpaque());
}

TEST_F (HeaderTest, LogoDotsSitOnTheCurvesEnds)
{
    const auto image = render (960);

    // Dots of 5 px centred on (22, 38) and (42, 18): the four pixels around each centre are inside.
    for (auto centre : { juce::Point<int> (22, 38), juce::Point<int> (42, 18) })
        for (auto [dx, dy] : { std::pair { -1, -1 }, { 0, -1 }, { -1, 0 }, { 0, 0 } })
            EXPECT_TRUE (test::pixelIs (image, centre.x + dx, centre.y + dy, dotColour, 1));
}

TEST_F (HeaderTest, LogoBoxFillFollowsItsVerticalGradient)
{
    const auto image = render (960);

    // Points inside the box (14, 10, 36, 36), clear of the outline, the curve and the dots.
    for (auto p : { juce::Point<int> (40, 38), juce::Point<int> (41, 42), juce::Point<int> (19, 15), juce::Point<int> (24, 13) })
    {
        const auto expected = logoFillTop.interpolatedWith (logoFillBottom, ((float) p.y + 0.5f - 10.0f) / 36.0f);
        EXPECT_TRUE (test::pixelIs (image, p.x, p.y, expected, 2));
    }
}

TEST_F (HeaderTest, BackgroundFollowsItsGradientAwayFromEverythingElse)
{
    const auto image = render (960);

    // Columns between the subtitle's end and the version line, rows the waves never reach
    // (centre lines 30 and 24, at most 11 px either way, 1.4 px stroke).
    for (int x = 300; x < 500; x += 7)
        for (int y : { 0, 3, 6, 9, 11, 43, 46, 50, 53 })
            ASSERT_TRUE (test::pixelIs (image, x, y, background (y), 1));
}

TEST_F (HeaderTest, WavesStayWithinElevenPixelsOfTheirCentreLines)
{
    const auto image = render (960);
    bool sawWave = false;

    for (int x = 300; x < 500; ++x)
        for (int y = 12; y <= 42; ++y)
            if (! test::coloursMatch (image.getPixelAt (x, y), background (y), 0))
                sawWave = true;

    EXPECT_TRUE (sawWave);
}

TEST_F (HeaderTest, AccentLineRunsAlongTheBottomEdge)
{
    const auto image = render (960);

    // Row 55 lies wholly inside the line (54.5 to 56); row 54 is half covered.
    for (int x : { 0, 240, 576, 959 })
    {
        const auto line = accentAt (((float) x + 0.5f) / 960.0f);
        EXPECT_TRUE (test::pixelIs (image, x, 55, test::over (background (55), line), 2)) << "x " << x;

        const auto half = test::over (background (54), line.withMultipliedAlpha (0.5f));
        EXPECT_TRUE (test::pixelIs (image, x, 54, half, 3)) << "x " << x;
    }
}

TEST_F (HeaderTest, TitleColoursAppearOnlyInsideTheTitleRow)
{
    const auto image = render (960);
    int firstPart = 0, secondPart = 0, lastFirstX = 0, firstSecondX = 960;

    // Right of the logo box (which draws the same blue), anywhere in the header.
    for (int y = 0; y < 54; ++y)
        for (int x = 50; x < 960; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            const bool isFirst = test::coloursMatch (c, titleFirst, 6);
            const bool isSecond = test::coloursMatch (c, titleSecond, 6);

            if (isFirst || isSecond)
            {
                // The title row is (62, 10, 884, 24).
                EXPECT_GE (x, 62);
                EXPECT_GE (y, 10);
                EXPECT_LT (y, 34);
            }

            if (isFirst)  { ++firstPart; lastFirstX = juce::jmax (lastFirstX, x); }
            if (isSecond) { ++secondPart; firstSecondX = juce::jmin (firstSecondX, x); }
        }

    EXPECT_GT (firstPart, 20);
    EXPECT_GT (secondPart, 20);
    EXPECT_LT (lastFirstX, firstSecondX);   // "Tessavo" before "Host"
}

TEST_F (HeaderTest, VersionLineEnds136PixelsFromTheRightEdge)
{
    EXPECT_TRUE (HeaderComponent::versionText().startsWith ("v" TESSAVO_VERSION_STRING));

    for (int width : { 760, 960, 2200 })
    {
        const auto image = render (width);
        const int end = width - 136;
        int textPixels = 0;

        // The version text is white at alpha 0.45; the waves and the background stay far darker.
        for (int y = 0; y < 54; ++y)
            for (int x = 0; x < width; ++x)
                if (image.getPixelAt (x, y).getRed() > 0x50 && x >= end - 300)
                {
                    EXPECT_LT (x, end) << "width " << width << ", y " << y;
                    if (x >= end - 40)
                        ++textPixels;
                }

        EXPECT_GT (textPixels, 10) << "width " << width;
    }
}

TEST_F (HeaderTest, OnlyTheWavesAccentAndVersionLineChangeWithTheWidth)
{
    const auto narrow = render (760), usual = render (960), wide = render (2200);

    // Logo, title and subtitle keep their pixels; the waves depend on x alone, so they match too
    // left of where the narrowest version line can start.
    for (int y = 0; y < 54; ++y)
        for (int x = 0; x < 400; ++x)
        {
            ASSERT_EQ (narrow.getPixelAt (x, y), usual.getPixelAt (x, y)) << x << ", " << y;
            ASSERT_EQ (wide.getPixelAt (x, y), usual.getPixelAt (x, y)) << x << ", " << y;
        }

    // The accent line stretches: its brightest stop sits at a quarter of the width.
    for (auto [image, width] : { std::pair { &narrow, 760 }, { &wide, 2200 } })
    {
        const int x = width / 4;
        EXPECT_TRUE (test::pixelIs (*image, x, 55, test::over (background (55), accentAt (((float) x + 0.5f) / (float) width)), 2));
    }
}
} // namespace
