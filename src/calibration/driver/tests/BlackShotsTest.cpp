// Black shots: the column profile check, the bad black pixels between the reference frames,
// and the tiling of the noise check.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/Blemish.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "testing/SimulatedBackSensor.h"

namespace black_shots_test {

TEST(NoiseTiling, WholeTilesWithTheRemainderSplitInFront) {
    const struct {
        int size, low, high;
        int start, end, count;
    } cases[] = {
        {620, 10, 11, 159, 459, 1},   // extent 599
        {620, 10, 10, 10, 610, 2},    // extent 600
        {309, 5, 5, 154, 154, 0},     // extent 299
        {921, 10, 10, 10, 910, 3},    // extent 901
    };
    for (const auto& c : cases) {
        const auto t = CCameraCalibration::TileNoiseArea(c.size, c.low, c.high);
        EXPECT_EQ(t.start, c.start) << c.size;
        EXPECT_EQ(t.end, c.end) << c.size;
        EXPECT_EQ(t.count, c.count) << c.size;
    }
}

class BlackShots : public CalibrationRig {
protected:
    static constexpr int kW = 320, kH = 60;
    CCameraCalibrationPC& Ready() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        UseSmallGeometry(cal, kW, kH, 2, 4, 2, 4);
        cal.blemishState.sensorKind = 4;
        cal.minMaxFrames.reset(new std::uint16_t[std::size_t(kW) * kH * 2]());
        std::fill(cal.minMaxFrames.get(), cal.minMaxFrames.get() + std::size_t(kW) * kH * 2, std::uint16_t{1000});
        return cal;
    }
};

TEST_F(BlackShots, AColumnStepOfFifteenPassesAndSixteenFailsAwayFromTheSplit) {
    CCameraCalibrationPC& cal = Ready();
    const struct {
        int step, split;
        bool fails;
    } cases[] = {{15, -1, false}, {-15, -1, false}, {16, -1, true}, {-16, -1, true}, {16, 22, false},
                 {16, 16, false}, {16, 23, true},   {16, 15, true}};
    for (const auto& c : cases) {
        std::vector<std::int64_t> sums(42);
        for (int i = 0; i < 42; ++i)
            sums[std::size_t(i)] = 10 * (1000 + (i >= 20 ? c.step : 0));
        int failed = -1;
        EXPECT_EQ(cal.BlackColumnStepFails(sums.data(), 10, 2, 39, c.split, &failed), c.fails)
            << c.step << " split " << c.split;
        if (c.fails) {
            EXPECT_EQ(failed, 19);
        }
    }
    EXPECT_GE(LogLinesWith("Black column 19 has delta 16"), 4);
}

TEST_F(BlackShots, ARowOf250RisingPixelsPassesAnd251Fail) {
    for (int bad : {250, 251}) {
        CCameraCalibrationPC& cal = Ready();
        cal.blackShotCount = 0;  // no shot: the dark frame is 0, not a division by zero
        std::uint16_t* refB = cal.minMaxFrames.get() + std::size_t(kW) * kH;
        for (int x = 0; x < bad; ++x)
            refB[std::size_t(30) * kW + x] = 1351;
        // Rows above 20 are not compared.
        for (int x = 0; x < kW; ++x)
            refB[std::size_t(5) * kW + x] = 5000;
        cal.darkFrame[100] = 77;
        const bool ok = cal.TakeBlackShots(0, 1000);
        EXPECT_EQ(ok, bad == 250) << bad;
        EXPECT_EQ(cal.shotErrorStatus, bad == 250 ? 0 : 4) << bad;
        EXPECT_TRUE(cal.IsBadPixel(0, 30));
        EXPECT_FALSE(cal.IsBadPixel(0, 5));
        EXPECT_EQ(cal.darkFrame[100], 0);
        EXPECT_EQ(LogLinesWith("Bad black(0, 30) 0 [1000 1351]"), 1);
        m_calibration.reset();
        CameraFixture::TearDown();
        CameraFixture::SetUp();
    }
}

TEST_F(BlackShots, ALenientNoiseCheckOfAQuietFramePasses) {
    CCameraCalibrationPC& cal = Ready();
    UseSmallGeometry(cal, kW, kH, 2, 4, 2, 4);
    std::vector<std::uint16_t> frame(std::size_t(kW) * kH, 1000);
    for (std::size_t i = 0; i < frame.size(); i += 2)
        frame[i] = 1010;
    EXPECT_TRUE(cal.CheckNoise(frame.data(), true));
    EXPECT_TRUE(cal.CheckNoise(frame.data(), false));
    EXPECT_EQ(LogLinesWith("Noise MAX 0.0  Row MAX 0.0"), 2);  // no whole tile fits 60 rows
}

} // namespace black_shots_test

namespace black_shots_test {

class DarkNoise : public CalibrationRig {};

TEST_F(DarkNoise, OnlyTypeSevenBacksAreTested) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLeica);
    cal.shotErrorStatus = 4;
    EXPECT_TRUE(cal.TestDarkNoise(false));
    EXPECT_EQ(cal.shotErrorStatus, 0);
    EXPECT_EQ(cal.integrationTime, 12000u);
    EXPECT_EQ(ReadItem("Test12s.raw").size(), 0u);
}

} // namespace black_shots_test

namespace black_shots_test {

TEST_F(DarkNoise, ATypeSevenBackTakesOneLongDarkShot) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
    CSimulatedBackSensor sensor(layout);
    sensor.SetAdcCodes(0, 50);
    sensor.Attach(*m_back, kBackLater);
    sensor.SetLightSource([] { return std::array<double, 6>{}; });
    cal.noBlackBox = 1;
    EXPECT_TRUE(cal.TestDarkNoise(false));
    EXPECT_EQ(sensor.ShotsTaken(), 1u);
    EXPECT_EQ(cal.shotErrorStatus, 0);
    EXPECT_EQ(LogLinesWith("Noise MAX"), 1);
    EXPECT_GT(ReadItem("Test12s.raw").size(), 0u);
}

} // namespace black_shots_test

namespace black_shots_test {

// With the station detector: after the long shot two short dark shots of 250 ms, each
// analysed by a fresh detector whose report goes to the log, and its counts give its verdict.
TEST_F(DarkNoise, WithTheDetectorTwoShortShotsFollowAndAreAnalysed) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 8);
    CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
    CSimulatedBackSensor sensor(layout);
    sensor.SetAdcCodes(0, 50);
    sensor.Attach(*m_back, kBackLater);
    sensor.SetLightSource([] { return std::array<double, 6>{}; });
    cal.noBlackBox = 1;
    ASSERT_EQ(cal.CcdType(), 8);
    const bool ok = cal.TestDarkNoise(true);
    EXPECT_EQ(sensor.ShotsTaken(), 3u);
    EXPECT_EQ(cal.integrationTime, 250u);
    EXPECT_EQ(ok, cal.shotErrorStatus == 0);
    ASSERT_NE(cal.blemishState.detector, nullptr);
    EXPECT_NE(cal.blemishState.detector->Verdict(), 255);  // its counts were summed into its verdict
}

TEST_F(DarkNoise, WarmUpLogsTimeTemperatureAndNoiseUntilCancelled) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
    CSimulatedBackSensor sensor(layout);
    sensor.Attach(*m_back, kBackLater);
    sensor.SetLightSource([] { return std::array<double, 6>{}; });
    cal.noBlackBox = 1;
    cal.progressCallback = [](void*, int, const char* text) { return text && std::string(text).rfind("T=", 0) == 0; };
    CCameraBackParams params;
    EXPECT_TRUE(cal.MonitorNoiseWarmUp(params));
    EXPECT_EQ(sensor.ShotsTaken(), 1u);
    EXPECT_EQ(cal.integrationTime, 250u);
    ASSERT_FALSE(cal.LogLines().empty());
    // Whole seconds, temperature and noise.
    EXPECT_TRUE(std::regex_match(cal.LogLines().back(), std::regex("[0-9]+\t-?[0-9]+\\.[0-9]\t[0-9]+\\.[0-9]")))
        << cal.LogLines().back();
}

} // namespace black_shots_test
