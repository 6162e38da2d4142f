// The monotone cubic Hermite interpolant through points of strictly increasing x: it passes
// through every point and rises or falls between two neighbours only as they do, so it never
// overshoots a point the way a natural spline or a Bezier over control points does.
#pragma once

// The tangent at each of n >= 2 points: the weighted harmonic mean of the neighbouring
// secants where they have the same sign, 0 at a turn or flat step, the secant at both ends.
void MonotoneTangents(const double* x, const double* y, int n, double* tangent);

// The interpolant at v on segment k (x[k] <= v <= x[k + 1]); y[k] and y[k + 1] exactly at the
// segment's ends.
inline double MonotoneAt(const double* x, const double* y, const double* tangent, int k, double v) {
    const double h = x[k + 1] - x[k];
    const double t = (v - x[k]) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h * tangent[k] + (-2 * t3 + 3 * t2) * y[k + 1] +
           (t3 - t2) * h * tangent[k + 1];
}
