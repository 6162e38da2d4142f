#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/commands/CameraHW.h"

namespace light_falloff_test {

constexpr int kWidth = 512, kHeight = 192;

class LightFalloff : public CalibrationRig {};

TEST_F(LightFalloff, TheModelLightsTheCentreMostAndGainsAreLimitedBeforeTheSlopes) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    cal.lightParameters[7] = 125.0f;
    cal.backHW->SetBodyCode(18);
    EXPECT_FLOAT_EQ(cal.LightSourceDistance(), 139.0f);
    cal.backHW->SetBodyCode(17);
    EXPECT_FLOAT_EQ(cal.LightSourceDistance(), 125.0f);
    // A 36 x 36 source straight above the centre: symmetric, brightest in the middle.
    const float centre = cal.RelativeIllumination(0, 0);
    EXPECT_GT(centre, cal.RelativeIllumination(10, 0));
    EXPECT_FLOAT_EQ(cal.RelativeIllumination(10, 5), cal.RelativeIllumination(-10, -5));
    EXPECT_GT(centre, 0.9f);
    EXPECT_LT(centre, 1.0f);
    // Tilting it moves the light.
    cal.lightParameters[4] = 10.0f;
    EXPECT_NE(cal.RelativeIllumination(10, 0), cal.RelativeIllumination(-10, 0));
    cal.lightParameters[4] = 0.0f;

    UseSmallGeometry(cal, kWidth, kHeight, 4, 4, 4, 4);
    ASSERT_TRUE(cal.BuildFalloffGainFrame(0.01f, 0.01f));
    EXPECT_NEAR(cal.gainFrame[static_cast<std::size_t>(kHeight / 2) * kWidth + kWidth / 2], 32768 / centre, 2);
    // A source so wide that little of it reaches the sensor: 32768 / value passes 65535 and is
    // limited before the horizontal slope of 0.5 takes a quarter off at column 0.
    cal.lightParameters[0] = cal.lightParameters[1] = 4000.0f;
    cal.lightParameters[13] = 0.5f;
    ASSERT_TRUE(cal.BuildFalloffGainFrame(0.01f, 0.01f));
    EXPECT_LT(cal.falloffMean, 0.5);
    EXPECT_EQ(cal.gainFrame[0], 49151);
    EXPECT_EQ(cal.gainFrame[1], 65535);  // a green: no slope
}

TEST_F(LightFalloff, TheStitchStepIsMeasuredAcrossTheSplitAndWrittenAsAProfile) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    UseSmallGeometry(cal, kWidth, kHeight, 4, 4, 4, 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            cal.workFrame[static_cast<std::size_t>(y) * kWidth + x] =
                static_cast<std::uint16_t>(x < 256 ? 1000 : (x & 1) ? 1020 : 1010);
    double mean = -1, smoothed = -1;
    int largest = -1;
    // No stitch column: nothing measured, nothing written.
    cal.MeasureStitch(&mean, &largest, &smoothed, 8);
    EXPECT_EQ(mean, -1);
    EXPECT_EQ(largest, -1);
    EXPECT_TRUE(ReadItem("Stitch.txt").empty());

    cal.sensorGeometry.columnMarkA = 256;
    cal.MeasureStitch(&mean, &largest, &smoothed, 8);
    EXPECT_DOUBLE_EQ(mean, 15.0);
    EXPECT_EQ(largest, 20);
    EXPECT_DOUBLE_EQ(smoothed, 15.0);
    std::string expected;
    for (int y = 4 + 7; y < kHeight - 4; y += 8) expected += std::to_string(y - 4) + "\t1500\n";
    EXPECT_EQ(ReadItem("Stitch.txt"), expected);
}

}  // namespace light_falloff_test
