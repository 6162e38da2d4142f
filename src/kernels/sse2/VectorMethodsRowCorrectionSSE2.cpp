// The SSE2 dark correction of a raw shot's row: eight pixels a step, with exactly the
// arithmetic of CorrectShotRowPixels. Blocks that hold a saturated pixel (clip map bits), run
// past the column offsets, or rows with a per-pixel dark row take the plain code.
#include <emmintrin.h>

#include "kernels/VectorMethods.h"

namespace {

// Unsigned 16-bit lanes of two vectors of signed 32-bit values already in 0..65535.
inline __m128i PackUnsigned(__m128i lo, __m128i hi) {
    const __m128i bias = _mm_set1_epi32(32768);
    return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias)),
                         _mm_set1_epi16(static_cast<short>(0x8000)));
}

inline __m128i ClampTo16(__m128i x) {
    x = _mm_andnot_si128(_mm_srai_epi32(x, 31), x);
    const __m128i limit = _mm_set1_epi32(0xFFFF);
    const __m128i over = _mm_cmpgt_epi32(x, limit);
    return _mm_or_si128(_mm_andnot_si128(over, x), _mm_and_si128(over, limit));
}

inline __m128i LimitUnsigned16(__m128i p) {
    const __m128i small = _mm_cmpeq_epi32(_mm_srli_epi32(p, 16), _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(small, p), _mm_andnot_si128(small, _mm_set1_epi32(0xFFFF)));
}

} // namespace

void CVectorMethodsSSE2::ApplyDarkCorrection(const SDarkCorrectionParameters* parameters,
                                             const std::uint16_t* preDark, std::uint16_t* data,
                                             std::uint16_t transferFraction, std::uint16_t darkLevel,
                                             std::uint16_t* residual, const std::int16_t* coefficient,
                                             const std::uint16_t* gain, int count, int rowIndex) {
    const SShotRowSetup s = DarkCorrectionRowSetup(*parameters, count);
    if (preDark != nullptr || s.gainShift < 0 || s.gainShift > 15 || coefficient == nullptr || gain == nullptr ||
        residual == nullptr || s.blackScale > 0xFFFF) {
        CVectorMethods::ApplyDarkCorrection(parameters, preDark, data, transferFraction, darkLevel, residual,
                                            coefficient, gain, count, rowIndex);
        return;
    }
    // The row from its first corrected pixel, with the plain code's names.
    std::uint16_t* row = data;
    std::uint16_t* carry = residual;
    const std::int16_t* black = coefficient;
    const std::uint32_t t = transferFraction;
    const int absoluteRow = rowIndex + s.firstRow;
    const bool columns = s.columnThreshold != nullptr && s.upperOffset != nullptr && s.lowerOffset != nullptr;
    const __m128i saturated = _mm_set1_epi16(-1);
    const __m128i sign = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i rowBiased = _mm_set1_epi16(static_cast<short>(absoluteRow ^ 0x8000));
    const __m128i dark = _mm_set1_epi16(static_cast<short>(darkLevel));
    const __m128i transfer = _mm_set1_epi16(static_cast<short>(t));
    const __m128i scale = _mm_set1_epi16(static_cast<short>(s.blackScale));
    const bool scaleHigh = s.blackScale >= 0x8000;
    const __m128i shift = _mm_cvtsi32_si128(15 - s.gainShift);
    int c = 0;
    const int end = count;
    for (; c + 8 <= end; c += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
        const bool needsPlain = (s.burnout != nullptr && _mm_movemask_epi8(_mm_cmpeq_epi16(v, saturated)) != 0) ||
                                (columns && c + 8 > s.columnCount);
        if (needsPlain) {
            CorrectShotRowPixels(s, nullptr, row, t, darkLevel, c, carry, black, gain, 8, rowIndex, true);
            continue;
        }
        if (columns) {
            const __m128i threshold = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.columnThreshold + c));
            const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.upperOffset + c));
            const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.lowerOffset + c));
            // Unsigned row < threshold through the sign-flipped signed compare.
            const __m128i before = _mm_cmpgt_epi16(_mm_xor_si128(threshold, sign), rowBiased);
            const __m128i offset = _mm_or_si128(_mm_and_si128(before, upper), _mm_andnot_si128(before, lower));
            v = _mm_subs_epu16(v, offset);
        }
        v = _mm_subs_epu16(v, dark);
        // Charge transfer: the moved part leaves the next row's pixel.
        const __m128i moved = _mm_mulhi_epu16(v, transfer);
        __m128i target = _mm_loadu_si128(reinterpret_cast<const __m128i*>(carry + c));
        const __m128i keep = _mm_cmpeq_epi16(target, saturated);
        target = _mm_or_si128(_mm_and_si128(keep, target), _mm_andnot_si128(keep, _mm_subs_epu16(target, moved)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(carry + c), target);
        const __m128i zero = _mm_setzero_si128();
        __m128i lo = _mm_add_epi32(_mm_unpacklo_epi16(v, zero), _mm_unpacklo_epi16(moved, zero));
        __m128i hi = _mm_add_epi32(_mm_unpackhi_epi16(v, zero), _mm_unpackhi_epi16(moved, zero));
        // Black rows times the black scale (signed x unsigned 16-bit, arithmetic >> 12).
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(black + c));
        const __m128i productLo = _mm_mullo_epi16(b, scale);
        __m128i productHi = _mm_mulhi_epi16(b, scale);
        if (scaleHigh)
            productHi = _mm_add_epi16(productHi, b);
        lo = ClampTo16(_mm_sub_epi32(lo, _mm_srai_epi32(_mm_unpacklo_epi16(productLo, productHi), 12)));
        hi = ClampTo16(_mm_sub_epi32(hi, _mm_srai_epi32(_mm_unpackhi_epi16(productLo, productHi), 12)));
        v = PackUnsigned(lo, hi);
        // Gain: unsigned 32-bit product >> (15 - gain shift), at most 0xFFFF.
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gain + c));
        const __m128i gainLo = _mm_mullo_epi16(v, g);
        const __m128i gainHi = _mm_mulhi_epu16(v, g);
        lo = LimitUnsigned16(_mm_srl_epi32(_mm_unpacklo_epi16(gainLo, gainHi), shift));
        hi = LimitUnsigned16(_mm_srl_epi32(_mm_unpackhi_epi16(gainLo, gainHi), shift));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + c), PackUnsigned(lo, hi));
    }
    if (c < end)
        CorrectShotRowPixels(s, nullptr, row, t, darkLevel, c, carry, black, gain, end - c, rowIndex, true);
}
