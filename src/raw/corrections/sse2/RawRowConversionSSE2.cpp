#include "raw/corrections/sse2/RawRowConversionSSE2.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cstdlib>

#include "core/SystemHelpers.h"
#include "raw/corrections/RawRowConversion.h"

namespace {

// Eight table entries, indexed by the lanes (read back from memory: cheaper than moving
// each lane to a general register).
inline __m128i LookUp(const std::uint16_t* table, __m128i v) {
    alignas(16) std::uint16_t i[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), v);
    return _mm_setr_epi16(std::int16_t(table[i[0]]), std::int16_t(table[i[1]]), std::int16_t(table[i[2]]),
                          std::int16_t(table[i[3]]), std::int16_t(table[i[4]]), std::int16_t(table[i[5]]),
                          std::int16_t(table[i[6]]), std::int16_t(table[i[7]]));
}

inline bool InU16(int v) {
    return v >= 0 && v <= 65535;
}
inline bool InS16(int v) {
    return v >= -32768 && v <= 32767;
}

// The dark reference scale s of (x * s) >> 16: s itself when it fits 16 bits, else s - 65536
// with x added back (x * 65536 moves the sum by whole units), for scales up to 98303 (65536,
// a unit scale, is the usual one). The reference values x must then stay within 16384.
struct ReferenceScale {
    __m128i low, addBack;
    explicit ReferenceScale(int s) {
        const bool high = s > 32767;
        low = _mm_set1_epi16(std::int16_t(high ? s - 65536 : s));
        addBack = high ? _mm_set1_epi16(-1) : _mm_setzero_si128();
    }
    static bool Fits(int s, bool smallValues) { return InS16(s) || (smallValues && s >= 32768 && s <= 98303); }
    __m128i Apply(__m128i x) const { return _mm_add_epi16(_mm_mulhi_epi16(x, low), _mm_and_si128(x, addBack)); }
};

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
    return std::int64_t(offset) +
           (multiplier >= 0 ? std::int64_t(multiplier) * 127 : std::int64_t(multiplier) * -128);
}

// Whether multiplier * x + offset lies within 0..65535 for every code x with the product
// within 16 signed bits: the gains are then one 16-bit multiply and add, wrapping to the
// exact value, and never need the limit at 0.
inline bool NarrowGains(const int* multipliers, int count, int offset) {
    for (int k = 0; k < count; ++k) {
        const int m = multipliers[k];
        if (m < -255 || m > 255 || std::int64_t(offset) - 128 * std::abs(m) < 0 || LargestGain(m, offset) > 65535)
            return false;
    }
    return true;
}

} // namespace

namespace {

// The row loop; kAll: every step on with compact codes, the step tests folded away.
template <bool kAll, bool kNarrowGain>
int RawRowLoop(RawRowVectorJob& job, bool black, bool table, bool smear, bool darkConstant, bool darkOffset,
               bool reference, bool gain) {
    if constexpr (kAll)
        black = table = smear = darkConstant = darkOffset = reference = gain = true;

    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_cmpeq_epi16(zero, zero);
    const __m128i lastCode = _mm_set1_epi16(std::int16_t(kFirstDefectCode - 1));
    const __m128i black16 = _mm_set1_epi16(std::int16_t(job.black));
    const __m128i dark16 = _mm_set1_epi16(std::int16_t(job.darkConstant));
    const ReferenceScale scale16(job.referenceScale);
    const __m128i multiplier = _mm_setr_epi16(
        std::int16_t(job.multiplier[0]), std::int16_t(job.multiplier[1]), std::int16_t(job.multiplier[0]),
        std::int16_t(job.multiplier[1]), std::int16_t(job.multiplier[0]), std::int16_t(job.multiplier[1]),
        std::int16_t(job.multiplier[0]), std::int16_t(job.multiplier[1]));
    const __m128i offset32 = _mm_set1_epi32(job.gainOffset);
    const __m128i offset16 = _mm_set1_epi16(std::int16_t(job.gainOffset));
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(std::int16_t(0x8000));
    const std::uint32_t step = std::uint32_t(job.step);
    __m128i coefficientLow = _mm_add_epi32(_mm_set1_epi32(job.coefficient),
                                           _mm_setr_epi32(0, int(step), int(2 * step), int(3 * step)));
    __m128i coefficientHigh = _mm_add_epi32(coefficientLow, _mm_set1_epi32(int(4 * step)));
    const __m128i advance = _mm_set1_epi32(int(8 * step));
    int previous = job.previous;
    // Held in locals: the vector stores may alias the job, which would reload every field.
    const std::uint16_t* const in = job.in;
    std::uint16_t* const out = job.out;
    const std::uint16_t* const lookUp = job.table;
    const std::int16_t* const darkOffsets = job.darkOffset;
    const void* const darkReference = job.darkReference;
    const std::int8_t* const gainCodes = job.gain;
    std::uint32_t* const defectBits = job.defectBits;
    const bool compact = job.compact;

    const int groups = job.width / 8;
    for (int g = 0; g < groups; ++g) {
        const int c = 8 * g;
        const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c));
        const __m128i sound = _mm_cmpeq_epi16(_mm_subs_epu16(input, lastCode), zero);
        __m128i v = black ? _mm_subs_epu16(input, black16) : input;
        if (table)
            v = LookUp(lookUp, v);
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
            v = SubtractSigned(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(darkOffsets + c)));
        if (reference) {
            __m128i r;
            if ((kAll || compact)) {
                const __m128i x = LoadCodes(static_cast<const std::int8_t*>(darkReference) + c);
                const __m128i sign = _mm_srai_epi16(x, 15);
                r = _mm_sub_epi16(_mm_xor_si128(_mm_mullo_epi16(x, x), sign), sign);
            } else {
                r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                    static_cast<const std::int16_t*>(darkReference) + c));
            }
            v = SubtractSigned(v, scale16.Apply(r));
        }
        if (gain) {
            const __m128i x = LoadCodes(gainCodes + c);
            __m128i g16;
            if constexpr (kNarrowGain) {
                g16 = _mm_add_epi16(_mm_mullo_epi16(multiplier, x), offset16);
            } else {
                const __m128i low = _mm_mullo_epi16(multiplier, x), high = _mm_mulhi_epi16(multiplier, x);
                __m128i g0 = _mm_add_epi32(_mm_unpacklo_epi16(low, high), offset32);
                __m128i g1 = _mm_add_epi32(_mm_unpackhi_epi16(low, high), offset32);
                g0 = _mm_and_si128(g0, _mm_cmpgt_epi32(g0, zero));
                g1 = _mm_and_si128(g1, _mm_cmpgt_epi32(g1, zero));
                g16 = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(g0, bias32), _mm_sub_epi32(g1, bias32)), bias16);
            }
            const __m128i productLow = _mm_mullo_epi16(g16, v), productHigh = _mm_mulhi_epu16(g16, v);
            // (g * v) >> 15, all ones when it passes 65535.
            v = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(productHigh, 1), _mm_srli_epi16(productLow, 15)),
                             _mm_srai_epi16(productHigh, 15));
        }
        v = _mm_or_si128(_mm_and_si128(sound, v), _mm_andnot_si128(sound, ones));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), v);
        if (defectBits) {
            const int marks = ~_mm_movemask_epi8(sound) & 0xFFFF;
            for (int i = 0; marks && i < 8; ++i)
                if (marks & (1 << (2 * i)))
                    defectBits[(c + i) >> 5] |= 0x80000000u >> ((c + i) & 31);
        }
    }
    // Plain-form state after the groups: the last previous value and the coefficient.
    if (smear)
        job.coefficient = std::int32_t(std::uint32_t(job.coefficient) + std::uint32_t(groups) * 8u * step);
    job.previous = previous;
    return 8 * groups;
}

} // namespace

namespace {

#if defined(__x86_64__)
// Sixteen table entries, indexed by the lanes (read back from memory, as LookUp does).
__attribute__((target("avx2"))) inline __m256i LookUp16(const std::uint16_t* table, __m256i v) {
    alignas(32) std::uint16_t i[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), v);
    const __m128i low = _mm_setr_epi16(std::int16_t(table[i[0]]), std::int16_t(table[i[1]]), std::int16_t(table[i[2]]),
                                       std::int16_t(table[i[3]]), std::int16_t(table[i[4]]), std::int16_t(table[i[5]]),
                                       std::int16_t(table[i[6]]), std::int16_t(table[i[7]]));
    const __m128i high = _mm_setr_epi16(std::int16_t(table[i[8]]), std::int16_t(table[i[9]]),
                                        std::int16_t(table[i[10]]), std::int16_t(table[i[11]]),
                                        std::int16_t(table[i[12]]), std::int16_t(table[i[13]]),
                                        std::int16_t(table[i[14]]), std::int16_t(table[i[15]]));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

__attribute__((target("avx2"))) inline __m256i SubtractSigned16(__m256i v, __m256i d) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i below = _mm256_sub_epi16(zero, _mm256_min_epi16(d, zero));
    return _mm256_adds_epu16(_mm256_subs_epu16(v, _mm256_max_epi16(d, zero)), below);
}

__attribute__((target("avx2"))) inline __m256i AddSigned16(__m256i v, __m256i a) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i below = _mm256_sub_epi16(zero, _mm256_min_epi16(a, zero));
    return _mm256_subs_epu16(_mm256_adds_epu16(v, _mm256_max_epi16(a, zero)), below);
}

// The SSE2 loop's every-step form (compact codes) on sixteen samples a step.
template <bool kNarrowGain>
__attribute__((target("avx2"))) int RawRowLoopAvx2(RawRowVectorJob& job) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_cmpeq_epi16(zero, zero);
    const __m256i lastCode = _mm256_set1_epi16(std::int16_t(kFirstDefectCode - 1));
    const __m256i black16 = _mm256_set1_epi16(std::int16_t(job.black));
    const __m256i dark16 = _mm256_set1_epi16(std::int16_t(job.darkConstant));
    const int s = job.referenceScale;
    const bool highScale = s > 32767;
    const __m256i scaleLow = _mm256_set1_epi16(std::int16_t(highScale ? s - 65536 : s));
    const __m256i scaleAddBack = highScale ? ones : zero;
    const std::int16_t m0 = std::int16_t(job.multiplier[0]), m1 = std::int16_t(job.multiplier[1]);
    const __m256i multiplier =
        _mm256_setr_epi16(m0, m1, m0, m1, m0, m1, m0, m1, m0, m1, m0, m1, m0, m1, m0, m1);
    const __m256i offset32 = _mm256_set1_epi32(job.gainOffset);
    const __m256i offset16 = _mm256_set1_epi16(std::int16_t(job.gainOffset));
    const __m256i bias32 = _mm256_set1_epi32(32768);
    const __m256i bias16 = _mm256_set1_epi16(std::int16_t(0x8000));
    const std::uint32_t step = std::uint32_t(job.step);
    __m256i coefficientLow = _mm256_add_epi32(
        _mm256_set1_epi32(job.coefficient),
        _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int(step))));
    __m256i coefficientHigh = _mm256_add_epi32(coefficientLow, _mm256_set1_epi32(int(8 * step)));
    const __m256i advance = _mm256_set1_epi32(int(16 * step));
    int previous = job.previous;
    const std::uint16_t* const in = job.in;
    std::uint16_t* const out = job.out;
    const std::uint16_t* const lookUp = job.table;
    const std::int16_t* const darkOffsets = job.darkOffset;
    const std::int8_t* const referenceCodes = static_cast<const std::int8_t*>(job.darkReference);
    const std::int8_t* const gainCodes = job.gain;
    std::uint32_t* const defectBits = job.defectBits;

    const int groups = job.width / 16;
    for (int g = 0; g < groups; ++g) {
        const int c = 16 * g;
        const __m256i input = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + c));
        const __m256i sound = _mm256_cmpeq_epi16(_mm256_subs_epu16(input, lastCode), zero);
        __m256i v = LookUp16(lookUp, _mm256_subs_epu16(input, black16));
        // Smear: each sample takes from the one before it (the first from the previous group).
        const __m256i source = _mm256_or_si256(_mm256_and_si256(sound, v), _mm256_andnot_si256(sound, ones));
        const __m256i lowFirst = _mm256_permute2x128_si256(source, source, 0x08);
        const __m256i before = _mm256_or_si256(_mm256_alignr_epi8(source, lowFirst, 14),
                                               _mm256_zextsi128_si256(_mm_cvtsi32_si128(previous)));
        previous = _mm256_extract_epi16(source, 15);
        const __m256i coefficient = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_srai_epi32(coefficientLow, 16), _mm256_srai_epi32(coefficientHigh, 16)), 0xD8);
        const __m256i added = _mm256_add_epi16(_mm256_mulhi_epi16(coefficient, before),
                                               _mm256_and_si256(coefficient, _mm256_srai_epi16(before, 15)));
        v = AddSigned16(v, added);
        coefficientLow = _mm256_add_epi32(coefficientLow, advance);
        coefficientHigh = _mm256_add_epi32(coefficientHigh, advance);
        v = _mm256_subs_epu16(v, dark16);
        v = SubtractSigned16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(darkOffsets + c)));
        {
            const __m256i x =
                _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(referenceCodes + c)));
            const __m256i sign = _mm256_srai_epi16(x, 15);
            const __m256i r = _mm256_sub_epi16(_mm256_xor_si256(_mm256_mullo_epi16(x, x), sign), sign);
            v = SubtractSigned16(
                v, _mm256_add_epi16(_mm256_mulhi_epi16(r, scaleLow), _mm256_and_si256(r, scaleAddBack)));
        }
        {
            const __m256i x = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(gainCodes + c)));
            __m256i g16;
            if constexpr (kNarrowGain) {
                g16 = _mm256_add_epi16(_mm256_mullo_epi16(multiplier, x), offset16);
            } else {
                const __m256i low = _mm256_mullo_epi16(multiplier, x), high = _mm256_mulhi_epi16(multiplier, x);
                __m256i g0 = _mm256_add_epi32(_mm256_unpacklo_epi16(low, high), offset32);
                __m256i g1 = _mm256_add_epi32(_mm256_unpackhi_epi16(low, high), offset32);
                g0 = _mm256_and_si256(g0, _mm256_cmpgt_epi32(g0, zero));
                g1 = _mm256_and_si256(g1, _mm256_cmpgt_epi32(g1, zero));
                g16 = _mm256_xor_si256(
                    _mm256_packs_epi32(_mm256_sub_epi32(g0, bias32), _mm256_sub_epi32(g1, bias32)), bias16);
            }
            const __m256i productLow = _mm256_mullo_epi16(g16, v), productHigh = _mm256_mulhi_epu16(g16, v);
            v = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(productHigh, 1), _mm256_srli_epi16(productLow, 15)),
                                _mm256_srai_epi16(productHigh, 15));
        }
        v = _mm256_or_si256(_mm256_and_si256(sound, v), _mm256_andnot_si256(sound, ones));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + c), v);
        if (defectBits) {
            const unsigned marks = ~static_cast<unsigned>(_mm256_movemask_epi8(sound));
            for (int i = 0; marks && i < 16; ++i)
                if (marks & (1u << (2 * i)))
                    defectBits[(c + i) >> 5] |= 0x80000000u >> ((c + i) & 31);
        }
    }
    job.coefficient = std::int32_t(std::uint32_t(job.coefficient) + std::uint32_t(groups) * 16u * step);
    job.previous = previous;
    return 16 * groups;
}
#endif

} // namespace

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
        (reference && !ReferenceScale::Fits(job.referenceScale, job.compact)))
        return 0;
    if (gain) {
        if (!job.compact || job.gainOffset < -(1 << 24) || job.gainOffset > (1 << 24))
            return 0;
        for (int m : job.multiplier)
            if (!InS16(m) || LargestGain(m, job.gainOffset) > 65535)
                return 0;
    }
    if (black && table && smear && darkConstant && darkOffset && reference && gain && job.compact) {
#if defined(__x86_64__)
        if (HasAvx2() && job.width >= 16) {
            if (NarrowGains(job.multiplier, 2, job.gainOffset))
                return RawRowLoopAvx2<true>(job);
            return RawRowLoopAvx2<false>(job);
        }
#endif
        if (NarrowGains(job.multiplier, 2, job.gainOffset))
            return RawRowLoop<true, true>(job, black, table, smear, darkConstant, darkOffset, reference, gain);
        return RawRowLoop<true, false>(job, black, table, smear, darkConstant, darkOffset, reference, gain);
    }
    return RawRowLoop<false, false>(job, black, table, smear, darkConstant, darkOffset, reference, gain);
}

namespace {

// Eight 16-bit lanes in reverse order.
inline __m128i Reverse(__m128i v) {
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
}

// Sign-extended 16-bit halves to 32-bit lanes.
inline __m128i WidenLow(__m128i v) {
    return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}
inline __m128i WidenHigh(__m128i v) {
    return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
}

// 32-bit lanes holding 0..65535 packed to unsigned 16 bits.
inline __m128i PackUnsigned(__m128i low, __m128i high) {
    const __m128i bias32 = _mm_set1_epi32(32768);
    return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(low, bias32), _mm_sub_epi32(high, bias32)),
                         _mm_set1_epi16(std::int16_t(0x8000)));
}

// The gains multiplier * x + offset of eight codes, as 32-bit lanes limited below at 0.
inline void Gains(__m128i multiplier, __m128i x, int offset, __m128i& low, __m128i& high) {
    const __m128i zero = _mm_setzero_si128(), offset32 = _mm_set1_epi32(offset);
    const __m128i l = _mm_mullo_epi16(multiplier, x), h = _mm_mulhi_epi16(multiplier, x);
    low = _mm_add_epi32(_mm_unpacklo_epi16(l, h), offset32);
    high = _mm_add_epi32(_mm_unpackhi_epi16(l, h), offset32);
    low = _mm_and_si128(low, _mm_cmpgt_epi32(low, zero));
    high = _mm_and_si128(high, _mm_cmpgt_epi32(high, zero));
}

// (g * v) >> 15 of unsigned 16-bit g and v, all ones past 65535.
inline __m128i ScaleByGain(__m128i g, __m128i v) {
    const __m128i low = _mm_mullo_epi16(g, v), high = _mm_mulhi_epu16(g, v);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(high, 1), _mm_srli_epi16(low, 15)),
                        _mm_srai_epi16(high, 15));
}

struct ChannelLanes {
    __m128i black, dark, coefficientLow, coefficientHigh, advance;
    const std::uint16_t* table;
    int previous;
};

// Eight samples of one channel in read-out order; d, x (reference codes) and g (gain codes)
// are in the same order, multiplier by the lanes' Bayer positions. Returns the output lanes
// and the lanes that were not defect codes.
inline __m128i ConvertChannel(__m128i input, ChannelLanes& ch, unsigned flags, bool fused, __m128i d,
                              __m128i x, __m128i g, __m128i multiplier, const ReferenceScale& scale, int gainOffset,
                              bool darkOffset, bool reference, bool gain, bool narrowGain, __m128i& sound) {
    const __m128i zero = _mm_setzero_si128(), ones = _mm_cmpeq_epi16(zero, zero);
    sound = _mm_cmpeq_epi16(_mm_subs_epu16(input, _mm_set1_epi16(std::int16_t(kFirstDefectCode - 1))), zero);
    __m128i v = (flags & kRowSubtractBlack) ? _mm_subs_epu16(input, ch.black) : input;
    if ((flags & kRowLinearise) && ch.table)
        v = LookUp(ch.table, v);
    __m128i added = zero;
    if (flags & kRowSmear) {
        const __m128i source = _mm_or_si128(_mm_and_si128(sound, v), _mm_andnot_si128(sound, ones));
        const __m128i before = _mm_or_si128(_mm_slli_si128(source, 2), _mm_cvtsi32_si128(ch.previous));
        ch.previous = _mm_extract_epi16(source, 7);
        const __m128i c =
            _mm_packs_epi32(_mm_srai_epi32(ch.coefficientLow, 16), _mm_srai_epi32(ch.coefficientHigh, 16));
        added = _mm_add_epi16(_mm_mulhi_epi16(c, before), _mm_and_si128(c, _mm_srai_epi16(before, 15)));
        ch.coefficientLow = _mm_add_epi32(ch.coefficientLow, ch.advance);
        ch.coefficientHigh = _mm_add_epi32(ch.coefficientHigh, ch.advance);
    }
    __m128i r = zero;
    if (reference) {
        const __m128i sign = _mm_srai_epi16(x, 15);
        r = scale.Apply(_mm_sub_epi16(_mm_xor_si128(_mm_mullo_epi16(x, x), sign), sign));
    }
    // The gains as unsigned 16 bits (they never pass 65535).
    __m128i gain16 = zero;
    if (gain) {
        if (narrowGain) {
            gain16 = _mm_add_epi16(_mm_mullo_epi16(multiplier, g), _mm_set1_epi16(std::int16_t(gainOffset)));
        } else {
            __m128i gainLow, gainHigh;
            Gains(multiplier, g, gainOffset, gainLow, gainHigh);
            gain16 = PackUnsigned(gainLow, gainHigh);
        }
    }
    __m128i out;
    if (fused) {
        // Unlimited until the gain: v + smear - dark offset - dark constant - reference. In
        // 16 bits first, as the saturated sums of the raising and the lowering terms: their
        // difference limited at 0 is exact unless the raising sum reaches 65535 in a sound
        // lane (a lowering sum that saturates only says the result is 0).
        const __m128i raise = _mm_adds_epu16(
            _mm_adds_epu16(_mm_adds_epu16(v, _mm_max_epi16(added, zero)), _mm_sub_epi16(zero, _mm_min_epi16(d, zero))),
            _mm_sub_epi16(zero, _mm_min_epi16(r, zero)));
        if (!_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(raise, ones), sound))) {
            const __m128i lower = _mm_adds_epu16(
                _mm_adds_epu16(_mm_adds_epu16(ch.dark, _mm_max_epi16(d, zero)), _mm_max_epi16(r, zero)),
                _mm_sub_epi16(zero, _mm_min_epi16(added, zero)));
            out = ScaleByGain(gain16, _mm_subs_epu16(raise, lower));
            out = _mm_add_epi16(out, _mm_cmpeq_epi16(out, ones)); // limited to 65534
            return _mm_or_si128(_mm_and_si128(sound, out), _mm_andnot_si128(sound, ones));
        }
        const __m128i dark32 = _mm_unpacklo_epi16(ch.dark, zero);
        __m128i wLow = _mm_sub_epi32(_mm_add_epi32(_mm_unpacklo_epi16(v, zero), WidenLow(added)),
                                     _mm_add_epi32(_mm_add_epi32(WidenLow(d), WidenLow(r)), dark32));
        __m128i wHigh = _mm_sub_epi32(_mm_add_epi32(_mm_unpackhi_epi16(v, zero), WidenHigh(added)),
                                      _mm_add_epi32(_mm_add_epi32(WidenHigh(d), WidenHigh(r)), dark32));
        wLow = _mm_and_si128(wLow, _mm_cmpgt_epi32(wLow, zero));
        wHigh = _mm_and_si128(wHigh, _mm_cmpgt_epi32(wHigh, zero));
        const __m128i top = _mm_set1_epi32(65535);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi32(wLow, top), _mm_cmpgt_epi32(wHigh, top)))) {
            alignas(16) std::int32_t w[8], gains[8];
            alignas(16) std::uint16_t result[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(w), wLow);
            _mm_store_si128(reinterpret_cast<__m128i*>(w + 4), wHigh);
            _mm_store_si128(reinterpret_cast<__m128i*>(gains), _mm_unpacklo_epi16(gain16, zero));
            _mm_store_si128(reinterpret_cast<__m128i*>(gains + 4), _mm_unpackhi_epi16(gain16, zero));
            for (int i = 0; i < 8; ++i) {
                const std::int64_t p = (std::int64_t(gains[i]) * w[i]) >> 15;
                result[i] = std::uint16_t(p > 65534 ? 65534 : p);
            }
            out = _mm_load_si128(reinterpret_cast<const __m128i*>(result));
        } else {
            out = ScaleByGain(gain16, PackUnsigned(wLow, wHigh));
        }
    } else {
        if (flags & kRowSmear)
            v = AddSigned(v, added);
        if (flags & kRowDarkConstant)
            v = _mm_subs_epu16(v, ch.dark);
        if (darkOffset)
            v = SubtractSigned(v, d);
        if (reference)
            v = SubtractSigned(v, r);
        if (gain)
            v = ScaleByGain(gain16, v);
        out = v;
    }
    out = _mm_add_epi16(out, _mm_cmpeq_epi16(out, ones)); // limited to 65534
    return _mm_or_si128(_mm_and_si128(sound, out), _mm_andnot_si128(sound, ones));
}

inline void MarkDefects(std::uint32_t* bits, __m128i sound, int first, int direction) {
    const int marks = ~_mm_movemask_epi8(sound) & 0xFFFF;
    if (!bits || !marks)
        return;
    for (int i = 0; i < 8; ++i)
        if (marks & (1 << (2 * i))) {
            const int column = first + direction * i;
            bits[column >> 5] |= 0x80000000u >> (column & 31);
        }
}

} // namespace

namespace {

constexpr unsigned kEverySample =
    kRowSubtractBlack | kRowLinearise | kRowSmear | kRowDarkConstant | kRowDarkReference | kRowDarkOffset | kRowGain;

// The two-channel row loop; kAll: every step on, fused, the step tests folded away.
template <bool kAll, bool kNarrowGain>
int DualRowLoop(RawDualRowVectorJob& job, bool darkOffset, bool reference, bool gain, int count) {
    const unsigned flags = kAll ? kEverySample : job.flags;
    const bool fused = kAll || job.fused;
    if constexpr (kAll)
        darkOffset = reference = gain = true;
    const int width = job.width;
    ChannelLanes lanes[2];
    for (int j = 0; j < 2; ++j) {
        const auto& s = job.channel[j];
        const std::uint32_t step = std::uint32_t(s.step);
        lanes[j].black = _mm_set1_epi16(std::int16_t(s.black));
        lanes[j].dark = _mm_set1_epi16(std::int16_t(s.darkConstant));
        lanes[j].coefficientLow = _mm_add_epi32(_mm_set1_epi32(s.coefficient),
                                                _mm_setr_epi32(0, int(step), int(2 * step), int(3 * step)));
        lanes[j].coefficientHigh = _mm_add_epi32(lanes[j].coefficientLow, _mm_set1_epi32(int(4 * step)));
        lanes[j].advance = _mm_set1_epi32(int(8 * step));
        lanes[j].table = s.table;
        lanes[j].previous = s.previous;
    }
    const int base = job.row & 1;
    auto alternate = [&](int first) {
        const std::int16_t a = std::int16_t(job.multiplier[base + first]),
                           b = std::int16_t(job.multiplier[base + 1 - first]);
        return _mm_setr_epi16(a, b, a, b, a, b, a, b);
    };
    const __m128i leftMultiplier = alternate(0);
    const __m128i rightMultiplier = alternate((width - 1) & 1);
    const ReferenceScale scale(job.referenceScale);
    const __m128i zero = _mm_setzero_si128();
    // Held in locals: the vector stores may alias the job, which would reload every field.
    const std::uint16_t* const in = job.in;
    std::uint16_t* const out = job.out;
    const std::int16_t* const darkOffsets = job.darkOffset;
    const std::int8_t* const referenceCodes = job.darkReference;
    const std::int8_t* const gainCodes = job.gain;
    std::uint32_t* const defectBits = job.defectBits;
    const int gainOffset = job.gainOffset;

    for (int g = 0; g < count; ++g) {
        const int k = 8 * g;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * k + 8));
        const __m128i left = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                             _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        const __m128i right = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        __m128i xLeft = zero, xRight = zero, gLeft = zero, gRight = zero;
        if (reference) {
            const __m128i codes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(referenceCodes + 2 * k));
            xLeft = _mm_srai_epi16(_mm_slli_epi16(codes, 8), 8);
            xRight = _mm_srai_epi16(codes, 8);
        }
        if (gain) {
            const __m128i codes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gainCodes + 2 * k));
            gLeft = _mm_srai_epi16(_mm_slli_epi16(codes, 8), 8);
            gRight = _mm_srai_epi16(codes, 8);
        }
        __m128i dLeft = zero, dRight = zero;
        if (darkOffset || fused) {
            dLeft = _mm_loadu_si128(reinterpret_cast<const __m128i*>(darkOffsets + k));
            dRight =
                Reverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(darkOffsets + width - 8 - k)));
        }
        __m128i sound;
        const __m128i outLeft =
            ConvertChannel(left, lanes[0], flags, fused, dLeft, xLeft, gLeft, leftMultiplier, scale,
                           gainOffset, darkOffset, reference, gain, kNarrowGain, sound);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), outLeft);
        MarkDefects(defectBits, sound, k, 1);
        const __m128i outRight =
            ConvertChannel(right, lanes[1], flags, fused, dRight, xRight, gRight, rightMultiplier, scale,
                           gainOffset, darkOffset, reference, gain, kNarrowGain, sound);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + width - 8 - k), Reverse(outRight));
        MarkDefects(defectBits, sound, width - 1 - k, -1);
    }
    for (int j = 0; j < 2; ++j) {
        auto& s = job.channel[j];
        if (flags & kRowSmear)
            s.coefficient = std::int32_t(std::uint32_t(s.coefficient) +
                                         std::uint32_t(count) * 8u * std::uint32_t(s.step));
        s.previous = lanes[j].previous;
    }
    return 8 * count;
}

} // namespace

namespace {

#if defined(__x86_64__)
// Sixteen 16-bit lanes in reverse order.
__attribute__((target("avx2"))) inline __m256i Reverse16(__m256i v) {
    const __m256i reverseWords = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13,
                                                  10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_shuffle_epi8(_mm256_permute4x64_epi64(v, 0x4E), reverseWords);
}

// (g * v) >> 15 of unsigned 16-bit g and v, all ones past 65535.
__attribute__((target("avx2"))) inline __m256i ScaleByGain16(__m256i g, __m256i v) {
    const __m256i low = _mm256_mullo_epi16(g, v), high = _mm256_mulhi_epu16(g, v);
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(high, 1), _mm256_srli_epi16(low, 15)),
                           _mm256_srai_epi16(high, 15));
}

struct ChannelLanes16 {
    __m256i black, dark, coefficientLow, coefficientHigh, advance;
    const std::uint16_t* table;
    int previous;
};

// ConvertChannel's every-step fused form on sixteen samples of one channel in read-out order.
template <bool kNarrowGain>
__attribute__((target("avx2"))) inline __m256i ConvertChannel16(__m256i input, ChannelLanes16& ch, __m256i d,
                                                                 __m256i x, __m256i g, __m256i multiplier,
                                                                 __m256i scaleLow, __m256i scaleAddBack,
                                                                 int gainOffset, __m256i& sound) {
    const __m256i zero = _mm256_setzero_si256(), ones = _mm256_cmpeq_epi16(zero, zero);
    sound = _mm256_cmpeq_epi16(_mm256_subs_epu16(input, _mm256_set1_epi16(std::int16_t(kFirstDefectCode - 1))), zero);
    __m256i v = _mm256_subs_epu16(input, ch.black);
    if (ch.table)
        v = LookUp16(ch.table, v);
    const __m256i source = _mm256_or_si256(_mm256_and_si256(sound, v), _mm256_andnot_si256(sound, ones));
    const __m256i lowFirst = _mm256_permute2x128_si256(source, source, 0x08);
    const __m256i before = _mm256_or_si256(_mm256_alignr_epi8(source, lowFirst, 14),
                                           _mm256_zextsi128_si256(_mm_cvtsi32_si128(ch.previous)));
    ch.previous = _mm256_extract_epi16(source, 15);
    const __m256i c = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_srai_epi32(ch.coefficientLow, 16), _mm256_srai_epi32(ch.coefficientHigh, 16)), 0xD8);
    const __m256i added =
        _mm256_add_epi16(_mm256_mulhi_epi16(c, before), _mm256_and_si256(c, _mm256_srai_epi16(before, 15)));
    ch.coefficientLow = _mm256_add_epi32(ch.coefficientLow, ch.advance);
    ch.coefficientHigh = _mm256_add_epi32(ch.coefficientHigh, ch.advance);
    const __m256i sign = _mm256_srai_epi16(x, 15);
    const __m256i squared = _mm256_sub_epi16(_mm256_xor_si256(_mm256_mullo_epi16(x, x), sign), sign);
    const __m256i r = _mm256_add_epi16(_mm256_mulhi_epi16(squared, scaleLow), _mm256_and_si256(squared, scaleAddBack));
    __m256i gain16;
    if constexpr (kNarrowGain) {
        gain16 = _mm256_add_epi16(_mm256_mullo_epi16(multiplier, g), _mm256_set1_epi16(std::int16_t(gainOffset)));
    } else {
        const __m256i offset32 = _mm256_set1_epi32(gainOffset), bias32 = _mm256_set1_epi32(32768);
        const __m256i l = _mm256_mullo_epi16(multiplier, g), h = _mm256_mulhi_epi16(multiplier, g);
        __m256i low = _mm256_add_epi32(_mm256_unpacklo_epi16(l, h), offset32);
        __m256i high = _mm256_add_epi32(_mm256_unpackhi_epi16(l, h), offset32);
        low = _mm256_and_si256(low, _mm256_cmpgt_epi32(low, zero));
        high = _mm256_and_si256(high, _mm256_cmpgt_epi32(high, zero));
        gain16 = _mm256_xor_si256(_mm256_packs_epi32(_mm256_sub_epi32(low, bias32), _mm256_sub_epi32(high, bias32)),
                                  _mm256_set1_epi16(std::int16_t(0x8000)));
    }
    // As ConvertChannel: the saturated raising and lowering sums, exact unless the raising
    // sum reaches 65535 in a sound lane.
    const __m256i raise = _mm256_adds_epu16(
        _mm256_adds_epu16(_mm256_adds_epu16(v, _mm256_max_epi16(added, zero)), _mm256_sub_epi16(zero, _mm256_min_epi16(d, zero))),
        _mm256_sub_epi16(zero, _mm256_min_epi16(r, zero)));
    __m256i out;
    if (!_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi16(raise, ones), sound))) {
        const __m256i lower = _mm256_adds_epu16(
            _mm256_adds_epu16(_mm256_adds_epu16(ch.dark, _mm256_max_epi16(d, zero)), _mm256_max_epi16(r, zero)),
            _mm256_sub_epi16(zero, _mm256_min_epi16(added, zero)));
        out = ScaleByGain16(gain16, _mm256_subs_epu16(raise, lower));
    } else {
        // The unlimited sums one sample at a time.
        alignas(32) std::uint16_t vs[16], gs[16], darks[16], result[16];
        alignas(32) std::int16_t as[16], ds[16], rs[16];
        _mm256_store_si256(reinterpret_cast<__m256i*>(vs), v);
        _mm256_store_si256(reinterpret_cast<__m256i*>(gs), gain16);
        _mm256_store_si256(reinterpret_cast<__m256i*>(darks), ch.dark);
        _mm256_store_si256(reinterpret_cast<__m256i*>(as), added);
        _mm256_store_si256(reinterpret_cast<__m256i*>(ds), d);
        _mm256_store_si256(reinterpret_cast<__m256i*>(rs), r);
        for (int i = 0; i < 16; ++i) {
            const std::int64_t w = std::max<std::int64_t>(
                std::int64_t(vs[i]) + as[i] - (std::int64_t(ds[i]) + rs[i] + darks[i]), 0);
            const std::int64_t p = (std::int64_t(gs[i]) * w) >> 15;
            result[i] = std::uint16_t(p > 65535 ? 65535 : p);
        }
        out = _mm256_load_si256(reinterpret_cast<const __m256i*>(result));
    }
    out = _mm256_add_epi16(out, _mm256_cmpeq_epi16(out, ones));  // limited to 65534
    return _mm256_or_si256(_mm256_and_si256(sound, out), _mm256_andnot_si256(sound, ones));
}

__attribute__((target("avx2"))) inline void MarkDefects16(std::uint32_t* bits, __m256i sound, int first,
                                                          int direction) {
    const unsigned marks = ~static_cast<unsigned>(_mm256_movemask_epi8(sound));
    if (!bits || !marks)
        return;
    for (int i = 0; i < 16; ++i)
        if (marks & (1u << (2 * i))) {
            const int column = first + direction * i;
            bits[column >> 5] |= 0x80000000u >> (column & 31);
        }
}

// The two-channel every-step fused loop on sixteen sample pairs a step.
template <bool kNarrowGain>
__attribute__((target("avx2"))) int DualRowLoopAvx2(RawDualRowVectorJob& job, int count) {
    const int width = job.width;
    ChannelLanes16 lanes[2];
    for (int j = 0; j < 2; ++j) {
        const auto& s = job.channel[j];
        const std::uint32_t step = std::uint32_t(s.step);
        lanes[j].black = _mm256_set1_epi16(std::int16_t(s.black));
        lanes[j].dark = _mm256_set1_epi16(std::int16_t(s.darkConstant));
        lanes[j].coefficientLow = _mm256_add_epi32(
            _mm256_set1_epi32(s.coefficient),
            _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int(step))));
        lanes[j].coefficientHigh = _mm256_add_epi32(lanes[j].coefficientLow, _mm256_set1_epi32(int(8 * step)));
        lanes[j].advance = _mm256_set1_epi32(int(16 * step));
        lanes[j].table = s.table;
        lanes[j].previous = s.previous;
    }
    const int base = job.row & 1;
    const std::int16_t l0 = std::int16_t(job.multiplier[base]), l1 = std::int16_t(job.multiplier[base + 1]);
    const int rightFirst = (width - 1) & 1;
    const std::int16_t r0 = std::int16_t(job.multiplier[base + rightFirst]),
                       r1 = std::int16_t(job.multiplier[base + 1 - rightFirst]);
    const __m256i leftMultiplier = _mm256_setr_epi16(l0, l1, l0, l1, l0, l1, l0, l1, l0, l1, l0, l1, l0, l1, l0, l1);
    const __m256i rightMultiplier = _mm256_setr_epi16(r0, r1, r0, r1, r0, r1, r0, r1, r0, r1, r0, r1, r0, r1, r0, r1);
    const int s = job.referenceScale;
    const bool highScale = s > 32767;
    const __m256i scaleLow = _mm256_set1_epi16(std::int16_t(highScale ? s - 65536 : s));
    const __m256i scaleAddBack = highScale ? _mm256_set1_epi16(-1) : _mm256_setzero_si256();
    const std::uint16_t* const in = job.in;
    std::uint16_t* const out = job.out;
    const std::int16_t* const darkOffsets = job.darkOffset;
    const std::int8_t* const referenceCodes = job.darkReference;
    const std::int8_t* const gainCodes = job.gain;
    std::uint32_t* const defectBits = job.defectBits;
    const int gainOffset = job.gainOffset;
    for (int g = 0; g < count; ++g) {
        const int k = 16 * g;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * k + 16));
        const __m256i left = _mm256_permute4x64_epi64(
            _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16),
                               _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16)),
            0xD8);
        const __m256i right =
            _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_srai_epi32(a, 16), _mm256_srai_epi32(b, 16)), 0xD8);
        const __m256i referenceBytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(referenceCodes + 2 * k));
        const __m256i gainBytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gainCodes + 2 * k));
        const __m256i xLeft = _mm256_srai_epi16(_mm256_slli_epi16(referenceBytes, 8), 8);
        const __m256i xRight = _mm256_srai_epi16(referenceBytes, 8);
        const __m256i gLeft = _mm256_srai_epi16(_mm256_slli_epi16(gainBytes, 8), 8);
        const __m256i gRight = _mm256_srai_epi16(gainBytes, 8);
        const __m256i dLeft = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(darkOffsets + k));
        const __m256i dRight =
            Reverse16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(darkOffsets + width - 16 - k)));
        __m256i sound;
        const __m256i outLeft = ConvertChannel16<kNarrowGain>(left, lanes[0], dLeft, xLeft, gLeft, leftMultiplier,
                                                              scaleLow, scaleAddBack, gainOffset, sound);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), outLeft);
        MarkDefects16(defectBits, sound, k, 1);
        const __m256i outRight = ConvertChannel16<kNarrowGain>(right, lanes[1], dRight, xRight, gRight,
                                                               rightMultiplier, scaleLow, scaleAddBack, gainOffset, sound);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + width - 16 - k), Reverse16(outRight));
        MarkDefects16(defectBits, sound, width - 1 - k, -1);
    }
    for (int j = 0; j < 2; ++j) {
        auto& st = job.channel[j];
        st.coefficient = std::int32_t(std::uint32_t(st.coefficient) + std::uint32_t(count) * 16u * std::uint32_t(st.step));
        st.previous = lanes[j].previous;
    }
    return 16 * count;
}
#endif

} // namespace

int ConvertDualChannelRowSSE2(RawDualRowVectorJob& job) {
    const unsigned flags = job.flags;
    const bool darkOffset = (flags & kRowDarkOffset) && job.darkOffset;
    const bool reference = (flags & kRowDarkReference) && job.darkReference;
    const bool gain = (flags & kRowGain) && job.gain;
    if (!job.compact && (reference || gain))
        return 0;
    for (const auto& ch : job.channel)
        if (((flags & kRowSubtractBlack) && !InU16(ch.black)) ||
            ((flags & kRowDarkConstant) && !InU16(ch.darkConstant)))
            return 0;
    if (reference && !ReferenceScale::Fits(job.referenceScale, true))
        return 0;
    if (gain) {
        if (job.gainOffset < -(1 << 24) || job.gainOffset > (1 << 24))
            return 0;
        for (int m : job.multiplier)
            if (!InS16(m) || LargestGain(m, job.gainOffset) > 65535)
                return 0;
    }
    const int width = job.width;
    // Groups of eight pairs whose output positions stay apart: k + 7 < width - 1 - (k + 7).
    int count = 0;
    while (2 * (8 * count + 7) < width - 1)
        ++count;
    if (count == 0)
        return 0;

    if (job.fused && darkOffset && reference && gain && (flags & kEverySample) == kEverySample) {
#if defined(__x86_64__)
        // Groups of sixteen pairs whose output positions stay apart.
        int count16 = 0;
        while (2 * (16 * count16 + 15) < width - 1)
            ++count16;
        if (HasAvx2() && count16 > 0) {
            if (NarrowGains(job.multiplier, 3, job.gainOffset))
                return DualRowLoopAvx2<true>(job, count16);
            return DualRowLoopAvx2<false>(job, count16);
        }
#endif
        if (NarrowGains(job.multiplier, 3, job.gainOffset))
            return DualRowLoop<true, true>(job, darkOffset, reference, gain, count);
        return DualRowLoop<true, false>(job, darkOffset, reference, gain, count);
    }
    return DualRowLoop<false, false>(job, darkOffset, reference, gain, count);
}
