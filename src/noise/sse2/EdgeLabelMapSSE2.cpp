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

} // namespace

void MarkEdgeRowSSE2(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                     std::uint8_t* labels, std::int32_t quadWidth, float contrastSquared) {
    const __m128 weight = _mm_set1_ps(81.0f);
    const __m128 contrast = _mm_set1_ps(contrastSquared);
    const __m128i one = _mm_set1_epi32(1);
    for (std::int32_t i = 4; i < 4 * (quadWidth - 1); i += 4) {
        const __m128i al = LoadQuad32(above + i - 4), ac = LoadQuad32(above + i), ar = LoadQuad32(above + i + 4);
        const __m128i cl = LoadQuad32(row + i - 4), cc = LoadQuad32(row + i), cr = LoadQuad32(row + i + 4);
        const __m128i bl = LoadQuad32(below + i - 4), bc = LoadQuad32(below + i), br = LoadQuad32(below + i + 4);
        const __m128i cx = _mm_sub_epi32(cr, cl);
        const __m128i gx = _mm_add_epi32(_mm_add_epi32(cx, cx), _mm_add_epi32(_mm_sub_epi32(ar, al), _mm_sub_epi32(br, bl)));
        const __m128i cy = _mm_sub_epi32(bc, ac);
        const __m128i gy = _mm_add_epi32(_mm_add_epi32(cy, cy), _mm_add_epi32(_mm_sub_epi32(bl, al), _mm_sub_epi32(br, ar)));
        const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(al, ac), _mm_add_epi32(ar, cl)),
                                          _mm_add_epi32(_mm_add_epi32(cc, cr), _mm_add_epi32(_mm_add_epi32(bl, bc), br)));
        const __m128 fx = _mm_cvtepi32_ps(gx);
        const __m128 fy = _mm_cvtepi32_ps(gy);
        const __m128 fs = _mm_cvtepi32_ps(sum);
        const __m128 gradient = _mm_mul_ps(weight, _mm_add_ps(_mm_mul_ps(fx, fx), _mm_mul_ps(fy, fy)));
        const __m128i edge = _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(gradient, _mm_mul_ps(contrast, _mm_mul_ps(fs, fs)))), one);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(edge, edge), _mm_setzero_si128());
        const std::int32_t packed = _mm_cvtsi128_si32(bytes);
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
