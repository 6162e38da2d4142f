// SSE2 row operations of the float interpolator's first pass. A row is walked in blocks
// of eight pixels: the gradients and direction words in eight 16-bit lanes (four colour
// and four green sites), the colour estimates in four single-precision lanes.
#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

#include "core/SystemHelpers.h"
#include "kernels/GradientInterpolateSSE2.h"
#include "kernels/sse2/SelectSSE2.h"

namespace {

// Reciprocals of the direction counts; entry 0 is never used for a mean.
alignas(16) const float kCountReciprocal[16] = {0.0f, 1.0f, 1.0f / 2, 1.0f / 3, 1.0f / 4, 1.0f / 5, 1.0f / 6, 1.0f / 7,
                                                1.0f / 8, 0, 0, 0, 0, 0, 0, 0};
constexpr float kSpread = 0.25650558f;

inline __m128i Abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}
inline __m128i AbsDiff16(__m128i a, __m128i b) {
    return Abs16(_mm_sub_epi16(a, b));
}
inline __m128i Add16(__m128i a, __m128i b) {
    return _mm_adds_epi16(a, b);
}
inline __m128i Half16(__m128i a) {
    return _mm_srai_epi16(a, 1);
}

inline __m128 AbsF(__m128 v) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}
// Samples p[0], p[2], p[4], p[6].
inline __m128 Gather(const float* p) {
    return _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
}
// The 16-bit lanes 0, 2, 4, 6 (parity 0) or 1, 3, 5, 7 (parity 1) as 32-bit signed lanes.
inline __m128i Lanes32(__m128i v, int parity) {
    return parity ? _mm_srai_epi32(v, 16) : _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
}
inline __m128 Mask32(__m128i v16, int parity) {
    return _mm_castsi128_ps(Lanes32(v16, parity));
}
// x limited to the range spanned by a, b and 1.
inline __m128 ClampRange(__m128 x, __m128 a, __m128 b) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 lo = _mm_min_ps(_mm_min_ps(a, b), one), hi = _mm_max_ps(_mm_max_ps(a, b), one);
    return _mm_min_ps(hi, _mm_max_ps(lo, x));
}
// The reciprocal of the count in bits 8..11 of four words.
inline __m128 Reciprocals(__m128i words32) {
    alignas(16) std::int32_t w[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(w), words32);
    return _mm_setr_ps(kCountReciprocal[(w[0] >> 8) & 15], kCountReciprocal[(w[1] >> 8) & 15],
                       kCountReciprocal[(w[2] >> 8) & 15], kCountReciprocal[(w[3] >> 8) & 15]);
}
inline __m128 BitMask(__m128i words32, int bit) {
    const __m128i b = _mm_set1_epi32(1 << bit);
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(words32, b), b));
}

struct SSelection {
    __m128i used[8];
    __m128i count;
    __m128i word; // 0x8FF where nothing is used
};

// The use test of the green estimate on eight lanes: direction j is used when its
// filtered gradient is below T_B and its raw gradient below T_A.
SSelection Select8(const __m128i* a, const __m128i* b, std::int16_t floorB, std::int16_t floorA) {
    __m128i minB = b[0], maxB = b[0], minA = a[0], maxA = a[0];
    for (int j = 1; j < 8; ++j) {
        minB = _mm_min_epi16(minB, b[j]);
        maxB = _mm_max_epi16(maxB, b[j]);
        minA = _mm_min_epi16(minA, a[j]);
        maxA = _mm_max_epi16(maxA, a[j]);
    }
    const __m128i lB = _mm_srai_epi16(minB, 1), hB = _mm_srai_epi16(maxB, 1);
    const __m128i lA = _mm_srai_epi16(minA, 1), hA = _mm_srai_epi16(maxA, 1);
    const __m128i spread = _mm_subs_epi16(hB, lB);
    __m128i tB = _mm_subs_epi16(Add16(Add16(Add16(lB, lB), lB), _mm_srai_epi16(spread, 2)), _mm_srai_epi16(spread, 4));
    tB = _mm_max_epi16(_mm_max_epi16(tB, _mm_set1_epi16(8)), _mm_set1_epi16(floorB));
    __m128i tA = Add16(Add16(lA, lA), hA);
    tA = _mm_max_epi16(_mm_max_epi16(tA, _mm_set1_epi16(8)), _mm_set1_epi16(floorA));
    SSelection s;
    __m128i bits = _mm_setzero_si128(), count = _mm_setzero_si128();
    for (int j = 0; j < 8; ++j) {
        s.used[j] = _mm_and_si128(_mm_cmplt_epi16(b[j], tB), _mm_cmplt_epi16(a[j], tA));
        bits = _mm_or_si128(bits, _mm_and_si128(s.used[j], _mm_set1_epi16(std::int16_t(1 << j))));
        count = _mm_sub_epi16(count, s.used[j]);
    }
    s.count = count;
    const __m128i none = _mm_cmpeq_epi16(count, _mm_setzero_si128());
    const __m128i word = _mm_or_si128(bits, _mm_slli_epi16(count, 8));
    s.word = _mm_or_si128(_mm_and_si128(none, _mm_set1_epi16(0x8FF)), _mm_andnot_si128(none, word));
    return s;
}

// Gradients of eight pixels: filtered (pre-filtered samples >> 2) and raw (samples >> 3);
// `colourLanes` selects the colour-site form of the raw diagonal gradients.
void Gradients8(const std::int16_t* detail, const std::uint16_t* raw, int s, __m128i colourLanes, __m128i* a,
                __m128i* b) {
    auto F = [detail, s](int i, int j) {
        return _mm_srai_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(detail + i * s + j)), 2);
    };
    auto T = [raw, s](int i, int j) {
        return _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i * s + j)), 3);
    };
    {
        const __m128i f00 = F(0, 0), f0m = F(0, -1), f0p = F(0, 1), fm0 = F(-1, 0), fp0 = F(1, 0);
        const __m128i fmm = F(-1, -1), fmp = F(-1, 1), fpm = F(1, -1), fpp = F(1, 1);
        const __m128i hb = Add16(Add16(Half16(Add16(Add16(AbsDiff16(fm0, fmp), AbsDiff16(fp0, fpp)),
                                                    Add16(AbsDiff16(fpm, fp0), AbsDiff16(fmm, fm0)))),
                                       AbsDiff16(f0m, f00)),
                                 AbsDiff16(f00, f0p));
        const __m128i vb = Add16(Add16(Half16(Add16(Add16(AbsDiff16(fmp, f0p), AbsDiff16(fmm, f0m)),
                                                    Add16(AbsDiff16(f0p, fpp), AbsDiff16(f0m, fpm)))),
                                       AbsDiff16(fm0, f00)),
                                 AbsDiff16(f00, fp0));
        const __m128i db = Add16(Add16(AbsDiff16(f00, fpp), AbsDiff16(f0m, fp0)),
                                 Add16(AbsDiff16(fmm, f00), AbsDiff16(fm0, f0p)));
        const __m128i ab = Add16(Add16(AbsDiff16(fmp, f00), AbsDiff16(f0p, fp0)),
                                 Add16(AbsDiff16(f00, fpm), AbsDiff16(f0m, fm0)));
        b[0] = Add16(Add16(AbsDiff16(F(-2, 0), fm0), Half16(Add16(AbsDiff16(F(-2, 1), fmp), AbsDiff16(F(-2, -1), fmm)))), vb);
        b[1] = Add16(Add16(AbsDiff16(F(0, 2), f0p), Half16(Add16(AbsDiff16(F(1, 2), fpp), AbsDiff16(F(-1, 2), fmp)))), hb);
        b[2] = Add16(Add16(AbsDiff16(F(2, 0), fp0), Half16(Add16(AbsDiff16(F(2, -1), fpm), AbsDiff16(F(2, 1), fpp)))), vb);
        b[3] = Add16(Add16(AbsDiff16(F(0, -2), f0m), Half16(Add16(AbsDiff16(F(-1, -2), fmm), AbsDiff16(F(1, -2), fpm)))), hb);
        b[4] = Add16(Add16(AbsDiff16(fmp, F(-2, 2)), Half16(Add16(AbsDiff16(f0p, F(-1, 2)), AbsDiff16(fm0, F(-2, 1))))), ab);
        b[5] = Add16(Add16(AbsDiff16(fpp, F(2, 2)), Half16(Add16(AbsDiff16(f0p, F(1, 2)), AbsDiff16(fp0, F(2, 1))))), db);
        b[6] = Add16(Add16(AbsDiff16(fpm, F(2, -2)), Half16(Add16(AbsDiff16(f0m, F(1, -2)), AbsDiff16(fp0, F(2, -1))))), ab);
        b[7] = Add16(Add16(AbsDiff16(fmm, F(-2, -2)), Half16(Add16(AbsDiff16(f0m, F(-1, -2)), AbsDiff16(fm0, F(-2, -1))))), db);
    }
    const __m128i t00 = T(0, 0), t0m = T(0, -1), t0p = T(0, 1), tm0 = T(-1, 0), tp0 = T(1, 0);
    const __m128i tmm = T(-1, -1), tmp = T(-1, 1), tpm = T(1, -1), tpp = T(1, 1);
    const __m128i v2 = Add16(Half16(Add16(AbsDiff16(tmm, tpm), AbsDiff16(tmp, tpp))), AbsDiff16(tm0, tp0));
    const __m128i h2 = Add16(Half16(Add16(AbsDiff16(tmp, tmm), AbsDiff16(tpp, tpm))), AbsDiff16(t0p, t0m));
    a[0] = Add16(Add16(AbsDiff16(T(-2, 0), t00), Half16(Add16(AbsDiff16(T(-2, -1), t0m), AbsDiff16(T(-2, 1), t0p)))), v2);
    a[2] = Add16(Add16(AbsDiff16(T(2, 0), t00), Half16(Add16(AbsDiff16(T(2, -1), t0m), AbsDiff16(T(2, 1), t0p)))), v2);
    a[1] = Add16(Add16(AbsDiff16(T(0, 2), t00), Half16(Add16(AbsDiff16(T(-1, 2), tm0), AbsDiff16(T(1, 2), tp0)))), h2);
    a[3] = Add16(Add16(AbsDiff16(T(0, -2), t00), Half16(Add16(AbsDiff16(T(-1, -2), tm0), AbsDiff16(T(1, -2), tp0)))), h2);
    const __m128i tm2m1 = T(-2, -1), tm2p1 = T(-2, 1), tp2m1 = T(2, -1), tp2p1 = T(2, 1);
    const __m128i tm1m2 = T(-1, -2), tm1p2 = T(-1, 2), tp1m2 = T(1, -2), tp1p2 = T(1, 2);
    const __m128i tm2m2 = T(-2, -2), tm2p2 = T(-2, 2), tp2m2 = T(2, -2), tp2p2 = T(2, 2);
    // Colour sites.
    const __m128i a1 = Add16(Add16(AbsDiff16(t0p, tp0), AbsDiff16(t0m, tm0)), AbsDiff16(tmp, tpm));
    const __m128i a2 = Add16(Add16(AbsDiff16(tm0, t0p), AbsDiff16(t0m, tp0)), AbsDiff16(tpp, tmm));
    const __m128i c4 = Add16(Add16(AbsDiff16(tm2p1, tm0), AbsDiff16(tm1p2, t0p)), Add16(a1, AbsDiff16(tm2p2, t00)));
    const __m128i c6 = Add16(Add16(AbsDiff16(tp2m1, tp0), AbsDiff16(tp1m2, t0m)), Add16(a1, AbsDiff16(tp2m2, t00)));
    const __m128i c5 = Add16(Add16(AbsDiff16(tp2p1, tp0), AbsDiff16(tp1p2, t0p)), Add16(a2, AbsDiff16(tp2p2, t00)));
    const __m128i c7 = Add16(Add16(AbsDiff16(tm2m1, tm0), AbsDiff16(tm1m2, t0m)), Add16(a2, AbsDiff16(tm2m2, t00)));
    // Green sites.
    const __m128i g4 = Add16(Add16(AbsDiff16(tm2p2, t00), AbsDiff16(tm2p1, t0m)), Add16(AbsDiff16(tmp, tpm), AbsDiff16(tp0, tm1p2)));
    const __m128i g5 = Add16(Add16(AbsDiff16(tp2p2, t00), AbsDiff16(tp2p1, t0m)), Add16(AbsDiff16(tpp, tmm), AbsDiff16(tm0, tp1p2)));
    const __m128i g6 = Add16(Add16(AbsDiff16(tp2m2, t00), AbsDiff16(tp2m1, t0p)), Add16(AbsDiff16(tpm, tmp), AbsDiff16(tm0, tp1m2)));
    const __m128i g7 = Add16(Add16(AbsDiff16(tm2m2, t00), AbsDiff16(tm2m1, t0p)), Add16(AbsDiff16(tmm, tpp), AbsDiff16(tp0, tm1m2)));
    auto pick = [colourLanes](__m128i colour, __m128i green) {
        return _mm_or_si128(_mm_and_si128(colourLanes, colour), _mm_andnot_si128(colourLanes, green));
    };
    a[4] = pick(c4, g4);
    a[5] = pick(c5, g5);
    a[6] = pick(c6, g6);
    a[7] = pick(c7, g7);
}

// Colour estimate through a pair of neighbours (p, q) with weights wp, wq: c / D x N with
// D = wp x gq + wq x gp + 1 and N = wp x xq + wq x xp, the site's green c times the pair's
// colour-to-green ratio. The + 1 keeps every pair usable, also where the pair has no green.
inline __m128 PairEstimate(__m128 c, __m128 wp, __m128 wq, __m128 gp, __m128 gq, __m128 xp, __m128 xq) {
    const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(wp, gq), _mm_mul_ps(wq, gp)), _mm_set1_ps(1.0f));
    const __m128 n = _mm_add_ps(_mm_mul_ps(wp, xq), _mm_mul_ps(wq, xp));
    return _mm_mul_ps(_mm_div_ps(c, d), n);
}

} // namespace

CGradientInterpolateSSE2::CGradientInterpolateSSE2()
    : m_hasAvx2(HasAvx2()), m_avx2(m_hasAvx2) {}

std::uint16_t CGradientInterpolateSSE2::VectorDirectionWord(const std::int16_t* raw, const std::int16_t* filtered,
                                                            std::int16_t filteredFloor, std::int16_t rawFloor) {
    __m128i a[8], b[8];
    for (int j = 0; j < 8; ++j) {
        a[j] = _mm_set1_epi16(raw[j]);
        b[j] = _mm_set1_epi16(filtered[j]);
    }
    return std::uint16_t(_mm_extract_epi16(Select8(a, b, filteredFloor, rawFloor).word, 0));
}

void CGradientInterpolateSSE2::ToLumaChromaVector(const float* first, const float* green, const float* second,
                                                  float* luma, float* chroma1, float* chroma2) {
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f);
    const __m128 c1 = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(first), zero), top);
    const __m128 g = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(green), zero), top);
    const __m128 c2 = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(second), zero), top);
    const __m128 sum = _mm_add_ps(_mm_add_ps(c1, _mm_add_ps(g, g)), _mm_add_ps(c2, _mm_set1_ps(1.0f)));
    const __m128 r = _mm_mul_ps(_mm_rcp_ps(sum), _mm_set1_ps(32767.0f));
    _mm_storeu_ps(luma, _mm_mul_ps(sum, _mm_set1_ps(0.25f)));
    _mm_storeu_ps(chroma1, _mm_mul_ps(_mm_sub_ps(c1, g), r));
    _mm_storeu_ps(chroma2, _mm_mul_ps(_mm_sub_ps(c2, g), r));
}

void CGradientInterpolateSSE2::GreenRow(int row, const std::uint16_t* tile, int width, int parity) {
    const int s = m_stride;
    const __m128i colourLanes = parity ? _mm_set1_epi32(int(0xFFFF0000u)) : _mm_set1_epi32(0x0000FFFF);
    const __m128 half = _mm_set1_ps(0.5f), quarter = _mm_set1_ps(0.25f);
    const __m128 zero = _mm_setzero_ps();
    const int blocks = (width + 7) / 8;
    for (int block = m_avx2 ? GreenRowAVX2(row, tile, width, parity) : 0; block < blocks; ++block) {
        const int c = block * 8;
        const int base = row * s + c;
        __m128i a[8], b[8];
        Gradients8(m_detail + base, tile + base, s, colourLanes, a, b);
        const SSelection sel = Select8(a, b, m_thresholdFloor1, m_thresholdFloor2);

        // Integer part of the single-direction test.
        const __m128i axisMin = _mm_min_epi16(_mm_min_epi16(b[0], b[1]), _mm_min_epi16(b[2], b[3]));
        const __m128i diagMin = _mm_min_epi16(_mm_min_epi16(b[4], b[5]), _mm_min_epi16(b[6], b[7]));
        const __m128i minB = _mm_min_epi16(axisMin, diagMin);
        __m128i largestUsed = _mm_setzero_si128();
        for (int j = 0; j < 8; ++j)
            largestUsed = _mm_max_epi16(largestUsed, _mm_and_si128(sel.used[j], b[j]));
        __m128i single = _mm_andnot_si128(_mm_cmpgt_epi16(axisMin, diagMin),
                                          _mm_and_si128(_mm_cmpgt_epi16(sel.count, _mm_set1_epi16(2)),
                                                        _mm_cmplt_epi16(sel.count, _mm_set1_epi16(6))));
        single = _mm_and_si128(single, _mm_cmplt_epi16(largestUsed, _mm_adds_epi16(minB, minB)));
        single = _mm_and_si128(single, _mm_and_si128(_mm_and_si128(sel.used[0], sel.used[1]),
                                                     _mm_and_si128(sel.used[2], sel.used[3])));

        // Directional estimates at the four colour sites.
        const int o = base + parity;
        const float* in = m_inputF + o;
        const float* P = m_ratioCentreF + o;
        const __m128 v = Gather(in);
        __m128 e[8];
        e[0] = _mm_mul_ps(v, Gather(m_ratioVF + o - s));
        e[1] = _mm_mul_ps(v, Gather(m_ratioHF + o + 1));
        e[2] = _mm_mul_ps(v, Gather(m_ratioVF + o + s));
        e[3] = _mm_mul_ps(v, Gather(m_ratioHF + o - 1));
        const __m128 rNE = Gather(in - s + 1), rSW = Gather(in + s - 1), rNW = Gather(in - s - 1), rSE = Gather(in + s + 1);
        const __m128 p0 = Gather(P), pNE = Gather(P - s + 1), pSE = Gather(P + s + 1), pSW = Gather(P + s - 1),
                     pNW = Gather(P - s - 1);
        const __m128 m1 = _mm_mul_ps(_mm_add_ps(rSW, rNE), half);
        const __m128 keep1 = _mm_cmplt_ps(_mm_min_ps(AbsF(_mm_sub_ps(m1, rNW)), AbsF(_mm_sub_ps(m1, rSE))),
                                          _mm_mul_ps(m1, quarter));
        const __m128 r1 = Select(keep1, p0, ClampRange(p0, Gather(P + 2 * s + 2), Gather(P - 2 * s - 2)));
        const __m128 m2 = _mm_mul_ps(_mm_add_ps(rSE, rNW), half);
        const __m128 keep2 = _mm_cmplt_ps(_mm_min_ps(AbsF(_mm_sub_ps(m2, rSW)), AbsF(_mm_sub_ps(m2, rNE))),
                                          _mm_mul_ps(m2, quarter));
        const __m128 r2 = Select(keep2, p0, ClampRange(p0, Gather(P - 2 * s + 2), Gather(P + 2 * s - 2)));
        const __m128 c1 = _mm_mul_ps(r1, v), c2 = _mm_mul_ps(r2, v);
        e[4] = _mm_mul_ps(half, _mm_add_ps(c1, _mm_mul_ps(ClampRange(pNE, pSE, pNW), rNE)));
        e[6] = _mm_mul_ps(half, _mm_add_ps(c1, _mm_mul_ps(ClampRange(pSW, pSE, pNW), rSW)));
        e[5] = _mm_mul_ps(half, _mm_add_ps(c2, _mm_mul_ps(ClampRange(pSE, pNE, pSW), rSE)));
        e[7] = _mm_mul_ps(half, _mm_add_ps(c2, _mm_mul_ps(ClampRange(pNW, pNE, pSW), rNW)));

        __m128 sum = zero, sumAll = zero, largest = zero, smallest = _mm_set1_ps(65535.0f);
        for (int j = 0; j < 8; ++j) {
            const __m128 used = Mask32(sel.used[j], parity);
            sum = _mm_add_ps(sum, _mm_and_ps(used, e[j]));
            sumAll = _mm_add_ps(sumAll, e[j]);
            largest = Select(used, _mm_max_ps(largest, e[j]), largest);
            smallest = Select(used, _mm_min_ps(smallest, e[j]), smallest);
        }
        const __m128 avg = _mm_mul_ps(_mm_add_ps(_mm_add_ps(e[0], e[1]), _mm_add_ps(e[2], e[3])), quarter);
        __m128 singleF = Mask32(single, parity);
        singleF = _mm_and_ps(singleF, _mm_cmpge_ps(_mm_mul_ps(_mm_sub_ps(avg, e[0]), _mm_sub_ps(avg, e[2])), zero));
        singleF = _mm_and_ps(singleF, _mm_cmpge_ps(_mm_mul_ps(_mm_sub_ps(avg, e[3]), _mm_sub_ps(avg, e[1])), zero));
        singleF = _mm_and_ps(singleF, _mm_cmpgt_ps(_mm_sub_ps(largest, smallest),
                                                   _mm_mul_ps(_mm_add_ps(largest, smallest), _mm_set1_ps(kSpread))));
        // The axis estimate nearest the sample, first of N, E, S, W on ties.
        __m128 best = e[0], bestDistance = AbsF(_mm_sub_ps(e[0], v));
        __m128i bestWord = _mm_set1_epi32(0x101);
        for (int j = 1; j < 4; ++j) {
            const __m128 d = AbsF(_mm_sub_ps(e[j], v));
            const __m128 closer = _mm_cmplt_ps(d, bestDistance);
            best = Select(closer, e[j], best);
            bestDistance = Select(closer, d, bestDistance);
            bestWord = _mm_or_si128(_mm_and_si128(_mm_castps_si128(closer), _mm_set1_epi32(0x100 | (1 << j))),
                                    _mm_andnot_si128(_mm_castps_si128(closer), bestWord));
        }
        const __m128i words = Lanes32(sel.word, parity);
        const __m128 none = Mask32(_mm_cmpeq_epi16(sel.count, _mm_setzero_si128()), parity);
        const __m128 mean = Select(none, _mm_mul_ps(sumAll, _mm_set1_ps(0.125f)), _mm_mul_ps(sum, Reciprocals(words)));
        // Kept as a float, neither truncated nor limited at 65534 as the plain kernel's is.
        const __m128 green = Select(singleF, best, mean);
        const __m128i colourWords = _mm_or_si128(_mm_and_si128(_mm_castps_si128(singleF), bestWord),
                                                 _mm_andnot_si128(_mm_castps_si128(singleF), words));

        // Green row: estimates at the colour sites, the samples at the green sites.
        const __m128 greenSamples = Gather(m_inputF + base + 1 - parity);
        float* out = m_work1F + base;
        if (parity) {
            _mm_storeu_ps(out, _mm_unpacklo_ps(greenSamples, green));
            _mm_storeu_ps(out + 4, _mm_unpackhi_ps(greenSamples, green));
        } else {
            _mm_storeu_ps(out, _mm_unpacklo_ps(green, greenSamples));
            _mm_storeu_ps(out + 4, _mm_unpackhi_ps(green, greenSamples));
        }
        // Direction words: colour lanes from the selection above, green lanes as selected.
        const __m128i colour16 = parity ? _mm_slli_epi32(colourWords, 16) : _mm_and_si128(colourWords, _mm_set1_epi32(0xFFFF));
        const __m128i merged = _mm_or_si128(_mm_and_si128(colourLanes, colour16), _mm_andnot_si128(colourLanes, sel.word));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(m_directionPlane + base), merged);
    }
}

void CGradientInterpolateSSE2::DiagonalRow(int row, int width, int parity) {
    const int s = m_stride;
    float* own = parity ? m_work3F : m_work2F;
    float* opposite = parity ? m_work2F : m_work3F;
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const int blocks = (width + 7) / 8;
    for (int block = m_avx2 ? DiagonalRowAVX2(row, width, parity) : 0; block < blocks; ++block) {
        const int base = row * s + block * 8;
        const int o = base + parity;
        const float* G = m_work1F + o;
        const float* X = m_inputF + o;
        const __m128 c = Gather(G);
        const __m128 gNW = Gather(G - s - 1), gNE = Gather(G - s + 1), gSW = Gather(G + s - 1), gSE = Gather(G + s + 1);
        const __m128 xNW = Gather(X - s - 1), xNE = Gather(X - s + 1), xSW = Gather(X + s - 1), xSE = Gather(X + s + 1);
        const __m128 wNW = _mm_add_ps(AbsF(_mm_sub_ps(c, gNW)), one), wNE = _mm_add_ps(AbsF(_mm_sub_ps(c, gNE)), one);
        const __m128 wSW = _mm_add_ps(AbsF(_mm_sub_ps(c, gSW)), one), wSE = _mm_add_ps(AbsF(_mm_sub_ps(c, gSE)), one);
        const __m128 north = PairEstimate(c, wNW, wNE, gNW, gNE, xNW, xNE);
        const __m128 east = PairEstimate(c, wNE, wSE, gNE, gSE, xNE, xSE);
        const __m128 south = PairEstimate(c, wSW, wSE, gSW, gSE, xSW, xSE);
        const __m128 west = PairEstimate(c, wNW, wSW, gNW, gSW, xNW, xSW);
        const __m128 rising = PairEstimate(c, wNE, wSW, gNE, gSW, xNE, xSW);
        const __m128 falling = PairEstimate(c, wNW, wSE, gNW, gSE, xNW, xSE);
        const __m128i words =
            Lanes32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m_directionPlane + base)), parity);
        const __m128 e[8] = {north, east, south, west, rising, falling, rising, falling};
        __m128 sum = zero;
        for (int j = 0; j < 8; ++j)
            sum = _mm_add_ps(sum, _mm_and_ps(BitMask(words, j), e[j]));
        const __m128 estimate = _mm_mul_ps(sum, Reciprocals(words));
        std::memcpy(own + base, m_inputF + base, 8 * sizeof(float));
        if (parity) {
            _mm_storeu_ps(opposite + base, _mm_unpacklo_ps(zero, estimate));
            _mm_storeu_ps(opposite + base + 4, _mm_unpackhi_ps(zero, estimate));
        } else {
            _mm_storeu_ps(opposite + base, _mm_unpacklo_ps(estimate, zero));
            _mm_storeu_ps(opposite + base + 4, _mm_unpackhi_ps(estimate, zero));
        }
    }
}

namespace {

// Both colours at the four green sites of a block of eight pixels, by the rule of the plain
// kernel's colours at green with the vector differences. The pointers are at the block's
// first pixel; the green sites lie at odd columns of even rows and at even columns of odd
// rows.
void ColorsAtGreenVector(const float* greenPlane, const float* firstPlane, const float* secondPlane,
                         const std::uint16_t* words, int s, int parity, float* firstOut, float* secondOut) {
    const int green = 1 - parity; // column parity of the row's green sites
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const float* G = greenPlane + green;
    const __m128 c = Gather(G);
    const __m128 gN = Gather(G - s), gW = Gather(G - 1), gE = Gather(G + 1), gS = Gather(G + s);
    const __m128 wN = _mm_add_ps(AbsF(_mm_sub_ps(c, gN)), one), wW = _mm_add_ps(AbsF(_mm_sub_ps(c, gW)), one);
    const __m128 wE = _mm_add_ps(AbsF(_mm_sub_ps(c, gE)), one), wS = _mm_add_ps(AbsF(_mm_sub_ps(c, gS)), one);
    const __m128i word32 = Lanes32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), green);
    const __m128 recip = Reciprocals(word32);
    for (int plane = 0; plane < 2; ++plane) {
        const float* X = (plane ? secondPlane : firstPlane) + green;
        const __m128 xN = Gather(X - s), xW = Gather(X - 1), xE = Gather(X + 1), xS = Gather(X + s);
        const __m128 vertical = PairEstimate(c, wN, wS, gN, gS, xN, xS);
        const __m128 horizontal = PairEstimate(c, wW, wE, gW, gE, xW, xE);
        const __m128 e[8] = {vertical,
                             horizontal,
                             vertical,
                             horizontal,
                             PairEstimate(c, wN, wE, gN, gE, xN, xE),
                             PairEstimate(c, wE, wS, gE, gS, xE, xS),
                             PairEstimate(c, wW, wS, gW, gS, xW, xS),
                             PairEstimate(c, wN, wW, gN, gW, xN, xW)};
        __m128 sum = zero;
        for (int j = 0; j < 8; ++j)
            sum = _mm_add_ps(sum, _mm_and_ps(BitMask(word32, j), e[j]));
        _mm_storeu_ps(plane ? secondOut : firstOut, _mm_mul_ps(sum, recip));
    }
}

} // namespace

void CGradientInterpolateSSE2::ColorsAtGreenVectorEven(const float* green, const float* first, const float* second,
                                                       const std::uint16_t* words, int stride, float* firstOut,
                                                       float* secondOut) {
    ColorsAtGreenVector(green, first, second, words, stride, 0, firstOut, secondOut);
}

void CGradientInterpolateSSE2::ColorsAtGreenVectorOdd(const float* green, const float* first, const float* second,
                                                      const std::uint16_t* words, int stride, float* firstOut,
                                                      float* secondOut) {
    ColorsAtGreenVector(green, first, second, words, stride, 1, firstOut, secondOut);
}

void CGradientInterpolateSSE2::GreenSitesRow(int row, int width, int parity) {
    if (width - 8 <= 8)
        return;
    const int s = m_stride;
    const int green = 1 - parity; // column parity of the row's green sites
    const int blocks = (width - 17) / 8 + 1;
    alignas(16) float result[2][4];
    for (int block = m_avx2 ? GreenSitesRowAVX2(row, width, parity) : 0; block < blocks; ++block) {
        const int base = row * s + 8 + block * 8;
        (parity ? ColorsAtGreenVectorOdd : ColorsAtGreenVectorEven)(m_work1F + base, m_work2F + base, m_work3F + base,
                                                                    m_directionPlane + base, s, result[0], result[1]);
        for (int plane = 0; plane < 2; ++plane) {
            float* X = (plane ? m_work3F : m_work2F) + base;
            const __m128 colourSites = Gather(X + parity);
            const __m128 values = _mm_load_ps(result[plane]);
            if (green) {
                _mm_storeu_ps(X, _mm_unpacklo_ps(colourSites, values));
                _mm_storeu_ps(X + 4, _mm_unpackhi_ps(colourSites, values));
            } else {
                _mm_storeu_ps(X, _mm_unpacklo_ps(values, colourSites));
                _mm_storeu_ps(X + 4, _mm_unpackhi_ps(values, colourSites));
            }
        }
        for (int half = 0; half < 8; half += 4)
            ToLumaChromaVector(m_work2F + base + half, m_work1F + base + half, m_work3F + base + half,
                               m_lumaF + base + half, m_chroma1F + base + half, m_chroma2F + base + half);
    }
}

namespace {

inline __m128 Median3F(__m128 a, __m128 b, __m128 c) {
    return _mm_max_ps(_mm_min_ps(a, b), _mm_min_ps(_mm_max_ps(a, b), c));
}
inline __m128 RowMedians(const float* p, int s) {
    return Median3F(Median3F(_mm_loadu_ps(p - s - 1), _mm_loadu_ps(p - s), _mm_loadu_ps(p - s + 1)),
                    Median3F(_mm_loadu_ps(p - 1), _mm_loadu_ps(p), _mm_loadu_ps(p + 1)),
                    Median3F(_mm_loadu_ps(p + s - 1), _mm_loadu_ps(p + s), _mm_loadu_ps(p + s + 1)));
}

} // namespace

void CGradientInterpolateSSE2::RatioRows(int row, int width) {
    const int s = m_stride;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f),
                 three = _mm_set1_ps(3.0f), limit = _mm_set1_ps(0.05f);
    if (m_avx2) {
        RatioRowAVX2(row, width);
        RatioRowAVX2(row + 1, width);
        return;
    }
    for (int r = row; r <= row + 1; ++r)
        for (int c = 2 + ((r + 1) & 1); c <= width - 3; c += 8) {
            const float* p = m_inputF + r * s + c;
            for (int axis = 0; axis < 2; ++axis) {
                const int d = axis == 0 ? 1 : s;
                const __m128 g = Gather(p), a = Gather(p + d), b = Gather(p - d), gm = Gather(p - 2 * d),
                             gp = Gather(p + 2 * d);
                const __m128 e = _mm_div_ps(AbsF(_mm_sub_ps(gm, g)), _mm_add_ps(_mm_add_ps(gm, g), one));
                const __m128 f = _mm_div_ps(AbsF(_mm_sub_ps(b, a)), _mm_add_ps(_mm_add_ps(a, b), one));
                const __m128 h = _mm_div_ps(AbsF(_mm_sub_ps(g, gp)), _mm_add_ps(_mm_add_ps(gp, g), one));
                const __m128 r0 = _mm_div_ps(_mm_add_ps(a, b), _mm_add_ps(_mm_mul_ps(two, g), one));
                const __m128 rm = _mm_div_ps(_mm_mul_ps(two, b), _mm_add_ps(_mm_add_ps(gm, g), one));
                const __m128 rp = _mm_div_ps(_mm_mul_ps(two, a), _mm_add_ps(_mm_add_ps(gp, g), one));
                const __m128 sumA = _mm_add_ps(_mm_add_ps(e, f), h);
                const __m128 weighted = _mm_div_ps(
                    _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(sumA, f), r0), _mm_mul_ps(_mm_sub_ps(sumA, e), rm)),
                                          _mm_mul_ps(_mm_sub_ps(sumA, h), rp)),
                               three),
                    _mm_mul_ps(two, sumA));
                const __m128 sum = Select(_mm_cmpgt_ps(sumA, limit), weighted, _mm_add_ps(_mm_add_ps(r0, rm), rp));
                const __m128 ratio = _mm_andnot_ps(_mm_cmpeq_ps(sum, zero), _mm_div_ps(three, sum));
                alignas(16) float out[4];
                _mm_store_ps(out, ratio);
                float* plane = (axis == 0 ? m_ratioHF : m_ratioVF) + r * s + c;
                for (int k = 0; k < 4 && c + 2 * k <= width - 3; ++k)
                    plane[2 * k] = out[k];
            }
        }
}

void CGradientInterpolateSSE2::ChromaPrepRow(int row, int width) {
    if (m_avx2) {
        ChromaPrepRowAVX2(row, width);
        return;
    }
    const int s = m_stride;
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), four = _mm_set1_ps(4.0f);
    const __m128 sixteen = _mm_set1_ps(16.0f);
    const int last = width - 2;
    for (int c = 1; c <= last; c += 4) {
        const int i = row * s + c;
        const __m128i lane = _mm_add_epi32(_mm_set1_epi32(c), _mm_setr_epi32(0, 1, 2, 3));
        const __m128 valid = _mm_castsi128_ps(_mm_cmplt_epi32(lane, _mm_set1_epi32(last + 1)));
        // The binomial weights 1 2 1 / 2 4 2 / 1 2 1, summed in the order of the plain form.
        const float* y = m_lumaF + i;
        __m128 sum = _mm_mul_ps(one, _mm_loadu_ps(y - s - 1));
        sum = _mm_add_ps(sum, _mm_mul_ps(two, _mm_loadu_ps(y - s)));
        sum = _mm_add_ps(sum, _mm_mul_ps(one, _mm_loadu_ps(y - s + 1)));
        sum = _mm_add_ps(sum, _mm_mul_ps(two, _mm_loadu_ps(y - 1)));
        sum = _mm_add_ps(sum, _mm_mul_ps(four, _mm_loadu_ps(y)));
        sum = _mm_add_ps(sum, _mm_mul_ps(two, _mm_loadu_ps(y + 1)));
        sum = _mm_add_ps(sum, _mm_mul_ps(one, _mm_loadu_ps(y + s - 1)));
        sum = _mm_add_ps(sum, _mm_mul_ps(two, _mm_loadu_ps(y + s)));
        sum = _mm_add_ps(sum, _mm_mul_ps(one, _mm_loadu_ps(y + s + 1)));
        const __m128 low = _mm_div_ps(sum, sixteen);
        _mm_storeu_ps(m_lumaLowF + i, Select(valid, low, _mm_loadu_ps(m_lumaLowF + i)));
        _mm_storeu_ps(m_chroma1WorkF + i, Select(valid, RowMedians(m_chroma1F + i, s), _mm_loadu_ps(m_chroma1WorkF + i)));
        _mm_storeu_ps(m_chroma2WorkF + i, Select(valid, RowMedians(m_chroma2F + i, s), _mm_loadu_ps(m_chroma2WorkF + i)));
    }
}

namespace {

// Four floats limited to +-1e9 and rounded to the nearest integer, ties to even (the
// default rounding mode); a NaN stays NaN through the limits and converts to INT_MIN.
inline __m128i RoundLimited(const float* p) {
    const __m128 limited = _mm_min_ps(_mm_set1_ps(1e9f), _mm_max_ps(_mm_set1_ps(-1e9f), _mm_loadu_ps(p)));
    return _mm_cvtps_epi32(limited);
}

} // namespace

void CGradientInterpolateSSE2::OutputRow(int row, int width, std::uint16_t* luma, std::int16_t* chroma1,
                                         std::int16_t* chroma2) {
    int c = 8;
    for (; c + 7 <= width - 9; c += 8) {
        const int i = row * m_stride + c;
        const __m128i y = _mm_packs_epi32(_mm_srai_epi32(RoundLimited(m_lumaF + i), 1),
                                          _mm_srai_epi32(RoundLimited(m_lumaF + i + 4), 1));
        const __m128i even = _mm_max_epi16(y, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + i), _mm_add_epi16(even, even));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma1 + i),
                         _mm_packs_epi32(RoundLimited(m_chroma1F + i), RoundLimited(m_chroma1F + i + 4)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma2 + i),
                         _mm_packs_epi32(RoundLimited(m_chroma2F + i), RoundLimited(m_chroma2F + i + 4)));
    }
    OutputColumns(row, c, width - 9, luma, chroma1, chroma2);
}

void CGradientInterpolateSSE2::DirectionalChromaRow(int row, int width) {
    if (m_avx2) {
        DirectionalChromaRowAVX2(row, width);
        return;
    }
    const int s = m_stride;
    const int axisOffset[4] = {1, s, s - 1, s + 1};
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    const __m128 sixth = _mm_set1_ps(1.0f / 6.0f), levels = _mm_set1_ps(16384.0f);
    const __m128 perLevel = _mm_set1_ps(1.0f / 16384.0f); // exact: a power of two
    const int last = width - 11;
    for (int c = 10; c <= last; c += 4) {
        const int i = row * s + c;
        // Lanes past the last column keep their values.
        const __m128i lane = _mm_add_epi32(_mm_set1_epi32(c), _mm_setr_epi32(0, 1, 2, 3));
        const __m128 valid = _mm_castsi128_ps(_mm_cmplt_epi32(lane, _mm_set1_epi32(last + 1)));
        const __m128i words = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m_directionPlane + i)),
                                                 _mm_setzero_si128());
        const __m128 yc = _mm_loadu_ps(m_lumaF + i);
        const __m128 c1 = _mm_loadu_ps(m_chroma1F + i), c2 = _mm_loadu_ps(m_chroma2F + i);
        __m128 t[4], k1o[4], k2o[4];
        for (int x = 0; x < 4; ++x) {
            const int o = axisOffset[x];
            const __m128 ym = _mm_loadu_ps(m_lumaLowF + i - o), yp = _mm_loadu_ps(m_lumaLowF + i + o);
            const __m128 m1m = _mm_loadu_ps(m_chroma1WorkF + i - o), m1p = _mm_loadu_ps(m_chroma1WorkF + i + o);
            const __m128 m2m = _mm_loadu_ps(m_chroma2WorkF + i - o), m2p = _mm_loadu_ps(m_chroma2WorkF + i + o);
            const __m128 dm = _mm_add_ps(
                _mm_mul_ps(_mm_add_ps(_mm_add_ps(AbsF(_mm_sub_ps(c2, m2m)), AbsF(_mm_sub_ps(c1, m1m))),
                                      AbsF(_mm_sub_ps(yc, ym))),
                           sixth),
                one);
            const __m128 dp = _mm_add_ps(
                _mm_mul_ps(_mm_add_ps(_mm_add_ps(AbsF(_mm_sub_ps(c2, m2p)), AbsF(_mm_sub_ps(c1, m1p))),
                                      AbsF(_mm_sub_ps(yc, yp))),
                           sixth),
                one);
            const __m128 inv = _mm_div_ps(one, _mm_add_ps(dm, dp));
            const __m128 yi = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(dp, ym), _mm_mul_ps(dm, yp)), inv);
            const __m128 k1 = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(dp, m1m), _mm_mul_ps(dm, m1p)), inv);
            const __m128 k2 = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(dp, m2m), _mm_mul_ps(dm, m2p)), inv);
            const __m128 total = _mm_add_ps(yc, yi);
            const __m128 ratio = _mm_min_ps(one, _mm_div_ps(_mm_mul_ps(AbsF(_mm_sub_ps(yc, yi)), two), total));
            t[x] = Select(_mm_cmpgt_ps(total, zero), ratio, one);
            const __m128 keep = _mm_sub_ps(one, t[x]);
            k1o[x] = _mm_add_ps(_mm_mul_ps(keep, c1), _mm_mul_ps(t[x], k1));
            k2o[x] = _mm_add_ps(_mm_mul_ps(keep, c2), _mm_mul_ps(t[x], k2));
        }
        // Directions N E S W NE SE SW NW use the axes across them: 0 1 0 1 3 2 3 2.
        static constexpr int kAcross[8] = {0, 1, 0, 1, 3, 2, 3, 2};
        __m128 sumT = zero, sum1 = zero, sum2 = zero;
        for (int k = 0; k < 8; ++k) {
            const __m128 used = BitMask(words, k);
            sumT = _mm_add_ps(sumT, _mm_and_ps(used, t[kAcross[k]]));
            sum1 = _mm_add_ps(sum1, _mm_and_ps(used, k1o[kAcross[k]]));
            sum2 = _mm_add_ps(sum2, _mm_and_ps(used, k2o[kAcross[k]]));
        }
        const __m128i count = _mm_and_si128(_mm_srli_epi32(words, 8), _mm_set1_epi32(15));
        const __m128 n = _mm_cvtepi32_ps(count);
        const __m128 minT = _mm_min_ps(_mm_min_ps(t[0], t[1]), _mm_min_ps(t[2], t[3]));
        const __m128 g = _mm_min_ps(one, _mm_max_ps(zero, _mm_sub_ps(one, _mm_mul_ps(_mm_mul_ps(yc, minT), perLevel))));
        const __m128 active = _mm_and_ps(_mm_and_ps(valid, _mm_cmpgt_ps(yc, zero)),
                                         _mm_castsi128_ps(_mm_cmpgt_epi32(count, _mm_setzero_si128())));
        const __m128 safeN = Select(active, n, one);
        const __m128 edge = _mm_mul_ps(_mm_div_ps(sumT, safeN), levels);
        const __m128 scratch = _mm_loadu_ps(m_scratch1F + i);
        _mm_storeu_ps(m_scratch1F + i, Select(valid, Select(active, edge, zero), scratch));
        _mm_storeu_ps(m_chroma1F + i, Select(active, _mm_div_ps(_mm_mul_ps(g, sum1), safeN), c1));
        _mm_storeu_ps(m_chroma2F + i, Select(active, _mm_div_ps(_mm_mul_ps(g, sum2), safeN), c2));
    }
}

namespace {

#define GI_AVX2 __attribute__((target("avx2")))

GI_AVX2 inline __m256 AbsF8(__m256 v) {
    return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
}
GI_AVX2 inline __m256 Select8F(__m256 mask, __m256 a, __m256 b) {
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}
GI_AVX2 inline __m256 BitMask8(__m256i words32, int bit) {
    const __m256i b = _mm256_set1_epi32(1 << bit);
    return _mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_and_si256(words32, b), b));
}

} // namespace

// DirectionalChromaRow eight pixels a step, each lane computed as the four-lane form does.
GI_AVX2 void CGradientInterpolateSSE2::DirectionalChromaRowAVX2(int row, int width) {
    const int s = m_stride;
    const int axisOffset[4] = {1, s, s - 1, s + 1};
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
    const __m256 sixth = _mm256_set1_ps(1.0f / 6.0f), levels = _mm256_set1_ps(16384.0f);
    const __m256 perLevel = _mm256_set1_ps(1.0f / 16384.0f);
    const int last = width - 11;
    for (int c = 10; c <= last; c += 8) {
        const int i = row * s + c;
        const __m256i lane = _mm256_add_epi32(_mm256_set1_epi32(c), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 valid = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(last + 1), lane));
        const __m256i words =
            _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m_directionPlane + i)));
        const __m256 yc = _mm256_loadu_ps(m_lumaF + i);
        const __m256 c1 = _mm256_loadu_ps(m_chroma1F + i), c2 = _mm256_loadu_ps(m_chroma2F + i);
        __m256 t[4], k1o[4], k2o[4];
        for (int x = 0; x < 4; ++x) {
            const int o = axisOffset[x];
            const __m256 ym = _mm256_loadu_ps(m_lumaLowF + i - o), yp = _mm256_loadu_ps(m_lumaLowF + i + o);
            const __m256 m1m = _mm256_loadu_ps(m_chroma1WorkF + i - o), m1p = _mm256_loadu_ps(m_chroma1WorkF + i + o);
            const __m256 m2m = _mm256_loadu_ps(m_chroma2WorkF + i - o), m2p = _mm256_loadu_ps(m_chroma2WorkF + i + o);
            const __m256 dm = _mm256_add_ps(
                _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(AbsF8(_mm256_sub_ps(c2, m2m)), AbsF8(_mm256_sub_ps(c1, m1m))),
                                            AbsF8(_mm256_sub_ps(yc, ym))),
                              sixth),
                one);
            const __m256 dp = _mm256_add_ps(
                _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(AbsF8(_mm256_sub_ps(c2, m2p)), AbsF8(_mm256_sub_ps(c1, m1p))),
                                            AbsF8(_mm256_sub_ps(yc, yp))),
                              sixth),
                one);
            const __m256 inv = _mm256_div_ps(one, _mm256_add_ps(dm, dp));
            const __m256 yi = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(dp, ym), _mm256_mul_ps(dm, yp)), inv);
            const __m256 k1 = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(dp, m1m), _mm256_mul_ps(dm, m1p)), inv);
            const __m256 k2 = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(dp, m2m), _mm256_mul_ps(dm, m2p)), inv);
            const __m256 total = _mm256_add_ps(yc, yi);
            const __m256 ratio =
                _mm256_min_ps(one, _mm256_div_ps(_mm256_mul_ps(AbsF8(_mm256_sub_ps(yc, yi)), two), total));
            t[x] = Select8F(_mm256_cmp_ps(total, zero, _CMP_GT_OQ), ratio, one);
            const __m256 keep = _mm256_sub_ps(one, t[x]);
            k1o[x] = _mm256_add_ps(_mm256_mul_ps(keep, c1), _mm256_mul_ps(t[x], k1));
            k2o[x] = _mm256_add_ps(_mm256_mul_ps(keep, c2), _mm256_mul_ps(t[x], k2));
        }
        static constexpr int kAcross[8] = {0, 1, 0, 1, 3, 2, 3, 2};
        __m256 sumT = zero, sum1 = zero, sum2 = zero;
        for (int k = 0; k < 8; ++k) {
            const __m256 used = BitMask8(words, k);
            sumT = _mm256_add_ps(sumT, _mm256_and_ps(used, t[kAcross[k]]));
            sum1 = _mm256_add_ps(sum1, _mm256_and_ps(used, k1o[kAcross[k]]));
            sum2 = _mm256_add_ps(sum2, _mm256_and_ps(used, k2o[kAcross[k]]));
        }
        const __m256i count = _mm256_and_si256(_mm256_srli_epi32(words, 8), _mm256_set1_epi32(15));
        const __m256 n = _mm256_cvtepi32_ps(count);
        const __m256 minT = _mm256_min_ps(_mm256_min_ps(t[0], t[1]), _mm256_min_ps(t[2], t[3]));
        const __m256 g = _mm256_min_ps(
            one, _mm256_max_ps(zero, _mm256_sub_ps(one, _mm256_mul_ps(_mm256_mul_ps(yc, minT), perLevel))));
        const __m256 active =
            _mm256_and_ps(_mm256_and_ps(valid, _mm256_cmp_ps(yc, zero, _CMP_GT_OQ)),
                          _mm256_castsi256_ps(_mm256_cmpgt_epi32(count, _mm256_setzero_si256())));
        const __m256 safeN = Select8F(active, n, one);
        const __m256 edge = _mm256_mul_ps(_mm256_div_ps(sumT, safeN), levels);
        const __m256 scratch = _mm256_loadu_ps(m_scratch1F + i);
        _mm256_storeu_ps(m_scratch1F + i, Select8F(valid, Select8F(active, edge, zero), scratch));
        _mm256_storeu_ps(m_chroma1F + i, Select8F(active, _mm256_div_ps(_mm256_mul_ps(g, sum1), safeN), c1));
        _mm256_storeu_ps(m_chroma2F + i, Select8F(active, _mm256_div_ps(_mm256_mul_ps(g, sum2), safeN), c2));
    }
}

namespace {

GI_AVX2 inline __m256i Abs16x(__m256i v) {
    return _mm256_max_epi16(v, _mm256_sub_epi16(_mm256_setzero_si256(), v));
}
GI_AVX2 inline __m256i AbsDiff16x(__m256i a, __m256i b) {
    return Abs16x(_mm256_sub_epi16(a, b));
}
GI_AVX2 inline __m256i Add16x(__m256i a, __m256i b) {
    return _mm256_adds_epi16(a, b);
}
GI_AVX2 inline __m256i Half16x(__m256i a) {
    return _mm256_srai_epi16(a, 1);
}

// Samples p[0], p[2], .. p[14].
GI_AVX2 inline __m256 Gather8(const float* p) {
    const __m256 pairs = _mm256_shuffle_ps(_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(pairs), _MM_SHUFFLE(3, 1, 2, 0)));
}
GI_AVX2 inline __m256i Lanes32x(__m256i v, int parity) {
    return parity ? _mm256_srai_epi32(v, 16) : _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16);
}
GI_AVX2 inline __m256 Mask32x(__m256i v16, int parity) {
    return _mm256_castsi256_ps(Lanes32x(v16, parity));
}
GI_AVX2 inline __m256 ClampRange8(__m256 x, __m256 a, __m256 b) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 lo = _mm256_min_ps(_mm256_min_ps(a, b), one), hi = _mm256_max_ps(_mm256_max_ps(a, b), one);
    return _mm256_min_ps(hi, _mm256_max_ps(lo, x));
}
GI_AVX2 inline __m256 Reciprocals8(__m256i words32) {
    const __m256i index = _mm256_and_si256(_mm256_srli_epi32(words32, 8), _mm256_set1_epi32(15));
    return _mm256_i32gather_ps(kCountReciprocal, index, 4);
}
// Eight values of a and eight of b, interleaved a0 b0 a1 b1 .. into two vectors.
GI_AVX2 inline void StoreInterleaved(float* out, __m256 a, __m256 b) {
    const __m256 lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

struct SSelection16 {
    __m256i used[8];
    __m256i count;
    __m256i word;
};

GI_AVX2 SSelection16 Select16(const __m256i* a, const __m256i* b, std::int16_t floorB, std::int16_t floorA) {
    __m256i minB = b[0], maxB = b[0], minA = a[0], maxA = a[0];
    for (int j = 1; j < 8; ++j) {
        minB = _mm256_min_epi16(minB, b[j]);
        maxB = _mm256_max_epi16(maxB, b[j]);
        minA = _mm256_min_epi16(minA, a[j]);
        maxA = _mm256_max_epi16(maxA, a[j]);
    }
    const __m256i lB = _mm256_srai_epi16(minB, 1), hB = _mm256_srai_epi16(maxB, 1);
    const __m256i lA = _mm256_srai_epi16(minA, 1), hA = _mm256_srai_epi16(maxA, 1);
    const __m256i spread = _mm256_subs_epi16(hB, lB);
    __m256i tB = _mm256_subs_epi16(Add16x(Add16x(Add16x(lB, lB), lB), _mm256_srai_epi16(spread, 2)),
                                   _mm256_srai_epi16(spread, 4));
    tB = _mm256_max_epi16(_mm256_max_epi16(tB, _mm256_set1_epi16(8)), _mm256_set1_epi16(floorB));
    __m256i tA = Add16x(Add16x(lA, lA), hA);
    tA = _mm256_max_epi16(_mm256_max_epi16(tA, _mm256_set1_epi16(8)), _mm256_set1_epi16(floorA));
    SSelection16 s;
    __m256i bits = _mm256_setzero_si256(), count = _mm256_setzero_si256();
    for (int j = 0; j < 8; ++j) {
        s.used[j] = _mm256_and_si256(_mm256_cmpgt_epi16(tB, b[j]), _mm256_cmpgt_epi16(tA, a[j]));
        bits = _mm256_or_si256(bits, _mm256_and_si256(s.used[j], _mm256_set1_epi16(std::int16_t(1 << j))));
        count = _mm256_sub_epi16(count, s.used[j]);
    }
    s.count = count;
    const __m256i none = _mm256_cmpeq_epi16(count, _mm256_setzero_si256());
    const __m256i word = _mm256_or_si256(bits, _mm256_slli_epi16(count, 8));
    s.word = _mm256_or_si256(_mm256_and_si256(none, _mm256_set1_epi16(0x8FF)), _mm256_andnot_si256(none, word));
    return s;
}

GI_AVX2 void Gradients16(const std::int16_t* detail, const std::uint16_t* raw, int s, __m256i colourLanes, __m256i* a,
                         __m256i* b) {
    auto F = [detail, s](int i, int j) GI_AVX2 {
        return _mm256_srai_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(detail + i * s + j)), 2);
    };
    auto T = [raw, s](int i, int j) GI_AVX2 {
        return _mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(raw + i * s + j)), 3);
    };
    {
        const __m256i f00 = F(0, 0), f0m = F(0, -1), f0p = F(0, 1), fm0 = F(-1, 0), fp0 = F(1, 0);
        const __m256i fmm = F(-1, -1), fmp = F(-1, 1), fpm = F(1, -1), fpp = F(1, 1);
        const __m256i hb = Add16x(Add16x(Half16x(Add16x(Add16x(AbsDiff16x(fm0, fmp), AbsDiff16x(fp0, fpp)),
                                                        Add16x(AbsDiff16x(fpm, fp0), AbsDiff16x(fmm, fm0)))),
                                         AbsDiff16x(f0m, f00)),
                                  AbsDiff16x(f00, f0p));
        const __m256i vb = Add16x(Add16x(Half16x(Add16x(Add16x(AbsDiff16x(fmp, f0p), AbsDiff16x(fmm, f0m)),
                                                        Add16x(AbsDiff16x(f0p, fpp), AbsDiff16x(f0m, fpm)))),
                                         AbsDiff16x(fm0, f00)),
                                  AbsDiff16x(f00, fp0));
        const __m256i db = Add16x(Add16x(AbsDiff16x(f00, fpp), AbsDiff16x(f0m, fp0)),
                                  Add16x(AbsDiff16x(fmm, f00), AbsDiff16x(fm0, f0p)));
        const __m256i ab = Add16x(Add16x(AbsDiff16x(fmp, f00), AbsDiff16x(f0p, fp0)),
                                  Add16x(AbsDiff16x(f00, fpm), AbsDiff16x(f0m, fm0)));
        b[0] = Add16x(Add16x(AbsDiff16x(F(-2, 0), fm0), Half16x(Add16x(AbsDiff16x(F(-2, 1), fmp), AbsDiff16x(F(-2, -1), fmm)))), vb);
        b[1] = Add16x(Add16x(AbsDiff16x(F(0, 2), f0p), Half16x(Add16x(AbsDiff16x(F(1, 2), fpp), AbsDiff16x(F(-1, 2), fmp)))), hb);
        b[2] = Add16x(Add16x(AbsDiff16x(F(2, 0), fp0), Half16x(Add16x(AbsDiff16x(F(2, -1), fpm), AbsDiff16x(F(2, 1), fpp)))), vb);
        b[3] = Add16x(Add16x(AbsDiff16x(F(0, -2), f0m), Half16x(Add16x(AbsDiff16x(F(-1, -2), fmm), AbsDiff16x(F(1, -2), fpm)))), hb);
        b[4] = Add16x(Add16x(AbsDiff16x(fmp, F(-2, 2)), Half16x(Add16x(AbsDiff16x(f0p, F(-1, 2)), AbsDiff16x(fm0, F(-2, 1))))), ab);
        b[5] = Add16x(Add16x(AbsDiff16x(fpp, F(2, 2)), Half16x(Add16x(AbsDiff16x(f0p, F(1, 2)), AbsDiff16x(fp0, F(2, 1))))), db);
        b[6] = Add16x(Add16x(AbsDiff16x(fpm, F(2, -2)), Half16x(Add16x(AbsDiff16x(f0m, F(1, -2)), AbsDiff16x(fp0, F(2, -1))))), ab);
        b[7] = Add16x(Add16x(AbsDiff16x(fmm, F(-2, -2)), Half16x(Add16x(AbsDiff16x(f0m, F(-1, -2)), AbsDiff16x(fm0, F(-2, -1))))), db);
    }
    const __m256i t00 = T(0, 0), t0m = T(0, -1), t0p = T(0, 1), tm0 = T(-1, 0), tp0 = T(1, 0);
    const __m256i tmm = T(-1, -1), tmp = T(-1, 1), tpm = T(1, -1), tpp = T(1, 1);
    const __m256i v2 = Add16x(Half16x(Add16x(AbsDiff16x(tmm, tpm), AbsDiff16x(tmp, tpp))), AbsDiff16x(tm0, tp0));
    const __m256i h2 = Add16x(Half16x(Add16x(AbsDiff16x(tmp, tmm), AbsDiff16x(tpp, tpm))), AbsDiff16x(t0p, t0m));
    a[0] = Add16x(Add16x(AbsDiff16x(T(-2, 0), t00), Half16x(Add16x(AbsDiff16x(T(-2, -1), t0m), AbsDiff16x(T(-2, 1), t0p)))), v2);
    a[2] = Add16x(Add16x(AbsDiff16x(T(2, 0), t00), Half16x(Add16x(AbsDiff16x(T(2, -1), t0m), AbsDiff16x(T(2, 1), t0p)))), v2);
    a[1] = Add16x(Add16x(AbsDiff16x(T(0, 2), t00), Half16x(Add16x(AbsDiff16x(T(-1, 2), tm0), AbsDiff16x(T(1, 2), tp0)))), h2);
    a[3] = Add16x(Add16x(AbsDiff16x(T(0, -2), t00), Half16x(Add16x(AbsDiff16x(T(-1, -2), tm0), AbsDiff16x(T(1, -2), tp0)))), h2);
    const __m256i tm2m1 = T(-2, -1), tm2p1 = T(-2, 1), tp2m1 = T(2, -1), tp2p1 = T(2, 1);
    const __m256i tm1m2 = T(-1, -2), tm1p2 = T(-1, 2), tp1m2 = T(1, -2), tp1p2 = T(1, 2);
    const __m256i tm2m2 = T(-2, -2), tm2p2 = T(-2, 2), tp2m2 = T(2, -2), tp2p2 = T(2, 2);
    const __m256i a1 = Add16x(Add16x(AbsDiff16x(t0p, tp0), AbsDiff16x(t0m, tm0)), AbsDiff16x(tmp, tpm));
    const __m256i a2 = Add16x(Add16x(AbsDiff16x(tm0, t0p), AbsDiff16x(t0m, tp0)), AbsDiff16x(tpp, tmm));
    const __m256i c4 = Add16x(Add16x(AbsDiff16x(tm2p1, tm0), AbsDiff16x(tm1p2, t0p)), Add16x(a1, AbsDiff16x(tm2p2, t00)));
    const __m256i c6 = Add16x(Add16x(AbsDiff16x(tp2m1, tp0), AbsDiff16x(tp1m2, t0m)), Add16x(a1, AbsDiff16x(tp2m2, t00)));
    const __m256i c5 = Add16x(Add16x(AbsDiff16x(tp2p1, tp0), AbsDiff16x(tp1p2, t0p)), Add16x(a2, AbsDiff16x(tp2p2, t00)));
    const __m256i c7 = Add16x(Add16x(AbsDiff16x(tm2m1, tm0), AbsDiff16x(tm1m2, t0m)), Add16x(a2, AbsDiff16x(tm2m2, t00)));
    const __m256i g4 = Add16x(Add16x(AbsDiff16x(tm2p2, t00), AbsDiff16x(tm2p1, t0m)), Add16x(AbsDiff16x(tmp, tpm), AbsDiff16x(tp0, tm1p2)));
    const __m256i g5 = Add16x(Add16x(AbsDiff16x(tp2p2, t00), AbsDiff16x(tp2p1, t0m)), Add16x(AbsDiff16x(tpp, tmm), AbsDiff16x(tm0, tp1p2)));
    const __m256i g6 = Add16x(Add16x(AbsDiff16x(tp2m2, t00), AbsDiff16x(tp2m1, t0p)), Add16x(AbsDiff16x(tpm, tmp), AbsDiff16x(tm0, tp1m2)));
    const __m256i g7 = Add16x(Add16x(AbsDiff16x(tm2m2, t00), AbsDiff16x(tm2m1, t0p)), Add16x(AbsDiff16x(tmm, tpp), AbsDiff16x(tp0, tm1m2)));
    auto pick = [colourLanes](__m256i colour, __m256i green) GI_AVX2 {
        return _mm256_or_si256(_mm256_and_si256(colourLanes, colour), _mm256_andnot_si256(colourLanes, green));
    };
    a[4] = pick(c4, g4);
    a[5] = pick(c5, g5);
    a[6] = pick(c6, g6);
    a[7] = pick(c7, g7);
}

} // namespace

// GreenRow sixteen pixels a step: gradients in sixteen 16-bit lanes, estimates of the
// eight colour sites in eight float lanes, every lane as the eight-pixel form computes it.
GI_AVX2 int CGradientInterpolateSSE2::GreenRowAVX2(int row, const std::uint16_t* tile, int width, int parity) {
    const int s = m_stride;
    const __m256i colourLanes = parity ? _mm256_set1_epi32(int(0xFFFF0000u)) : _mm256_set1_epi32(0x0000FFFF);
    const __m256 half = _mm256_set1_ps(0.5f), quarter = _mm256_set1_ps(0.25f);
    const __m256 zero = _mm256_setzero_ps();
    const int pairs = (width + 7) / 16;
    for (int pair = 0; pair < pairs; ++pair) {
        const int base = row * s + pair * 16;
        __m256i a[8], b[8];
        Gradients16(m_detail + base, tile + base, s, colourLanes, a, b);
        const SSelection16 sel = Select16(a, b, m_thresholdFloor1, m_thresholdFloor2);

        const __m256i axisMin = _mm256_min_epi16(_mm256_min_epi16(b[0], b[1]), _mm256_min_epi16(b[2], b[3]));
        const __m256i diagMin = _mm256_min_epi16(_mm256_min_epi16(b[4], b[5]), _mm256_min_epi16(b[6], b[7]));
        const __m256i minB = _mm256_min_epi16(axisMin, diagMin);
        __m256i largestUsed = _mm256_setzero_si256();
        for (int j = 0; j < 8; ++j)
            largestUsed = _mm256_max_epi16(largestUsed, _mm256_and_si256(sel.used[j], b[j]));
        __m256i single = _mm256_andnot_si256(
            _mm256_cmpgt_epi16(axisMin, diagMin),
            _mm256_and_si256(_mm256_cmpgt_epi16(sel.count, _mm256_set1_epi16(2)),
                             _mm256_cmpgt_epi16(_mm256_set1_epi16(6), sel.count)));
        single = _mm256_and_si256(single, _mm256_cmpgt_epi16(_mm256_adds_epi16(minB, minB), largestUsed));
        single = _mm256_and_si256(single, _mm256_and_si256(_mm256_and_si256(sel.used[0], sel.used[1]),
                                                           _mm256_and_si256(sel.used[2], sel.used[3])));

        const int o = base + parity;
        const float* in = m_inputF + o;
        const float* P = m_ratioCentreF + o;
        const __m256 v = Gather8(in);
        __m256 e[8];
        e[0] = _mm256_mul_ps(v, Gather8(m_ratioVF + o - s));
        e[1] = _mm256_mul_ps(v, Gather8(m_ratioHF + o + 1));
        e[2] = _mm256_mul_ps(v, Gather8(m_ratioVF + o + s));
        e[3] = _mm256_mul_ps(v, Gather8(m_ratioHF + o - 1));
        const __m256 rNE = Gather8(in - s + 1), rSW = Gather8(in + s - 1), rNW = Gather8(in - s - 1),
                     rSE = Gather8(in + s + 1);
        const __m256 p0 = Gather8(P), pNE = Gather8(P - s + 1), pSE = Gather8(P + s + 1), pSW = Gather8(P + s - 1),
                     pNW = Gather8(P - s - 1);
        const __m256 m1 = _mm256_mul_ps(_mm256_add_ps(rSW, rNE), half);
        const __m256 keep1 = _mm256_cmp_ps(
            _mm256_min_ps(AbsF8(_mm256_sub_ps(m1, rNW)), AbsF8(_mm256_sub_ps(m1, rSE))), _mm256_mul_ps(m1, quarter),
            _CMP_LT_OS);
        const __m256 r1 = Select8F(keep1, p0, ClampRange8(p0, Gather8(P + 2 * s + 2), Gather8(P - 2 * s - 2)));
        const __m256 m2 = _mm256_mul_ps(_mm256_add_ps(rSE, rNW), half);
        const __m256 keep2 = _mm256_cmp_ps(
            _mm256_min_ps(AbsF8(_mm256_sub_ps(m2, rSW)), AbsF8(_mm256_sub_ps(m2, rNE))), _mm256_mul_ps(m2, quarter),
            _CMP_LT_OS);
        const __m256 r2 = Select8F(keep2, p0, ClampRange8(p0, Gather8(P - 2 * s + 2), Gather8(P + 2 * s - 2)));
        const __m256 c1 = _mm256_mul_ps(r1, v), c2 = _mm256_mul_ps(r2, v);
        e[4] = _mm256_mul_ps(half, _mm256_add_ps(c1, _mm256_mul_ps(ClampRange8(pNE, pSE, pNW), rNE)));
        e[6] = _mm256_mul_ps(half, _mm256_add_ps(c1, _mm256_mul_ps(ClampRange8(pSW, pSE, pNW), rSW)));
        e[5] = _mm256_mul_ps(half, _mm256_add_ps(c2, _mm256_mul_ps(ClampRange8(pSE, pNE, pSW), rSE)));
        e[7] = _mm256_mul_ps(half, _mm256_add_ps(c2, _mm256_mul_ps(ClampRange8(pNW, pNE, pSW), rNW)));

        __m256 sum = zero, sumAll = zero, largest = zero, smallest = _mm256_set1_ps(65535.0f);
        for (int j = 0; j < 8; ++j) {
            const __m256 used = Mask32x(sel.used[j], parity);
            sum = _mm256_add_ps(sum, _mm256_and_ps(used, e[j]));
            sumAll = _mm256_add_ps(sumAll, e[j]);
            largest = Select8F(used, _mm256_max_ps(largest, e[j]), largest);
            smallest = Select8F(used, _mm256_min_ps(smallest, e[j]), smallest);
        }
        const __m256 avg = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(e[0], e[1]), _mm256_add_ps(e[2], e[3])), quarter);
        __m256 singleF = Mask32x(single, parity);
        singleF = _mm256_and_ps(singleF, _mm256_cmp_ps(_mm256_mul_ps(_mm256_sub_ps(avg, e[0]), _mm256_sub_ps(avg, e[2])),
                                                       zero, _CMP_GE_OS));
        singleF = _mm256_and_ps(singleF, _mm256_cmp_ps(_mm256_mul_ps(_mm256_sub_ps(avg, e[3]), _mm256_sub_ps(avg, e[1])),
                                                       zero, _CMP_GE_OS));
        singleF = _mm256_and_ps(
            singleF, _mm256_cmp_ps(_mm256_sub_ps(largest, smallest),
                                   _mm256_mul_ps(_mm256_add_ps(largest, smallest), _mm256_set1_ps(kSpread)), _CMP_GT_OS));
        __m256 best = e[0], bestDistance = AbsF8(_mm256_sub_ps(e[0], v));
        __m256i bestWord = _mm256_set1_epi32(0x101);
        for (int j = 1; j < 4; ++j) {
            const __m256 d = AbsF8(_mm256_sub_ps(e[j], v));
            const __m256 closer = _mm256_cmp_ps(d, bestDistance, _CMP_LT_OS);
            best = Select8F(closer, e[j], best);
            bestDistance = Select8F(closer, d, bestDistance);
            bestWord = _mm256_or_si256(_mm256_and_si256(_mm256_castps_si256(closer), _mm256_set1_epi32(0x100 | (1 << j))),
                                       _mm256_andnot_si256(_mm256_castps_si256(closer), bestWord));
        }
        const __m256i words = Lanes32x(sel.word, parity);
        const __m256 none = Mask32x(_mm256_cmpeq_epi16(sel.count, _mm256_setzero_si256()), parity);
        const __m256 mean =
            Select8F(none, _mm256_mul_ps(sumAll, _mm256_set1_ps(0.125f)), _mm256_mul_ps(sum, Reciprocals8(words)));
        const __m256 green = Select8F(singleF, best, mean);
        const __m256i colourWords = _mm256_or_si256(_mm256_and_si256(_mm256_castps_si256(singleF), bestWord),
                                                    _mm256_andnot_si256(_mm256_castps_si256(singleF), words));

        const __m256 greenSamples = Gather8(m_inputF + base + 1 - parity);
        float* out = m_work1F + base;
        if (parity)
            StoreInterleaved(out, greenSamples, green);
        else
            StoreInterleaved(out, green, greenSamples);
        const __m256i colour16 = parity ? _mm256_slli_epi32(colourWords, 16)
                                        : _mm256_and_si256(colourWords, _mm256_set1_epi32(0xFFFF));
        const __m256i merged =
            _mm256_or_si256(_mm256_and_si256(colourLanes, colour16), _mm256_andnot_si256(colourLanes, sel.word));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(m_directionPlane + base), merged);
    }
    return 2 * pairs;
}

namespace {

GI_AVX2 inline __m256 Median3F8(__m256 a, __m256 b, __m256 c) {
    return _mm256_max_ps(_mm256_min_ps(a, b), _mm256_min_ps(_mm256_max_ps(a, b), c));
}
GI_AVX2 inline __m256 RowMedians8(const float* p, int s) {
    return Median3F8(Median3F8(_mm256_loadu_ps(p - s - 1), _mm256_loadu_ps(p - s), _mm256_loadu_ps(p - s + 1)),
                     Median3F8(_mm256_loadu_ps(p - 1), _mm256_loadu_ps(p), _mm256_loadu_ps(p + 1)),
                     Median3F8(_mm256_loadu_ps(p + s - 1), _mm256_loadu_ps(p + s), _mm256_loadu_ps(p + s + 1)));
}

} // namespace

// ChromaPrepRow eight pixels a step, in the four-lane form's order of operations.
GI_AVX2 void CGradientInterpolateSSE2::ChromaPrepRowAVX2(int row, int width) {
    const int s = m_stride;
    const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f), four = _mm256_set1_ps(4.0f);
    const __m256 sixteen = _mm256_set1_ps(16.0f);
    const int last = width - 2;
    for (int c = 1; c <= last; c += 8) {
        const int i = row * s + c;
        const __m256i lane = _mm256_add_epi32(_mm256_set1_epi32(c), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 valid = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(last + 1), lane));
        const float* y = m_lumaF + i;
        __m256 sum = _mm256_mul_ps(one, _mm256_loadu_ps(y - s - 1));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(two, _mm256_loadu_ps(y - s)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(one, _mm256_loadu_ps(y - s + 1)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(two, _mm256_loadu_ps(y - 1)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(four, _mm256_loadu_ps(y)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(two, _mm256_loadu_ps(y + 1)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(one, _mm256_loadu_ps(y + s - 1)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(two, _mm256_loadu_ps(y + s)));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(one, _mm256_loadu_ps(y + s + 1)));
        const __m256 low = _mm256_div_ps(sum, sixteen);
        _mm256_storeu_ps(m_lumaLowF + i, Select8F(valid, low, _mm256_loadu_ps(m_lumaLowF + i)));
        _mm256_storeu_ps(m_chroma1WorkF + i,
                         Select8F(valid, RowMedians8(m_chroma1F + i, s), _mm256_loadu_ps(m_chroma1WorkF + i)));
        _mm256_storeu_ps(m_chroma2WorkF + i,
                         Select8F(valid, RowMedians8(m_chroma2F + i, s), _mm256_loadu_ps(m_chroma2WorkF + i)));
    }
}

// The limiter keeps std::min_element's and std::max_element's order (the first of equal
// values, NaN handling included) and std::clamp's comparisons.
void CGradientInterpolateSSE2::LimitRow(const float* copy, float* plane, int first, int last) {
    const int s = m_stride;
    int c = m_avx2 ? LimitRowAVX2(copy, plane, first, last) : first;
    for (; c + 3 <= last; c += 4) {
        const float* p = copy + c;
        const __m128 n[8] = {_mm_loadu_ps(p - s - 1), _mm_loadu_ps(p - s), _mm_loadu_ps(p - s + 1), _mm_loadu_ps(p - 1),
                             _mm_loadu_ps(p + 1),     _mm_loadu_ps(p + s - 1), _mm_loadu_ps(p + s), _mm_loadu_ps(p + s + 1)};
        __m128 lo = n[0], hi = n[0];
        for (int k = 1; k < 8; ++k) {
            lo = _mm_min_ps(n[k], lo);
            hi = _mm_max_ps(n[k], hi);
        }
        const __m128 v = _mm_loadu_ps(p);
        _mm_storeu_ps(plane + c, Select(_mm_cmplt_ps(v, lo), lo, Select(_mm_cmplt_ps(hi, v), hi, v)));
    }
    CGradientInterpolateOptimized::LimitRow(copy, plane, c, last);
}

// LimitRow eight pixels a step; returns the first column left.
GI_AVX2 int CGradientInterpolateSSE2::LimitRowAVX2(const float* copy, float* plane, int first, int last) {
    const int s = m_stride;
    int c = first;
    for (; c + 7 <= last; c += 8) {
        const float* p = copy + c;
        const __m256 n[8] = {_mm256_loadu_ps(p - s - 1), _mm256_loadu_ps(p - s),     _mm256_loadu_ps(p - s + 1),
                             _mm256_loadu_ps(p - 1),     _mm256_loadu_ps(p + 1),     _mm256_loadu_ps(p + s - 1),
                             _mm256_loadu_ps(p + s),     _mm256_loadu_ps(p + s + 1)};
        __m256 lo = n[0], hi = n[0];
        for (int k = 1; k < 8; ++k) {
            lo = _mm256_min_ps(n[k], lo);
            hi = _mm256_max_ps(n[k], hi);
        }
        const __m256 v = _mm256_loadu_ps(p);
        _mm256_storeu_ps(plane + c, Select8F(_mm256_cmp_ps(v, lo, _CMP_LT_OS), lo,
                                             Select8F(_mm256_cmp_ps(hi, v, _CMP_LT_OS), hi, v)));
    }
    return c;
}

namespace {

// PairEstimate on eight lanes.
GI_AVX2 inline __m256 PairEstimate8(__m256 c, __m256 wp, __m256 wq, __m256 gp, __m256 gq, __m256 xp, __m256 xq) {
    const __m256 d =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wp, gq), _mm256_mul_ps(wq, gp)), _mm256_set1_ps(1.0f));
    const __m256 n = _mm256_add_ps(_mm256_mul_ps(wp, xq), _mm256_mul_ps(wq, xp));
    return _mm256_mul_ps(_mm256_div_ps(c, d), n);
}

// ColorsAtGreenVector for the eight green sites of sixteen pixels.
GI_AVX2 void ColorsAtGreen16(const float* greenPlane, const float* firstPlane, const float* secondPlane,
                             const std::uint16_t* words, int s, int parity, __m256* firstOut, __m256* secondOut) {
    const int green = 1 - parity;
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const float* G = greenPlane + green;
    const __m256 c = Gather8(G);
    const __m256 gN = Gather8(G - s), gW = Gather8(G - 1), gE = Gather8(G + 1), gS = Gather8(G + s);
    const __m256 wN = _mm256_add_ps(AbsF8(_mm256_sub_ps(c, gN)), one), wW = _mm256_add_ps(AbsF8(_mm256_sub_ps(c, gW)), one);
    const __m256 wE = _mm256_add_ps(AbsF8(_mm256_sub_ps(c, gE)), one), wS = _mm256_add_ps(AbsF8(_mm256_sub_ps(c, gS)), one);
    const __m256i word32 = Lanes32x(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)), green);
    const __m256 recip = Reciprocals8(word32);
    for (int plane = 0; plane < 2; ++plane) {
        const float* X = (plane ? secondPlane : firstPlane) + green;
        const __m256 xN = Gather8(X - s), xW = Gather8(X - 1), xE = Gather8(X + 1), xS = Gather8(X + s);
        const __m256 vertical = PairEstimate8(c, wN, wS, gN, gS, xN, xS);
        const __m256 horizontal = PairEstimate8(c, wW, wE, gW, gE, xW, xE);
        const __m256 e[8] = {vertical,
                             horizontal,
                             vertical,
                             horizontal,
                             PairEstimate8(c, wN, wE, gN, gE, xN, xE),
                             PairEstimate8(c, wE, wS, gE, gS, xE, xS),
                             PairEstimate8(c, wW, wS, gW, gS, xW, xS),
                             PairEstimate8(c, wN, wW, gN, gW, xN, xW)};
        __m256 sum = zero;
        for (int j = 0; j < 8; ++j)
            sum = _mm256_add_ps(sum, _mm256_and_ps(BitMask8(word32, j), e[j]));
        *(plane ? secondOut : firstOut) = _mm256_mul_ps(sum, recip);
    }
}

} // namespace

// DiagonalRow sixteen pixels a step.
GI_AVX2 int CGradientInterpolateSSE2::DiagonalRowAVX2(int row, int width, int parity) {
    const int s = m_stride;
    float* own = parity ? m_work3F : m_work2F;
    float* opposite = parity ? m_work2F : m_work3F;
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const int pairs = (width + 7) / 16;
    for (int pair = 0; pair < pairs; ++pair) {
        const int base = row * s + pair * 16;
        const int o = base + parity;
        const float* G = m_work1F + o;
        const float* X = m_inputF + o;
        const __m256 c = Gather8(G);
        const __m256 gNW = Gather8(G - s - 1), gNE = Gather8(G - s + 1), gSW = Gather8(G + s - 1),
                     gSE = Gather8(G + s + 1);
        const __m256 xNW = Gather8(X - s - 1), xNE = Gather8(X - s + 1), xSW = Gather8(X + s - 1),
                     xSE = Gather8(X + s + 1);
        const __m256 wNW = _mm256_add_ps(AbsF8(_mm256_sub_ps(c, gNW)), one),
                     wNE = _mm256_add_ps(AbsF8(_mm256_sub_ps(c, gNE)), one);
        const __m256 wSW = _mm256_add_ps(AbsF8(_mm256_sub_ps(c, gSW)), one),
                     wSE = _mm256_add_ps(AbsF8(_mm256_sub_ps(c, gSE)), one);
        const __m256 north = PairEstimate8(c, wNW, wNE, gNW, gNE, xNW, xNE);
        const __m256 east = PairEstimate8(c, wNE, wSE, gNE, gSE, xNE, xSE);
        const __m256 south = PairEstimate8(c, wSW, wSE, gSW, gSE, xSW, xSE);
        const __m256 west = PairEstimate8(c, wNW, wSW, gNW, gSW, xNW, xSW);
        const __m256 rising = PairEstimate8(c, wNE, wSW, gNE, gSW, xNE, xSW);
        const __m256 falling = PairEstimate8(c, wNW, wSE, gNW, gSE, xNW, xSE);
        const __m256i words =
            Lanes32x(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m_directionPlane + base)), parity);
        const __m256 e[8] = {north, east, south, west, rising, falling, rising, falling};
        __m256 sum = zero;
        for (int j = 0; j < 8; ++j)
            sum = _mm256_add_ps(sum, _mm256_and_ps(BitMask8(words, j), e[j]));
        const __m256 estimate = _mm256_mul_ps(sum, Reciprocals8(words));
        std::memcpy(own + base, m_inputF + base, 16 * sizeof(float));
        if (parity)
            StoreInterleaved(opposite + base, zero, estimate);
        else
            StoreInterleaved(opposite + base, estimate, zero);
    }
    return 2 * pairs;
}

// GreenSitesRow sixteen pixels a step.
GI_AVX2 int CGradientInterpolateSSE2::GreenSitesRowAVX2(int row, int width, int parity) {
    const int s = m_stride;
    const int green = 1 - parity;
    const int pairs = ((width - 17) / 8 + 1) / 2;
    for (int pair = 0; pair < pairs; ++pair) {
        const int base = row * s + 8 + pair * 16;
        __m256 result[2];
        ColorsAtGreen16(m_work1F + base, m_work2F + base, m_work3F + base, m_directionPlane + base, s, parity,
                        &result[0], &result[1]);
        for (int plane = 0; plane < 2; ++plane) {
            float* X = (plane ? m_work3F : m_work2F) + base;
            const __m256 colourSites = Gather8(X + parity);
            if (green)
                StoreInterleaved(X, colourSites, result[plane]);
            else
                StoreInterleaved(X, result[plane], colourSites);
        }
        for (int quarter = 0; quarter < 16; quarter += 4)
            ToLumaChromaVector(m_work2F + base + quarter, m_work1F + base + quarter, m_work3F + base + quarter,
                               m_lumaF + base + quarter, m_chroma1F + base + quarter, m_chroma2F + base + quarter);
    }
    return 2 * pairs;
}

// The colour ratios of one row, eight green sites a step.
GI_AVX2 void CGradientInterpolateSSE2::RatioRowAVX2(int r, int width) {
    const int s = m_stride;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f),
                 three = _mm256_set1_ps(3.0f), limit = _mm256_set1_ps(0.05f);
    for (int c = 2 + ((r + 1) & 1); c <= width - 3; c += 16) {
        const float* p = m_inputF + r * s + c;
        for (int axis = 0; axis < 2; ++axis) {
            const int d = axis == 0 ? 1 : s;
            const __m256 g = Gather8(p), a = Gather8(p + d), b = Gather8(p - d), gm = Gather8(p - 2 * d),
                         gp = Gather8(p + 2 * d);
            const __m256 e = _mm256_div_ps(AbsF8(_mm256_sub_ps(gm, g)), _mm256_add_ps(_mm256_add_ps(gm, g), one));
            const __m256 f = _mm256_div_ps(AbsF8(_mm256_sub_ps(b, a)), _mm256_add_ps(_mm256_add_ps(a, b), one));
            const __m256 h = _mm256_div_ps(AbsF8(_mm256_sub_ps(g, gp)), _mm256_add_ps(_mm256_add_ps(gp, g), one));
            const __m256 r0 = _mm256_div_ps(_mm256_add_ps(a, b), _mm256_add_ps(_mm256_mul_ps(two, g), one));
            const __m256 rm = _mm256_div_ps(_mm256_mul_ps(two, b), _mm256_add_ps(_mm256_add_ps(gm, g), one));
            const __m256 rp = _mm256_div_ps(_mm256_mul_ps(two, a), _mm256_add_ps(_mm256_add_ps(gp, g), one));
            const __m256 sumA = _mm256_add_ps(_mm256_add_ps(e, f), h);
            const __m256 weighted = _mm256_div_ps(
                _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(sumA, f), r0),
                                                          _mm256_mul_ps(_mm256_sub_ps(sumA, e), rm)),
                                            _mm256_mul_ps(_mm256_sub_ps(sumA, h), rp)),
                              three),
                _mm256_mul_ps(two, sumA));
            const __m256 sum =
                Select8F(_mm256_cmp_ps(sumA, limit, _CMP_GT_OS), weighted, _mm256_add_ps(_mm256_add_ps(r0, rm), rp));
            const __m256 ratio =
                _mm256_andnot_ps(_mm256_cmp_ps(sum, zero, _CMP_EQ_OQ), _mm256_div_ps(three, sum));
            alignas(32) float out[8];
            _mm256_store_ps(out, ratio);
            float* plane = (axis == 0 ? m_ratioHF : m_ratioVF) + r * s + c;
            for (int k = 0; k < 8 && c + 2 * k <= width - 3; ++k)
                plane[2 * k] = out[k];
        }
    }
}

void CGradientInterpolateSSE2::GreenPassRowEven(int row, const std::uint16_t* tile, int width, int, int) {
    GreenRow(row, tile, width, 0);
}
void CGradientInterpolateSSE2::GreenPassRowOdd(int row, const std::uint16_t* tile, int width, int, int) {
    GreenRow(row, tile, width, 1);
}
void CGradientInterpolateSSE2::OppositePassRowEven(int row, int width, int, int) {
    DiagonalRow(row, width, 0);
}
void CGradientInterpolateSSE2::OppositePassRowOdd(int row, int width, int, int) {
    DiagonalRow(row, width, 1);
}
void CGradientInterpolateSSE2::GreenSitePassRowEven(int row, int width, int, int) {
    GreenSitesRow(row, width, 0);
}
void CGradientInterpolateSSE2::GreenSitePassRowOdd(int row, int width, int, int) {
    GreenSitesRow(row, width, 1);
}
