#include "calibration/records/ColourShots3884.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "calibration/records/SensorCalibration3884.h"
#include "kernels/Median4.h"
#include "pipeline/RadialStatistics.h"

namespace {

constexpr int kGridLeft = 67, kGridTop = 50;
constexpr int kProfileRings = 22;

} // namespace

CBlockGridBuilder::CBlockGridBuilder()
    : m_grid(std::size_t(kColourGridWidth) * kColourGridHeight * 4, 0), m_sums(std::size_t(kColourGridWidth) * 4, 0) {}

void CBlockGridBuilder::AddRow(const std::uint16_t* row) {
    const int r = m_row++;
    const int bottom = kGridTop + 10 * kColourGridHeight;
    if (r < 2 || r >= bottom)
        return;
    int black = 0;
    for (int c = 3960; c <= 3981; ++c)
        black += MedianOfThree(row[c - 1], row[c], row[c + 1]);
    m_ring[std::size_t(m_ringAt)] = black;
    m_ringAt = (m_ringAt + 1) % 16;
    m_ringCount = std::min(m_ringCount + 1, 16);
    int total = 0;
    for (int k = 0; k < m_ringCount; ++k)
        total += m_ring[std::size_t(k)];
    const int s = total / (m_ringCount * 22);
    if (r < kGridTop)
        return;
    const int parity = (r & 1) * 2;
    for (int c = kGridLeft; c < kGridLeft + 10 * kColourGridWidth; ++c) {
        const int m = MedianOfThree(row[c - 2], row[c], row[c + 2]);
        m_sums[std::size_t((c - kGridLeft) / 10) * 4 + std::size_t(parity + (c & 1))] += std::uint32_t(std::max(0, m - s));
    }
    if ((r - kGridTop) % 10 == 9) {
        std::uint16_t* out = m_grid.data() + std::size_t((r - kGridTop) / 10) * kColourGridWidth * 4;
        for (std::size_t i = 0; i < m_sums.size(); ++i)
            out[i] = static_cast<std::uint16_t>(std::min<std::uint32_t>(m_sums[i] / 25, 65535));
        std::fill(m_sums.begin(), m_sums.end(), 0);
    }
}

bool CBlockGridBuilder::IsComplete() const { return m_row >= kGridTop + 10 * kColourGridHeight; }

std::vector<std::uint16_t> BuildBlockGrid(const std::uint16_t* readout, int readoutRows) {
    const int bottom = kGridTop + 10 * kColourGridHeight;
    if (readout == nullptr || readoutRows < bottom)
        return {};
    CBlockGridBuilder builder;
    for (int r = 0; r < bottom; ++r)
        builder.AddRow(readout + std::size_t(r) * kSensor3884ReadoutWidth);
    return builder.TakeGrid();
}

bool CheckColourShots(const std::uint16_t* readouts[3], int readoutRows, char* result) {
    result[0] = 0;
    int c[3][4];
    for (int i = 0; i < 3; ++i) {
        const auto grid = BuildBlockGrid(readouts[i], readoutRows);
        if (grid.empty()) {
            std::snprintf(result, 64, "image %d is too small", i);
            return false;
        }
        const std::uint16_t* centre =
            grid.data() + (std::size_t(kColourGridHeight / 2) * kColourGridWidth + kColourGridWidth / 2) * 4;
        for (int k = 0; k < 4; ++k)
            c[i][k] = centre[k];
    }
    int red = -1, blue = -1;
    double redRatio = 0, blueRatio = 0;
    for (int i = 0; i < 3; ++i) {
        const int* v = c[i];
        const int high = *std::max_element(v, v + 4), low = *std::min_element(v, v + 4);
        if (high > 55000 || low < 3437) {
            std::snprintf(result, 64, "image %d level %s %d / %d / %d / %d", i, high > 55000 ? "too high" : "too low",
                          v[0], v[1], v[2], v[3]);
            return false;
        }
        if (v[0] > v[1] && v[0] > v[2] && v[0] > v[3]) {
            const double ratio = double(v[0]) / (v[1] + v[2] + v[3]);
            if (red < 0 || ratio > redRatio) {
                red = i;
                redRatio = ratio;
            }
        } else if (v[3] > v[0] && v[3] > v[1] && v[3] > v[2]) {
            const double ratio = double(v[3]) / (v[0] + v[1] + v[2]);
            if (blue < 0 || ratio > blueRatio) {
                blue = i;
                blueRatio = ratio;
            }
        }
    }
    if (red < 0) {
        std::snprintf(result, 64, "no red image");
        return false;
    }
    if (blue < 0) {
        std::snprintf(result, 64, "no blue image");
        return false;
    }
    const int* r = c[red];
    if (r[0] < 2.5 * r[1] || r[0] < 2.5 * r[2] || r[0] < 2.5 * r[3]) {
        std::snprintf(result, 64, "red image is not red enough");
        return false;
    }
    const int* b = c[blue];
    if (b[3] < 2.5 * b[0] || b[3] < 2.5 * b[1] || b[3] < 2.5 * b[2]) {
        std::snprintf(result, 64, "blue image is not blue enough");
        return false;
    }
    const int white = 3 - red - blue;
    const int* w = c[white];
    if (w[1] * 8 > w[2] * 9 || w[2] * 8 > w[1] * 9 || w[0] < w[1] * 2 / 3 || w[3] < w[2] * 2 / 3 ||
        w[1] < w[0] * 2 / 3 || w[2] < w[3] * 2 / 3) {
        std::snprintf(result, 64, "white image is not neutral enough");
        return false;
    }
    const std::uint16_t* ordered[3] = {readouts[white], readouts[red], readouts[blue]};
    std::copy(ordered, ordered + 3, readouts);
    return true;
}

void RatioProfile(const std::int64_t* means, int count, std::uint16_t* ratios, std::uint16_t* steps) {
    if (count <= 0)
        return;
    std::int64_t previous = 8192;
    for (int k = 0; k < count; ++k) {
        std::int64_t ratio = previous;
        if (means[k] != 0)
            ratio = std::min<std::int64_t>(8192 * means[0] / means[k], 32768);
        ratio = std::max(ratio, previous);
        ratios[k] = static_cast<std::uint16_t>(ratio);
        previous = ratio;
    }
    for (int k = 0; k + 1 < count; ++k)
        steps[k] = static_cast<std::uint16_t>(ratios[k + 1] - ratios[k]);
    steps[count - 1] = count > 1 ? steps[count - 2] : 0;
}

// The squared radii that bound the profile's rings.
static void RingLimits(std::int64_t* limits) {
    for (int k = 0; k < kProfileRings; ++k)
        limits[k] = std::int64_t(k) * 0x40000;
}

// The first 21 rings' ratio and step pairs of ring means; answers the 42 values written.
static int WriteRingProfile(std::uint16_t* out, const std::int64_t* means) {
    std::uint16_t ratios[kProfileRings], steps[kProfileRings];
    RatioProfile(means, kProfileRings, ratios, steps);
    for (int k = 0; k < 21; ++k) {
        out[2 * k] = ratios[k];
        out[2 * k + 1] = steps[k];
    }
    return 42;
}

int ChannelProfile(std::uint16_t* out, const std::uint16_t* channel, int gridWidth, int gridHeight) {
    std::int64_t limits[kProfileRings], means[kProfileRings];
    RingLimits(limits);
    if (!RadialChannelStatistics(channel, 4, gridWidth, gridHeight, gridWidth / 2, gridHeight / 2, limits,
                                 kProfileRings, means))
        return 0;
    return WriteRingProfile(out, means);
}

int CombinedProfile(std::uint16_t* out, const std::uint16_t* grid, int gridWidth, int gridHeight) {
    std::uint16_t profiles[4][42];
    for (int k = 0; k < 4; ++k)
        if (ChannelProfile(profiles[k], grid + k, gridWidth, gridHeight) != 42)
            return 0;
    for (int pair = 0; pair < 2; ++pair)
        for (int k = 0; k < 42; ++k) {
            out[pair * 84 + 2 * k] = profiles[2 * pair][k];
            out[pair * 84 + 2 * k + 1] = profiles[2 * pair + 1][k];
        }
    return 168;
}

int BlockProfile(std::uint16_t* out, const std::uint16_t* blocks, int gridWidth, int gridHeight, int scale) {
    if (gridWidth <= 0 || gridHeight <= 0)
        return 0;
    std::vector<std::int32_t> sums(std::size_t(gridWidth) * std::size_t(gridHeight));
    for (std::size_t b = 0; b < sums.size(); ++b)
        sums[b] = std::int32_t(blocks[4 * b]) + blocks[4 * b + 1] + blocks[4 * b + 2] + blocks[4 * b + 3];
    std::int64_t limits[kProfileRings], means[kProfileRings];
    RingLimits(limits);
    if (!RadialStatistics(sums.data(), gridWidth, gridHeight, gridWidth / 2, gridHeight / 2, scale, limits,
                          kProfileRings, means))
        return 0;
    return WriteRingProfile(out, means);
}

namespace {

// floor(v) as a 32-bit value, saturating.
std::int32_t FloorToInt32(double v) {
    if (!(v == v))
        return 0;
    return std::int32_t(std::clamp(std::floor(v), -2147483648.0, 2147483647.0));
}

// Least-squares offset and slope of values over positions; slope 0 (offset the mean) for
// fewer than two points or a zero denominator.
void LineFit(const std::vector<double>& x, const std::vector<double>& v, double* offset, double* slope) {
    const double n = double(x.size());
    double sx = 0, sv = 0, sxx = 0, sxv = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        sx += x[k];
        sv += v[k];
        sxx += x[k] * x[k];
        sxv += x[k] * v[k];
    }
    const double denominator = n * sxx - sx * sx;
    *slope = x.size() >= 2 && denominator != 0 ? (n * sxv - sx * sv) / denominator : 0.0;
    *offset = n > 0 ? (sv - *slope * sx) / n : 0.0;
}

}  // namespace

int DiffusionFit(int rows, std::int32_t* out, const std::uint16_t* shotA, const std::uint16_t* shotB,
                 int blocksPerRow) {
    std::vector<double> ys, ts, ms, us;
    double u = 0, t = 0;
    for (int i = 0; i < rows && blocksPerRow > 0; ++i) {
        const int y = (2584 - 10 * rows) / 2 + 53 + 10 * i;
        const int gridRow = (y - 50) / 10;
        if (y < 50 || gridRow >= kColourGridHeight)
            continue;
        double sumU = 0, sumT = 0;
        for (int b = 0; b < blocksPerRow; ++b) {
            const std::size_t at = (std::size_t(gridRow) * std::size_t(blocksPerRow) + std::size_t(b)) * 4;
            const double r0 = shotA[at], r1 = shotA[at + 1], r2 = shotA[at + 2], r3 = shotA[at + 3];
            const double q0 = shotB[at], q1 = shotB[at + 1], q2 = shotB[at + 2], q3 = shotB[at + 3];
            const double d = r0 * q3 - q0 * r3;
            if (std::fabs(d) > 1e-15) {
                u = (-r0 * (q2 - q1) - q0 * (r1 - r2)) / d;
                t = (-(r1 - r2) * q3 - r3 * (q2 - q1)) / d;
            }
            sumU += u;
            sumT += t;
        }
        const double U = sumU / blocksPerRow, T = sumT / blocksPerRow;
        ys.push_back(y);
        ts.push_back(T);
        ms.push_back((U + T) / 2);
        us.push_back(U);
    }
    const std::vector<double>* series[3] = {&ts, &ms, &us};
    for (int s = 0; s < 3; ++s) {
        double offset = 0, slope = 0;
        LineFit(ys, *series[s], &offset, &slope);
        out[2 * s] = FloorToInt32(offset * 8192.0);
        out[2 * s + 1] = FloorToInt32(slope * 1073741824.0);
    }
    return 6;
}
