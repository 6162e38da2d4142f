// CCosineBlockTransform: the 1/4-scaled forward and inverse 8 x 8 discrete cosine transform of
// JPEG, on row-major blocks: unsigned 16-bit samples in, double coefficients, signed 16-bit
// samples back. The first coefficient index is the horizontal frequency (it pairs with the
// column), the second the vertical one. The dust removal works on one channel's blocks with it.
#pragma once

#include <array>
#include <cstdint>

class CCosineBlockTransform {
public:
    static constexpr int kSize = 8;
    using Samples = std::uint16_t[kSize][kSize];
    using Coefficients = double[kSize][kSize];
    using Result = std::int16_t[kSize][kSize];

    CCosineBlockTransform() { Init(); }

    // Fills the block size, the basis and the scale.
    void Init();
    // F[u][v] = 1/4 C(u) C(v) sum over r, c of s[r][c] basis[c][u] basis[r][v].
    void Forward(Coefficients& coefficients, const Samples& samples) const;
    // s[r][c] = 1/4 sum over u, v of C(u) C(v) F[u][v] basis[c][u] basis[r][v], plus 0.5,
    // truncated toward zero (values far outside 16 bits are not clamped).
    void Inverse(Result& samples, const Coefficients& coefficients) const;

    int m_size = kSize;
    // basis[x][k] = cos((2x + 1) k pi / 16).
    std::array<std::array<double, kSize>, kSize> m_basis{};
    // C0 for frequency 0, C1 for the others.
    std::array<double, 2> m_scale{};
};
