#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"

namespace shot_acceptance_test {

constexpr int kWidth = 240, kHeight = 180;

class ShotAcceptance : public CalibrationRig {
protected:
    CCameraCalibrationPC& Calibration(int family = kBackLater, int ccdType = 4) {
        CCameraCalibrationPC& cal = MakeCalibration(family, ccdType);
        UseSmallGeometry(cal, kWidth, kHeight, 6, 8, 6, 8);
        InitBlemishState(&cal.blemishState, 4, &cal);
        return cal;
    }
    // A white shot of four flat Bayer channels.
    static std::vector<std::uint16_t> WhiteShot(std::uint16_t r, std::uint16_t gb, std::uint16_t gr,
                                                 std::uint16_t b) {
        std::vector<std::uint16_t> shot(std::size_t(kWidth) * kHeight);
        const std::uint16_t levels[4] = {r, gb, gr, b};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) shot[std::size_t(y) * kWidth + x] = levels[2 * (y & 1) + (x & 1)];
        return shot;
    }
};

TEST_F(ShotAcceptance, TheWhiteShotIsAcceptedBelowAFifteenPercentGreenMismatch) {
    struct Case {
        std::uint16_t gb, gr;
        const char* line;
        bool ok;
    } cases[] = {
        {21500, 18500, "White Shot Center: [R=20000 G(b)=21500 G(r)=18500 B=20000] Gb/Gr=15.0% - NOT Accepted", false},
        {21490, 18510, "White Shot Center: [R=20000 G(b)=21490 G(r)=18510 B=20000] Gb/Gr=14.9%", true},
        {18500, 21500, "White Shot Center: [R=20000 G(b)=18500 G(r)=21500 B=20000] Gb/Gr=-15.0% - NOT Accepted", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CCameraCalibrationPC& cal = Calibration();
        const std::vector<std::uint16_t> shot = WhiteShot(20000, c.gb, c.gr, 20000);
        EXPECT_EQ(cal.CheckWhiteShot(shot.data()), c.ok);
        EXPECT_EQ(LogLinesWith(c.line), 1);
        EXPECT_EQ(LogLinesWith(c.ok ? "The sensor is OK" : "The sensor is   N O T   OK !!"), 1);
        std::int32_t status = -1;
        EXPECT_EQ(cal.GetAcceptanceStatus(&status), c.ok);
        EXPECT_EQ(status, c.ok ? 0 : 2);
        m_calibration.reset();
    }
}

TEST_F(ShotAcceptance, OnlyTheFirstFailureSetsTheAcceptanceStatus) {
    // A failed white shot, then a failed blemish verdict: still 2.
    CCameraCalibrationPC& cal = Calibration();
    const std::vector<std::uint16_t> bad = WhiteShot(20000, 21500, 18500, 20000);
    cal.blemishState.counters[2] = 3001;
    EXPECT_FALSE(cal.CheckWhiteShot(bad.data()));
    std::int32_t status = 0;
    cal.GetAcceptanceStatus(&status);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(cal.blemishState.verdict, 0);
    // A good white shot with a failed verdict: 1.
    cal.acceptanceStatus = 0;
    const std::vector<std::uint16_t> good = WhiteShot(20000, 20000, 20000, 20000);
    EXPECT_FALSE(cal.CheckWhiteShot(good.data()));
    cal.GetAcceptanceStatus(&status);
    EXPECT_EQ(status, 1);
}

TEST_F(ShotAcceptance, TheExposureLimitsFollowTheSensitivity) {
    struct Case {
        double sensitivity, ratio;
        std::uint16_t level;
        bool ok;
    } cases[] = {
        {1.0, 0.9, 60000, true}, {1.0, 0.91, 60000, false}, {0.5, 0.96, 62000, true},
        {0.5, 0.961, 62000, false}, {1.0, 0.15, 10500, true}, {1.0, 0.149, 10500, false},
        // Inside the limits, but the levels do not match the ratios.
        {1.0, 0.5, 60000, false},
    };
    CCameraCalibrationPC& cal = Calibration();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sensitivity << " " << c.ratio);
        cal.sensitivity = c.sensitivity;
        cal.exposureRatios[0] = {c.ratio, c.ratio, c.ratio};
        cal.shotLevels = {c.level, c.level, c.level, c.level};
        std::uint8_t flag = 1;
        EXPECT_EQ(cal.IsExposureLevelOk(&flag), c.ok);
        EXPECT_EQ(flag, c.ok ? 1 : 0);
    }
    EXPECT_EQ(LogLinesWith("IsExposureLevelOk(failed) 0.15000 0.90000 0.80000 [60000 60000 60000 60000]"), 2);
    EXPECT_EQ(LogLinesWith("IsExposureLevelOk(failed) 0.30000 0.96000 0.80000 [62000 62000 62000 62000]"), 1);
    // The ratios outside the limits are told by the shot procedure's light level validation.
    EXPECT_EQ(LogLinesWith("Invalid exposure level 0 "), 3);
    EXPECT_EQ(LogLinesWith("Invalid exposure level 0 0.96100/0.96100/0.96100  min=0.30000/0.30000/0.30000  "
                           "max=0.96000/0.96000/0.96000"),
              1);
    // While dark frames are counted every exposure passes.
    cal.darkFrameCount = 1;
    EXPECT_TRUE(cal.IsExposureLevelOk(nullptr));
}

TEST_F(ShotAcceptance, StatusTextsBlackTimeAndAdcCodes) {
    CCameraCalibrationPC& cal = Calibration();
    std::string text = "unchanged";
    cal.shotStatus = 0;
    EXPECT_FALSE(cal.GetShotStatusText(&text));
    EXPECT_EQ(text, "unchanged");
    const char* const expected[] = {"Cancelled", "Sync. column error", "CCD board to link board error",
                                    "Back to bank error", "Too high variation", "Zero underflow", "Zero underflow",
                                    "Error", "Error"};
    for (int status = 1; status <= 9; ++status) {
        cal.shotStatus = status;
        EXPECT_TRUE(cal.GetShotStatusText(&text));
        EXPECT_EQ(text, expected[status - 1]) << status;
    }

    // Type 7, sensor of the third generation.
    for (const auto& [code, valid] : std::vector<std::pair<int, bool>>{{75, false}, {76, true}, {219, true}, {220, false}}) {
        cal.adcGainCode = static_cast<std::uint16_t>(code);
        EXPECT_EQ(cal.IsAdcGainCodeValid(), valid) << code;
    }
    m_calibration.reset();
    // Type 7 with the fourth-generation sensor.
    CCameraCalibrationPC& later = Calibration(kBackLater, 8);
    for (const auto& [code, valid] : std::vector<std::pair<int, bool>>{{50, false}, {51, true}, {499, true}, {500, false}}) {
        later.adcGainCode = static_cast<std::uint16_t>(code);
        EXPECT_EQ(later.IsAdcGainCodeValid(), valid) << code;
    }
    m_calibration.reset();

    // A type-3 back (factor 1): the longest white level pair of 100 becomes 125.
    CCameraCalibrationPC& calvex = Calibration(kBackCalvex, 0);
    calvex.lightRecords[kLightWhite] = {20, 80, 10, 0, 0, 0};
    calvex.ComputeBlackIntegrationTime();
    EXPECT_EQ(calvex.integrationTime, 125u);
    calvex.lightRecords[kLightWhite] = {20, 80, 400, 0, 0, 0};
    calvex.ComputeBlackIntegrationTime();
    EXPECT_EQ(calvex.integrationTime, 420u);
}

TEST_F(ShotAcceptance, ChannelRatiosAreHeldNearTheirTargets) {
    CCameraCalibrationPC& cal = Calibration();
    cal.lightRecords[kLightLevels] = {0, 100, 100, 100, 100, 100};
    cal.exposureRatios[0] = {0.6, 0.4, 0.3};
    const double targets[3] = {0.5, 0.4, 0.4};
    cal.ResetLightAdjustment();
    cal.AdjustChannelRatios(targets);
    // Red was above 1.1 x its target, blue below 0.9 x its target.
    EXPECT_DOUBLE_EQ(cal.exposureRatios[0][0], 0.55);
    EXPECT_DOUBLE_EQ(cal.exposureRatios[0][1], 0.4);
    EXPECT_DOUBLE_EQ(cal.exposureRatios[0][2], 0.36);
    EXPECT_FLOAT_EQ(cal.lightRecords[kLightLevels][1], 100 * 0.55 / 0.6);
    EXPECT_FLOAT_EQ(cal.lightRecords[kLightLevels][2], 100);
    EXPECT_FLOAT_EQ(cal.lightRecords[kLightLevels][3], 100 * 0.36 / 0.3);
    EXPECT_FLOAT_EQ(cal.lightRecords[kLightLevels][4], 100 * 1.3 / 1.31);
    EXPECT_FLOAT_EQ(cal.lightRecords[kLightLevels][5], 100 * 1.3 / 1.31);
    EXPECT_TRUE(cal.IsLightAdjustmentValid());
    cal.exposureRatios[0] = {0.05, 0.4, 0.4};
    cal.AdjustChannelRatios(targets);
    EXPECT_FALSE(cal.IsLightAdjustmentValid());
}

}  // namespace shot_acceptance_test
