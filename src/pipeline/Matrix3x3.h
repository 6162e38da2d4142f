// Helpers for row-major 3 x 3 matrices of doubles.
#pragma once

// out = adjugate(m) / det(m). Computed before anything is written, so `m` and `out`
// may be the same storage. A singular matrix gives non-finite values.
double* InvertMatrix3x3(const double* m, double* out);
void InvertMatrix3x3InPlace(double* m);
// out = m * (x, y, z)
void MultiplyMatrixVector3(double x, double y, double z, double* out, const double* m);
