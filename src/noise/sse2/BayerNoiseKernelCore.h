// Inside the Bayer SSE2 kernels: the vector site test of one row of a quad row pair over 16
// columns, shared by the one-row and the row-pair kernels. Lanes hold 8 sites of one kind.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "noise/BayerNoiseKernelsSSE2.h"

namespace bayersse2 {

// Rounding average of unsigned 16-bit lanes.
inline __m128i Avg(__m128i a, __m128i b) {
    return _mm_avg_epu16(a, b);
}

// The estimates of 8 sites of one kind (one parity of columns) of one block and row; the
// compared quantities are halved in the full-range variants, the value is kept as it is for
// the sums.
struct SiteVectors {
    __m128i value;   // the samples, for the sums
    __m128i qValue;  // compared quantities from here on
    __m128i qFirst;  // X at red/blue sites, H at green ones
    __m128i qSecond; // D at red/blue sites, V at green ones
    __m128i qSignature;
    __m128i qDiagonal; // G at green sites (IGP variants)
};

template <bool kFull>
inline __m128i Compared(__m128i e) {
    return kFull ? _mm_srli_epi16(e, 1) : e;
}

// Sites of the block at `p` (row r, block-interleaved), even lanes (`odd` false: columns
// b + 2k) or odd lanes (columns b + 2k + 1); `redBlue` tells the kind of those sites.
template <bool kFull, bool kIgp>
inline SiteVectors Estimate(const std::uint16_t* p, std::ptrdiff_t pitch, bool odd, bool redBlue) {
    const std::uint16_t* up = p - pitch;
    const std::uint16_t* down = p + pitch;
    // own, left and right neighbour vectors of one row
    auto lanes = [odd](const std::uint16_t* row, __m128i& own, __m128i& left, __m128i& right) {
        const __m128i even = _mm_load_si128(reinterpret_cast<const __m128i*>(row));
        const __m128i oddLanes = _mm_load_si128(reinterpret_cast<const __m128i*>(row + 8));
        if (!odd) {
            own = even;
            left = _mm_or_si128(_mm_slli_si128(oddLanes, 2), _mm_cvtsi32_si128(row[-1]));
            right = oddLanes;
        } else {
            own = oddLanes;
            left = even;
            right = _mm_or_si128(_mm_srli_si128(even, 2), _mm_slli_si128(_mm_cvtsi32_si128(row[16]), 14));
        }
    };
    __m128i s, l, r, us, ul, ur, ds, dl, dr;
    lanes(p, s, l, r);
    lanes(up, us, ul, ur);
    lanes(down, ds, dl, dr);
    const __m128i horizontal = Avg(l, r);
    const __m128i vertical = Avg(us, ds);
    const __m128i diagonal = Avg(Avg(ul, dl), Avg(ur, dr));
    SiteVectors v;
    v.value = s;
    v.qValue = Compared<kFull>(s);
    if (redBlue) {
        const __m128i cross = Avg(horizontal, vertical);
        v.qFirst = Compared<kFull>(cross);
        v.qSecond = Compared<kFull>(diagonal);
        v.qSignature = Compared<kFull>(Avg(Avg(s, diagonal), cross));
        v.qDiagonal = _mm_setzero_si128();
    } else {
        v.qFirst = Compared<kFull>(horizontal);
        v.qSecond = Compared<kFull>(vertical);
        v.qSignature = Compared<kFull>(Avg(s, Avg(vertical, horizontal)));
        v.qDiagonal = kIgp ? Compared<kFull>(diagonal) : _mm_setzero_si128();
    }
    return v;
}

// Lanes where |a - b| < threshold, for quantities in 0..32767.
inline __m128i Close(__m128i a, __m128i b, __m128i threshold) {
    const __m128i difference = _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
    return _mm_cmpgt_epi16(threshold, difference);
}

struct Accumulator {
    __m128i sumLow = _mm_setzero_si128();
    __m128i sumHigh = _mm_setzero_si128();
    __m128i count = _mm_setzero_si128();
};

// Site results: single-precision sum / count, rounded to nearest even, as unsigned 16 bits.
inline __m128i Means(const Accumulator& a) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 low =
        _mm_div_ps(_mm_cvtepi32_ps(a.sumLow), _mm_cvtepi32_ps(_mm_unpacklo_epi16(a.count, zero)));
    const __m128 high =
        _mm_div_ps(_mm_cvtepi32_ps(a.sumHigh), _mm_cvtepi32_ps(_mm_unpackhi_epi16(a.count, zero)));
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(_mm_cvtps_epi32(low), bias),
                                           _mm_sub_epi32(_mm_cvtps_epi32(high), bias));
    return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<short>(0x8000)));
}

// Estimates of one window row, laid out site after site over all its blocks, so that the
// candidates at any site offset are one unaligned load away.
struct WindowRow {
    alignas(16) std::uint16_t value[48];
    alignas(16) std::uint16_t qValue[48];
    alignas(16) std::uint16_t qFirst[48];
    alignas(16) std::uint16_t qSecond[48];
    alignas(16) std::uint16_t qSignature[48];
    alignas(16) std::uint16_t qDiagonal[48];
};

inline void Store(std::uint16_t* at, __m128i v) {
    _mm_store_si128(reinterpret_cast<__m128i*>(at), v);
}

inline __m128i Load(const std::uint16_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The sums and counts of 8 sites of one kind over their window.
template <bool kFull, bool kIgp, bool kRedBlue>
__m128i FilterSites(int rx, int ry, const std::uint16_t* source, std::ptrdiff_t pitch, bool odd, __m128i ts,
                    __m128i tv, __m128i tColour) {
    constexpr bool kDiagonal = kIgp && !kRedBlue;
    const SiteVectors c = Estimate<kFull, kDiagonal>(source, pitch, odd, kRedBlue);
    const int blocks = rx / 8 + 1; // blocks from x0 - rx to x0 + rx
    const int offsets = rx + 1;    // site offsets -rx/2 .. rx/2
    WindowRow w;
    Accumulator acc;
    const __m128i zero = _mm_setzero_si128();
    for (int dy = -ry; dy < ry; dy += 2) {
        const std::uint16_t* row = source + dy * pitch - rx;
        for (int b = 0; b < blocks; ++b) {
            const SiteVectors e = Estimate<kFull, kDiagonal>(row + 16 * b, pitch, odd, kRedBlue);
            Store(w.value + 8 * b, e.value);
            if (kFull)
                Store(w.qValue + 8 * b, e.qValue);
            Store(w.qFirst + 8 * b, e.qFirst);
            Store(w.qSecond + 8 * b, e.qSecond);
            Store(w.qSignature + 8 * b, e.qSignature);
            if (kDiagonal)
                Store(w.qDiagonal + 8 * b, e.qDiagonal);
        }
        for (int o = 0; o < offsets; ++o) {
            const __m128i value = Load(w.value + o);
            __m128i accept = _mm_and_si128(Close(Load(w.qSignature + o), c.qSignature, ts),
                                           Close(kFull ? Load(w.qValue + o) : value, c.qValue, tv));
            accept = _mm_and_si128(accept, Close(Load(w.qFirst + o), c.qFirst, tColour));
            accept = _mm_and_si128(accept, Close(Load(w.qSecond + o), c.qSecond, tColour));
            if (kDiagonal)
                accept = _mm_and_si128(accept, Close(Load(w.qDiagonal + o), c.qDiagonal, ts));
            const __m128i taken = _mm_and_si128(value, accept);
            acc.sumLow = _mm_add_epi32(acc.sumLow, _mm_unpacklo_epi16(taken, zero));
            acc.sumHigh = _mm_add_epi32(acc.sumHigh, _mm_unpackhi_epi16(taken, zero));
            acc.count = _mm_sub_epi16(acc.count, accept);
        }
    }
    return Means(acc);
}

// Filters 16 columns of one row: `source` is the block holding column x0 of row r in the
// block-interleaved layout, `evenRow` tells whether r is the even row of its pair (red/blue
// sites at even columns) or the odd one (green sites at even columns).
template <bool kFull, bool kIgp>
void FilterRow(int rx, int ry, const std::uint16_t* source, std::ptrdiff_t pitch, std::uint16_t* destination,
               bool evenRow, const BayerKernelThresholds& t) {
    const __m128i ts = _mm_load_si128(reinterpret_cast<const __m128i*>(t.signature));
    const __m128i tv = _mm_load_si128(reinterpret_cast<const __m128i*>(t.value));
    const __m128i trb = _mm_load_si128(reinterpret_cast<const __m128i*>(t.redBlue));
    const __m128i tg = _mm_load_si128(reinterpret_cast<const __m128i*>(t.green));
    // Even columns hold red/blue sites in the even row, green ones in the odd row.
    const __m128i evenSites = evenRow
                                  ? FilterSites<kFull, kIgp, true>(rx, ry, source, pitch, false, ts, tv, trb)
                                  : FilterSites<kFull, kIgp, false>(rx, ry, source, pitch, false, ts, tv, tg);
    const __m128i oddSites = evenRow
                                 ? FilterSites<kFull, kIgp, false>(rx, ry, source, pitch, true, ts, tv, tg)
                                 : FilterSites<kFull, kIgp, true>(rx, ry, source, pitch, true, ts, tv, trb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_unpacklo_epi16(evenSites, oddSites));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 8), _mm_unpackhi_epi16(evenSites, oddSites));
}

} // namespace bayersse2
