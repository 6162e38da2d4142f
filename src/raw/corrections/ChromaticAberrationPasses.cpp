// The resampling passes of CCorrectChromaticAberration: each output sample of a channel is
// interpolated, with a cubic through sixteen samples of its own colour, at the source
// position its displacement polynomial gives; the uncorrected rows come from a rolling line
// window that runs ahead of the writes, so the buffer is corrected in place.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/XRect.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "noise/RollBuffer2.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "imagefiles/LensInfo.h"
#include "settings/DebugManager.h"

namespace {

// The window replicates at least this many pixels beyond each side of an RGB row, so that
// the source grid of a column at the edge stays inside it.
constexpr int kMinimumRgbPad = 4;
// Debug key that turns the greens of the mosaic through the diagonal kernel.
constexpr const char* kDiagonalGreenDebugKey = "LCAltDist";
// Debug value whose setting above 10 marks the neighbourhood of the optical centre.
constexpr int kCentreMarkDebugValue = 35;
constexpr std::uint16_t kCentreMark = 65500;
constexpr double kCentreMarkRadius = 100.0;

// One row of blocks: what the kernel reads and where it writes.
struct SLensBlockRow {
    std::uint16_t* out;
    std::uint16_t* const* window; // window[k]: buffer row (y - top) + k, first real sample
    int windowMin, windowMax;     // valid k
    int y, xStart, xEnd, rowEnd;
    int bufferLeft, bufferTop, rowLength;
    int columnMin, columnMax; // image columns the window holds (replicated ones included)
    int sampleOffset;
    double cx, cy;
    const double* k;
    const double* w; // cubic weights 1/6, 1/3, 1/2
    bool markCentre;
};

// The weights of four equally spaced samples P0..P3 in the cubic through them at t between P1
// (t = 0) and P2 (t = 1): a0 + a1 t + a2 t^2 + a3 t^3 with a0 = P1, a1 = P2 - P3/6 - P1/2 - P0/3,
// a2 = (P0 + P2)/2 - P1, a3 = (P3 - P0)/6 + (P1 - P2)/2, gathered per sample. `w`: 1/6, 1/3, 1/2.
inline void LensCubicWeights(double t, const double* w, double* out) {
    const double t2 = t * t, t3 = t2 * t;
    out[0] = -t * w[1] + t2 * w[2] - t3 * w[0];
    out[1] = 1.0 - t * w[2] - t2 + t3 * w[2];
    out[2] = t + t2 * w[2] - t3 * w[2];
    out[3] = (t3 - t) * w[0];
}

inline double LensDot4(const double* w, const double* p) {
    return w[0] * p[0] + w[1] * p[1] + w[2] * p[2] + w[3] * p[3];
}

// Two doubles handled together: the two output rows of a block.
#ifdef __SSE2__
using SLensPair = __m128d;
inline SLensPair LensPairLoad(const double* p) { return _mm_loadu_pd(p); }
inline SLensPair LensPairMin(SLensPair a, SLensPair b) { return _mm_min_pd(a, b); }
inline SLensPair LensPairMax(SLensPair a, SLensPair b) { return _mm_max_pd(a, b); }
inline void LensPairStore(double* out, SLensPair a) { _mm_storeu_pd(out, a); }
// w[0] (p0, p1) + w[1] (p1, p2) + w[2] (p2, p3) + w[3] (p3, p4), summed left to right.
inline SLensPair LensPairDot4(const double* w, const double* p) {
    SLensPair sum = _mm_mul_pd(_mm_set1_pd(w[0]), _mm_loadu_pd(p));
    for (int i = 1; i < 4; ++i)
        sum = _mm_add_pd(sum, _mm_mul_pd(_mm_set1_pd(w[i]), _mm_loadu_pd(p + i)));
    return sum;
}
// The same over pairs: w[0] a[0] + ... + w[3] a[3].
inline SLensPair LensPairDot4(const double* w, const SLensPair* a) {
    SLensPair sum = _mm_mul_pd(_mm_set1_pd(w[0]), a[0]);
    for (int i = 1; i < 4; ++i)
        sum = _mm_add_pd(sum, _mm_mul_pd(_mm_set1_pd(w[i]), a[i]));
    return sum;
}
#else
struct SLensPair {
    double a, b;
};
inline SLensPair LensPairLoad(const double* p) { return {p[0], p[1]}; }
inline SLensPair LensPairMin(SLensPair x, SLensPair y) { return {std::min(x.a, y.a), std::min(x.b, y.b)}; }
inline SLensPair LensPairMax(SLensPair x, SLensPair y) { return {std::max(x.a, y.a), std::max(x.b, y.b)}; }
inline void LensPairStore(double* out, SLensPair x) {
    out[0] = x.a;
    out[1] = x.b;
}
inline SLensPair LensPairDot4(const double* w, const double* p) { return {LensDot4(w, p), LensDot4(w, p + 1)}; }
inline SLensPair LensPairDot4(const double* w, const SLensPair* x) {
    return {w[0] * x[0].a + w[1] * x[1].a + w[2] * x[2].a + w[3] * x[3].a,
            w[0] * x[0].b + w[1] * x[1].b + w[2] * x[2].b + w[3] * x[3].b};
}
#endif

// Source grid column: five samples of one colour down the column.
struct SLensGridColumn {
    double p[5];
};

// floor() without a library call (the baseline instruction set has no rounding instruction).
inline int LensFloor(double value) {
    const int truncated = static_cast<int>(value);
    return truncated - (value < truncated ? 1 : 0);
}

// G: image columns and rows between samples of one colour (1 RGB, 2 mosaic); S: samples per
// image column in the buffer (3 RGB, 1 mosaic).
template <int G, int S>
void ResampleLensBlocks(const SLensBlockRow& b) {
    const double dy = b.y - b.cy;
    const double dy2 = dy * dy;
    const double* k = b.k;
    // Integer shifts that keep the source grid (shift - G .. shift + 3G) inside the window.
    const int shiftYMin = b.windowMin + G;
    const int shiftYMax = b.windowMax - 3 * G;
    if (shiftYMin > shiftYMax)
        return;
    SLensGridColumn grid[5];
    int lastShiftX = INT_MIN, lastShiftY = INT_MIN, lastX = INT_MIN;
    for (int x = b.xStart; x < b.xEnd; x += 2 * G) {
        const double dx = x - b.cx;
        const double rho = std::sqrt(dx * dx + dy2);
        const double s = -(k[0] + rho * (k[1] + rho * (k[2] + rho * (k[3] + rho * k[4]))));
        const double sx = s * dx, sy = s * dy;
        int shiftX = G * LensFloor(sx * (1.0 / G));
        int shiftY = G * LensFloor(sy * (1.0 / G));
        const double fx = (sx - shiftX) / G;
        const double fy = (sy - shiftY) / G;
        const int shiftXMin = b.columnMin + G - x;
        const int shiftXMax = b.columnMax - 3 * G - x;
        if (shiftX < shiftXMin)
            shiftX += G * ((shiftXMin - shiftX + G - 1) / G);
        if (shiftX > shiftXMax)
            shiftX -= G * ((shiftX - shiftXMax + G - 1) / G);
        if (shiftY < shiftYMin)
            shiftY += G * ((shiftYMin - shiftY + G - 1) / G);
        if (shiftY > shiftYMax)
            shiftY -= G * ((shiftY - shiftYMax + G - 1) / G);

        // Three source columns are shared with the previous block while the shift holds.
        int firstNew = 0;
        if (shiftX == lastShiftX && shiftY == lastShiftY && x == lastX + 2 * G) {
            grid[0] = grid[2];
            grid[1] = grid[3];
            grid[2] = grid[4];
            firstNew = 3;
        }
        for (int j = firstNew; j < 5; ++j) {
            const int column = (x + shiftX + (j - 1) * G - b.bufferLeft) * S + b.sampleOffset;
            SLensGridColumn& g = grid[j];
            for (int i = 0; i < 5; ++i)
                g.p[i] = b.window[shiftY + (i - 1) * G][column];
        }
        lastShiftX = shiftX;
        lastShiftY = shiftY;
        lastX = x;

        double wx[4], wy[4];
        LensCubicWeights(fx, b.w, wx);
        LensCubicWeights(fy, b.w, wy);
        // Down each column first, both output rows at once (rows 0-3 and 1-4 of the column).
        SLensPair v[5];
        for (int j = 0; j < 5; ++j)
            v[j] = LensPairDot4(wy, grid[j].p);
        const bool mark = b.markCentre && rho < kCentreMarkRadius;
        const bool secondRow = b.y + G < b.rowEnd;
        std::uint16_t* row = b.out + (static_cast<std::ptrdiff_t>(b.y - b.bufferTop) * b.rowLength - b.bufferLeft) * S;
        std::uint16_t* nextRow = row + static_cast<std::ptrdiff_t>(G) * b.rowLength * S;
        for (int ox = 0; ox < 2; ++ox) {
            const int outColumn = x + ox * G;
            if (outColumn >= b.xEnd)
                break;
            // Across the four column results; the 2 x 2 samples of the colour around the
            // source point bound each result.
            const SLensPair value = LensPairDot4(wx, v + ox);
            const double* left = grid[ox + 1].p;
            const double* right = grid[ox + 2].p;
            const SLensPair lo = LensPairMin(LensPairMin(LensPairLoad(left + 1), LensPairLoad(left + 2)),
                                             LensPairMin(LensPairLoad(right + 1), LensPairLoad(right + 2)));
            const SLensPair hi = LensPairMax(LensPairMax(LensPairLoad(left + 1), LensPairLoad(left + 2)),
                                             LensPairMax(LensPairLoad(right + 1), LensPairLoad(right + 2)));
            double results[2];
            LensPairStore(results, LensPairMin(LensPairMax(value, lo), hi));
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(outColumn) * S + b.sampleOffset;
            row[at] = static_cast<std::uint16_t>(results[0] + 0.5);
            if (secondRow)
                nextRow[at] = mark && ox == 1 ? kCentreMark : static_cast<std::uint16_t>(results[1] + 0.5);
        }
    }
}

bool LensCentreMarked() {
    return debugValue[kCentreMarkDebugValue].load() > 10;
}

} // namespace

void CCorrectChromaticAberration::ResampleBlockRow(std::uint16_t* samples, int row) {
    const bool mosaic = m_gridStep == 2;
    SLensBlockRow b;
    b.out = samples;
    b.window = m_window;
    b.windowMin = -m_windowCenter;
    b.windowMax = m_windowCenter + 1;
    b.y = row;
    b.xStart = m_firstColumn + (mosaic ? m_channelOffset : 0);
    b.xEnd = m_endColumn;
    b.rowEnd = m_bufferTop + m_bufferRows;
    b.bufferLeft = m_bufferLeft;
    b.bufferTop = m_bufferTop;
    b.rowLength = m_rowLength;
    b.columnMin = m_bufferLeft - m_pad;
    b.columnMax = m_bufferLeft + m_rowLength - 1 + m_pad;
    b.sampleOffset = mosaic ? 0 : m_channelOffset;
    b.cx = m_cx;
    b.cy = m_cy;
    b.k = m_k;
    b.w = m_weights;
    b.markCentre = LensCentreMarked();
    if (mosaic)
        ResampleLensBlocks<2, 1>(b);
    else
        ResampleLensBlocks<1, 3>(b);
}

void CCorrectChromaticAberration::ResampleGreenDiagonal(std::uint16_t* samples, int row, int rowOffset) {
    const int y = row + rowOffset;
    if (y >= m_bufferTop + m_bufferRows)
        return;
    const double dy = y - m_cy;
    const double* k = m_k;
    // Rows base - 2 .. base + 4 and columns base - 3 .. base + 3 are read: keep them in the window.
    const int rowMin = -m_windowCenter + 2, rowMax = m_windowCenter - 3;
    const int columnMin = m_bufferLeft - m_pad + 3, columnMax = m_bufferLeft + m_rowLength - 1 + m_pad - 3;
    std::uint16_t* out = samples + static_cast<std::ptrdiff_t>(y - m_bufferTop) * m_rowLength - m_bufferLeft;
    std::uint16_t* const* window = m_window;
    double wu[4], wv[4];
    for (int x = m_firstColumn + ((m_firstColumn + y + 1) & 1); x < m_endColumn; x += 2) {
        const double dx = x - m_cx;
        const double rho = std::sqrt(dx * dx + dy * dy);
        const double s = -(k[0] + rho * (k[1] + rho * (k[2] + rho * (k[3] + rho * k[4]))));
        const double sx = s * dx, sy = s * dy;
        const int ix = x + LensFloor(sx), iy = y + LensFloor(sy);
        const double fx = x + sx - ix, fy = y + sy - iy;
        // The green at the top of the diamond cell that holds the source point.
        int baseColumn, baseRow;
        const int parity = 2 * (ix & 1) + (iy & 1);
        if (parity == 0 || parity == 3) {
            if (fx + fy >= 1.0) {
                baseColumn = ix + 1;
                baseRow = iy;
            } else {
                baseColumn = ix;
                baseRow = iy - 1;
            }
        } else if (fy - fx > 0.0) {
            baseColumn = ix;
            baseRow = iy;
        } else {
            baseColumn = ix + 1;
            baseRow = iy - 1;
        }
        const double dc = x + sx - baseColumn, dr = y + sy - baseRow;
        double u = (dr + dc) / 2.0, v = (dr - dc) / 2.0;
        // Keep the sixteen greens inside the window: a base beyond it moves to the nearest green
        // inside, and the sample there is taken as it is.
        const int clampedRow = std::clamp(baseRow - row, rowMin, rowMax) + row;
        const int clampedColumn = std::clamp(baseColumn, columnMin, columnMax);
        if (clampedRow != baseRow || clampedColumn != baseColumn) {
            baseRow = clampedRow;
            baseColumn = clampedColumn;
            if (((baseRow + baseColumn) & 1) == 0) // not a green: one column further in
                baseColumn += baseColumn < columnMax ? 1 : -1;
            u = v = 0.0;
        }
        LensCubicWeights(u, m_weights, wu);
        LensCubicWeights(v, m_weights, wv);
        double along[4];
        for (int j = -1; j <= 2; ++j) {
            double line[4];
            for (int i = -1; i <= 2; ++i)
                line[i + 1] = window[baseRow - row + i + j][baseColumn + i - j - m_bufferLeft];
            along[j + 1] = LensDot4(wu, line);
        }
        const double value = LensDot4(wv, along);
        const std::uint16_t* top = window[baseRow - row] - m_bufferLeft;
        const std::uint16_t* middle = window[baseRow - row + 1] - m_bufferLeft;
        const std::uint16_t* bottom = window[baseRow - row + 2] - m_bufferLeft;
        const double c0 = top[baseColumn], c1 = middle[baseColumn + 1], c2 = middle[baseColumn - 1],
                     c3 = bottom[baseColumn];
        const double lo = std::min(std::min(c0, c1), std::min(c2, c3));
        const double hi = std::max(std::max(c0, c1), std::max(c2, c3));
        out[x] = static_cast<std::uint16_t>(std::min(std::max(value, lo), hi) + 0.5);
    }
}

void CCorrectChromaticAberration::RunRgbPass(std::uint16_t* samples, int firstColumn, int endColumn, int firstRow,
                                             int endRow) {
    m_firstColumn = firstColumn;
    m_endColumn = endColumn;
    m_gridStep = 1;
    m_sampleStep = 3;
    for (int y = firstRow; y < endRow - 1; y += 2) {
        m_window = m_rollRgb->window;
        for (int channel = 0; channel < 3; ++channel) {
            if (channel == 1 && !(m_flags & 2))
                continue;
            SelectChannelCoefficients(channel);
            m_channelOffset = channel;
            ResampleBlockRow(samples, y);
        }
        m_rollRgb->Advance();
        m_rollRgb->Advance();
    }
}

void CCorrectChromaticAberration::RunMosaicPass(std::uint16_t* samples, int firstColumn, int endColumn,
                                                int firstRow, int endRow) {
    m_firstColumn = firstColumn;
    m_endColumn = endColumn;
    m_gridStep = 2;
    m_sampleStep = 2;
    const bool diagonalGreen = (m_flags & 2) && IsDebugKeySet(kDiagonalGreenDebugKey);
    // Groups of four rows: the kernel of rows y and y + 1 writes those and the rows two below.
    for (int y = firstRow; y + 3 < endRow; y += 4) {
        for (int r = 0; r < 2; ++r) {
            const int row = y + r;
            m_window = m_rollBayer->window;
            const int phase = 2 * (firstColumn & 1) + (row & 1);
            const int channel = (phase & 1) ? 2 : 0;
            const int offset = (phase == 1 || phase == 2) ? 1 : 0;
            SelectChannelCoefficients(channel);
            m_channelOffset = offset;
            ResampleBlockRow(samples, row);
            if (m_flags & 2) {
                SelectChannelCoefficients(1);
                m_channelOffset = 1 - offset;
                if (diagonalGreen) {
                    ResampleGreenDiagonal(samples, row, 0);
                    ResampleGreenDiagonal(samples, row, 2);
                } else {
                    ResampleBlockRow(samples, row);
                }
            }
            m_rollBayer->Advance();
        }
        m_rollBayer->Advance();
        m_rollBayer->Advance();
    }
}

namespace {

// The process rectangle inside the buffer rectangle; false when nothing is left.
bool ClipLensRegion(const CXRect& buffer, const CXRect& process, CXRect& clipped) {
    clipped = CXRect(std::max(buffer.m_left, process.m_left), std::max(buffer.m_top, process.m_top),
                     std::min(buffer.m_right, process.m_right), std::min(buffer.m_bottom, process.m_bottom));
    return !clipped.IsEmpty();
}

// The rows a band must have before it is worth a thread of its own.
constexpr int kMinimumBandRows = 64;

int LensPassBands(int requested, int rows, int bandRowsNeeded) {
    int bands = requested > 0 ? requested : static_cast<int>(std::thread::hardware_concurrency());
    bands = std::clamp(bands, 1, 16);
    while (bands > 1 && rows / bands < std::max(kMinimumBandRows, bandRowsNeeded))
        --bands;
    return bands;
}

} // namespace

void CCorrectChromaticAberration::PassOverRows(std::uint16_t* samples, int border, const CXRect& bufferRect, int left,
                                               int right, int firstRow, int endRow, bool mosaic) {
    m_bufferLeft = bufferRect.m_left;
    m_bufferTop = bufferRect.m_top;
    m_rowLength = bufferRect.m_right - bufferRect.m_left;
    m_bufferRows = bufferRect.m_bottom - bufferRect.m_top;
    const int m = MaxChannelDisplacement();
    std::unique_ptr<CRollBufferRGB> rgb;
    std::unique_ptr<CRollBufferBeyer> bayer;
    try {
        if (mosaic)
            bayer = std::make_unique<CRollBufferBeyer>(samples, m_rowLength, m_bufferRows, 2 * m + 12);
        else
            rgb = std::make_unique<CRollBufferRGB>(samples, m_rowLength, m_bufferRows,
                                                   std::max(border, kMinimumRgbPad), 2 * m + 8);
    } catch (const std::exception&) {
        return; // too small for a window, or no memory: the samples stay as they are
    }
    CRollBuffer2& window = mosaic ? static_cast<CRollBuffer2&>(*bayer) : static_cast<CRollBuffer2&>(*rgb);
    m_rollBayer = bayer.get();
    m_rollRgb = rgb.get();
    m_pad = mosaic ? window.pad : rgb->padPixels;
    m_windowCenter = window.center;
    for (int r = 0; r < firstRow - bufferRect.m_top; ++r)
        window.Advance();
    if (mosaic)
        RunMosaicPass(samples, left, right, firstRow, endRow);
    else
        RunRgbPass(samples, left, right, firstRow, endRow);
    m_rollBayer = nullptr;
    m_rollRgb = nullptr;
}

// Bands of rows run on threads of their own, each with its own line window, in place. A band
// reads the uncorrected rows just above it (the tail of the band before) and, for its own tail,
// rows of the band below: so each band first corrects all but its tail, while the rows its tail
// needs from below are kept in a copy taken beforehand; the tails then run over those copies.
// The result equals one pass over the whole region.
void CCorrectChromaticAberration::CorrectRegion(std::uint16_t* samples, int border, const CXRect& bufferRect,
                                                const CXRect& processRect, bool mosaic) {
    CXRect process;
    if (!m_enabled || !samples || !ClipLensRegion(bufferRect, processRect, process))
        return;
    const int unit = mosaic ? 4 : 2;                   // rows of one step of a pass
    const int span = 2 * MaxChannelDisplacement() + (mosaic ? 12 : 8);
    const int reach = 2 * (span / 4) + 2;              // rows a window reads beyond its current row
    const int tail = unit * ((reach + unit) / unit + 1);
    const int rows = process.m_bottom - process.m_top;
    const int bands = LensPassBands(m_maxBands, rows, tail + 2 * unit);
    if (bands <= 1) {
        PassOverRows(samples, border, bufferRect, process.m_left, process.m_right, process.m_top, process.m_bottom,
                     mosaic);
        return;
    }
    const int width = bufferRect.m_right - bufferRect.m_left;
    const std::size_t rowSamples = static_cast<std::size_t>(width) * (mosaic ? 1 : 3);
    const auto rowPointer = [&](int row) { return samples + static_cast<std::size_t>(row - bufferRect.m_top) * rowSamples; };
    const int steps = rows / unit;
    std::vector<int> starts(static_cast<std::size_t>(bands) + 1);
    for (int k = 0; k < bands; ++k)
        starts[static_cast<std::size_t>(k)] = process.m_top + unit * static_cast<int>(static_cast<long long>(steps) * k / bands);
    starts[static_cast<std::size_t>(bands)] = process.m_bottom;

    struct STail {
        CXRect rect;
        std::vector<std::uint16_t> copy;
        int first = 0, end = 0;
    };
    std::vector<STail> tails(static_cast<std::size_t>(bands) - 1);
    try {
        for (int k = 0; k + 1 < bands; ++k) {
            STail& t = tails[static_cast<std::size_t>(k)];
            t.end = starts[static_cast<std::size_t>(k) + 1];
            t.first = t.end - tail;
            t.rect = CXRect(bufferRect.m_left, std::max(bufferRect.m_top, t.first - reach), bufferRect.m_right,
                            std::min(bufferRect.m_bottom, t.end + reach));
            t.copy.assign(rowPointer(t.rect.m_top), rowPointer(t.rect.m_bottom));
        }
    } catch (const std::bad_alloc&) {
        PassOverRows(samples, border, bufferRect, process.m_left, process.m_right, process.m_top, process.m_bottom,
                     mosaic);
        return;
    }
    const auto runBands = [&](int count, auto&& body) {
        std::vector<std::thread> threads;
        for (int k = 1; k < count; ++k) {
            try {
                threads.emplace_back(body, k);
            } catch (const std::system_error&) {
                body(k); // no thread to be had: this one runs here
            }
        }
        body(0);
        for (std::thread& thread : threads)
            thread.join();
    };
    runBands(bands, [&](int k) {
        CCorrectChromaticAberration band(*this);
        const int start = starts[static_cast<std::size_t>(k)];
        const bool last = k + 1 == bands;
        const int end = last ? process.m_bottom : tails[static_cast<std::size_t>(k)].first;
        const CXRect rect(bufferRect.m_left, std::max(bufferRect.m_top, start - reach), bufferRect.m_right,
                          last ? bufferRect.m_bottom : starts[static_cast<std::size_t>(k) + 1]);
        band.PassOverRows(rowPointer(rect.m_top), border, rect, process.m_left, process.m_right, start, end, mosaic);
    });
    runBands(bands - 1, [&](int k) {
        STail& t = tails[static_cast<std::size_t>(k)];
        CCorrectChromaticAberration band(*this);
        band.PassOverRows(t.copy.data(), border, t.rect, process.m_left, process.m_right, t.first, t.end, mosaic);
        const std::size_t offset = static_cast<std::size_t>(t.first - t.rect.m_top) * rowSamples;
        std::copy(t.copy.begin() + static_cast<std::ptrdiff_t>(offset),
                  t.copy.begin() + static_cast<std::ptrdiff_t>(offset + static_cast<std::size_t>(t.end - t.first) * rowSamples),
                  rowPointer(t.first));
    });
}

void CCorrectChromaticAberration::CorrectMosaicRegion(std::uint16_t* samples, const CXRect& bufferRect,
                                                      const CXRect& processRect) {
    CorrectRegion(samples, 0, bufferRect, processRect, true);
}

void CCorrectChromaticAberration::CorrectRgbRegion(std::uint16_t* samples, int border, const CXRect& bufferRect,
                                                   const CXRect& processRect) {
    CorrectRegion(samples, border, bufferRect, processRect, false);
}

void CCorrectChromaticAberration::CorrectRgbImage(std::uint16_t* samples, int width, int height) {
    if (!m_enabled || !samples || width <= 0 || height <= 0)
        return;
    m_pitch = 2.0 * std::max(m_cx, m_cy) * m_pitch / std::max(width, height);
    m_cx = width / 2;
    m_cy = height / 2;
    const int evenWidth = width + (width & 1);
    const int evenHeight = height + (height & 1);
    std::vector<std::uint16_t> copy;
    std::uint16_t* image = samples;
    if (evenWidth != width || evenHeight != height) {
        try {
            copy.resize(static_cast<std::size_t>(evenWidth) * evenHeight * 3);
        } catch (const std::bad_alloc&) {
            return;
        }
        for (int y = 0; y < evenHeight; ++y) {
            const std::uint16_t* from = samples + static_cast<std::size_t>(std::min(y, height - 1)) * width * 3;
            std::uint16_t* to = copy.data() + static_cast<std::size_t>(y) * evenWidth * 3;
            std::memcpy(to, from, static_cast<std::size_t>(width) * 6);
            if (evenWidth != width)
                std::memcpy(to + width * 3, from + (width - 1) * 3, 6);
        }
        image = copy.data();
    }
    const CXRect whole(0, 0, evenWidth, evenHeight);
    CorrectRegion(image, 10, whole, whole, false);
    if (image != samples)
        for (int y = 0; y < height; ++y)
            std::memcpy(samples + static_cast<std::size_t>(y) * width * 3,
                        image + static_cast<std::size_t>(y) * evenWidth * 3, static_cast<std::size_t>(width) * 6);
}

bool CorrectRgbImageDistortion(const CLensInfo* lens, std::uint16_t* samples, int width, int height, int cameraType) {
    if (!lens || !lens->selected)
        return false;
    CCorrectChromaticAberration corrector(0, cameraType, lens, 2, width, height);
    corrector.CorrectRgbImage(samples, width, height);
    return true;
}

bool CorrectCaptureRgbImage(std::uint16_t* samples, int width, int height, CRawImageFile* file) {
    CLensInfo lens;
    if (file)
        file->GetLensInfo(&lens, 5000);
    if (!lens.selected)
        return false;
    return CorrectRgbImageDistortion(&lens, samples, width, height, file->GetCaptureInfoRevision());
}

namespace {

// The illumination corrector of a source's lens, or null.
std::unique_ptr<CCorrectChromaticAberration> IlluminationCorrector(const CSourceInfo* source, int kelvin) {
    const CRawCaptureInfo* capture = source ? source->GetCaptureInfo() : nullptr;
    if (!capture)
        return nullptr;
    const CLensInfo lens(source, kelvin);
    if (!lens.selected)
        return nullptr;
    return std::make_unique<CCorrectChromaticAberration>(0, capture->m_ccdType, &lens, 4, 0, 0);
}

} // namespace

bool ApplyIlluminationToPixel(const CSourceInfo* source, std::uint16_t* rgb, int imageWidth, int imageHeight,
                              int column, int row, int kelvin, int strength) {
    const auto corrector = IlluminationCorrector(source, kelvin);
    if (!corrector)
        return false;
    corrector->CorrectIlluminationPixel(imageHeight, imageWidth, rgb, column, row, strength);
    return true;
}

bool ApplyIlluminationToRow(const CSourceInfo* source, std::uint16_t* samples, int imageWidth, int imageHeight,
                            int firstColumn, int row, int count, int kelvin, int strength) {
    const auto corrector = IlluminationCorrector(source, kelvin);
    if (!corrector)
        return false;
    corrector->CorrectIlluminationRow(samples, imageWidth, imageHeight, firstColumn, row, count, strength);
    return true;
}
