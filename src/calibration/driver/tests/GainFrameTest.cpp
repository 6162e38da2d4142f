#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"

namespace gain_frame_test {

constexpr int kWidth = 240, kHeight = 200;

class GainFrame : public CalibrationRig {
protected:
    CCameraCalibrationPC& Calibration() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        UseSmallGeometry(cal, kWidth, kHeight, 4, 6, 4, 6);
        return cal;
    }
    std::uint16_t Gain(int x, int y) const { return m_calibration->gainFrame[std::size_t(y) * kWidth + x]; }
};

TEST_F(GainFrame, AFlatWhiteFrameHasNoTilt) {
    CCameraCalibrationPC& cal = Calibration();
    const std::vector<std::uint16_t> white(std::size_t(kWidth) * kHeight, 20000);
    double bl = 0, tr = 0, tl = 0, br = 0;
    EXPECT_TRUE(cal.CCDTilt(white.data(), &bl, &tr, &tl, &br));
    EXPECT_EQ(LogLinesWith("CCDTilt values [1.0000 1.0000 1.0000 1.0000] OK"), 1);
    // One edge 10 % darker than the rest fails its strip.
    std::vector<std::uint16_t> edge = white;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < 60; ++x) edge[std::size_t(y) * kWidth + x] = 18000;
    EXPECT_FALSE(cal.CCDTilt(edge.data(), &bl, &tr, &tl, &br));
    EXPECT_EQ(LogLinesWith("CCDTilt() Error lvl0="), 1);
}

// A light box 4 % brighter at the right and 3 % at the bottom: a type-3 back measures that
// tilt and keeps it in the gain frame (its gains stay flat), another back flattens it.
TEST_F(GainFrame, ATypeThreeBackKeepsTheLightBoxTiltInItsGains) {
    std::vector<std::uint16_t> white(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            white[std::size_t(y) * kWidth + x] = static_cast<std::uint16_t>(std::lround(20000.0 * (1 + 0.04 * x / (kWidth - 1)) * (1 + 0.03 * y / (kHeight - 1))));
    for (const int family : {int(kBackCalvex), int(kBackLater)}) {
        SCOPED_TRACE(family);
        CCameraCalibrationPC& cal = MakeCalibration(family, family == kBackLater ? 4 : 0);
        UseSmallGeometry(cal, kWidth, kHeight, 4, 6, 4, 6);
        ASSERT_TRUE(cal.BuildGainFrame(white.data(), 0, true));
        const double ratio = double(Gain(230, 100)) / Gain(10, 100);
        if (family == kBackCalvex) {
            EXPECT_EQ(LogLinesWith("CCDTilt values ["), 1);
            EXPECT_EQ(LogLinesWith("] OK"), 1);
            EXPECT_NEAR(ratio, 1.0, 0.003);
            EXPECT_NEAR(double(Gain(10, 190)) / Gain(10, 10), 1.0, 0.003);
            EXPECT_NEAR(double(Gain(230, 190)) / Gain(10, 10), 1.0, 0.003);
        } else {
            EXPECT_EQ(LogLinesWith("CCDTilt"), 0);
            EXPECT_NEAR(ratio, (1 + 0.04 * 10 / (kWidth - 1)) / (1 + 0.04 * 230 / (kWidth - 1)), 0.001);
        }
        m_calibration.reset();
    }
}

TEST_F(GainFrame, GainsOutOfRangeAreZeroAndTheirPixelsMarkedOnce) {
    CCameraCalibrationPC& cal = Calibration();
    std::vector<std::uint16_t> white(std::size_t(kWidth) * kHeight, 20000);
    white[std::size_t(50) * kWidth + 50] = 0;      // no gain at all
    white[std::size_t(60) * kWidth + 60] = 8000;   // gain above 0xFFFF
    white[std::size_t(70) * kWidth + 70] = 45000;  // gain below 0x4000
    white[std::size_t(80) * kWidth + 80] = 10500;  // still inside
    cal.SetBad(60, 60, false);                     // already marked
    ASSERT_TRUE(cal.BuildGainFrame(white.data(), 0, true));
    // Plain 1.15 form of a nearly flat frame (the outliers move the channel means a little).
    EXPECT_NEAR(Gain(100, 100), 0x8000, 10);
    EXPECT_EQ(Gain(1, 100), 0x8000);    // outside the active area
    EXPECT_EQ(Gain(50, 50), 0);
    EXPECT_EQ(Gain(60, 60), 0);
    EXPECT_EQ(Gain(70, 70), 0);
    EXPECT_NEAR(Gain(80, 80), 62415, 20);
    for (int i : {50, 60, 70}) {
        EXPECT_TRUE(cal.IsBadPixel(i, i)) << i;
        EXPECT_EQ(cal.columnBadCounts[i], 1) << i;
    }
    EXPECT_FALSE(cal.IsBadPixel(80, 80));
    // The other form keeps 2147450880 / (m x 64535).
    ASSERT_TRUE(cal.BuildGainFrame(white.data(), 0, false));
    EXPECT_NEAR(Gain(100, 100), 33275, 10);
}


TEST_F(GainFrame, TheWindowSumIsClippedToTheActiveAreaAndSkipsDeadPixels) {
    CCameraCalibrationPC& cal = Calibration();
    std::vector<std::uint16_t> frame(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) frame[std::size_t(y) * kWidth + x] = std::uint16_t(100 + 10 * CCameraCalibration::BayerChannelIndex(x, y));
    frame[std::size_t(21) * kWidth + 21] = 0;  // channel 3, not counted
    std::uint64_t sums[4];
    std::uint32_t counts[4];
    // 10 x 10 round (25, 25): columns and rows 20..29, 25 samples a channel.
    cal.SumTileWindow(frame.data(), 25, 25, 10, 10, sums, counts);
    EXPECT_EQ(counts[0], 25u);
    EXPECT_EQ(sums[0], 2500u);
    EXPECT_EQ(sums[2], 25u * 120);
    EXPECT_EQ(counts[3], 24u);
    EXPECT_EQ(sums[3], 24u * 130);
    // Near the corner the window (columns 2..9, rows 2..9) stops at the margins (left 6, top
    // 4): columns 6..9, rows 4..9, 6 samples a channel.
    cal.SumTileWindow(frame.data(), 6, 6, 8, 8, sums, counts);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(counts[k], 6u) << k;
    EXPECT_EQ(sums[1], 6u * 110);
}

TEST_F(GainFrame, TheTileGridTakesOutTheLightShadingAndKeepsPixelsAndChannels) {
    CCameraCalibrationPC& cal = Calibration();
    // A white frame lit 40 % brighter on the right, red at half the green level, one pixel 10 %
    // above its neighbours.
    std::vector<std::uint16_t> white(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double light = 1.0 + 0.4 * x / (kWidth - 1);
            const double channel = CCameraCalibration::BayerChannelIndex(x, y) == 0 ? 0.5 : 1.0;
            white[std::size_t(y) * kWidth + x] = std::uint16_t(std::lround(20000 * light * channel));
        }
    white[std::size_t(101) * kWidth + 121] = std::uint16_t(white[std::size_t(101) * kWidth + 121] * 1.1);
    white[std::size_t(1) * kWidth + 1] = 777;  // outside the active area: copied
    ASSERT_TRUE(cal.BuildTileGainGrid(white.data(), 10, 10, 0, 100));
    // The shading is gone: the left and the right end of a green row lie close together.
    const double leftEnd = Gain(31, 100), rightEnd = Gain(211, 100);
    EXPECT_NEAR(leftEnd / rightEnd, 1.0, 0.02);
    // The pixel keeps its 10 % over its neighbours, red stays at half of green.
    EXPECT_NEAR(double(Gain(121, 101)) / Gain(119, 101), 1.1, 0.01);
    EXPECT_NEAR(double(Gain(120, 100)) / Gain(121, 100), 0.5, 0.01);
    EXPECT_EQ(Gain(1, 1), 777);
    // A frame without shading comes back unchanged.
    const std::vector<std::uint16_t> flat(std::size_t(kWidth) * kHeight, 20000);
    ASSERT_TRUE(cal.BuildTileGainGrid(flat.data(), 10, 10, 0, 100));
    EXPECT_EQ(Gain(100, 100), 20000);
    EXPECT_EQ(Gain(230, 190), 20000);
}

}  // namespace gain_frame_test
