#include <gtest/gtest.h>

#include <vector>

#include "pipeline/MosaicPixel.h"
#include "pipeline/MosaicRGBBuffer.h"

TEST(MosaicPixelTest, GainAndRatio) {
    EXPECT_EQ(ApplyGainQ12(65535, 4096), 65535);
    EXPECT_EQ(ApplyGainQ12(65535, 4097), 65535);
    EXPECT_EQ(ApplyGainQ12(1, 4095), 0);
    EXPECT_EQ(ApplyGainQ12(1000, 6144), 1500);
    EXPECT_EQ(ApplyGainQ12(-5, 4096), 0);
    EXPECT_EQ(ApplyGainQ12(100000, 100000), 65535); // no 32-bit overflow

    EXPECT_EQ(ScaleByRatio(1000, 127, 2000), 1000);
    EXPECT_EQ(ScaleByRatio(60000, 128, 256), 65535);
    EXPECT_EQ(ScaleByRatio(1000, 200, 100), 500);
}

TEST(MosaicPixelTest, RatioScaledSampleUsesOffsetsAndStrides) {
    // 3 x 3 pixels of 4 samples each (a padding sample), line stride 12, offsets 1 and 1.
    std::vector<std::uint16_t> samples(4 * 12, 0);
    MosaicRGBBuffer buffer{samples.data(), 4, 12, 1, 1};
    buffer.At(0, 0, 0) = 1000; // red at (0, 0)
    buffer.At(0, 0, 1) = 200;  // green at (0, 0)
    buffer.At(1, 2, 1) = 300;  // green at the target (row 1, column 2)
    EXPECT_EQ(&buffer.At(0, 0, 0), &samples[12 * 1 + 4 * 1]);
    EXPECT_EQ(GetRatioScaledSample(buffer, 0, 0, 1, 2, 0), 1500);
    buffer.At(0, 0, 1) = 127; // too dark to scale by
    EXPECT_EQ(GetRatioScaledSample(buffer, 0, 0, 1, 2, 0), 1000);
    buffer.At(0, 0, 1) = 128;
    buffer.At(1, 2, 1) = 65535;
    EXPECT_EQ(GetRatioScaledSample(buffer, 0, 0, 1, 2, 0), 65535);
}

TEST(MosaicPixelTest, ClipAndMedian) {
    EXPECT_EQ(ClipToNeighbourRange(5, 10, 20, 30, 40), 10);
    EXPECT_EQ(ClipToNeighbourRange(50, 40, 20, 30, 10), 40);
    EXPECT_EQ(ClipToNeighbourRange(25, 10, 20, 30, 40), 25);
    EXPECT_EQ(ClipToNeighbourRange(40, 10, 20, 30, 40), 40);

    EXPECT_EQ(MedianOfFour(1, 2, 3, 4), 3); // half up, unlike Median4
    EXPECT_EQ(MedianOfFour(0, 0, 1, 1), 1);
    EXPECT_EQ(MedianOfFour(7, 7, 7, 7), 7);
    EXPECT_EQ(MedianOfFour(65535, 0, 65535, 65535), 65535);
}
