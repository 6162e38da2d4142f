#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "testing/SimulatedBackSensor.h"

namespace green_shot_test {

// A type-7 back whose sensor sees the calibration's light levels at every exposure (in place of
// the light box); only its green pixels answer the green light.
class GreenShot : public CalibrationRig {
protected:
    CCameraCalibrationPC& Ready(double greenResponse, double redBlueResponse = 0.0) {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->SetAdcCodes(0, 50);
        m_sensor->SetResponse(1, 2, greenResponse);
        m_sensor->SetResponse(2, 2, greenResponse);
        m_sensor->SetResponse(0, 2, redBlueResponse);
        m_sensor->SetResponse(3, 2, redBlueResponse);
        m_sensor->Attach(*m_back, kBackLater);
        m_firstLight.reset();
        m_sensor->SetLightSource([this] {
            const LightRecord& l = m_calibration->lightRecords[kLightLevels];
            const std::array<double, 6> now{0, l[1], l[2], l[3], l[4], l[5]};
            if (!m_firstLight) m_firstLight = now;
            // A frozen light box keeps the light of the first shot.
            return m_frozen ? *m_firstLight : now;
        });
        for (int c = 9; c <= 12; ++c) cal.lightParameters[static_cast<std::size_t>(c)] = 1.0f;
        cal.lightRatioSquared = 1.0f;
        cal.exposureScale = 1.0f;
        cal.variantFlag = 0;
        cal.noBlackBox = 1;
        return cal;
    }
    // The green response that gives `signal` counts above the pedestal at light 1600 x k with
    // the integration time of 1600 (292 ms).
    static double Response(double signal, double k) { return signal / (1600.0 * k * 292.0); }

    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    bool m_frozen = false;
    std::optional<std::array<double, 6>> m_firstLight;
};

TEST_F(GreenShot, TheGreenLightIsAdjustedUntilBothGreensAreInRange) {
    // Without a pedestal the green level of the first shot is the signal of light 1440.
    struct Case {
        double level;
        double redBlue;
        bool frozen;  // the light box does not follow the adjustment
        bool ok;
        std::uint32_t shots;
        const char* text;
    } cases[] = {
        {58000, 0, false, true, 1, nullptr},
        {62000, 0, false, true, 1, nullptr},
        {30500, 0, false, true, 2, " - too low scale=1.800"},   // G1 + G2 = 61000: k doubles
        {63500, 0, false, true, 2, " - too high scale=0.865"},  // k x 122000 / 127000
        {65000, 0, false, true, 3, " - too high scale=0.675"},  // above 64000: k x 0.75, then too low
        {58000, 0.6, false, false, 1, " - Failed (R+B)/(G1+G2) <= 2.0"},
        {400, 0, false, false, 1, " - too low"},                // G1 + G2 below 1000
        {30000, 0, true, false, 4, " - too low"},               // the fourth shot still too low
        {64500, 0, true, false, 5, " - too high"},              // the fifth shot still too high
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        CCameraCalibrationPC& cal = Ready(Response(c.level, 0.9), Response(c.level, 0.9) * c.redBlue);
        m_frozen = c.frozen;
        cal.integrationTime = 777;
        EXPECT_EQ(cal.GreenShotLevelCheck(0, 1000), c.ok);
        EXPECT_EQ(m_sensor->ShotsTaken(), c.shots);
        EXPECT_EQ(LogLinesWith("Green shot level "), static_cast<int>(c.shots));
        if (c.text != nullptr) {
            EXPECT_GE(LogLinesWith(c.text), 1);
        }
        EXPECT_EQ(cal.integrationTime, 777u);
        m_calibration.reset();
    }
}

}  // namespace green_shot_test
