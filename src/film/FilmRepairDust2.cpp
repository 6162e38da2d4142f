#include "film/FilmRepairDust2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <new>
#include <vector>

#include "film/FilmRepair.h"

namespace {

// Hair detection needs a radius of at least this (from about 1575 pixels per inch on).
constexpr int kMinHairRadius = 4;
// Hair candidates are examined on every third line and column, partners sought 3 away.
constexpr int kHairSpacing = 3;

inline int Clamp16(int v) {
    return v < 0 ? 0 : v > 65535 ? 65535 : v;
}

// The four direction values of a 3x3 neighbourhood; `n` holds NW N NE W C E SW S SE.
inline int Direction(const int* n, int code) {
    const int nw = n[0], no = n[1], ne = n[2], we = n[3], c = n[4], ea = n[5], sw = n[6], so = n[7], se = n[8];
    switch (code) {
    case kDefectHairVertical:
        return no + c + so - (we + ea + nw + ne + sw + se) / 3;
    case kDefectHairHorizontal:
        return we + c + ea - (no + so + nw + ne + sw + se) / 3;
    case kDefectHairFalling:
        return nw + c + se - (no + so + we + ea + ne + sw) / 3;
    default:
        return ne + c + sw - (no + so + we + ea + nw + se) / 3;
    }
}

// Mask scans look at 16 codes at a time and skip the runs where no pixel can change.
constexpr int kBlock = 16;

inline __m128i LoadCodes(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bytes 0xFF where the code is a spot core.
inline __m128i SpotCores(const std::uint8_t* p) {
    return _mm_cmpeq_epi8(LoadCodes(p), _mm_set1_epi8(kDefectSpotCore));
}

// Bytes 0xFF where the code is a spot core or a grown spot.
inline __m128i Spots(const std::uint8_t* p) {
    return _mm_cmpeq_epi8(_mm_or_si128(LoadCodes(p), _mm_set1_epi8(1)), _mm_set1_epi8(kDefectSpotGrown));
}

// Bytes 0xFF where the code is one of the four hair directions.
inline __m128i Hairs(const std::uint8_t* p) {
    const __m128i offset = _mm_sub_epi8(LoadCodes(p), _mm_set1_epi8(kDefectHairVertical));
    const __m128i span = _mm_set1_epi8(kDefectHairRising - kDefectHairVertical);
    return _mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset);
}

inline bool None(__m128i flags) {
    return _mm_movemask_epi8(flags) == 0;
}

// The first pixel from x on (before end) with a hair code; end when none.
inline int NextHair(const std::uint8_t* row, int x, int end) {
    for (; x + kBlock <= end; x += kBlock) {
        const int hairs = _mm_movemask_epi8(Hairs(row + x));
        if (hairs != 0)
            return x + __builtin_ctz(static_cast<unsigned>(hairs));
    }
    for (; x < end; ++x)
        if (row[x] >= kDefectHairVertical && row[x] <= kDefectHairRising)
            return x;
    return end;
}

struct Partner {
    int dx, dy;
    std::uint16_t accepted; // bit per code
};

constexpr std::uint16_t Codes(std::initializer_list<int> codes) {
    std::uint16_t bits = 0;
    for (int c : codes)
        bits = static_cast<std::uint16_t>(bits | (1u << c));
    return bits;
}

} // namespace

std::unique_ptr<CFilmRepairDust2> CFilmRepairDust2::Create(CFilmRepair* engine, bool markOnly) {
    std::unique_ptr<CFilmRepairDust2> dust(new (std::nothrow) CFilmRepairDust2(engine, markOnly));
    if (!dust || !dust->Allocate())
        return nullptr;
    return dust;
}

CFilmRepairDust2::CFilmRepairDust2(CFilmRepair* engine, bool markOnly) : CFilmRepairDamage(engine, markOnly) {
    fRadius = static_cast<int>(engine->GetResolution() / 450.0 + 0.5);
    const int n = 2 * fRadius + 1;
    fShift = 0;
    if (n > 1) {
        fShift = 1;
        while ((1 << fShift) < n)
            ++fShift;
    }
    fLineDetection = engine->GetSettings()->fLineLevel > 0.0f && fRadius >= kMinHairRadius;
}

CFilmRepairDust2::~CFilmRepairDust2() = default;

bool CFilmRepairDust2::Allocate() {
    // Resolutions so high that the window cannot be held are refused like a lack of memory.
    if (fRadius > 1000 || fWidth <= 0)
        return false;
    const std::size_t values = std::size_t(3) * std::size_t(fWidth);
    const std::size_t rows = std::size_t(2 * fRadius + 1);
    // Four samples more: the spot pass loads a pixel's three samples as four.
    fHistory.reset(new (std::nothrow) std::uint16_t[rows * values + 4]());
    // One more sample: vector loads of a pixel's three sums read a fourth.
    fColumnSums.reset(new (std::nothrow) std::uint32_t[values + 1]());
    fColumnSquares.reset(new (std::nothrow) std::uint32_t[values + 1]());
    fColumnRunBest.reset(new (std::nothrow) std::int32_t[std::size_t(fWidth) / kHairSpacing + 1]());
    fColumnRunCode.reset(new (std::nothrow) std::int32_t[std::size_t(fWidth) / kHairSpacing + 1]());
    fHairStrength.reset(new (std::nothrow) std::int32_t[std::size_t(fWidth)]());
    fRowSpots.reset(new (std::nothrow) std::uint8_t[std::size_t(fWidth)]());
    fSpotCandidates.reset(new (std::nothrow) std::int32_t[std::size_t(fWidth) + 1]());
    fRowSums.reset(new (std::nothrow) SLanes[std::size_t(fWidth)]());
    fRowSquares.reset(new (std::nothrow) SLanes[std::size_t(fWidth)]());
    fHairDeviation.reset(new (std::nothrow) std::int32_t[std::size_t(fWidth)]());
    fHairCode.reset(new (std::nothrow) std::uint8_t[std::size_t(fWidth)]());
    fHairCandidate.reset(new (std::nothrow) std::int32_t[std::size_t(fWidth)]());
    if (fLineDetection) {
        // Padded for the vector loads and stores past the last pixel.
        fPlaneStride = std::size_t(fWidth) + 16;
        fPlane0.reset(new (std::nothrow) std::uint16_t[rows * fPlaneStride]());
        fLineDark.reset(new (std::nothrow) std::int16_t[fPlaneStride]());
        fLineCode.reset(new (std::nothrow) std::uint8_t[fPlaneStride]());
        fColumnMask.reset(new (std::nothrow) std::uint16_t[fPlaneStride]());
        if (!fPlane0 || !fLineDark || !fLineCode || !fColumnMask)
            return false;
        for (std::size_t x = 0; x < fPlaneStride; x += kHairSpacing)
            fColumnMask[x] = 0xFFFF;
    }
    return fHistory && fColumnSums && fColumnSquares && fColumnRunBest && fColumnRunCode && fHairStrength &&
           fRowSpots &&
           fSpotCandidates && fRowSums &&
           fRowSquares && fHairDeviation && fHairCode && fHairCandidate;
}

int CFilmRepairDust2::Detect(std::uint8_t* mask, int last) {
    const int first = fDoneLine > 0 ? fDoneLine + 1 : 0;
    fWindowFirst = first;
    fWindowLast = last;
    if (last >= first) {
        fWindowLines.resize(std::size_t(last - first + 1));
        fWindowPlane.resize(std::size_t(last - first + 1) * std::size_t(fWidth));
        for (int y = first; y <= last; ++y) {
            const std::uint16_t* ring = fEngine->GetRingLine(y);
            fWindowLines[std::size_t(y - first)] = fEngine->GetRingLine(y);
            std::uint16_t* plane = fWindowPlane.data() + std::size_t(y - first) * fWidth;
            for (int x = 0; x < fWidth; ++x)
                plane[x] = ring[3 * x];
        }
        std::memset(mask, 0, std::size_t(last - first + 1) * fWidth);
        DetectSpotsAndHairs(mask);
    }
    fDoneLine = last - fRadius - 3;
    return fDoneLine;
}

void CFilmRepairDust2::AddHistoryLine(int line) {
    const int values = 3 * fWidth;
    std::uint16_t* row = fHistory.get() + std::size_t(line % (2 * fRadius + 1)) * values;
    std::uint32_t* sums = fColumnSums.get();
    std::uint32_t* squares = fColumnSquares.get();
    const std::uint16_t* ring = fEngine->GetRingLine(line);
    for (int i = 0; i < values; ++i) {
        const std::uint32_t v = ring[i] >> fShift;
        row[i] = static_cast<std::uint16_t>(v);
        sums[i] += v;
        squares[i] += v * v;
    }
    CopyPlane0(line);
}

void CFilmRepairDust2::CopyPlane0(int line) {
    if (!fLineDetection)
        return;
    const int row = line % (2 * fRadius + 1);
    const std::uint16_t* history = fHistory.get() + std::size_t(row) * 3 * fWidth;
    std::uint16_t* plane = fPlane0.get() + std::size_t(row) * fPlaneStride;
    for (int x = 0; x < fWidth; ++x)
        plane[x] = history[3 * x];
}

void CFilmRepairDust2::ReplaceHistoryLine(int line) {
    // The history row of the line that leaves the window is the one the new line takes. Eight
    // samples to a vector: the squares come whole from their 16-bit halves, and the 32-bit
    // column sums wrap as the scalar ones do.
    const int values = 3 * fWidth;
    std::uint16_t* row = fHistory.get() + std::size_t(line % (2 * fRadius + 1)) * values;
    std::uint32_t* sums = fColumnSums.get();
    std::uint32_t* squares = fColumnSquares.get();
    const std::uint16_t* ring = fEngine->GetRingLine(line);
    const int shift = fShift;
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= values; i += 8) {
        const __m128i v = _mm_srl_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ring + i)), count);
        __m128i* rowAt = reinterpret_cast<__m128i*>(row + i);
        const __m128i old = _mm_loadu_si128(rowAt);
        _mm_storeu_si128(rowAt, v);
        __m128i* sumAt = reinterpret_cast<__m128i*>(sums + i);
        __m128i* squareAt = reinterpret_cast<__m128i*>(squares + i);
        const __m128i vLow = _mm_mullo_epi16(v, v), vHigh = _mm_mulhi_epu16(v, v);
        const __m128i oLow = _mm_mullo_epi16(old, old), oHigh = _mm_mulhi_epu16(old, old);
        _mm_storeu_si128(sumAt, _mm_add_epi32(_mm_loadu_si128(sumAt),
                                              _mm_sub_epi32(_mm_unpacklo_epi16(v, zero), _mm_unpacklo_epi16(old, zero))));
        _mm_storeu_si128(sumAt + 1, _mm_add_epi32(_mm_loadu_si128(sumAt + 1), _mm_sub_epi32(_mm_unpackhi_epi16(v, zero),
                                                                                            _mm_unpackhi_epi16(old, zero))));
        _mm_storeu_si128(squareAt, _mm_add_epi32(_mm_loadu_si128(squareAt),
                                                 _mm_sub_epi32(_mm_unpacklo_epi16(vLow, vHigh), _mm_unpacklo_epi16(oLow, oHigh))));
        _mm_storeu_si128(squareAt + 1,
                         _mm_add_epi32(_mm_loadu_si128(squareAt + 1),
                                       _mm_sub_epi32(_mm_unpackhi_epi16(vLow, vHigh), _mm_unpackhi_epi16(oLow, oHigh))));
    }
    for (; i < values; ++i) {
        const std::uint32_t old = row[i];
        const std::uint32_t v = ring[i] >> shift;
        row[i] = static_cast<std::uint16_t>(v);
        sums[i] += v - old;
        squares[i] += v * v - old * old;
    }
    CopyPlane0(line);
}

void CFilmRepairDust2::DetectSpotsAndHairs(std::uint8_t* mask) {
    const double k = 4.0 * (1.0 - fEngine->GetSettings()->fDustLevel);
    FindSpotsAndCandidates(mask, k);
    if (fLineDetection)
        LinkHairs(mask);
    GrowAndExtend(mask, k);
}

void CFilmRepairDust2::FindSpotsAndCandidates(std::uint8_t* mask, double k) {
    const int r = fRadius;
    const int n = 2 * r + 1;
    const long long n2 = static_cast<long long>(n) * n;
    const double factor = n2 > 1 ? k * k / double(n2 - 1) : 0.0;
    const int values = 3 * fWidth;
    if (fWindowFirst == 0) {
        std::memset(fColumnSums.get(), 0, sizeof(std::uint32_t) * values);
        std::memset(fColumnSquares.get(), 0, sizeof(std::uint32_t) * values);
        for (int line = 0; line <= 2 * r; ++line)
            AddHistoryLine(line);
    }
    std::fill(fColumnRunBest.get(), fColumnRunBest.get() + fWidth / kHairSpacing + 1, 0);
    std::fill(fColumnRunCode.get(), fColumnRunCode.get() + fWidth / kHairSpacing + 1, 0);
    const std::uint32_t* sums = fColumnSums.get();
    const std::uint32_t* squares = fColumnSquares.get();
    std::uint8_t* const spots = fRowSpots.get();
    // Channel 0 of the window sums along the line (every fourth 32-bit lane).
    auto* const rowSums = reinterpret_cast<__m128i*>(fRowSums.get());
    auto* const rowSquares = reinterpret_cast<__m128i*>(fRowSquares.get());
    const double dn2 = double(n2);
    const auto* const sums0 = reinterpret_cast<const std::uint32_t*>(rowSums);
    const auto* const squares0 = reinterpret_cast<const std::uint32_t*>(rowSquares);

    for (int u = std::max(fWindowFirst, r + 1); u <= fWindowLast - r; ++u) {
        ReplaceHistoryLine(u + r);
        const std::uint16_t* centre = fHistory.get() + std::size_t(u % n) * values;
        std::uint8_t* codes = mask + std::size_t(u - fWindowFirst) * fWidth;

        // Spots: the window sums slide along the line; the channel-0 sums are kept for
        // the hair pass below. The shift keeps a window's sums of 2R + 1 squared columns
        // within 32 bits.
        // The window sums slide along the line, one pixel's three channels to a vector (the
        // fourth lane carries the next pixel's first sample and is never used); channel 0's
        // sums are kept for the hair pass below. The shift keeps a window's sums within 31
        // bits and its sums of squares within 32. The pixels below their window mean in all
        // three channels (noise makes each comparison a coin toss: no branch) are gathered
        // for the deviation test.
        auto column = [](const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        __m128i s = _mm_setzero_si128();
        __m128i q = _mm_setzero_si128();
        for (int x = 0; x < 2 * r && x < fWidth; ++x) {
            s = _mm_add_epi32(s, column(sums + 3 * x));
            q = _mm_add_epi32(q, column(squares + 3 * x));
        }
        const __m128i n2s = _mm_set1_epi32(static_cast<std::int32_t>(n2));
        const bool shortProducts = fShift >= 1 && n2 < 32768;
        std::int32_t* const found = fSpotCandidates.get();
        int belowCount = 0;
        if (fWidth > 2 * r)
            std::memset(spots + r, 0, std::size_t(fWidth - 2 * r));
        const int xEnd = fWidth - r - 1;
        for (int x = r; x <= xEnd; ++x) {
            s = _mm_add_epi32(s, column(sums + 3 * (x + r)));
            q = _mm_add_epi32(q, column(squares + 3 * (x + r)));
            _mm_store_si128(rowSums + x, s);
            _mm_store_si128(rowSquares + x, q);
            // The pixel's samples times n^2, as 32-bit lanes: one 16-bit multiply-add when
            // both fit 15 bits (shifted samples do from radius 1 on), else two 32-bit ones.
            const __m128i v =
                _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(centre + 3 * x)), _mm_setzero_si128());
            __m128i scaled;
            if (shortProducts) {
                scaled = _mm_madd_epi16(v, n2s);
            } else {
                const __m128i even = _mm_mul_epu32(v, n2s);
                const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(v, 32), n2s);
                scaled = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)),
                                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0)));
            }
            const int below = (_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(s, scaled))) & 7) == 7;
            found[belowCount] = x;
            belowCount += below;
            s = _mm_sub_epi32(s, column(sums + 3 * (x - r)));
            q = _mm_sub_epi32(q, column(squares + 3 * (x - r)));
        }
        // A candidate lies below the mean in every channel, where the deviation's floor is
        // its truncation.
        for (int i = 0; i < belowCount; ++i) {
            const int x = found[i];
            const std::uint16_t* v = centre + 3 * x;
            const std::uint32_t* sum = sums0 + 4 * x;
            const std::uint32_t* square = squares0 + 4 * x;
            bool spot = true;
            for (int c = 0; c < 3; ++c) {
                const double mean = double(sum[c]) / dn2;
                const double t = factor * (double(square[c]) - dn2 * mean * mean);
                const double d = double(static_cast<std::int64_t>(mean - v[c]));
                spot &= d * d > t;
            }
            if (spot) {
                codes[x] = kDefectSpotCore;
                spots[x] = 1;
            }
        }
        if (!fLineDetection)
            continue;

        // Hair candidates, on every third line and every third column: the darkest of the
        // directions checked there, when it lies more than k deviations below the window
        // mean. A run of growing candidates along a checked line (or column) marks its
        // strongest pixel when a weaker candidate follows; a spot or a pixel without
        // candidate ends the run unmarked. Formed without branches: grain makes each
        // test a coin toss.
        const bool rowCheck = u % kHairSpacing == 0;
        const bool aboveInWindow = u - 1 >= fWindowFirst;
        const int step = rowCheck ? 1 : kHairSpacing;
        const int firstX = rowCheck ? r : (r + kHairSpacing - 1) / kHairSpacing * kHairSpacing;
        const int count = firstX <= fWidth - r - 1 ? (fWidth - r - 1 - firstX) / step + 1 : 0;
        std::int32_t* const deviations = fHairDeviation.get();
        std::uint8_t* const codeOf = fHairCode.get();
        std::int32_t* const candidates = fHairCandidate.get();
        // The darkest direction and its code (the first of equal values in code order), for
        // the whole line eight pixels to a vector.
        DarkestDirections(u, rowCheck);
        const std::int16_t* const lineDark = fLineDark.get();
        const std::uint8_t* const lineCode = fLineCode.get();
        // At the checked pixels the darkest direction is a candidate when no spot is there
        // and it lies more than k deviations below the window mean. Below the mean the
        // deviation's floor is its truncation (other pixels are no candidates whatever they
        // hold). Two pixels to a vector; the window sums convert to doubles exactly (the
        // sums of squares as unsigned values).
        const __m128d vn2 = _mm_set1_pd(dn2);
        const __m128d vfactor = _mm_set1_pd(factor);
        const __m128i bias = _mm_set1_epi32(std::numeric_limits<std::int32_t>::min());
        const __m128d two31 = _mm_set1_pd(2147483648.0);
        int i = 0;
        int x = firstX;
        for (; i + 2 <= count; i += 2, x += 2 * step) {
            const int x2 = x + step;
            const __m128d sum = _mm_cvtepi32_pd(_mm_unpacklo_epi32(rowSums[x], rowSums[x2]));
            const __m128d square = _mm_add_pd(
                _mm_cvtepi32_pd(_mm_xor_si128(_mm_unpacklo_epi32(rowSquares[x], rowSquares[x2]), bias)), two31);
            const __m128d dark = _mm_cvtepi32_pd(_mm_setr_epi32(lineDark[x], lineDark[x2], 0, 0));
            const __m128d mean0 = _mm_div_pd(sum, vn2);
            const __m128d t0 = _mm_mul_pd(vfactor, _mm_sub_pd(square, _mm_mul_pd(_mm_mul_pd(vn2, mean0), mean0)));
            const __m128i deviation = _mm_cvttpd_epi32(_mm_sub_pd(mean0, dark));
            const __m128d d = _mm_cvtepi32_pd(deviation);
            const __m128d candidate =
                _mm_and_pd(_mm_cmplt_pd(_mm_mul_pd(dark, vn2), sum), _mm_cmpgt_pd(_mm_mul_pd(d, d), t0));
            const __m128i noSpot = _mm_setr_epi32(-std::int32_t(spots[x] == 0), -std::int32_t(spots[x2] == 0), 0, 0);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(deviations + i), deviation);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(candidates + i),
                             _mm_and_si128(noSpot, _mm_shuffle_epi32(_mm_castpd_si128(candidate), _MM_SHUFFLE(2, 0, 2, 0))));
            codeOf[i] = lineCode[x];
            codeOf[i + 1] = lineCode[x2];
        }
        for (; i < count; ++i, x += step) {
            const std::uint32_t sum = sums0[4 * x];
            const int dark = lineDark[x];
            const double mean0 = double(sum) / dn2;
            const double t0 = factor * (double(squares0[4 * x]) - dn2 * mean0 * mean0);
            const auto deviation = static_cast<std::int32_t>(mean0 - double(dark));
            const double d = double(deviation);
            deviations[i] = deviation;
            codeOf[i] = lineCode[x];
            candidates[i] = -std::int32_t((spots[x] == 0) &
                                          (static_cast<long long>(dark) * n2 < static_cast<long long>(sum)) & (d * d > t0));
        }
        // Runs along the line and down the columns (the line's marks and the columns' marks
        // on the line above never meet), formed with masks: a candidate's strength is its
        // squared deviation (below 2^28: samples have 12 bits at most here), 0 for others.
        std::int32_t* const strength = fHairStrength.get();
        for (int i = 0; i < count; ++i) {
            const std::int32_t d = deviations[i] & candidates[i];
            strength[i] = d * d;
        }
        if (rowCheck) {
            std::int32_t rowBest = 0;
            std::int32_t rowCode = 0;
            for (int i = 0, x = firstX; i < count; ++i, ++x) {
                const std::int32_t candidate = candidates[i];
                const std::int32_t best = strength[i];
                const std::int32_t stronger = -std::int32_t(best > rowBest);
                const std::int32_t grows = candidate & stronger;
                const std::int32_t marks = candidate & ~stronger & -std::int32_t(rowBest > 0);
                codes[x - 1] = static_cast<std::uint8_t>((codes[x - 1] & ~marks) | (rowCode & marks));
                rowCode = (codeOf[i] & grows) | (rowCode & ~grows);
                rowBest = best & grows;
            }
        }
        // The checked columns: every third pixel of a checked line, every pixel of another.
        const int firstColumn = (r + kHairSpacing - 1) / kHairSpacing * kHairSpacing;
        const int columnStep = rowCheck ? kHairSpacing : 1;
        const int firstI = (firstColumn - firstX) / step;
        std::int32_t* const columnBest = fColumnRunBest.get() + firstColumn / kHairSpacing;
        std::int32_t* const columnCode = fColumnRunCode.get() + firstColumn / kHairSpacing;
        std::uint8_t* const codesAbove = codes + firstColumn - fWidth;
        int j = 0;
        if (!rowCheck) {
            // Four columns to a vector; the rare marks are written one by one.
            const __m128i zero = _mm_setzero_si128();
            for (; j + 4 <= count; j += 4) {
                const __m128i best = _mm_loadu_si128(reinterpret_cast<const __m128i*>(strength + j));
                const __m128i candidate = _mm_loadu_si128(reinterpret_cast<const __m128i*>(candidates + j));
                __m128i* bestSoFar = reinterpret_cast<__m128i*>(columnBest + j);
                __m128i* codeSoFar = reinterpret_cast<__m128i*>(columnCode + j);
                const __m128i previous = _mm_loadu_si128(bestSoFar);
                const __m128i stronger = _mm_cmpgt_epi32(best, previous);
                const __m128i grows = _mm_and_si128(candidate, stronger);
                const __m128i marks = _mm_andnot_si128(stronger, _mm_and_si128(candidate, _mm_cmpgt_epi32(previous, zero)));
                const __m128i code = _mm_loadu_si128(codeSoFar);
                if (aboveInWindow) {
                    for (int m = _mm_movemask_ps(_mm_castsi128_ps(marks)); m != 0; m &= m - 1) {
                        const int lane = __builtin_ctz(static_cast<unsigned>(m));
                        codesAbove[kHairSpacing * (j + lane)] = static_cast<std::uint8_t>(columnCode[j + lane]);
                    }
                }
                std::int32_t newCodes[4];
                for (int lane = 0; lane < 4; ++lane)
                    newCodes[lane] = codeOf[j + lane];
                const __m128i offered = _mm_loadu_si128(reinterpret_cast<const __m128i*>(newCodes));
                _mm_storeu_si128(codeSoFar, _mm_or_si128(_mm_and_si128(grows, offered), _mm_andnot_si128(grows, code)));
                _mm_storeu_si128(bestSoFar, _mm_and_si128(best, grows));
            }
        }
        for (int i = firstI + j * columnStep; i < count; i += columnStep, ++j) {
            const std::int32_t candidate = candidates[i];
            const std::int32_t best = strength[i];
            const std::int32_t previous = columnBest[j];
            const std::int32_t stronger = -std::int32_t(best > previous);
            const std::int32_t grows = candidate & stronger;
            const bool marks = (candidate & ~stronger) != 0 && previous > 0;
            if (marks & aboveInWindow)
                codesAbove[kHairSpacing * j] = static_cast<std::uint8_t>(columnCode[j]);
            columnCode[j] = (codeOf[i] & grows) | (columnCode[j] & ~grows);
            columnBest[j] = best & grows;
        }
    }
}

void CFilmRepairDust2::DarkestDirections(int u, bool rowCheck) {
    // Line detection needs a radius of 4 or more, so samples are shifted by 4 bits or more:
    // eight of them sum within 15 bits and every direction value fits 16 signed bits.
    const int n = 2 * fRadius + 1;
    const std::uint16_t* above = fPlane0.get() + std::size_t((u - 1) % n) * fPlaneStride;
    const std::uint16_t* centre = fPlane0.get() + std::size_t(u % n) * fPlaneStride;
    const std::uint16_t* below = fPlane0.get() + std::size_t((u + 1) % n) * fPlaneStride;
    std::int16_t* const dark = fLineDark.get();
    std::uint8_t* const code = fLineCode.get();
    const __m128i third = _mm_set1_epi16(static_cast<short>(0xAAAB));
    const __m128i none = _mm_set1_epi16(std::numeric_limits<std::int16_t>::max());
    const __m128i rows = rowCheck ? _mm_set1_epi16(-1) : _mm_setzero_si128();
    auto load = [](const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // Three pixels along a direction less a third of the other six (never negative).
    auto direction = [&](__m128i a, __m128i b, __m128i c, __m128i ring8) {
        const __m128i others = _mm_sub_epi16(_mm_sub_epi16(ring8, a), c);
        const __m128i thirdOfOthers = _mm_srli_epi16(_mm_mulhi_epu16(others, third), 1);
        return _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(a, b), c), thirdOfOthers);
    };
    auto select = [](__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    };
    for (int x = 1; x <= fWidth - 2; x += 8) {
        const __m128i nw = load(above + x - 1), no = load(above + x), ne = load(above + x + 1);
        const __m128i we = load(centre + x - 1), c = load(centre + x), ea = load(centre + x + 1);
        const __m128i sw = load(below + x - 1), so = load(below + x), se = load(below + x + 1);
        const __m128i ring8 =
            _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(nw, no), _mm_add_epi16(ne, we)),
                          _mm_add_epi16(_mm_add_epi16(ea, sw), _mm_add_epi16(so, se)));
        // Vertical only on checked lines, horizontal only in checked columns.
        const __m128i vertical = select(rows, direction(no, c, so, ring8), none);
        const __m128i horizontal =
            select(load(fColumnMask.get() + x), direction(we, c, ea, ring8), none);
        const __m128i falling = direction(nw, c, se, ring8);
        const __m128i rising = direction(ne, c, sw, ring8);
        const __m128i darkest =
            _mm_min_epi16(_mm_min_epi16(_mm_min_epi16(vertical, horizontal), falling), rising);
        __m128i codes = _mm_set1_epi16(kDefectHairRising);
        codes = select(_mm_cmpeq_epi16(falling, darkest), _mm_set1_epi16(kDefectHairFalling), codes);
        codes = select(_mm_cmpeq_epi16(horizontal, darkest), _mm_set1_epi16(kDefectHairHorizontal), codes);
        codes = select(_mm_cmpeq_epi16(vertical, darkest), _mm_set1_epi16(kDefectHairVertical), codes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dark + x), darkest);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(code + x), _mm_packus_epi16(codes, codes));
    }
}

void CFilmRepairDust2::LinkHairs(std::uint8_t* mask) {
    static constexpr std::uint16_t kAny2 = Codes({1, 2, 4, 5, 8});
    static constexpr std::uint16_t kAny3 = Codes({1, 3, 4, 5, 8});
    static constexpr std::uint16_t kAny4 = Codes({1, 2, 3, 4, 8});
    static constexpr std::uint16_t kAny5 = Codes({1, 2, 3, 5, 8});
    static constexpr Partner kBefore2[] = {{0, -3, kAny2}, {-1, -3, Codes({1, 2, 4, 8})}, {1, -3, Codes({1, 2, 5, 8})}};
    static constexpr Partner kAfter2[] = {{0, 3, kAny2}, {-1, 3, Codes({1, 2, 5, 8})}, {1, 3, Codes({1, 2, 4, 8})}};
    static constexpr Partner kBefore3[] = {{-3, 0, kAny3}, {-3, -1, Codes({1, 3, 4, 8})}, {-3, 1, Codes({1, 3, 5, 8})}};
    static constexpr Partner kAfter3[] = {{3, 0, kAny3}, {3, -1, Codes({1, 3, 5, 8})}, {3, 1, Codes({1, 3, 4, 8})}};
    static constexpr Partner kBefore4[] = {{-3, -3, kAny4}, {-4, -3, kAny4}, {-2, -3, kAny4}};
    static constexpr Partner kAfter4[] = {{3, 3, kAny4}, {2, 3, kAny4}, {4, 3, kAny4}};
    static constexpr Partner kBefore4c[] = {{-3, -3, kAny4}, {-3, -4, kAny4}, {-3, -2, kAny4}, {-4, -3, kAny4},
                                            {-2, -3, kAny4}};
    static constexpr Partner kAfter4c[] = {{3, 3, kAny4}, {3, 2, kAny4}, {3, 4, kAny4}, {2, 3, kAny4}, {4, 3, kAny4}};
    static constexpr Partner kBefore5[] = {{3, -3, kAny5}, {2, -3, kAny5}, {4, -3, kAny5}};
    static constexpr Partner kAfter5[] = {{-3, 3, kAny5}, {-4, 3, kAny5}, {-2, 3, kAny5}};
    static constexpr Partner kBefore5c[] = {{3, -3, kAny5}, {3, -4, kAny5}, {3, -2, kAny5}, {2, -3, kAny5},
                                            {4, -3, kAny5}};
    static constexpr Partner kAfter5c[] = {{-3, 3, kAny5}, {-3, 2, kAny5}, {-3, 4, kAny5}, {-4, 3, kAny5},
                                           {-2, 3, kAny5}};

    auto find = [&](const Partner* list, int count, int x, int y, int& px, int& py) {
        for (int i = 0; i < count; ++i) {
            const int cx = x + list[i].dx, cy = y + list[i].dy;
            if (list[i].accepted & (1u << Code(mask, cx, cy))) {
                px = cx;
                py = cy;
                return true;
            }
        }
        return false;
    };
    const double k = 4.0 * (1.0 - fEngine->GetSettings()->fDustLevel);
    for (int u = fWindowFirst + 4; u <= fWindowLast - 4; ++u) {
        const std::uint8_t* line = &Code(mask, 0, u);
        // Only hair codes are linked; the next one is sought in the codes as the links so far
        // left them.
        for (int x = NextHair(line, 4, fWidth - 4); x <= fWidth - 5; x = NextHair(line, x + 1, fWidth - 4)) {
            const int code = Code(mask, x, u);
            const Partner* before = nullptr;
            const Partner* after = nullptr;
            int count = 3;
            const bool onColumn = x % kHairSpacing == 0;
            const int extra = onColumn && u % kHairSpacing == 0 ? 5 : 3;
            switch (code) {
            case kDefectHairVertical:
                before = kBefore2;
                after = kAfter2;
                break;
            case kDefectHairHorizontal:
                before = kBefore3;
                after = kAfter3;
                break;
            case kDefectHairFalling:
                before = onColumn ? kBefore4c : kBefore4;
                after = onColumn ? kAfter4c : kAfter4;
                count = onColumn ? extra : 3;
                break;
            default:
                before = onColumn ? kBefore5c : kBefore5;
                after = onColumn ? kAfter5c : kAfter5;
                count = onColumn ? extra : 3;
                break;
            }
            int bx = 0, by = 0, ax = 0, ay = 0;
            if (!find(before, count, x, u, bx, by) || !find(after, count, x, u, ax, ay)) {
                Code(mask, x, u) = kDefectWeakHair;
                continue;
            }
            if (Code(mask, bx, by) == kDefectWeakHair) {
                switch (code) {
                case kDefectHairVertical:
                    TraceHair(mask, bx, u - 4, 0, -1, code, k);
                    break;
                case kDefectHairHorizontal:
                    TraceHair(mask, x - 4, by, -1, 0, code, k);
                    break;
                case kDefectHairFalling:
                    TraceHair(mask, bx - 1, by - 1, -1, -1, code, k);
                    break;
                default:
                    TraceHair(mask, bx + 1, by - 1, 1, -1, code, k);
                    break;
                }
            }
            DrawHairSegment(mask, bx, by, ax, ay, code);
        }
    }
}

void CFilmRepairDust2::GrowAndExtend(std::uint8_t* mask, double k) {
    const int y0 = fWindowFirst + 1;
    const int y1 = fWindowLast - 1;
    auto weak = [](int c) { return c == kDefectClean || c == kDefectWeakHair; };
    // Which lines hold spot codes and hair codes: most lines of a scan hold neither, and
    // a line whose neighbourhood holds none cannot change in a step.
    const int lines = fWindowLast - fWindowFirst + 1;
    std::vector<std::uint8_t> spotLine(std::size_t(lines), 0), hairLine(std::size_t(lines), 0);
    auto classify = [&] {
        for (int y = 0; y < lines; ++y) {
            const std::uint8_t* codes = mask + std::size_t(y) * fWidth;
            __m128i spots = _mm_setzero_si128();
            __m128i hairs = _mm_setzero_si128();
            int x = 0;
            for (; x + kBlock <= fWidth; x += kBlock) {
                spots = _mm_or_si128(spots, Spots(codes + x));
                hairs = _mm_or_si128(hairs, Hairs(codes + x));
            }
            std::uint32_t bits = 0;
            for (; x < fWidth; ++x)
                bits |= 1u << codes[x];
            spotLine[y] = !None(spots) || (bits & ((1u << kDefectSpotCore) | (1u << kDefectSpotGrown))) != 0;
            hairLine[y] = !None(hairs) || (bits & (0xFu << kDefectHairVertical)) != 0;
        }
    };
    auto near = [&](const std::vector<std::uint8_t>& flags, int y) {
        const int i = y - fWindowFirst;
        return flags[i - 1] | flags[i] | flags[i + 1];
    };
    classify();
    // Step 1: neighbours of spot cores that are themselves below their clean surroundings.
    // A block of 16 pixels none of whose neighbours is a spot core cannot change.
    fCacheY = -9999;
    for (int y = y0; y <= y1; ++y) {
        if (!near(spotLine, y))
            continue;
        const std::uint8_t* up = &Code(mask, 0, y - 1);
        const std::uint8_t* line = &Code(mask, 0, y);
        const std::uint8_t* down = &Code(mask, 0, y + 1);
        for (int x = 1; x <= fWidth - 2;) {
            int end = fWidth - 1;
            if (x + kBlock <= fWidth - 1) {
                const __m128i any = _mm_or_si128(_mm_or_si128(SpotCores(up + x), SpotCores(down + x)),
                                                 _mm_or_si128(SpotCores(line + x - 1), SpotCores(line + x + 1)));
                if (None(any)) {
                    x += kBlock;
                    continue;
                }
                end = x + kBlock;
            }
            for (; x < end; ++x) {
                if (!weak(Code(mask, x, y)))
                    continue;
                if (Code(mask, x, y - 1) == kDefectSpotCore || Code(mask, x - 1, y) == kDefectSpotCore ||
                    Code(mask, x + 1, y) == kDefectSpotCore || Code(mask, x, y + 1) == kDefectSpotCore) {
                    if (SpotTest(mask, x, y, -1, k))
                        Code(mask, x, y) = kDefectSpotGrown;
                }
            }
        }
    }
    // Step 2: pixels mostly surrounded by spot. Three of four neighbours include the one
    // above or the one below, so blocks with neither are skipped.
    auto isSpot = [](int c) { return c == kDefectSpotCore || c == kDefectSpotGrown; };
    for (int y = y0; y <= y1; ++y) {
        if (!near(spotLine, y))
            continue;
        const std::uint8_t* up = &Code(mask, 0, y - 1);
        const std::uint8_t* down = &Code(mask, 0, y + 1);
        for (int x = 1; x <= fWidth - 2;) {
            int end = fWidth - 1;
            if (x + kBlock <= fWidth - 1) {
                if (None(_mm_or_si128(Spots(up + x), Spots(down + x)))) {
                    x += kBlock;
                    continue;
                }
                end = x + kBlock;
            }
            for (; x < end; ++x) {
                if (!weak(Code(mask, x, y)))
                    continue;
                const int around = isSpot(Code(mask, x, y - 1)) + isSpot(Code(mask, x - 1, y)) +
                                   isSpot(Code(mask, x + 1, y)) + isSpot(Code(mask, x, y + 1));
                if (around >= 3)
                    Code(mask, x, y) = kDefectSpotGrown;
            }
        }
    }
    if (!fLineDetection)
        return;
    // Step 3: hairs are followed on from their ends. A trace can code lines above and below
    // its start, so the line flags are taken afresh after each trace.
    auto isHair = [](int c) { return c >= kDefectHairVertical && c <= kDefectHairRising; };
    int flaggedFrom = fWindowLast + 1; // lines from here on are all flagged
    for (int y = y0; y <= y1; ++y) {
        const int i = y - fWindowFirst;
        if (!(hairLine[i - 1] | hairLine[i]))
            continue;
        const std::uint8_t* up = &Code(mask, 0, y - 1);
        const std::uint8_t* line = &Code(mask, 0, y);
        for (int x = 1; x <= fWidth - 2;) {
            // A block whose left, upper left, upper and upper right neighbours hold no hair
            // starts no trace; the test is made on the codes as the traces so far left them.
            int end = fWidth - 1;
            if (x + kBlock <= fWidth - 1) {
                const __m128i any = _mm_or_si128(_mm_or_si128(Hairs(line + x - 1), Hairs(up + x - 1)),
                                                 _mm_or_si128(Hairs(up + x), Hairs(up + x + 1)));
                if (None(any)) {
                    x += kBlock;
                    continue;
                }
                end = x + kBlock;
            }
            for (; x < end; ++x) {
                if (Code(mask, x, y) != kDefectClean)
                    continue;
                if (!isHair(Code(mask, x - 1, y)) && !isHair(Code(mask, x - 1, y - 1)) &&
                    !isHair(Code(mask, x, y - 1)) && !isHair(Code(mask, x + 1, y - 1)))
                    continue;
                int c = Code(mask, x - 1, y);
                if (c == kDefectHairHorizontal)
                    TraceHair(mask, x, y, 1, 0, c, k);
                c = Code(mask, x - 1, y);
                if (c == kDefectHairVertical || c == kDefectHairFalling || c == kDefectHairRising)
                    TraceHair(mask, x, y, 0, -1, c, k);
                if (Code(mask, x - 1, y - 1) == kDefectHairFalling)
                    TraceHair(mask, x, y, 1, 1, kDefectHairFalling, k);
                if (Code(mask, x, y - 1) == kDefectHairVertical)
                    TraceHair(mask, x, y, 0, 1, kDefectHairVertical, k);
                c = Code(mask, x, y - 1);
                if (c == kDefectHairHorizontal || c == kDefectHairFalling || c == kDefectHairRising)
                    TraceHair(mask, x, y, -1, 0, c, k);
                if (Code(mask, x + 1, y - 1) == kDefectHairRising)
                    TraceHair(mask, x, y, -1, 1, kDefectHairRising, k);
                // Traces may have coded lines further down.
                for (; flaggedFrom > y; --flaggedFrom)
                    hairLine[flaggedFrom - 1 - fWindowFirst] = 1;
            }
        }
    }
}

void CFilmRepairDust2::CacheRect(const std::uint8_t* mask, int x0, int x1, int y0, int y1, int sign) {
    // Clean pixels are summed without a branch: a coded pixel adds zero. Eight pixels go to
    // a vector: their 16-bit samples widen to 32-bit sums per line and 64-bit sums over
    // the lines, and their squares (32 bits each) to 64-bit sums. In a rectangle eight or
    // more wide the last one to seven pixels of a line go to one more vector that overlaps
    // the full ones, with the lanes already summed masked off (the sums are exact integers:
    // their order does not matter); narrower ones are summed pixel by pixel.
    if (x1 < x0 || y1 < y0)
        return;
    std::uint64_t s = 0;
    std::uint64_t q = 0;
    int n = 0;
    if (x1 - x0 < 7) {
        // Narrow strips (a window moved by a pixel or two): down the lines, pixel by pixel.
        const std::size_t offset = std::size_t(y0 - fWindowFirst) * fWidth + std::size_t(x0);
        const std::uint16_t* plane = fWindowPlane.data() + offset;
        const std::uint8_t* codes = mask + offset;
        const int w = x1 + 1 - x0;
        std::uint32_t count = 0;
        for (int yy = y0; yy <= y1; ++yy, plane += fWidth, codes += fWidth)
            for (int i = 0; i < w; ++i) {
                const std::uint32_t clean = codes[i] == kDefectClean;
                const std::uint32_t v = plane[i] & (0u - clean);
                s += v;
                q += std::uint64_t(v) * v;
                count += clean;
            }
        fCacheSum += double(sign * static_cast<std::int64_t>(s));
        fCacheSquares += double(sign * static_cast<std::int64_t>(q));
        fCacheCount += sign * static_cast<int>(count);
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i all = _mm_cmpeq_epi16(zero, zero);
    __m128i sums64 = zero;
    __m128i squares64 = zero;
    __m128i counts32 = zero;
    const int width = x1 + 1 - x0;
    const int tailStart = x0 + (width & ~7);
    const int tail = x1 + 1 - tailStart;
    int tailLoad = -1;
    __m128i tailLanes = zero;
    if (width >= 8 && tail > 0) {
        tailLoad = x1 - 7;
        tailLanes = _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(static_cast<short>(7 - tail)));
    }
    const bool vectors = width >= 8;
    auto add8 = [&](const std::uint16_t* plane, const std::uint8_t* codes, __m128i lanes, __m128i& sums32,
                    __m128i& counts16) {
        const __m128i clean8 = _mm_cmpeq_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes)), zero);
        const __m128i clean = _mm_and_si128(_mm_unpacklo_epi8(clean8, clean8), lanes);
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane)), clean);
        counts16 = _mm_sub_epi16(counts16, clean);
        sums32 = _mm_add_epi32(sums32, _mm_add_epi32(_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)));
        const __m128i low = _mm_mullo_epi16(v, v);
        const __m128i high = _mm_mulhi_epu16(v, v);
        const __m128i p0 = _mm_unpacklo_epi16(low, high);
        const __m128i p1 = _mm_unpackhi_epi16(low, high);
        squares64 = _mm_add_epi64(squares64, _mm_add_epi64(_mm_unpacklo_epi32(p0, zero), _mm_unpackhi_epi32(p0, zero)));
        squares64 = _mm_add_epi64(squares64, _mm_add_epi64(_mm_unpacklo_epi32(p1, zero), _mm_unpackhi_epi32(p1, zero)));
    };
    for (int yy = y0; yy <= y1; ++yy) {
        const std::size_t row = std::size_t(yy - fWindowFirst) * fWidth;
        const std::uint16_t* plane = fWindowPlane.data() + row;
        const std::uint8_t* codes = mask + row;
        int xx = x0;
        if (vectors) {
            __m128i sums32 = zero;
            __m128i counts16 = zero;
            for (; xx < tailStart; xx += 8)
                add8(plane + xx, codes + xx, all, sums32, counts16);
            if (tailLoad >= 0) {
                add8(plane + tailLoad, codes + tailLoad, tailLanes, sums32, counts16);
                xx = x1 + 1;
            }
            sums64 = _mm_add_epi64(sums64, _mm_add_epi64(_mm_unpacklo_epi32(sums32, zero), _mm_unpackhi_epi32(sums32, zero)));
            counts32 = _mm_add_epi32(counts32, _mm_madd_epi16(counts16, ones));
        }
        std::uint32_t lineSum = 0;
        std::uint64_t lineSquares = 0;
        for (; xx <= x1; ++xx) {
            const std::uint32_t clean = codes[xx] == kDefectClean;
            const std::uint32_t v = plane[xx] & (0u - clean);
            lineSum += v;
            lineSquares += v * v;
            n += static_cast<int>(clean);
        }
        s += lineSum;
        q += lineSquares;
    }
    if (vectors) {
        alignas(16) std::uint64_t lanes64[2];
        alignas(16) std::int32_t lanes32[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes64), sums64);
        s += lanes64[0] + lanes64[1];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes64), squares64);
        q += lanes64[0] + lanes64[1];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes32), counts32);
        n += lanes32[0] + lanes32[1] + lanes32[2] + lanes32[3];
    }
    fCacheSum += double(sign * static_cast<std::int64_t>(s));
    fCacheSquares += double(sign * static_cast<std::int64_t>(q));
    fCacheCount += sign * n;
}

void CFilmRepairDust2::CacheColumns(const std::uint8_t* mask, int leave0, int leave1, int enter0, int enter1, int y0,
                                    int y1) {
    // Both strips are narrow; each keeps its own sums, applied as CacheRect would apply
    // them: the leaving strip's first.
    std::uint64_t leaveSum = 0, leaveSquares = 0, enterSum = 0, enterSquares = 0;
    std::uint32_t leaveCount = 0, enterCount = 0;
    const std::size_t offset = std::size_t(y0 - fWindowFirst) * fWidth;
    const std::uint16_t* plane = fWindowPlane.data() + offset;
    const std::uint8_t* codes = mask + offset;
    auto add = [](std::uint8_t code, std::uint16_t sample, std::uint64_t& sum, std::uint64_t& squares,
                  std::uint32_t& count) {
        const std::uint32_t clean = code == kDefectClean;
        const std::uint32_t v = sample & (0u - clean);
        sum += v;
        squares += std::uint64_t(v) * v;
        count += clean;
    };
    if (leave0 == leave1 && enter0 == enter1) {
        // A move by one pixel: one column each.
        for (int yy = y0; yy <= y1; ++yy, plane += fWidth, codes += fWidth) {
            add(codes[leave0], plane[leave0], leaveSum, leaveSquares, leaveCount);
            add(codes[enter0], plane[enter0], enterSum, enterSquares, enterCount);
        }
    } else {
        for (int yy = y0; yy <= y1; ++yy, plane += fWidth, codes += fWidth) {
            for (int x = leave0; x <= leave1; ++x)
                add(codes[x], plane[x], leaveSum, leaveSquares, leaveCount);
            for (int x = enter0; x <= enter1; ++x)
                add(codes[x], plane[x], enterSum, enterSquares, enterCount);
        }
    }
    if (leave0 <= leave1 && y0 <= y1) {
        fCacheSum += double(-static_cast<std::int64_t>(leaveSum));
        fCacheSquares += double(-static_cast<std::int64_t>(leaveSquares));
        fCacheCount -= static_cast<int>(leaveCount);
    }
    if (enter0 <= enter1 && y0 <= y1) {
        fCacheSum += double(static_cast<std::int64_t>(enterSum));
        fCacheSquares += double(static_cast<std::int64_t>(enterSquares));
        fCacheCount += static_cast<int>(enterCount);
    }
}

bool CFilmRepairDust2::SpotTest(const std::uint8_t* mask, int x, int y, int a, double k) {
    const int r = fRadius;
    const int y0 = std::max(y - r, fWindowFirst);
    const int y1 = std::min(y + r, fWindowLast);
    const int x0 = std::max(x - r, 0);
    const int x1 = std::min(x + r, fWidth - 1);
    // A centre less than R away from the cached one moves the cached window: the columns
    // and then the lines that leave are subtracted and those that enter added, counting
    // the pixels that are clean at that moment. Otherwise the window is summed afresh.
    // The sums outlive a detection, but rows above the present one are gone from its mask
    // and samples: a window reaching there is summed afresh.
    const bool near = fCacheY != -9999 && std::abs(x - fCacheX) < r && std::abs(y - fCacheY) < r &&
                      fCacheY0 >= fWindowFirst && fCacheY1 <= fWindowLast;
    if (near) {
        // Columns, over the cached lines. A window moved sideways by less than eight
        // pixels loses the columns on one side and gains those on the other: both strips
        // are summed in one pass down the lines.
        const bool right = x0 > fCacheX0 && x1 > fCacheX1;
        const bool left = x0 < fCacheX0 && x1 < fCacheX1;
        if (right && x0 - fCacheX0 < 8 && x1 - fCacheX1 < 8) {
            CacheColumns(mask, fCacheX0, std::min(x0 - 1, fCacheX1), std::max(fCacheX1 + 1, x0), x1, fCacheY0, fCacheY1);
        } else if (left && fCacheX0 - x0 < 8 && fCacheX1 - x1 < 8) {
            CacheColumns(mask, std::max(x1 + 1, fCacheX0), fCacheX1, x0, std::min(fCacheX0 - 1, x1), fCacheY0, fCacheY1);
        } else {
            if (x0 > fCacheX0)
                CacheRect(mask, fCacheX0, std::min(x0 - 1, fCacheX1), fCacheY0, fCacheY1, -1);
            if (x1 < fCacheX1)
                CacheRect(mask, std::max(x1 + 1, fCacheX0), fCacheX1, fCacheY0, fCacheY1, -1);
            if (x0 < fCacheX0)
                CacheRect(mask, x0, std::min(fCacheX0 - 1, x1), fCacheY0, fCacheY1, +1);
            if (x1 > fCacheX1)
                CacheRect(mask, std::max(fCacheX1 + 1, x0), x1, fCacheY0, fCacheY1, +1);
        }
        // Lines, over the new columns.
        if (y0 > fCacheY0)
            CacheRect(mask, x0, x1, fCacheY0, std::min(y0 - 1, fCacheY1), -1);
        if (y1 < fCacheY1)
            CacheRect(mask, x0, x1, std::max(y1 + 1, fCacheY0), fCacheY1, -1);
        if (y0 < fCacheY0)
            CacheRect(mask, x0, x1, y0, std::min(fCacheY0 - 1, y1), +1);
        if (y1 > fCacheY1)
            CacheRect(mask, x0, x1, std::max(fCacheY1 + 1, y0), y1, +1);
    } else {
        fCacheSum = fCacheSquares = 0.0;
        fCacheCount = 0;
        CacheRect(mask, x0, x1, y0, y1, +1);
    }
    fCacheX = x;
    fCacheY = y;
    fCacheX0 = x0;
    fCacheX1 = x1;
    fCacheY0 = y0;
    fCacheY1 = y1;
    if (a < 0)
        a = WindowLine(y)[3 * x];
    const int n = fCacheCount;
    if (n <= 1)
        return false;
    const double mean = fCacheSum / n;
    if (!(mean > a))
        return false;
    const double variance = (fCacheSquares - n * mean * mean) / (n - 1);
    return variance * k * k < (mean - a) * (mean - a);
}

int CFilmRepairDust2::DirectionValue(int x, int y, int code) {
    int n[9];
    for (int row = 0; row < 3; ++row) {
        const std::uint16_t* ring = WindowLine(y - 1 + row);
        for (int i = 0; i < 3; ++i)
            n[3 * row + i] = ring[3 * (x - 1 + i)];
    }
    return Clamp16(Direction(n, code));
}

void CFilmRepairDust2::TraceHair(std::uint8_t* mask, int x, int y, int dx, int dy, int code, double k) {
    int misses = 0;
    for (;;) {
        if (x < 1 || x >= fWidth - 1 || y <= fWindowFirst || y >= fWindowLast)
            return;
        std::uint8_t& c = Code(mask, x, y);
        if (c != kDefectClean && c != kDefectWeakHair)
            return;
        if (SpotTest(mask, x, y, DirectionValue(x, y, code), k)) {
            c = static_cast<std::uint8_t>(code);
            x += dx;
            y += dy;
            misses = 0;
            continue;
        }
        if (++misses >= 3)
            return;
        // Shift across the hair and test again: one to one side, then two to the other.
        const int s = misses == 1 ? -1 : 2;
        switch (code) {
        case kDefectHairVertical:
            x += s;
            break;
        case kDefectHairHorizontal:
            y += s;
            break;
        case kDefectHairFalling:
            x += s;
            y -= s;
            break;
        default:
            x += s;
            y += s;
            break;
        }
    }
}

void CFilmRepairDust2::DrawHairSegment(std::uint8_t* mask, int x0, int y0, int x1, int y1, int code) {
    auto set = [&](int x, int y) {
        std::uint8_t& c = Code(mask, x, y);
        if (c == kDefectClean || c == kDefectWeakHair)
            c = static_cast<std::uint8_t>(code);
    };
    if (std::abs(y1 - y0) > std::abs(x1 - x0)) {
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        for (int y = y0; y <= y1; ++y) {
            const int acc = (y - y0) * 2 * (x1 - x0);
            set((acc / (y1 - y0) + 2 * x0 + 1) / 2, y);
        }
    } else {
        if (x0 > x1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        if (x0 == x1) {
            set(x0, y0);
            return;
        }
        for (int x = x0; x <= x1; ++x) {
            const int acc = (x - x0) * 2 * (y1 - y0);
            set(x, (acc / (x1 - x0) + 2 * y0 + 1) / 2);
        }
    }
}
