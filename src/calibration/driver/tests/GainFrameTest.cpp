#include <gtest/gtest.h>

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

}  // namespace gain_frame_test
