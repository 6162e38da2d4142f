#include "color/LuminanceAVX512.h"

#include <cstddef>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define AVX512_TARGET __attribute__((target("avx512f,avx512bw")))

namespace {
constexpr int kLargestLuminance = 16383;

// The luminance of sixteen pixels from their (R, G) and (B, 0) pairs: the weighted sums
// divided by 1000 exactly with a high multiply (the sums are below 2^31, and 2^41 / 1000
// rounded up times 1000 exceeds 2^41 by less than 2^10).
AVX512_TARGET inline __m256i Luminance(__m512i pairs, __m512i blues, __m512i weightsRedGreen,
                                       __m512i weightsBlue, __m512i multiplier) {
    const __m512i sums =
        _mm512_add_epi32(_mm512_madd_epi16(pairs, weightsRedGreen), _mm512_madd_epi16(blues, weightsBlue));
    const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(sums, multiplier), 32);
    const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(sums, 32), multiplier);
    return _mm512_cvtepi32_epi16(_mm512_srli_epi32(_mm512_mask_blend_epi32(0xAAAA, even, odd), 9));
}
} // namespace

bool HasLuminanceAVX512() {
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return available;
}

// vpermt2w takes each pixel's (R, G) and (B, 0) pairs out of the interleaved samples.
AVX512_TARGET int WeightedLuminanceAVX512(std::uint32_t r, std::uint32_t g, std::uint32_t b,
                                          const std::uint16_t* source, std::uint16_t* destination,
                                          int count) {
    // Word k of the pairs of sixteen pixels starting at word 0 of the two vectors given.
    alignas(64) std::uint16_t redGreen[32];
    alignas(64) std::uint16_t blue[32];
    for (int k = 0; k < 32; ++k) {
        redGreen[k] = static_cast<std::uint16_t>(3 * (k / 2) + k % 2);
        blue[k] = static_cast<std::uint16_t>(3 * (k / 2) + 2);
    }
    const __m512i pickRedGreen = _mm512_load_si512(redGreen);
    const __m512i pickBlue = _mm512_load_si512(blue);
    // The second sixteen pixels start at word 48, that is word 16 of the second vector.
    const __m512i sixteen = _mm512_set1_epi16(16);
    const __m512i pickRedGreen2 = _mm512_add_epi16(pickRedGreen, sixteen);
    const __m512i pickBlue2 = _mm512_add_epi16(pickBlue, sixteen);
    constexpr __mmask32 kEvenWords = 0x55555555;
    const __m512i weightsRedGreen = _mm512_set1_epi32(static_cast<int>((g << 16) | r));
    const __m512i weightsBlue = _mm512_set1_epi32(static_cast<int>(b));
    const __m512i top = _mm512_set1_epi16(kLargestLuminance);
    const __m512i multiplier = _mm512_set1_epi32(static_cast<int>(((std::uint64_t{1} << 41) + 999) / 1000));
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const std::uint16_t* s = source + 3 * static_cast<std::size_t>(i);
        const __m512i v0 = _mm512_min_epu16(_mm512_loadu_si512(s), top);
        const __m512i v1 = _mm512_min_epu16(_mm512_loadu_si512(s + 32), top);
        const __m512i v2 = _mm512_min_epu16(_mm512_loadu_si512(s + 64), top);
        const __m256i first = Luminance(_mm512_permutex2var_epi16(v0, pickRedGreen, v1),
                                        _mm512_maskz_permutex2var_epi16(kEvenWords, v0, pickBlue, v1),
                                        weightsRedGreen, weightsBlue, multiplier);
        const __m256i second = Luminance(_mm512_permutex2var_epi16(v1, pickRedGreen2, v2),
                                         _mm512_maskz_permutex2var_epi16(kEvenWords, v1, pickBlue2, v2),
                                         weightsRedGreen, weightsBlue, multiplier);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i + 16), second);
    }
    return i;
}
#else
bool HasLuminanceAVX512() {
    return false;
}

int WeightedLuminanceAVX512(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint16_t*, std::uint16_t*,
                            int) {
    return 0;
}
#endif
