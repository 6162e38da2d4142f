#include "pipeline/ChannelPolynomials.h"

bool FitChannelPolynomials(CChannelPolynomials& record, double, const std::uint16_t* samples,
                           const std::int32_t* positions) {
    // Only the straight line is fitted; a positive blend gets the same line.
    const double x2 = positions[1], x3 = positions[2];
    for (int c = 0; c < 3; ++c) {
        const double v2 = samples[3 + c], v3 = samples[6 + c];
        const double slope = x3 != x2 ? (v3 - v2) / (x3 - x2) : 0.0;
        double* k = record.m_coefficients[c];
        k[0] = 0;
        k[1] = 0;
        k[2] = slope;
        k[3] = v2 - slope * x2;
    }
    return true;
}

void EvaluateChannelPolynomials(double x, const CChannelPolynomials& record, std::uint16_t* pixel) {
    for (int c = 0; c < 3; ++c) {
        const double* k = record.m_coefficients[c];
        double v = k[0] * x * x * x + k[1] * x * x + k[2] * x + k[3];
        if (!(v >= 0))
            v = 0;
        if (v >= 65536)
            v = 65535;
        pixel[c] = std::uint16_t(v);
    }
}
