#include "raw/develop/RowBlackCorrection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/SystemHelpers.h"
#include "pipeline/LinearFit.h"
#include "raw/develop/RawCorrectionContext.h"

namespace {

constexpr std::uint16_t kSaturated = 65280;

// The black increment of a row: the whole part of the running black's rise.
std::uint16_t NextBlackIncrement(RawCorrectionContext& c, std::int32_t* oldOut) {
    const auto old = static_cast<std::int64_t>(c.runningBlack);
    c.runningBlack += c.driftPerRow;
    const std::int64_t increment = static_cast<std::int64_t>(c.runningBlack) - old;
    if (oldOut)
        *oldOut = static_cast<std::int32_t>(old);
    return static_cast<std::uint16_t>(std::max<std::int64_t>(increment, 0));
}

double ClampDrift(double drift) {
    return std::clamp(drift, 0.0, 0.7);
}

// Type-4 ramps step after each row: the column's black falls by one whenever the ramp's
// integer value rises.
void StepRamps(RawCorrectionContext& c, int row) {
    std::uint16_t* black = c.BlackRow();
    for (int i = 0; i < c.rampItemCount; ++i) {
        const RampItem& item = c.rampItems[i];
        if (item.startRow > row || item.endRow <= item.startRow || item.column >= c.width)
            continue;
        const std::int64_t dv = static_cast<std::int64_t>(item.endValue) - item.startValue;
        const std::int64_t dr = static_cast<std::int64_t>(item.endRow) - item.startRow;
        const std::int64_t done = row - item.startRow;
        if ((done + 1) * dv / dr > done * dv / dr)
            --black[item.column];
    }
}

std::int16_t ClampSigned(std::int64_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// The dark scale of type 4 from dark rows 3 and 4 after the last dark top row was corrected.
void MeasureType4DarkScale(RawCorrectionContext& c, int row) {
    if (!c.darkFrame || c.height < 5)
        return;
    const std::uint16_t* current = c.image + static_cast<std::int64_t>(row) * c.width;
    const int first = std::max(c.width > 4000 ? 400 : c.patternColStart, 0);
    const int end = c.width - c.rightMargin;
    double sumR = 0, sumR2 = 0, sumS = 0, sumS2 = 0;
    std::int64_t n = 0;
    for (int k = first; k < end; ++k) {
        if (c.defectMask && (rowcorr::IsDefect(c, 3, k) || rowcorr::IsDefect(c, 4, k)))
            continue;
        if (current[k] >= 65000)
            continue;
        for (int r = 3; r <= 4; ++r) {
            const std::int64_t offset = static_cast<std::int64_t>(r) * c.width + k;
            const double corrected = static_cast<std::int16_t>(c.image[offset]);
            const double dark = static_cast<std::int16_t>(c.darkFrame[offset]);
            const bool rOk = corrected > -30000 && (corrected < 30000 || (r == 4 && corrected == 30000));
            if (!rOk || !(dark > -30000 && dark < 30000))
                continue;
            sumR += corrected;
            sumR2 += corrected * corrected;
            sumS += dark;
            sumS2 += dark * dark;
            ++n;
        }
    }
    const double sdS = rowcorr::SampleSd(sumS, sumS2, n);
    const double noise = c.readNoise;
    const double y = std::sqrt(sdS * sdS - noise * noise);
    const double w = rowcorr::SampleSd(sumR, sumR2, n);
    const double x = noise < w ? std::sqrt(w * w - noise * noise) : 0.0;
    c.residualNoise = static_cast<std::uint16_t>(std::min(x, 65535.0));
    // Without a usable dark spread the previous scale stays.
    if (!(y > 0.0) || !std::isfinite(y))
        return;
    const double scale = c.residualNoise * 4096.0 / y + 0.5;
    c.darkScale4096 = static_cast<std::int32_t>(std::min(scale, 65535.0));
}

void CorrectType1Row(RawCorrectionContext& c, std::uint16_t* pixels, const std::uint16_t* dark,
                     const std::uint16_t* gain, int first, int end) {
    std::int32_t* sums = c.DarkSums();
    const std::uint16_t* pattern = c.workingPattern.get();
    const std::uint32_t length = c.patternLength;
    const int scaleShift = c.scaleShift, preShift = c.driftPreShift, driftShift = c.driftShift;
    const std::int32_t scaleMantissa = c.scaleMantissa, driftMantissa = c.driftMantissa;
    for (int col = first; col < end; ++col) {
        const std::int32_t p = (pattern && length) ? pattern[static_cast<std::uint32_t>(col) % length] : 0;
        const std::int32_t h = dark[col];
        sums[col] += h;
        const std::int32_t black = p + ((scaleMantissa * h) >> scaleShift) +
                                   (((sums[col] >> preShift) * driftMantissa) >> driftShift);
        const std::int32_t v = pixels[col];
        std::int32_t result = 0;
        if (v > black) {
            result = v - black;
            if (gain) {
                const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(result) * gain[col]);
                result = product < 0 ? 65535 : (product >> 15);
            }
        }
        pixels[col] = static_cast<std::uint16_t>(result);
    }
}


// The black, scaled dark and gain correction of one pixel; the black row entry rises by
// `increment` after use. The products are unsigned 32-bit and wrap.
inline void BlackGainPixel(std::uint16_t& pixel, std::uint16_t& black, std::uint32_t dark, std::uint32_t gain,
                           std::uint32_t scale, std::uint32_t factor, std::uint16_t increment) {
    const std::int32_t d = static_cast<std::int32_t>((dark * scale) >> 12);
    const std::int32_t o = static_cast<std::int32_t>(pixel) - (static_cast<std::int32_t>(black) + d);
    const std::uint32_t positive = o > 0 ? static_cast<std::uint32_t>(o) : 0u;
    std::uint32_t r = (((gain * positive) >> 15) * factor) >> 13;
    r = r >= 65535u ? 65534u : r;
    pixel = static_cast<std::uint16_t>(r);
    black = static_cast<std::uint16_t>(black + increment);
}

#if defined(__SSE2__)
// Eight pixels at a time, in 16-bit lanes; returns the first column not done.
//   d = (dark x scale) >> 12, limited to 65535 (any d from there on leaves o at 0);
//   o = max(v - (black + d), 0) with saturating adds and subtractions;
//   p = (gain x o) >> 15, 17 bits: low 16 bits and bit 16 apart;
//   r = ((p x factor) mod 2^32) >> 13 from the high and low halves of the 16-bit product,
//   the factor added to the high half when bit 16 of p is set; from 65535 on, 65534.
int BlackGainPixelsSse2(std::uint16_t* pixels, std::uint16_t* black, const std::uint16_t* dark,
                        const std::uint16_t* gain, std::uint32_t scale, const std::uint32_t channel[2],
                        std::uint16_t increment, int first, int end, std::uint32_t sums[2]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_cmpeq_epi16(zero, zero);
    const __m128i scale16 = _mm_set1_epi16(static_cast<short>(scale & 0xFFFF));
    const __m128i unityGain = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i inc = _mm_set1_epi16(static_cast<short>(increment));
    const __m128i largestHigh = _mm_set1_epi16(4095);
    const __m128i largestResultHigh = _mm_set1_epi16(8191);
    // Factors of the eight columns from an even column on: even, odd, even, ...
    const short f0 = static_cast<short>(channel[0]), f1 = static_cast<short>(channel[1]);
    const __m128i factor = _mm_setr_epi16(f0, f1, f0, f1, f0, f1, f0, f1);
    int col = first;
    if (col & 1)
        return col;  // the caller starts the vector loop on an even column
    // Sums of the results in 32-bit lanes: even, odd, even, odd columns.
    __m128i sum = zero;
    for (; col + 8 <= end; col += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + col));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(black + col));
        __m128i o;
        if (dark) {
            const __m128i dk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dark + col));
            const __m128i dHi = _mm_mulhi_epu16(dk, scale16);
            const __m128i dLo = _mm_mullo_epi16(dk, scale16);
            const __m128i fits = _mm_cmpeq_epi16(_mm_subs_epu16(dHi, largestHigh), zero);
            const __m128i d = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(dHi, 4), _mm_srli_epi16(dLo, 12)),
                                           _mm_andnot_si128(fits, ones));
            o = _mm_subs_epu16(v, _mm_adds_epu16(b, d));
        } else {
            o = _mm_subs_epu16(v, b);
        }
        const __m128i g = gain ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(gain + col)) : unityGain;
        const __m128i gHi = _mm_mulhi_epu16(g, o);
        const __m128i p = _mm_or_si128(_mm_slli_epi16(gHi, 1), _mm_srli_epi16(_mm_mullo_epi16(g, o), 15));
        const __m128i pBit16 = _mm_srai_epi16(gHi, 15);
        const __m128i high = _mm_add_epi16(_mm_mulhi_epu16(p, factor), _mm_and_si128(pBit16, factor));
        const __m128i low = _mm_mullo_epi16(p, factor);
        const __m128i fitsResult = _mm_cmpeq_epi16(_mm_subs_epu16(high, largestResultHigh), zero);
        __m128i r = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(high, 3), _mm_srli_epi16(low, 13)),
                                 _mm_andnot_si128(fitsResult, ones));
        r = _mm_add_epi16(r, _mm_cmpeq_epi16(r, ones));
        sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_unpacklo_epi16(r, zero), _mm_unpackhi_epi16(r, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + col), r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(black + col), _mm_add_epi16(b, inc));
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    sums[0] += lanes[0] + lanes[2];
    sums[1] += lanes[1] + lanes[3];
    return col;
}
#endif

#if defined(__x86_64__)
// The SSE2 loop's arithmetic on sixteen pixels at a time, for processors with AVX2.
__attribute__((target("avx2"))) int BlackGainPixelsAvx2(std::uint16_t* pixels, std::uint16_t* black,
                                                        const std::uint16_t* dark, const std::uint16_t* gain,
                                                        std::uint32_t scale, const std::uint32_t channel[2],
                                                        std::uint16_t increment, int first, int end,
                                                        std::uint32_t sums[2]) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_cmpeq_epi16(zero, zero);
    const __m256i scale16 = _mm256_set1_epi16(static_cast<short>(scale & 0xFFFF));
    const __m256i unityGain = _mm256_set1_epi16(static_cast<short>(0x8000));
    const __m256i inc = _mm256_set1_epi16(static_cast<short>(increment));
    const __m256i largestHigh = _mm256_set1_epi16(4095);
    const __m256i largestResultHigh = _mm256_set1_epi16(8191);
    const short f0 = static_cast<short>(channel[0]), f1 = static_cast<short>(channel[1]);
    const __m256i factor = _mm256_setr_epi16(f0, f1, f0, f1, f0, f1, f0, f1, f0, f1, f0, f1, f0, f1, f0, f1);
    int col = first;
    if (col & 1)
        return col;
    __m256i sum = zero;
    for (; col + 16 <= end; col += 16) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + col));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(black + col));
        __m256i o;
        if (dark) {
            const __m256i dk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dark + col));
            const __m256i dHi = _mm256_mulhi_epu16(dk, scale16);
            const __m256i dLo = _mm256_mullo_epi16(dk, scale16);
            const __m256i fits = _mm256_cmpeq_epi16(_mm256_subs_epu16(dHi, largestHigh), zero);
            const __m256i d = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(dHi, 4), _mm256_srli_epi16(dLo, 12)),
                                              _mm256_andnot_si256(fits, ones));
            o = _mm256_subs_epu16(v, _mm256_adds_epu16(b, d));
        } else {
            o = _mm256_subs_epu16(v, b);
        }
        const __m256i g = gain ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(gain + col)) : unityGain;
        const __m256i gHi = _mm256_mulhi_epu16(g, o);
        const __m256i p = _mm256_or_si256(_mm256_slli_epi16(gHi, 1), _mm256_srli_epi16(_mm256_mullo_epi16(g, o), 15));
        const __m256i pBit16 = _mm256_srai_epi16(gHi, 15);
        const __m256i high = _mm256_add_epi16(_mm256_mulhi_epu16(p, factor), _mm256_and_si256(pBit16, factor));
        const __m256i low = _mm256_mullo_epi16(p, factor);
        const __m256i fitsResult = _mm256_cmpeq_epi16(_mm256_subs_epu16(high, largestResultHigh), zero);
        __m256i r = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(high, 3), _mm256_srli_epi16(low, 13)),
                                    _mm256_andnot_si256(fitsResult, ones));
        r = _mm256_add_epi16(r, _mm256_cmpeq_epi16(r, ones));
        // Within each 128-bit half the unpacked lanes keep their column parity: even, odd, even, odd.
        sum = _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_unpacklo_epi16(r, zero), _mm256_unpackhi_epi16(r, zero)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + col), r);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(black + col), _mm256_add_epi16(b, inc));
    }
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    sums[0] += lanes[0] + lanes[2] + lanes[4] + lanes[6];
    sums[1] += lanes[1] + lanes[3] + lanes[5] + lanes[7];
    return col;
}
#endif

// The row's pixels [first, end): vectors where the scale fits 16 bits, single pixels elsewhere.
// Adds the results of each column parity to sums[0] (even) and sums[1] (odd).
void BlackGainPixels(std::uint16_t* pixels, std::uint16_t* black, const std::uint16_t* dark, const std::uint16_t* gain,
                     std::uint32_t scale, const std::uint32_t channel[2], std::uint16_t increment, int first, int end,
                     std::uint32_t sums[2]) {
    int col = first;
    if (col < end && (col & 1)) {
        BlackGainPixel(pixels[col], black[col], dark ? dark[col] : 0u, gain ? gain[col] : 0x8000u, scale, channel[1],
                       increment);
        sums[1] += pixels[col];
        ++col;
    }
    const bool vectors = scale <= 0xFFFF && channel[0] <= 0xFFFF && channel[1] <= 0xFFFF;
#if defined(__x86_64__)
    if (vectors && HasAvx2())
        col = BlackGainPixelsAvx2(pixels, black, dark, gain, scale, channel, increment, col, end, sums);
#endif
#if defined(__SSE2__)
    if (vectors)
        col = BlackGainPixelsSse2(pixels, black, dark, gain, scale, channel, increment, col, end, sums);
#endif
    for (; col < end; ++col) {
        BlackGainPixel(pixels[col], black[col], dark ? dark[col] : 0u, gain ? gain[col] : 0x8000u, scale,
                       channel[col & 1], increment);
        sums[col & 1] += pixels[col];
    }
}

}  // namespace

double DarkColumnLevel(const RawCorrectionContext* context, int row) {
    const RawCorrectionContext& c = *context;
    const int first = std::max(c.darkColStart + 1, 1);
    const int last = std::min(c.darkColEnd - 2, c.width - 2);
    const int count = c.darkColEnd - c.darkColStart - 2;
    if (!c.image || count <= 0 || last < first)
        return 0.0;
    const std::uint16_t* pixels = c.image + static_cast<std::int64_t>(row) * c.width;
    std::int64_t sum = 0;
    for (int col = first; col <= last; ++col)
        sum += rowcorr::Filtered(pixels, col);
    return static_cast<double>(sum) / count;
}

double FitRowDrift(const RawCorrectionContext* context, int first, int end, int xOrigin) {
    SLinearFit fit;
    for (int r = std::max(first, 0); r < end && r < context->height; ++r)
        fit.Add(r - xOrigin, DarkColumnLevel(context, r));
    return LeastSquaresSlope(fit);
}

bool PrepareRowCorrection(int type, RawCorrectionContext* context, int rowsAvailable) {
    RawCorrectionContext& c = *context;
    switch (type) {
    case 0:
        c.correctionType = 0;
        return true;
    case 1: {
        if (rowsAvailable < 165 && c.darkFrame)
            return false;
        c.correctionType = 1;
        if (c.DarkSums())
            std::memset(c.DarkSums(), 0, static_cast<std::size_t>(c.width) * sizeof(std::int32_t));
        double sigma = 0.0;
        const int offset = MeasurePatternOffset(context, &sigma);
        const double slope = FitRowDrift(context, c.driftRowStart, rowsAvailable, 0);
        // Without black-shot values the previous factors stay.
        double scale = static_cast<double>(c.scaleMantissa) / static_cast<double>(1u << c.scaleShift);
        if (c.blackShotNoise != 0)
            scale = sigma / c.blackShotNoise;
        const auto raise = static_cast<std::int32_t>(offset - c.blackShotMean * scale);
        for (std::uint32_t i = 0; i < c.patternLength; ++i)
            c.workingPattern[i] = static_cast<std::uint16_t>(c.workingPattern[i] + raise);
        if (c.blackShotNoise != 0)
            SetDarkFrameScale(context, scale);
        if (c.blackShotMean != 0)
            SetDarkDrift(context, slope / c.blackShotMean);
        c.lastPreparedRow = rowsAvailable;
        c.lastAppliedRow = 0;
        return true;
    }
    case 2: {
        c.correctionType = 2;
        std::uint16_t smallest = 65535;
        if (c.image && c.height > 3) {
            const std::uint16_t* row3 = c.image + 3 * static_cast<std::int64_t>(c.width);
            for (int col = std::max(c.darkColStart + 1, 1); col <= std::min(c.darkColEnd - 2, c.width - 2); ++col)
                smallest = std::min(smallest, rowcorr::Filtered(row3, col));
        }
        c.runningBlack = smallest;
        c.driftPerRow = FitRowDrift(context, c.driftRowStart, rowsAvailable, 0);
        c.lastAppliedRow = 0;
        return true;
    }
    case 3:
    case 4:
    case 104: {
        c.correctionType = static_cast<std::int16_t>(type);
        EstimateColumnBlackRow(context);
        std::uint16_t* black = c.BlackRow();
        for (int i = 0; black && i < c.rampItemCount; ++i) {
            const RampItem& item = c.rampItems[i];
            if (item.startRow == 0 && item.column < c.width)
                black[item.column] = static_cast<std::uint16_t>(black[item.column] - item.startValue);
        }
        c.driftPerRow = ClampDrift(FitRowDrift(context, c.driftRowStart, rowsAvailable, 0));
        c.runningBlack = 0.0;
        c.lastAppliedRow = 0;
        return true;
    }
    default:
        return false;
    }
}

void UpdateRowDrift(RawCorrectionContext* context, int rowsAvailable) {
    RawCorrectionContext& c = *context;
    switch (c.correctionType) {
    case 1: {
        if (rowsAvailable <= c.lastPreparedRow)
            return;
        const double slope =
            FitRowDrift(context, std::max(rowsAvailable - 5000, 0), rowsAvailable, c.lastPreparedRow);
        const double drift = c.blackShotMean != 0 ? slope / c.blackShotMean : 0.0;
        // A new factor of 0 (or no black-shot mean) keeps the previous one.
        if (drift == 0.0 || !std::isfinite(drift))
            return;
        const double ratio = (c.driftFactor - drift) / drift + 1.0;
        std::int32_t* sums = c.DarkSums();
        for (int col = 0; sums && col < c.width; ++col)
            sums[col] = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(static_cast<double>(static_cast<std::uint32_t>(sums[col])) * ratio + 0.5));
        SetDarkDrift(context, drift);
        c.lastPreparedRow = rowsAvailable;
        return;
    }
    case 2:
    case 3:
    case 4:
    case 104:
        c.driftPerRow = ClampDrift(FitRowDrift(context, c.driftRowStart, rowsAvailable, 0));
        return;
    default:
        return;
    }
}

void ApplyRowCorrection(RawCorrectionContext* context, int row) {
    RawCorrectionContext& c = *context;
    if (row <= c.lastAppliedRow || !c.image || row < 0 || row >= c.height || c.correctionType == 0)
        return;
    const int first = std::max(c.leftMargin, 0);
    const int end = std::min(c.width - c.rightMargin, c.width);
    std::uint16_t* pixels = c.image + static_cast<std::int64_t>(row) * c.width;
    const std::int64_t rowOffset = static_cast<std::int64_t>(row) * c.width;
    std::uint16_t* black = c.BlackRow();
    switch (c.correctionType) {
    case 1:
        if (!c.darkFrame || !c.DarkSums())
            return;
        CorrectType1Row(c, pixels, c.darkFrame + rowOffset, c.gainFrame ? c.gainFrame + rowOffset : nullptr, first,
                        end);
        break;
    case 2: {
        std::int32_t old = 0;
        NextBlackIncrement(c, &old);
        const std::uint16_t* pattern = c.workingPattern.get();
        const std::uint32_t length = c.patternLength;
        for (int col = first; col < end; ++col) {
            const std::uint32_t p = (pattern && length) ? pattern[static_cast<std::uint32_t>(col) % length] : 0;
            const std::uint32_t b = static_cast<std::uint16_t>(old) + p;
            const std::uint32_t v = pixels[col];
            pixels[col] = static_cast<std::uint16_t>(v - std::min(b, v));
        }
        break;
    }
    case 3: {
        const std::uint16_t increment = NextBlackIncrement(c, nullptr);
        for (int col = first; col < end; ++col) {
            const std::uint16_t v = pixels[col], b = black[col];
            pixels[col] = v > b ? static_cast<std::uint16_t>(v - b) : std::uint16_t{0};
            black[col] = static_cast<std::uint16_t>(b + increment);
        }
        break;
    }
    case 4:
    case 104: {
        const std::uint16_t increment = NextBlackIncrement(c, nullptr);
        const bool scaledDark = c.correctionType == 4 && row >= c.topMargin && c.darkFrame;
        const std::uint16_t* dark = c.darkFrame ? c.darkFrame + rowOffset : nullptr;
        const std::uint32_t scale = static_cast<std::uint32_t>(c.darkScale4096);
        for (int col = first; col < end; ++col) {
            std::int32_t b = black[col];
            if (scaledDark)
                b += static_cast<std::int32_t>((static_cast<std::uint32_t>(dark[col]) * scale) >> 12);
            pixels[col] = static_cast<std::uint16_t>(ClampSigned(static_cast<std::int32_t>(pixels[col]) - b));
            black[col] = static_cast<std::uint16_t>(black[col] + increment);
        }
        if (c.correctionType == 4) {
            if (row == c.topMargin - 1)
                MeasureType4DarkScale(c, row);
            StepRamps(c, row);
        }
        break;
    }
    default:
        return;
    }
    c.lastAppliedRow = row;
}

void ApplyBlackGainRow(const std::uint16_t channelGains[2], RawCorrectionContext* context, int row,
                       std::uint32_t sumsOut[2], IRawFrameOwner* frameOwner) {
    RawCorrectionContext& c = *context;
    sumsOut[0] = sumsOut[1] = 0;
    std::uint16_t* black = c.BlackRow();
    if (row <= c.lastAppliedRow || !c.image || !black || row < 0 || row >= c.height)
        return;
    const std::uint16_t increment = NextBlackIncrement(c, nullptr);
    const int first = std::max(c.leftMargin, 0);
    const int end = std::min(c.width - c.rightMargin, c.width);
    const std::int64_t rowOffset = static_cast<std::int64_t>(row) * c.width;
    std::uint16_t* __restrict pixels = c.image + rowOffset;
    const std::uint16_t* __restrict dark = c.darkFrame ? c.darkFrame + rowOffset : nullptr;
    const std::uint16_t* __restrict gain = c.gainFrame ? c.gainFrame + rowOffset : nullptr;
    std::uint16_t* __restrict blackRow = black;
    const std::uint32_t scale = static_cast<std::uint32_t>(c.darkScale4096);

    // Saturated pixels are rare: one scan finds whether any must be reported.
    if (frameOwner) {
        std::uint16_t highest = 0;
        for (int col = first; col < end; ++col)
            highest = std::max(highest, pixels[col]);
        if (highest >= kSaturated) {
            for (int col = first; col < end; ++col)
                if (pixels[col] >= kSaturated)
                    frameOwner->MarkSaturatedPixel(row, col);
        }
    }
    const std::uint32_t channel[2] = {channelGains[0], channelGains[1]};
    std::uint32_t sums[2] = {0, 0};
    BlackGainPixels(pixels, blackRow, dark, gain, scale, channel, increment, first, end, sums);
    sumsOut[0] = sums[0];
    sumsOut[1] = sums[1];
    StepRamps(c, row);
    c.lastAppliedRow = row;
}

void CheckSaturationToAlignment(IRawFrameOwner* frameOwner, const std::uint16_t* rowPixels, int row, int column) {
    if (!frameOwner)
        return;
    // The pixels before the first 16-byte-aligned one, which the vector loops start at.
    for (int col = column; (reinterpret_cast<std::uintptr_t>(rowPixels + col) & 15) != 0; ++col)
        if (rowPixels[col] >= kSaturated)
            frameOwner->MarkSaturatedPixel(row, col);
}
