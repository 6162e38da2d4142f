#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pipeline/CameraPixelCorrection.h"
#include "kernels/XMLLut.h"
#include "pipeline/RawColorCorrection.h"
#include "pipeline/RawColorParams.h"
#include "pipeline/ColorTempConversion.h"
#include "settings/CameraPreferences.h"

namespace {

class CameraPixelColorTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_preferences.fColorMethod = 1;
        SetCameraPreferences(&m_preferences);
    }
    void TearDown() override {
        SetCameraPreferences(nullptr);
        ReleaseRawColorParams();
    }
    CCameraPreferences m_preferences;
};

} // namespace

TEST_F(CameraPixelColorTest, ColourCorrectionRunsBeforeTheShift) {
    CCameraPixelCorrection correction(8, 0);
    ASSERT_NE(correction.GetColorCorrection(), nullptr);
    EXPECT_DOUBLE_EQ(correction.GetColorCorrection()->GetColorTemperature(), 5000);
    correction.SetGains(1.0, 1.0, 1.0);
    const std::uint16_t source[6] = {30000, 20000, 10000, 500, 40000, 900};
    std::uint16_t out[6];
    correction.Apply(source, out, 2);

    // The same pixels through a correction of its own, then shifted.
    auto reference = CRawColorCorrection::Create(8, 0, 5000, 50);
    std::uint16_t expected[6];
    reference->CorrectLine(expected, source, 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i] >> 2) << i;
    EXPECT_NE(out[0], source[0] >> 2);

    // Without colour correction (mode 2) only gains and the shift remain.
    correction.SetCorrectionMode(CRawColorCorrection::eOverrideNoCorrection);
    correction.Apply(source, out, 2);
    EXPECT_EQ(out[0], 30000 >> 2);
    EXPECT_EQ(out[4], 40000 >> 2);
}

TEST_F(CameraPixelColorTest, FilmCurveFactorAppliesWithAFilmCurve) {
    m_preferences.fColorMethod = 4;
    CCameraPixelCorrection correction(8, 0);
    const std::uint16_t source[3] = {1000, 2000, 3000};
    std::uint16_t out[3];
    correction.SetFilmCurve(2, 2.0f);
    correction.Apply(source, out, 1);
    EXPECT_EQ(out[0], 2000 >> 2);
    correction.SetFilmCurve(0, 2.0f);
    EXPECT_EQ(correction.GetColorCorrection()->m_filmCurveType, 0);
    correction.Apply(source, out, 1);
    EXPECT_EQ(out[0], 1000 >> 2);
}

TEST_F(CameraPixelColorTest, TemperatureReachesTheColourCorrection) {
    CCameraPixelCorrection correction(8, 0);
    correction.SetColorTemperature(4000, 0);
    EXPECT_DOUBLE_EQ(correction.GetColorCorrection()->GetColorTemperature(), 4000);
    const double* gains = correction.GetGains();
    CColorTempConversion identity;
    double expected[3];
    identity.ColorTempToGains(4000, 0.0, expected);
    EXPECT_DOUBLE_EQ(gains[0], expected[0]);
    EXPECT_DOUBLE_EQ(gains[2], expected[2]);

    // Gains hand their temperature on.
    correction.SetGains(expected[0], expected[1], expected[2]);
    std::int32_t kelvin = 0;
    double duv = 0;
    identity.GainsToColorTemp(expected, false, &kelvin, &duv);
    EXPECT_DOUBLE_EQ(correction.GetColorCorrection()->GetColorTemperature(), kelvin);
}

TEST_F(CameraPixelColorTest, SetCameraLoadsTheCameraMatrix) {
    auto lut = std::make_unique<CXMLLut>();
    lut->m_mf[0] = 0.5;
    lut->m_vf[2] = 2.0;
    GetRawColorParams()->AddLut(MakeRawColorKey(9, 4), std::move(lut));
    CCameraPixelCorrection correction(8, 0);
    correction.SetCamera(9, 4);
    EXPECT_EQ(correction.GetSensorType(), 9);
    correction.SetColorTemperature(5000, 0);
    const double matrix[9] = {0.5, 0, 0, 0, 1, 0, 0, 0, 2};
    CColorTempConversion camera(matrix);
    double expected[3];
    camera.ColorTempToGains(5000, 0.0, expected);
    EXPECT_DOUBLE_EQ(correction.GetGains()[0], expected[0]);
    EXPECT_DOUBLE_EQ(correction.GetGains()[2], expected[2]);
}

// Below an exposure of 1 a sample is clipped at full scale with the gains alone and only
// then darkened; with the enabled flag clear the pixels pass as they are, without the shift.
TEST_F(CameraPixelColorTest, ShortExposureClipsBeforeDarkeningAndDisabledCopies) {
    CCameraPixelCorrection correction(8, 0);
    correction.SetCorrectionMode(CRawColorCorrection::eOverrideNoCorrection);
    correction.SetGains(2.0, 1.0, 1.0);
    correction.SetExposure(0.5);
    const std::uint16_t source[3] = {40000, 40000, 1001};
    std::uint16_t out[3];
    correction.Apply(source, out, 1);
    EXPECT_EQ(out[0], 8191);          // min(65535, 80000) x 0.5 = 32767, shifted
    EXPECT_EQ(out[1], 20000 >> 2);    // 40000 x 0.5
    EXPECT_EQ(out[2], 500 >> 2);      // 1001 x 0.5 truncated

    correction.SetFlag(0);
    correction.Apply(source, out, 1);
    EXPECT_EQ(out[0], 40000);
    EXPECT_EQ(out[2], 1001);
}
