#include "raw/corrections/StitchAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <emmintrin.h>

#include "imagefiles/StitchParams.h"
#include "kernels/GenImage.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/corrections/StitchMath.h"

namespace {

constexpr int kWindowSamples = 8;
constexpr int kMinValidEntries = 16;

// Trimmed mean and deviation of the 8 same-colour samples from `p` on (stride 2), with the
// first largest and the first smallest left out.
void TrimmedWindow(const std::uint16_t* p, double* mean, double* deviation) {
    int low = 0, high = 0;
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < kWindowSamples; ++i) {
        const double v = p[2 * i];
        sum += v;
        squares += v * v;
        if (p[2 * i] < p[2 * low])
            low = i;
        if (p[2 * i] > p[2 * high])
            high = i;
    }
    if (low == high)
        high = low == 0 ? 1 : 0; // all equal: any two of them
    const double a = p[2 * low], b = p[2 * high];
    sum -= a + b;
    squares -= a * a + b * b;
    const double m = sum / (kWindowSamples - 2);
    *mean = m;
    *deviation = std::sqrt(std::max(0.0, squares / (kWindowSamples - 2) - m * m));
}

struct StitchTables {
    // Corrected values of the samples below the fade threshold, left and right half.
    std::uint16_t left[2048];
    std::uint16_t right[2048];
};

// Fills the table for samples 0 .. threshold - 1; `amount` gives a on the left half for a
// sample value (the right half takes -a).
template <typename Amount>
void FillStitchTable(StitchTables& table, int threshold, Amount amount) {
    for (int x = 0; x < threshold; ++x) {
        const double a = amount(x);
        table.left[x] = StitchLeftResult(StitchFaded(unsigned(x), a, threshold));
        table.right[x] = StitchRightResult(StitchFaded(unsigned(x), -a, threshold));
    }
}

constexpr int kStitchBlockVectors = 8; // 64 samples

// Samples below the threshold take the value of their table (`first` for the even samples
// from `p` on, `second` for the odd ones), the others stay. A block of 64 samples without a
// dark one is passed over as a whole; in the others every group of eight looks its samples up
// and blends, so that no branch depends on a single sample.
void ApplyStitchTables(std::uint16_t* p, int count, const std::uint16_t* first, const std::uint16_t* second,
                 unsigned threshold) {
    const __m128i last = _mm_set1_epi16(static_cast<short>(threshold - 1));
    const __m128i zero = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 * kStitchBlockVectors <= count; i += 8 * kStitchBlockVectors) {
        __m128i* block = reinterpret_cast<__m128i*>(p + i);
        __m128i any = zero;
        for (int v = 0; v < kStitchBlockVectors; ++v)
            any = _mm_or_si128(any, _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(block + v), last), zero));
        if (_mm_movemask_epi8(any) == 0)
            continue;
        for (int v = 0; v < kStitchBlockVectors; ++v) {
            const __m128i x = _mm_loadu_si128(block + v);
            const __m128i over = _mm_subs_epu16(x, last);
            const __m128i dark = _mm_cmpeq_epi16(over, zero);
            const __m128i index = _mm_sub_epi16(x, over); // min(x, threshold - 1)
            __m128i looked = zero;
            looked = _mm_insert_epi16(looked, first[_mm_extract_epi16(index, 0)], 0);
            looked = _mm_insert_epi16(looked, second[_mm_extract_epi16(index, 1)], 1);
            looked = _mm_insert_epi16(looked, first[_mm_extract_epi16(index, 2)], 2);
            looked = _mm_insert_epi16(looked, second[_mm_extract_epi16(index, 3)], 3);
            looked = _mm_insert_epi16(looked, first[_mm_extract_epi16(index, 4)], 4);
            looked = _mm_insert_epi16(looked, second[_mm_extract_epi16(index, 5)], 5);
            looked = _mm_insert_epi16(looked, first[_mm_extract_epi16(index, 6)], 6);
            looked = _mm_insert_epi16(looked, second[_mm_extract_epi16(index, 7)], 7);
            _mm_storeu_si128(block + v, _mm_or_si128(_mm_and_si128(dark, looked), _mm_andnot_si128(dark, x)));
        }
    }
    for (; i < count; ++i) {
        const unsigned x = p[i];
        if (x < threshold)
            p[i] = ((i & 1) == 0 ? first : second)[x];
    }
}

void ApplyStitchTable(std::uint16_t* p, int count, const std::uint16_t* table, unsigned threshold) {
    ApplyStitchTables(p, count, table, table, threshold);
}

// The tables of one row of the row polynomial: left = x + a f(x) rounded half away from zero,
// right = x - a f(x) truncated, both limited to 0 .. 65535 (as StitchLeftResult and
// StitchRightResult), two samples at a time.
void FillRowTables(double a, const double* fade, int threshold, std::uint16_t* left, std::uint16_t* right) {
    const __m128d amount = _mm_set1_pd(a);
    const __m128d low = _mm_setzero_pd();
    const __m128d high = _mm_set1_pd(65535.0);
    const __m128d half = _mm_set1_pd(kStitchRoundUp);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128d x = _mm_set_pd(1.0, 0.0);
    const __m128d two = _mm_set1_pd(2.0);
    for (int i = 0; i + 4 <= threshold; i += 4) {
        __m128i l32[2], r32[2];
        for (int h = 0; h < 2; ++h) {
            const __m128d shift = _mm_mul_pd(amount, _mm_loadu_pd(fade + i + 2 * h));
            const __m128d up = _mm_add_pd(x, shift);
            const __m128d down = _mm_sub_pd(x, shift);
            // +-0.49999988 with the sign of the sum, then truncation of the limited value.
            const __m128d rounded = _mm_add_pd(up, _mm_or_pd(half, _mm_and_pd(sign, up)));
            l32[h] = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(rounded, low), high));
            r32[h] = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(down, low), high));
            x = _mm_add_pd(x, two);
        }
        const __m128i l = _mm_unpacklo_epi64(l32[0], l32[1]);
        const __m128i r = _mm_unpacklo_epi64(r32[0], r32[1]);
        const __m128i l16 = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(l, bias), _mm_sub_epi32(l, bias)), flip);
        const __m128i r16 = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(r, bias), _mm_sub_epi32(r, bias)), flip);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(left + i), l16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(right + i), r16);
    }
}

void FreeStitchPolynomial(StitchPolynomial& polynomial) {
    std::free(polynomial.coefficients);
    polynomial = StitchPolynomial();
}

}  // namespace

void CStitchAnalysis::SetView(std::uint16_t* samples, int width, int height, int rowStride, int phase) {
    delete m_view;
    m_view = new CMosaicImage(samples, width, height, phase);
    m_view->m_RowBytes = rowStride * 2;
}

void CStitchAnalysis::InitForBuffer(int noiseLevel, std::uint16_t* samples, int width, int height, int seamColumn,
                                    double gain, bool mark) {
    Release();
    m_noiseLevel = noiseLevel;
    m_gain = gain;
    m_seamColumn = seamColumn;
    m_mark = mark;
    m_rowOffset = 0;
    SetView(samples, width, height, width, 0);
    m_bandStart = seamColumn - 16;
    Reset();
}

void CStitchAnalysis::InitForRawImage(int noiseLevel, CRawDevelopRecord& record, int seamColumn, CRawImageFile*,
                                      bool mark) {
    Release();
    const CXRect& data = record.m_dataRect;
    m_noiseLevel = noiseLevel;
    m_gain = record.m_exposureBase;
    m_seamColumn = seamColumn;
    m_mark = mark;
    m_rowOffset = data.m_top;
    const int phase = (data.m_left & 1) | ((data.m_top & 1) << 1);
    SetView(record.m_samples, data.m_right - data.m_left, data.m_bottom - data.m_top,
            std::max(record.m_bufferWidth, data.m_right - data.m_left), phase);
    m_bandStart = seamColumn - data.m_left - 16;
    Reset();
}

void CStitchAnalysis::Reset() {
    for (int m = 0; m < 4; ++m) {
        std::free(m_rowStats[m]);
        std::free(m_profiles[m]);
        m_rowStats[m] = nullptr;
        m_profiles[m] = nullptr;
        ResetClassStats(m_firstPass[m]);
        ResetClassStats(m_secondPass[m]);
    }
    FreeStitchPolynomial(m_rowPolynomial);
    FreeStitchPolynomial(m_levelPolynomial);
    m_noiseK = std::clamp(m_noiseLevel, 20, 500);
    m_noiseFloor = std::max(m_noiseK, 32);
    m_deviationLimit = std::clamp(3.0 * m_noiseK, 20.0, 100.0);
    m_stepThreshold = std::clamp(2 * m_noiseK, 64, 128);
    const int width = m_view != nullptr ? m_view->m_Width : 0;
    const int height = m_view != nullptr ? m_view->m_Height : 0;
    m_rows = height & ~1;
    m_leftEnd = m_bandStart + 15;
    m_viewSeam = m_leftEnd + 1;
    m_bandEnd = m_viewSeam + 15;
    m_leftLimit = std::min(m_leftEnd, width - 1);
    m_rightStart = std::max(m_viewSeam, 0);
    m_profileWindow = std::min(m_rows, 64);
    m_halfWindow = m_profileWindow / 2;
    m_kind = kStitchNothing;
    for (int k = 0; k < 4; ++k)
        m_leftOffsets[k] = m_rightOffsets[k] = 0.0;
}

void CStitchAnalysis::Release() {
    for (int m = 0; m < 4; ++m) {
        std::free(m_rowStats[m]);
        std::free(m_profiles[m]);
        m_rowStats[m] = nullptr;
        m_profiles[m] = nullptr;
    }
    FreeStitchPolynomial(m_rowPolynomial);
    FreeStitchPolynomial(m_levelPolynomial);
    delete m_view;
    m_view = nullptr;
}

int CStitchAnalysis::ClassOf(int row, int slot) const {
    const int phase = m_view != nullptr ? m_view->Phase() : 0;
    const bool redRow = ((phase - 2 * (row & 1)) & 3) <= 1;
    const bool evenPlanes = slot == m_slotEven;
    return (redRow ? 0 : 2) + (evenPlanes ? 0 : 1);
}

bool CStitchAnalysis::Detect() {
    if (m_view == nullptr)
        return false;
    if (m_bandStart >= 0) {
        for (int m = 1; m <= 3; ++m) {
            m_rowStats[m] = static_cast<StitchRowStats*>(std::calloc(std::size_t(std::max(m_view->m_Height, 1)), sizeof(StitchRowStats)));
            m_profiles[m] = static_cast<StitchRowProfile*>(std::calloc(std::size_t(std::max(m_view->m_Height, 1)), sizeof(StitchRowProfile)));
            if (m_rowStats[m] == nullptr || m_profiles[m] == nullptr)
                return false;
        }
    }
    const bool even = ((m_view->Phase() + m_bandStart) & 1) == 0;
    m_slotEven = even ? 0 : 1;
    m_slotOdd = even ? 1 : 0;
    if (m_bandStart < 0 || m_bandEnd >= m_view->m_Width)
        return false;
    bool modeOk[4] = {false, false, false, false};
    modeOk[3] = CollectRowStatistics(3);
    modeOk[2] = CollectRowStatistics(2);
    modeOk[1] = CollectRowStatistics(1);
    if (!modeOk[1] && !modeOk[2] && !modeOk[3])
        return false;
    if (!FitStitchModes(*this, modeOk))
        return false;
    m_kind = ChooseStitchKind(modeOk, *this);
    return m_kind != 0;
}

bool CStitchAnalysis::CollectRowStatistics(int mode) {
    StitchRowStats* stats = m_rowStats[mode];
    if (stats == nullptr)
        return false;
    const double T = m_levelLimits[mode];
    const double K = m_noiseK;
    const double S = m_stepThreshold;
    const int n = m_halfWindow / 2;
    const int stride = m_view->m_RowBytes / 2;
    const std::uint16_t* base = m_view->Samples();
    for (int r = 0; r < m_rows; ++r)
        stats[r].valid[0] = stats[r].valid[1] = 1;

    bool calmHistory[2] = {false, false}; // rows r - 1 and r - 2
    bool fellBefore = false, roseBefore = false;
    int validCount = 0;
    for (int r = 0; r < m_rows; ++r) {
        StitchRowStats& s = stats[r];
        const std::uint16_t* row = base + std::size_t(r) * stride;
        bool excludeBoth = false, jump[2], calm[2], falls = true, rises = true;
        for (int j = 0; j < 2; ++j) {
            const int b = m_bandStart + j;
            double rightMean = 0.0;
            TrimmedWindow(row + b, &s.leftMean[j], &s.leftDeviation[j]);
            TrimmedWindow(row + b + 8, &s.middleMean[j], &s.middleDeviation[j]);
            TrimmedWindow(row + b + 16, &rightMean, &s.rightDeviation[j]);
            const double L = s.leftMean[j], M = s.middleMean[j], R = rightMean;
            const double D = L - R;
            s.step[j] = D;
            const double sL = s.leftDeviation[j], sM = s.middleDeviation[j], sR = s.rightDeviation[j];
            const bool bright = L > T || R > T;
            const bool step = std::fabs(D) > S;
            const double A = std::max(m_deviationFloor, 0.1 * (L + R) / 2.0);
            const double ratio = (sL + K) / (sR + K);
            const bool noisy = sL > A || sR > A || std::fabs(sL - sR) > A || ratio > m_ratioHigh || ratio < m_ratioLow;
            const double d1 = L - M, d2 = M - R;
            jump[j] = !(d1 < K && d2 < K) && !(d1 > -K && d2 > -K);
            calm[j] = !(sM > sL && sM > sR);
            falls = falls && R < M && M < L;
            rises = rises && L < M && M < R;
            excludeBoth = excludeBoth || bright || step || noisy;
        }
        const bool calmRow = calm[0] && calm[1];
        const bool gradient = calmRow && calmHistory[0] && calmHistory[1] && ((falls && fellBefore) || (rises && roseBefore));
        if (gradient) {
            for (int k = 1; k <= n - 1 && r - k > 0; ++k)
                stats[r - k].valid[0] = stats[r - k].valid[1] = 0;
            for (int k = 1; k <= n - 1 && r + k < m_rows; ++k)
                stats[r + k].valid[0] = stats[r + k].valid[1] = 0;
        }
        for (int j = 0; j < 2; ++j) {
            if (excludeBoth || gradient || jump[j])
                s.valid[j] = 0;
            else if (s.valid[j])
                ++validCount;
        }
        calmHistory[1] = calmHistory[0];
        calmHistory[0] = calmRow;
        fellBefore = falls;
        roseBefore = rises;
    }
    return validCount > kMinValidEntries;
}

void CStitchAnalysis::MarkSeam() {
    const int R = m_rightStart;
    if (m_view == nullptr || R >= m_view->m_Width)
        return; // a seam outside the image has nothing to mark
    const int stride = m_view->m_RowBytes / 2;
    for (int r = 0; r < m_view->m_Height - 7; r += 7)
        m_view->Samples()[std::size_t(r) * stride + R] = 65535;
}

bool CStitchAnalysis::Correct() {
    if (m_view == nullptr)
        return false;
    if (m_mark) {
        MarkSeam();
        return false;
    }
    if (m_kind < 1 || m_kind > 3)
        return false;
    const int width = m_view->m_Width;
    const int height = m_view->m_Height;
    const int stride = m_view->m_RowBytes / 2;
    std::uint16_t* base = m_view->Samples();
    const int L = std::min(m_viewSeam - 1, width - 1);
    const int R = std::max(m_viewSeam, 0);
    const int leftCount = std::max(L + 1, 0);
    const int rightCount = std::max(width - R, 0);
    StitchTables tables[4];
    if (m_kind == kStitchOffsets) {
        constexpr int T = 256;
        for (int k = 0; k < 4; ++k) {
            const double a = m_leftOffsets[k];
            const double b = m_rightOffsets[k];
            for (int x = 0; x < T; ++x) {
                tables[k].left[x] = StitchLeftResult(StitchFaded(unsigned(x), a, T));
                tables[k].right[x] = StitchRightResult(StitchFaded(unsigned(x), b, T));
            }
        }
        for (int r = 0; r < height - 1; r += 2) {
            for (int half = 0; half < 2; ++half) {
                std::uint16_t* row = base + std::size_t(r + half) * stride;
                const StitchTables& even = tables[2 * half];
                const StitchTables& odd = tables[2 * half + 1];
                // Left: the column's parity picks the index; right: columns R, R + 2, ...
                // take the odd one.
                ApplyStitchTables(row, leftCount, even.left, odd.left, T);
                ApplyStitchTables(row + R, rightCount, odd.right, even.right, T);
            }
        }
        return true;
    }
    if (m_kind == kStitchLevelPolynomial) {
        constexpr int T = 2048;
        const StitchPolynomial& p = m_levelPolynomial;
        if (p.coefficients == nullptr)
            return true;
        FillStitchTable(tables[0], T, [&](int x) { return -StitchPolyAt(p.coefficients, p.count, x) / 2.0; });
        for (int r = 0; r < height; ++r) {
            std::uint16_t* row = base + std::size_t(r) * stride;
            ApplyStitchTable(row, leftCount, tables[0].left, T);
            ApplyStitchTable(row + R, rightCount, tables[0].right, T);
        }
        return true;
    }
    constexpr int T = 512;
    const StitchPolynomial& p = m_rowPolynomial;
    if (p.coefficients == nullptr)
        return true;
    double fade[T];
    for (int x = 0; x < T; ++x)
        fade[x] = 1.0 - double(x) * x / (double(T) * T);
    for (int r = 0; r < height; ++r) {
        const double a = -StitchPolyAt(p.coefficients, p.count, double(m_rowOffset + r)) / 2.0;
        FillRowTables(a, fade, T, tables[0].left, tables[0].right);
        std::uint16_t* row = base + std::size_t(r) * stride;
        ApplyStitchTable(row, leftCount, tables[0].left, T);
        ApplyStitchTable(row + R, rightCount, tables[0].right, T);
    }
    return true;
}

void CStitchAnalysis::ImportParams(const StitchParams& record) {
    m_kind = record.kind;
    if (record.kind == kStitchOffsets) {
        for (int k = 0; k < 4; ++k) {
            m_leftOffsets[k] = record.values[k] * 0.5;
            m_rightOffsets[k] = record.values[k] * -0.5;
        }
    } else if (record.kind == kStitchLevelPolynomial || record.kind == kStitchRowPolynomial) {
        StitchPolynomial& p = record.kind == kStitchLevelPolynomial ? m_levelPolynomial : m_rowPolynomial;
        FreeStitchPolynomial(p);
        const int n = std::min<int>(record.count, 2);
        p.coefficients = static_cast<double*>(std::malloc(sizeof(double) * std::size_t(n + 1)));
        if (p.coefficients == nullptr)
            return;
        for (int i = 0; i <= n; ++i)
            p.coefficients[i] = record.values[i];
        p.count = n;
        p.error = 0.0;
        p.points = 0;
    }
}

bool CStitchAnalysis::ExportParams(StitchParams& record) const {
    record = StitchParams();
    record.kind = static_cast<std::uint8_t>(m_kind);
    if (m_kind == kStitchOffsets) {
        for (int k = 0; k < 4; ++k)
            record.values[k] = m_leftOffsets[k] * 2.0;
    } else if (m_kind == kStitchLevelPolynomial || m_kind == kStitchRowPolynomial) {
        const StitchPolynomial& p = m_kind == kStitchLevelPolynomial ? m_levelPolynomial : m_rowPolynomial;
        record.count = static_cast<std::uint8_t>(std::max(p.count, 0));
        for (int i = 0; i <= p.count && i < 3; ++i)
            record.values[i] = p.coefficients[i];
    }
    return true;
}
