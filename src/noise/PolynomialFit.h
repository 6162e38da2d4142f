// FitPolynomial: least-squares fit of a polynomial of a given degree to (x, y) points.
#pragma once

#include <cstdint>

// points: count pairs of doubles (x, y). Returns the degree + 1 coefficients c0 .. cn (cj of
// x^j) in a block the caller frees with free(), or none, with the reason on standard error.
// The mean squared residual goes to `residual` (may be null) when a block is returned.
double* FitPolynomial(std::int32_t degree, const double* points, std::int32_t count, double* residual);
