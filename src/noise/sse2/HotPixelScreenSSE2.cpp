#include <emmintrin.h>

#include "noise/HotPixelBounds.h"

namespace hotpixel {

namespace {

// Lanes of `a` that are not zero, as all-ones.
__m128i NonZeroLanes(__m128i a) {
    return _mm_xor_si128(_mm_cmpeq_epi16(a, _mm_setzero_si128()), _mm_set1_epi16(-1));
}

// Eight samples against their left same-colour neighbours, with unsigned saturating
// differences so that the full 16-bit range compares correctly.
__m128i ScreenLanes(const std::uint16_t* samples, __m128i belowTb, __m128i tc) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples - 2));
    const __m128i zero = _mm_cmpeq_epi16(v, _mm_setzero_si128());
    const __m128i above = _mm_subs_epu16(v, left); // v - left where v > left, else 0
    const __m128i distance = _mm_or_si128(above, _mm_subs_epu16(left, v));
    const __m128i far = NonZeroLanes(_mm_subs_epu16(distance, belowTb)); // distance >= Tb
    const __m128i bright = _mm_and_si128(NonZeroLanes(above), NonZeroLanes(_mm_subs_epu16(v, tc)));
    return _mm_or_si128(zero, _mm_or_si128(far, bright));
}

} // namespace

bool BlockNeedsScanSSE2(const std::uint16_t* samples, const FilterThresholds& t) {
    // Tb is at least 96, Tc at least 96 and both below 65536.
    const __m128i belowTb = _mm_set1_epi16(static_cast<short>(t.tb - 1));
    const __m128i tc = _mm_set1_epi16(static_cast<short>(t.tc));
    const __m128i lanes =
        _mm_or_si128(ScreenLanes(samples, belowTb, tc), ScreenLanes(samples + 8, belowTb, tc));
    return _mm_movemask_epi8(lanes) != 0;
}

} // namespace hotpixel
