#include "kernels/sse2/SharpenStepsSSE2.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

namespace {

constexpr int kMaxSharpenedLevel = 16383;

// Four 32-bit sums within 0..16383: SSE2 has no 32-bit min and max, so the sign and the
// comparison with the top pick the bound.
inline __m128i Clamped(__m128i v, __m128i top) {
    v = _mm_andnot_si128(_mm_srai_epi32(v, 31), v);
    const __m128i above = _mm_cmpgt_epi32(v, top);
    return _mm_or_si128(_mm_andnot_si128(above, v), _mm_and_si128(above, top));
}

// Eight samples plus the steps of their pixels (`low` for the first four, `high` for the
// rest), within 0..16383, as eight words.
inline __m128i MoveEight(__m128i samples, __m128i low, __m128i high, __m128i top) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = Clamped(_mm_add_epi32(_mm_unpacklo_epi16(samples, zero), low), top);
    const __m128i b = Clamped(_mm_add_epi32(_mm_unpackhi_epi16(samples, zero), high), top);
    // Both within 0..16383: the signed pack keeps them.
    return _mm_packs_epi32(a, b);
}

} // namespace

void AddStepsSSE2(const std::uint16_t* source, const std::int32_t* steps, int count, std::uint16_t* output) {
    const __m128i top = _mm_set1_epi32(kMaxSharpenedLevel);
    int i = 0;
    // Eight pixels, 24 samples, at a time: sample k takes the step of pixel k / 3, which
    // shuffles of the two groups of four steps give in threes.
    for (; i + 8 <= count; i += 8) {
        const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + i));
        const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + i + 4));
        const std::uint16_t* in = source + 3 * static_cast<std::size_t>(i);
        std::uint16_t* out = output + 3 * static_cast<std::size_t>(i);
        // Every input is read before anything is stored: source and output may be one line.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        // Samples 0-7: pixels 0 0 0 1 | 1 1 2 2; 8-15: 2 3 3 3 | 4 4 4 5; 16-23: 5 5 6 6 | 6 7 7 7.
        const __m128i p0 = _mm_shuffle_epi32(s0, _MM_SHUFFLE(1, 0, 0, 0));
        const __m128i p1 = _mm_shuffle_epi32(s0, _MM_SHUFFLE(2, 2, 1, 1));
        const __m128i p2 = _mm_shuffle_epi32(s0, _MM_SHUFFLE(3, 3, 3, 2));
        const __m128i p3 = _mm_shuffle_epi32(s1, _MM_SHUFFLE(1, 0, 0, 0));
        const __m128i p4 = _mm_shuffle_epi32(s1, _MM_SHUFFLE(2, 2, 1, 1));
        const __m128i p5 = _mm_shuffle_epi32(s1, _MM_SHUFFLE(3, 3, 3, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), MoveEight(x, p0, p1, top));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), MoveEight(y, p2, p3, top));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), MoveEight(z, p4, p5, top));
    }
    for (; i < count; ++i) {
        const std::int32_t step = steps[i];
        for (int k = 0; k < 3; ++k)
            output[3 * i + k] = static_cast<std::uint16_t>(std::clamp(source[3 * i + k] + step, 0, kMaxSharpenedLevel));
    }
}
