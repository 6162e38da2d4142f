// SSE2 kernels of CVectorMethodsSSE2: four pixels per step in single precision.
#include <emmintrin.h>

#include <algorithm>

#include "kernels/ColorCorrection.h"
#include "kernels/VectorMethods.h"
#include "kernels/sse2/SelectSSE2.h"

namespace {

inline __m128 Abs(__m128 v) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}


// Four RGB16 pixels as three float vectors.
inline void LoadPixels(const std::uint16_t* p, __m128& r, __m128& g, __m128& b) {
    r = _mm_setr_ps(p[0], p[3], p[6], p[9]);
    g = _mm_setr_ps(p[1], p[4], p[7], p[10]);
    b = _mm_setr_ps(p[2], p[5], p[8], p[11]);
}

} // namespace

void CVectorMethodsSSE2::Rgb16ToYcc(std::uint16_t* dst, const std::uint16_t* src, int count, const float* m) {
    const int groups = count / 4;
    for (int n = 0; n < groups; ++n) {
        __m128 r, g, b;
        LoadPixels(src + 12 * n, r, g, b);
        alignas(16) std::int32_t out[3][4];
        for (int k = 0; k < 3; ++k) {
            const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(m[3 * k]), r),
                                                   _mm_mul_ps(_mm_set1_ps(m[3 * k + 1]), g)),
                                        _mm_mul_ps(_mm_set1_ps(m[3 * k + 2]), b));
            _mm_store_si128(reinterpret_cast<__m128i*>(out[k]), _mm_cvtps_epi32(v));
        }
        std::uint16_t* d = dst + 12 * n;
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 3; ++k)
                d[3 * j + k] = std::uint16_t(out[k][j]);
    }
    CVectorMethods::Rgb16ToYcc(dst + 12 * groups, src + 12 * groups, count - 4 * groups, m);
}

void CVectorMethodsSSE2::ApplyColorCorrection(const CColorCorrection& record, std::uint16_t* destination,
                                              const std::uint16_t* source, int count, bool limitOff) {
    if (record.m_vectorAllowed == 0) {
        CVectorMethods::ApplyColorCorrection(record, destination, source, count, limitOff);
        return;
    }
    const float n = float(record.m_gridScale);
    const int width = record.m_gridX1 - record.m_gridX0 + 1;
    const bool hasGrid = record.HasGrid();
    const double* grid = record.m_gridCells.data();
    const double* f = record.m_toYcc;
    const __m128 m0 = _mm_set1_ps(float(f[0])), m1 = _mm_set1_ps(float(f[1])), m2 = _mm_set1_ps(float(f[2]));
    const __m128 m3 = _mm_set1_ps(float(f[3])), m4 = _mm_set1_ps(float(f[4])), m5 = _mm_set1_ps(float(f[5]));
    const __m128 m6 = _mm_set1_ps(float(f[6])), m7 = _mm_set1_ps(float(f[7])), m8 = _mm_set1_ps(float(f[8]));
    __m128 back[6];
    for (int r = 0; r < 3; ++r) {
        back[2 * r] = _mm_set1_ps(float(record.m_fromYcc[3 * r + 1] / record.m_gridScale));
        back[2 * r + 1] = _mm_set1_ps(float(record.m_fromYcc[3 * r + 2] / record.m_gridScale));
    }
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), third = _mm_set1_ps(1.0f / 3.0f);
    const __m128 highNeutral = _mm_set1_ps(float(record.m_neutralHigh));
    const __m128 lowNeutral = _mm_set1_ps(float(record.m_neutralLow));
    const __m128 neutralScale = _mm_set1_ps(float(1.0 / (record.m_neutralHigh - record.m_neutralLow)));
    const __m128 upper = _mm_set1_ps(float(record.m_highlightEnd));
    const __m128 lower = _mm_set1_ps(float(record.m_highlightStart));
    const __m128 qa = _mm_set1_ps(float(record.m_highlightQuadratic[0])), qb = _mm_set1_ps(float(record.m_highlightQuadratic[1]));
    const __m128 qc = _mm_set1_ps(float(record.m_highlightQuadratic[2])), slope = _mm_set1_ps(float(record.m_shadowSlope));
    const __m128 scale = _mm_set1_ps(n);
    const __m128 uOrigin = _mm_set1_ps(float(record.m_gridX0)), vOrigin = _mm_set1_ps(float(record.m_gridY0));
    // The place is held to 0..(cells - 2) in each direction, as in the plain form; a grid one
    // cell wide (or high) keeps the place on its only cell.
    const int uSpan = std::max(0, record.m_gridX1 - record.m_gridX0);
    const int vSpan = std::max(0, record.m_gridY1 - record.m_gridY0);
    const __m128 uLast = _mm_set1_ps(float(std::max(0, uSpan - 1)));
    const __m128 vLast = _mm_set1_ps(float(std::max(0, vSpan - 1)));
    const std::size_t uNext = uSpan > 0 ? 2 : 0;
    const std::size_t vNext = vSpan > 0 ? 2 * std::size_t(width) : 0;
    const __m128 top = _mm_set1_ps(65535.0f);
    const std::uint16_t* tone = record.m_toneTable.data();

    const int groups = count / 4;
    for (int g4 = 0; g4 < groups; ++g4) {
        __m128 r, g, b;
        LoadPixels(source + 12 * g4, r, g, b);
        const __m128 average = _mm_mul_ps(_mm_add_ps(_mm_add_ps(r, g), b), third);
        const __m128 deviation = _mm_max_ps(_mm_max_ps(Abs(_mm_sub_ps(r, average)), Abs(_mm_sub_ps(g, average))),
                                            Abs(_mm_sub_ps(b, average)));
        __m128 y0 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, r), _mm_mul_ps(m1, g)), _mm_mul_ps(m2, b));
        y0 = _mm_max_ps(y0, one);
        const __m128 y1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m3, r), _mm_mul_ps(m4, g)), _mm_mul_ps(m5, b));
        const __m128 y2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m6, r), _mm_mul_ps(m7, g)), _mm_mul_ps(m8, b));

        const __m128 neutral = _mm_cmplt_ps(deviation, _mm_mul_ps(highNeutral, average));
        const __m128 safeAverage = _mm_max_ps(average, _mm_set1_ps(1e-6f));
        const __m128 kNeutral =
            _mm_mul_ps(_mm_sub_ps(_mm_div_ps(deviation, safeAverage), lowNeutral), neutralScale);
        __m128 k = Select(neutral, kNeutral, one);
        if (!limitOff) {
            const __m128 quadratic = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(qa, y0), qb), y0), qc);
            // The four-pixel pieces start at their thresholds (the plain ones end there).
            const __m128 q = Select(_mm_cmpge_ps(y0, upper), one,
                                    Select(_mm_cmpge_ps(y0, lower), quadratic, _mm_mul_ps(slope, y0)));
            k = _mm_min_ps(k, q);
        }
        k = _mm_max_ps(k, zero);

        __m128 a = zero, c = zero;
        if (hasGrid) {
            const __m128 perLuminance = _mm_div_ps(scale, y0);  // table units per unit of chroma
            const __m128 u = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_mul_ps(perLuminance, y1), uOrigin), zero), uLast);
            const __m128 v = _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_mul_ps(perLuminance, y2), vOrigin), zero), vLast);
            const __m128 cu = _mm_cvtepi32_ps(_mm_cvttps_epi32(u));
            const __m128 cv = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
            const __m128i iu = _mm_cvttps_epi32(cu), iv = _mm_cvttps_epi32(cv);
            const __m128 fu = _mm_sub_ps(u, cu), fv = _mm_sub_ps(v, cv);
            alignas(16) std::int32_t ius[4], ivs[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(ius), iu);
            _mm_store_si128(reinterpret_cast<__m128i*>(ivs), iv);
            alignas(16) float a00[4], a10[4], a01[4], a11[4], b00[4], b10[4], b01[4], b11[4];
            for (int j = 0; j < 4; ++j) {
                const double* c00 = grid + 2 * (std::size_t(ivs[j]) * width + ius[j]);
                const double* c01 = c00 + vNext;
                a00[j] = float(c00[0]);
                b00[j] = float(c00[1]);
                a10[j] = float(c00[uNext]);
                b10[j] = float(c00[uNext + 1]);
                a01[j] = float(c01[0]);
                b01[j] = float(c01[1]);
                a11[j] = float(c01[uNext]);
                b11[j] = float(c01[uNext + 1]);
            }
            const __m128 gu = _mm_sub_ps(one, fu), gv = _mm_sub_ps(one, fv);
            auto bilinear = [&](const float* p00, const float* p10, const float* p01, const float* p11) {
                const __m128 low = _mm_add_ps(_mm_mul_ps(gu, _mm_load_ps(p00)), _mm_mul_ps(fu, _mm_load_ps(p10)));
                const __m128 high = _mm_add_ps(_mm_mul_ps(gu, _mm_load_ps(p01)), _mm_mul_ps(fu, _mm_load_ps(p11)));
                return _mm_add_ps(_mm_mul_ps(gv, low), _mm_mul_ps(fv, high));
            };
            a = bilinear(a00, a10, a01, a11);
            c = bilinear(b00, b10, b01, b11);
        }
        const __m128 ky = _mm_mul_ps(k, y0);
        const __m128 ca = _mm_mul_ps(a, ky), cb = _mm_mul_ps(c, ky);
        alignas(16) std::int32_t out[3][4];
        for (int ch = 0; ch < 3; ++ch) {
            __m128 value = _mm_add_ps(y0, _mm_add_ps(_mm_mul_ps(back[2 * ch], ca), _mm_mul_ps(back[2 * ch + 1], cb)));
            value = _mm_min_ps(_mm_max_ps(value, zero), top);
            _mm_store_si128(reinterpret_cast<__m128i*>(out[ch]), _mm_cvtps_epi32(value));
        }
        std::uint16_t* d = destination + 12 * g4;
        for (int j = 0; j < 4; ++j) {
            d[3 * j] = tone[out[0][j]];
            d[3 * j + 1] = tone[out[1][j]];
            d[3 * j + 2] = tone[out[2][j]];
        }
    }
    CVectorMethods::ApplyColorCorrection(record, destination + 12 * groups, source + 12 * groups, count - 4 * groups,
                                         limitOff);
}
