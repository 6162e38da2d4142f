#include "noise/AdaptiveDemosaic.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "noise/DemosaicRings.h"

namespace demosaic {
namespace {

constexpr std::uint32_t kPhaseSamples = 25;  // samples of one phase in the 10 x 10 window
constexpr std::uint32_t kTextureFactor = (kPhaseSamples * kPhaseSamples * 40) >> 5;  // 781
constexpr std::uint16_t kSaturated = 65535;
constexpr int kWindowRowsAhead = 4;   // the window of row y reaches row y + 4 ...
constexpr int kWindowRowsBehind = 5;  // ... and row y - 5

// Running statistics of the window of the current pixel: per phase the sum of the samples
// and the sum of their squares shifted right by 5.
struct ColumnWindow {
    std::uint32_t sums[4];
    std::uint32_t squares[4];
    bool smooth[4];
    bool allSmooth;
    int saturationLimit;
};

inline std::uint32_t AbsDiff(std::uint16_t a, std::uint16_t b) {
    return a > b ? std::uint32_t(a - b) : std::uint32_t(b - a);
}

inline std::uint32_t Square5(std::uint32_t v) {
    return (v * v) >> 5;
}

// Standard deviation of the phase above about 10.9 % of its mean; a dark window (sum below
// 8192) is always smooth. Unsigned 32-bit throughout.
bool IsPhaseTextured(std::uint32_t sum, std::uint32_t squares) {
    const std::uint32_t mean = sum >> 5;
    const std::uint32_t a = mean * mean;
    const std::uint32_t b = squares >= 4294967295u / kPhaseSamples ? (squares >> 5) * kPhaseSamples
                                                                     : (squares * kPhaseSamples) >> 5;
    const std::uint32_t h = sum >> 13;
    return h > 0 && b > a && b - a > h * h * kTextureFactor;
}

inline void AddRowSums(ColumnWindow& w, const std::uint32_t* rowSums, int row) {
    const int p = (row & 1) << 1;
    w.sums[p] += rowSums[0];
    w.squares[p] += rowSums[1];
    w.sums[p + 1] += rowSums[2];
    w.squares[p + 1] += rowSums[3];
}

inline void RemoveRowSums(ColumnWindow& w, const std::uint32_t* rowSums, int row) {
    const int p = (row & 1) << 1;
    w.sums[p] -= rowSums[0];
    w.squares[p] -= rowSums[1];
    w.sums[p + 1] -= rowSums[2];
    w.squares[p + 1] -= rowSums[3];
}

// Tests the two phases of `row`'s parity (odd column phase first); false when one is textured.
inline bool TestRowPhases(ColumnWindow& w, int row) {
    const int p = (row & 1) << 1;
    w.smooth[p + 1] = !IsPhaseTextured(w.sums[p + 1], w.squares[p + 1]);
    w.smooth[p] = !IsPhaseTextured(w.sums[p], w.squares[p]);
    return w.smooth[p + 1] && w.smooth[p];
}

void InitStripeWindows(DemosaicState& s, int stripe) {
    const int H = s.height, W = s.width;
    s.stripeStart = stripe * s.stripeHeight + int(s.rowOffset);
    s.stripeEnd = std::min(s.stripeStart + s.stripeHeight, H);
    s.statStart = std::max(s.stripeStart - s.statisticsMargin, 0);
    s.statEnd = std::min(s.stripeEnd + s.statisticsMargin, H);
    s.rowStart = std::max(s.stripeStart - s.rowMargin, 0);
    s.rowEnd = std::min(s.stripeEnd + s.rowMargin, H);
    s.detailFlags = 0;
    const int columns = std::min(s.windowLength, W);
    for (int r = s.statStart; r < s.statEnd; ++r) {
        std::uint32_t* sums = s.rowWindowSums + 4 * (r - s.statStart);
        std::uint32_t even = 0, evenSquares = 0, odd = 0, oddSquares = 0;
        bool saturated = false;
        const std::uint16_t* row = Sample(s, 0, r);
        for (int c = 0; c < columns; ++c) {
            const std::uint32_t v = row[c];
            saturated |= v == kSaturated;
            if (c & 1) {
                odd += v;
                oddSquares += Square5(v);
            } else {
                even += v;
                evenSquares += Square5(v);
            }
        }
        sums[0] = even;
        sums[1] = evenSquares;
        sums[2] = odd;
        sums[3] = oddSquares;
        s.saturationCounters[r - s.statStart] = saturated ? std::uint8_t(s.windowLength) : 0;
    }
}

// Texture pairs (horizontal, vertical, diagonal) of statistics row r that lie inside the
// window columns [lo, hi] and the statistics rows.
struct TexturePairs {
    std::uint32_t horizontal = 0, vertical = 0, diagonal = 0;
};

TexturePairs FullTexturePairs(const DemosaicState& s, int r, int lo, int hi) {
    TexturePairs t;
    const std::uint16_t* row = Sample(s, 0, r);
    const bool hasBelow = r + 1 < s.statEnd, hasTwoBelow = r + 2 < s.statEnd;
    const std::uint16_t* below = hasBelow ? Sample(s, 0, r + 1) : nullptr;
    const std::uint16_t* twoBelow = hasTwoBelow ? Sample(s, 0, r + 2) : nullptr;
    for (int c = lo; c <= hi; ++c) {
        if ((c & 1) == (r & 1)) {  // red or blue column of this row
            if (c + 2 <= hi)
                t.horizontal += AbsDiff(row[c], row[c + 2]);
            if (hasTwoBelow)
                t.vertical += AbsDiff(row[c], twoBelow[c]);
        } else if (hasBelow) {  // green column
            if (c - 1 >= lo)
                t.diagonal += AbsDiff(row[c], below[c - 1]);
            if (c + 1 <= hi)
                t.diagonal += AbsDiff(row[c], below[c + 1]);
        }
    }
    return t;
}

// The pairs of row r inside [lo, hi] that have a sample in column c.
TexturePairs ColumnTexturePairs(const DemosaicState& s, int r, int c, int lo, int hi) {
    TexturePairs t;
    const std::uint16_t* row = Sample(s, 0, r);
    if ((c & 1) == (r & 1)) {
        if (c - 2 >= lo)
            t.horizontal += AbsDiff(row[c - 2], row[c]);
        if (c + 2 <= hi)
            t.horizontal += AbsDiff(row[c], row[c + 2]);
        if (r + 2 < s.statEnd)
            t.vertical = AbsDiff(row[c], Sample(s, c, r + 2)[0]);
    }
    if (r + 1 < s.statEnd) {
        const std::uint16_t* below = Sample(s, 0, r + 1);
        if ((c & 1) != (r & 1)) {  // c is a green column: its own pairs
            if (c - 1 >= lo)
                t.diagonal += AbsDiff(row[c], below[c - 1]);
            if (c + 1 <= hi)
                t.diagonal += AbsDiff(row[c], below[c + 1]);
        } else {  // c is the lower end of the greens beside it
            if (c + 1 <= hi)
                t.diagonal += AbsDiff(row[c + 1], below[c]);
            if (c - 1 >= lo)
                t.diagonal += AbsDiff(row[c - 1], below[c]);
        }
    }
    return t;
}

void ComputeTextureSums(DemosaicState& s, int x) {
    for (int r = s.statStart; r < s.statEnd; ++r) {
        const TexturePairs t = FullTexturePairs(s, r, x - kWindowRowsBehind, x + kWindowRowsAhead);
        const int i = r - s.statStart;
        s.horizontalSums[i] = t.horizontal;
        s.verticalSums[i] = t.vertical;
        s.diagonalSums[i] = t.diagonal;
    }
}

// The totals of the window rows statStart .. statStart + 9, counting only the pairs that end
// inside those rows, as SlideTextureTotals adds them.
void InitTextureSums(DemosaicState& s) {
    std::uint32_t totals[2] = {0, 0}, diagonal = 0;
    const int last = std::min(s.statStart + 2 * s.halfWindow, s.statEnd) - 1;
    for (int r = s.statStart; r <= last; ++r) {
        const int i = r - s.statStart;
        totals[r & 1] += s.horizontalSums[i] + (r + 2 <= last ? s.verticalSums[i] : 0);
        if (r + 1 <= last)
            diagonal += s.diagonalSums[i];
    }
    s.evenRowTotal = totals[0];
    s.oddRowTotal = totals[1];
    s.diagonalTotal = diagonal;
}

void SlideTextureTotals(DemosaicState& s, int y) {
    std::uint32_t* totals[2] = {&s.evenRowTotal, &s.oddRowTotal};
    const int leaving = y - kWindowRowsBehind - 1 - s.statStart;
    *totals[(y - 6) & 1] -= s.horizontalSums[leaving] + s.verticalSums[leaving];
    s.diagonalTotal -= s.diagonalSums[leaving];
    const int entering = y + kWindowRowsAhead - s.statStart;
    *totals[(y + 4) & 1] += s.horizontalSums[entering] + s.verticalSums[entering - 2];
    s.diagonalTotal += s.diagonalSums[entering - 1];
}

inline void HalvePair(std::uint32_t& a, std::uint32_t& b) {
    while (a >= 65536 || b >= 65536) {
        a >>= 1;
        b >>= 1;
    }
}

// The greens' diagonal contrast relative to their level exceeds the larger colour-row
// contrast relative to its colour level by about 5 %.
bool IsGreenTextured(const DemosaicState& s, const std::uint32_t* sums) {
    std::uint32_t a = (sums[1] + sums[2]) * s.greenSumWeight;
    std::uint32_t b = s.diagonalTotal * s.greenDiagWeight;
    if (a >= 5 * b)
        return false;
    std::uint32_t p = s.evenRowTotal * s.colourDiffWeight, f = sums[0] * s.colourSumWeight;
    std::uint32_t q = s.oddRowTotal * s.colourDiffWeight, d = sums[3] * s.colourSumWeight;
    HalvePair(a, b);
    HalvePair(p, f);
    HalvePair(q, d);
    std::uint32_t num = q, den = d;
    if (d * p > q * f) {
        num = p;
        den = f;
    }
    const std::uint32_t lhs = den * b, rhs = num * a;
    return lhs > rhs && lhs - rhs > 51 * ((den * a) >> 10);
}

inline std::uint16_t Limit16(std::uint32_t v) {
    return std::uint16_t(std::min<std::uint32_t>(v, 65535));
}

// Average of the existing neighbours among `offsets` (pairs of dx, dy).
std::uint16_t EdgeAverage(const DemosaicState& s, int x, int y, const int (*offsets)[2], int count) {
    std::uint32_t sum = 0, n = 0;
    for (int i = 0; i < count; ++i) {
        const int nx = x + offsets[i][0], ny = y + offsets[i][1];
        if (nx >= 0 && ny >= 0 && nx < s.width && ny < s.height) {
            sum += *Sample(s, nx, ny);
            ++n;
        }
    }
    return n ? std::uint16_t(sum / n) : *Sample(s, x, y);
}

constexpr int kCross[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
constexpr int kDiagonals[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
constexpr int kHorizontal[2][2] = {{-1, 0}, {1, 0}};
constexpr int kVertical[2][2] = {{0, -1}, {0, 1}};

void InterpolateBorderPixel(const DemosaicState& s, std::uint16_t* out, int x, int y) {
    const std::uint16_t* p = Sample(s, x, y);
    const std::uint16_t v = *p;
    const int k = Phase(x, y);
    if (x >= 1 && y >= 1 && x + 1 < s.width && y + 1 < s.height) {
        const std::ptrdiff_t st = s.workStride;
        const std::uint32_t left = p[-1], right = p[1], up = p[-st], down = p[st];
        const std::uint32_t cross = (left + right + up + down) >> 2;
        const std::uint32_t diag = (std::uint32_t(p[-st - 1]) + p[-st + 1] + p[st - 1] + p[st + 1]) >> 2;
        switch (k) {
        case 0: out[0] = v; out[1] = std::uint16_t(cross); out[2] = std::uint16_t(diag); break;
        case 1: out[0] = std::uint16_t((left + right) >> 1); out[1] = v; out[2] = std::uint16_t((up + down) >> 1); break;
        case 2: out[0] = std::uint16_t((up + down) >> 1); out[1] = v; out[2] = std::uint16_t((left + right) >> 1); break;
        default: out[0] = std::uint16_t(diag); out[1] = std::uint16_t(cross); out[2] = v; break;
        }
        return;
    }
    switch (k) {
    case 0:
        out[0] = v;
        out[1] = EdgeAverage(s, x, y, kCross, 4);
        out[2] = EdgeAverage(s, x, y, kDiagonals, 4);
        break;
    case 1:
        out[0] = EdgeAverage(s, x, y, kHorizontal, 2);
        out[1] = v;
        out[2] = EdgeAverage(s, x, y, kVertical, 2);
        break;
    case 2:
        out[0] = EdgeAverage(s, x, y, kVertical, 2);
        out[1] = v;
        out[2] = EdgeAverage(s, x, y, kHorizontal, 2);
        break;
    default:
        out[0] = EdgeAverage(s, x, y, kDiagonals, 4);
        out[1] = EdgeAverage(s, x, y, kCross, 4);
        out[2] = v;
        break;
    }
}

void InterpolateFlatPixel(std::uint16_t* out, std::uint32_t v, int k, const std::uint32_t* sums) {
    const std::uint32_t m = sums[k] >> 5;
    if (m == 0) {
        out[0] = out[1] = out[2] = std::uint16_t(v);
        return;
    }
    auto ratio = [&](std::uint32_t level) { return Limit16(level * v / m); };
    const std::uint32_t greens = (sums[1] + sums[2] + 1) >> 6;
    switch (k) {
    case 0:
        out[0] = std::uint16_t(v);
        out[1] = ratio(greens);
        out[2] = ratio(sums[3] >> 5);
        break;
    case 1:
        out[0] = ratio(sums[0] >> 5);
        out[1] = std::uint16_t((ratio(sums[2] >> 5) + v) >> 1);
        out[2] = ratio(sums[3] >> 5);
        break;
    case 2:
        out[0] = ratio(sums[0] >> 5);
        out[1] = std::uint16_t((ratio(sums[1] >> 5) + v) >> 1);
        out[2] = ratio(sums[3] >> 5);
        break;
    default:
        out[0] = ratio(sums[0] >> 5);
        out[1] = ratio(greens);
        out[2] = std::uint16_t(v);
        break;
    }
}

// Green at a red or blue site from the 16 greens of the rotated green lattice around it.
std::uint16_t DiagonalBicubicGreen(const DemosaicState& s, int x, int y) {
    // g(Q + i d2 + j d1) with Q the green left of the site, d1 = (+1, -1), d2 = (+1, +1).
    auto g = [&](int i, int j) { return int(*Sample(s, x - 1 + i + j, y + i - j)); };
    int t[4];
    for (int i = -1; i <= 2; ++i)
        t[i + 1] = (9 * (g(i, 0) + g(i, 1)) - g(i, -1) - g(i, 2)) >> 4;
    const int green = (9 * (t[1] + t[2]) - t[0] - t[3]) >> 4;
    return std::uint16_t(std::clamp(green, 0, 65535));
}

void InterpolateTexturePixel(const DemosaicState& s, std::uint16_t* out, int x, int y, int k,
                             const std::uint32_t* sums) {
    const std::uint32_t green = (k == 1 || k == 2) ? *Sample(s, x, y) : DiagonalBicubicGreen(s, x, y);
    const std::uint32_t level = (sums[1] + sums[2] + 1) >> 6;
    if (level == 0) {
        out[0] = out[1] = out[2] = std::uint16_t(green);
        return;
    }
    out[0] = Limit16((sums[0] >> 5) * green / level);
    out[1] = std::uint16_t(green);
    out[2] = Limit16((sums[3] >> 5) * green / level);
}

void BorderColumn(DemosaicState& s, int x, std::uint16_t* rgb, std::uint8_t* states) {
    for (int y = s.rowStart; y < s.rowEnd; ++y) {
        const int i = y - s.rowStart;
        InterpolateBorderPixel(s, rgb + 3 * i, x, y);
        states[i] = kBorder;
    }
}

// Adds row r to the window sums; a row whose counter is running marks the rows up to r + 10
// as inside a saturated band.
inline void EnterRow(DemosaicState& s, ColumnWindow& w, int r) {
    const int i = r - s.statStart;
    AddRowSums(w, s.rowWindowSums + 4 * i, r);
    if (s.saturationCounters[i] > 0) {
        --s.saturationCounters[i];
        w.saturationLimit = r + s.windowLength;
    }
}

void InteriorColumn(DemosaicState& s, int x, std::uint16_t* rgb, std::uint8_t* states) {
    ColumnWindow w{};
    const int first = std::max(s.rowStart - kWindowRowsBehind, s.statStart);
    const int last = std::min(first + 2 * s.halfWindow - 1, s.statEnd);
    for (int r = first; r < last; ++r)
        EnterRow(s, w, r);
    std::fill(std::begin(w.smooth), std::end(w.smooth), true);
    w.allSmooth = last > first ? TestRowPhases(w, last - 1) : true;
    if (s.textureMode) {
        if (x == s.firstInteriorColumn)
            ComputeTextureSums(s, x);
        InitTextureSums(s);
    }
    for (int y = s.rowStart; y < s.rowEnd; ++y) {
        const int i = y - s.rowStart;
        std::uint16_t* out = rgb + 3 * i;
        if (y < s.firstInteriorRow || y >= s.endInteriorRow) {
            InterpolateBorderPixel(s, out, x, y);
            states[i] = kBorder;
            continue;
        }
        EnterRow(s, w, y + kWindowRowsAhead);
        std::uint8_t state = kDetail;
        if (y < w.saturationLimit) {
            w.allSmooth = false;
        } else {
            // Flat needs the other row parity's phases smooth (tested at the previous row)
            // and both phases of the entering row's parity smooth now. Either textured phase
            // clears the flag, as at the column start: were the even-column phase to leave it
            // set, the next row would count as flat beside a textured phase.
            if (w.allSmooth)
                state = kFlat;
            w.allSmooth = TestRowPhases(w, y + kWindowRowsAhead);
            if (!w.allSmooth)
                state = kDetail;
        }
        if (s.textureMode) {
            if (y > s.statStart + kWindowRowsBehind)
                SlideTextureTotals(s, y);
            if (IsGreenTextured(s, w.sums))
                state = kTexturedGreen;
        }
        const int k = Phase(x, y);
        switch (state) {
        case kFlat:
            InterpolateFlatPixel(out, *Sample(s, x, y), k, w.sums);
            break;
        case kTexturedGreen:
            InterpolateTexturePixel(s, out, x, y, k, w.sums);
            break;
        default:
            SetDetailPixel(s, out, x, y, w.sums, w.squares, w.smooth);
            s.detailFlags |= std::uint8_t(1u << (x & 7));
            break;
        }
        states[i] = state;
        const int leaving = y - kWindowRowsBehind;
        RemoveRowSums(w, s.rowWindowSums + 4 * (leaving - s.statStart), leaving);
    }
}

// After column x: column x - 5 leaves the windows of every statistics row, x + 5 enters.
void SlideWindowColumns(DemosaicState& s, int x) {
    const int out = x - kWindowRowsBehind, in = x + kWindowRowsBehind;
    const int slot = (out & 1) << 1;  // both columns have the same parity
    const bool texture = s.textureMode && x >= s.firstInteriorColumn;
    for (int r = s.statStart; r < s.statEnd; ++r) {
        const int i = r - s.statStart;
        const std::uint16_t* row = Sample(s, 0, r);
        const std::uint32_t leaving = row[out], entering = row[in];
        std::uint32_t* sums = s.rowWindowSums + 4 * i + slot;
        sums[0] += entering - leaving;
        sums[1] += Square5(entering) - Square5(leaving);
        if (entering == kSaturated)
            s.saturationCounters[i] = std::uint8_t(s.windowLength);
        if (texture) {
            const TexturePairs gone = ColumnTexturePairs(s, r, out, out, x + kWindowRowsAhead);
            const TexturePairs come = ColumnTexturePairs(s, r, in, out + 1, in);
            s.horizontalSums[i] += come.horizontal - gone.horizontal;
            s.verticalSums[i] += come.vertical - gone.vertical;
            s.diagonalSums[i] += come.diagonal - gone.diagonal;
        }
    }
}

void WriteDemosaicColumn(const DemosaicState& s, int c) {
    if (c < s.outputColumnMargin || c >= s.width - s.outputColumnMargin)
        return;
    const int offset = int(s.rowOffset);
    const int first = std::max(s.stripeStart, offset), end = std::min(s.stripeEnd, s.height - offset);
    std::uint16_t* out = s.output + std::ptrdiff_t(c - s.outputColumnMargin) * s.outputPixelStep;
    for (int r = first; r < end; ++r) {
        const std::uint16_t* src = s.outputColumn + 3 * (r - s.stripeStart);
        std::uint16_t* dst = out + std::ptrdiff_t(r - offset) * s.outputRowStep;
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

void SweepStripe(DemosaicState& s, int stripe) {
    InitStripeWindows(s, stripe);
    if (s.stripeStart >= s.stripeEnd)
        return;
    const int W = s.width;
    for (int x = 0; x < W; ++x) {
        std::uint16_t* rgb = RgbColumn(s, x);
        std::uint8_t* states = StateColumn(s, x);
        s.detailFlags &= std::uint8_t(~(1u << (x & 7)));
        if (x < s.firstInteriorColumn || x >= s.endInteriorColumn)
            BorderColumn(s, x, rgb, states);
        else
            InteriorColumn(s, x, rgb, states);
        RunDetailPasses(s, x);
        if (x - kWindowRowsBehind >= 0 && x + kWindowRowsBehind < W)
            SlideWindowColumns(s, x);
        if (x - 4 >= 0) {
            FinishDemosaicColumn(s, x - 4);
            if (x - 4 >= 3)
                WriteDemosaicColumn(s, x - 7);
        }
    }
    for (int t = W - 4; t - 3 < W; ++t) {
        FinishDemosaicColumn(s, t);
        WriteDemosaicColumn(s, t - 3);
    }
}

} // namespace
} // namespace demosaic

std::size_t DemosaicTableBytes(const DemosaicState& state) {
    const std::size_t rows = std::size_t(state.stripeHeight) + 2 * std::size_t(state.statisticsMargin);
    return rows * (state.textureMode ? 132 : 120);
}

void InitDemosaicTables(void* buffer, DemosaicState& s) {
    const std::size_t statRows = std::size_t(s.stripeHeight) + 2 * std::size_t(s.statisticsMargin);
    const std::size_t ringRows = std::size_t(s.stripeHeight) + 2 * std::size_t(s.rowMargin);
    s.ringRows = int(ringRows);
    s.yccRingRows = int(ringRows) + demosaic::kYccGuardRows;
    auto* p = static_cast<std::uint8_t*>(buffer);
    auto carve = [&p](std::size_t bytes) {
        std::uint8_t* start = p;
        p += bytes;
        return start;
    };
    if (s.textureMode) {
        s.horizontalSums = reinterpret_cast<std::uint32_t*>(carve(statRows * 4));
        s.verticalSums = reinterpret_cast<std::uint32_t*>(carve(statRows * 4));
        s.diagonalSums = reinterpret_cast<std::uint32_t*>(carve(statRows * 4));
    } else {
        s.horizontalSums = s.verticalSums = s.diagonalSums = nullptr;
    }
    s.rowWindowSums = reinterpret_cast<std::uint32_t*>(carve(statRows * 16));
    s.yccRing = reinterpret_cast<std::int16_t*>(carve(demosaic::kYccColumns * std::size_t(s.yccRingRows) * 6));
    s.filteredRing = reinterpret_cast<std::int16_t*>(carve(demosaic::kFilteredColumns * ringRows * 6));
    s.rgbRing = reinterpret_cast<std::uint16_t*>(carve(demosaic::kRgbColumns * ringRows * 6));
    s.outputColumn = reinterpret_cast<std::uint16_t*>(carve(std::size_t(s.stripeHeight) * 6));
    s.saturationCounters = carve(statRows);
    s.stateRing = carve(demosaic::kRgbColumns * ringRows);
    std::memset(buffer, 0, std::size_t(p - static_cast<std::uint8_t*>(buffer)));
    std::fill(std::begin(s.scratch), std::end(s.scratch), 0u);
}

void DemosaicStripe(DemosaicState& s, int stripe) {
    demosaic::SweepStripe(s, stripe);
}
