#include "raw/corrections/BadColumnPixel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kernels/BayerFilterKernels.h"

namespace {

// The neighbourhood of one call, copied with columns mirrored inside the row: rows -7..+8 and
// columns -17..+17 around the upper pixel.
constexpr int kPatchTop = 7;
constexpr int kPatchRows = 16;
constexpr int kPatchHalf = 17;
constexpr int kPatchStride = 2 * kPatchHalf + 1;

struct Patch {
    std::uint16_t sample[kPatchRows * kPatchStride];
    // The sample r rows and c columns from (row, 0) of the defective column.
    std::uint16_t& at(int row, int r, int c) { return sample[(row + r + kPatchTop) * kPatchStride + kPatchHalf + c]; }
};

// A view of the patch around one pixel of the defective column.
struct PixelView {
    Patch* patch;
    int row;
    int operator()(int r, int c) const { return patch->at(row, r, c); }
};

inline int Abs(int v) { return v < 0 ? -v : v; }

constexpr std::int32_t kKernelLower[25] = {1, -1, 0, -1, 1, 0, 0, 0, 0, 0, 1, 2, 0, 2, 1, 0, 0, 0, 0, 0, 1, -1, 0, -1, 1};
constexpr std::int32_t kKernelUpper[25] = {1, -1, 0,  -1, 1, -1, 0, 2, 0, -1, 1, 2, 0,
                                           2, 1, -1, 0, 2, 0, -1, 1, -1, 0, -1, 1};

}  // namespace

bool DetectFineTexture(const std::uint16_t* pixel, int stride) {
    int x[4][4];
    for (int k = 0; k < 4; ++k)
        for (int m = 0; m < 4; ++m)
            x[k][m] = pixel[std::ptrdiff_t(k - m) * stride + (k + m - 3)];
    static constexpr int h[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    int t[4][4], y[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            t[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                t[i][j] += h[i][k] * x[k][j];
        }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            y[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                y[i][j] += t[i][k] * h[k][j];
        }
    int m0 = 0, m1 = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            if (i == 0 && j == 0)
                continue;
            int& m = (i == 3 || j == 3) ? m1 : m0;
            m = std::max(m, Abs(y[i][j]));
        }
    return m1 > std::max(std::max(m0, m1) / 2, Abs(y[0][0]) / 32) && m0 < m1;
}

namespace {

constexpr int kDirections = 14;
// Signs (s, b) of the directions 4..13 and their estimate steps (rows, columns).
constexpr int kSign[kDirections][2] = {{0, 1},  {0, 1},   {0, -1}, {0, -1}, {-1, 1},  {-1, 1}, {0, 1},
                                       {1, 1},  {1, 1},   {-1, -1}, {-1, -1}, {0, -1}, {1, -1}, {1, -1}};
constexpr int kStep[kDirections][2] = {{0, 0},  {0, 0},   {0, 0},  {0, 0},   {-2, 1}, {-1, 1}, {0, 1},
                                       {1, 1},  {2, 1},   {-2, -1}, {-1, -1}, {0, -1}, {1, -1}, {2, -1}};

int SideColumnMeasure(const PixelView& P, int b) {
    int g = 0;
    for (int c : {b, 2 * b})
        g += (Abs(P(-3, c) - P(-1, c)) + Abs(P(3, c) - P(1, c)) + Abs(P(1, c) - P(-1, c))) / 3;
    g += (Abs(P(-2, b) - P(0, b)) + Abs(P(2, b) - P(0, b))) / 2;
    g += (Abs(P(2, 2 * b) - P(0, 2 * b)) + Abs(P(-2, 2 * b) - P(0, 2 * b))) / 2;
    return g;
}

// The fourteen per-row gradient measures at a pixel of the column, of the upper or lower type.
void RowMeasures(const PixelView& P, bool upper, int out[kDirections]) {
    const int right = SideColumnMeasure(P, 1), left = SideColumnMeasure(P, -1);
    out[0] = out[1] = right;
    out[2] = out[3] = left;
    for (int j = 4; j < kDirections; ++j) {
        const int s = kSign[j][0], b = kSign[j][1];
        int m;
        if (j == 4 || j == 8 || j == 9 || j == 13) {
            m = upper ? Abs(P(4 * s, 2 * b) - P(-4 * s, -2 * b)) +
                            (Abs(P(3 * s, b) - P(-s, -b)) + Abs(P(s, b) - P(-3 * s, -b))) / 2 +
                            Abs(P(4 * s, 3 * b) - P(0, b)) + Abs(P(2 * s, b) - P(-2 * s, -b))
                      : Abs(P(2 * s, b) - P(-2 * s, -b)) + Abs(P(3 * s, 2 * b) - P(-3 * s, -2 * b)) +
                            Abs(P(3 * s, b) - P(-s, -b)) + Abs(P(s, b) - P(-3 * s, -b));
        } else if (j == 6 || j == 11) {
            m = upper ? Abs(P(0, 3 * b) - P(0, b)) +
                            (Abs(P(1, b) - P(1, -b)) + Abs(P(-1, b) - P(-1, -b)) + Abs(P(1, 3 * b) - P(1, b)) +
                             Abs(P(-1, 3 * b) - P(-1, b))) /
                                4 +
                            Abs(P(0, 2 * b) - P(0, 4 * b)) + Abs(P(0, b) - P(0, -b))
                      : Abs(P(0, 2 * b) - P(0, -2 * b)) +
                            (Abs(P(-1, 3 * b) - P(-1, b)) + Abs(P(1, 3 * b) - P(1, b))) / 2 +
                            (Abs(P(-1, 2 * b) - P(-1, -2 * b)) + Abs(P(1, 2 * b) - P(1, -2 * b))) / 2 +
                            (Abs(P(0, b) - P(0, -b)) + Abs(P(0, 3 * b) - P(0, b))) / 2;
        } else {
            m = upper ? Abs(P(2 * s, 2 * b) - P(-2 * s, -2 * b)) +
                            (Abs(P(3 * s, 2 * b) - P(2 * s, b)) + Abs(P(2 * s, b) - P(0, -b)) +
                             Abs(P(0, b) - P(-2 * s, -b)) + Abs(P(s, 2 * b) - P(0, b))) /
                                2 +
                            (Abs(P(s, b) - P(-s, -b)) + Abs(P(3 * s, 3 * b) - P(s, b))) / 2
                      : Abs(P(2 * s, 2 * b) - P(s, b)) +
                            (Abs(P(s, 2 * b) - P(-3 * s, -2 * b)) + Abs(P(3 * s, 2 * b) - P(-s, -2 * b))) / 2 +
                            (Abs(P(0, b) - P(-2 * s, -b)) + Abs(P(2 * s, b) - P(0, -b))) / 2 +
                            Abs(P(s, b) - P(-s, -b));
        }
        out[j] = m;
    }
}

// Measures of one pixel from the per-row measures of five rows (first type alternating).
void CombineMeasures(const int (*rows[5])[kDirections], int out[kDirections]) {
    for (int j = 0; j < kDirections; ++j) {
        const bool side = j < 4;
        const int w[5] = {side ? 0 : 1, side ? 1 : 2, 2, side ? 1 : 2, side ? 0 : 1};
        int sum = 0;
        for (int i = 0; i < 5; ++i)
            sum += w[i] * (*rows[i])[j];
        out[j] = sum >> (side ? 2 : 3);
    }
}

// Which directions qualify: at most max(3 m1 / 2, m2).
void Qualify(const int measure[kDirections], bool qualifies[kDirections]) {
    int first = 0;
    for (int j = 1; j < kDirections; ++j)
        if (measure[j] < measure[first])
            first = j;
    int second = -1;
    for (int j = 0; j < kDirections; ++j)
        if (j != first && (second < 0 || measure[j] < measure[second]))
            second = j;
    const int threshold = std::max(3 * measure[first] / 2, measure[second]);
    for (int j = 0; j < kDirections; ++j)
        qualifies[j] = measure[j] <= threshold;
}

std::int64_t RatioEstimate(const PixelView& P, int dr, int dc) {
    const std::uint32_t mid = std::uint32_t(P(-dr, -dc) + P(dr, dc)) / 2;
    const std::uint32_t far = std::uint32_t(P(3 * dr, 3 * dc) + P(dr, dc)) / 2;
    return std::int64_t(std::uint32_t(P(2 * dr, 2 * dc)) * mid / (far + 1));
}

std::int64_t LinearEstimate(const PixelView& P, int dr, int dc) {
    return ((P(-dr, -dc) + P(dr, dc)) / 2 + 2 * P(dr, dc) - P(2 * dr, 2 * dc)) >> 1;
}

std::int64_t DiagonalAverageEstimate(const PixelView& P) {
    const int v = (4 * ((P(-1, 1) + P(1, 1)) / 2 + (P(-1, -1) + P(1, -1)) / 2) - P(0, -2) - P(0, 2)) / 6;
    return std::clamp(v, 0, 65535);
}

std::int64_t SideRatioEstimate(const PixelView& P) {
    const int e = (P(-1, 0) + P(1, 0)) / 2;
    const int e0 = int(std::sqrt(double(e)));
    const int eR = int(std::sqrt(double((P(1, 2) + P(-1, 2) + P(0, 1)) / 3)));
    const int eL = int(std::sqrt(double((P(1, -2) + P(-1, -2) + P(0, -1)) / 3)));
    const int t = Abs(e0 - eL) >= Abs(e0 - eR) ? 2 : -2;
    const int q = P(-1, t) + P(1, t);
    if (q == 0)
        return 0;
    return std::int64_t(std::clamp(2.0 * P(0, t) / q * e, 0.0, 65535.0));
}

// The trimmed mean of the qualifying estimates.
int TrimmedEstimate(const std::int64_t estimate[kDirections], const bool qualifies[kDirections]) {
    std::int64_t sum = 0, lo = 0, hi = 0;
    int n = 0;
    for (int j = 0; j < kDirections; ++j) {
        if (!qualifies[j])
            continue;
        const std::int64_t v = estimate[j];
        sum += v;
        ++n;
        if (v != 0) {
            lo = (lo == 0 || v < lo) ? v : lo;
            hi = (hi == 0 || v > hi) ? v : hi;
        }
    }
    if (n > 3) {
        sum -= lo + hi;
        n -= 2;
    }
    return int(std::clamp<std::int64_t>(sum / n, 0, 65535));
}

// The line of a pixel's row: its own colour at even k, the mean above and below at odd k.
void RowLine(const PixelView& P, int first, int count, int* line) {
    for (int k = 0; k < count; ++k) {
        const int c = first + k;
        line[k] = (c & 1) == 0 ? P(0, c) : (P(-1, c) + P(1, c)) / 2;
    }
}

constexpr int kK1[25] = {4, 0, 0, 0, -23, 0, 35, 0, 74, 0, -290, 0, 410, 0, -290, 0, 74, 0, 35, 0, -23, 0, 0, 0, 4};
constexpr int kK2[25] = {-2,  -2,  0,   6,  12, 6,  -17, -43, -37, 29, 145, 259, 307,
                         259, 145, 29, -37, -43, -17, 6,   12,  6,  0,   -2,  -2};

void RestoreRowTexture(const PixelView& P, std::uint16_t& pixel) {
    int line[34];
    RowLine(P, -16, 34, line);
    int sum = 0;
    for (int v : line)
        sum += v;
    const int mean = sum / 34;
    if (mean == 0)
        return;
    const int lo = *std::min_element(line, line + 34), hi = *std::max_element(line, line + 34);
    for (int& v : line)
        v -= mean;
    int a[9], b[9];
    for (int m = 0; m < 9; ++m) {
        int sa = 0, sb = 0;
        for (int t = 0; t < 25; ++t) {
            sa += kK1[t] * line[m + t];
            sb += kK2[t] * line[m + t];
        }
        a[m] = sa >> 10;
        b[m] = sb >> 10;
    }
    int sumA = 0, sumB = 0, sumL = 0;
    for (int m = 0; m < 9; ++m)
        if (m != 4) {
            sumA += Abs(a[m]);
            sumB += Abs(b[m]);
            sumL += Abs(line[12 + m]);
        }
    if (!(sumL > 3200 && sumB < sumA))
        return;
    std::int64_t rSum = 0, rMax = 0;
    for (int m = 0; m < 9; ++m) {
        const std::int64_t r = std::int64_t(Abs(line[12 + m])) * 1024 / (Abs(a[m]) + 1);
        rSum += r;
        rMax = std::max(rMax, r);
    }
    const std::int64_t g = (rSum - rMax) / 8;
    if (g < 3072)
        pixel = std::uint16_t(std::clamp<std::int64_t>(mean + ((a[4] * g) >> 10), lo, hi));
}

struct FilterSet {
    std::int32_t b[5];
    std::int32_t a[5];
    int order;
};

constexpr FilterSet kSet1 = {{505, 0, -1010, 0, 505}, {4096, -1290, 4498, -923, 2309}, 5};
constexpr FilterSet kSet2 = {{386, 0, -772, 0, 386}, {4096, -1184, 3438, -508, 799}, 5};
constexpr FilterSet kHighPass = {{3748, -7495, 3748, 0, 0}, {4096, -7466, 3429, 0, 0}, 3};
constexpr FilterSet kLowPass = {{655, 1311, 655, 0, 0}, {4096, -2437, 962, 0, 0}, 3};
constexpr FilterSet kSet3 = {{1053, 0, -2106, 0, 1053}, {4096, -1103, 689, -256, 718}, 5};

// Forward with f1, forward with f2, backward with b1, backward with b2.
void FilterChain(const std::int32_t* x, std::int32_t* y, const FilterSet* const sets[4]) {
    std::int32_t t1[kFilterRunLength], t2[kFilterRunLength], t3[kFilterRunLength];
    FilterRunForwardFixed(sets[0]->a, sets[0]->b, x, t1, sets[0]->order);
    FilterRunForwardFixed(sets[1]->a, sets[1]->b, t1, t2, sets[1]->order);
    FilterRunBackwardFixed(sets[2]->a, sets[2]->b, t2, t3, sets[2]->order);
    FilterRunBackwardFixed(sets[3]->a, sets[3]->b, t3, y, sets[3]->order);
}

void RestoreRowTextureFiltered(const PixelView& P, std::uint16_t& pixel) {
    int line[26];
    RowLine(P, -12, 26, line);
    int sum = 0;
    for (int v : line)
        sum += v;
    const int mean = sum / 26;
    if (mean == 0)
        return;
    const int lo = *std::min_element(line, line + 25), hi = *std::max_element(line, line + 25);
    std::int32_t x[kFilterRunLength], p1[kFilterRunLength], p2[kFilterRunLength];
    std::copy(line, line + kFilterRunLength, x);
    static constexpr const FilterSet* kBand[4] = {&kSet1, &kSet2, &kSet1, &kSet2};
    static constexpr const FilterSet* kHighLow[4] = {&kHighPass, &kLowPass, &kHighPass, &kLowPass};
    FilterChain(x, p1, kBand);
    FilterChain(x, p2, kHighLow);
    static constexpr std::int64_t kWindow[15] = {-4, -4, 0, 21, 66, 128, 183, 205, 183, 128, 66, 21, 0, -4, -4};
    std::int64_t el = 0, ep1 = 0, ep2 = 0;
    for (int k = 5; k < 20; ++k) {
        const std::int64_t d = line[k] - mean;
        el += kWindow[k - 5] * ((d * d) >> 10);
        ep1 += kWindow[k - 5] * ((std::int64_t(p1[k]) * p1[k]) >> 10);
        ep2 += kWindow[k - 5] * ((std::int64_t(p2[k]) * p2[k]) >> 10);
    }
    if (!(el > 160000 && ep2 < ep1))
        return;
    std::int32_t f[kFilterRunLength], g[kFilterRunLength];
    FilterRunForwardFixed(kSet3.a, kSet3.b, x, f, kSet3.order);
    FilterRunBackwardFixed(kSet3.a, kSet3.b, f, g, kSet3.order);
    pixel = std::uint16_t(std::clamp(mean + g[12], lo, hi));
}

// The fourteen directional gradient measures of both pixels (upper at row 0, lower at row 1
// of the patch), each combined over five rows of alternating type.
void ComputeDirectionalGradients(Patch& patch, int upperMeasure[kDirections], int lowerMeasure[kDirections]) {
    int upperRows[3][kDirections], lowerRows[3][kDirections];
    for (int i = 0; i < 3; ++i) {
        RowMeasures(PixelView{&patch, -2 + 2 * i}, true, upperRows[i]);
        RowMeasures(PixelView{&patch, -1 + 2 * i}, false, lowerRows[i]);
    }
    // Upper: U(-2) D(-1) U(0) D(1) U(2); lower: D(-1) U(0) D(1) U(2) D(3).
    const int(*upperSeq[5])[kDirections] = {&upperRows[0], &lowerRows[0], &upperRows[1], &lowerRows[1], &upperRows[2]};
    const int(*lowerSeq[5])[kDirections] = {&lowerRows[0], &upperRows[1], &lowerRows[1], &upperRows[2], &lowerRows[2]};
    CombineMeasures(upperSeq, upperMeasure);
    CombineMeasures(lowerSeq, lowerMeasure);
}

// The adaptive rebuild of both pixels (upper at row 0, lower at row 1 of the patch).
void RebuildAdaptive(Patch& patch, bool restore) {
    int upperMeasure[kDirections], lowerMeasure[kDirections];
    ComputeDirectionalGradients(patch, upperMeasure, lowerMeasure);
    bool upperQ[kDirections], lowerQ[kDirections];
    Qualify(upperMeasure, upperQ);
    Qualify(lowerMeasure, lowerQ);

    const PixelView lower{&patch, 1};
    std::int64_t estimate[kDirections];
    const std::int64_t diagonal = DiagonalAverageEstimate(lower);
    for (int j = 0; j < 4; ++j)
        estimate[j] = diagonal;
    for (int j = 4; j < kDirections; ++j) {
        const bool linear = j == 5 || j == 7 || j == 10 || j == 12;
        estimate[j] = linear ? LinearEstimate(lower, kStep[j][0], kStep[j][1])
                             : RatioEstimate(lower, kStep[j][0], kStep[j][1]);
    }
    std::uint16_t& lowerPixel = patch.at(1, 0, 0);
    lowerPixel = std::uint16_t(TrimmedEstimate(estimate, lowerQ));
    if (restore && (lowerQ[0] || lowerQ[1] || lowerQ[2] || lowerQ[3]))
        RestoreRowTextureFiltered(lower, lowerPixel);

    const PixelView upper{&patch, 0};
    const std::int64_t side = SideRatioEstimate(upper);
    for (int j = 0; j < 4; ++j)
        estimate[j] = side;
    for (int j = 4; j < kDirections; ++j)
        estimate[j] = RatioEstimate(upper, kStep[j][0], kStep[j][1]);
    patch.at(0, 0, 0) = std::uint16_t(TrimmedEstimate(estimate, upperQ));
}

inline int MirrorColumn(int c, int width) {
    if (c < 0)
        c = -c;
    if (c >= width)
        c = 2 * (width - 1) - c;
    return std::clamp(c, 0, width - 1);
}

}  // namespace

void CorrectBadColumnPixel(int column, int dataLeft, int sensorRow, std::uint16_t* rowStart, int bufferWidth,
                           int middleRow, int offset) {
    if (sensorRow & 1)
        return;
    const int x = column - dataLeft;
    if (x < 0 || x >= bufferWidth)
        return;
    const std::ptrdiff_t stride = bufferWidth;
    std::uint16_t* upperRow = rowStart + ((column & 1) ? stride : 0);
    std::uint16_t* lowerRow = upperRow + stride;

    Patch patch;
    const bool inside = x >= kPatchHalf && x + kPatchHalf < bufferWidth;
    for (int r = -kPatchTop; r < kPatchRows - kPatchTop; ++r) {
        const std::uint16_t* src = upperRow + r * stride;
        std::uint16_t* dst = &patch.at(0, r, -kPatchHalf);
        for (int c = -kPatchHalf; c <= kPatchHalf; ++c)
            dst[c + kPatchHalf] = src[inside ? x + c : MirrorColumn(x + c, bufferWidth)];
    }

    const PixelView lower{&patch, 1};
    if (DetectFineTexture(&patch.at(0, 0, 0), kPatchStride)) {
        std::uint16_t& lowerPixel = patch.at(1, 0, 0);
        lowerPixel = std::uint16_t(std::clamp(WeightedSum5x5(kKernelLower, &lowerPixel, kPatchStride) / 6, 0, 65535));
        if (inside)
            RestoreRowTexture(lower, lowerPixel);
        std::uint16_t& upperPixel = patch.at(0, 0, 0);
        upperPixel = std::uint16_t(std::clamp(WeightedSum5x5(kKernelUpper, &upperPixel, kPatchStride) / 6, 0, 65535));
    } else {
        RebuildAdaptive(patch, inside);
    }
    upperRow[x] = std::uint16_t(patch.at(0, 0, 0));
    lowerRow[x] = std::uint16_t(patch.at(1, 0, 0));

    if (offset != 0 && (sensorRow == middleRow || sensorRow == middleRow + 1))
        for (int c = x + offset - 1; c <= x + offset + 2; ++c)
            if (c >= 0 && c < bufferWidth)
                upperRow[c] = lowerRow[c] = 0;
}
