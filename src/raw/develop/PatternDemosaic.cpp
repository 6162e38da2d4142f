#include "raw/develop/PatternDemosaic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/Matrix3x3.h"
#include "pipeline/MosaicPixel.h"
#include "raw/corrections/RawDevelopRecord.h"
#include "raw/develop/AdaptiveDemosaicMethods.h"
#include "raw/develop/DemosaicJob.h"
#include "raw/develop/GreenCrosstalk.h"

namespace {

constexpr double kPatternMinimumCrosstalk = 0.0001;
constexpr int kPatternReportRows = 100;
constexpr std::uint32_t kZipperScratchPerColumn = 135;
constexpr std::uint32_t kFinishScratchPerColumn = 60;
constexpr double kOpponentA[9] = {0.5652, 0.283, 0.1514, 0.2822, 0.5864, 0.132, -0.015, 0.0353, 0.9804};
constexpr double kOpponentB[9] = {1.8799, -1.5894, 0.71, -0.2258, 0.6903, 0.5357, 0.0344, -0.5927, 1.5584};

enum PatternSite { kSiteRed = 0, kSiteGreen = 1, kSiteBlue = 2 };

int PatternSiteOf(int row, int column) {
    return ((row ^ column) & 1) ? kSiteGreen : ((row & 1) ? kSiteBlue : kSiteRed);
}

std::uint16_t PatternScaled(double value, double gain) {
    const double product = value * gain;
    if (!(product > 0.0))
        return 0;
    return product >= 65535.0 ? 65535 : static_cast<std::uint16_t>(product);
}

// The source rows that exist: the frame's rows, or the development record's data rows.
void PatternSourceRows(const DemosaicJob& job, int& first, int& end) {
    if (job.image) {
        first = job.image->m_dataRect.m_top;
        end = job.image->m_dataRect.m_bottom;
    } else {
        first = 0;
        end = job.sourceHeight;
    }
}

std::uint32_t PatternSample(const DemosaicJob& job, int row, int column) {
    return GetDemosaicSourceRow(job, row)[column];
}

std::uint16_t& PatternOut(const DemosaicJob& job, int row, int column, int channel) {
    return job.OutputPixel(row, column)[channel];
}

std::uint32_t PatternGreenAt(const DemosaicJob& job, int row, int column) {
    return job.OutputPixel(row, column)[1];
}

// The green of a green site: the highlight smoothing over the diagonal greens that exist, the
// crosstalk share of the samples above and below taken off, times the green gain.
std::uint16_t NativeGreen(const DemosaicJob& job, int row, int column, double fraction, int firstRow, int endRow) {
    const std::uint32_t g = PatternSample(job, row, column);
    const bool up = row - 1 >= firstRow, down = row + 1 < endRow;
    const bool left = !(column - 1 < job.left && job.leftIsEdge), right = !(column + 1 >= job.right && job.rightIsEdge);
    std::uint32_t d = 0, D = 0;
    for (int dy : {-1, 1}) {
        if ((dy < 0 && !up) || (dy > 0 && !down))
            continue;
        for (int dx : {-1, 1}) {
            if ((dx < 0 && !left) || (dx > 0 && !right))
                continue;
            ++d;
            D += PatternSample(job, row + dy, column + dx);
        }
    }
    double smoothed = g;
    if (g >= job.highlightHigh) {
        smoothed = static_cast<double>((D + 4 * g) / (d + 4));
    } else if (g >= job.highlightLow) {
        const double x = static_cast<double>(g - job.highlightLow) /
                         static_cast<double>(job.highlightHigh - job.highlightLow) / static_cast<double>(d + 4);
        smoothed = std::trunc((1.0 - d * x) * g + x * D);
    }
    if (fraction > kPatternMinimumCrosstalk && (row & 1) && up && down) {
        const double share =
            std::trunc(fraction * (PatternSample(job, row - 1, column) + PatternSample(job, row + 1, column)));
        smoothed = std::max(0.0, smoothed - share);
    }
    return PatternScaled(smoothed, job.greenGain);
}

// The green of a red or blue site by the pattern of its four edge greens (all from the output).
std::int32_t PatternRuleGreen(const DemosaicJob& job, int y, int x) {
    auto G = [&](int dy, int dx) { return static_cast<std::int32_t>(PatternGreenAt(job, y + dy, x + dx)); };
    const std::int32_t n = G(-1, 0), s = G(1, 0), w = G(0, -1), e = G(0, 1);
    const std::int32_t m = (n + s + w + e + 2) >> 2;
    const int pattern = (n > m ? 8 : 0) | (w > m ? 4 : 0) | (e > m ? 2 : 0) | (s > m ? 1 : 0);
    const std::int32_t med = MedianOfFour(n, s, w, e);
    auto limited = [&](std::int32_t value) { return ClipToNeighbourRange(value, n, s, w, e); };
    auto mean2 = [&](int dy0, int dx0, int dy1, int dx1) { return (G(dy0, dx0) + G(dy1, dx1) + 1) >> 1; };
    switch (pattern) {
    case 3:
    case 12:
        return limited(CubicTap((w + n + 1) >> 1, (e + s + 1) >> 1, mean2(-2, -1, -1, -2), mean2(1, 2, 2, 1)));
    case 5:
    case 10:
        return limited(CubicTap((e + n + 1) >> 1, (w + s + 1) >> 1, mean2(-2, 1, -1, 2), mean2(1, -2, 2, -1)));
    case 6:
    case 9: {
        const std::int32_t ring = G(-1, -2) + G(-1, 2) + G(1, -2) + G(1, 2) + G(-2, -1) + G(-2, 1) + G(2, -1) + G(2, 1);
        return limited(2 * med - ((ring + 4) >> 3));
    }
    default:
        return med;
    }
}

// The green of a red or blue site of the region.
std::uint16_t SiteGreen(const DemosaicJob& job, int y, int x) {
    if (x == job.left && job.leftIsEdge && x + 1 < job.right)
        return PatternScaled(PatternSample(job, y, x + 1), job.greenGain);
    if (x == job.right - 1 && job.rightIsEdge && x - 1 >= job.left)
        return PatternScaled(PatternSample(job, y, x - 1), job.greenGain);
    if (y == job.top && job.topIsEdge && y + 1 < job.bottom)
        return PatternScaled(PatternSample(job, y + 1, x), job.greenGain);
    if (y == job.bottom - 1 && job.bottomIsEdge && y - 1 >= job.top)
        return PatternScaled(PatternSample(job, y - 1, x), job.greenGain);
    const bool border = x < job.left + 2 || x >= job.right - 2 || y < job.top + 2 || y >= job.bottom - 2;
    if (!border)
        return static_cast<std::uint16_t>(PatternRuleGreen(job, y, x));
    const bool hasN = y - 1 >= job.top, hasS = y + 1 < job.bottom, hasW = x - 1 >= job.left, hasE = x + 1 < job.right;
    const std::int32_t n0 = hasN ? PatternGreenAt(job, y - 1, x) : 0, s0 = hasS ? PatternGreenAt(job, y + 1, x) : 0;
    const std::int32_t w0 = hasW ? PatternGreenAt(job, y, x - 1) : 0, e0 = hasE ? PatternGreenAt(job, y, x + 1) : 0;
    auto either = [](bool a, std::int32_t va, bool b, std::int32_t vb) {
        return a && b ? (va + vb + 1) >> 1 : a ? va : b ? vb : 0;
    };
    const std::int32_t verticalMean = either(hasN, n0, hasS, s0);
    const std::int32_t w = hasW ? w0 : verticalMean, e = hasE ? e0 : verticalMean;
    const std::int32_t n = hasN ? n0 : (w + e) >> 1, s = hasS ? s0 : (w + e) >> 1;
    return MedianOfFour(n, s, w, e);
}

// The four diagonal output values of `channel` around (y, x): their mean (sum + 2) >> 2.
std::uint32_t DiagonalMean(const DemosaicJob& job, int y, int x, int channel) {
    return (PatternOut(job, y - 1, x - 1, channel) + PatternOut(job, y - 1, x + 1, channel) +
            PatternOut(job, y + 1, x - 1, channel) + PatternOut(job, y + 1, x + 1, channel) + 2u) >>
           2;
}

// The job's output as the interleaved buffer of the per-pixel helpers.
MosaicRGBBuffer PatternOutputBuffer(const DemosaicJob& job) {
    return MosaicRGBBuffer{job.output, job.pixelStep, job.rowStep, job.rowOffset, job.columnOffset};
}

bool PatternCancelled(CTaskQueues* progress, int position) {
    if (!progress)
        return false;
    ReportDemosaicPosition(progress, position);
    return IsDemosaicCancelled(progress);
}

} // namespace

const int kPatternLumaWeights[5][5] = {
    {0, 2, 5, 2, 0}, {2, 35, 94, 35, 2}, {5, 94, 256, 94, 5}, {2, 35, 94, 35, 2}, {0, 2, 5, 2, 0}};

float LimitToNeighbourRange(float value, const float* neighbours, int count) {
    if (value > 0) {
        float smallest = neighbours[0];
        for (int i = 1; i < count; ++i)
            smallest = std::min(smallest, neighbours[i]);
        return value > smallest ? std::max(smallest, 0.0f) : value;
    }
    if (value < 0) {
        float largest = neighbours[0];
        for (int i = 1; i < count; ++i)
            largest = std::max(largest, neighbours[i]);
        return value < largest ? std::min(largest, 0.0f) : value;
    }
    return value;
}

void DemosaicNativeAndGreen(const DemosaicJob& job, double fraction) {
    int firstRow = 0, endRow = 0;
    PatternSourceRows(job, firstRow, endRow);
    // Natives and the greens of green sites first; the greens of the other sites read them.
    for (int y = job.top; y < job.bottom; ++y)
        for (int x = job.left; x < job.right; ++x) {
            const int site = PatternSiteOf(y, x);
            std::uint16_t* p = job.OutputPixel(y, x);
            if (site == kSiteGreen)
                p[1] = NativeGreen(job, y, x, fraction, firstRow, endRow);
            else
                p[site] = PatternScaled(PatternSample(job, y, x), site == kSiteRed ? job.redGain : job.blueGain);
        }
    for (int y = job.top; y < job.bottom; ++y)
        for (int x = job.left + ((job.left ^ y) & 1); x < job.right; x += 2)
            PatternOut(job, y, x, 1) = SiteGreen(job, y, x);
}

void SuppressRatioSpikesInJob(const DemosaicJob& job, bool alongRows) {
    const int lineFirst = alongRows ? job.top : job.left, lineEnd = alongRows ? job.bottom : job.right;
    const int start = alongRows ? job.left : job.top, end = alongRows ? job.right : job.bottom;
    for (int line = lineFirst; line < lineEnd; ++line) {
        const bool outer = line == lineFirst || line == lineEnd - 1;
        // Red and blue sites lie where the position has the line's parity.
        int p = start + 5;
        if (((p ^ line) & 1) != 0)
            ++p;
        for (; p < end - 4; p += 2) {
            const int y = alongRows ? line : p, x = alongRows ? p : line;
            const int dy = alongRows ? 0 : 2, dx = alongRows ? 2 : 0;
            const int own = PatternSiteOf(y, x);
            std::uint16_t* site = job.OutputPixel(y, x);
            const std::uint16_t* before = job.OutputPixel(y - dy, x - dx);
            const std::uint16_t* after = job.OutputPixel(y + dy, x + dx);
            const std::uint32_t c = site[own];
            const std::uint32_t d = outer ? c : DiagonalMean(job, y, x, 2 - own);
            site[1] = static_cast<std::uint16_t>(
                LimitRatioSpike(c, site[1], before[own], before[1], after[own], after[1], d));
        }
    }
}

void InterpolateColoursInJob(const DemosaicJob& job) {
    const MosaicRGBBuffer buffer = PatternOutputBuffer(job);
    for (int y = job.top; y < job.bottom; ++y)
        for (int x = job.left; x < job.right; ++x) {
            std::uint16_t* p = job.OutputPixel(y, x);
            const int site = PatternSiteOf(y, x);
            const bool hasN = y > job.top, hasS = y + 1 < job.bottom, hasW = x > job.left, hasE = x + 1 < job.right;
            if (site == kSiteGreen) {
                const int rowColour = (y & 1) ? kSiteBlue : kSiteRed, columnColour = 2 - rowColour;
                auto pair = [&](bool a, int ya, int xa, bool b, int yb, int xb, int channel) -> std::uint32_t {
                    if (a && b)
                        return (GetRatioScaledSample(buffer, xa, ya, y, x, channel) + GetRatioScaledSample(buffer, xb, yb, y, x, channel) + 1) >> 1;
                    if (a)
                        return GetRatioScaledSample(buffer, xa, ya, y, x, channel);
                    return b ? GetRatioScaledSample(buffer, xb, yb, y, x, channel) : 0;
                };
                p[rowColour] = static_cast<std::uint16_t>(pair(hasW, y, x - 1, hasE, y, x + 1, rowColour));
                p[columnColour] = static_cast<std::uint16_t>(pair(hasN, y - 1, x, hasS, y + 1, x, columnColour));
            } else {
                const int other = 2 - site;
                std::uint32_t sum = 0, count = 0;
                for (int dy : {-1, 1}) {
                    if ((dy < 0 && !hasN) || (dy > 0 && !hasS))
                        continue;
                    for (int dx : {-1, 1}) {
                        if ((dx < 0 && !hasW) || (dx > 0 && !hasE))
                            continue;
                        sum += GetRatioScaledSample(buffer, x + dx, y + dy, y, x, other);
                        ++count;
                    }
                }
                p[other] = static_cast<std::uint16_t>(count == 4 ? (sum + 2) >> 2 : count ? sum / count : 0);
            }
        }
}

void SmoothZipperAndEdges(const DemosaicJob& job) {
    const int width = job.right - job.left;
    if (width <= 0 || job.bottom - job.top <= 0 || !job.scratchRows[0])
        return;
    std::uint8_t* flags = job.scratchRows[0];                                   // 6 rows of width bytes
    auto* pixels = reinterpret_cast<std::uint16_t*>(flags + 6 * static_cast<std::size_t>(width)); // 2 rows
    auto flagRow = [&](int y) { return flags + static_cast<std::size_t>((y - job.top) % 6) * width; };
    auto pixelRow = [&](int y) { return pixels + static_cast<std::size_t>((y - job.top) & 1) * width * 3; };
    auto G = [&](int y, int x) { return static_cast<std::int32_t>(PatternGreenAt(job, y, x)); };
    auto zipper = [](std::int32_t m2, std::int32_t m1, std::int32_t o, std::int32_t p1, std::int32_t p2) {
        return (m1 < m2 && m1 < o && p1 < o && p1 < p2) || (m1 > m2 && m1 > o && p1 > o && p1 > p2);
    };
    // Position (py, px) confirms an edge whose low sides are `lowAbove`/`lowLeft` (the opposite
    // sides high): each edge neighbour on a low side below the mean F, on a high side above it.
    auto confirms = [&](int py, int px, bool lowAbove, bool lowLeft) {
        if (py - 1 < job.top || py + 1 >= job.bottom || px - 1 < job.left || px + 1 >= job.right)
            return false;
        const std::int32_t a = G(py - 1, px), b = G(py + 1, px), l = G(py, px - 1), r = G(py, px + 1);
        const std::int32_t f = (a + b + l + r + 2) >> 2;
        auto side = [f](std::int32_t v, bool low) { return low ? v < f : v > f; };
        return side(a, lowAbove) && side(b, !lowAbove) && side(l, lowLeft) && side(r, !lowLeft);
    };
    auto computeFlags = [&](int y) {
        std::uint8_t* f = flagRow(y);
        const bool edgeRow = y < job.top + 2 || y >= job.bottom - 2;
        for (int x = job.left; x < job.right; ++x) {
            std::uint8_t v = 0;
            const bool edgeColumn = x < job.left + 2 || x >= job.right - 2;
            if (edgeRow) {
                if (!edgeColumn && zipper(G(y, x - 2), G(y, x - 1), G(y, x), G(y, x + 1), G(y, x + 2)))
                    v = 2;
            } else if (edgeColumn) {
                if (zipper(G(y - 2, x), G(y - 1, x), G(y, x), G(y + 1, x), G(y + 2, x)))
                    v = 1;
            } else {
                if (zipper(G(y - 2, x), G(y - 1, x), G(y, x), G(y + 1, x), G(y + 2, x)))
                    v |= 1;
                if (zipper(G(y, x - 2), G(y, x - 1), G(y, x), G(y, x + 1), G(y, x + 2)))
                    v |= 2;
                if (v == 0) {
                    const std::int32_t o = G(y, x), A = G(y - 1, x), B = G(y + 1, x), L = G(y, x - 1), R = G(y, x + 1);
                    const std::int32_t m = (A + B + L + R + 2) >> 2;
                    auto low = [m](std::int32_t q) { return 4 * q < 3 * m; };
                    auto high = [m](std::int32_t q) { return 4 * m < 3 * q; };
                    auto outside = [&](int y0, int x0, int y1, int x1) {
                        return (o > G(y0, x0) && o > G(y1, x1)) || (o < G(y0, x0) && o < G(y1, x1));
                    };
                    for (bool lowFirst : {true, false}) {
                        // Above and left on one side, right and below on the other: flag 4.
                        if ((lowFirst ? low(A) && low(L) && high(R) && high(B) : high(A) && high(L) && low(R) && low(B)) &&
                            confirms(y - 1, x + 1, lowFirst, lowFirst) && confirms(y + 1, x - 1, lowFirst, lowFirst) &&
                            outside(y - 1, x + 1, y + 1, x - 1))
                            v = 4;
                        // Above and right against left and below: flag 8.
                        if ((lowFirst ? low(A) && low(R) && high(L) && high(B) : high(A) && high(R) && low(L) && low(B)) &&
                            confirms(y - 1, x - 1, lowFirst, !lowFirst) && confirms(y + 1, x + 1, lowFirst, !lowFirst) &&
                            outside(y - 1, x - 1, y + 1, x + 1))
                            v = 8;
                    }
                }
            }
            f[x - job.left] = v;
        }
    };
    auto smooth = [&](int y) {
        const std::uint8_t* f = flagRow(y);
        std::uint16_t* out = pixelRow(y);
        for (int x = job.left + 1; x < job.right - 1; ++x) {
            const std::uint16_t* o = job.OutputPixel(y, x);
            std::uint16_t* t = out + 3 * (x - job.left);
            const std::uint8_t v = f[x - job.left];
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t own = o[k];
                auto at = [&](int dy, int dx) { return static_cast<std::uint32_t>(job.OutputPixel(y + dy, x + dx)[k]); };
                std::uint32_t s = own;
                if (v == 3)
                    s = (at(-1, 0) + at(1, 0) + at(0, -1) + at(0, 1) + 4 * own + 4) >> 3;
                else if (v == 1)
                    s = (at(-1, 0) + 2 * own + at(1, 0) + 2) >> 2;
                else if (v == 2)
                    s = (at(0, -1) + 2 * own + at(0, 1) + 2) >> 2;
                else if (v == 4)
                    s = (at(-1, 1) + 2 * own + at(1, -1) + 2) >> 2;
                else if (v == 8)
                    s = (at(-1, -1) + 2 * own + at(1, 1) + 2) >> 2;
                t[k] = static_cast<std::uint16_t>(s);
            }
        }
    };
    auto writeBack = [&](int y) {
        if (y < job.top + 1 || y > job.bottom - 2 || width < 3)
            return;
        const std::uint16_t* t = pixelRow(y);
        for (int x = job.left + 1; x < job.right - 1; ++x)
            std::memcpy(job.OutputPixel(y, x), t + 3 * (x - job.left), 3 * sizeof(std::uint16_t));
    };
    for (int y = job.top; y < job.bottom + 3; ++y) {
        if (y < job.bottom)
            computeFlags(y);
        // Row y - 2 is smoothed before y - 3 goes back, so it reads unsmoothed neighbours.
        const int z = y - 2;
        if (z >= job.top + 1 && z <= job.bottom - 2)
            smooth(z);
        if (y - 3 >= job.top)
            writeBack(y - 3);
    }
}

bool FinishPatternDemosaic(const DemosaicJob& job, int level, CTaskQueues* sink, int start, int span, double factor,
                           double weight) {
    const int width = job.right - job.left;
    if (width <= 0 || job.bottom - job.top < 5 || !job.scratchRows[0])
        return true;
    double p[9], t[9], inverse[9];
    MultiplyMatrix3x3ByValue(kOpponentA, p, kOpponentB); // P = B x A
    for (int k = 0; k < 3; ++k) {
        t[k] = p[k] - p[3 + k];
        t[3 + k] = p[3 + k];
        t[6 + k] = p[3 + k] - p[6 + k];
    }
    if (!InvertMatrix3x3(t, inverse))
        return true;
    auto* ring = reinterpret_cast<float*>(job.scratchRows[0]);
    const std::size_t rowFloats = static_cast<std::size_t>(width) * 3;
    auto ringRow = [&](int y) { return ring + static_cast<std::size_t>((y - job.top) % 5) * rowFloats; };
    auto convert = [&](int y) {
        float* r = ringRow(y);
        for (int x = job.left; x < job.right; ++x, r += 3) {
            const std::uint16_t* o = job.OutputPixel(y, x);
            for (int k = 0; k < 3; ++k)
                r[k] = static_cast<float>(t[3 * k] * o[0] + t[3 * k + 1] * o[1] + t[3 * k + 2] * o[2]);
        }
    };
    for (int y = job.top; y < job.top + 4; ++y)
        convert(y);
    const int rows = job.bottom - job.top;
    for (int y = job.top + 2; y < job.bottom - 2; ++y) {
        if (y % kPatternReportRows == 0 && sink) {
            ReportDemosaicPosition(sink, start + span * (y - job.top) / rows);
            if (IsDemosaicCancelled(sink))
                return false;
        }
        convert(y + 2);
        const float* rowsAt[5] = {ringRow(y - 2), ringRow(y - 1), ringRow(y), ringRow(y + 1), ringRow(y + 2)};
        for (int x = job.left + 2; x < job.right - 2; ++x) {
            const int i = 3 * (x - job.left);
            auto V = [&](int dy, int dx, int k) { return rowsAt[2 + dy][i + 3 * dx + k]; };
            float c0 = V(0, 0, 0), c1 = V(0, 0, 1), c2 = V(0, 0, 2);
            const float measure = std::max(std::fabs(c0), std::fabs(c2));
            if (level == 1 && measure < 500.0f) {
                static constexpr int kVisit[8][2] = {{0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}};
                float s0 = std::fabs(c0), s2 = std::fabs(c2);
                for (const auto& n : kVisit) {
                    const float n0 = V(n[0], n[1], 0), n2 = V(n[0], n[1], 2);
                    if (std::fabs(n0) < s0 && std::fabs(n2) < s2) {
                        s0 = std::fabs(n0), s2 = std::fabs(n2);
                        c0 = n0, c2 = n2;
                    }
                }
            } else if (level == 2) {
                for (int k : {0, 2}) {
                    float& c = k == 0 ? c0 : c2;
                    const float a = V(-1, 0, k), b = V(1, 0, k), l = V(0, -1, k), r = V(0, 1, k);
                    if ((c > 0 && c > a && c > b && c > l && c > r) || (c < 0 && c < a && c < b && c < l && c < r))
                        c = 0.25f * (a + b + l + r);
                }
            }
            int sum8 = 0, min8 = 0, max8 = 0;
            bool first = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (dy == 0 && dx == 0)
                        continue;
                    const int v = static_cast<int>(V(dy, dx, 1));
                    sum8 += v;
                    min8 = first ? v : std::min(min8, v);
                    max8 = first ? v : std::max(max8, v);
                    first = false;
                }
            const int mean8 = sum8 >> 3;
            const float lo = static_cast<float>(2 * min8 - mean8), hi = static_cast<float>(2 * max8 - mean8);
            if (weight > 0) {
                double weighted = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        weighted += kPatternLumaWeights[dy + 2][dx + 2] * static_cast<double>(V(dy, dx, 1));
                const double cl = weighted / kPatternLumaWeightSum;
                if (c1 > factor * cl)
                    for (int k : {0, 2}) {
                        const float n[4] = {V(-1, 0, k), V(1, 0, k), V(0, -1, k), V(0, 1, k)};
                        (k == 0 ? c0 : c2) = LimitToNeighbourRange(k == 0 ? c0 : c2, n, 4);
                    }
                double amount = weight;
                if (level == 1)
                    amount = measure <= 1000.0f ? weight : measure <= 3000.0f ? weight * (3000.0 - measure) / 2000.0 : 0.0;
                c1 = c1 < lo ? lo : c1 > hi ? hi : static_cast<float>(c1 + amount * (c1 - cl));
            } else {
                c1 = std::clamp(c1, lo, hi);
            }
            std::uint16_t* o = job.OutputPixel(y, x);
            for (int k = 0; k < 3; ++k) {
                const double v = inverse[3 * k] * c0 + inverse[3 * k + 1] * c1 + inverse[3 * k + 2] * c2;
                o[k] = v <= 0.0 ? 0 : v >= 65535.0 ? 65535 : static_cast<std::uint16_t>(v);
            }
        }
    }
    return true;
}

bool RunPatternDemosaic(DemosaicJob& job, CTaskQueues* progress, int mode, bool estimateCrosstalk) {
    const int span = DemosaicProgressSpan(progress);
    auto at = [&](int hundredths) { return span * hundredths / 100; };
    double fraction = 0;
    if (estimateCrosstalk) {
        if (progress)
            ReportDemosaicPosition(progress, at(2));
        fraction = EstimateGreenCrosstalk(job);
    }
    if (progress)
        ReportDemosaicPosition(progress, at(5));
    DemosaicNativeAndGreen(job, fraction);
    if (PatternCancelled(progress, at(20)))
        return false;
    SuppressRatioSpikesInJob(job, true);
    if (PatternCancelled(progress, at(30)))
        return false;
    SuppressRatioSpikesInJob(job, false);
    if (PatternCancelled(progress, at(40)))
        return false;
    InterpolateColoursInJob(job);
    if (PatternCancelled(progress, at(60)))
        return false;
    const auto width = static_cast<std::uint32_t>(std::max(job.sourceWidth, 0));
    if (job.scratchBytes >= kZipperScratchPerColumn * width)
        SmoothZipperAndEdges(job);
    if (PatternCancelled(progress, at(70)))
        return false;
    if (job.scratchBytes >= kFinishScratchPerColumn * width) {
        const int start = progress ? at(70) : 0, range = progress ? at(100) - at(70) : 1000;
        if (!FinishPatternDemosaic(job, mode == 2 ? 2 : 1, progress, start, range, mode == 2 ? 1.15 : 1.3, 0.5))
            return false;
    }
    return true;
}
