#include "color/LuminanceSSE2.h"

#include <emmintrin.h>

#include <cstddef>

namespace {

constexpr short kTopSample = 16383;

// Two pixels (r g b r g b, then two words of the next) set apart as r g b 0 r g b 0, each
// sample at most 16383, multiplied by the weights and added pairwise: the first pixel's sum
// is lanes 0 + 1, the second's lanes 2 + 3.
inline __m128i WeightedPair(const std::uint16_t* at, __m128i weights, __m128i top) {
    const __m128i firstPixel = _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0);
    const __m128i secondPixel = _mm_setr_epi16(0, 0, 0, 0, -1, -1, -1, 0);
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // SSE2 has only the signed word minimum: v - (v - top, saturated at 0).
    v = _mm_sub_epi16(v, _mm_subs_epu16(v, top));
    const __m128i apart =
        _mm_or_si128(_mm_and_si128(v, firstPixel), _mm_and_si128(_mm_slli_si128(v, 2), secondPixel));
    return _mm_madd_epi16(apart, weights);
}

} // namespace

int WeightedLuminanceSSE2(std::uint32_t r, std::uint32_t g, std::uint32_t b, const std::uint16_t* source,
                          std::uint16_t* destination, int count) {
    const auto w = [](std::uint32_t v) { return static_cast<short>(v); };
    const __m128i weights = _mm_setr_epi16(w(r), w(g), w(b), 0, w(r), w(g), w(b), 0);
    const __m128i top = _mm_set1_epi16(kTopSample);
    // n / 1000 for n < 2^31 as ((n m) >> 32) >> 9 with m = 2^41 / 1000 rounded up (m 1000
    // exceeds 2^41 by less than 2^10).
    const __m128i multiplier = _mm_set1_epi32(static_cast<int>(((std::uint64_t{1} << 41) + 999) / 1000));
    const __m128i oddLanes = _mm_set_epi32(-1, 0, -1, 0);
    int i = 0;
    // The second pair reads up to word 3i + 13.
    for (; i + 5 <= count; i += 4) {
        const std::uint16_t* s = source + 3 * static_cast<std::size_t>(i);
        const __m128 first = _mm_castsi128_ps(WeightedPair(s, weights, top));
        const __m128 second = _mm_castsi128_ps(WeightedPair(s + 6, weights, top));
        const __m128i sums =
            _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128i even = _mm_srli_epi64(_mm_mul_epu32(sums, multiplier), 32);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(sums, 32), multiplier);
        const __m128i quotients = _mm_srli_epi32(_mm_or_si128(even, _mm_and_si128(odd, oddLanes)), 9);
        // The low word of each quotient, sign-extended, passes the signed pack unchanged.
        const __m128i words = _mm_srai_epi32(_mm_slli_epi32(quotients, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + i), _mm_packs_epi32(words, words));
    }
    return i;
}
