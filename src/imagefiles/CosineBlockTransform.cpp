#include "imagefiles/CosineBlockTransform.h"

#include <cmath>
#include <numbers>

void CCosineBlockTransform::Init() {
    m_size = kSize;
    for (int x = 0; x < kSize; ++x)
        for (int k = 0; k < kSize; ++k)
            m_basis[static_cast<std::size_t>(x)][static_cast<std::size_t>(k)] = std::cos((2 * x + 1) * k * std::numbers::pi / 16.0);
    m_scale = {1.0 / std::sqrt(2.0), 1.0};
}

// Both directions are computed separably: along the rows, then along the columns.
void CCosineBlockTransform::Forward(Coefficients& coefficients, const Samples& samples) const {
    // rows[r][u] = sum over c of s[r][c] basis[c][u]
    double rows[kSize][kSize];
    for (int r = 0; r < kSize; ++r)
        for (int u = 0; u < kSize; ++u) {
            double sum = 0.0;
            for (int c = 0; c < kSize; ++c)
                sum += samples[r][c] * m_basis[static_cast<std::size_t>(c)][static_cast<std::size_t>(u)];
            rows[r][u] = sum;
        }
    for (int u = 0; u < kSize; ++u)
        for (int v = 0; v < kSize; ++v) {
            double sum = 0.0;
            for (int r = 0; r < kSize; ++r)
                sum += rows[r][u] * m_basis[static_cast<std::size_t>(r)][static_cast<std::size_t>(v)];
            coefficients[u][v] = 0.25 * m_scale[u == 0 ? 0 : 1] * m_scale[v == 0 ? 0 : 1] * sum;
        }
}

void CCosineBlockTransform::Inverse(Result& samples, const Coefficients& coefficients) const {
    // cols[u][r] = sum over v of C(v) F[u][v] basis[r][v]
    double cols[kSize][kSize];
    for (int u = 0; u < kSize; ++u)
        for (int r = 0; r < kSize; ++r) {
            double sum = 0.0;
            for (int v = 0; v < kSize; ++v)
                sum += m_scale[v == 0 ? 0 : 1] * coefficients[u][v] * m_basis[static_cast<std::size_t>(r)][static_cast<std::size_t>(v)];
            cols[u][r] = sum;
        }
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c) {
            double sum = 0.0;
            for (int u = 0; u < kSize; ++u)
                sum += m_scale[u == 0 ? 0 : 1] * cols[u][r] * m_basis[static_cast<std::size_t>(c)][static_cast<std::size_t>(u)];
            samples[r][c] = static_cast<std::int16_t>(static_cast<long>(0.25 * sum + 0.5));
        }
}
