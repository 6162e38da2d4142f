// The vector form of the min-max decision: two quads (eight samples) a step, on samples
// halved so that signed 16-bit minimum, maximum and compares hold for the full range.
#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "noise/BayerNoiseEnginePasses.h"

namespace {

__m128i LoadQuads(const std::uint16_t* p) {
    return _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 1);
}

} // namespace

void ClampMinMaxRowSSE2(const std::uint16_t* above, const std::uint16_t* row, const std::uint16_t* below,
                        std::uint16_t* out, std::int32_t quadWidth, std::int32_t threshold) {
    const __m128i level = _mm_set1_epi16(std::int16_t(std::min(threshold >> 1, 32767)));
    const std::int32_t evenWidth = quadWidth & ~1;
    // Pairs of quads q, q + 1 from quad 1 while q + 1 <= evenWidth - 2.
    for (std::int32_t q = 1; q + 1 <= evenWidth - 2; q += 2) {
        const std::int32_t i = 4 * q;
        const __m128i n[8] = {LoadQuads(above + i - 4), LoadQuads(above + i), LoadQuads(above + i + 4),
                              LoadQuads(row + i - 4),   LoadQuads(row + i + 4), LoadQuads(below + i - 4),
                              LoadQuads(below + i),     LoadQuads(below + i + 4)};
        __m128i low = n[0];
        __m128i high = n[0];
        __m128i sum = _mm_srli_epi16(n[0], 3);
        for (int k = 1; k < 8; ++k) {
            low = _mm_min_epi16(low, n[k]);
            high = _mm_max_epi16(high, n[k]);
            sum = _mm_adds_epu16(sum, _mm_srli_epi16(n[k], 3));
        }
        const __m128i original = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i centre = _mm_srli_epi16(original, 1);
        const __m128i test = _mm_cmplt_epi16(sum, level);
        const __m128i bright = _mm_and_si128(test, _mm_cmpgt_epi16(centre, high));
        const __m128i dark = _mm_and_si128(test, _mm_cmplt_epi16(centre, low));
        __m128i result = _mm_andnot_si128(_mm_or_si128(bright, dark), original);
        result = _mm_or_si128(result, _mm_and_si128(bright, _mm_slli_epi16(high, 1)));
        result = _mm_or_si128(result, _mm_and_si128(dark, _mm_slli_epi16(low, 1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
    }
}
