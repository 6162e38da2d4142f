#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernels/GradientInterpolate.h"

namespace {

constexpr int kGradientKernelsS = 8;   // stride of the small planes
constexpr int kC = 3 * kGradientKernelsS + 3; // centre sample

struct SGreenCase {
    const char* name;
    std::int16_t filtered[8];
    std::int16_t raw[8];
    int green;
    int word;
    std::int16_t largest;
};

// Raw samples 1000 everywhere, row ratios 0.5, column ratios 2.0, site ratios 1.0: the axis
// estimates are 2000 (N, S) and 500 (E, W), the diagonals 1000.
TEST(GradientKernels, InterpolateGreenAtSelectsDirections) {
    const SGreenCase cases[] = {
        {"all gradients zero: mean of all eight estimates", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
         1125, 0x8FF, 0},
        {"smooth axes, rough diagonals: single direction nearest the sample",
         {20, 20, 20, 20, 200, 200, 200, 200}, {0, 0, 0, 0, 0, 0, 0, 0}, 500, 0x102, 200},
        {"seven at 60 and north-west at 94 stay under the plain threshold 101",
         {60, 60, 60, 60, 60, 60, 60, 94}, {0, 0, 0, 0, 0, 0, 0, 0}, 1125, 0x8FF, 94},
        {"no direction passes both thresholds: mean of the axis neighbours",
         {0, 0, 0, 0, 1000, 1000, 1000, 1000}, {2000, 2000, 2000, 2000, 0, 0, 0, 0}, 1000, 0x8FF, 2000},
        {"raw gradients veto north and south", {10, 10, 10, 10, 10, 10, 10, 10},
         {3000, 0, 3000, 0, 0, 0, 0, 0}, 833, 0x6FA, 3000},
    };
    std::vector<std::uint16_t> raw(kGradientKernelsS * kGradientKernelsS, 1000);
    std::vector<float> rowRatio(kGradientKernelsS * kGradientKernelsS, 0.5f), columnRatio(kGradientKernelsS * kGradientKernelsS, 2.0f), siteRatio(kGradientKernelsS * kGradientKernelsS, 1.0f);
    CGradientInterpolate interpolator;
    for (const SGreenCase& c : cases) {
        int green = -1, word = -1;
        std::int16_t largest = -1;
        interpolator.InterpolateGreenAt(c.raw, raw.data() + kC, rowRatio.data() + kC, columnRatio.data() + kC,
                                        siteRatio.data() + kC, kGradientKernelsS, green, word, c.filtered, largest);
        EXPECT_EQ(green, c.green) << c.name;
        EXPECT_EQ(word, c.word) << c.name;
        EXPECT_EQ(largest, c.largest) << c.name;
    }
}

TEST(GradientKernels, InterpolateGreenAtCapsAndKeepsWordWhenEstimateEqualsSample) {
    std::vector<std::uint16_t> raw(kGradientKernelsS * kGradientKernelsS, 60000);
    std::vector<float> ratio(kGradientKernelsS * kGradientKernelsS, 2.0f), site(kGradientKernelsS * kGradientKernelsS, 1.0f);
    const std::int16_t zero[8] = {};
    CGradientInterpolate interpolator;
    int green = 0, word = 0;
    std::int16_t largest = 0;
    interpolator.InterpolateGreenAt(zero, raw.data() + kC, ratio.data() + kC, ratio.data() + kC, site.data() + kC,
                                    kGradientKernelsS, green, word, zero, largest);
    EXPECT_EQ(green, 65534);
    EXPECT_EQ(word, 0x8FF);

    // Single-direction mode whose nearest axis estimate equals the sample: all used
    // directions stay marked. West and east give 1000 (ratio 1), north and south 3000.
    std::vector<std::uint16_t> flat(kGradientKernelsS * kGradientKernelsS, 1000);
    std::vector<float> rows(kGradientKernelsS * kGradientKernelsS, 1.0f), columns(kGradientKernelsS * kGradientKernelsS, 3.0f);
    const std::int16_t filtered[8] = {20, 20, 20, 20, 200, 200, 200, 200};
    interpolator.InterpolateGreenAt(zero, flat.data() + kC, rows.data() + kC, columns.data() + kC, site.data() + kC,
                                    kGradientKernelsS, green, word, filtered, largest);
    EXPECT_EQ(green, 1000);
    EXPECT_EQ(word, 0x40F);

    // Estimates above 65535: the smallest used estimate starts at 65535, so north and south at
    // 120000 with west and east at 75000 spread widely enough, and east alone is kept.
    std::vector<std::uint16_t> bright(kGradientKernelsS * kGradientKernelsS, 30000);
    std::vector<float> wideRows(kGradientKernelsS * kGradientKernelsS, 2.5f),
        wideColumns(kGradientKernelsS * kGradientKernelsS, 4.0f);
    interpolator.InterpolateGreenAt(zero, bright.data() + kC, wideRows.data() + kC, wideColumns.data() + kC,
                                    site.data() + kC, kGradientKernelsS, green, word, filtered, largest);
    EXPECT_EQ(green, 65534);
    EXPECT_EQ(word, 0x102);
}

TEST(GradientKernels, EstimateLineRatioAndMiddleMean) {
    // Green 1000 between red 500: a flat line gives green / red = 2 and no gradient.
    const std::uint16_t flat[5] = {1000, 500, 1000, 500, 1000};
    float ratio = 0, sum = -1;
    CGradientInterpolate::EstimateLineRatio(1, flat + 2, ratio, sum);
    EXPECT_NEAR(ratio, 3.0f / (2 * 500.0f / 2001 + 1000.0f / 2001 + 1000.0f / 2001), 1e-6);
    EXPECT_FLOAT_EQ(sum, 0.0f);
    // A column (step = stride) with a ramp weighs the three ratios by their gradients.
    std::vector<std::uint16_t> column(5 * kGradientKernelsS, 0);
    const std::uint16_t ramp[5] = {400, 300, 800, 700, 1600};
    for (int i = 0; i < 5; ++i)
        column[i * kGradientKernelsS] = ramp[i];
    CGradientInterpolate::EstimateLineRatio(kGradientKernelsS, column.data() + 2 * kGradientKernelsS, ratio, sum);
    const float before = 2 * 300.0f / 1201, middle = 1000.0f / 1601, after = 2 * 700.0f / 2401;
    const float gB = 400.0f / 1201, gM = 400.0f / 1001, gA = 800.0f / 2401, s = gA + gM + gB;
    EXPECT_NEAR(sum, s, 1e-6);
    const float t = before * 3 * (s - gB) / (2 * s) + middle * 3 * (s - gM) / (2 * s) + after * 3 * (s - gA) / (2 * s);
    EXPECT_NEAR(ratio, 3 / t, 1e-5);
    // All-zero samples leave the zero sum as the ratio.
    const std::uint16_t zeros[5] = {};
    CGradientInterpolate::EstimateLineRatio(1, zeros + 2, ratio, sum);
    EXPECT_EQ(ratio, 0.0f);

    EXPECT_FLOAT_EQ(CGradientInterpolate::MiddleMean4(4, 1, 3, 10), 3.5f);
    EXPECT_FLOAT_EQ(CGradientInterpolate::MiddleMean4(2, 2, 2, 2), 2.0f);
}

// The colour kernels weigh each neighbour of a pair by the other's green dissimilarity
// (|c - G| / 4 + 1), fall back to the plain mean where every used pair has a black guide,
// and cap at 65534 (the 64-bit products of a bright site over a dark guide exceed 2^31).
TEST(GradientKernels, ColourKernelsWeighPairsFallBackAndCap) {
    constexpr int s = kGradientKernelsS;
    const int nw = kC - s - 1, ne = kC - s + 1, sw = kC + s - 1, se = kC + s + 1;
    std::vector<std::uint16_t> green(s * s, 0), colour(s * s, 0);
    colour[nw] = 100, colour[ne] = 200, colour[sw] = 300, colour[se] = 401;
    EXPECT_EQ(CGradientInterpolate::InterpolateDiagonalColor(s, green.data() + kC, colour.data() + kC, 0x8FF), 250);

    green[kC] = 1000, green[nw] = 1000, green[ne] = 1000, green[sw] = 2000, green[se] = 2000;
    colour[nw] = 500, colour[ne] = 600, colour[sw] = 1500, colour[se] = 1700;
    const struct {
        std::uint16_t word;
        int expected;
    } diagonal[] = {
        {0x101, 550}, // north: NW and NE (weights 1), 1000 x 1100 / 2000
        {0x104, 800}, // south: SW and SE (weights 251), 1000 x 803200 / 1004000
        {0x205, 675}, // north and south: the mean of the two
        {0x102, 601}, // east: NE and SE, 1000 x (1 x 1700 + 251 x 600) / (1 x 2000 + 251 x 1000)
        {0x108, 501}, // west: NW and SW, 1000 x (1 x 1500 + 251 x 500) / 253000
        {0x110, 601}, // north-east: NE and SW, 1000 x (1 x 1500 + 251 x 600) / 253000
        {0x180, 502}, // north-west: NW and SE, 1000 x (1 x 1700 + 251 x 500) / 253000
    };
    for (const auto& d : diagonal)
        EXPECT_EQ(CGradientInterpolate::InterpolateDiagonalColor(s, green.data() + kC, colour.data() + kC, d.word),
                  d.expected)
            << std::hex << d.word;

    std::fill(green.begin(), green.end(), 1);
    std::fill(colour.begin(), colour.end(), 65535);
    green[kC] = 65535;
    EXPECT_EQ(CGradientInterpolate::InterpolateDiagonalColor(s, green.data() + kC, colour.data() + kC, 0x8FF), 65534);

    // Colours at a green site: the four axis neighbours of both colour planes.
    const int n = kC - s, e = kC + 1, so = kC + s, w = kC - 1;
    std::vector<std::uint16_t> first(s * s, 0), second(s * s, 0);
    std::fill(green.begin(), green.end(), 0);
    first[n] = 100, first[e] = 200, first[so] = 300, first[w] = 400;
    second[n] = 10, second[e] = 20, second[so] = 30, second[w] = 41;
    CGradientInterpolate::InterpolateColorsAtGreen(green.data() + kC, first.data() + kC, second.data() + kC, 0x8FF, s);
    EXPECT_EQ(first[kC], 250);
    EXPECT_EQ(second[kC], 25);

    green[kC] = 1000, green[n] = 1000, green[so] = 1000, green[w] = 3000, green[e] = 1000;
    // East alone uses W and E: W is 501 times as dissimilar, so E dominates.
    CGradientInterpolate::InterpolateColorsAtGreen(green.data() + kC, first.data() + kC, second.data() + kC, 0x102, s);
    EXPECT_EQ(first[kC], 1000LL * (501 * 200 + 1 * 400) / (501 * 1000 + 1 * 3000));
    EXPECT_EQ(second[kC], 1000LL * (501 * 20 + 1 * 41) / (501 * 1000 + 1 * 3000));
    std::fill(green.begin(), green.end(), 1);
    std::fill(first.begin(), first.end(), 65535);
    green[kC] = 65535;
    CGradientInterpolate::InterpolateColorsAtGreen(green.data() + kC, first.data() + kC, second.data() + kC, 0x8FF, s);
    EXPECT_EQ(first[kC], 65534);
}

TEST(GradientKernels, ClampToNeighbours) {
    std::uint16_t p[9] = {10, 20, 30, 40, 5000, 50, 60, 70, 80};
    EXPECT_EQ(CGradientInterpolate::ClampToNeighbours(p + 4, 3), 80);
    p[4] = 1;
    EXPECT_EQ(CGradientInterpolate::ClampToNeighbours(p + 4, 3), 10);
    p[4] = 33;
    EXPECT_EQ(CGradientInterpolate::ClampToNeighbours(p + 4, 3), 33);
}

TEST(GradientKernels, GaussianKernelAndConvolution) {
    double kernel[25];
    double sum = 0;
    ASSERT_TRUE(CGradientInterpolate::BuildGaussianKernel(kernel, 5, sum, 1.0));
    EXPECT_DOUBLE_EQ(kernel[12], 1.0);
    for (int i : {7, 11, 13, 17})
        EXPECT_DOUBLE_EQ(kernel[i], std::exp(-1.0));
    EXPECT_DOUBLE_EQ(kernel[6], std::exp(-2.0));
    EXPECT_NEAR(kernel[0], std::exp(-8.0), 1e-15);
    EXPECT_NEAR(sum, 3.1413669, 1e-7);

    double untouched[25] = {7};
    double sum2 = 42;
    EXPECT_FALSE(CGradientInterpolate::BuildGaussianKernel(untouched, 4, sum2, 1.0));
    EXPECT_FALSE(CGradientInterpolate::BuildGaussianKernel(untouched, 5, sum2, 0.0));
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(sum2, 42);

    // A normalised blur of a constant plane returns the constant; a single spike returns
    // the kernel entry at its offset.
    std::vector<float> plane(9 * 9, 250.0f);
    EXPECT_NEAR(CGradientInterpolate::ConvolveAt(5, 9, plane.data() + 40, kernel, sum), 250.0, 1e-9);
    std::fill(plane.begin(), plane.end(), 0.0f);
    plane[40 - 9 + 2] = 1.0f; // one row up, two columns right
    EXPECT_NEAR(CGradientInterpolate::ConvolveAt(5, 9, plane.data() + 40, kernel, 1.0), std::exp(-5.0), 1e-15);
}

} // namespace

namespace {

TEST(GradientKernels, AllocatorsAlignAndZeroTheTail) {
    EXPECT_EQ(CGradientInterpolate::AllocateShortPlane(16, 0), nullptr);
    EXPECT_EQ(CGradientInterpolate::AllocateFloatPlane(0), nullptr);
    std::uint16_t* shorts = CGradientInterpolate::AllocateShortPlane(16, 9);
    ASSERT_NE(shorts, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(shorts) % 16, 0u);
    for (int i = 9; i < 16; ++i)
        EXPECT_EQ(shorts[i], 0) << i;
    float* floats = CGradientInterpolate::AllocateFloatPlane(5);
    ASSERT_NE(floats, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(floats) % 16, 0u);
    for (int i = 5; i < 8; ++i)
        EXPECT_EQ(floats[i], 0.0f) << i;
    CGradientInterpolate::FreePlane(shorts);
    CGradientInterpolate::FreePlane(floats);
}

// East and west select the vertical line; its two sides are alike, so the line values are
// the plain means: luminance 2000 against the centre's 1000 gives the blend
// weight (1000 x 32768) / 3000 = 10922, and the chroma moves to 10922 x 600 >> 14 = 399.
TEST(GradientKernels, SmoothChromaAtFollowsTheSelectedLine) {
    constexpr int s = 5, c = 2 * s + 2;
    std::uint16_t luma[25];
    std::int16_t d1[25] = {}, d2[25] = {};
    std::fill(luma, luma + 25, 1000);
    luma[c - s] = luma[c + s] = 2000;
    d1[c - s] = 600;
    d1[c + s] = 600;
    std::int16_t c1 = 0, c2 = 0, weight = 0;
    CGradientInterpolate::SmoothChromaAt(s, 0x20A, luma + c, d1 + c, d2 + c, 1000, c1, c2, weight);
    EXPECT_EQ(c1, 399);
    EXPECT_EQ(c2, 0);
    EXPECT_EQ(weight, 10922);
    // Unlike sides weigh each value by the other side's distance: (283 x 500 + 250 x 700) / 533
    // = 593, and 10922 x 593 >> 14 = 395.
    d1[c - s] = 500;
    d1[c + s] = 700;
    c1 = 0;
    CGradientInterpolate::SmoothChromaAt(s, 0x20A, luma + c, d1 + c, d2 + c, 1000, c1, c2, weight);
    EXPECT_EQ(c1, 395);
    // North and south take the horizontal line, which here agrees with the centre.
    c1 = 0;
    CGradientInterpolate::SmoothChromaAt(s, 0x205, luma + c, d1 + c, d2 + c, 1000, c1, c2, weight);
    EXPECT_EQ(c1, 0);
    EXPECT_EQ(weight, 0);
}

TEST(GradientKernels, FilterChromaWindowRemovesSpikesKeepsLonePixelsAndTheBorder) {
    constexpr int n = 32;
    std::vector<std::uint16_t> luma(n * n, 1000);
    std::vector<std::int16_t> d1(n * n, 0), d2(n * n, 0), out1(n * n, 7777), out2(n * n, 7777);
    // A saturated chroma spike: its medians are clearly less saturated, so it takes them and
    // then the mean of its many similar neighbours.
    d1[16 * n + 16] = 3000;
    CGradientInterpolate::FilterChromaWindow(5, luma.data(), d1.data(), d2.data(), out1.data(), out2.data(), n, n, n);
    EXPECT_EQ(out1[16 * n + 16], 0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const bool border = r < 8 || r > n - 9 || c < 8 || c > n - 9;
            if (border) {
                ASSERT_EQ(out1[r * n + c], 7777) << r << "," << c;
            }
        }
    // A ramp: no neighbour is similar (10 or fewer counted) and the medians equal the
    // centre, so every value stays.
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            d1[r * n + c] = std::int16_t(c * 1000 + r * 7);
    CGradientInterpolate::FilterChromaWindow(5, luma.data(), d1.data(), d2.data(), out1.data(), out2.data(), n, n, n);
    for (int r = 8; r < n - 8; ++r)
        for (int c = 8; c < n - 8; ++c)
            ASSERT_EQ(out1[r * n + c], d1[r * n + c]) << r << "," << c;
}

TEST(GradientKernels, DirectionalMedians) {
    constexpr int s = 9, c = 4 * s + 4;
    std::uint16_t plane[81];
    for (int i = 0; i < 81; ++i)
        plane[i] = std::uint16_t(100 + i);
    plane[c] = 500;
    std::uint16_t out = 0;
    // East only: median of 500, plane[c+1] = 141, plane[c+2] = 142 is 142.
    CGradientInterpolate::DirectionalMedian3(plane + c, &out, 0x102, s, 1, 2);
    EXPECT_EQ(out, 142);
    // North and south: medians 500/131/122 -> 131 and 500/149/158 -> 158; mean 144.
    CGradientInterpolate::DirectionalMedian3(plane + c, &out, 0x205, s, 1, 2);
    EXPECT_EQ(out, 144);
    // Median of four along west: 500, 139, 138, 137 -> (139 + 138) / 2 = 138.
    CGradientInterpolate::DirectionalMedian4(&out, plane + c, 0x108, s);
    EXPECT_EQ(out, 138);
}

} // namespace
