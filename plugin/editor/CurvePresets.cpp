/*
 * Holds the built-in lane curve shapes and a tolerant comparison, so a lane whose points still
 * equal a preset within a small error counts as that preset.
 */
#include "CurvePresets.h"

#include <cmath>

namespace
{
// An absolute error per field: 0.5 and 0.5009 match, but 0.5 and 0.502 do not.
constexpr float matchTolerance = 0.001f;
}

const std::vector<FactoryCurvePreset>& factoryCurvePresets()
{
    // Each point is x, y, curvature; every preset rises in x from 0 to 1.
    static const std::vector<FactoryCurvePreset> presets {
        { "Swell & settle",   { { 0.0f, 0.30f, 0.0f }, { 0.35f, 1.0f, 0.0f }, { 1.0f, 0.55f, 0.0f } } },
        { "Messa di voce",    { { 0.0f, 0.25f, -0.3f }, { 0.5f, 1.0f, -0.3f }, { 1.0f, 0.25f, 0.0f } } },
        { "Crescendo",        { { 0.0f, 0.15f, -0.2f }, { 1.0f, 1.0f, 0.0f } } },
        { "Diminuendo",       { { 0.0f, 1.0f, -0.2f }, { 1.0f, 0.15f, 0.0f } } },
        { "Attack & sustain", { { 0.0f, 0.2f, 0.5f }, { 0.15f, 0.9f, 0.0f }, { 1.0f, 0.85f, 0.0f } } },
        { "Fade at end",      { { 0.0f, 0.8f, 0.0f }, { 0.6f, 0.75f, -0.3f }, { 1.0f, 0.15f, 0.0f } } },
        { "Sforzando",        { { 0.0f, 1.0f, 0.0f }, { 0.15f, 0.4f, -0.2f }, { 1.0f, 0.9f, 0.0f } } },
        { "Flat",             { { 0.0f, 1.0f, 0.0f }, { 1.0f, 1.0f, 0.0f } } },
    };
    return presets;
}

bool curvesMatch (const std::vector<CurvePoint>& a, const std::vector<CurvePoint>& b)
{
    if (a.size() != b.size())
        return false;

    // Strictly less than, so a difference of the whole tolerance or more is a mismatch.
    auto near = [] (float p, float q) { return std::abs (p - q) < matchTolerance; };

    for (size_t i = 0; i < a.size(); ++i)
        if (! near (a[i].x, b[i].x) || ! near (a[i].y, b[i].y) || ! near (a[i].curvature, b[i].curvature))
            return false;

    return true;
}
