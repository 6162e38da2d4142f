// The vector forms of the edge-label pass: the edge test on the four channels of a quad in
// single precision, and isolation and growth on 16 label bytes a step (the row's rest one
// byte at a time); their results equal the plain forms'.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "noise/BayerNoiseEnginePasses.h"

namespace {

__m128i LoadQuad32(const std::uint16_t* p) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

__m128i LoadLabels(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Edge flags (0 or 1 in 32-bit lanes) of four samples from the 3 x 3 neighbourhoods of their
// rows above (a), at (c) and below (b), left, centre and right.
__m128i EdgeFlags(const __m128i (&a)[3], const __m128i (&c)[3], const __m128i (&b)[3], __m128 contrast) {
    const __m128i cx = _mm_sub_epi32(c[2], c[0]);
    const __m128i gx = _mm_add_epi32(_mm_add_epi32(cx, cx),
                                     _mm_add_epi32(_mm_sub_epi32(a[2], a[0]), _mm_sub_epi32(b[2], b[0])));
    const __m128i cy = _mm_sub_epi32(b[1], a[1]);
    const __m128i gy = _mm_add_epi32(_mm_add_epi32(cy, cy),
                                     _mm_add_epi32(_mm_sub_epi32(b[0], a[0]), _mm_sub_epi32(b[2], a[2])));
    const __m128i sum =
        _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(a[0], a[1]), _mm_add_epi32(a[2], c[0])),
                      _mm_add_epi32(_mm_add_epi32(c[1], c[2]), _mm_add_epi32(_mm_add_epi32(b[0], b[1]), b[2])));
    const __m128 fx = _mm_cvtepi32_ps(gx);
    const __m128 fy = _mm_cvtepi32_ps(gy);
    const __m128 fs = _mm_cvtepi32_ps(sum);
    const __m128 gradient = _mm_mul_ps(_mm_set1_ps(81.0f), _mm_add_ps(_mm_mul_ps(fx, fx), _mm_mul_ps(fy, fy)));
    const __m128 edge = _mm_cmpgt_ps(gradient, _mm_mul_ps(contrast, _mm_mul_ps(fs, fs)));
    return _mm_and_si128(_mm_castps_si128(edge), _mm_set1_epi32(1));
}

} // namespace

void MarkEdgeRowSSE2(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                     std::uint8_t* labels, std::int32_t quadWidth, float contrastSquared) {
    const __m128 contrast = _mm_set1_ps(contrastSquared);
    const __m128i zero = _mm_setzero_si128();
    const std::int32_t end = 4 * (quadWidth - 1);
    std::int32_t i = 4;
    // Two quads a step: their samples widened to 32 bits, the first quad in the low half.
    for (; i + 8 <= end; i += 8) {
        __m128i low[3][3], high[3][3];
        const std::uint16_t* rows[3] = {above, row, below};
        for (int r = 0; r < 3; ++r)
            for (int d = 0; d < 3; ++d) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + i + 4 * (d - 1)));
                low[r][d] = _mm_unpacklo_epi16(v, zero);
                high[r][d] = _mm_unpackhi_epi16(v, zero);
            }
        const __m128i flags = _mm_packs_epi32(EdgeFlags(low[0], low[1], low[2], contrast),
                                              EdgeFlags(high[0], high[1], high[2], contrast));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(labels + i), _mm_packus_epi16(flags, zero));
    }
    for (; i < end; i += 4) {
        __m128i quad[3][3];
        const std::uint16_t* rows[3] = {above, row, below};
        for (int r = 0; r < 3; ++r)
            for (int d = 0; d < 3; ++d)
                quad[r][d] = LoadQuad32(rows[r] + i + 4 * (d - 1));
        const __m128i flags = EdgeFlags(quad[0], quad[1], quad[2], contrast);
        const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(flags, flags), zero));
        std::memcpy(labels + i, &packed, 4);
    }
}

void IsolateLabelRowSSE2(std::uint8_t* labels, std::ptrdiff_t pitch, std::int32_t quadWidth) {
    const std::int32_t end = 4 * (quadWidth - 1);
    const __m128i zero = _mm_setzero_si128();
    std::int32_t i = 4;
    for (; i + 16 <= end; i += 16) {
        const std::uint8_t* up = labels + i - pitch;
        const std::uint8_t* down = labels + i + pitch;
        const __m128i neighbours =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(LoadLabels(up - 4), LoadLabels(up)),
                                      _mm_or_si128(LoadLabels(up + 4), LoadLabels(labels + i - 4))),
                         _mm_or_si128(_mm_or_si128(LoadLabels(labels + i + 4), LoadLabels(down - 4)),
                                      _mm_or_si128(LoadLabels(down), LoadLabels(down + 4))));
        const __m128i alone = _mm_cmpeq_epi8(neighbours, zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(labels + i), _mm_andnot_si128(alone, LoadLabels(labels + i)));
    }
    if (i < end)
        IsolateLabelRow(labels + (i - 4), pitch, (end - i) / 4 + 2);
}

void GrowLabelRowSSE2(std::uint8_t* labels, std::ptrdiff_t pitch, std::int32_t quadWidth, std::uint8_t level) {
    const std::int32_t end = 4 * (quadWidth - 1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i k = _mm_set1_epi8(char(level));
    const __m128i grown = _mm_set1_epi8(char(level + 1));
    std::int32_t i = 4;
    for (; i + 16 <= end; i += 16) {
        const __m128i centre = LoadLabels(labels + i);
        const __m128i near = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(LoadLabels(labels + i - pitch), k), _mm_cmpeq_epi8(LoadLabels(labels + i + pitch), k)),
            _mm_or_si128(_mm_cmpeq_epi8(LoadLabels(labels + i - 4), k), _mm_cmpeq_epi8(LoadLabels(labels + i + 4), k)));
        const __m128i take = _mm_and_si128(_mm_cmpeq_epi8(centre, zero), near);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(labels + i),
                         _mm_or_si128(_mm_andnot_si128(take, centre), _mm_and_si128(take, grown)));
    }
    if (i < end)
        GrowLabelRow(labels + (i - 4), pitch, (end - i) / 4 + 2, level);
}
