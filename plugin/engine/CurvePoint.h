#pragma once

/** One point of a lane's curve: position within the note, fraction of the lane's range, and the
    shape of the segment that starts here (exponent 2^(-4 * curvature), linear near 0). */
struct CurvePoint
{
    float x = 0.0f;
    float y = 0.0f;
    float curvature = 0.0f;
};

/** The y of the curve through the first `count` points at position x. Reads only the given points
    and takes no lock, so it serves the audio thread's per-note copies and the editor alike. */
float evaluateCurve (const CurvePoint* points, int count, float x);
