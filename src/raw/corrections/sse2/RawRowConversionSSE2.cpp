#include "raw/corrections/sse2/RawRowConversionSSE2.h"

#include <emmintrin.h>

#include "raw/corrections/RawRowConversion.h"

namespace {

inline bool InU16(int v) { return v >= 0 && v <= 65535; }
inline bool InS16(int v) { return v >= -32768 && v <= 32767; }

// v - d limited to 0..65535, for unsigned v and signed d.
inline __m128i SubtractSigned(__m128i v, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i below = _mm_sub_epi16(zero, _mm_min_epi16(d, zero));
    return _mm_adds_epu16(_mm_subs_epu16(v, _mm_max_epi16(d, zero)), below);
}

// v + a limited to 0..65535, for unsigned v and signed a.
inline __m128i AddSigned(__m128i v, __m128i a) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i below = _mm_sub_epi16(zero, _mm_min_epi16(a, zero));
    return _mm_subs_epu16(_mm_adds_epu16(v, _mm_max_epi16(a, zero)), below);
}

// Eight signed 8-bit codes widened to 16 bits.
inline __m128i LoadCodes(const std::int8_t* p) {
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8);
}

// The largest gain multiplier * x + offset over all codes x.
inline std::int64_t LargestGain(int multiplier, int offset) {
    return std::int64_t(offset) + (multiplier >= 0 ? std::int64_t(multiplier) * 127 : std::int64_t(multiplier) * -128);
}

}  // namespace

int ConvertRawRowSSE2(RawRowVectorJob& job) {
    const unsigned flags = job.flags;
    const bool black = flags & kRowSubtractBlack;
    const bool table = (flags & kRowLinearise) && job.table;
    const bool smear = flags & kRowSmear;
    const bool darkConstant = flags & kRowDarkConstant;
    const bool darkOffset = (flags & kRowDarkOffset) && job.darkOffset;
    const bool reference = (flags & kRowDarkReference) && job.darkReference;
    const bool gain = (flags & kRowGain) && job.gain;
    if ((black && !InU16(job.black)) || (darkConstant && !InU16(job.darkConstant)) ||
        (reference && !InS16(job.referenceScale)))
        return 0;
    if (gain) {
        if (!job.compact || job.gainOffset < -(1 << 24) || job.gainOffset > (1 << 24))
            return 0;
        for (int m : job.multiplier)
            if (!InS16(m) || LargestGain(m, job.gainOffset) > 65535)
                return 0;
    }

    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_cmpeq_epi16(zero, zero);
    const __m128i lastCode = _mm_set1_epi16(std::int16_t(kFirstDefectCode - 1));
    const __m128i black16 = _mm_set1_epi16(std::int16_t(job.black));
    const __m128i dark16 = _mm_set1_epi16(std::int16_t(job.darkConstant));
    const __m128i scale16 = _mm_set1_epi16(std::int16_t(job.referenceScale));
    const __m128i multiplier = _mm_setr_epi16(std::int16_t(job.multiplier[0]), std::int16_t(job.multiplier[1]),
                                              std::int16_t(job.multiplier[0]), std::int16_t(job.multiplier[1]),
                                              std::int16_t(job.multiplier[0]), std::int16_t(job.multiplier[1]),
                                              std::int16_t(job.multiplier[0]), std::int16_t(job.multiplier[1]));
    const __m128i offset32 = _mm_set1_epi32(job.gainOffset);
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(std::int16_t(0x8000));
    const std::uint32_t step = std::uint32_t(job.step);
    __m128i coefficientLow = _mm_add_epi32(_mm_set1_epi32(job.coefficient),
                                           _mm_setr_epi32(0, int(step), int(2 * step), int(3 * step)));
    __m128i coefficientHigh = _mm_add_epi32(coefficientLow, _mm_set1_epi32(int(4 * step)));
    const __m128i advance = _mm_set1_epi32(int(8 * step));
    int previous = job.previous;
    alignas(16) std::uint16_t lookup[8];

    const int groups = job.width / 8;
    for (int g = 0; g < groups; ++g) {
        const int c = 8 * g;
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(job.in + c));
        const __m128i sound = _mm_cmpeq_epi16(_mm_subs_epu16(input, lastCode), zero);
        __m128i v = black ? _mm_subs_epu16(input, black16) : input;
        if (table) {
            _mm_store_si128(reinterpret_cast<__m128i*>(lookup), v);
            for (auto& s : lookup)
                s = job.table[s];
            v = _mm_load_si128(reinterpret_cast<const __m128i*>(lookup));
        }
        if (smear) {
            const __m128i source = _mm_or_si128(_mm_and_si128(sound, v), _mm_andnot_si128(sound, ones));
            const __m128i before = _mm_or_si128(_mm_slli_si128(source, 2), _mm_cvtsi32_si128(previous));
            previous = _mm_extract_epi16(source, 7);
            const __m128i coefficient =
                _mm_packs_epi32(_mm_srai_epi32(coefficientLow, 16), _mm_srai_epi32(coefficientHigh, 16));
            // (c * p) >> 16 for signed c and unsigned p: the signed high half, plus c where p
            // reads as negative.
            const __m128i added = _mm_add_epi16(_mm_mulhi_epi16(coefficient, before),
                                                _mm_and_si128(coefficient, _mm_srai_epi16(before, 15)));
            v = AddSigned(v, added);
            coefficientLow = _mm_add_epi32(coefficientLow, advance);
            coefficientHigh = _mm_add_epi32(coefficientHigh, advance);
        }
        if (darkConstant)
            v = _mm_subs_epu16(v, dark16);
        if (darkOffset)
            v = SubtractSigned(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(job.darkOffset + c)));
        if (reference) {
            __m128i r;
            if (job.compact) {
                const __m128i x = LoadCodes(static_cast<const std::int8_t*>(job.darkReference) + c);
                const __m128i sign = _mm_srai_epi16(x, 15);
                r = _mm_sub_epi16(_mm_xor_si128(_mm_mullo_epi16(x, x), sign), sign);
            } else {
                r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const std::int16_t*>(job.darkReference) + c));
            }
            v = SubtractSigned(v, _mm_mulhi_epi16(r, scale16));
        }
        if (gain) {
            const __m128i x = LoadCodes(job.gain + c);
            const __m128i low = _mm_mullo_epi16(multiplier, x), high = _mm_mulhi_epi16(multiplier, x);
            __m128i g0 = _mm_add_epi32(_mm_unpacklo_epi16(low, high), offset32);
            __m128i g1 = _mm_add_epi32(_mm_unpackhi_epi16(low, high), offset32);
            g0 = _mm_and_si128(g0, _mm_cmpgt_epi32(g0, zero));
            g1 = _mm_and_si128(g1, _mm_cmpgt_epi32(g1, zero));
            const __m128i g16 =
                _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(g0, bias32), _mm_sub_epi32(g1, bias32)), bias16);
            const __m128i productLow = _mm_mullo_epi16(g16, v), productHigh = _mm_mulhi_epu16(g16, v);
            // (g * v) >> 15, all ones when it passes 65535.
            v = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(productHigh, 1), _mm_srli_epi16(productLow, 15)),
                             _mm_srai_epi16(productHigh, 15));
        }
        v = _mm_or_si128(_mm_and_si128(sound, v), _mm_andnot_si128(sound, ones));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(job.out + c), v);
        if (job.defectBits) {
            const int marks = ~_mm_movemask_epi8(sound) & 0xFFFF;
            for (int i = 0; i < 8; ++i)
                if (marks & (1 << (2 * i)))
                    job.defectBits[(c + i) >> 5] |= 0x80000000u >> ((c + i) & 31);
        }
    }
    // Plain-form state after the groups: the last previous value and the coefficient.
    if (smear)
        job.coefficient = std::int32_t(std::uint32_t(job.coefficient) + std::uint32_t(groups) * 8u * step);
    job.previous = previous;
    return 8 * groups;
}
