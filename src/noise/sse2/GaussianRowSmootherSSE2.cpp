// The vector forms of the Gaussian smoother: inputs halved, pairs of inputs multiplied by
// pairs of taps into 32-bit sums, the sums shifted right by 11; two outputs a step.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "noise/BayerNoiseEnginePasses.h"

namespace {

// Eight 32-bit sums shifted right by 11, packed to unsigned 16 bits (they stay below 65536).
__m128i PackSums(__m128i low, __m128i high) {
    const __m128i bias = _mm_set1_epi32(32768);
    low = _mm_sub_epi32(_mm_srai_epi32(low, 11), bias);
    high = _mm_sub_epi32(_mm_srai_epi32(high, 11), bias);
    return _mm_xor_si128(_mm_packs_epi32(low, high), _mm_set1_epi16(std::int16_t(0x8000)));
}

__m128i WeightedPairs(const __m128i* pairs, const __m128i* weights, std::int32_t count) {
    __m128i sum = _mm_setzero_si128();
    for (std::int32_t i = 0; i < count; ++i)
        sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_load_si128(pairs + i), _mm_load_si128(weights + i)));
    return sum;
}

} // namespace

void ConvolveQuadLineSSE2(const GaussianRowSmoother& sm, const std::uint16_t* line, std::uint16_t* out,
                          std::int32_t length) {
    ConvolveQuadLineBorders(sm, line, out, length);
    // The line as pairs of quads, channel k of both side by side, halved; an odd last quad
    // is paired with 0.
    auto* pairs = reinterpret_cast<__m128i*>(sm.vectorScratch);
    const std::int32_t pairCount = (length + 1) / 2;
    for (std::int32_t i = 0; i < pairCount; ++i) {
        const std::uint16_t* q = line + 8 * std::ptrdiff_t(i);
        const __m128i v = 2 * i + 1 < length ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(q))
                                             : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q));
        _mm_store_si128(pairs + i, _mm_srli_epi16(_mm_unpacklo_epi16(v, _mm_srli_si128(v, 8)), 1));
    }
    const auto* even = reinterpret_cast<const __m128i*>(sm.evenWeights);
    const auto* odd = reinterpret_cast<const __m128i*>(sm.oddWeights);
    const std::int32_t c = sm.half;
    std::int32_t p = c;
    // Output p's window starts at input p - c = 2k, output p + 1's at 2k + 1: both read the
    // pairs k .. k + c.
    for (; p + 1 < length - c; p += 2) {
        const __m128i* base = pairs + (p - c) / 2;
        const __m128i result = PackSums(WeightedPairs(base, even, sm.vectorCount),
                                        WeightedPairs(base, odd, sm.vectorCount));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * std::ptrdiff_t(p)), result);
    }
    if (p < length - c) {
        const __m128i* base = pairs + (p - c) / 2;
        const __m128i sums = WeightedPairs(base, even, sm.vectorCount);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * std::ptrdiff_t(p)), PackSums(sums, sums));
    }
}

void ConvolveFrameRowSSE2(const GaussianRowSmoother& sm, std::int32_t row, std::uint16_t* out) {
    const std::size_t lineSamples = std::size_t(sm.width) * 4;
    const auto* weights = reinterpret_cast<const __m128i*>(sm.evenWeights);
    // Rows p - c + 2i and p - c + 2i + 1 interleaved sample by sample meet the tap pair i; the
    // last pair's second tap is 0, so its second row is the first one again.
    const auto accumulate = [&](std::size_t v, auto load) {
        __m128i low = _mm_setzero_si128();
        __m128i high = _mm_setzero_si128();
        for (std::int32_t i = 0; i < sm.vectorCount; ++i) {
            const std::uint16_t* a = FrameRow(sm, row - sm.half + 2 * i) + v;
            const std::uint16_t* b = 2 * i + 1 < sm.size ? FrameRow(sm, row - sm.half + 2 * i + 1) + v : a;
            const __m128i x = _mm_srli_epi16(load(a), 1);
            const __m128i y = _mm_srli_epi16(load(b), 1);
            const __m128i w = _mm_load_si128(weights + i);
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(x, y), w));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(x, y), w));
        }
        return PackSums(low, high);
    };
    std::size_t v = 0;
    for (; v + 8 <= lineSamples; v += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + v), accumulate(v, [](const std::uint16_t* s) {
                             return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
                         }));
    if (v < lineSamples)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + v), accumulate(v, [](const std::uint16_t* s) {
                             return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
                         }));
}
