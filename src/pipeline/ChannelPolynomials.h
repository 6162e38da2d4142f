// Cubic polynomials of three channels over a pixel position, used to bridge a damaged run
// of pixels between good neighbours.
#pragma once

#include <cstdint>

struct CChannelPolynomials {
    // Per channel the coefficients of x^3, x^2, x and 1.
    double m_coefficients[3][4] = {};
};

// Fits each channel through four points: `samples` holds three channels per point, point
// after point; `positions` the four positions. With a blend of 0 or below (what callers
// pass) each channel is the straight line through the second and third points.
bool FitChannelPolynomials(CChannelPolynomials& record, double blend, const std::uint16_t* samples,
                           const std::int32_t* positions);
// Each channel at x, limited to 0..65535.
void EvaluateChannelPolynomials(double x, const CChannelPolynomials& record, std::uint16_t* pixel);
