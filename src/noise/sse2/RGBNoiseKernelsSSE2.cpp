#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "noise/RGBNoiseKernelsSSE2.h"

namespace rgbsse2 {

namespace {

__m128i LoadAligned(const std::uint16_t* at) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(at));
}

__m128i LoadAny(const std::uint16_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

template <bool kAlignedLoads>
void Prepare(const std::uint16_t* source, std::uint16_t* line, int lastStart) {
    for (int b = 0; 8 * b <= lastStart; ++b, source += 24, line += 24) {
        alignas(16) std::uint16_t samples[24];
        for (int i = 0; i < 3; ++i) {
            const __m128i v = kAlignedLoads ? LoadAligned(source + 8 * i) : LoadAny(source + 8 * i);
            _mm_store_si128(reinterpret_cast<__m128i*>(samples + 8 * i), v);
        }
        alignas(16) std::uint16_t planes[3][8];
        for (int k = 0; k < 8; ++k)
            for (int c = 0; c < 3; ++c)
                planes[c][k] = samples[3 * k + c];
        const __m128i r1 = _mm_srli_epi16(LoadAligned(planes[0]), 1);
        const __m128i g1 = _mm_srli_epi16(LoadAligned(planes[1]), 1);
        const __m128i b1 = _mm_srli_epi16(LoadAligned(planes[2]), 1);
        const __m128i luma = _mm_avg_epu16(_mm_avg_epu16(r1, b1), g1);
        const __m128i r2 = _mm_srli_epi16(r1, 1);
        const __m128i g2 = _mm_srli_epi16(g1, 1);
        const __m128i b2 = _mm_srli_epi16(b1, 1);
        const __m128i bias = _mm_set1_epi16(16383);
        _mm_store_si128(reinterpret_cast<__m128i*>(line), luma);
        _mm_store_si128(reinterpret_cast<__m128i*>(line + 8), _mm_adds_epi16(_mm_sub_epi16(g2, r2), bias));
        _mm_store_si128(reinterpret_cast<__m128i*>(line + 16), _mm_adds_epi16(_mm_sub_epi16(g2, b2), bias));
    }
}

// The open range (centre - threshold, centre + threshold) of one prepared word, as the lanes'
// exclusive low bound and inclusive high bound; prepared words lie in 0 .. 32767, so the
// high bound may saturate there and a threshold of 0 or below accepts nothing.
struct Range {
    __m128i low;
    __m128i high;
};

Range Around(__m128i centre, __m128i threshold) {
    return {_mm_subs_epi16(centre, threshold), _mm_adds_epi16(centre, _mm_sub_epi16(threshold, _mm_set1_epi16(1)))};
}

// Lanes whose three words all lie within their ranges: |word - centre| < threshold.
__m128i Accept(__m128i l, __m128i r, __m128i b, const Range& rl, const Range& rr, const Range& rb) {
    const __m128i above = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi16(l, rl.low), _mm_cmpgt_epi16(r, rr.low)),
                                        _mm_cmpgt_epi16(b, rb.low));
    const __m128i beyond = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(l, rl.high), _mm_cmpgt_epi16(r, rr.high)),
                                        _mm_cmpgt_epi16(b, rb.high));
    return _mm_andnot_si128(beyond, above);
}

// Single-precision mean of four 32-bit sums over four counts, rounded to nearest even.
__m128i Mean4(__m128i sum, __m128i count) {
    return _mm_cvtps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum), _mm_cvtepi32_ps(count)));
}

// Red, green, blue from mean luma and differences (32-bit lanes), limited to 0..32767 and
// doubled, as 8 lanes of 16 bits from two halves.
void BackToRgb(__m128i luma, __m128i dr, __m128i db, __m128i& red, __m128i& green, __m128i& blue) {
    const __m128i bias = _mm_set1_epi32(16383);
    const __m128i d1 = _mm_sub_epi32(dr, bias);
    const __m128i d2 = _mm_sub_epi32(db, bias);
    const __m128i h1 = _mm_srai_epi32(d1, 1);
    const __m128i h2 = _mm_srai_epi32(d2, 1);
    red = _mm_add_epi32(_mm_sub_epi32(luma, _mm_add_epi32(h1, _mm_add_epi32(h1, h1))), h2);
    blue = _mm_add_epi32(_mm_sub_epi32(luma, _mm_add_epi32(h2, _mm_add_epi32(h2, h2))), h1);
    green = _mm_add_epi32(red, _mm_add_epi32(d1, d1));
}

__m128i LimitAndDouble(__m128i low, __m128i high) {
    const __m128i packed = _mm_max_epi16(_mm_packs_epi32(low, high), _mm_setzero_si128());
    return _mm_slli_epi16(packed, 1);
}

template <int kRadius, bool kAlignedStore>
int FilterBlocks(std::uint16_t* const* ring, std::uint16_t* output, const RgbKernelThresholds& t, int column,
                 int stop, const std::uint16_t* centre, int firstSlot) {
    constexpr int kStep = kRadius / 8;
    constexpr int kSlots = 2 * kRadius;
    constexpr int kBlocks = 2 * kRadius / 8 + 1; // blocks from p - R to p + R
    const __m128i tl = LoadAligned(reinterpret_cast<const std::uint16_t*>(t.luma));
    const __m128i td = LoadAligned(reinterpret_cast<const std::uint16_t*>(t.difference));
    const __m128i zero = _mm_setzero_si128();
    alignas(16) std::uint16_t window[3][kBlocks * 8 + 8];
    for (; column < stop; column += 8) {
        const std::uint16_t* c = centre + 3 * column;
        const __m128i cl = LoadAligned(c);
        const __m128i cr = LoadAligned(c + 8);
        const __m128i cb = LoadAligned(c + 16);
        const Range ranges[3] = {Around(cl, tl), Around(cr, td), Around(cb, td)};
        __m128i sum[3][2] = {{zero, zero}, {zero, zero}, {zero, zero}};
        __m128i count = zero;
        // Adds the taken words of one offset, or of two at once: two prepared words (each at
        // most 32767) sum to at most 65534, exact in an unsigned 16-bit lane.
        const auto add = [&sum, zero](const __m128i* taken) {
            for (int w = 0; w < 3; ++w) {
                sum[w][0] = _mm_add_epi32(sum[w][0], _mm_unpacklo_epi16(taken[w], zero));
                sum[w][1] = _mm_add_epi32(sum[w][1], _mm_unpackhi_epi16(taken[w], zero));
            }
        };
        const auto take = [&window, &ranges, &count](int o, __m128i* taken) {
            const __m128i l = LoadAny(window[0] + o);
            const __m128i r = LoadAny(window[1] + o);
            const __m128i b = LoadAny(window[2] + o);
            const __m128i accept = Accept(l, r, b, ranges[0], ranges[1], ranges[2]);
            count = _mm_sub_epi16(count, accept);
            taken[0] = _mm_and_si128(l, accept);
            taken[1] = _mm_and_si128(r, accept);
            taken[2] = _mm_and_si128(b, accept);
        };
        for (int j = 0; j < 16; ++j) {
            const std::uint16_t* line = ring[(firstSlot + j * kStep) % kSlots] + 3 * (column - kRadius);
            // The row's words site after site, so that every column offset is one load away.
            for (int b = 0; b < kBlocks; ++b)
                for (int w = 0; w < 3; ++w)
                    _mm_store_si128(reinterpret_cast<__m128i*>(window[w] + 8 * b),
                                    LoadAligned(line + 24 * b + 8 * w));
            for (int o = 0; o < 2 * kRadius; o += 2) {
                __m128i first[3], second[3];
                take(o, first);
                take(o + 1, second);
                for (int w = 0; w < 3; ++w)
                    first[w] = _mm_add_epi16(first[w], second[w]);
                add(first);
            }
            __m128i last[3];
            take(2 * kRadius, last);
            add(last);
        }
        const __m128i countLow = _mm_unpacklo_epi16(count, zero);
        const __m128i countHigh = _mm_unpackhi_epi16(count, zero);
        __m128i rgb[2][3];
        for (int half = 0; half < 2; ++half) {
            const __m128i n = half == 0 ? countLow : countHigh;
            BackToRgb(Mean4(sum[0][half], n), Mean4(sum[1][half], n), Mean4(sum[2][half], n), rgb[half][0],
                      rgb[half][1], rgb[half][2]);
        }
        alignas(16) std::uint16_t planes[3][8];
        for (int k = 0; k < 3; ++k)
            _mm_store_si128(reinterpret_cast<__m128i*>(planes[k]), LimitAndDouble(rgb[0][k], rgb[1][k]));
        alignas(16) std::uint16_t pixels[24];
        for (int p = 0; p < 8; ++p)
            for (int k = 0; k < 3; ++k)
                pixels[3 * p + k] = planes[k][p];
        std::uint16_t* out = output + 3 * column;
        for (int i = 0; i < 3; ++i) {
            const __m128i v = LoadAligned(pixels + 8 * i);
            if (kAlignedStore)
                _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * i), v);
            else
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * i), v);
        }
    }
    return column;
}

} // namespace

} // namespace rgbsse2

void PrepareNoiseLine(const std::uint16_t* source, std::uint16_t* line, int lastStart) {
    rgbsse2::Prepare<true>(source, line, lastStart);
}

void PrepareNoiseLineUnaligned(const std::uint16_t* source, std::uint16_t* line, int lastStart) {
    rgbsse2::Prepare<false>(source, line, lastStart);
}

int FilterNoiseBlocks8(std::uint16_t* const* ring, std::uint16_t* output, const RgbKernelThresholds& t,
                       int column, int stop, const std::uint16_t* centre, int firstSlot) {
    return rgbsse2::FilterBlocks<8, true>(ring, output, t, column, stop, centre, firstSlot);
}

int FilterNoiseBlocks8Unaligned(std::uint16_t* const* ring, std::uint16_t* output,
                                const RgbKernelThresholds& t, int column, int stop,
                                const std::uint16_t* centre, int firstSlot) {
    return rgbsse2::FilterBlocks<8, false>(ring, output, t, column, stop, centre, firstSlot);
}

int FilterNoiseBlocks16(std::uint16_t* const* ring, std::uint16_t* output, const RgbKernelThresholds& t,
                        int column, int stop, const std::uint16_t* centre, int firstSlot) {
    return rgbsse2::FilterBlocks<16, true>(ring, output, t, column, stop, centre, firstSlot);
}

int FilterNoiseBlocks16Unaligned(std::uint16_t* const* ring, std::uint16_t* output,
                                 const RgbKernelThresholds& t, int column, int stop,
                                 const std::uint16_t* centre, int firstSlot) {
    return rgbsse2::FilterBlocks<16, false>(ring, output, t, column, stop, centre, firstSlot);
}

int FilterNoiseBlocks24(std::uint16_t* const* ring, std::uint16_t* output, const RgbKernelThresholds& t,
                        int column, int stop, const std::uint16_t* centre, int firstSlot) {
    return rgbsse2::FilterBlocks<24, true>(ring, output, t, column, stop, centre, firstSlot);
}

int FilterNoiseBlocks24Unaligned(std::uint16_t* const* ring, std::uint16_t* output,
                                 const RgbKernelThresholds& t, int column, int stop,
                                 const std::uint16_t* centre, int firstSlot) {
    return rgbsse2::FilterBlocks<24, false>(ring, output, t, column, stop, centre, firstSlot);
}

int FilterNoiseBlocks32(std::uint16_t* const* ring, std::uint16_t* output, const RgbKernelThresholds& t,
                        int column, int stop, const std::uint16_t* centre, int firstSlot) {
    return rgbsse2::FilterBlocks<32, true>(ring, output, t, column, stop, centre, firstSlot);
}

int FilterNoiseBlocks32Unaligned(std::uint16_t* const* ring, std::uint16_t* output,
                                 const RgbKernelThresholds& t, int column, int stop,
                                 const std::uint16_t* centre, int firstSlot) {
    return rgbsse2::FilterBlocks<32, false>(ring, output, t, column, stop, centre, firstSlot);
}
