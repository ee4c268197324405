#pragma once

#include "engine/CurvePoint.h"

#include <vector>

/** A built-in curve shape that can be copied into a lane. */
struct FactoryCurvePreset
{
    const char* name;
    std::vector<CurvePoint> points;
};

/** The eight built-in curve presets, in menu order. Built once, on first use. */
const std::vector<FactoryCurvePreset>& factoryCurvePresets();

/** Whether two curves match: as many points, and x, y and curvature each closer than 0.001 at every
    index. Small differences from dragging or a stored decimal text do not make a curve "Custom". */
bool curvesMatch (const std::vector<CurvePoint>& a, const std::vector<CurvePoint>& b);
