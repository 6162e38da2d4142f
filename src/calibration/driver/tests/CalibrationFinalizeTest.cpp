// The steps around the final shots: the ADC check light levels, the lens profile, the stored
// sensitivity codes and the CCD-type-6 update that needs a version-13 record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/GainCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "calibration/records/CalibrationWriter.h"
#include "camera/storage/CalibrationRecord.h"

namespace calibration_finalize_test {

class CalibrationFinalize : public CalibrationRig {
protected:
    static std::string Sensitivity(std::uint32_t format, std::uint32_t gain, std::uint32_t offset) {
        std::string bytes;
        for (std::uint32_t w : {format, gain, offset, 1000000u})
            for (int i = 0; i < 4; ++i)
                bytes.push_back(static_cast<char>(w >> (8 * i)));
        return bytes;
    }
};

TEST_F(CalibrationFinalize, AdcCheckLevelsOfAType7Back) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    cal.exposureScale = 1.0f;
    const struct {
        int variant;
        LightRecord levels;
        std::uint32_t integration;
    } cases[] = {{1, {0, 306, 739, 320, 0, 0}, 188}, {0, {0, 195, 586, 390, 586, 0}, 170}};
    for (const auto& c : cases) {
        cal.variantFlag = std::uint8_t(c.variant);
        cal.SetAdcCheckLevels();
        EXPECT_EQ(cal.lightRecords[kLightLevels], c.levels) << c.variant;
        EXPECT_EQ(cal.integrationTime, c.integration) << c.variant;
    }
}

TEST_F(CalibrationFinalize, LensProfileHasAPointEveryMillimetre) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    SensorGeometry& g = cal.sensorGeometry;
    g.sizeMm[0] = 36.0, g.sizeMm[1] = 24.0;
    g.compactWidth = g.width, g.compactHeight = g.height;
    const LensProfile profile = cal.BuildLensProfile();
    ASSERT_EQ(profile.points.size(), 21u);
    const auto centre = std::uint16_t(16384 / cal.RelativeIllumination(0, 0));
    EXPECT_EQ(profile.points[0][0], centre);
    EXPECT_EQ(profile.points[0][2], centre);
    EXPECT_EQ(profile.step, 1000);
}

TEST_F(CalibrationFinalize, StoredSensitivityCodes) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    CCameraBackParams params;
    params.SetCodes(350, 180);
    WriteItem("Sensitivity.bin", Sensitivity(2, 400, 190));
    EXPECT_FALSE(cal.ReadSensitivityCodes(params));
    WriteItem("Sensitivity.bin", Sensitivity(1, 350, 180));
    EXPECT_TRUE(cal.ReadSensitivityCodes(params));
    EXPECT_EQ(LogLinesWith("ADC counts set back"), 0);
    WriteItem("Sensitivity.bin", Sensitivity(1, 400, 190));
    EXPECT_TRUE(cal.ReadSensitivityCodes(params));
    EXPECT_EQ(LogLinesWith("ADC counts set back to Gain=400(from 350) Ofs=190(from 180)"), 1);
    std::uint16_t gain = 0, offset = 0;
    params.GetCodes(&gain, &offset);
    EXPECT_EQ(gain, 400);
    EXPECT_EQ(offset, 190);
    WriteItem("Sensitivity.bin", Sensitivity(1, 400, 190).substr(0, 15));
    EXPECT_FALSE(cal.ReadSensitivityCodes(params));
}

TEST_F(CalibrationFinalize, Ccd6UpdateOnlyReadsAnOlderRecord) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 6);
    cal.calibrationRecord->header.version = 12;
    std::strcpy(cal.calibrationFileName.data(), "ReadBack.ccd");
    WriteItem("ReadBack.ccd", std::string(2000, 'r'));
    const std::size_t shots = m_back->CommandsWithOpcode(0xE1).size();
    CCameraBackParams params;
    EXPECT_TRUE(cal.UpdateCalibrationInBack(nullptr, params));
    EXPECT_EQ(m_back->CommandsWithOpcode(0xE1).size(), shots);
    EXPECT_EQ(ReadItem("ReadBack.ccd"), std::string(2000, 'r'));
    EXPECT_TRUE(m_back->CommandsWithOpcode(0xD0).empty());
}

// The stored dark data follow the record: the dark row rewritten into the calibration file,
// both checksums still summing the whole file; a file that cannot be read changes nothing.
TEST_F(CalibrationFinalize, RefreshedDarkDataGoIntoTheCalibrationFile) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    CalibrationRecord& record = *cal.calibrationRecord;
    record = CalibrationRecord{};
    InitCalibrationRecord(&record, 3);
    record.header.version = 14;
    record.header.width = 64;
    record.header.height = 16;
    record.header.blackTopRowCount = 0;
    record.header.packedGainBase = 0;
    record.blackRows.assign(64 * 16, 3);
    record.gainRows.assign(64 * 16, 31000);
    record.darkRow.assign(64, 5);
    record.linearityPoints = {0, 0, 65535, 65535};
    std::vector<std::uint8_t> stored(1 << 20);
    stored.resize(WriteCalibrationRecord(&record, stored.data(), stored.size(), nullptr));
    ASSERT_GT(stored.size(), 512u);
    std::strcpy(cal.calibrationFileName.data(), "Back_x.ccd");
    WriteItem("Back_x.ccd", std::string(stored.begin(), stored.end()));
    record.darkRow.assign(64, -7);
    EXPECT_TRUE(cal.RefreshStoredDarkData());
    const std::string file = ReadItem("Back_x.ccd");
    const std::vector<std::uint8_t> bytes(file.begin(), file.end());
    ASSERT_GE(bytes.size(), std::size_t(record.header.darkRowOffset) + 128);
    // Stored over 2048: -7 is 0x07F9 (it was 0x0805).
    EXPECT_EQ(bytes[record.header.darkRowOffset], 0xF9);
    EXPECT_EQ(bytes[record.header.darkRowOffset + 1], 0x07);
    EXPECT_EQ(record.header.storedChecksum, CalibrationChecksum(bytes.data(), bytes.size()));

    std::strcpy(cal.calibrationFileName.data(), "Missing.ccd");
    EXPECT_TRUE(cal.RefreshStoredDarkData());
    EXPECT_FALSE(std::filesystem::exists(cal.ItemPath("Missing.ccd")));
}

} // namespace calibration_finalize_test
