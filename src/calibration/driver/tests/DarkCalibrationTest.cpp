// Dark calibration on a simulated back: the shots saved to items and calculated from them,
// the initial-shot form, and the limits of extreme black pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/storage/SamplePacking.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40ColorCalibration.h"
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

// A type-3 back's single dark shot goes into its colour record, which the finishing step
// stores as "Curves": the readout size, the back's serial, no black box, the integration time
// and the mean level before the frame; on a sensor of kind 4 the frame is packed to 14 bits in
// the record while the dark frame itself stays whole.
TEST_F(DarkCalibration, ATypeThreeDarkShotFillsTheColourRecord) {
    {
        CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
        const int ccd = cal.CcdType();
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        layout.syncColumn = true;
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->Attach(*m_back, kBackCalvex);
        m_back->SetStatusTimeline({{0, 1, 3, 0}});
        m_sensor->SetBlack(1100);
        m_sensor->SetLightSource([] { return std::array<double, 6>{}; });
        cal.noBlackBox = 1;
        ASSERT_NE(cal.colourRecord, nullptr);
        ASSERT_TRUE(cal.DarkCalibration(0)) << cal.LogLines().back();
        const std::size_t samples = cal.FrameSamples();
        const std::vector<std::uint16_t> dark(cal.darkFrame, cal.darkFrame + samples);
        ASSERT_GT(dark[samples / 2], 0);
        ASSERT_TRUE(cal.WriteColourRecord());
        const std::string item = ReadItem("Curves");
        std::vector<std::uint16_t> frame(samples);
        CK40ColorCalibrationRecord back;
        InitColorCalibrationRecord(back);
        back.samples = frame.data();
        back.sampleCapacity = frame.size();
        // (decoded whole; the simulated sensor's size is none of the calibration frames', which
        // the decoder reports)
        ASSERT_GE(item.size(), std::size_t{ColorCalibrationSize(cal.colourRecord->stored)});
        DecodeColorCalibrationRecord(back, reinterpret_cast<const std::uint8_t*>(item.data()), item.size());
        EXPECT_EQ(back.version, 2);
        EXPECT_EQ(back.parameter, 0);  // no black box
        EXPECT_EQ(back.width, cal.sensorGeometry.refWidth);
        EXPECT_EQ(back.height, cal.sensorGeometry.refHeight);
        EXPECT_EQ(back.backSerial, cal.backHW->GetSerialNumber());
        EXPECT_NE(back.backSerial, 0u);
        EXPECT_EQ(back.sampleValues[0], 15000);
        EXPECT_EQ(back.sampleValues[1], cal.levelSum / std::max<std::uint32_t>(cal.levelCount, 1));
        EXPECT_EQ((back.flags & CK40ColorCalibrationRecord::kPackedFlag) != 0, ccd == 4);
        std::vector<std::uint16_t> expected = dark;
        if (ccd == 4)
            PackSamplesTo14Bit(expected.data(), expected.size());
        const std::size_t words = ccd == 4 ? samples * 14 / 16 : samples;
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(words), frame.begin()));
        EXPECT_TRUE(std::equal(dark.begin(), dark.end(), cal.darkFrame));
    }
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
