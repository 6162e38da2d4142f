// A whole calibration run on the simulated type-7 back: start, continue, finish, finalize and
// the write into the back's flash.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "settings/Progress.h"
#include "testing/SimulatedBackSensor.h"

namespace calibration_run_test {

class CalibrationRun : public CalibrationRig {};

// Stops in the finish until the transfer and diffusion calibration has its tiled diffusion
// measurement ("Tiled diffusion measurement not available").
TEST_F(CalibrationRun, DISABLED_StartToWrite) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
    const int left = layout.left, top = layout.top;
    CSimulatedBackSensor sensor(layout);
    sensor.Attach(*m_back, kBackLater);
    sensor.SetLightSource([&sensor, this] {
        const CCameraCalibration& c = *m_calibration;
        sensor.SetAdcCodes(c.adcGainCode, c.adcOffsetCode);
        const bool white = (c.shotFlags & 0xB00u) == 0xB00u;
        const LightRecord& record = c.lightRecords[white ? kLightWhite : kLightLevels];
        std::array<double, 6> lights{};
        for (int i = 1; i < 6; ++i) lights[std::size_t(i)] = record[std::size_t(i)] * (white ? 15.0 : 1.0);
        return lights;
    });
    const double levels[4] = {20, 30, 30, 25};
    for (int b = 0; b < 4; ++b)
        for (int light = 1; light <= 5; ++light) sensor.SetResponse(b, light, levels[b] / 4000.0);
    cal.noBlackBox = 1;
    std::fill(cal.gainFrame, cal.gainFrame + cal.FrameSamples(), std::uint16_t{0x8000});
    sensor.AddHotPixel(left + 40, top + 30);
    sensor.AddBrightColumn(left + 100);
    cal.adjustAdc = 1, cal.adjustLight = 0, cal.useLightBox = 0, cal.calculateCurves = 0;
    cal.blackShotPreference = 1, cal.blackShotCount = 1, cal.extraBlackShotCount = 0;
    CCameraBackParams params;
    params.backType = 4;
    auto log = [this] {
        std::string text;
        for (const std::string& line : m_calibration->LogLines()) text += line + "\n";
        return text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
    };
    ASSERT_TRUE(cal.StartCalibration("Unit7", params, false)) << log();
    ASSERT_TRUE(cal.ContinueCalibration()) << log();
    ASSERT_TRUE(cal.FinishCalibration(1, 0, false)) << log();
    ASSERT_TRUE(cal.FinalizeCalibration(params, 1, false, false)) << log();
    m_back->ValidateAfterReboot(20000);
    CProgress progress;
    ASSERT_EQ(cal.WriteToBack(&progress, false, false, true, false), 0) << log();
}

} // namespace calibration_run_test
