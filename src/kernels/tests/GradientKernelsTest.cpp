#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "kernels/GradientInterpolate.h"

namespace {

constexpr int kS = 8;   // stride of the small planes
constexpr int kC = 3 * kS + 3; // centre sample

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
    std::vector<std::uint16_t> raw(kS * kS, 1000);
    std::vector<float> rowRatio(kS * kS, 0.5f), columnRatio(kS * kS, 2.0f), siteRatio(kS * kS, 1.0f);
    CGradientInterpolate interpolator;
    for (const SGreenCase& c : cases) {
        int green = -1, word = -1;
        std::int16_t largest = -1;
        interpolator.InterpolateGreenAt(c.raw, raw.data() + kC, rowRatio.data() + kC, columnRatio.data() + kC,
                                        siteRatio.data() + kC, kS, green, word, c.filtered, largest);
        EXPECT_EQ(green, c.green) << c.name;
        EXPECT_EQ(word, c.word) << c.name;
        EXPECT_EQ(largest, c.largest) << c.name;
    }
}

TEST(GradientKernels, InterpolateGreenAtCapsAndKeepsWordWhenEstimateEqualsSample) {
    std::vector<std::uint16_t> raw(kS * kS, 60000);
    std::vector<float> ratio(kS * kS, 2.0f), site(kS * kS, 1.0f);
    const std::int16_t zero[8] = {};
    CGradientInterpolate interpolator;
    int green = 0, word = 0;
    std::int16_t largest = 0;
    interpolator.InterpolateGreenAt(zero, raw.data() + kC, ratio.data() + kC, ratio.data() + kC, site.data() + kC,
                                    kS, green, word, zero, largest);
    EXPECT_EQ(green, 65534);
    EXPECT_EQ(word, 0x8FF);

    // Single-direction mode whose nearest axis estimate equals the sample: all used
    // directions stay marked. West and east give 1000 (ratio 1), north and south 3000.
    std::vector<std::uint16_t> flat(kS * kS, 1000);
    std::vector<float> rows(kS * kS, 1.0f), columns(kS * kS, 3.0f);
    const std::int16_t filtered[8] = {20, 20, 20, 20, 200, 200, 200, 200};
    interpolator.InterpolateGreenAt(zero, flat.data() + kC, rows.data() + kC, columns.data() + kC, site.data() + kC,
                                    kS, green, word, filtered, largest);
    EXPECT_EQ(green, 1000);
    EXPECT_EQ(word, 0x40F);
}

TEST(GradientKernels, EstimateLineRatioAndMiddleMean) {
    // Green 1000 between red 500: a flat line gives green / red = 2 and no gradient.
    const std::uint16_t flat[5] = {1000, 500, 1000, 500, 1000};
    float ratio = 0, sum = -1;
    CGradientInterpolate::EstimateLineRatio(1, flat + 2, ratio, sum);
    EXPECT_NEAR(ratio, 3.0f / (2 * 500.0f / 2001 + 1000.0f / 2001 + 1000.0f / 2001), 1e-6);
    EXPECT_FLOAT_EQ(sum, 0.0f);
    // A column (step = stride) with a ramp weighs the three ratios by their gradients.
    std::vector<std::uint16_t> column(5 * kS, 0);
    const std::uint16_t ramp[5] = {400, 300, 800, 700, 1600};
    for (int i = 0; i < 5; ++i)
        column[i * kS] = ramp[i];
    CGradientInterpolate::EstimateLineRatio(kS, column.data() + 2 * kS, ratio, sum);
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
