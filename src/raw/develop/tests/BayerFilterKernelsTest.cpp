#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "kernels/BayerFilterKernels.h"

namespace bayer_filter_kernels_test {
namespace {

using FilterLine = std::array<std::int32_t, kFilterRunLength>;

FilterLine Ramp() {
    FilterLine x{};
    for (int i = 0; i < kFilterRunLength; ++i)
        x[std::size_t(i)] = 100 * i - 700;
    return x;
}

TEST(BayerFilterKernels, FixedFilterOrderOneScalesAndShifts) {
    const std::int32_t a[5] = {4096, 9999, 9999, 9999, 9999};
    const std::int32_t b[5] = {3000, 7777, 7777, 7777, 7777};
    const FilterLine x = Ramp();
    FilterLine forward{}, backward{};
    EXPECT_EQ(FilterRunForwardFixed(a, b, x.data(), forward.data(), 1), (3000 * x[24]) >> 12);
    EXPECT_EQ(FilterRunBackwardFixed(a, b, x.data(), backward.data(), 1), (3000 * x[0]) >> 12);
    for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(forward[i], (3000 * x[i]) >> 12) << i;  // arithmetic shift of negatives
        EXPECT_EQ(backward[i], forward[i]) << i;
    }
}

TEST(BayerFilterKernels, FixedFilterRecursionByHand) {
    // y[i] = (4096 x[i] + 2048 x[i-1] - 2048 y[i-1]) >> 12 on a unit step.
    const std::int32_t a[2] = {4096, 2048};
    const std::int32_t b[2] = {4096, 2048};
    FilterLine x{};
    x.fill(4096);
    FilterLine y{};
    FilterRunForwardFixed(a, b, x.data(), y.data(), 2);
    EXPECT_EQ(y[0], 4096);
    EXPECT_EQ(y[1], (4096 * 4096 + 2048 * 4096 - 2048 * 4096) >> 12);
    FilterLine z{};
    x[24] = 0;
    FilterRunBackwardFixed(a, b, x.data(), z.data(), 2);
    EXPECT_EQ(z[24], 0);
    EXPECT_EQ(z[23], (4096 * 4096 + 0 - 0) >> 12);
    EXPECT_EQ(z[22], (4096 * 4096 + 2048 * 4096 - 2048 * 4096) >> 12);
}

TEST(BayerFilterKernels, FloatFilterWithoutFeedbackIsFir) {
    const float a[5] = {1, 0, 0, 0, 0};
    const float b[5] = {0.5f, 0.25f, 0.125f, 0.0625f, 1.0f};
    std::array<float, kFilterRunLength> x{}, y{}, z{};
    x[10] = 16.0f;
    FilterRunForwardFloat(y.data(), a, x.data(), b);
    FilterRunBackwardFloat(a, z.data(), x.data(), b);
    for (int i = 0; i < kFilterRunLength; ++i) {
        const int j = i - 10;
        EXPECT_FLOAT_EQ(y[std::size_t(i)], j >= 0 && j < 5 ? 16.0f * b[j] : 0.0f) << i;
        EXPECT_FLOAT_EQ(z[std::size_t(i)], -j >= 0 && -j < 5 ? 16.0f * b[-j] : 0.0f) << i;
    }
}

TEST(BayerFilterKernels, SmoothAndWeightedSum) {
    EXPECT_EQ(Smooth121(1, 2, 4), 2);
    EXPECT_EQ(Smooth121(65535, 65535, 65535), 65535);
    std::array<std::uint16_t, 7 * 9> s{};
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = std::uint16_t(i * 7 + 3);
    std::array<std::int32_t, 25> w{};
    w[12] = 1;
    const std::uint16_t* centre = s.data() + 3 * 9 + 4;
    EXPECT_EQ(WeightedSum5x5(w.data(), centre, 9), *centre);
    w.fill(0);
    w[0] = 2;    // (-2, -2)
    w[24] = -1;  // (+2, +2)
    w[9] = 3;    // (-1, +2)
    EXPECT_EQ(WeightedSum5x5(w.data(), centre, 9), 2 * centre[-2 * 9 - 2] - centre[2 * 9 + 2] + 3 * centre[-9 + 2]);
}

}  // namespace
}  // namespace bayer_filter_kernels_test
