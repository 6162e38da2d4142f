#include "kernels/SharpenAndBlur.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "color/ColorManager.h"
#include "core/SystemHelpers.h"
#include "kernels/CaptureSharpenSource.h"
#include "kernels/SharpenLinesAVX512.h"
#include "kernels/ShiftedSamples.h"
#include "kernels/sse2/SharpenStepsSSE2.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"

// The line loops below are also built for AVX2 and chosen when the processor has it (not under
// ThreadSanitizer: the choice runs while the program is loaded, before its runtime is ready).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VECTOR_CLONES
#endif

namespace {
// Raise of the sharpening amount for scans.
constexpr std::int32_t kScannerAmountRaise = 120;
// Debug value that keeps the colour noise filter off.
constexpr int kNoColorNoiseDebugValue = 36;
// Debug value that scales the ramp of the noise table (tenths).
constexpr int kNoiseRampDebugValue = 41;
constexpr int kMaxLevel = 16383;
constexpr std::int32_t kDefaultDarkLimit = 640;
// Words a line is padded to, so that every line starts on a 64-byte cache line (and no
// aligned vector store to it is split over two).
constexpr std::size_t kLineAlignWords = 32;
// Room in an input ring line for the margins on both sides.
constexpr std::size_t kMarginPixels = 10;

std::size_t AlignedWords(std::size_t words) {
    return (words + kLineAlignWords - 1) / kLineAlignWords * kLineAlignWords;
}

float Gaussian(int x, float sigma) {
    if (sigma < 0.0f)
        return 1.0f;
    if (sigma == 0.0f)
        sigma = 0.1f;
    const float t = static_cast<float>(x) / sigma;
    return std::exp(-(t * t));
}

// Exact truncating division by a fixed divisor 1..131071 of sums below 2^31 (every kernel
// sum times a 14-bit value), by a 32-bit high multiply and a shift: with 2^(l-1) < d <= 2^l
// and m = ceil(2^(31+l) / d), m d - 2^(31+l) < 2^l, so floor(n m / 2^(31+l)) = floor(n / d)
// for every n < 2^31. The multiply keeps the loops that use it vectorisable.
struct SDivider {
    explicit SDivider(std::uint32_t divisor) {
        int l = 0;
        while ((std::uint64_t{1} << l) < divisor)
            ++l;
        if ((std::uint64_t{1} << l) == divisor) {
            // A power of two: n m / 2^32 with m = 2^(32 - l) would not fit; shift alone.
            multiplier = 0;
            shift = l;
        } else {
            multiplier = static_cast<std::uint32_t>(((std::uint64_t{1} << (31 + l)) + divisor - 1) / divisor);
            shift = l - 1;
        }
    }
    std::uint32_t operator()(std::uint32_t n) const {
        if (multiplier == 0)
            return n >> shift;
        return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * multiplier) >> 32) >> shift;
    }
    std::uint32_t multiplier = 0;
    int shift = 0;
};

// The values from `from` on that a vector form of SumTerms leaves (fewer than a vector), one at a
// time with the same terms and quotients; with `Check` the values of the last term ORed (else 0).
template <int Terms, int Summed, bool Check>
inline std::uint16_t SumTermsRest(const std::uint16_t* const* first, const std::uint16_t* const* second,
                                  const std::int32_t* weight, int from, int count, const SDivider& divide,
                                  std::uint16_t* dst) {
    std::uint16_t any = 0;
    for (int i = from; i < count; ++i) {
        std::uint32_t sum = 0;
        for (int t = 0; t < Terms; ++t) {
            const std::uint32_t value = first[t][i] + (t < Summed ? second[t][i] : 0u);
            sum += static_cast<std::uint32_t>(weight[t]) * value;
        }
        if (Check)
            any = static_cast<std::uint16_t>(any | first[Terms - 1][i]);
        dst[i] = static_cast<std::uint16_t>(divide(sum));
    }
    return any;
}

// Zero bytes after the noise table: a vector gather reads four bytes at each index.
constexpr int kNoisePadding = 4;
// The luminance step is divided by this (amount in percent times the full noise weight).
constexpr std::int32_t kStepScale = 25500;
// Largest amount for which every step product fits 32 bits: 16383 x 514 x 255 < 2^31.
constexpr std::int32_t kLargestNarrowAmount = 514;
// Largest divisor (kernel sum) SDivider serves exactly for sums of 14-bit values.
constexpr std::uint32_t kMaxExactSum = 131071;
// dst[i] = (sum over j of w[j] x row j [i]) / d for i < count, for a fixed number of taps:
// every tap's row is its own stream, and the loop vectorises.
template <int Taps>
[[gnu::always_inline]] inline void WeightedSumOf(const std::uint16_t* const* rows, const std::int32_t* weights, int count, const SDivider& divide,
                   std::uint16_t* __restrict dst) {
    const std::uint16_t* __restrict row[Taps];
    std::uint16_t w[Taps]; // kernel weights fit 16 bits
    for (int j = 0; j < Taps; ++j) {
        row[j] = rows[j];
        w[j] = static_cast<std::uint16_t>(weights[j]);
    }
    const std::uint64_t m = divide.multiplier;
    const int shift = divide.shift;
    if (m == 0) {
        for (int i = 0; i < count; ++i) {
            std::uint32_t sum = 0;
            for (int j = 0; j < Taps; ++j)
                sum += static_cast<std::uint32_t>(w[j]) * row[j][i];
            dst[i] = static_cast<std::uint16_t>(sum >> shift);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::uint32_t sum = 0;
        for (int j = 0; j < Taps; ++j)
            sum += static_cast<std::uint32_t>(w[j]) * row[j][i];
        dst[i] = static_cast<std::uint16_t>(static_cast<std::uint32_t>((sum * m) >> 32) >> shift);
    }
}

VECTOR_CLONES void WeightedSum3(const std::uint16_t* const* rows, const std::int32_t* weights, int count,
                                const SDivider& divide, std::uint16_t* dst) {
    WeightedSumOf<3>(rows, weights, count, divide, dst);
}
VECTOR_CLONES void WeightedSum5(const std::uint16_t* const* rows, const std::int32_t* weights, int count,
                                const SDivider& divide, std::uint16_t* dst) {
    WeightedSumOf<5>(rows, weights, count, divide, dst);
}
VECTOR_CLONES void WeightedSum7(const std::uint16_t* const* rows, const std::int32_t* weights, int count,
                                const SDivider& divide, std::uint16_t* dst) {
    WeightedSumOf<7>(rows, weights, count, divide, dst);
}
VECTOR_CLONES void WeightedSum9(const std::uint16_t* const* rows, const std::int32_t* weights, int count,
                                const SDivider& divide, std::uint16_t* dst) {
    WeightedSumOf<9>(rows, weights, count, divide, dst);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight sums divided as SDivider does.
__attribute__((target("avx2"))) inline __m256i Quotients(__m256i sum, __m256i multiplier, __m128i shift,
                                                         bool shiftOnly) {
    if (shiftOnly)
        return _mm256_srl_epi32(sum, shift);
    const __m256i even = _mm256_mul_epu32(sum, multiplier);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(sum, 32), multiplier);
    return _mm256_srl_epi32(_mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA), shift);
}

// Sixteen values of a row, or with `Summed` of two rows added.
template <bool Summed>
__attribute__((target("avx2"))) inline __m256i TermAVX2(const std::uint16_t* row, const std::uint16_t* other, int i) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    if constexpr (Summed)
        return _mm256_add_epi16(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(other + i)));
    return a;
}

// WeightedSum sixteen values at a time with AVX2 for weights below 32768 over `Terms` terms:
// the first `Summed` are two rows added (the rows of one weight of a kernel read the same from
// both ends, whose values must be at most 16383), the others one row each. The terms are taken
// in pairs, interleaved, and multiplied and added pairwise (all values and products are
// non-negative and every sum stays below 2^31). With `Check` the values of the last term are
// collected and answered (else 0).
template <int Terms, int Summed, bool Check>
__attribute__((target("avx2"))) std::uint16_t SumTermsAVX2(const std::uint16_t* const* first,
                                                          const std::uint16_t* const* second,
                                                          const std::int32_t* weight, int count,
                                                          const SDivider& divide, std::uint16_t* dst) {
    constexpr int kPairs = (Terms + 1) / 2;
    __m256i pairs[kPairs];
    for (int p = 0; p < kPairs; ++p) {
        const std::uint32_t w1 = 2 * p + 1 < Terms ? static_cast<std::uint32_t>(weight[2 * p + 1]) : 0u;
        pairs[p] = _mm256_set1_epi32(static_cast<int>((w1 << 16) | static_cast<std::uint32_t>(weight[2 * p])));
    }
    // The row pointers in locals, which the stores to `dst` cannot change.
    const std::uint16_t* row[Terms];
    const std::uint16_t* other[Terms];
    for (int t = 0; t < Terms; ++t) {
        row[t] = first[t];
        other[t] = t < Summed ? second[t] : nullptr;
    }
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(divide.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(divide.shift);
    const bool shiftOnly = divide.multiplier == 0;
    __m256i bits = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i low = _mm256_setzero_si256();
        __m256i high = _mm256_setzero_si256();
        for (int p = 0; p < kPairs; ++p) {
            const __m256i a = 2 * p < Summed ? TermAVX2<true>(row[2 * p], other[2 * p], i)
                                             : TermAVX2<false>(row[2 * p], nullptr, i);
            __m256i b = _mm256_setzero_si256();
            if (2 * p + 1 < Summed)
                b = TermAVX2<true>(row[2 * p + 1], other[2 * p + 1], i);
            else if (2 * p + 1 < Terms)
                b = TermAVX2<false>(row[2 * p + 1], nullptr, i);
            if (Check && 2 * p + 1 >= Terms - 1)
                bits = _mm256_or_si256(bits, 2 * p == Terms - 1 ? a : b);
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), pairs[p]));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), pairs[p]));
        }
        // unpacklo/hi work per 128-bit half, and so does the pack: the order comes back.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_packus_epi32(Quotients(low, multiplier, shift, shiftOnly),
                                                Quotients(high, multiplier, shift, shiftOnly)));
    }
    std::uint16_t any = 0;
    if (Check) {
        alignas(32) std::uint16_t words[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), bits);
        for (const std::uint16_t w : words)
            any = static_cast<std::uint16_t>(any | w);
    }
    const std::uint16_t rest = SumTermsRest<Terms, Summed, Check>(first, second, weight, i, count, divide, dst);
    return static_cast<std::uint16_t>(any | rest);
}

// SumTermsAVX2 for a kernel of `taps` rows read the same from both ends: half + 1 terms.
template <bool Check>
__attribute__((target("avx2"))) std::uint16_t SumMirroredAVX2(int taps, const std::uint16_t* const* first,
                                                             const std::uint16_t* const* second,
                                                             const std::int32_t* weight, int count,
                                                             const SDivider& divide, std::uint16_t* dst) {
    switch (taps) {
    case 3:
        return SumTermsAVX2<2, 1, Check>(first, second, weight, count, divide, dst);
    case 5:
        return SumTermsAVX2<3, 2, Check>(first, second, weight, count, divide, dst);
    case 7:
        return SumTermsAVX2<4, 3, Check>(first, second, weight, count, divide, dst);
    default:
        return SumTermsAVX2<5, 4, Check>(first, second, weight, count, divide, dst);
    }
}

// Whether the kernel is w, v, w with v > 0 (so w / d < 1/2) and d < 32768, and `divide`
// divides by its sum d (it has the parameters an SDivider of d has); then its constants into
// `mean`.
bool FindThreeTapMean(const std::int32_t* weights, const SDivider& divide, SThreeTapMean& mean) {
    const std::int32_t w = weights[0];
    const std::int32_t v = weights[1];
    if (weights[2] != w || w < 0 || v <= 0)
        return false;
    const std::int32_t d = 2 * w + v;
    if (d >= 32768)
        return false;
    const SDivider own(static_cast<std::uint32_t>(d));
    if (own.multiplier != divide.multiplier || own.shift != divide.shift)
        return false;
    mean.outer = static_cast<std::int16_t>(w);
    mean.middle = static_cast<std::int16_t>(v);
    mean.estimate = static_cast<std::int16_t>((2 * 32768 * w + d) / (2 * d));
    mean.divisor = static_cast<std::int16_t>(d);
    return true;
}

// SThreeTapMean's constants in every word of a vector each, set before a loop (in locals the
// loop's stores cannot change).
struct SThreeTapVectors {
    __m256i outer;
    __m256i estimate;
    __m256i divisor;
};

__attribute__((target("avx2"))) inline SThreeTapVectors ThreeTapVectors(const SThreeTapMean& mean) {
    return {_mm256_set1_epi16(mean.outer), _mm256_set1_epi16(mean.estimate), _mm256_set1_epi16(mean.divisor)};
}

// Sixteen means of a three-tap kernel w, v, w, (w (a + c) + v b) / d truncated, for a, b and c
// at most 16383. With x = a + c - 2b (|x| <= 32766, a signed word) the mean is b + g,
// g = floor(t), t = w x / d. The rounding high multiply gives y = floor(x m / 2^15 + 1/2) for
// m = round(2^15 w / d) (at most 16384 as w / d < 1/2), and |x m / 2^15 - t| <= 32766 / 2^16
// < 1/2: so t < x m / 2^15 + 1/2 < t + 1, and y is g or g + 1. The remainder r = w x - d y is
// then in [0, d) or in [-d, 0), which its low 16 bits give as a signed word as d < 32768:
// g = y - [r < 0], and the compare gives -1 for true.
__attribute__((target("avx2"))) inline __m256i ThreeTapMean16(__m256i a, __m256i b, __m256i c,
                                                             const SThreeTapVectors& mean) {
    const __m256i x = _mm256_sub_epi16(_mm256_add_epi16(a, c), _mm256_add_epi16(b, b));
    const __m256i y = _mm256_mulhrs_epi16(x, mean.estimate);
    const __m256i r = _mm256_sub_epi16(_mm256_mullo_epi16(x, mean.outer), _mm256_mullo_epi16(y, mean.divisor));
    const __m256i over = _mm256_cmpgt_epi16(_mm256_setzero_si256(), r);
    return _mm256_add_epi16(_mm256_add_epi16(b, y), over);
}

// ThreeTapMeansAVX2's sixteen means from `i` on, with `Check` the values of `b` ORed into `bits`.
template <bool Check>
__attribute__((target("avx2"))) inline void ThreeTapMeansAt(const std::uint16_t* a, const std::uint16_t* b,
                                                           const std::uint16_t* c, int i,
                                                           const SThreeTapVectors& mean, __m256i& bits,
                                                           std::uint16_t* dst) {
    const __m256i middle = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    if (Check)
        bits = _mm256_or_si256(bits, middle);
    const __m256i outer0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i outer1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), ThreeTapMean16(outer0, middle, outer1, mean));
}

// dst[i] = the three-tap mean of a[i], b[i] and c[i] for i < count (ThreeTapMean16, whose bound
// the values must keep unless `Check` is on). A line of sixteen or more ends with the sixteen
// values up to its end, which overlap the ones before (the same means again); a shorter one is
// done one value at a time with `divide`. With `Check` the values of `b` are ORed and answered
// (else 0): where that is above 16383, the means written may be wrong. `dst` is apart from the
// rows.
template <bool Check>
__attribute__((target("avx2"))) std::uint16_t ThreeTapMeansAVX2(const std::uint16_t* a, const std::uint16_t* b,
                                                               const std::uint16_t* c, int count,
                                                               const SThreeTapMean& mean, const SDivider& divide,
                                                               std::uint16_t* dst) {
    std::uint16_t any = 0;
    if (count < 16) {
        for (int i = 0; i < count; ++i) {
            const std::uint32_t sum = static_cast<std::uint32_t>(mean.outer) * (std::uint32_t{a[i]} + c[i]) +
                                      static_cast<std::uint32_t>(mean.middle) * b[i];
            if (Check)
                any = static_cast<std::uint16_t>(any | b[i]);
            dst[i] = static_cast<std::uint16_t>(divide(sum));
        }
        return any;
    }
    const SThreeTapVectors vectors = ThreeTapVectors(mean);
    __m256i bits = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= count; i += 16)
        ThreeTapMeansAt<Check>(a, b, c, i, vectors, bits, dst);
    if (i < count)
        ThreeTapMeansAt<Check>(a, b, c, count - 16, vectors, bits, dst);
    if (Check) {
        alignas(32) std::uint16_t words[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(words), bits);
        for (const std::uint16_t w : words)
            any = static_cast<std::uint16_t>(any | w);
    }
    return any;
}

// Sixteen words from `p` on.
__attribute__((target("avx2"))) inline __m256i LoadWords(const std::uint16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The pass along the line for BothThreeTapPassesAVX2's sixteen columns from `i` on, into
// `along` and answered.
__attribute__((target("avx2"))) inline __m256i ThreeTapAlongAt(const std::uint16_t* source, int i,
                                                              const SThreeTapVectors& mean, __m256i& bits,
                                                              std::uint16_t* along) {
    const __m256i centre = LoadWords(source + i + 1);
    bits = _mm256_or_si256(bits, centre);
    const __m256i newest = ThreeTapMean16(LoadWords(source + i), centre, LoadWords(source + i + 2), mean);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(along + i), newest);
    return newest;
}

// The pass across for those columns, with `newest` the means along the newest line there.
__attribute__((target("avx2"))) inline void ThreeTapAcrossAt(const std::uint16_t* older, const std::uint16_t* middle,
                                                            int i, __m256i newest, const SThreeTapVectors& mean,
                                                            std::uint16_t* across) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(across + i),
                        ThreeTapMean16(LoadWords(older + i), LoadWords(middle + i), newest, mean));
}

// Both passes of a three-tap kernel for the newest line at once: the pass along `source`, the
// padded line (count + 2 values, its edges repeated), into `along`, and at the same columns the
// pass across `older`, `middle` and that line into `across`, while its means are in registers.
// The values of `older` and `middle` must be at most 16383; those of the line are ORed and
// answered: where that is above 16383, both lines written may be wrong. The outputs are apart
// from the inputs.
__attribute__((target("avx2"))) std::uint16_t BothThreeTapPassesAVX2(const std::uint16_t* source,
                                                                    const std::uint16_t* older,
                                                                    const std::uint16_t* middle, int count,
                                                                    const SThreeTapMean& mean, std::uint16_t* along,
                                                                    std::uint16_t* across) {
    if (count < 16) {
        const SDivider divide(static_cast<std::uint32_t>(mean.divisor));
        const std::uint16_t any = ThreeTapMeansAVX2<true>(source, source + 1, source + 2, count, mean, divide, along);
        ThreeTapMeansAVX2<false>(older, middle, along, count, mean, divide, across);
        return any;
    }
    const SThreeTapVectors vectors = ThreeTapVectors(mean);
    __m256i bits = _mm256_setzero_si256();
    // Groups of sixteen columns from 0 on, the last ending at the end of the line (over the
    // ones before where the count is not a multiple of sixteen). The pass along runs two
    // groups ahead of the pass across, whose means wait in registers: each group's two chains
    // of dependent steps are apart in the loop, and overlap those of the next groups.
    const int groups = (count + 15) / 16;
    const int last = count - 16;
    __m256i first = ThreeTapAlongAt(source, 0, vectors, bits, along);
    __m256i second = groups > 1 ? ThreeTapAlongAt(source, std::min(16, last), vectors, bits, along) : first;
    int group = 0;
    for (; 16 * group + 48 <= count; ++group) {
        const __m256i next = ThreeTapAlongAt(source, 16 * group + 32, vectors, bits, along);
        ThreeTapAcrossAt(older, middle, 16 * group, first, vectors, across);
        first = second;
        second = next;
    }
    if (group + 2 < groups) {
        const __m256i next = ThreeTapAlongAt(source, last, vectors, bits, along);
        ThreeTapAcrossAt(older, middle, 16 * group, first, vectors, across);
        first = second;
        second = next;
        ++group;
    }
    ThreeTapAcrossAt(older, middle, std::min(16 * group, last), first, vectors, across);
    if (group + 1 < groups)
        ThreeTapAcrossAt(older, middle, std::min(16 * group + 16, last), second, vectors, across);
    alignas(32) std::uint16_t words[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(words), bits);
    std::uint16_t any = 0;
    for (const std::uint16_t w : words)
        any = static_cast<std::uint16_t>(any | w);
    return any;
}

// WeightedSum with AVX2 for weights below 32768 and 3 to 9 taps. A kernel read the same from
// both ends adds the two rows of each weight first (half the multiplies) where the rows'
// values are at most 16383: known (`rowsBelow16384`), or with `checkMiddleRow` found true of
// the middle row on the way (else the line is done again row by row); three taps whose sum
// allows it take the 16-bit form of ThreeTapMeansAVX2 there. Answers whether the values were
// known or found to be at most 16383, as WeightedSumAVX512 does. `dst` is apart from the rows.
__attribute__((target("avx2"))) bool WeightedSumAVX2(const std::uint16_t* const* rows, const std::int32_t* weights,
                                                     int taps, int count, const SDivider& divide,
                                                     bool rowsBelow16384, bool checkMiddleRow, std::uint16_t* dst) {
    bool mirrored = rowsBelow16384 || checkMiddleRow;
    for (int j = 0; j < taps / 2 && mirrored; ++j)
        mirrored = weights[j] == weights[taps - 1 - j];
    if (mirrored) {
        const int half = taps / 2;
        const std::uint16_t* second[CSharpenAndBlur::kMaxTaps];
        for (int t = 0; t < half; ++t)
            second[t] = rows[taps - 1 - t];
        SThreeTapMean mean;
        if (taps == 3 && FindThreeTapMean(weights, divide, mean)) {
            if (rowsBelow16384) {
                ThreeTapMeansAVX2<false>(rows[0], rows[1], rows[2], count, mean, divide, dst);
                return true;
            }
            if (ThreeTapMeansAVX2<true>(rows[0], rows[1], rows[2], count, mean, divide, dst) <= kMaxLevel)
                return true;
        } else if (rowsBelow16384) {
            SumMirroredAVX2<false>(taps, rows, second, weights, count, divide, dst);
            return true;
        } else if (SumMirroredAVX2<true>(taps, rows, second, weights, count, divide, dst) <= kMaxLevel) {
            return true;
        }
        // A value above 16383 in the middle row: the rows' pairs may not have fit.
    }
    switch (taps) {
    case 3:
        SumTermsAVX2<3, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    case 5:
        SumTermsAVX2<5, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    case 7:
        SumTermsAVX2<7, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    default:
        SumTermsAVX2<9, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    }
    return false;
}
// Four sums divided as SDivider does.
inline __m128i DividedSSE2(__m128i sum, __m128i multiplier, __m128i shift, bool shiftOnly) {
    if (shiftOnly)
        return _mm_srl_epi32(sum, shift);
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(sum, multiplier), 32);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(sum, 32), multiplier);
    return _mm_srl_epi32(_mm_or_si128(even, _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0))), shift);
}

// Eight values of a row, or with `Summed` of two rows added.
template <bool Summed>
inline __m128i TermSSE2(const std::uint16_t* row, const std::uint16_t* other, int i) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    if constexpr (Summed)
        return _mm_add_epi16(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(other + i)));
    return a;
}

// SumTermsAVX2 eight values at a time with SSE2, for processors without AVX2: the same terms,
// pairs and answer. Every quotient is a weighted mean of values below 32768, which the signed
// pack keeps.
template <int Terms, int Summed, bool Check>
std::uint16_t SumTermsSSE2(const std::uint16_t* const* first, const std::uint16_t* const* second,
                           const std::int32_t* weight, int count, const SDivider& divide,
                           std::uint16_t* dst) {
    constexpr int kPairs = (Terms + 1) / 2;
    __m128i pairs[kPairs];
    for (int p = 0; p < kPairs; ++p) {
        const std::uint32_t w1 = 2 * p + 1 < Terms ? static_cast<std::uint32_t>(weight[2 * p + 1]) : 0u;
        pairs[p] = _mm_set1_epi32(static_cast<int>((w1 << 16) | static_cast<std::uint32_t>(weight[2 * p])));
    }
    const std::uint16_t* row[Terms];
    const std::uint16_t* other[Terms];
    for (int t = 0; t < Terms; ++t) {
        row[t] = first[t];
        other[t] = t < Summed ? second[t] : nullptr;
    }
    const __m128i multiplier = _mm_set1_epi32(static_cast<int>(divide.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(divide.shift);
    const bool shiftOnly = divide.multiplier == 0;
    __m128i bits = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i low = _mm_setzero_si128();
        __m128i high = _mm_setzero_si128();
        for (int p = 0; p < kPairs; ++p) {
            const __m128i a = 2 * p < Summed ? TermSSE2<true>(row[2 * p], other[2 * p], i)
                                             : TermSSE2<false>(row[2 * p], nullptr, i);
            __m128i b = _mm_setzero_si128();
            if (2 * p + 1 < Summed)
                b = TermSSE2<true>(row[2 * p + 1], other[2 * p + 1], i);
            else if (2 * p + 1 < Terms)
                b = TermSSE2<false>(row[2 * p + 1], nullptr, i);
            if (Check && 2 * p + 1 >= Terms - 1)
                bits = _mm_or_si128(bits, 2 * p == Terms - 1 ? a : b);
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), pairs[p]));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), pairs[p]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_packs_epi32(DividedSSE2(low, multiplier, shift, shiftOnly),
                                         DividedSSE2(high, multiplier, shift, shiftOnly)));
    }
    std::uint16_t any = 0;
    if (Check) {
        alignas(16) std::uint16_t words[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(words), bits);
        for (const std::uint16_t w : words)
            any = static_cast<std::uint16_t>(any | w);
    }
    const std::uint16_t rest = SumTermsRest<Terms, Summed, Check>(first, second, weight, i, count, divide, dst);
    return static_cast<std::uint16_t>(any | rest);
}

// SumTermsSSE2 for a kernel of `taps` rows read the same from both ends: half + 1 terms.
template <bool Check>
std::uint16_t SumMirroredSSE2(int taps, const std::uint16_t* const* first, const std::uint16_t* const* second,
                              const std::int32_t* weight, int count, const SDivider& divide,
                              std::uint16_t* dst) {
    switch (taps) {
    case 3:
        return SumTermsSSE2<2, 1, Check>(first, second, weight, count, divide, dst);
    case 5:
        return SumTermsSSE2<3, 2, Check>(first, second, weight, count, divide, dst);
    case 7:
        return SumTermsSSE2<4, 3, Check>(first, second, weight, count, divide, dst);
    default:
        return SumTermsSSE2<5, 4, Check>(first, second, weight, count, divide, dst);
    }
}

// WeightedSumAVX2 with SSE2: the same forms, flags and answer.
bool WeightedSumSSE2(const std::uint16_t* const* rows, const std::int32_t* weights, int taps, int count,
                     const SDivider& divide, bool rowsBelow16384, bool checkMiddleRow, std::uint16_t* dst) {
    bool mirrored = rowsBelow16384 || checkMiddleRow;
    for (int j = 0; j < taps / 2 && mirrored; ++j)
        mirrored = weights[j] == weights[taps - 1 - j];
    if (mirrored) {
        const int half = taps / 2;
        const std::uint16_t* second[CSharpenAndBlur::kMaxTaps];
        for (int t = 0; t < half; ++t)
            second[t] = rows[taps - 1 - t];
        if (rowsBelow16384) {
            SumMirroredSSE2<false>(taps, rows, second, weights, count, divide, dst);
            return true;
        }
        if (SumMirroredSSE2<true>(taps, rows, second, weights, count, divide, dst) <= kMaxLevel)
            return true;
    }
    switch (taps) {
    case 3:
        SumTermsSSE2<3, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    case 5:
        SumTermsSSE2<5, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    case 7:
        SumTermsSSE2<7, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    default:
        SumTermsSSE2<9, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    }
    return false;
}
#endif

// The rows' weighted sums divided; see WeightedSumAVX512 for the last two flags and the answer
// (always false from the plain loops).
bool WeightedSum(const std::uint16_t* const* rows, const std::int32_t* weights, int taps, int count,
                 const SDivider& divide, bool useAVX512, bool useAVX2, bool rowsBelow16384,
                 bool checkMiddleRow, std::uint16_t* dst) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (std::all_of(weights, weights + taps, [](std::int32_t w) { return w >= 0 && w < 32768; })) {
        if (useAVX512 && HasAVX512())
            return WeightedSumAVX512(rows, weights, taps, count, SExactDivision{divide.multiplier, divide.shift},
                                     rowsBelow16384, checkMiddleRow, dst);
        const bool oddTaps = taps == 3 || taps == 5 || taps == 7 || taps == 9;
        if (useAVX2 && HasAvx2() && oddTaps)
            return WeightedSumAVX2(rows, weights, taps, count, divide, rowsBelow16384, checkMiddleRow, dst);
        if (oddTaps)
            return WeightedSumSSE2(rows, weights, taps, count, divide, rowsBelow16384, checkMiddleRow, dst);
    }
#endif
    switch (taps) {
    case 3:
        WeightedSum3(rows, weights, count, divide, dst);
        break;
    case 5:
        WeightedSum5(rows, weights, count, divide, dst);
        break;
    case 7:
        WeightedSum7(rows, weights, count, divide, dst);
        break;
    case 9:
        WeightedSum9(rows, weights, count, divide, dst);
        break;
    default:
        for (int i = 0; i < count; ++i) {
            std::uint32_t sum = 0;
            for (int j = 0; j < taps; ++j)
                sum += static_cast<std::uint32_t>(weights[j]) * rows[j][i];
            dst[i] = static_cast<std::uint16_t>(divide(sum));
        }
        break;
    }
    return false;
}

// The luminance step of every pixel of a one-word-a-pixel line whose amounts all fit the
// 32-bit products (see WriteOutput).
VECTOR_CLONES void NarrowSteps(const std::uint16_t* __restrict luma, const std::uint16_t* __restrict blurred,
                               int count, const std::int32_t* __restrict amount, const std::uint8_t* __restrict noise,
                               const SDivider& divide, std::int32_t* __restrict steps) {
    for (int i = 0; i < count; ++i) {
        const int f = luma[i];
        const int e = blurred[i];
        const int level = std::min(f, kMaxLevel);
        const int difference = std::min(std::abs(level - e), kMaxLevel);
        steps[i] = amount[level] * noise[difference];
    }
    const std::uint64_t m = divide.multiplier;
    const int shift = divide.shift;
    for (int i = 0; i < count; ++i) {
        const std::int32_t n = (static_cast<std::int32_t>(luma[i]) - blurred[i]) * steps[i];
        const std::uint32_t magnitude = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
        const auto q = static_cast<std::int32_t>(static_cast<std::uint32_t>((magnitude * m) >> 32) >> shift);
        steps[i] = n < 0 ? -q : q;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The noise weight of eight differences without the table: min(max(d - start, 0), ramp) x
// 255 / ramp, which BuildTables checks against every entry of the table before it is used.
__attribute__((target("avx2"))) inline __m256i RampWeights(__m256i difference, __m256i start, __m256i ramp,
                                                           __m256i multiplier, __m128i shift, bool shiftOnly) {
    const __m256i t = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(difference, start), _mm256_setzero_si256()), ramp);
    return Quotients(_mm256_mullo_epi32(t, _mm256_set1_epi32(255)), multiplier, shift, shiftOnly);
}

// Eight samples plus their steps, within 0..16383.
__attribute__((target("avx2"))) inline __m256i AddClamped(const std::uint16_t* in, __m256i step) {
    const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(v, step), _mm256_setzero_si256()),
                            _mm256_set1_epi32(kMaxLevel));
}

// AddSteps eight pixels (24 samples) at a time with AVX2.
__attribute__((target("avx2"))) void AddStepsAVX2(const std::uint16_t* source, const std::int32_t* steps, int count,
                                                  std::uint16_t* output) {
    const __m256i spread0 = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
    const __m256i spread1 = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i spread2 = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(steps + i));
        const std::uint16_t* in = source + 3 * static_cast<std::size_t>(i);
        const __m256i a = AddClamped(in, _mm256_permutevar8x32_epi32(s, spread0));
        const __m256i b = AddClamped(in + 8, _mm256_permutevar8x32_epi32(s, spread1));
        const __m256i c = AddClamped(in + 16, _mm256_permutevar8x32_epi32(s, spread2));
        // Both inputs are read before anything is stored: source and output may be one line.
        const __m256i ab = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        const __m256i cc = _mm256_permute4x64_epi64(_mm256_packus_epi32(c, c), 0xD8);
        std::uint16_t* out = output + 3 * static_cast<std::size_t>(i);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), ab);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm256_castsi256_si128(cc));
    }
    for (; i < count; ++i) {
        const std::int32_t step = steps[i];
        for (int k = 0; k < 3; ++k)
            output[3 * i + k] = static_cast<std::uint16_t>(std::clamp(source[3 * i + k] + step, 0, kMaxLevel));
    }
}

// SAmountCurve as AVX2 vectors, the same steps as its AVX-512 form (SharpenLinesAVX512.cpp):
// the tests and choices on integers, only the curve's own arithmetic in floats, each rounding
// the one BuildTables does (no fused multiply-add). An amount from it costs a few vector
// operations where a gather of the table's entries is several times slower.
struct SCurve256 {
    __attribute__((target("avx2"))) explicit SCurve256(const SAmountCurve& curve)
        : amount(_mm256_set1_epi32(curve.amount)), minus100(_mm256_set1_epi32(-100)),
          flip(_mm256_set1_epi32(curve.reversed ? kMaxLevel : 0)),
          flip16(_mm256_set1_epi16(static_cast<short>(curve.reversed ? kMaxLevel : 0))),
          darkLimit16(_mm256_set1_epi16(static_cast<short>(curve.darkLimit))),
          darkLimit(_mm256_set1_epi32(static_cast<std::int32_t>(curve.darkLimit))),
          centre(_mm256_set1_ps(curve.centre)), gain(_mm256_set1_ps(curve.gain)),
          lowSquare(_mm256_set1_ps(curve.lowSquare)), lowSquareDivisor(_mm256_set1_ps(curve.lowSquareDivisor)),
          lowSlope(_mm256_set1_ps(curve.lowSlope)), highSquare(_mm256_set1_ps(curve.highSquare)),
          highSquareDivisor(_mm256_set1_ps(curve.highSquareDivisor)), three(_mm256_set1_ps(3.0f)),
          hundred(_mm256_set1_ps(100.0f)), top(_mm256_castps_si256(_mm256_set1_ps(16384.0f))),
          highRatio(_mm256_set1_ps(curve.highRatio)), highRatioExact(curve.highRatioExact) {}

    // The amounts of eight levels 0..16383 of a curve that is not constant.
    __attribute__((target("avx2"))) __m256i operator()(__m256i level) const {
        // x: 16383 - level for a reversed table, the level else.
        const __m256i x = _mm256_xor_si256(level, flip);
        const __m256i belowBits = _mm256_cmpgt_epi32(darkLimit, x);
        const __m256 below = _mm256_castsi256_ps(belowBits);
        // Below b: z = x, z z (3b - c) / (b b) + z (2c / b - 3); from b on: z = y = x - b,
        // z z k / (e e) + (c + z 3).
        const __m256 z = _mm256_cvtepi32_ps(_mm256_blendv_epi8(_mm256_sub_epi32(x, darkLimit), x, belowBits));
        const __m256 quadratic =
            _mm256_div_ps(_mm256_mul_ps(_mm256_mul_ps(z, z), _mm256_blendv_ps(highSquare, lowSquare, below)),
                          _mm256_blendv_ps(highSquareDivisor, lowSquareDivisor, below));
        const __m256 slope = _mm256_mul_ps(z, _mm256_blendv_ps(three, lowSlope, below));
        const __m256 linear = _mm256_blendv_ps(_mm256_add_ps(slope, centre), slope, below);
        const __m256 l = _mm256_add_ps(quadratic, linear);
        // 0 < l < 16384, on the bits: a negative l or -0 is negative as an integer, a NaN
        // larger than 16384.
        const __m256i bits = _mm256_castps_si256(l);
        const __m256i inside =
            _mm256_and_si256(_mm256_cmpgt_epi32(bits, _mm256_setzero_si256()), _mm256_cmpgt_epi32(top, bits));
        const __m256i curved = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_mul_ps(gain, l), hundred));
        return _mm256_blendv_epi8(_mm256_blendv_epi8(amount, minus100, belowBits), curved, inside);
    }

    // operator() for levels whose x is at least the dark limit, where only the curve's upper
    // part applies: the same operations on those lanes without the choices between the parts
    // (with `highRatioExact` one multiply for the multiply and divide of the square).
    __attribute__((target("avx2"))) __m256i Above(__m256i level) const {
        const __m256i x = _mm256_xor_si256(level, flip);
        const __m256 z = _mm256_cvtepi32_ps(_mm256_sub_epi32(x, darkLimit));
        const __m256 square = _mm256_mul_ps(z, z);
        const __m256 quadratic = highRatioExact ? _mm256_mul_ps(square, highRatio)
                                                : _mm256_div_ps(_mm256_mul_ps(square, highSquare), highSquareDivisor);
        const __m256 l = _mm256_add_ps(quadratic, _mm256_add_ps(_mm256_mul_ps(z, three), centre));
        const __m256i bits = _mm256_castps_si256(l);
        const __m256i inside =
            _mm256_and_si256(_mm256_cmpgt_epi32(bits, _mm256_setzero_si256()), _mm256_cmpgt_epi32(top, bits));
        const __m256i curved = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_mul_ps(gain, l), hundred));
        return _mm256_blendv_epi8(amount, curved, inside);
    }

    __m256i amount;
    __m256i minus100;
    __m256i flip;
    // flip and the dark limit in 16-bit lanes.
    __m256i flip16;
    __m256i darkLimit16;
    __m256i darkLimit;
    __m256 centre;
    __m256 gain;
    __m256 lowSquare;
    __m256 lowSquareDivisor;
    __m256 lowSlope;
    __m256 highSquare;
    __m256 highSquareDivisor;
    __m256 three;
    __m256 hundred;
    __m256i top;
    __m256 highRatio;
    bool highRatioExact;
};

// Whether SCurve256 gives every entry of `table` (false without AVX2).
__attribute__((target("avx2"))) bool AmountCurveMatchesAVX2(const SAmountCurve& curve, const std::int32_t* table) {
    if (curve.constant)
        return std::all_of(table, table + kMaxLevel + 1, [&](std::int32_t a) { return a == curve.amount; });
    const SCurve256 amounts(curve);
    __m256i differs = _mm256_setzero_si256();
    for (int x = 0; x < kMaxLevel + 1; x += 8) {
        const __m256i level = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        differs = _mm256_or_si256(
            differs, _mm256_xor_si256(amounts(level), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + x))));
    }
    return _mm256_testz_si256(differs, differs) != 0;
}

// Whether SCurve256::Above gives the entry of `table` for every level whose x is at least the
// dark limit (the levels it is used for).
__attribute__((target("avx2"))) bool CurveAboveMatchesAVX2(const SAmountCurve& curve, const std::int32_t* table) {
    const SCurve256 amounts(curve);
    __m256i differs = _mm256_setzero_si256();
    for (int x = 0; x < kMaxLevel + 1; x += 8) {
        const __m256i level = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i below = _mm256_cmpgt_epi32(amounts.darkLimit, _mm256_xor_si256(level, amounts.flip));
        const __m256i wrong =
            _mm256_xor_si256(amounts.Above(level), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + x)));
        differs = _mm256_or_si256(differs, _mm256_andnot_si256(below, wrong));
    }
    return _mm256_testz_si256(differs, differs) != 0;
}

// The signed steps of eight pixels in 32-bit lanes: (f - e) amount[L] noise[d] / 25500,
// truncated toward zero, as the magnitude and the product whose sign it takes.
struct SStepLanes {
    __m256i magnitude;
    __m256i product;
};

// What StepLanes needs besides the pixels. With `ramp` above 0 the noise weights come from
// RampWeights instead of the table. A table of one value w (`constantWeight`, else -1) that
// divides 25500 (the full weight 255 of a noise limit 0) needs neither: (f - e) amount w / 25500
// truncates as (f - e) amount / (25500 / w), and `weightDivides` says the divisor is that.
// With `amountCurve` the amounts come from the curve instead of the table. Levels within
// `flat` all have its one amount.
struct SStepConstants {
    __attribute__((target("avx2"))) SStepConstants(const std::int32_t* amountTable, const SAmountCurve* amountCurve,
                                                   const SFlatAmounts& flat, const std::uint8_t* noiseTable,
                                                   std::int32_t rampStart, std::int32_t rampLength,
                                                   std::int32_t constantWeight, const SDivider& divide)
        : amount(amountTable), curve(amountCurve != nullptr ? *amountCurve : SAmountCurve{}),
          flatAmount(_mm256_set1_epi32(flat.amount)), flatFirst(_mm256_set1_epi16(static_cast<short>(flat.first))),
          flatSpan(_mm256_set1_epi16(static_cast<short>(flat.last - flat.first))),
          flatBound(_mm256_set1_epi16(static_cast<short>(kMaxLevel - (flat.last - flat.first)))), noise(noiseTable),
          ramp(rampLength), top(_mm256_set1_epi32(kMaxLevel)),
          lowByte(_mm256_set1_epi32(0xFF)), multiplier(_mm256_set1_epi32(static_cast<int>(divide.multiplier))),
          shift(_mm_cvtsi32_si128(divide.shift)), shiftOnly(divide.multiplier == 0),
          start(_mm256_set1_epi32(rampStart)), rampTop(_mm256_set1_epi32(rampLength)),
          narrowSteps(flat.narrowSteps), whole16(_mm256_set1_epi16(static_cast<short>(flat.whole))),
          cap16(_mm256_set1_epi16(static_cast<short>(flat.cap))),
          multiplier16(_mm256_set1_epi16(static_cast<short>(flat.multiplier))), shift16(_mm_cvtsi32_si128(flat.shift)),
          scaledSteps(flat.scaled), factor16(_mm256_set1_epi16(static_cast<short>(flat.factor))) {
        const SDivider byRamp(static_cast<std::uint32_t>(std::max(rampLength, 1)));
        rampMultiplier = _mm256_set1_epi32(static_cast<int>(byRamp.multiplier));
        rampShift = _mm_cvtsi32_si128(byRamp.shift);
        rampShiftOnly = byRamp.multiplier == 0;
        if (constantWeight > 0 && kStepScale % constantWeight == 0) {
            weightDivides = true;
            const SDivider byRest(static_cast<std::uint32_t>(kStepScale / constantWeight));
            multiplier = _mm256_set1_epi32(static_cast<int>(byRest.multiplier));
            shift = _mm_cvtsi32_si128(byRest.shift);
            shiftOnly = byRest.multiplier == 0;
        }
    }
    const std::int32_t* amount;
    SCurve256 curve;
    __m256i flatAmount;
    __m256i flatFirst;
    __m256i flatSpan;
    // 16383 - (last - first) of the flat run, for NarrowFlatBlocksAVX2's test.
    __m256i flatBound;
    const std::uint8_t* noise;
    std::int32_t ramp;
    bool weightDivides = false;
    __m256i top;
    __m256i lowByte;
    __m256i multiplier;
    __m128i shift;
    bool shiftOnly;
    __m256i start;
    __m256i rampTop;
    __m256i rampMultiplier;
    __m128i rampShift;
    bool rampShiftOnly;
    // The flat run's steps in 16-bit arithmetic (SFlatAmounts).
    bool narrowSteps;
    __m256i whole16;
    __m256i cap16;
    __m256i multiplier16;
    __m128i shift16;
    // The form of one high multiply (SFlatAmounts::scaled).
    bool scaledSteps;
    __m256i factor16;
};

// How StepLanes finds the noise weights: from the table, from RampWeights, or (a table of one
// value that divides 25500) none at all, the weight taken into the divisor.
enum class ENoiseWeights { kTable, kRamp, kConstant };
// How StepLanes finds the amounts: from the table, from the curve (from its upper part alone
// for levels at or above the dark limit), or (levels within the flat run of the table) the
// run's one amount.
enum class EAmounts { kTable, kCurve, kCurveAbove, kFlat };

// Whether the levels min(f, 16383) of sixteen pixels all take the curve's upper part (x at
// least the dark limit).
__attribute__((target("avx2"))) inline bool CurveAbove(const SCurve256& curve, const std::uint16_t* luma) {
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
    const __m256i x = _mm256_xor_si256(_mm256_min_epu16(f, _mm256_set1_epi16(kMaxLevel)), curve.flip16);
    // Both within 0..16383: a signed compare.
    const __m256i below = _mm256_cmpgt_epi16(curve.darkLimit16, x);
    return _mm256_testz_si256(below, below) != 0;
}

// Whether the levels min(f, 16383) of sixteen pixels all lie in the flat run of the amounts.
__attribute__((target("avx2"))) inline bool FlatAmounts(const SStepConstants& c, const std::uint16_t* luma) {
    const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma));
    const __m256i offset =
        _mm256_sub_epi16(_mm256_min_epu16(f, _mm256_set1_epi16(kMaxLevel)), c.flatFirst);
    // Unsigned: a level below the run wraps to a large offset.
    const __m256i inside = _mm256_cmpeq_epi16(_mm256_max_epu16(offset, c.flatSpan), c.flatSpan);
    return _mm256_movemask_epi8(inside) == -1;
}

// The levels min(f, 16383) of eight pixels in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i Levels(const SStepConstants& c, const std::uint16_t* luma) {
    return _mm256_min_epi32(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma))), c.top);
}

// StepLanes with the amounts `a` of the eight pixels' levels.
template <ENoiseWeights Weights>
__attribute__((target("avx2"))) inline SStepLanes StepLanesOf(const SStepConstants& c, const std::uint16_t* luma,
                                                              const std::uint16_t* blurred, __m256i a) {
    const __m256i f = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma)));
    const __m256i e = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blurred)));
    __m256i factor = a;
    if constexpr (Weights != ENoiseWeights::kConstant) {
        const __m256i level = _mm256_min_epi32(f, c.top);
        const __m256i difference = _mm256_min_epi32(_mm256_abs_epi32(_mm256_sub_epi32(level, e)), c.top);
        const __m256i w =
            Weights == ENoiseWeights::kRamp
                ? RampWeights(difference, c.start, c.rampTop, c.rampMultiplier, c.rampShift, c.rampShiftOnly)
                : _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(c.noise), difference, 1),
                                   c.lowByte);
        factor = _mm256_mullo_epi32(a, w);
    }
    const __m256i n = _mm256_mullo_epi32(_mm256_sub_epi32(f, e), factor);
    return SStepLanes{Quotients(_mm256_abs_epi32(n), c.multiplier, c.shift, c.shiftOnly), n};
}

template <ENoiseWeights Weights, EAmounts Amounts>
__attribute__((target("avx2"))) inline SStepLanes StepLanes(const SStepConstants& c, const std::uint16_t* luma,
                                                            const std::uint16_t* blurred) {
    __m256i a = c.flatAmount;
    if constexpr (Amounts == EAmounts::kTable)
        a = _mm256_i32gather_epi32(c.amount, Levels(c, luma), 4);
    else if constexpr (Amounts == EAmounts::kCurve)
        a = c.curve(Levels(c, luma));
    else if constexpr (Amounts == EAmounts::kCurveAbove)
        a = c.curve.Above(Levels(c, luma));
    return StepLanesOf<Weights>(c, luma, blurred, a);
}

// Sixteen samples moved up by `up` and down by `down` (16-bit steps of sixteen pixels, the
// words for these samples picked by `Pick` and `spread`), within 0..16383.
template <int Pick>
__attribute__((target("avx2"))) inline __m256i MoveSamples(__m256i v, __m256i up, __m256i down, __m256i spread,
                                                           __m256i top) {
    const __m256i add = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(up, Pick), spread);
    const __m256i sub = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(down, Pick), spread);
    return _mm256_min_epu16(_mm256_subs_epu16(_mm256_adds_epu16(v, add), sub), top);
}

// Sixteen samples, each below 32768, moved by signed 16-bit steps (saturated: a step beyond
// them moves any such sample to the end of the scale, as the full step would), picked as in
// MoveSamples, within 0..16383.
template <int Pick>
__attribute__((target("avx2"))) inline __m256i MoveSamplesSigned(__m256i v, __m256i steps, __m256i spread,
                                                                 __m256i top) {
    const __m256i step = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(steps, Pick), spread);
    return _mm256_min_epi16(_mm256_max_epi16(_mm256_adds_epi16(v, step), _mm256_setzero_si256()), top);
}

// How SharpenStepsLoopAVX2 stores the finished samples: as they are, or in the form of an
// SShiftedTarget (shifted, bytes swapped as its shuffle says) with plain or streaming stores.
enum class EStepStore { kPlain, kShifted, kShiftedStreaming };

// The form of an SShiftedTarget as vector constants.
struct SShiftedForm {
    __m128i shift;
    __m256i order;
};

template <EStepStore Store>
__attribute__((target("avx2"))) inline void StoreSamples(std::uint16_t* out, __m256i v, const SShiftedForm& form) {
    if constexpr (Store != EStepStore::kPlain)
        v = _mm256_shuffle_epi8(_mm256_sll_epi16(v, form.shift), form.order);
    if constexpr (Store == EStepStore::kShiftedStreaming)
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out), v);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

// The samples of sixteen pixels (from `in`) moved by their steps `low` (pixels 0-7) and
// `high` (8-15), stored at `out` as `Store` says.
template <EStepStore Store>
__attribute__((target("avx2"))) inline void MoveAndStoreSamples(const SStepLanes& low, const SStepLanes& high,
                                                               const std::uint16_t* in, std::uint16_t* out,
                                                               const SShiftedForm& stored) {
    // Words of the sixteen steps (in the order packus leaves them: pixels 0-3, 8-11 | 4-7,
    // 12-15) for the three output vectors: permq picks the pixels each half needs, pshufb
    // repeats each three times.
    const __m256i spread0 = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7,
                                             8, 9, 8, 9, 8, 9, 10, 11);
    const __m256i spread1 = _mm256_setr_epi8(2, 3, 2, 3, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 0, 1, 0, 1, 0, 1, 2, 3,
                                             2, 3, 2, 3, 4, 5, 4, 5);
    const __m256i spread2 = _mm256_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 12, 13,
                                             12, 13, 12, 13, 14, 15, 14, 15, 14, 15);
    const __m256i top16 = _mm256_set1_epi16(kMaxLevel);
    const __m256i signBits = _mm256_set1_epi16(static_cast<short>(0x8000));
    // Every input is read before anything is stored: source and output may be one line.
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16));
    const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
    __m256i x, y, z;
    if (_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(v0, v1), v2), signBits)) {
        // Samples below 32768 (all of a line within the scale): one signed step each, half
        // the shuffles.
        const __m256i steps = _mm256_packs_epi32(_mm256_sign_epi32(low.magnitude, low.product),
                                                 _mm256_sign_epi32(high.magnitude, high.product));
        x = MoveSamplesSigned<0x88>(v0, steps, spread0, top16);
        y = MoveSamplesSigned<0x5A>(v1, steps, spread1, top16);
        z = MoveSamplesSigned<0xDD>(v2, steps, spread2, top16);
    } else {
        const __m256i magnitude = _mm256_packus_epi32(low.magnitude, high.magnitude);
        const __m256i negative = _mm256_srai_epi16(_mm256_packs_epi32(low.product, high.product), 15);
        const __m256i up = _mm256_andnot_si256(negative, magnitude);
        const __m256i down = _mm256_and_si256(negative, magnitude);
        x = MoveSamples<0x88>(v0, up, down, spread0, top16);
        y = MoveSamples<0x5A>(v1, up, down, spread1, top16);
        z = MoveSamples<0xDD>(v2, up, down, spread2, top16);
    }
    StoreSamples<Store>(out, x, stored);
    StoreSamples<Store>(out + 16, y, stored);
    StoreSamples<Store>(out + 32, z, stored);
}

// SharpenStepsLoopAVX2's blocks of sixteen pixels from pixel `i` on, as long as a block's
// levels all lie in the flat run of the amounts and its blurred levels within 0..16383, with
// the flat run's 16-bit steps (SFlatAmounts), and either every step magnitude below 16384 or
// every sample within 0..16383: answers the first pixel of the block it stopped at (or of the
// last whole block's end).
//
// Within the block |f - e| = x is at most 16383. The 16-bit form r of the magnitude
// T = x A w / 25500 (truncated) is T wherever r is at most 16383, which BuildTables checks
// for every such x. Where all sixteen r are, the step s = +-T lies in -16383..16383 and the
// biased step s' = s + 49152 in 32769..65535, so that for any sample v the unsigned
// saturating add u = adds(v, s') is min(v + s + 49152, 65535): saturated exactly where
// v + s reaches 16383, which leaves 16383 after the unsigned saturating subtract of 49152,
// and below that u - 49152 saturated at 0 is max(v + s, 0). So subs(adds(v, s'), 49152) is
// clamp(v + s, 0, 16383) with two operations for the three of min, max and an add, and the
// samples need no test. A block with a larger r takes m = min(r, 16383) = min(T, 16383)
// where its samples are within 0..16383: T itself would take those as far, since v + 16383
// and v - 16383 already leave the scale.
//
// The test for a block: with b = 16383 - (last - first), adds(f - first, b) (16 bits,
// wrapping and then saturating) is at most 16383 exactly for the levels within the run, so
// that its bits 14 and 15 join those of the blurred levels and of r in one test.
template <bool Scaled, EStepStore Store>
__attribute__((target("avx2"))) int NarrowFlatBlocksAVX2(const SStepConstants& constants,
                                                        const std::uint16_t* luma, const std::uint16_t* blurred,
                                                        int i, int count, const std::uint16_t* source,
                                                        std::uint16_t* output, const SShiftedForm& form) {
    // Words of the sixteen biased steps for the three output vectors: the first takes pixels
    // 0-2 | 2-5 from the low half repeated, the second 5-7 | 8-10 from the steps as they
    // are, the third 10-13 | 13-15 from the high half repeated.
    const __m256i spread0 = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7,
                                             8, 9, 8, 9, 8, 9, 10, 11);
    const __m256i spread1 = _mm256_setr_epi8(10, 11, 10, 11, 12, 13, 12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 0, 1, 0,
                                             1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5);
    const __m256i spread2 = _mm256_setr_epi8(4, 5, 6, 7, 6, 7, 6, 7, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 12, 13,
                                             12, 13, 12, 13, 14, 15, 14, 15, 14, 15);
    const __m256i first = constants.flatFirst;
    const __m256i bound = constants.flatBound;
    const __m256i outside = _mm256_set1_epi16(static_cast<short>(0xC000));
    const __m256i top = _mm256_set1_epi16(kMaxLevel);
    const __m256i bias = _mm256_set1_epi16(static_cast<short>(0xC000));
    const __m256i whole = constants.whole16;
    const __m256i cap = constants.cap16;
    const __m256i multiplier = constants.multiplier16;
    const __m128i shift = constants.shift16;
    const __m256i factor = constants.factor16;
    const SShiftedForm stored = form;
    for (; i + 16 <= count; i += 16) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + i));
        const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blurred + i));
        const std::uint16_t* in = source + 3 * static_cast<std::size_t>(i);
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
        const __m256i run = _mm256_or_si256(_mm256_adds_epu16(_mm256_sub_epi16(f, first), bound), e);
        const __m256i difference = _mm256_sub_epi16(f, e);
        const __m256i x = _mm256_abs_epi16(difference);
        __m256i magnitude;
        if constexpr (Scaled) {
            magnitude = _mm256_mulhi_epu16(_mm256_slli_epi16(x, 2), factor);
        } else {
            const __m256i part = _mm256_srl_epi16(_mm256_mulhi_epu16(x, multiplier), shift);
            magnitude = _mm256_adds_epu16(_mm256_mullo_epi16(_mm256_min_epu16(x, cap), whole), part);
        }
        if (!_mm256_testz_si256(_mm256_or_si256(run, magnitude), outside)) {
            // A level outside the run, a blurred level above 16383, or a magnitude from 16384
            // on, which the block takes saturated where its samples are within the scale.
            if (!_mm256_testz_si256(_mm256_or_si256(_mm256_or_si256(v0, v1), _mm256_or_si256(v2, run)), outside))
                break;
            magnitude = _mm256_min_epu16(magnitude, top);
        }
        const __m256i steps = _mm256_add_epi16(_mm256_sign_epi16(magnitude, difference), bias);
        const __m256i s0 = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(steps, 0x44), spread0);
        const __m256i s1 = _mm256_shuffle_epi8(steps, spread1);
        const __m256i s2 = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(steps, 0xEE), spread2);
        std::uint16_t* out = output + 3 * static_cast<std::size_t>(i);
        StoreSamples<Store>(out, _mm256_subs_epu16(_mm256_adds_epu16(v0, s0), bias), stored);
        StoreSamples<Store>(out + 16, _mm256_subs_epu16(_mm256_adds_epu16(v1, s1), bias), stored);
        StoreSamples<Store>(out + 32, _mm256_subs_epu16(_mm256_adds_epu16(v2, s2), bias), stored);
    }
    return i;
}

// NarrowStepsAVX2 and AddStepsAVX2 in one pass, sixteen pixels at a time. The steps are
// narrowed to two 16-bit halves, the part above 0 and the part below (each saturated at
// 65535, which moves any 16-bit sample to the end of the scale as the full step would), so
// that the samples are moved with saturating 16-bit adds and subtracts. Blocks in the flat
// run take NarrowFlatBlocksAVX2 where its 16-bit steps are exact. The samples are stored as
// `Store` says (streaming: `output` on a 32-byte boundary). Answers the pixels done (all but
// the last count % 16).
template <ENoiseWeights Weights, EAmounts Amounts, EStepStore Store>
__attribute__((target("avx2"))) int SharpenStepsLoopAVX2(const SStepConstants& constants, const std::uint16_t* luma,
                                                         const std::uint16_t* blurred, int count,
                                                         const std::uint16_t* source, std::uint16_t* output,
                                                         const SShiftedForm& form) {
    // The form in a local, which the stores into `output` cannot change.
    const SShiftedForm stored = form;
    int i = 0;
    while (i + 16 <= count) {
        // Images have large areas whose levels all share the amount of the flat run (most of
        // the levels above the dark limit): these need no amounts looked up or computed.
        const bool flat = FlatAmounts(constants, luma + i);
        if (flat && constants.narrowSteps) {
            const int next =
                constants.scaledSteps
                    ? NarrowFlatBlocksAVX2<true, Store>(constants, luma, blurred, i, count, source, output, stored)
                    : NarrowFlatBlocksAVX2<false, Store>(constants, luma, blurred, i, count, source, output, stored);
            if (next != i) {
                i = next;
                continue;
            }
        }
        if (Amounts == EAmounts::kCurve && !flat && CurveAbove(constants.curve, luma + i)) {
            // Most levels of an image lie above the dark limit. Along a run of such blocks the
            // amounts of the next block are computed before the steps of this one, so that
            // the two long chains of operations overlap.
            const SCurve256& curve = constants.curve;
            __m256i low = curve.Above(Levels(constants, luma + i));
            __m256i high = curve.Above(Levels(constants, luma + i + 8));
            for (;;) {
                const int next = i + 16;
                const bool more =
                    next + 16 <= count && !FlatAmounts(constants, luma + next) && CurveAbove(curve, luma + next);
                __m256i nextLow = low, nextHigh = high;
                if (more) {
                    nextLow = curve.Above(Levels(constants, luma + next));
                    nextHigh = curve.Above(Levels(constants, luma + next + 8));
                }
                MoveAndStoreSamples<Store>(StepLanesOf<Weights>(constants, luma + i, blurred + i, low),
                                           StepLanesOf<Weights>(constants, luma + i + 8, blurred + i + 8, high),
                                           source + 3 * static_cast<std::size_t>(i),
                                           output + 3 * static_cast<std::size_t>(i), stored);
                i = next;
                if (!more)
                    break;
                low = nextLow;
                high = nextHigh;
            }
            continue;
        }
        SStepLanes low, high;
        if (flat) {
            low = StepLanes<Weights, EAmounts::kFlat>(constants, luma + i, blurred + i);
            high = StepLanes<Weights, EAmounts::kFlat>(constants, luma + i + 8, blurred + i + 8);
        } else {
            low = StepLanes<Weights, Amounts>(constants, luma + i, blurred + i);
            high = StepLanes<Weights, Amounts>(constants, luma + i + 8, blurred + i + 8);
        }
        MoveAndStoreSamples<Store>(low, high, source + 3 * static_cast<std::size_t>(i),
                                   output + 3 * static_cast<std::size_t>(i), stored);
        i += 16;
    }
    return i;
}

// SharpenStepsLoopAVX2 with the noise weights found as `constants` says.
template <EAmounts Amounts, EStepStore Store>
__attribute__((target("avx2"))) int SharpenStepsWeighedAVX2(const SStepConstants& constants,
                                                            const std::uint16_t* luma, const std::uint16_t* blurred,
                                                            int count, const std::uint16_t* source,
                                                            std::uint16_t* output, const SShiftedForm& form) {
    if (constants.weightDivides)
        return SharpenStepsLoopAVX2<ENoiseWeights::kConstant, Amounts, Store>(constants, luma, blurred, count, source,
                                                                              output, form);
    if (constants.ramp > 0)
        return SharpenStepsLoopAVX2<ENoiseWeights::kRamp, Amounts, Store>(constants, luma, blurred, count, source,
                                                                          output, form);
    return SharpenStepsLoopAVX2<ENoiseWeights::kTable, Amounts, Store>(constants, luma, blurred, count, source,
                                                                       output, form);
}

// SharpenStepsWeighedAVX2 with the amounts found as `curve` says (a constant curve is all one
// run).
template <EStepStore Store>
__attribute__((target("avx2"))) int SharpenStepsStoredAVX2(const SStepConstants& constants, const SAmountCurve* curve,
                                                           const std::uint16_t* luma, const std::uint16_t* blurred,
                                                           int count, const std::uint16_t* source,
                                                           std::uint16_t* output, const SShiftedForm& form) {
    if (curve == nullptr || curve->constant)
        return SharpenStepsWeighedAVX2<EAmounts::kTable, Store>(constants, luma, blurred, count, source, output,
                                                                form);
    return SharpenStepsWeighedAVX2<EAmounts::kCurve, Store>(constants, luma, blurred, count, source, output, form);
}

// NarrowStepsAVX2 and AddStepsAVX2 in one pass, sixteen pixels at a time, the pixels left over
// (and with a streaming target those before its first 32-byte boundary) from a block of their
// own where the line has one and the samples go into a target, else with the table.
// `constantWeight`: the one value of the noise table, else -1. With `curve` (which gives every
// entry of the amount table) the loop computes the amounts it does not find in the flat run.
// With `target` the samples go there in its form instead of into `output`.
__attribute__((target("avx2"))) void SharpenStepsAVX2(const std::uint16_t* luma, const std::uint16_t* blurred,
                                                      int count, const std::int32_t* amount,
                                                      const SAmountCurve* curve, const SFlatAmounts& flat,
                                                      const std::uint8_t* noise, std::int32_t rampStart,
                                                      std::int32_t ramp, std::int32_t constantWeight,
                                                      const SDivider& divide, const std::uint16_t* source,
                                                      std::uint16_t* output, const SShiftedTarget* target) {
    const SStepConstants constants(amount, curve, flat, noise, rampStart, ramp, constantWeight, divide);
    const int shift = target != nullptr ? target->shift : 0;
    const bool swap = target != nullptr && target->swap;
    if (target != nullptr)
        output = target->out;
    const auto step = [&](int i) {
        const int f = luma[i];
        const int e = blurred[i];
        const int level = std::min(f, kMaxLevel);
        const int difference = std::min(std::abs(level - e), kMaxLevel);
        const std::int32_t n = (f - e) * (amount[level] * noise[difference]);
        const std::uint32_t magnitude = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
        const auto q = static_cast<std::int32_t>(divide(magnitude));
        const std::int32_t moved = n < 0 ? -q : q;
        for (int k = 0; k < 3; ++k) {
            auto v = static_cast<std::uint16_t>(std::clamp(source[3 * i + k] + moved, 0, kMaxLevel) << shift);
            if (swap)
                v = static_cast<std::uint16_t>((v << 8) | (v >> 8));
            output[3 * i + k] = v;
        }
    };
    SShiftedForm form{_mm_cvtsi32_si128(shift),
                      swap ? _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4,
                                              7, 6, 9, 8, 11, 10, 13, 12, 15, 14)
                           : _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5,
                                              6, 7, 8, 9, 10, 11, 12, 13, 14, 15)};
    // Pixels begin..end - 1 of a target from the vector loop's block of sixteen from `from`,
    // made in a block of its own (the target is no line of the stage: the samples it is made
    // from stay as they are); without a whole block, one at a time.
    const auto steps = [&](int from, int begin, int end) {
        if (target == nullptr || count < 16) {
            for (int i = begin; i < end; ++i)
                step(i);
            return;
        }
        alignas(32) std::uint16_t block[48];
        const auto at = 3 * static_cast<std::size_t>(from);
        SharpenStepsStoredAVX2<EStepStore::kShifted>(constants, curve, luma + from, blurred + from, 16, source + at,
                                                     block, form);
        std::memcpy(output + 3 * static_cast<std::size_t>(begin), block + 3 * (begin - from),
                    6 * static_cast<std::size_t>(end - begin));
    };
    int first = 0;
    bool streaming = target != nullptr && target->streaming;
    if (streaming) {
        // The pixels up to a 32-byte boundary on their own: six bytes a pixel reach one
        // within sixteen pixels from any even address.
        while (first < 16 && (reinterpret_cast<std::uintptr_t>(output + 3 * first) & 31) != 0)
            ++first;
        streaming = first < 16;
        first = streaming ? std::min(first, count) : 0;
        if (first > 0)
            steps(0, 0, first);
    }
    const auto offset = 3 * static_cast<std::size_t>(first);
    int done = 0;
    if (target == nullptr)
        done = SharpenStepsStoredAVX2<EStepStore::kPlain>(constants, curve, luma, blurred, count, source, output, form);
    else if (streaming)
        done = SharpenStepsStoredAVX2<EStepStore::kShiftedStreaming>(constants, curve, luma + first, blurred + first,
                                                                     count - first, source + offset, output + offset,
                                                                     form);
    else
        done = SharpenStepsStoredAVX2<EStepStore::kShifted>(constants, curve, luma, blurred, count, source, output,
                                                            form);
    if (first + done < count)
        steps(count - 16, first + done, count);
    if (streaming)
        _mm_sfence();
}

#endif

// Each of the three samples of every pixel moved by its step, within 0..16383.
VECTOR_CLONES void AddSteps(const std::uint16_t* source, const std::int32_t* __restrict steps, int count,
                            std::uint16_t* output) {
    for (int i = 0; i < count; ++i) {
        const std::int32_t step = steps[i];
        const std::uint16_t* in = source + 3 * static_cast<std::size_t>(i);
        std::uint16_t* out = output + 3 * static_cast<std::size_t>(i);
        for (int k = 0; k < 3; ++k)
            out[k] = static_cast<std::uint16_t>(std::clamp(in[k] + step, 0, kMaxLevel));
    }
}

// The built-in conversions, for a stage made without a colour manager.
CColorManager* BuiltInColorManager() {
    static CColorManager manager;
    return &manager;
}
} // namespace

CSharpenAndBlur::CSharpenAndBlur(CColorManager* colorManager, std::uint32_t pixels,
                                 CImageCorrection* correction, ICaptureSharpenSource* imageData, float firstFactor,
                                 float secondFactor)
    : m_colorManager(colorManager), m_amountTable(std::make_unique<std::int32_t[]>(kLevels)),
      m_noiseTable(std::make_unique<std::uint8_t[]>(kLevels + kNoisePadding)) {
    Configure(pixels, correction, imageData, firstFactor, secondFactor, colorManager);
}

CSharpenAndBlur::CSharpenAndBlur(std::uint32_t width, CColorManager* colorManager, std::int32_t amount,
                                 std::int32_t darkLimit, std::int32_t noiseLimit, float sigmaLuma)
    : m_colorManager(colorManager), m_amount(amount),
      m_amountTable(std::make_unique<std::int32_t[]>(kLevels)), m_darkLimit(darkLimit),
      m_noiseLimit(noiseLimit), m_noiseTable(std::make_unique<std::uint8_t[]>(kLevels + kNoisePadding)),
      m_sigmaLuma(sigmaLuma), m_pixels(width) {
    BuildTables();
    Allocate();
}

CSharpenAndBlur::~CSharpenAndBlur() = default;

void CSharpenAndBlur::Configure(std::uint32_t width, CImageCorrection* correction, ICaptureSharpenSource* imageData,
                                float speedFactor, float scale, CColorManager* colorManager) {
    m_pixels = width;
    if (colorManager)
        m_colorManager = colorManager;
    m_amount = 0;
    m_darkLimit = kDefaultDarkLimit;
    m_noiseLimit = 0;
    m_sigmaLuma = 0.0f;
    m_sigmaChroma = 0.0f;
    m_negativeFilm = false;
    m_scale = std::min(scale, 1.0f);
    if (m_scale < 0.5f)
        m_scale = 0.5f - (0.5f - m_scale) / 2.0f;
    if (correction != nullptr) {
        if (scale > 0.8f && correction->m_applyCNFilter && debugValue[kNoColorNoiseDebugValue].load() == 0)
            m_sigmaChroma = static_cast<float>(correction->m_colorNoiseRadius) / 10.0f;
        m_sigmaLuma = static_cast<float>(correction->m_usmRadius) * m_scale / 10.0f;
        if (m_scale < 1.0f && m_sigmaLuma < 0.5f)
            m_sigmaLuma = 0.5f;
        if (correction->m_applyUSM) {
            m_amount = correction->m_usmAmount;
            // The deepest shadows the curves give out stay below the dark limit, so that
            // they are blurred lightly rather than sharpened.
            std::uint16_t floor[3];
            correction->GetShadowLimitOutput(m_colorManager, speedFactor, floor);
            const std::int32_t floorMean = (std::int32_t{floor[0]} + floor[1] + floor[2]) / 3;
            m_darkLimit = std::max<std::int32_t>({correction->m_usmDarkLimit * 64, floorMean, 0});
            m_noiseLimit = static_cast<std::int32_t>(correction->m_usmNoiseLimit) * 64;
        }
    }
    // In the image data's display mode the radius follows the output resolution and the
    // amount is fixed; otherwise scans are sharpened beyond the setting's amount.
    float radiusFactor = 0.0f, displayAmount = 0.0f;
    if (imageData != nullptr && imageData->GetCaptureSharpenParameters(radiusFactor, displayAmount)) {
        m_sigmaLuma = radiusFactor * m_scale;
        m_amount = static_cast<std::int32_t>(displayAmount);
    } else if (correction != nullptr && correction->GetSourceKind() == CImageCorrection::kSourceScanner) {
        m_amount += kScannerAmountRaise;
    }
    if (correction != nullptr)
        m_negativeFilm = correction->m_filmType == 1;
    BuildTables();
    Allocate();
}

void CSharpenAndBlur::BuildTables() {
    // Amount per luminance level: -100 (a light blur) in the deepest shadows, 0 at the dark
    // limit, close to the amount at white.
    SAmountCurve curve;
    curve.amount = m_amount;
    curve.reversed = m_negativeFilm;
    if (m_amount <= 0) {
        std::fill(m_amountTable.get(), m_amountTable.get() + kLevels, m_amount);
        curve.constant = true;
    } else {
        const float b = static_cast<float>(std::min<std::int32_t>(m_darkLimit, kMaxLevel));
        const float c = std::clamp(1638400.0f / static_cast<float>(m_amount + 100), 1000.0f, 10000.0f);
        const float g = static_cast<float>(m_amount + 100) / 16384.0f;
        const float e = static_cast<float>(kMaxLevel) - b;
        curve.darkLimit = b;
        curve.centre = c;
        curve.gain = g;
        curve.lowSquare = 3.0f * b - c;
        curve.lowSquareDivisor = b * b;
        curve.lowSlope = 2.0f * c / b - 3.0f;
        curve.highSquare = (static_cast<float>(kMaxLevel) - c) - 3.0f * e;
        curve.highSquareDivisor = e * e;
        for (int x = 0; x < kLevels; ++x) {
            const float fx = static_cast<float>(x);
            float l = 0.0f;
            if (fx < b) {
                l = fx * fx * (3.0f * b - c) / (b * b) + fx * (2.0f * c / b - 3.0f);
            } else {
                const float y = fx - b;
                l = c + 3.0f * y;
                if (e > 0.0f)
                    l += y * y * ((static_cast<float>(kMaxLevel) - c) - 3.0f * e) / (e * e);
            }
            if (l > 0.0f && l < 16384.0f)
                m_amountTable[x] = static_cast<std::int32_t>(g * l - 100.0f);
            else
                m_amountTable[x] = fx < b ? -100 : m_amount;
        }
    }
    if (m_negativeFilm)
        std::reverse(m_amountTable.get(), m_amountTable.get() + kLevels);
    m_largestAmount = 0;
    for (int x = 0; x < kLevels; ++x)
        m_largestAmount = std::max(m_largestAmount, std::abs(m_amountTable[x]));
    // The longest run of levels with one amount (the first of equal length).
    m_flatAmounts = SFlatAmounts{0, 0, m_amountTable[0]};
    for (int first = 0; first < kLevels;) {
        int last = first;
        while (last + 1 < kLevels && m_amountTable[last + 1] == m_amountTable[first])
            ++last;
        if (last - first > m_flatAmounts.last - m_flatAmounts.first)
            m_flatAmounts = SFlatAmounts{first, last, m_amountTable[first]};
        first = last + 1;
    }
    // The vector steps compute the amounts where that gives the table exactly (without the
    // quadratic above the dark limit, e = 0, the curve has another form): checked with each
    // vector form the processor has, AVX-512 and AVX2.
    m_amountCurve.reset();
    if (curve.constant || curve.highSquareDivisor > 0.0f) {
#if defined(__x86_64__) && defined(__GNUC__)
        const bool avx512 = HasAVX512();
        const bool avx2 = HasAvx2();
        if ((avx512 || avx2) && (!avx512 || AmountCurveMatches(curve, m_amountTable.get())) &&
            (!avx2 || AmountCurveMatchesAVX2(curve, m_amountTable.get()))) {
            m_amountCurve = std::make_unique<SAmountCurve>(curve);
            // The upper part's square by one multiply where that gives the same amounts.
            SAmountCurve ratio = curve;
            ratio.highRatioExact = true;
            ratio.highRatio = curve.highSquare / curve.highSquareDivisor;
            if (avx2 && !curve.constant && CurveAboveMatchesAVX2(ratio, m_amountTable.get()))
                *m_amountCurve = ratio;
        }
#endif
    }

    // Noise weight per luminance difference: 0 below the ramp, 255 from the limit on.
    const int limit = m_noiseLimit;
    int ramp = limit / 4;
    const int rampDebug = debugValue[kNoiseRampDebugValue].load();
    if (rampDebug != 0)
        ramp = rampDebug * ramp / 10;
    else if (limit < 512)
        ramp = 128;
    for (int d = 0; d < kLevels; ++d) {
        int weight = 255;
        if (d < limit - ramp)
            weight = 0;
        else if (d < limit && ramp > 0)
            weight = (d + ramp - limit) * 255 / ramp;
        m_noiseTable[d] = static_cast<std::uint8_t>(weight);
    }
    // A table of one weight (a noise limit 0: the full weight everywhere) needs no weights in
    // the vector step at all.
    m_noiseConstant = std::all_of(m_noiseTable.get(), m_noiseTable.get() + kLevels,
                                  [this](std::uint8_t w) { return w == m_noiseTable[0]; })
                          ? m_noiseTable[0]
                          : -1;
    FindNarrowFlatSteps();
    // The table as min(max(d - start, 0), ramp) x 255 / ramp, where that holds for every
    // entry: the vector step computes the weights instead of looking them up.
    m_noiseRampStart = ramp > 0 ? limit - ramp : std::max(limit, limit - ramp) - 1;
    m_noiseRamp = std::max(ramp, 1);
    for (int d = 0; d < kLevels && m_noiseRamp > 0; ++d) {
        const std::int64_t t = std::clamp<std::int64_t>(std::int64_t{d} - m_noiseRampStart, 0, m_noiseRamp);
        if (t * 255 / m_noiseRamp != m_noiseTable[d] || std::int64_t{m_noiseRamp} * 255 > 0x7FFFFFFF)
            m_noiseRamp = 0;
    }

    // Kernels: the taps where either Gaussian is above a tenth, at least three.
    std::array<std::int32_t, kMaxTaps> luma{};
    std::array<std::int32_t, kMaxTaps> chroma{};
    int first = kMaxTaps;
    int last = -1;
    for (int x = -4; x <= 4; ++x) {
        luma[x + 4] = static_cast<std::int32_t>(Gaussian(x, m_sigmaLuma) * 10000.0f);
        chroma[x + 4] = static_cast<std::int32_t>(Gaussian(x, m_sigmaChroma) * 10000.0f);
        if (luma[x + 4] > 1000 || chroma[x + 4] > 1000) {
            first = std::min(first, x + 4);
            last = x + 4;
        }
    }
    if (last - first + 1 < 3) {
        first = 3;
        last = 5;
    }
    m_taps = last - first + 1;
    m_halfWidth = (m_taps - 1) / 2;
    m_kernelLuma.fill(0);
    m_kernelChroma.fill(0);
    std::copy(luma.begin() + first, luma.begin() + last + 1, m_kernelLuma.begin());
    std::copy(chroma.begin() + first, chroma.begin() + last + 1, m_kernelChroma.begin());
    const auto sum = [this](const CAlignedKernel& kernel) {
        std::uint32_t total = 0;
        for (int j = 0; j < m_taps; ++j)
            total += static_cast<std::uint32_t>(kernel[j]);
        return total;
    };
    m_sumLuma = sum(m_kernelLuma);
    m_sumChroma = sum(m_kernelChroma);
    if (ChromaOn()) {
        // Both kernels to the larger sum, so that the two passes keep one scale.
        const bool lumaSmaller = m_sumLuma < m_sumChroma;
        auto& smaller = lumaSmaller ? m_kernelLuma : m_kernelChroma;
        const std::uint32_t larger = std::max(m_sumLuma, m_sumChroma);
        const float ratio = static_cast<float>(larger) / static_cast<float>(std::min(m_sumLuma, m_sumChroma));
        for (int j = 0; j < m_taps; ++j)
            smaller[j] = static_cast<std::int32_t>(static_cast<float>(smaller[j]) * ratio);
        m_sumLuma = m_sumChroma = larger;
        const std::int32_t centre = std::max(m_kernelLuma[m_halfWidth], m_kernelChroma[m_halfWidth]);
        if (centre > 65500) {
            const float shrink = 65000.0f / static_cast<float>(centre);
            for (int j = 0; j < m_taps; ++j) {
                m_kernelLuma[j] = static_cast<std::int32_t>(static_cast<float>(m_kernelLuma[j]) * shrink);
                m_kernelChroma[j] = static_cast<std::int32_t>(static_cast<float>(m_kernelChroma[j]) * shrink);
            }
            m_sumLuma = sum(m_kernelLuma);
            m_sumChroma = sum(m_kernelChroma);
        }
    }
#if defined(__x86_64__) && defined(__GNUC__)
    // FilterLineBoth's constants, found once rather than for every line.
    m_threeTapFound = !ChromaOn() && m_taps == 3 && m_sumLuma <= kMaxExactSum &&
                      FindThreeTapMean(m_kernelLuma.data(), SDivider(m_sumLuma), m_threeTapMean);
#endif
    m_tablesStale = true;
}

void CSharpenAndBlur::FindNarrowFlatSteps() {
    // In the flat run with one noise weight w the step magnitude is x A w / 25500 (x = |f - e|,
    // truncated), which is x whole + x rest / 25500 with whole and rest the quotient and
    // remainder of A w / 25500. The second part is tried as a 16-bit high multiply and the
    // finest shift that keeps the multiplier below 65536, against every x below 32768 (steps
    // from 32767 on move every sample below 32768 to the end of the scale alike, so they are
    // compared up to that), and for x up to 16383 unsaturated wherever the sum (saturated at
    // 65535, as the vector adds it) is at most 16383.
    SFlatAmounts& flat = m_flatAmounts;
    flat.narrowSteps = false;
    flat.scaled = false;
    if (m_noiseConstant < 0 || flat.amount < 0)
        return;
    constexpr std::int64_t kLargest = 32767;
    const std::int64_t scaled = std::int64_t{flat.amount} * m_noiseConstant;
    const std::int64_t whole = scaled / kStepScale;
    const std::int64_t rest = scaled % kStepScale;
    if (whole > kLargest)
        return;
    // min(x, cap) times whole stays below 65536 and passes 32767 wherever x times whole does.
    const std::int64_t cap = whole > 0 ? kLargest / whole + 1 : 0;
    for (int shift = 15; shift >= 0; --shift) {
        const std::int64_t multiplier = (rest * (std::int64_t{1} << (16 + shift)) + kStepScale - 1) / kStepScale;
        if (multiplier > 65535)
            continue;
        bool exact = true;
        for (std::int64_t x = 0; x <= kLargest && exact; ++x) {
            const std::int64_t sum = std::min(x, cap) * whole + ((x * multiplier) >> (16 + shift));
            const std::int64_t steps = x * scaled / kStepScale;
            exact = std::min(sum, kLargest) == std::min(steps, kLargest) &&
                    (x > kMaxLevel || std::min<std::int64_t>(sum, 65535) > kMaxLevel || sum == steps);
        }
        if (exact) {
            flat.narrowSteps = true;
            flat.whole = static_cast<std::uint16_t>(whole);
            flat.cap = static_cast<std::uint16_t>(cap);
            flat.multiplier = static_cast<std::uint16_t>(multiplier);
            flat.shift = shift;
            FindScaledFlatSteps();
        }
        return;
    }
}

void CSharpenAndBlur::FindScaledFlatSteps() {
    // The step magnitude x A w / 25500 as one high multiply of 4x (below 65536 for x up to
    // 16383) by the factor A w 16384 / 25500 rounded up, saturated at 16383, checked against
    // every x up to 16383, and unsaturated wherever the product is at most 16383.
    SFlatAmounts& flat = m_flatAmounts;
    flat.scaled = false;
    constexpr std::int64_t kTop = kMaxLevel;
    const std::int64_t scaled = std::int64_t{flat.amount} * m_noiseConstant;
    const std::int64_t factor = (scaled * 16384 + kStepScale - 1) / kStepScale;
    if (factor > 65535)
        return;
    for (std::int64_t x = 0; x <= kTop; ++x) {
        const std::int64_t product = (4 * x * factor) >> 16;
        const std::int64_t exact = x * scaled / kStepScale;
        if (std::min(product, kTop) != std::min(exact, kTop) || (product <= kTop && product != exact))
            return;
    }
    flat.scaled = true;
    flat.factor = static_cast<std::uint16_t>(factor);
}

void CSharpenAndBlur::Allocate() {
    const std::size_t pixels = m_pixels;
    // Vector row passes load whole 16-byte groups from the start of each block of eight
    // pixels, up to 3W + 45 values; the padded lines hold at least 3W + 48.
    // Each input ring line starts where its margin before the first pixel ends on a cache line
    // (the line the luminance is written to and read from), up to a line's alignment later.
    const std::size_t margin = static_cast<std::size_t>(m_halfWidth) * static_cast<std::size_t>(RecordWords());
    const std::size_t lead = (kLineAlignWords - margin % kLineAlignWords) % kLineAlignWords;
    const std::size_t inputWords =
        AlignedWords(std::max((pixels + kMarginPixels) * 3, pixels * 3 + 48) + kLineAlignWords);
    const std::size_t lineWords = AlignedWords(pixels * 3);
    const std::size_t needed = kMaxTaps * (inputWords + 2 * lineWords) + 2 * lineWords;
    if (needed > m_storageWords) {
        // Room to start the first line on a cache line.
        m_storage = std::make_unique<std::uint16_t[]>(needed + kLineAlignWords);
        m_storageWords = needed;
        m_steps = std::make_unique<std::int32_t[]>(pixels + 1);
    }
    const auto address = reinterpret_cast<std::uintptr_t>(m_storage.get());
    constexpr std::uintptr_t kLineBytes = kLineAlignWords * 2;
    std::uint16_t* next = m_storage.get() + ((kLineBytes - address % kLineBytes) % kLineBytes) / 2;
    for (int slot = 0; slot < kMaxTaps; ++slot) {
        m_inputRing[slot] = next + lead;
        next += inputWords;
        m_sourceRing[slot] = next;
        next += lineWords;
        m_hRing[slot] = next;
        next += lineWords;
    }
    m_lineOut = next;
    next += lineWords;
    m_lastLine = next;
    Restart();
}

void CSharpenAndBlur::Restart() {
    m_ringIndex = 0;
    m_linesReceived = 0;
}

bool CSharpenAndBlur::TakeLine(const std::uint16_t* input, bool blurAfter) {
    const int count = static_cast<int>(m_pixels);
    const int words = RecordWords();
    std::uint16_t* ring = m_inputRing[m_ringIndex];
    std::uint16_t* line = ring + static_cast<std::size_t>(m_halfWidth) * words;
    CColorManager* manager = m_colorManager != nullptr ? m_colorManager : BuiltInColorManager();
    if (ChromaOn()) {
        SplitLumaChroma(manager, count, input, reinterpret_cast<std::int16_t*>(line), m_sourceRing[m_ringIndex]);
    } else {
        if (input != m_sourceRing[m_ringIndex])
            std::memcpy(m_sourceRing[m_ringIndex], input, static_cast<std::size_t>(count) * 6);
        manager->LineToLuminance(nullptr, input, line, count);
    }
    // Repeated edge pixels as the margins.
    if (count > 0) {
        for (int k = 0; k < m_halfWidth; ++k) {
            std::memcpy(ring + static_cast<std::size_t>(k) * words, line, static_cast<std::size_t>(words) * 2);
            std::memcpy(line + static_cast<std::size_t>(count + k) * words,
                        line + static_cast<std::size_t>(count - 1) * words, static_cast<std::size_t>(words) * 2);
        }
    }
    if (blurAfter && FilterLineBoth())
        return true;
    FilterLineSharpen();
    return false;
}

bool CSharpenAndBlur::FilterLineBoth() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The luminance road of a three-tap kernel with AVX2 (m_threeTapFound: BuildTables found
    // its constants, chroma filtering off), where the stage would take the AVX2 passes, and
    // the two older lines' values are at most 16383.
    if (!m_threeTapFound || !m_useAVX2 || !HasAvx2() || (m_useAVX512 && HasAVX512()))
        return false;
    const std::size_t older = (m_ringIndex + 1u) % 3u;
    const std::size_t middle = (m_ringIndex + 2u) % 3u;
    if (!m_hRingBelow16384[older] || !m_hRingBelow16384[middle])
        return false;
    const bool below16384 = BothThreeTapPassesAVX2(m_inputRing[m_ringIndex], m_hRing[older], m_hRing[middle],
                                                   static_cast<int>(m_pixels), m_threeTapMean, m_hRing[m_ringIndex],
                                                   m_lineOut) <= kMaxLevel;
    if (!below16384) {
        // A value above 16383 in the line: both passes again, the way that takes it.
        FilterLineSharpen();
        FilterLineBlur();
        return true;
    }
    m_hRingBelow16384[m_ringIndex] = true;
    return true;
#else
    return false;
#endif
}

void CSharpenAndBlur::FilterLineSharpen() {
    const std::uint16_t* source = m_inputRing[m_ringIndex];
    std::uint16_t* out = m_hRing[m_ringIndex];
    const int count = static_cast<int>(m_pixels);
    const int taps = m_taps;
    const SDivider byLuma(m_sumLuma);
    const SDivider byChroma(m_sumChroma);
    if (!ChromaOn() && m_sumLuma <= kMaxExactSum) {
        // Tap j reads the line shifted by j pixels.
        const std::uint16_t* rows[kMaxTaps];
        for (int j = 0; j < taps; ++j)
            rows[j] = source + j;
        // The middle row holds every value of the padded line. A weighted mean is no larger
        // than its largest value: the bound found holds for `out` too.
        m_hRingBelow16384[m_ringIndex] = WeightedSum(rows, m_kernelLuma.data(), taps, count, byLuma,
                                                     m_useAVX512, m_useAVX2, false, true, out);
        return;
    }
    const std::uint32_t lumaSum = std::max<std::uint32_t>(m_sumLuma, 1);
    const std::uint32_t chromaSum = std::max<std::uint32_t>(m_sumChroma, 1);
    const bool exact = m_sumLuma <= kMaxExactSum && m_sumChroma <= kMaxExactSum;
    const int words = RecordWords();
    for (int i = 0; i < count; ++i) {
        std::uint32_t sums[3] = {0, 0, 0};
        for (int j = 0; j < taps; ++j) {
            const std::uint16_t* record = source + words * (i + j);
            sums[0] += static_cast<std::uint32_t>(m_kernelLuma[j]) * record[0];
            if (words == 3) {
                sums[1] += static_cast<std::uint32_t>(m_kernelChroma[j]) * record[1];
                sums[2] += static_cast<std::uint32_t>(m_kernelChroma[j]) * record[2];
            }
        }
        std::uint16_t* target = out + words * i;
        target[0] = static_cast<std::uint16_t>(exact ? byLuma(sums[0]) : sums[0] / lumaSum);
        if (words == 3) {
            target[1] = static_cast<std::uint16_t>(exact ? byChroma(sums[1]) : sums[1] / chromaSum);
            target[2] = static_cast<std::uint16_t>(exact ? byChroma(sums[2]) : sums[2] / chromaSum);
        }
    }
}

void CSharpenAndBlur::FilterLineBlur() {
    const int taps = m_taps;
    for (int j = 0; j < taps; ++j)
        m_orderedInput[j] = m_hRing[(m_ringIndex + 1 + j) % taps];
    const int count = static_cast<int>(m_pixels);
    const SDivider byLuma(m_sumLuma);
    const SDivider byChroma(m_sumChroma);
    if (!ChromaOn() && m_sumLuma <= kMaxExactSum) {
        const bool below16384 =
            std::all_of(m_hRingBelow16384.begin(), m_hRingBelow16384.begin() + taps, [](bool b) { return b; });
        WeightedSum(m_orderedInput.data(), m_kernelLuma.data(), taps, count, byLuma, m_useAVX512, m_useAVX2,
                    below16384, false, m_lineOut);
        return;
    }
    const std::uint32_t lumaSum = std::max<std::uint32_t>(m_sumLuma, 1);
    const std::uint32_t chromaSum = std::max<std::uint32_t>(m_sumChroma, 1);
    const bool exact = m_sumLuma <= kMaxExactSum && m_sumChroma <= kMaxExactSum;
    const int words = RecordWords();
    for (int i = 0; i < words * count; i += words) {
        std::uint32_t sums[3] = {0, 0, 0};
        for (int j = 0; j < taps; ++j) {
            const std::uint16_t* record = m_orderedInput[j] + i;
            sums[0] += static_cast<std::uint32_t>(m_kernelLuma[j]) * record[0];
            if (words == 3) {
                sums[1] += static_cast<std::uint32_t>(m_kernelChroma[j]) * record[1];
                sums[2] += static_cast<std::uint32_t>(m_kernelChroma[j]) * record[2];
            }
        }
        m_lineOut[i] = static_cast<std::uint16_t>(exact ? byLuma(sums[0]) : sums[0] / lumaSum);
        if (words == 3) {
            m_lineOut[i + 1] = static_cast<std::uint16_t>(exact ? byChroma(sums[1]) : sums[1] / chromaSum);
            m_lineOut[i + 2] = static_cast<std::uint16_t>(exact ? byChroma(sums[2]) : sums[2] / chromaSum);
        }
    }
}

void CSharpenAndBlur::WriteOutput(std::uint16_t* output) {
    const SShiftedTarget* final = m_finalTarget;
    WriteLine(output, final);
    // The forms that wrote `output` leave it to be put into the target.
    if (final != nullptr && !m_finalWritten) {
        StoreShiftedSamples(output, *final, static_cast<std::size_t>(m_pixels) * 3);
        m_finalWritten = true;
    }
}

void CSharpenAndBlur::WriteLine(std::uint16_t* output, const SShiftedTarget* final) {
    const int count = static_cast<int>(m_pixels);
    const int words = RecordWords();
    const int centre = (m_ringIndex + m_taps - m_halfWidth) % m_taps;
    const std::uint16_t* luma = m_inputRing[centre] + static_cast<std::size_t>(m_halfWidth) * words;
    const std::uint16_t* source = m_sourceRing[centre];
    bool sharpen = m_amount != 0;
    if (ChromaOn()) {
        CColorManager* manager = m_colorManager != nullptr ? m_colorManager : BuiltInColorManager();
        MergeLumaChroma(manager, count, m_sourceRing[centre], reinterpret_cast<const std::int16_t*>(m_lineOut),
                        output);
        source = output;
        sharpen = m_amount > 0;
    }
    if (!sharpen) {
        if (final != nullptr) {
            StoreShiftedSamples(source, *final, static_cast<std::size_t>(count) * 3);
            m_finalWritten = true;
        } else if (output != source) {
            std::memcpy(output, source, static_cast<std::size_t>(count) * 6);
        }
        return;
    }
    const std::int32_t* amount = m_amountTable.get();
    const std::uint8_t* noise = m_noiseTable.get();
    const std::uint16_t* blurred = m_lineOut;
    std::int32_t* steps = m_steps.get();
    // The step of each pixel: (f - e) amount[L] noise[d] / 25500, truncated toward zero,
    // with f the pixel's luminance, e its blurred luminance, L = min(f, 16383) and
    // d = min(|L - e|, 16383).
    if (m_largestAmount <= kLargestNarrowAmount) {
        // |f - e| x amount x noise stays below 2^31: 32-bit arithmetic, the division an
        // exact multiply and shift.
        static const SDivider byStepScale(kStepScale);
        if (words == 1 && m_useAVX512 && HasAVX512()) {
            SSharpenStepTables tables;
            tables.curve = m_amountCurve.get();
            tables.amount = amount;
            tables.noise = noise;
            tables.rampStart = m_noiseRampStart;
            tables.ramp = m_noiseRamp;
            tables.stepScale = SExactDivision{byStepScale.multiplier, byStepScale.shift};
            if (m_noiseConstant > 0 && kStepScale % m_noiseConstant == 0) {
                // A table of one weight that divides the scale goes into the divisor (25500
                // over a weight up to 255 is no power of two either).
                const SDivider folded(static_cast<std::uint32_t>(kStepScale / m_noiseConstant));
                tables.weightFolded = true;
                tables.stepScale = SExactDivision{folded.multiplier, folded.shift};
            }
            tables.scratch = reinterpret_cast<std::int16_t*>(steps);
            SharpenStepsAVX512(luma, blurred, count, tables, source, output);
            return;
        }
        if (words == 1 && m_useAVX2 && HasAvx2()) {
            SharpenStepsAVX2(luma, blurred, count, amount, m_amountCurve.get(), m_flatAmounts, noise,
                             m_noiseRampStart, m_noiseRamp, m_noiseConstant, byStepScale, source, output, final);
            m_finalWritten = final != nullptr;
            return;
        }
        if (words == 1 && HasSse2()) {
            // A table of one weight that divides the scale goes into the divisor, as in the
            // AVX2 step.
            const bool folded = m_noiseConstant > 0 && kStepScale % m_noiseConstant == 0;
            const SDivider divisor(folded ? static_cast<std::uint32_t>(kStepScale / m_noiseConstant)
                                          : static_cast<std::uint32_t>(kStepScale));
            SSse2StepSetup setup;
            setup.amount = amount;
            setup.noise = noise;
            setup.weightFolded = folded;
            setup.multiplier = divisor.multiplier;
            setup.shift = divisor.shift;
            setup.scratch = steps;
            SharpenStepsSSE2(luma, blurred, count, setup, source, output);
            return;
        }
        if (words == 1) {
            NarrowSteps(luma, blurred, count, amount, noise, byStepScale, steps);
        } else {
            for (int i = 0; i < count; ++i) {
                const int f = luma[3 * static_cast<std::size_t>(i)];
                const int e = blurred[3 * static_cast<std::size_t>(i)];
                const int level = std::min(f, kMaxLevel);
                const int difference = std::min(std::abs(level - e), kMaxLevel);
                const std::int32_t n = (f - e) * (amount[level] * noise[difference]);
                const std::uint32_t magnitude = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
                const auto q = static_cast<std::int32_t>(byStepScale(magnitude));
                steps[i] = n < 0 ? -q : q;
            }
        }
    } else {
        for (int i = 0; i < count; ++i) {
            const int f = luma[static_cast<std::size_t>(i) * words];
            const int e = blurred[static_cast<std::size_t>(i) * words];
            const int level = std::min(f, kMaxLevel);
            const int difference = std::min(std::abs(level - e), kMaxLevel);
            steps[i] = static_cast<std::int32_t>(static_cast<std::int64_t>(f - e) * amount[level] *
                                                 noise[difference] / kStepScale);
        }
    }
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasAvx2()) {
        AddStepsAVX2(source, steps, count, output);
        return;
    }
    if (HasSse2()) {
        AddStepsSSE2(source, steps, count, output);
        return;
    }
#endif
    AddSteps(source, steps, count, output);
}

bool CSharpenAndBlur::ProcessLine(const std::uint16_t* input, std::uint16_t* output) {
    if (m_amount == 0 && !ChromaOn()) {
        if (input == nullptr)
            return false;
        if (output != nullptr && m_finalTarget != nullptr) {
            StoreShiftedSamples(input, *m_finalTarget, static_cast<std::size_t>(m_pixels) * 3);
            m_finalWritten = true;
        } else if (output != nullptr && input != output) {
            std::memcpy(output, input, static_cast<std::size_t>(m_pixels) * 6);
        }
        return output != nullptr;
    }
    if (input == nullptr) {
        // Flushing: the bottom line repeated below the image. Without chroma filtering the
        // source ring still holds it, in the slot before this one.
        if (m_linesReceived == 0)
            return false;
        input = ChromaOn() ? m_lastLine : m_sourceRing[(m_ringIndex + m_taps - 1) % m_taps];
    } else if (ChromaOn()) {
        std::memcpy(m_lastLine, input, static_cast<std::size_t>(m_pixels) * 6);
    }
    const bool write = m_linesReceived >= m_halfWidth && output != nullptr;
    const bool blurred = TakeLine(input, write);
    if (m_linesReceived == 0) {
        // The top line repeated above the image.
        for (int k = 0; k < m_halfWidth; ++k) {
            m_ringIndex = static_cast<std::uint16_t>((m_ringIndex + 1) % m_taps);
            TakeLine(input, false);
        }
    }
    bool written = false;
    if (write) {
        if (!blurred)
            FilterLineBlur();
        WriteOutput(output);
        written = true;
    }
    ++m_linesReceived;
    m_ringIndex = static_cast<std::uint16_t>((m_ringIndex + 1) % m_taps);
    return written;
}

std::uint16_t* CSharpenAndBlur::GetNextInputLine(std::uint32_t pixels) const {
    // Only the luminance road keeps the line as it came; a stage without sharpening or blur
    // takes no lines.
    if (ChromaOn() || m_amount == 0 || pixels > m_pixels)
        return nullptr;
    return m_sourceRing[m_ringIndex];
}

std::uint16_t CSharpenAndBlur::GetLineDelay() const {
    if (m_amount == 0 && !ChromaOn())
        return 0;
    return static_cast<std::uint16_t>(m_halfWidth);
}
