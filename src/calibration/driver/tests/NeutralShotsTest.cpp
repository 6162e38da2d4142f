// Neutral gains of a type-5 back: measured, stored in the record and its file with a new
// checksum, and the file image written into the back's flash padded to its full size.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "calibration/records/SensorCalibration3884.h"
#include "testing/SimulatedBackSensor.h"

namespace neutral_shots_test {

class NeutralShots : public CalibrationRig {
protected:
    CCameraCalibrationPC& Ready() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLeica);
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->SetAdcCodes(0, 50);
        // Red gives half its neutral level, green and blue exactly theirs.
        m_sensor->SetResponse(0, 1, 38933.0 / 2 / (120.0 * 350.0));
        m_sensor->SetResponse(1, 2, 41193.0 / (350.0 * 350.0));
        m_sensor->SetResponse(2, 2, 41193.0 / (350.0 * 350.0));
        m_sensor->SetResponse(3, 3, 47033.0 / (240.0 * 350.0));
        m_sensor->Attach(*m_back, kBackLeica);
        m_sensor->SetLightSource([this] {
            const auto& l = m_calibration->lightRecords[kLightLevels];
            return std::array<double, 6>{0, l[1], l[2], l[3], l[4], 0};
        });
        cal.noBlackBox = 1;
        for (int c = 9; c <= 13; ++c)
            cal.lightParameters[std::size_t(c)] = 1.0f;
        std::strcpy(cal.calibrationFileName.data(), "Back5.cal");
        return cal;
    }
    std::unique_ptr<CSimulatedBackSensor> m_sensor;
};

TEST_F(NeutralShots, GainsGoToTheRecordTheFileAndThePaddedFlash) {
    CCameraCalibrationPC& cal = Ready();
    ASSERT_NE(cal.backRecord528, nullptr);
    WriteItem("Back5.cal", std::string(600, '\x11'));
    CCameraBackParams params;
    ASSERT_TRUE(cal.NeutralShots(params, 3));
    const auto& h = cal.backRecord528->header;
    // Divided by the smallest gain, which becomes 1.0 (8192 at shift 13); red, lit at half its
    // neutral level, needs the most.
    EXPECT_EQ(std::min({h.gainMatrix[0], h.gainMatrix[1], h.gainMatrix[2]}), 8192);
    EXPECT_GT(h.gainMatrix[0], 1.4 * 8192);
    EXPECT_EQ(h.gainMatrix[6], h.gainMatrix[0]);
    EXPECT_EQ(h.gainMatrix[8], h.gainMatrix[2]);

    const std::string file = ReadItem("Back5.cal");
    ASSERT_EQ(file.size(), 600u);
    EXPECT_EQ(file.substr(0, 4), "GAIN");
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < file.size(); ++i)
        if (i != 66 && i != 67)
            sum = std::uint16_t(sum + std::uint8_t(file[i]));
    EXPECT_EQ(std::uint8_t(file[66]) | std::uint8_t(file[67]) << 8, sum);
    EXPECT_EQ(file[599], '\x11');

    const std::vector<std::uint8_t>& flash = m_back->Buffer(138);
    ASSERT_GE(flash.size(), 32768u);
    EXPECT_EQ(std::memcmp(flash.data(), file.data(), file.size()), 0);
    EXPECT_TRUE(std::all_of(flash.begin() + 600, flash.begin() + 32768, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(LogLinesWith("NAND Flash updated"), 1);
}

TEST_F(NeutralShots, WithoutTheCalibrationFileNothingIsWritten) {
    CCameraCalibrationPC& cal = Ready();
    CCameraBackParams params;
    EXPECT_FALSE(cal.NeutralShots(params, 3));
    EXPECT_TRUE(m_back->Buffer(138).empty());
}

} // namespace neutral_shots_test
