#include "kernels/SharpenLinesAVX512.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define AVX512_TARGET __attribute__((target("avx512f,avx512bw,avx512vl")))
#endif

namespace {
constexpr int kMaxLevel = 16383;
constexpr int kMaxTaps = 9;

std::uint32_t Divide(std::uint32_t n, SExactDivision divisor) {
    if (divisor.multiplier == 0)
        return n >> divisor.shift;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * divisor.multiplier) >> 32) >>
           divisor.shift;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Sixteen values below 2^31 divided as Divide does.
struct SDivision512 {
    AVX512_TARGET explicit SDivision512(SExactDivision divisor)
        : divisor(divisor), multiplier(_mm512_set1_epi32(static_cast<int>(divisor.multiplier))),
          shift(_mm_cvtsi32_si128(divisor.shift)), shiftOnly(divisor.multiplier == 0) {}
    AVX512_TARGET __m512i operator()(__m512i n) const { return shiftOnly ? Shifted(n) : Multiplied(n); }
    // The two forms, for a caller that knows which one it has.
    AVX512_TARGET __m512i Shifted(__m512i n) const { return _mm512_srl_epi32(n, shift); }
    AVX512_TARGET __m512i Multiplied(__m512i n) const {
        const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(n, multiplier), 32);
        const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(n, 32), multiplier);
        return _mm512_srl_epi32(_mm512_mask_blend_epi32(0xAAAA, even, odd), shift);
    }
    SExactDivision divisor;
    __m512i multiplier;
    __m128i shift;
    bool shiftOnly;
};

// SAmountCurve as vectors. The tests and choices run on integers (the levels and the dark
// limit are whole numbers, and positive floats order as their bit patterns), so that only
// the curve's own arithmetic is left to the floating-point units.
struct SCurve512 {
    AVX512_TARGET explicit SCurve512(const SAmountCurve& curve)
        : amount(_mm512_set1_epi32(curve.amount)), minus100(_mm512_set1_epi32(-100)),
          flip(_mm512_set1_epi32(curve.reversed ? kMaxLevel : 0)),
          darkLimit(_mm512_set1_epi32(static_cast<std::int32_t>(curve.darkLimit))),
          centre(_mm512_set1_ps(curve.centre)), gain(_mm512_set1_ps(curve.gain)),
          lowSquare(_mm512_castps_si512(_mm512_set1_ps(curve.lowSquare))),
          lowSquareDivisor(_mm512_castps_si512(_mm512_set1_ps(curve.lowSquareDivisor))),
          lowSlope(_mm512_castps_si512(_mm512_set1_ps(curve.lowSlope))),
          highSquare(_mm512_castps_si512(_mm512_set1_ps(curve.highSquare))),
          highSquareDivisor(_mm512_castps_si512(_mm512_set1_ps(curve.highSquareDivisor))),
          three(_mm512_castps_si512(_mm512_set1_ps(3.0f))),
          top(_mm512_castps_si512(_mm512_set1_ps(16384.0f))) {}

    // `low` where `below`, `high` elsewhere, as floats.
    static AVX512_TARGET __m512 Pick(__mmask16 below, __m512i high, __m512i low) {
        return _mm512_castsi512_ps(_mm512_mask_blend_epi32(below, high, low));
    }

    // The amounts of sixteen levels 0..16383 of a curve that is not constant, each rounding
    // the one BuildTables does.
    AVX512_TARGET __m512i operator()(__m512i level) const {
        // x: 16383 - level for a reversed table, the level else.
        const __m512i x = _mm512_xor_si512(level, flip);
        const __mmask16 below = _mm512_cmplt_epi32_mask(x, darkLimit);
        // Below b: z = x, x z (3b - c) / (b b) + z (2c / b - 3); from b on: z = y = x - b,
        // z z k / (e e) + (c + z 3).
        const __m512 z =
            _mm512_cvtepi32_ps(_mm512_mask_blend_epi32(below, _mm512_sub_epi32(x, darkLimit), x));
        const __m512 quadratic =
            _mm512_div_ps(_mm512_mul_ps(_mm512_mul_ps(z, z), Pick(below, highSquare, lowSquare)),
                          Pick(below, highSquareDivisor, lowSquareDivisor));
        const __m512 slope = _mm512_mul_ps(z, Pick(below, three, lowSlope));
        const __m512 linear = _mm512_mask_add_ps(slope, static_cast<__mmask16>(~below), slope, centre);
        const __m512 l = _mm512_add_ps(quadratic, linear);
        // 0 < l < 16384, on the bits: a negative l or -0 is negative as an integer, a NaN
        // larger than 16384.
        const __m512i bits = _mm512_castps_si512(l);
        const __mmask16 inside =
            _mm512_cmpgt_epi32_mask(bits, _mm512_setzero_si512()) & _mm512_cmplt_epi32_mask(bits, top);
        const __m512i curved =
            _mm512_cvttps_epi32(_mm512_sub_ps(_mm512_mul_ps(gain, l), _mm512_set1_ps(100.0f)));
        return _mm512_mask_blend_epi32(inside, _mm512_mask_blend_epi32(below, amount, minus100), curved);
    }

    __m512i amount;
    __m512i minus100;
    __m512i flip;
    __m512i darkLimit;
    __m512 centre;
    __m512 gain;
    // The float constants that go through a choice, as bit patterns.
    __m512i lowSquare;
    __m512i lowSquareDivisor;
    __m512i lowSlope;
    __m512i highSquare;
    __m512i highSquareDivisor;
    __m512i three;
    __m512i top;
};

#endif
} // namespace

#if defined(__x86_64__) && defined(__GNUC__)
bool HasAVX512() {
    static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vl");
    return available;
}

AVX512_TARGET bool AmountCurveMatches(const SAmountCurve& curve, const std::int32_t* table) {
    if (!HasAVX512())
        return false;
    if (curve.constant)
        return std::all_of(table, table + kMaxLevel + 1, [&](std::int32_t a) { return a == curve.amount; });
    const SCurve512 amounts(curve);
    __mmask16 differs = 0;
    for (int x = 0; x <= kMaxLevel; x += 16) {
        const __m512i level = _mm512_add_epi32(
            _mm512_set1_epi32(x), _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
        differs |= _mm512_cmpneq_epi32_mask(amounts(level), _mm512_loadu_si512(table + x));
    }
    return differs == 0;
}

namespace {
// Thirty-two values of a row, or with `Summed` of two rows added.
template <bool Summed>
AVX512_TARGET inline __m512i Term(const std::uint16_t* row, const std::uint16_t* other, int i) {
    const __m512i a = _mm512_loadu_si512(row + i);
    if constexpr (Summed)
        return _mm512_add_epi16(a, _mm512_loadu_si512(other + i));
    return a;
}

// WeightedSumAVX512's loop over `terms`: the first `Summed` terms are two rows added (for a
// kernel read the same from both ends), the others one row each. Thirty-two values at a
// time, the terms taken in pairs, interleaved, and multiplied and added pairwise; unpacklo/hi
// and the pack work per 128-bit lane, so the order comes back. With `Check` it also collects
// the bits of every value of term `Terms - 1` and answers them (else 0).
template <int Terms, int Summed, bool Check>
AVX512_TARGET std::uint16_t SumTerms(const std::uint16_t* const* first, const std::uint16_t* const* second,
                                     const std::int32_t* weight, int count, const SDivision512& divide,
                                     std::uint16_t* dst) {
    constexpr int kPairs = (Terms + 1) / 2;
    __m512i pairs[kPairs];
    for (int p = 0; p < kPairs; ++p) {
        const std::uint32_t w1 = 2 * p + 1 < Terms ? static_cast<std::uint32_t>(weight[2 * p + 1]) : 0u;
        pairs[p] =
            _mm512_set1_epi32(static_cast<int>((w1 << 16) | static_cast<std::uint32_t>(weight[2 * p])));
    }
    // The row pointers in locals, which the stores to `dst` cannot change.
    const std::uint16_t* row[Terms];
    const std::uint16_t* other[Terms];
    for (int t = 0; t < Terms; ++t) {
        row[t] = first[t];
        other[t] = t < Summed ? second[t] : nullptr;
    }
    __m512i bits = _mm512_setzero_si512();
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        __m512i low = _mm512_setzero_si512();
        __m512i high = _mm512_setzero_si512();
        for (int p = 0; p < kPairs; ++p) {
            const __m512i a = 2 * p < Summed ? Term<true>(row[2 * p], other[2 * p], i)
                                             : Term<false>(row[2 * p], nullptr, i);
            __m512i b = _mm512_setzero_si512();
            if (2 * p + 1 < Summed)
                b = Term<true>(row[2 * p + 1], other[2 * p + 1], i);
            else if (2 * p + 1 < Terms)
                b = Term<false>(row[2 * p + 1], nullptr, i);
            if (Check && 2 * p + 1 >= Terms - 1)
                bits = _mm512_or_si512(bits, 2 * p == Terms - 1 ? a : b);
            low = _mm512_add_epi32(low, _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), pairs[p]));
            high = _mm512_add_epi32(high, _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), pairs[p]));
        }
        _mm512_storeu_si512(dst + i, _mm512_packus_epi32(divide(low), divide(high)));
    }
    std::uint16_t any = 0;
    if (Check) {
        alignas(64) std::uint16_t words[32];
        _mm512_store_si512(words, bits);
        for (const std::uint16_t w : words)
            any |= w;
    }
    for (; i < count; ++i) {
        std::uint32_t sum = 0;
        for (int t = 0; t < Terms; ++t) {
            const std::uint32_t value = first[t][i] + (t < Summed ? second[t][i] : 0u);
            sum += static_cast<std::uint32_t>(weight[t]) * value;
        }
        if (Check)
            any |= first[Terms - 1][i];
        dst[i] = static_cast<std::uint16_t>(Divide(sum, divide.divisor));
    }
    return any;
}

// SumTerms for a kernel of `taps` rows read the same from both ends: half + 1 terms.
template <bool Check>
AVX512_TARGET std::uint16_t SumMirrored(int taps, const std::uint16_t* const* first,
                                        const std::uint16_t* const* second, const std::int32_t* weight,
                                        int count, const SDivision512& divide, std::uint16_t* dst) {
    switch (taps) {
    case 3:
        return SumTerms<2, 1, Check>(first, second, weight, count, divide, dst);
    case 5:
        return SumTerms<3, 2, Check>(first, second, weight, count, divide, dst);
    case 7:
        return SumTerms<4, 3, Check>(first, second, weight, count, divide, dst);
    default:
        return SumTerms<5, 4, Check>(first, second, weight, count, divide, dst);
    }
}

AVX512_TARGET void SumPlain(int taps, const std::uint16_t* const* rows, const std::int32_t* weights,
                            int count, const SDivision512& divide, std::uint16_t* dst) {
    switch (taps) {
    case 3:
        SumTerms<3, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    case 5:
        SumTerms<5, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    case 7:
        SumTerms<7, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    default:
        SumTerms<9, 0, false>(rows, rows, weights, count, divide, dst);
        break;
    }
}
} // namespace

AVX512_TARGET bool WeightedSumAVX512(const std::uint16_t* const* rows, const std::int32_t* weights, int taps,
                                     int count, SExactDivision divisor, bool rowsBelow16384,
                                     bool checkMiddleRow, std::uint16_t* dst) {
    const SDivision512 divide(divisor);
    bool mirrored = (rowsBelow16384 || checkMiddleRow) && (taps == 3 || taps == 5 || taps == 7 || taps == 9);
    for (int j = 0; j < taps / 2 && mirrored; ++j)
        mirrored = weights[j] == weights[taps - 1 - j];
    if (mirrored) {
        const int half = taps / 2;
        const std::uint16_t* second[kMaxTaps];
        for (int t = 0; t < half; ++t)
            second[t] = rows[taps - 1 - t];
        if (rowsBelow16384) {
            SumMirrored<false>(taps, rows, second, weights, count, divide, dst);
            return true;
        }
        if (SumMirrored<true>(taps, rows, second, weights, count, divide, dst) <= kMaxLevel)
            return true;
        // A value above 16383 in the middle row: the rows' pairs may not have fit.
    }
    if (taps == 3 || taps == 5 || taps == 7 || taps == 9) {
        SumPlain(taps, rows, weights, count, divide, dst);
    } else {
        for (int i = 0; i < count; ++i) {
            std::uint32_t sum = 0;
            for (int j = 0; j < taps; ++j)
                sum += static_cast<std::uint32_t>(weights[j]) * rows[j][i];
            dst[i] = static_cast<std::uint16_t>(Divide(sum, divisor));
        }
    }
    return false;
}

namespace {
// Where SharpenStepsAVX512's loop takes the amounts and the noise weights from.
enum class EAmounts { kConstant, kCurve, kTable };
enum class ENoise { kRampShift, kRampDivide, kTable, kFolded };

// The loop's constants.
struct SStepConstants512 {
    AVX512_TARGET SStepConstants512(const SSharpenStepTables& tables, SExactDivision rampDivisor)
        : amountTable(tables.amount), noiseTable(tables.noise), amounts(tables.scratch),
          top(_mm512_set1_epi32(kMaxLevel)), lowByte(_mm512_set1_epi32(0xFF)), byStepScale(tables.stepScale),
          byRamp(rampDivisor), rampStart(_mm512_set1_epi32(tables.rampStart)),
          rampTop(_mm512_set1_epi32(tables.ramp)), top16(_mm512_set1_epi16(kMaxLevel)) {
        if (tables.curve != nullptr) {
            curve.emplace(*tables.curve);
            amount = _mm512_set1_epi32(tables.curve->amount);
        }
        // Sample k of the pixels' 48 takes the step of pixel k / 3.
        alignas(64) std::uint16_t spreadWords[48];
        for (int k = 0; k < 48; ++k)
            spreadWords[k] = static_cast<std::uint16_t>(k / 3);
        spreadLow = _mm512_load_si512(spreadWords);
        spreadHigh = _mm256_load_si256(reinterpret_cast<const __m256i*>(spreadWords + 32));
    }
    const std::int32_t* amountTable;
    const std::uint8_t* noiseTable;
    // The amounts of the line's pixels from the curve, when it is used.
    std::int16_t* amounts;
    std::optional<SCurve512> curve;
    __m512i amount;
    __m512i top;
    __m512i lowByte;
    SDivision512 byStepScale;
    SDivision512 byRamp;
    __m512i rampStart;
    __m512i rampTop;
    __m512i top16;
    __m512i spreadLow;
    __m256i spreadHigh;
};

// Sixteen pixels at a time. The steps' magnitudes are narrowed to 16 bits, saturated at 65535
// (which moves any 16-bit sample to the end of the scale, as the whole step would); vpermw
// gives every sample its pixel's magnitude as a move up or a move down, and the samples move
// with saturating 16-bit adds and subtracts. Returns the pixels done.
template <EAmounts Amounts, ENoise Noise>
AVX512_TARGET int StepLoop(const SStepConstants512& c, const std::uint16_t* luma,
                           const std::uint16_t* blurred, int count, const std::uint16_t* source,
                           std::uint16_t* output) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i f =
            _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + i)));
        const __m512i e =
            _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(blurred + i)));
        const __m512i level = _mm512_min_epi32(f, c.top);
        __m512i a;
        if constexpr (Amounts == EAmounts::kConstant)
            a = c.amount;
        else if constexpr (Amounts == EAmounts::kCurve)
            a = _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.amounts + i)));
        else
            a = _mm512_i32gather_epi32(level, c.amountTable, 4);
        __m512i factor = a;
        if constexpr (Noise != ENoise::kFolded) {
            const __m512i difference = _mm512_min_epi32(_mm512_abs_epi32(_mm512_sub_epi32(level, e)), c.top);
            __m512i w;
            if constexpr (Noise == ENoise::kTable) {
                w = _mm512_and_si512(_mm512_i32gather_epi32(difference, c.noiseTable, 1), c.lowByte);
            } else {
                const __m512i t = _mm512_min_epi32(
                    _mm512_max_epi32(_mm512_sub_epi32(difference, c.rampStart), _mm512_setzero_si512()),
                    c.rampTop);
                const __m512i scaled = _mm512_sub_epi32(_mm512_slli_epi32(t, 8), t);
                w = Noise == ENoise::kRampShift ? c.byRamp.Shifted(scaled) : c.byRamp.Multiplied(scaled);
            }
            factor = _mm512_mullo_epi32(a, w);
        }
        const __m512i n = _mm512_mullo_epi32(_mm512_sub_epi32(f, e), factor);
        // 25500 is no power of two.
        const __m256i magnitude = _mm512_cvtusepi32_epi16(c.byStepScale.Multiplied(_mm512_abs_epi32(n)));
        // All ones where the step is negative.
        const __m256i negative = _mm512_cvtepi32_epi16(_mm512_srai_epi32(n, 31));
        const __m512i up = _mm512_castsi256_si512(_mm256_andnot_si256(negative, magnitude));
        const __m512i down = _mm512_castsi256_si512(_mm256_and_si256(negative, magnitude));
        const std::uint16_t* in = source + 3 * static_cast<std::size_t>(i);
        std::uint16_t* out = output + 3 * static_cast<std::size_t>(i);
        // Both inputs are read before anything is stored: source and output may be one line.
        const __m512i x = _mm512_loadu_si512(in);
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
        const __m512i movedX = _mm512_min_epu16(
            _mm512_subs_epu16(_mm512_adds_epu16(x, _mm512_permutexvar_epi16(c.spreadLow, up)),
                              _mm512_permutexvar_epi16(c.spreadLow, down)),
            c.top16);
        const __m256i movedY = _mm256_min_epu16(
            _mm256_subs_epu16(
                _mm256_adds_epu16(y, _mm256_permutexvar_epi16(c.spreadHigh, _mm512_castsi512_si256(up))),
                _mm256_permutexvar_epi16(c.spreadHigh, _mm512_castsi512_si256(down))),
            _mm512_castsi512_si256(c.top16));
        _mm512_storeu_si512(out, movedX);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), movedY);
    }
    return i;
}

template <EAmounts Amounts>
AVX512_TARGET int StepLoopFor(ENoise noise, const SStepConstants512& c, const std::uint16_t* luma,
                              const std::uint16_t* blurred, int count, const std::uint16_t* source,
                              std::uint16_t* output) {
    switch (noise) {
    case ENoise::kRampShift:
        return StepLoop<Amounts, ENoise::kRampShift>(c, luma, blurred, count, source, output);
    case ENoise::kRampDivide:
        return StepLoop<Amounts, ENoise::kRampDivide>(c, luma, blurred, count, source, output);
    case ENoise::kFolded:
        return StepLoop<Amounts, ENoise::kFolded>(c, luma, blurred, count, source, output);
    default:
        return StepLoop<Amounts, ENoise::kTable>(c, luma, blurred, count, source, output);
    }
}
} // namespace

AVX512_TARGET void SharpenStepsAVX512(const std::uint16_t* luma, const std::uint16_t* blurred, int count,
                                      const SSharpenStepTables& tables, const std::uint16_t* source,
                                      std::uint16_t* output) {
    const std::int32_t ramp = tables.ramp;
    SExactDivision rampDivisor;
    {
        // ramp x 255 stays below 2^31 (checked where the ramp is found).
        const std::uint32_t d = static_cast<std::uint32_t>(std::max(ramp, 1));
        int l = 0;
        while ((std::uint64_t{1} << l) < d)
            ++l;
        if ((std::uint64_t{1} << l) == d) {
            rampDivisor.shift = l;
        } else {
            rampDivisor.multiplier = static_cast<std::uint32_t>(((std::uint64_t{1} << (31 + l)) + d - 1) / d);
            rampDivisor.shift = l - 1;
        }
    }
    const SStepConstants512 constants(tables, rampDivisor);
    const ENoise noise =
        tables.weightFolded
            ? ENoise::kFolded
            : (ramp <= 0 ? ENoise::kTable
                         : (rampDivisor.multiplier == 0 ? ENoise::kRampShift : ENoise::kRampDivide));
    int i = 0;
    if (tables.curve == nullptr)
        i = StepLoopFor<EAmounts::kTable>(noise, constants, luma, blurred, count, source, output);
    else if (tables.curve->constant)
        i = StepLoopFor<EAmounts::kConstant>(noise, constants, luma, blurred, count, source, output);
    else {
        // The curve's long chain of operations in a loop of its own, which keeps more pixels
        // in flight in both loops; its amounts (within -100..514) go through the scratch line.
        const SCurve512& curve = *constants.curve;
        const __m512i top = _mm512_set1_epi32(kMaxLevel);
        for (int k = 0; k + 16 <= count; k += 16) {
            const __m512i f =
                _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + k)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(tables.scratch + k),
                                _mm512_cvtepi32_epi16(curve(_mm512_min_epi32(f, top))));
        }
        i = StepLoopFor<EAmounts::kCurve>(noise, constants, luma, blurred, count, source, output);
    }
    for (; i < count; ++i) {
        const int f = luma[i];
        const int e = blurred[i];
        const int level = std::min(f, kMaxLevel);
        const int difference = std::min(std::abs(level - e), kMaxLevel);
        const std::int32_t factor =
            tables.weightFolded ? tables.amount[level] : tables.amount[level] * tables.noise[difference];
        const std::int32_t n = (f - e) * factor;
        const std::uint32_t magnitude =
            n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
        const auto q = static_cast<std::int32_t>(Divide(magnitude, tables.stepScale));
        const std::int32_t step = n < 0 ? -q : q;
        for (int k = 0; k < 3; ++k)
            output[3 * i + k] =
                static_cast<std::uint16_t>(std::clamp(source[3 * i + k] + step, 0, kMaxLevel));
    }
}
#else
bool HasAVX512() {
    return false;
}

bool WeightedSumAVX512(const std::uint16_t* const*, const std::int32_t*, int, int, SExactDivision, bool, bool,
                       std::uint16_t*) {
    return false;
}

bool AmountCurveMatches(const SAmountCurve&, const std::int32_t*) {
    return false;
}

void SharpenStepsAVX512(const std::uint16_t*, const std::uint16_t*, int, const SSharpenStepTables&,
                        const std::uint16_t*, std::uint16_t*) {}
#endif
