#include <gtest/gtest.h>

#include "kernels/Histogram.h"
#include "kernels/Median4.h"

TEST(Median4Test, MeanOfMiddleValuesRoundedDown) {
    struct Case {
        std::uint16_t a, b, c, d, expected;
    };
    const Case cases[] = {
        {0, 0, 65535, 65535, 32767}, // would overflow 16 bits, rounds down
        {10, 20, 30, 1000, 25},
        {1000, 30, 10, 20, 25}, // order does not matter
        {7, 7, 7, 7, 7},
        {0, 0, 1, 1, 0}, // rounds down, unlike MedianOfFour
        {1, 2, 3, 4, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Median4(c.a, c.b, c.c, c.d), c.expected) << c.a << "," << c.b << "," << c.c << "," << c.d;
}

TEST(HistogramTest, NewHistogramIsEmpty) {
    CHistogram histogram;
    for (std::uint32_t count : histogram.m_bins)
        EXPECT_EQ(count, 0u);
}

TEST(HistogramTest, OnePercentOf100000IsLimit999) {
    // The single-precision fraction is just below 0.01, so the limit is 999, not 1000:
    // the 999 samples of bin 255 stay within it and the walk stops at bin 254. With a
    // limit of 1000 it would go on to bin 128.
    CHistogram histogram;
    histogram.m_bins[255] = 999;
    histogram.m_bins[254] = 1;
    histogram.m_bins[128] = 100000 - 1000;
    EXPECT_EQ(histogram.FindClipLevel(1, false), 254);
}

TEST(HistogramTest, ClipLevelWalks) {
    CHistogram empty;
    EXPECT_EQ(empty.FindClipLevel(1, true), 255);
    EXPECT_EQ(empty.FindClipLevel(1, false), 0);

    CHistogram histogram;
    histogram.m_bins[10] = 5;
    histogram.m_bins[200] = 5;
    // A negative percentage gives a limit of 0: the first non-empty bin from each end.
    EXPECT_EQ(histogram.FindClipLevel(-5, true), 10);
    EXPECT_EQ(histogram.FindClipLevel(-5, false), 200);
    // 50 % of 10 is 5: bin 10 holds exactly 5, not above, so the walk goes on to 200.
    EXPECT_EQ(histogram.FindClipLevel(50, true), 200);
}

TEST(HistogramTest, ZeroPercentMeansPointEightPercent) {
    // 0.8 % of 1000 is a limit of 8: the 8 samples of bin 0 are not above it, so the walk
    // reaches bin 100. A true 0 % would stop at bin 0.
    CHistogram histogram;
    histogram.m_bins[0] = 8;
    histogram.m_bins[100] = 992;
    EXPECT_EQ(histogram.FindClipLevel(0, true), 100);
    EXPECT_EQ(histogram.FindClipLevel(-1, true), 0);
}
