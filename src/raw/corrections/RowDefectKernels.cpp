#include "raw/corrections/RowDefectKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kernels/Median4.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

void ApplyDefectMarks(std::uint16_t* row, const std::uint32_t* defectBits, int width) {
    for (int c = 0; c < width; ++c) {
        const bool marked = (defectBits[c >> 5] << (c & 31)) & 0x80000000u;
        if (marked)
            row[c] = 0xFFFF;
        else if (row[c] == 0xFFFF)
            row[c] = 0xFFFE;
    }
}

void ClampToNeighbourRangeScalar(int stride, std::uint16_t* out, const std::uint16_t* in, std::uint32_t* defectBits,
                                 int width) {
    for (int c = 0; c < std::min(2, width); ++c)
        out[c] = in[c];
    for (int c = std::max(2, width - 2); c < width; ++c)
        out[c] = in[c];
    ClampColumns(stride, out, in, defectBits, 2, width - 2);
}

void ClampToNeighbourRange(int stride, std::uint16_t* out, const std::uint16_t* in, std::uint32_t* defectBits,
                           int width) {
#if defined(__SSE2__)
    for (int c = 0; c < std::min(2, width); ++c)
        out[c] = in[c];
    for (int c = std::max(2, width - 2); c < width; ++c)
        out[c] = in[c];
    const std::ptrdiff_t w = stride;
    const __m128i sign = _mm_set1_epi16(std::int16_t(0x8000));
    int c = 2;
    // Eight pixels at a time against their neighbours as read; a block in which any pixel
    // would change goes through the scalar rule, which sees the left neighbours it changed
    // (out may be in).
    for (; c + 8 <= width - 2; c += 8) {
        const std::uint16_t* p = in + c;
        const __m128i v = RdkLoad(p);
        __m128i mn, mx;
        RdkRange(p, w, sign, &mn, &mx);
        const __m128i half = _mm_srli_epi16(_mm_sub_epi16(mx, mn), 1);
        const __m128i lo = _mm_subs_epu16(mn, half), hi = _mm_adds_epu16(mx, half);
        // Unchanged when lo <= v <= hi (unsigned).
        const __m128i above = _mm_cmpgt_epi16(_mm_xor_si128(v, sign), _mm_xor_si128(hi, sign));
        const __m128i below = _mm_cmpgt_epi16(_mm_xor_si128(lo, sign), _mm_xor_si128(v, sign));
        if (_mm_movemask_epi8(_mm_or_si128(above, below)) != 0)
            ClampColumns(stride, out, in, defectBits, c, c + 8);
        else if (out != in)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), v);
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
