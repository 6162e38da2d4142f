#include "raw/corrections/RowDefectKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/SystemHelpers.h"
#include "kernels/Median4.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

inline void ClearDefectBit(std::uint32_t* bits, int column) {
    if (bits)
        bits[column >> 5] &= ~(0x80000000u >> (column & 31));
}

// The eight same-colour neighbours of p in the order the mode bits select them.
inline void SameColourNeighbours(const std::uint16_t* p, int stride, int n[8]) {
    const std::ptrdiff_t up = -2 * std::ptrdiff_t(stride), down = 2 * std::ptrdiff_t(stride);
    n[0] = p[up - 2];
    n[1] = p[up];
    n[2] = p[up + 2];
    n[3] = p[-2];
    n[4] = p[2];
    n[5] = p[down - 2];
    n[6] = p[down];
    n[7] = p[down + 2];
}

struct NeighbourRange {
    int lo, hi, sum;
};

inline NeighbourRange RangeOf(const std::uint16_t* p, int stride) {
    int n[8];
    SameColourNeighbours(p, stride, n);
    int mn = n[0], mx = n[0], sum = n[0];
    for (int i = 1; i < 8; ++i) {
        mn = std::min(mn, n[i]);
        mx = std::max(mx, n[i]);
        sum += n[i];
    }
    const int r = (mx - mn) >> 1;
    return {mn - r, mx + r, sum};
}

struct Moments {
    double n = 0, s = 0, q = 0;
    void Add(double v) {
        ++n;
        s += v;
        q += v * v;
    }
    double Mean() const { return s / n; }
    double Sd() const {
        const double var = (q - s * s / n) / (n - 1);
        return var > 0 ? std::sqrt(var) : 0.0;
    }
};

// The clamp of columns [begin, end) in order (the left neighbour read from in after it was
// written when out is in).
void ClampColumns(int stride, std::uint16_t* out, const std::uint16_t* in, std::uint32_t* defectBits, int begin,
                  int end) {
    for (int c = begin; c < end; ++c) {
        const NeighbourRange range = RangeOf(in + c, stride);
        int v = in[c];
        if (v > range.hi) {
            v = range.hi;
            ClearDefectBit(defectBits, c);
        } else if (v < range.lo) {
            v = range.lo;
        }
        out[c] = std::uint16_t(std::clamp(v, 0, 65535));
    }
}

struct SmoothThresholds {
    std::uint32_t t1, t2, t3;
    explicit SmoothThresholds(int strength) {
        const int s = std::max(1, strength);
        t1 = 128u * std::uint32_t(s);
        t2 = 0xFFFFFFFFu / std::uint32_t(512 * s / 3);
        t3 = 256u * std::uint32_t(s);
    }
};

inline std::uint16_t SmoothDarkPixel(const std::uint16_t* p, int stride, const SmoothThresholds& t) {
    const std::ptrdiff_t w = stride;
    const NeighbourRange range = RangeOf(p, stride);
    const int cValue = std::clamp<int>(p[0], std::max(range.lo, 0), range.hi);
    const std::uint32_t c = std::uint32_t(cValue);
    const std::uint32_t n9 = std::uint32_t(range.sum) + c;
    std::uint32_t result = c;
    if (c < t.t1 && n9 <= t.t2) {
        const std::uint32_t j = p[-w - 1] + 2u * p[-w] + p[-w + 1] + 2u * p[-1] + 4u * c + 2u * p[1] + p[w - 1] +
                                2u * p[w] + p[w + 1];
        if (j < 2 * t.t3) {
            std::uint32_t l = std::uint32_t(p[-4 * w]) + p[4 * w];
            for (int dc = -2; dc <= 2; ++dc)
                l += std::uint32_t(p[-3 * w + dc]) + p[3 * w + dc];
            for (int dr : {-2, -1, 1, 2})
                for (int dc = -3; dc <= 3; ++dc)
                    l += p[dr * w + dc];
            for (int dc = 1; dc <= 4; ++dc)
                l += std::uint32_t(p[-dc]) + p[dc];
            // (j / 3) * n9 < 2^40: its quotient by l, taken in double precision and truncated, is
            // the integer quotient.
            const std::uint32_t m = l <= 1000 ? n9 / 9 : std::uint32_t(double(j / 3) * double(n9) / double(l));
            if (range.lo < int(m) && int(m) < range.hi) {
                if (j <= t.t3)
                    result = m;
                else
                    result = (((2 * t.t3 - j) >> 4) * m + ((j - t.t3) >> 4) * c) / (t.t3 >> 4);
            }
        }
    }
    return std::uint16_t(std::min<std::uint32_t>(result, 65535));
}

#if defined(__SSE2__)
inline __m128i RdkLoad(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Unsigned minimum and maximum of the eight same-colour neighbours of eight pixels.
inline void RdkRange(const std::uint16_t* p, std::ptrdiff_t w, __m128i sign, __m128i* mn, __m128i* mx) {
    const std::uint16_t* at[8] = {p - 2 * w - 2, p - 2 * w, p - 2 * w + 2, p - 2,
                                  p + 2,         p + 2 * w - 2, p + 2 * w, p + 2 * w + 2};
    __m128i lo = _mm_xor_si128(RdkLoad(at[0]), sign), hi = lo;
    for (int k = 1; k < 8; ++k) {
        const __m128i n = _mm_xor_si128(RdkLoad(at[k]), sign);
        lo = _mm_min_epi16(lo, n);
        hi = _mm_max_epi16(hi, n);
    }
    *mn = _mm_xor_si128(lo, sign);
    *mx = _mm_xor_si128(hi, sign);
}
#endif

}  // namespace

void ApplyDefectMarksScalar(std::uint16_t* row, const std::uint32_t* defectBits, int width) {
    for (int c = 0; c < width; ++c) {
        const bool marked = (defectBits[c >> 5] << (c & 31)) & 0x80000000u;
        if (marked)
            row[c] = 0xFFFF;
        else if (row[c] == 0xFFFF)
            row[c] = 0xFFFE;
    }
}

void ApplyDefectMarks(std::uint16_t* row, const std::uint32_t* defectBits, int width) {
#if defined(__SSE2__)
    // Eight pixels a step: their eight bits are one byte of a word, highest bit first.
    const __m128i laneBits = _mm_setr_epi16(0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01);
    const __m128i all = _mm_set1_epi16(-1);
    int c = 0;
    for (; c + 8 <= width; c += 8) {
        const int byte = int((defectBits[c >> 5] >> (24 - (c & 31))) & 0xFFu);
        const __m128i v = RdkLoad(row + c);
        // An unmarked 0xFFFF plus the all-ones compare mask becomes 0xFFFE.
        __m128i out = _mm_add_epi16(v, _mm_cmpeq_epi16(v, all));
        if (byte != 0) {
            const __m128i marked = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(std::int16_t(byte)), laneBits), laneBits);
            out = _mm_or_si128(out, marked);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + c), out);
    }
    for (; c < width; ++c) {
        const bool marked = (defectBits[c >> 5] << (c & 31)) & 0x80000000u;
        if (marked)
            row[c] = 0xFFFF;
        else if (row[c] == 0xFFFF)
            row[c] = 0xFFFE;
    }
#else
    ApplyDefectMarksScalar(row, defectBits, width);
#endif
}

void ClampToNeighbourRangeScalar(int stride, std::uint16_t* out, const std::uint16_t* in, std::uint32_t* defectBits,
                                 int width) {
    for (int c = 0; c < std::min(2, width); ++c)
        out[c] = in[c];
    for (int c = std::max(2, width - 2); c < width; ++c)
        out[c] = in[c];
    ClampColumns(stride, out, in, defectBits, 2, width - 2);
}

#if defined(__x86_64__)
namespace {

__attribute__((target("avx2"))) inline __m256i RdkLoad16(const std::uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Lanes moved up by two across the whole register, lanes 0 and 1 zero.
__attribute__((target("avx2"))) inline __m256i RdkUpTwo(__m256i x) {
    return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(x, x, 0x08), 12);
}

// As the SSE2 form in ClampToNeighbourRange, sixteen pixels a step in unsigned 16-bit lanes;
// returns the first column it left.
__attribute__((target("avx2"))) int ClampToNeighbourRangeAVX2(int stride, std::uint16_t* out,
                                                              const std::uint16_t* in, std::uint32_t* defectBits,
                                                              int width) {
    const std::ptrdiff_t w = stride;
    const __m256i firstTwo = _mm256_setr_epi16(-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const bool inPlace = out == in;
    __m256i carry = _mm256_setzero_si256();
    int c = 2;
    for (; c + 16 <= width - 2; c += 16) {
        const std::uint16_t* p = in + c;
        const __m256i a = RdkLoad16(p - 2 * w - 2), b = RdkLoad16(p - 2 * w), d = RdkLoad16(p - 2 * w + 2);
        const __m256i e = RdkLoad16(p + 2 * w - 2), f = RdkLoad16(p + 2 * w), g = RdkLoad16(p + 2 * w + 2);
        const __m256i right = RdkLoad16(p + 2);
        const __m256i lo7 = _mm256_min_epu16(_mm256_min_epu16(_mm256_min_epu16(a, b), _mm256_min_epu16(d, e)),
                                             _mm256_min_epu16(_mm256_min_epu16(f, g), right));
        const __m256i hi7 = _mm256_max_epu16(_mm256_max_epu16(_mm256_max_epu16(a, b), _mm256_max_epu16(d, e)),
                                             _mm256_max_epu16(_mm256_max_epu16(f, g), right));
        const __m256i v = RdkLoad16(p);
        // The last two lanes of the block before, moved to lanes 0 and 1.
        const __m256i carried = _mm256_and_si256(
            _mm256_srli_si256(_mm256_permute4x64_epi64(carry, 0x03), 4), firstTwo);
        const __m256i before = inPlace && c > 2 ? _mm256_or_si256(carried, RdkUpTwo(v)) : RdkLoad16(p - 2);
        __m256i left = before, res;
        for (;;) {
            const __m256i mn = _mm256_min_epu16(lo7, left), mx = _mm256_max_epu16(hi7, left);
            const __m256i half = _mm256_srli_epi16(_mm256_sub_epi16(mx, mn), 1);
            res = _mm256_min_epu16(_mm256_max_epu16(v, _mm256_subs_epu16(mn, half)), _mm256_adds_epu16(mx, half));
            if (!inPlace)
                break;
            const __m256i next = _mm256_or_si256(_mm256_and_si256(before, firstTwo), RdkUpTwo(res));
            if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(next, left))) == 0xFFFFFFFFu)
                break;
            left = next;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), res);
        carry = res;
        // Lowered pixels: the limit is below the pixel (lo <= hi, so a raised one ends above).
        const __m256i kept = _mm256_cmpeq_epi16(_mm256_max_epu16(res, v), res);
        if (unsigned lowered = ~static_cast<unsigned>(_mm256_movemask_epi8(kept)); lowered != 0 && defectBits)
            for (int k = 0; k < 16; ++k)
                if (lowered & (1u << (2 * k)))
                    ClearDefectBit(defectBits, c + k);
    }
    return c;
}

}  // namespace
#endif

void ClampToNeighbourRange(int stride, std::uint16_t* out, const std::uint16_t* in, std::uint32_t* defectBits,
                           int width) {
#if defined(__SSE2__)
    for (int c = 0; c < std::min(2, width); ++c)
        out[c] = in[c];
    for (int c = std::max(2, width - 2); c < width; ++c)
        out[c] = in[c];
    const std::ptrdiff_t w = stride;
    const __m128i sign = _mm_set1_epi16(std::int16_t(0x8000));
    const __m128i firstTwo = _mm_setr_epi16(-1, -1, 0, 0, 0, 0, 0, 0);
    const bool inPlace = out == in;
    __m128i carry = _mm_setzero_si128();
    int c = 2;
#if defined(__x86_64__)
    if (HasAvx2()) {
        ClampColumns(stride, out, in, defectBits, ClampToNeighbourRangeAVX2(stride, out, in, defectBits, width),
                     width - 2);
        return;
    }
#endif
    // Eight pixels at a time. The left neighbour two columns away is the only one a pixel
    // reads from its own row; in place it is read as already limited. Lanes 0 and 1 take it
    // from the block before (stored), lanes 2..7 from this block's result, which is computed
    // again until it no longer changes (at most four times: a change moves two lanes a pass).
    for (; c + 8 <= width - 2; c += 8) {
        const std::uint16_t* p = in + c;
        const std::uint16_t* at[7] = {p - 2 * w - 2, p - 2 * w,     p - 2 * w + 2, p + 2,
                                      p + 2 * w - 2, p + 2 * w, p + 2 * w + 2};
        __m128i lo7 = _mm_xor_si128(RdkLoad(at[0]), sign), hi7 = lo7;
        for (int k = 1; k < 7; ++k) {
            const __m128i n = _mm_xor_si128(RdkLoad(at[k]), sign);
            lo7 = _mm_min_epi16(lo7, n);
            hi7 = _mm_max_epi16(hi7, n);
        }
        const __m128i v = RdkLoad(p);
        // In place, the two limited pixels on the left come from the block before in registers:
        // reading them back straight after their store would stall on the store.
        const __m128i before = inPlace && c > 2 ? _mm_or_si128(_mm_srli_si128(carry, 12), _mm_slli_si128(v, 4))
                                                : RdkLoad(p - 2);
        __m128i left = before, res, above;
        for (;;) {
            const __m128i l = _mm_xor_si128(left, sign);
            const __m128i mn = _mm_xor_si128(_mm_min_epi16(lo7, l), sign);
            const __m128i mx = _mm_xor_si128(_mm_max_epi16(hi7, l), sign);
            const __m128i half = _mm_srli_epi16(_mm_sub_epi16(mx, mn), 1);
            const __m128i lo = _mm_xor_si128(_mm_subs_epu16(mn, half), sign);
            const __m128i hi = _mm_xor_si128(_mm_adds_epu16(mx, half), sign);
            const __m128i vs = _mm_xor_si128(v, sign);
            above = _mm_cmpgt_epi16(vs, hi);
            res = _mm_xor_si128(_mm_min_epi16(_mm_max_epi16(vs, lo), hi), sign);
            if (!inPlace)
                break;
            const __m128i next = _mm_or_si128(_mm_and_si128(before, firstTwo), _mm_slli_si128(res, 4));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(next, left)) == 0xFFFF)
                break;
            left = next;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), res);
        carry = res;
        if (int lowered = _mm_movemask_epi8(above); lowered != 0 && defectBits)
            for (int k = 0; k < 8; ++k)
                if (lowered & (1 << (2 * k)))
                    ClearDefectBit(defectBits, c + k);
    }
    ClampColumns(stride, out, in, defectBits, c, width - 2);
#else
    ClampToNeighbourRangeScalar(stride, out, in, defectBits, width);
#endif
}

void SmoothDarkAreaScalar(std::uint16_t* out, const std::uint16_t* in, int stride, int width, int strength) {
    const SmoothThresholds t(strength);
    for (int c = 0; c < std::min(4, width); ++c)
        out[c] = in[c];
    for (int c = std::max(4, width - 4); c < width; ++c)
        out[c] = in[c];
    for (int col = 4; col < width - 4; ++col)
        out[col] = SmoothDarkPixel(in + col, stride, t);
}

#if defined(__x86_64__)
namespace {

__attribute__((target("avx2"))) inline __m256i RdkLoad32(const std::uint16_t* p) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The division of each of four lanes, truncated toward zero.
__attribute__((target("avx2"))) inline __m128i RdkQuotient(__m256d n, __m256d d) {
    return _mm256_cvttpd_epi32(_mm256_div_pd(n, d));
}

__attribute__((target("avx2"))) inline __m256i RdkQuotient8(__m256i n, __m256i d) {
    const __m128i lo = RdkQuotient(_mm256_cvtepi32_pd(_mm256_castsi256_si128(n)),
                                   _mm256_cvtepi32_pd(_mm256_castsi256_si128(d)));
    const __m128i hi = RdkQuotient(_mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1)),
                                   _mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1)));
    return _mm256_set_m128i(hi, lo);
}

// SmoothDarkPixel of eight pixels in 32-bit lanes, for strengths of 511 and less (t1 <= 65535).
// Every quotient is taken in double precision and truncated, which gives the integer quotient:
// - j / 3 (j < 2^21) and n9 / 9 (n9 < 2^20): the fraction of a true quotient is at most
//   1 - 1/9, far more than the rounding of a quotient below 2^21 can add;
// - (j / 3) * n9 / l: the product (below 2^40) is exact, and the plain form divides in double
//   the same way, so both round alike;
// - the blend: its numerator is below 2^31 (the weights are below 16 * 511, m below 98303, c
//   below t1) and its divisor t3 / 16 at most 8176, so the fraction is at least 1 - 1/8176
//   from the next integer, more than a double's rounding of a quotient below 2^31.
__attribute__((target("avx2"))) inline __m128i SmoothDarkEight(const std::uint16_t* p, std::ptrdiff_t w,
                                                               const SmoothThresholds& t) {
    const std::uint16_t* at[8] = {p - 2 * w - 2, p - 2 * w, p - 2 * w + 2, p - 2,
                                  p + 2,         p + 2 * w - 2, p + 2 * w, p + 2 * w + 2};
    __m256i mn = RdkLoad32(at[0]), mx = mn, sum = mn;
    for (int k = 1; k < 8; ++k) {
        const __m256i n = RdkLoad32(at[k]);
        mn = _mm256_min_epi32(mn, n);
        mx = _mm256_max_epi32(mx, n);
        sum = _mm256_add_epi32(sum, n);
    }
    const __m256i half = _mm256_srli_epi32(_mm256_sub_epi32(mx, mn), 1);
    const __m256i lo = _mm256_sub_epi32(mn, half), hi = _mm256_add_epi32(mx, half);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i c = _mm256_min_epi32(_mm256_max_epi32(RdkLoad32(p), _mm256_max_epi32(lo, zero)), hi);
    const __m256i n9 = _mm256_add_epi32(sum, c);
    // n9 < 2^20, so a t2 above 2^31 - 1 may be cut to it.
    const int t2 = int(std::min<std::uint32_t>(t.t2, 0x7FFFFFFFu));
    const __m256i dark = _mm256_andnot_si256(_mm256_cmpgt_epi32(n9, _mm256_set1_epi32(t2)),
                                             _mm256_cmpgt_epi32(_mm256_set1_epi32(int(t.t1)), c));
    if (_mm256_testz_si256(dark, dark))
        return _mm_packus_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));

    const __m256i j = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_add_epi32(RdkLoad32(p - w - 1), RdkLoad32(p - w + 1)),
                         _mm256_add_epi32(RdkLoad32(p + w - 1), RdkLoad32(p + w + 1))),
        _mm256_add_epi32(_mm256_slli_epi32(_mm256_add_epi32(_mm256_add_epi32(RdkLoad32(p - w), RdkLoad32(p - 1)),
                                                            _mm256_add_epi32(RdkLoad32(p + 1), RdkLoad32(p + w))),
                                           1),
                         _mm256_slli_epi32(c, 2)));
    const int t3 = int(t.t3);
    __m256i use = _mm256_and_si256(dark, _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * t3), j));
    if (_mm256_testz_si256(use, use))
        return _mm_packus_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));

    __m256i l = _mm256_add_epi32(RdkLoad32(p - 4 * w), RdkLoad32(p + 4 * w));
    for (int dc = -2; dc <= 2; ++dc)
        l = _mm256_add_epi32(l, _mm256_add_epi32(RdkLoad32(p - 3 * w + dc), RdkLoad32(p + 3 * w + dc)));
    for (int dr : {-2, -1, 1, 2})
        for (int dc = -3; dc <= 3; ++dc)
            l = _mm256_add_epi32(l, RdkLoad32(p + dr * w + dc));
    for (int dc = 1; dc <= 4; ++dc)
        l = _mm256_add_epi32(l, _mm256_add_epi32(RdkLoad32(p - dc), RdkLoad32(p + dc)));

    const __m256i j3 = RdkQuotient8(j, _mm256_set1_epi32(3));
    __m256i m;
    {
        const __m128i n9lo = _mm256_castsi256_si128(n9), n9hi = _mm256_extracti128_si256(n9, 1);
        const __m128i j3lo = _mm256_castsi256_si128(j3), j3hi = _mm256_extracti128_si256(j3, 1);
        const __m128i llo = _mm256_castsi256_si128(l), lhi = _mm256_extracti128_si256(l, 1);
        const __m128i qlo = RdkQuotient(_mm256_mul_pd(_mm256_cvtepi32_pd(j3lo), _mm256_cvtepi32_pd(n9lo)),
                                        _mm256_cvtepi32_pd(llo));
        const __m128i qhi = RdkQuotient(_mm256_mul_pd(_mm256_cvtepi32_pd(j3hi), _mm256_cvtepi32_pd(n9hi)),
                                        _mm256_cvtepi32_pd(lhi));
        const __m256i ratio = _mm256_set_m128i(qhi, qlo);
        const __m256i ninth = RdkQuotient8(n9, _mm256_set1_epi32(9));
        m = _mm256_blendv_epi8(ratio, ninth, _mm256_cmpgt_epi32(_mm256_set1_epi32(1001), l));
    }
    use = _mm256_and_si256(use, _mm256_and_si256(_mm256_cmpgt_epi32(m, lo), _mm256_cmpgt_epi32(hi, m)));
    const __m256i t3v = _mm256_set1_epi32(t3);
    const __m256i wm = _mm256_srli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(2 * t3), j), 4);
    const __m256i wc = _mm256_srli_epi32(_mm256_sub_epi32(j, t3v), 4);
    const __m256i blend =
        RdkQuotient8(_mm256_add_epi32(_mm256_mullo_epi32(wm, m), _mm256_mullo_epi32(wc, c)), _mm256_set1_epi32(t3 >> 4));
    const __m256i smooth = _mm256_blendv_epi8(blend, m, _mm256_cmpgt_epi32(_mm256_add_epi32(t3v, _mm256_set1_epi32(1)), j));
    const __m256i result = _mm256_blendv_epi8(c, _mm256_min_epi32(smooth, _mm256_set1_epi32(65535)), use);
    return _mm_packus_epi32(_mm256_castsi256_si128(result), _mm256_extracti128_si256(result, 1));
}

// As the SSE2 row loop below, sixteen pixels a step in unsigned 16-bit lanes, with the dark
// pixels eight at a time.
__attribute__((target("avx2"))) void SmoothDarkAreaAVX2(std::uint16_t* out, const std::uint16_t* in, int stride,
                                                        int width, const SmoothThresholds& t) {
    const std::ptrdiff_t w = stride;
    const __m256i t1 = _mm256_set1_epi16(std::int16_t(std::uint16_t(t.t1)));
    int col = 4;
    for (; col + 16 <= width - 4; col += 16) {
        const std::uint16_t* p = in + col;
        const __m256i a = RdkLoad16(p - 2 * w - 2), b = RdkLoad16(p - 2 * w), d = RdkLoad16(p - 2 * w + 2);
        const __m256i e = RdkLoad16(p + 2 * w - 2), f = RdkLoad16(p + 2 * w), g = RdkLoad16(p + 2 * w + 2);
        const __m256i l1 = RdkLoad16(p - 2), r1 = RdkLoad16(p + 2);
        const __m256i mn = _mm256_min_epu16(_mm256_min_epu16(_mm256_min_epu16(a, b), _mm256_min_epu16(d, e)),
                                            _mm256_min_epu16(_mm256_min_epu16(f, g), _mm256_min_epu16(l1, r1)));
        const __m256i mx = _mm256_max_epu16(_mm256_max_epu16(_mm256_max_epu16(a, b), _mm256_max_epu16(d, e)),
                                            _mm256_max_epu16(_mm256_max_epu16(f, g), _mm256_max_epu16(l1, r1)));
        const __m256i half = _mm256_srli_epi16(_mm256_sub_epi16(mx, mn), 1);
        const __m256i v = _mm256_min_epu16(_mm256_max_epu16(RdkLoad16(p), _mm256_subs_epu16(mn, half)),
                                           _mm256_adds_epu16(mx, half));
        // Dark: v < t1, that is v != max(v, t1).
        const unsigned dark =
            ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(v, t1), v)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + col), v);
        if (dark & 0xFFFFu)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + col), SmoothDarkEight(p, w, t));
        if (dark & 0xFFFF0000u)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + col + 8), SmoothDarkEight(p + 8, w, t));
    }
    for (; col < width - 4; ++col)
        out[col] = SmoothDarkPixel(in + col, stride, t);
}

}  // namespace
#endif

void SmoothDarkArea(std::uint16_t* out, const std::uint16_t* in, int stride, int width, int strength) {
#if defined(__SSE2__)
    const SmoothThresholds t(strength);
    for (int c = 0; c < std::min(4, width); ++c)
        out[c] = in[c];
    for (int c = std::max(4, width - 4); c < width; ++c)
        out[c] = in[c];
    const std::ptrdiff_t w = stride;
    const __m128i sign = _mm_set1_epi16(std::int16_t(0x8000));
    // Pixels at or above t1 after the range clamp keep the clamped value; t1 <= 128 * 65535
    // does not fit 16 bits when the strength is above 511.
    const bool vectorised = t.t1 <= 65535;
#if defined(__x86_64__)
    if (vectorised && HasAvx2()) {
        SmoothDarkAreaAVX2(out, in, stride, width, t);
        return;
    }
#endif
    const __m128i t1 = _mm_set1_epi16(std::int16_t(std::uint16_t(vectorised ? t.t1 : 0) ^ 0x8000u));
    int col = 4;
    for (; vectorised && col + 8 <= width - 4; col += 8) {
        const std::uint16_t* p = in + col;
        __m128i mn, mx;
        RdkRange(p, w, sign, &mn, &mx);
        const __m128i half = _mm_srli_epi16(_mm_sub_epi16(mx, mn), 1);
        const __m128i lo = _mm_xor_si128(_mm_subs_epu16(mn, half), sign);
        const __m128i hi = _mm_xor_si128(_mm_adds_epu16(mx, half), sign);
        const __m128i v = _mm_min_epi16(_mm_max_epi16(_mm_xor_si128(RdkLoad(p), sign), lo), hi);
        const int dark = _mm_movemask_epi8(_mm_cmplt_epi16(v, t1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + col), _mm_xor_si128(v, sign));
        if (dark != 0)
            for (int k = 0; k < 8; ++k)
                if (dark & (1 << (2 * k)))
                    out[col + k] = SmoothDarkPixel(p + k, stride, t);
    }
    for (; col < width - 4; ++col)
        out[col] = SmoothDarkPixel(in + col, stride, t);
#else
    SmoothDarkAreaScalar(out, in, stride, width, strength);
#endif
}

void RepairListedPixels(const std::uint32_t* list, std::uint16_t* row, int stride, std::uint32_t* defectBits,
                        const std::uint16_t* thresholds, int width) {
    const int count = int(list[0] & 0xFFFF);
    const std::ptrdiff_t w = stride;
    for (int i = 1; i <= count; ++i) {
        const int column = int(list[i] & 0xFFFF);
        const std::uint16_t mode = std::uint16_t(list[i] >> 16);
        if (column >= width)
            continue;
        ClearDefectBit(defectBits, column);
        std::uint16_t* p = row + column;
        if (mode & kRepairAdaptive) {
            RepairListedPixelAdaptive(row, stride, column, mode, thresholds ? thresholds[column] : 0);
        } else if (mode & kRepairFixedKernel) {
            const int v = (2 * (p[-w] + p[w] + p[-1] + p[1]) + p[-2 * w - 2] + p[-2 * w] + p[-2 * w + 2] + p[-2] +
                           p[2] + p[2 * w - 2] + p[2 * w] + p[2 * w + 2] - p[-2 * w - 1] - p[-2 * w + 1] -
                           p[2 * w - 1] - p[2 * w + 1] - p[-w - 2] - p[-w + 2] - p[w - 2] - p[w + 2]) >>
                          3;
            *p = std::uint16_t(std::clamp(v, 0, 65535));
        } else if (mode & kRepairNeighbourMask) {
            int n[8];
            SameColourNeighbours(p, stride, n);
            int sum = 0, used = 0;
            for (int b = 0; b < 8; ++b)
                if (mode & (1u << b)) {
                    sum += n[b];
                    ++used;
                }
            *p = std::uint16_t(sum / used);
        }
    }
}

void RepairListedPixelAdaptive(std::uint16_t* row, int stride, int column, std::uint16_t mode, int threshold) {
    std::uint16_t* p = row + column;
    const std::ptrdiff_t w = stride;
    if ((mode & kRepairSkipDark) && threshold != 0) {
        bool dark = true;
        for (int r = -3; r <= 3; ++r)
            dark = dark && p[r * w] <= threshold;
        if (dark)
            return;
    }
    auto at = [&](int r, int c) { return int(p[r * w + c]); };
    std::ptrdiff_t e = 1;
    if (mode & kRepairDiagonals) {
        const int gh = std::abs(at(0, -2) - at(0, 2)) + std::abs(at(0, -1) - at(0, -3)) + std::abs(at(0, 1) - at(0, 3));
        int best = (3 * gh) >> 2;
        const int ga = std::abs(at(2, -2) - at(-2, 2)) + std::abs(at(1, -1) - at(3, -3)) + std::abs(at(-1, 1) - at(-3, 3));
        if (ga < best) {
            e = -w + 1;
            best = ga;
        }
        const int gd = std::abs(at(-2, -2) - at(2, 2)) + std::abs(at(-1, -1) - at(-3, -3)) + std::abs(at(1, 1) - at(3, 3));
        if (gd < best)
            e = w + 1;
    }
    auto q = [&](int k) { return int(p[k * e]); };
    const int b = q(-2), c = q(2);
    int t = (q(1) + q(-1) + q(2) + q(-2) - q(3) - q(-3)) >> 1;
    t = std::clamp(t, 0, 65534);
    const int lo = std::min(b, c), hi = std::max(b, c);
    if (hi - lo > 128 && 2 * hi > 3 * lo) {
        const int p1 = q(1), m1 = q(-1), p3 = q(3), m3 = q(-3);
        const int d = 3 * (9 * p1 + 9 * m1 - p3 - m3);
        const int ee = 27 * (p1 - m1) + m3 - p3;
        const int f = 8 * (3 * m1 + p3 - 3 * p1 - m3);
        const int g = 12 * (p3 + m3 - p1 - m1);
        const int h = d + g - 2 * ee - f;
        const int k = 2 * ee + d + g + f;
        if (h - k > 6144 || h - k < -6144) {
            const std::int64_t i = std::int64_t((d - h) >> 7) * (c - b) / ((k - h) >> 7) + b;
            t = int(std::clamp<std::int64_t>(i, lo, hi));
        }
    }
    *p = std::uint16_t(t);
}

void SmoothWeakColumns(const std::uint16_t* columns, std::uint16_t* middle, const std::uint16_t* above,
                       const std::uint16_t* below, int count, int threshold, int width) {
    for (int i = 0; i < count; ++i) {
        const std::uint16_t* entry = columns + 4 * i;
        const int c = entry[0];
        if ((entry[1] != 4 && entry[1] != 6) || !(2 < c && c < width - 2))
            continue;
        const int d = Median4(below[c + 2], below[c - 2], above[c - 2], above[c + 2]);
        if (std::abs(int(middle[c]) - d) < threshold)
            middle[c] = std::uint16_t(d);
    }
}

void CorrectColumnParityOffset(int width, int column, std::uint16_t* row) {
    if (!(1 < column && column < width - 2))
        return;
    const std::ptrdiff_t w = width;
    Moments own[2], side[2];
    for (int r = 0; r < 12; ++r) {
        const std::uint16_t* p = row + r * w + column;
        own[r & 1].Add(p[0]);
        side[r & 1].Add(p[-2]);
        side[r & 1].Add(p[2]);
    }
    double offset[2], mean[2];
    for (int k = 0; k < 2; ++k) {
        mean[k] = own[k].Mean();
        offset[k] = mean[k] - side[k].Mean();
        if (own[k].Sd() > 0.1 * mean[k] + 50 || side[k].Sd() > 0.1 * side[k].Mean() + 50)
            return;
    }
    const double d0 = offset[0], d1 = offset[1];
    if ((mean[0] - mean[1]) * d0 < 0 && d1 * d0 < 0 && 0.5 * std::abs(d1) < std::abs(d0) &&
        std::abs(d0) < 1.5 * std::abs(d1)) {
        const double v = row[column] - std::clamp(d0, -250.0, 250.0);
        row[column] = std::uint16_t(std::clamp(v, 0.0, 65534.0));
    }
}

void SmoothDefectColumnPixel(std::uint16_t* pixel, int stride) {
    const std::ptrdiff_t w = stride;
    Moments phase[4];
    for (int dr = -10; dr <= 10; ++dr)
        for (int dc = -10; dc <= 10; ++dc)
            if (dc != 0)
                phase[(dc & 1) + 2 * (dr & 1)].Add(pixel[dr * w + dc]);
    double columnSum = 0;
    for (int dr = -10; dr <= 0; dr += 2)
        columnSum += pixel[dr * w];
    const double cm = columnSum / 6;
    for (const Moments& m : phase)
        if (m.n <= 1 || m.Sd() > 0.1 * m.Mean() + 50)
            return;
    const double m0 = phase[0].Mean(), s0 = phase[0].Sd();
    if ((m0 - 2.5 * s0 < cm && cm < m0 - 0.25 * s0) || (m0 + 0.25 * s0 < cm && cm < m0 + 2.5 * s0))
        *pixel = std::uint16_t(m0);
}
