#include "kernels/sse2/SharpenStepsSSE2.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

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

namespace {

// Unsigned word minimum: SSE2 has only the signed one.
inline __m128i UnsignedMinWords(__m128i a, __m128i b) {
    return _mm_sub_epi16(a, _mm_subs_epu16(a, b));
}

// The low 32 bits of four products (the same for signed and unsigned lanes).
inline __m128i MultiplyLowSse2(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Four unsigned quotients ((n x multiplier) >> 32) >> shift, as the scalar divider gives them.
inline __m128i QuotientsSse2(__m128i n, __m128i multiplier, __m128i shift, bool shiftOnly) {
    if (shiftOnly)
        return _mm_srl_epi32(n, shift);
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(n, multiplier), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(n, 32), multiplier);
    const __m128i oddLanes = _mm_set_epi32(-1, 0, -1, 0);
    return _mm_srl_epi32(_mm_or_si128(even, _mm_and_si128(odd, oddLanes)), shift);
}

// Eight quotients (below 2^31) as words, each saturated at 65535.
inline __m128i SaturatedWordsSse2(__m128i low, __m128i high) {
    const __m128i largest = _mm_set1_epi32(65535);
    low = _mm_or_si128(low, _mm_cmpgt_epi32(low, largest));
    high = _mm_or_si128(high, _mm_cmpgt_epi32(high, largest));
    // The low word of each lane, sign-extended, passes the signed pack unchanged.
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                           _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
}

// The words of eight pixels' steps for their 24 samples, sample k taking the word of pixel
// k / 3: 0 0 0 1 1 1 2 2 | 2 3 3 3 4 4 4 5 | 5 5 6 6 6 7 7 7.
struct SSampleSpread {
    __m128i first, second, third;
};
inline SSampleSpread SpreadToSamples(__m128i words) {
    const __m128i low = _mm_unpacklo_epi64(words, words);
    const __m128i high = _mm_unpackhi_epi64(words, words);
    return SSampleSpread{
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(low, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(2, 2, 1, 1)),
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 3, 3, 2)), _MM_SHUFFLE(1, 0, 0, 0)),
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(high, _MM_SHUFFLE(2, 2, 1, 1)), _MM_SHUFFLE(3, 3, 3, 2))};
}

// Eight samples moved up by `up` and down by `down` (at most one of them non-zero for each),
// within 0..16383. A move saturated at 65535 takes any sample to the end of the scale, as the
// whole step would.
inline __m128i MoveSamplesSse2(__m128i v, __m128i up, __m128i down, __m128i top) {
    return UnsignedMinWords(_mm_subs_epu16(_mm_adds_epu16(v, up), down), top);
}

// The step of one pixel as the vector loop forms it.
template <bool Folded>
std::int32_t PixelStepSse2(const SSse2StepSetup& setup, int f, int e) {
    const int level = std::min(f, kMaxSharpenedLevel);
    std::int32_t factor = setup.amount[level];
    if constexpr (!Folded)
        factor *= setup.noise[std::min(std::abs(level - e), kMaxSharpenedLevel)];
    const std::int32_t n =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(f - e) * static_cast<std::uint32_t>(factor));
    const std::uint32_t magnitude =
        n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    const std::uint32_t q =
        setup.multiplier == 0
            ? magnitude >> setup.shift
            : static_cast<std::uint32_t>((std::uint64_t{magnitude} * setup.multiplier) >> 32) >> setup.shift;
    return n < 0 ? -static_cast<std::int32_t>(q) : static_cast<std::int32_t>(q);
}

template <bool Folded>
void PixelStepsSse2(const SSse2StepSetup& setup, const std::uint16_t* luma, const std::uint16_t* blurred,
                    int from, int to, const std::uint16_t* source, std::uint16_t* output) {
    for (int i = from; i < to; ++i) {
        const std::int32_t step = PixelStepSse2<Folded>(setup, luma[i], blurred[i]);
        for (int k = 0; k < 3; ++k)
            output[3 * i + k] =
                static_cast<std::uint16_t>(std::clamp(source[3 * i + k] + step, 0, kMaxSharpenedLevel));
    }
}

template <bool Folded>
void StepLoopSse2(const SSse2StepSetup& setup, const std::uint16_t* luma, const std::uint16_t* blurred,
                  int count, const std::uint16_t* source, std::uint16_t* output) {
    // The table lookups first, in a plain loop of their own (SSE2 has no gather): the amount of
    // each pixel as a word where the weight is folded, else amount x weight.
    std::int16_t* amounts = reinterpret_cast<std::int16_t*>(setup.scratch);
    std::int32_t* factors = setup.scratch;
    for (int i = 0; i < count; ++i) {
        const int level = std::min<int>(luma[i], kMaxSharpenedLevel);
        if constexpr (Folded)
            amounts[i] = static_cast<std::int16_t>(setup.amount[level]);
        else
            factors[i] =
                setup.amount[level] * setup.noise[std::min(std::abs(level - blurred[i]), kMaxSharpenedLevel)];
    }
    const __m128i multiplier = _mm_set1_epi32(static_cast<int>(setup.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(setup.shift);
    const bool shiftOnly = setup.multiplier == 0;
    const __m128i top = _mm_set1_epi16(kMaxSharpenedLevel);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(luma + i));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blurred + i));
        __m128i low, high;
        if constexpr (Folded) {
            // f - e and the amount both fit a signed word (values below 32768): the products
            // come whole from the word multiplies.
            if (_mm_movemask_epi8(_mm_or_si128(f, e)) & 0xAAAA) [[unlikely]] {
                PixelStepsSse2<true>(setup, luma, blurred, i, i + 8, source, output);
                continue;
            }
            const __m128i difference = _mm_sub_epi16(f, e);
            const __m128i amount = _mm_loadu_si128(reinterpret_cast<const __m128i*>(amounts + i));
            const __m128i productLow = _mm_mullo_epi16(difference, amount);
            const __m128i productHigh = _mm_mulhi_epi16(difference, amount);
            low = _mm_unpacklo_epi16(productLow, productHigh);
            high = _mm_unpackhi_epi16(productLow, productHigh);
        } else {
            low = MultiplyLowSse2(_mm_sub_epi32(_mm_unpacklo_epi16(f, zero), _mm_unpacklo_epi16(e, zero)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors + i)));
            high = MultiplyLowSse2(_mm_sub_epi32(_mm_unpackhi_epi16(f, zero), _mm_unpackhi_epi16(e, zero)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(factors + i + 4)));
        }
        const __m128i signLow = _mm_srai_epi32(low, 31);
        const __m128i signHigh = _mm_srai_epi32(high, 31);
        const __m128i quotientLow =
            QuotientsSse2(_mm_sub_epi32(_mm_xor_si128(low, signLow), signLow), multiplier, shift, shiftOnly);
        const __m128i quotientHigh = QuotientsSse2(_mm_sub_epi32(_mm_xor_si128(high, signHigh), signHigh),
                                                   multiplier, shift, shiftOnly);
        const std::uint16_t* in = source + 3 * static_cast<std::size_t>(i);
        std::uint16_t* out = output + 3 * static_cast<std::size_t>(i);
        // Every input is read before anything is stored: source and output may be one line.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        if ((_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(x, y), z)) & 0xAAAA) == 0) [[likely]] {
            // Samples below 32768: the steps as signed words (saturated at -32768 and 32767,
            // either of which takes any such sample past the end of the scale, as the whole
            // step would), added with signed saturation and clamped.
            const SSampleSpread step = SpreadToSamples(
                _mm_packs_epi32(_mm_sub_epi32(_mm_xor_si128(quotientLow, signLow), signLow),
                                _mm_sub_epi32(_mm_xor_si128(quotientHigh, signHigh), signHigh)));
            const auto move = [top, zero](__m128i v, __m128i by) {
                return _mm_min_epi16(_mm_max_epi16(_mm_adds_epi16(v, by), zero), top);
            };
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), move(x, step.first));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), move(y, step.second));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), move(z, step.third));
            continue;
        }
        const __m128i magnitude = SaturatedWordsSse2(quotientLow, quotientHigh);
        const __m128i negative = _mm_packs_epi32(signLow, signHigh);
        const SSampleSpread up = SpreadToSamples(_mm_andnot_si128(negative, magnitude));
        const SSampleSpread down = SpreadToSamples(_mm_and_si128(negative, magnitude));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), MoveSamplesSse2(x, up.first, down.first, top));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                         MoveSamplesSse2(y, up.second, down.second, top));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), MoveSamplesSse2(z, up.third, down.third, top));
    }
    PixelStepsSse2<Folded>(setup, luma, blurred, i, count, source, output);
}

} // namespace

void SharpenStepsSSE2(const std::uint16_t* luma, const std::uint16_t* blurred, int count,
                      const SSse2StepSetup& setup, const std::uint16_t* source, std::uint16_t* output) {
    if (setup.weightFolded)
        StepLoopSse2<true>(setup, luma, blurred, count, source, output);
    else
        StepLoopSse2<false>(setup, luma, blurred, count, source, output);
}
