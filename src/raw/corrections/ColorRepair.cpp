#include "raw/corrections/ColorRepair.h"

#include <algorithm>
#include <array>

namespace {

// A window mask: the four corners and the columns [holeLeft, holeRight) of the rows
// [holeTop, holeBottom) are left out.
template <int W, int H>
constexpr std::array<std::int32_t, W * H> MakeMask(int holeLeft, int holeRight, int holeTop, int holeBottom) {
    std::array<std::int32_t, W * H> mask{};
    for (int k = 0; k < H; ++k)
        for (int j = 0; j < W; ++j) {
            const bool corner = (j == 0 || j == W - 1) && (k == 0 || k == H - 1);
            const bool hole = j >= holeLeft && j < holeRight && k >= holeTop && k < holeBottom;
            mask[k * W + j] = corner || hole ? 0 : 1;
        }
    return mask;
}

constexpr auto kNarrowBandMask = MakeMask<10, 5>(4, 6, 0, 5);
constexpr auto kWideBandMask = MakeMask<16, 7>(6, 10, 0, 7);
constexpr auto kSmallBlockMask = MakeMask<6, 6>(2, 4, 2, 4);
constexpr auto kLargeBlockMask = MakeMask<12, 12>(4, 8, 4, 8);

std::uint16_t RebuiltValue(std::uint64_t proportion, std::uint64_t v) {
    const std::uint64_t y = proportion * v / 4096;
    return y > 65534 ? 65535 : static_cast<std::uint16_t>(y);
}

std::uint64_t Level(std::uint32_t sample, std::uint32_t proportion) {
    return std::uint64_t(sample) * 4096 / proportion;
}

} // namespace

void RebuildChannelFromRatios(std::uint16_t* f, const std::uint16_t* x, std::uint16_t* y, int a, int b, int nw,
                              int nh, int ow, int oh, const std::int32_t* mask, int pw, int ph) {
    const int n = nw * nh;
    auto offset = [&](int j, int k) { return static_cast<std::ptrdiff_t>(j - ow) * a + static_cast<std::ptrdiff_t>(k - oh) * b; };

    // 1. Window statistics over every position.
    std::uint32_t sumF = 0, sumX = 0, sumFX = 0;
    double squaresF = 0.0, squaresX = 0.0;
    for (int k = 0; k < nh; ++k)
        for (int j = 0; j < nw; ++j) {
            const std::ptrdiff_t o = offset(j, k);
            const std::uint32_t fv = f[o], xv = x[o];
            sumF += fv;
            sumX += xv;
            sumFX += fv + xv;
            squaresF += double(fv) * fv;
            squaresX += double(xv) * xv;
        }
    const std::uint32_t t = sumFX / static_cast<std::uint32_t>(n);
    const double meanF = double(sumF) / n, meanX = double(sumX) / n;
    const double varF = (squaresF - meanF * meanF * n) / (n - 1);
    const double varX = (squaresX - meanX * meanX * n) / (n - 1);

    // 2. A flat window fills the first channel of the patch with its mean.
    if (varF < 4.0 * meanF && varX < 2.0 * meanX) {
        const std::uint16_t fill = static_cast<std::uint16_t>(std::clamp(meanF, 0.0, 65535.0));
        for (int v = 0; v < ph; ++v)
            for (int u = 0; u < pw; ++u)
                f[static_cast<std::ptrdiff_t>(u) * a + static_cast<std::ptrdiff_t>(v) * b] = fill;
    }

    // 3. Colour proportions (fractions of 4096) of the dark (0) and bright (1) class.
    std::uint32_t pF[2] = {0, 0}, pX[2] = {0, 0}, pY[2] = {0, 0}, count[2] = {0, 0};
    // 4. Mean level of each class.
    std::uint32_t levelSum[2] = {0, 0}, levelCount[2] = {0, 0};
    for (int k = 0; k < nh; ++k)
        for (int j = 0; j < nw; ++j) {
            const std::ptrdiff_t o = offset(j, k);
            const std::uint32_t fv = f[o], xv = x[o], yv = y[o];
            const int bright = t < fv + xv ? 1 : 0;
            levelSum[bright] += fv + xv;
            ++levelCount[bright];
            if (mask[k * nw + j] == 0 || fv == 0 || xv == 0 || yv == 0)
                continue;
            const std::uint32_t s = fv + xv + yv + 1;
            pF[bright] += fv * 4096 / s;
            pX[bright] += xv * 4096 / s;
            pY[bright] += yv * 4096 / s;
            ++count[bright];
        }
    for (int i = 0; i < 2; ++i)
        if (count[i] > 0) {
            pF[i] /= count[i];
            pX[i] /= count[i];
            pY[i] /= count[i];
        }
    const std::uint32_t lo = levelCount[0] ? levelSum[0] / levelCount[0] : 0;
    const std::uint32_t hi = levelCount[1] ? levelSum[1] / levelCount[1] : 0;

    // 5. Rebuild the patch.
    for (int v = 0; v < ph; ++v)
        for (int u = 0; u < pw; ++u) {
            const std::ptrdiff_t o = static_cast<std::ptrdiff_t>(u) * a + static_cast<std::ptrdiff_t>(v) * b;
            const std::uint32_t fv = f[o], xv = x[o];
            if (hi == lo || count[0] == 0 || count[1] == 0) {
                int i = t < fv + xv ? 1 : 0;
                if (count[i] == 0)
                    i = 1 - i;
                const std::uint64_t level =
                    pF[i] == 0 || pX[i] == 0 ? 0 : (Level(fv, pF[i]) + Level(xv, pX[i])) >> 1;
                y[o] = RebuiltValue(pY[i], level);
                continue;
            }
            const std::uint32_t s = std::clamp(fv + xv, lo, hi);
            const std::uint64_t range = hi - lo, tt = s - lo, uu = range - tt;
            const std::uint64_t qF = (uu * pF[0] + tt * pF[1]) / range;
            const std::uint64_t qX = (uu * pX[0] + tt * pX[1]) / range;
            const std::uint64_t qY = (uu * pY[0] + tt * pY[1]) / range;
            const std::uint64_t level = qF == 0 || qX == 0
                                            ? 0
                                            : (Level(xv, static_cast<std::uint32_t>(qX)) +
                                               Level(fv, static_cast<std::uint32_t>(qF))) >> 1;
            y[o] = RebuiltValue(qY, level);
        }
}

void RepairBandSegment(std::uint16_t* pixel, bool swap, int a, int b, int width) {
    std::uint16_t* green = pixel + 1;
    std::uint16_t* partner = swap ? pixel + 2 : pixel;
    std::uint16_t* rebuilt = swap ? pixel : pixel + 2;
    if (width == 4)
        RebuildChannelFromRatios(green, partner, rebuilt, a, b, 16, 7, 6, 3, kWideBandMask.data(), 4, 1);
    else
        RebuildChannelFromRatios(green, partner, rebuilt, a, b, 10, 5, 4, 2, kNarrowBandMask.data(), 2, 1);
}

void RepairBlock(std::uint16_t* pixel, int channel, int a, int b, int size) {
    std::uint16_t* first = channel == 1 ? pixel : pixel + 1;
    std::uint16_t* partner = channel == 0 || channel == 1 ? pixel + 2 : pixel;
    std::uint16_t* rebuilt = channel == 0 ? pixel : channel == 1 ? pixel + 1 : pixel + 2;
    if (size == 4)
        RebuildChannelFromRatios(first, partner, rebuilt, a, b, 12, 12, 4, 4, kLargeBlockMask.data(), 4, 4);
    else
        RebuildChannelFromRatios(first, partner, rebuilt, a, b, 6, 6, 2, 2, kSmallBlockMask.data(), 2, 2);
}
