#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"

namespace light_presets_test {

class LightPresets : public CalibrationRig {
protected:
    // Divisors of 1 and no scaling, so that presets read back as written.
    CCameraCalibrationPC& Calibration(int family, int ccdType = 0) {
        CCameraCalibrationPC& cal = MakeCalibration(family, ccdType);
        for (int c = 9; c <= 12; ++c) cal.lightParameters[static_cast<std::size_t>(c)] = 1.0f;
        cal.lightRatioSquared = 1.0f;
        cal.exposureScale = 1.0f;
        cal.variantFlag = 0;
        return cal;
    }
    std::vector<float> Channels() const {
        const LightRecord& l = m_calibration->lightRecords[kLightLevels];
        return {l[1], l[2], l[3], l[4]};
    }
};

TEST_F(LightPresets, PresetsByBackType) {
    struct Case {
        int family, preset;
        std::vector<float> channels;
        std::uint32_t integration;
    } cases[] = {
        {kBackCalvex, 1, {30, 380, 80, 220}, 430},
        {kBackLeica, 1, {111, 109, 233, 71}, 430},
        {kBackLater, 1, {28, 260, 140, 260}, 300},
        {kBackCalvex, 2, {0, 5, 0, 0}, 33},
        {kBackLater, 8, {0, 1600, 0, 0}, 0},
        {kBackCalvex, 8, {0, 1200, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " preset " << c.preset);
        CCameraCalibrationPC& cal = Calibration(c.family, c.family == kBackLater ? 4 : 0);
        cal.integrationTime = 0;
        cal.SetLightPreset(c.preset, nullptr);
        EXPECT_EQ(Channels(), c.channels);
        EXPECT_EQ(cal.integrationTime, c.integration);
        m_calibration.reset();
    }
    // Preset 10 on a type-7 back: the integration time the largest channel needs.
    CCameraCalibrationPC& cal = Calibration(kBackLater, 4);
    std::uint32_t integration = 0;
    cal.SetLightPreset(10, &integration);
    EXPECT_EQ(Channels(), (std::vector<float>{195, 586, 390, 586}));
    EXPECT_EQ(integration, 170u);
    cal.variantFlag = 1;
    cal.SetLightPreset(10, nullptr);
    EXPECT_EQ(Channels(), (std::vector<float>{306, 739, 320, 0}));
}

TEST_F(LightPresets, ScalingRoundsSmallValuesToZeroAndLimitsLargeOnes) {
    CCameraCalibrationPC& cal = Calibration(kBackLater, 4);
    cal.exposureScale = 2.0f;
    float record[6] = {0, 0.98f, 1.0f, 200000.0f, 131068.0f, 0};
    cal.ScaleLightRecord(record, 0.0);
    EXPECT_EQ(record[1], 0.0f);     // 0.49
    EXPECT_EQ(record[2], 0.5f);
    EXPECT_EQ(record[3], 65534.0f);
    EXPECT_EQ(record[4], 65534.0f);
    // Preset 9 ignores the exposure scale; the others use it.
    cal.SetLightPreset(9, nullptr);
    EXPECT_EQ(Channels(), (std::vector<float>{5000, 5000, 5000, 5000}));
    cal.SetLightPreset(3, nullptr);
    EXPECT_EQ(Channels(), (std::vector<float>{14, 130, 70, 130}));
    // With the variant light box channel 4 is spread over the others.
    cal.exposureScale = 1.0f;
    cal.variantFlag = 1;
    float variant[6] = {0, 100, 100, 100, 100, 0};
    cal.ScaleLightRecord(variant, 1.0);
    EXPECT_FLOAT_EQ(variant[1], 123.2f);
    EXPECT_FLOAT_EQ(variant[2], 121.9f);
    EXPECT_FLOAT_EQ(variant[3], 91.7f);
    EXPECT_EQ(variant[4], 0.0f);
}

TEST_F(LightPresets, ExposureRatiosAreCheckedInclusivelyAndScanRangesClipped) {
    CCameraCalibrationPC& cal = Calibration(kBackLater, 4);
    cal.exposureRatios[1] = {0.2, 0.4, 0.3};
    EXPECT_TRUE(cal.CheckExposureRatios(1, 0.2, 0.4, 0.3, 0.2, 0.4, 0.3));
    EXPECT_FALSE(cal.CheckExposureRatios(1, 0.2, 0.41, 0.3, 0.5, 0.5, 0.5));
    EXPECT_EQ(LogLinesWith("Invalid exposure level 1 0.20000/0.40000/0.30000  min=0.20000/0.41000/0.30000  "
                           "max=0.50000/0.50000/0.50000"),
              1);
    for (const auto& [offset, first, last] : std::vector<std::tuple<int, int, int>>{{250, 235, 255}, {10, 0, 25}, {100, 85, 115}, {240, 225, 255}}) {
        int a = -1, b = -1;
        CCameraCalibration::AdcOffsetScanRange(offset, &a, &b);
        EXPECT_EQ(a, first) << offset;
        EXPECT_EQ(b, last) << offset;
    }
}

TEST_F(LightPresets, AreaNoiseLeavesBadPixelsOut) {
    CCameraCalibrationPC& cal = Calibration(kBackLater, 4);
    UseSmallGeometry(cal, 64, 48, 4, 4, 4, 4);
    std::vector<std::uint16_t> frame(64 * 48);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>(1000 + (i % 2) * 2);
    frame[20 * 64 + 20] = 30000;
    cal.SetBad(20, 20, false);
    int n = 0;
    const double noise = cal.MeasureAreaNoise(-1, frame.data(), &n);
    EXPECT_EQ(n, 56 * 40 - 1);
    EXPECT_NEAR(noise, 1.0, 0.001);
}

// The whole active area is the one the margins give, also where the geometry keeps an inner
// area: a noisy ring between the two counts.
TEST_F(LightPresets, AreaNoiseOfTheActiveAreaIgnoresTheInnerArea) {
    CCameraCalibrationPC& cal = Calibration(kBackLater, 4);
    UseSmallGeometry(cal, 64, 48, 4, 4, 4, 4);
    SensorGeometry& g = cal.sensorGeometry;
    g.areaFlags |= 0x2000;
    g.areas[13] = {8, 8, 8, 8};
    std::vector<std::uint16_t> frame(64 * 48, 1000);
    for (int y = 4; y < 44; ++y)
        for (int x = 4; x < 60; ++x)
            if (y < 8 || y >= 40 || x < 8 || x >= 56) frame[y * 64 + x] = static_cast<std::uint16_t>(x % 2 ? 1100 : 900);
    int n = 0;
    const double noise = cal.MeasureAreaNoise(-1, frame.data(), &n);
    EXPECT_EQ(n, 56 * 40);
    EXPECT_GT(noise, 10.0);
}

}  // namespace light_presets_test
