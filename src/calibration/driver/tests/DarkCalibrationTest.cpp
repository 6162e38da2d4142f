// Dark calibration on a simulated back: the shots saved to items and calculated from them,
// the initial-shot form, and the limits of extreme black pixels.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/storage/CalibrationRecord.h"
#include "testing/SimulatedBackSensor.h"

namespace dark_calibration_test {

TEST(DarkCalibrationLimits, ExtremeBlackPixelsOfAMillionPixelFrame) {
    const struct {
        std::uint32_t first, second;
        bool tooMany;
    } cases[] = {{2000, 0, false}, {2001, 0, true}, {0, 10000, false}, {0, 10001, true}, {2000, 10000, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CCameraCalibration::TooManyExtremeBlackPixels(1000000, c.first, c.second), c.tooMany)
            << c.first << " " << c.second;
}

class DarkCalibration : public CalibrationRig {
protected:
    CCameraCalibrationPC& Ready(int family, int ccdType) {
        CCameraCalibrationPC& cal = MakeCalibration(family, ccdType);
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->SetAdcCodes(0, 50);
        m_sensor->Attach(*m_back, family);
        m_sensor->SetLightSource([] { return std::array<double, 6>{}; });
        cal.noBlackBox = 1;
        cal.minMaxFrames.reset(new std::uint16_t[cal.FrameSamples() * 2]());
        return cal;
    }
    int DarkItems() const {
        int n = 0;
        for (int i = 0; i < 10; ++i)
            n += std::filesystem::exists(Folder() + "/DarkCalib" + std::to_string(i) + ".raw");
        return n;
    }
    std::unique_ptr<CSimulatedBackSensor> m_sensor;
};

TEST_F(DarkCalibration, ToFileSavesSixFramesAndFromFileReadsThemWithoutShooting) {
    CCameraCalibrationPC& cal = Ready(kBackLater, 4);
    ASSERT_TRUE(cal.DarkCalibration(1));
    EXPECT_EQ(m_sensor->ShotsTaken(), 6u);
    EXPECT_EQ(DarkItems(), 6);
    EXPECT_EQ(ReadItem("DarkCalib5.raw").size(), cal.FrameSamples() * 2);
    EXPECT_EQ(cal.shotErrorStatus, 0);
    EXPECT_EQ(LogLinesWith("Extreme black pixels"), 0);

    // Calculating reads the six items, takes no shot and gives the record its dark data: the
    // dark frame against the zero-integration shots, and a dark row flat enough for the
    // profile check.
    EXPECT_TRUE(cal.DarkCalibration(2)) << cal.LogLines().back();
    EXPECT_EQ(m_sensor->ShotsTaken(), 6u);
    EXPECT_EQ(LogLinesWith("DarkCalibration(FromFile)"), 1);
    EXPECT_EQ(LogLinesWith("0 0 Extreme black pixels"), 1);
    EXPECT_EQ(LogLinesWith("HorizontalProfileCheck()"), 0);
    ASSERT_NE(cal.calibrationRecord, nullptr);
    EXPECT_EQ(cal.calibrationRecord->darkRow.size(), cal.calibrationRecord->header.width);
    EXPECT_EQ(reinterpret_cast<std::uint16_t*>(cal.calibrationRecord->blackFrame), cal.darkFrame);
    EXPECT_TRUE(cal.calibrationRecord->blackScratch.empty());

    // A missing third item fails at once.
    std::filesystem::remove(Folder() + "/DarkCalib2.raw");
    cal.shotErrorStatus = 0;
    EXPECT_FALSE(cal.DarkCalibration(2));
    EXPECT_EQ(LogLinesWith("DarkCalibration(): open DarkCalib2.raw failed"), 1);
    EXPECT_EQ(cal.shotErrorStatus, 3);
    EXPECT_EQ(m_sensor->ShotsTaken(), 6u);
    // An earlier code is kept.
    cal.shotErrorStatus = 4;
    EXPECT_FALSE(cal.DarkCalibration(2));
    EXPECT_EQ(cal.shotErrorStatus, 4);
}

TEST_F(DarkCalibration, ATypeFiveBackSavesThreeFrames) {
    CCameraCalibrationPC& cal = Ready(kBackLeica, 0);
    ASSERT_TRUE(cal.DarkCalibration(1));
    EXPECT_EQ(m_sensor->ShotsTaken(), 3u);
    EXPECT_EQ(DarkItems(), 3);
}

TEST_F(DarkCalibration, InitialFormTakesTheCheckedShotAndThreeMore) {
    CCameraCalibrationPC& cal = Ready(kBackLater, 4);
    ASSERT_TRUE(cal.DarkCalibration(3));
    EXPECT_EQ(m_sensor->ShotsTaken(), 4u);
    EXPECT_EQ(LogLinesWith("Extreme black pixels"), 0);
    EXPECT_EQ(LogLinesWith("DarkCalibrationHistogramCheck()"), 0);
}

TEST_F(DarkCalibration, BacksWithoutDarkCalibrationOnlySetTheShotState) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvexOld);
    cal.lightRecords[kLightLevels] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(cal.DarkCalibration(0));
    EXPECT_EQ(cal.integrationTime, 14880u);
    EXPECT_EQ(cal.shotFlags, 1u);
    EXPECT_EQ(cal.lightRecords[kLightLevels], (LightRecord{}));
}

} // namespace dark_calibration_test
