#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "raw/corrections/BayerChannelMeans.h"
#include "settings/CameraPreferences.h"
#include "testing/SimulatedBackSensor.h"

namespace light_adjust_test {

// A type-7 back with a test-driven light box: `m_lights` answers every exposure, and the row
// profile gives the light box's gradient.
class LightAdjust : public CalibrationRig {
protected:
    CCameraCalibrationPC& Ready() {
        UsePreferences(false);
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        CSimulatedBackSensor::SLayout layout;
        layout.width = cal.RowLength();
        layout.height = cal.RowCount();
        cal.GetActiveArea(&m_top, &layout.left, &m_bottom, &layout.right);
        layout.top = m_top, layout.bottom = m_bottom;
        m_sensor = std::make_unique<CSimulatedBackSensor>(layout);
        m_sensor->SetAdcCodes(0, 50);
        m_sensor->SetIntegration(100);
        m_sensor->Attach(*m_back, kBackLater);
        m_sensor->SetLightSource([this] {
            const LightRecord& l = m_calibration->lightRecords[kLightLevels];
            m_shotLights.push_back({l[0], l[1], l[2], l[3], l[4], l[5]});
            m_levelGainDuringShot.push_back(GetCameraPreferences()->fLevelGainCorrection);
            return std::array<double, 6>{0, l[1], l[2], l[3], l[4], l[5]};
        });
        cal.noBlackBox = 1;
        cal.progressCallback = &LightAdjust::Progress;
        cal.progressContext = this;
        return cal;
    }
    static bool Progress(void* context, int, const char* text) {
        auto* self = static_cast<LightAdjust*>(context);
        return text != nullptr && self->m_cancelAt == text;
    }
    // The light box's gradient: dark (a quarter) above the edge row that `edgeOf` gives for the
    // current light channel 0, full 200 rows below it.
    void Gradient(std::function<int(double)> edgeOf) {
        m_sensor->SetRowProfile([this, edgeOf](int row) {
            const int edge = edgeOf(m_calibration->lightRecords[kLightLevels][0]);
            if (row < edge) return 0.25;
            if (row >= edge + 200) return 1.0;
            return 0.25 + 0.75 * (row - edge) / 200.0;
        });
        for (int b = 0; b < 4; ++b) m_sensor->SetResponse(b, 2, 40000.0 / (65535.0 * 100.0));
    }

    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    int m_top = 0, m_bottom = 0;
    std::vector<std::array<double, 6>> m_shotLights;
    std::vector<bool> m_levelGainDuringShot;
    std::string m_cancelAt;
};

TEST_F(LightAdjust, TheWhiteShotMeasuresTheCleanBlocksWithoutTheLevelGain) {
    CCameraCalibrationPC& cal = Ready();
    cal.lightRecords[kLightWhite] = {0, 1, 0, 0, 0, 0};
    const double levels[4] = {13107, 26214, 19661, 6554};  // 20 %, 40 %, 30 %, 10 % of full scale
    for (int b = 0; b < 4; ++b) m_sensor->SetResponse(b, 1, levels[b] / 100.0);
    cal.integrationTime = 100;
    std::fill(cal.gainFrame, cal.gainFrame + cal.FrameSamples(), std::uint16_t{0x8000});  // unit gain
    ASSERT_TRUE(cal.AdjustLight(true, 0, 1000));
    // A dark shot, then the white light with the level gain off only for that shot.
    ASSERT_EQ(m_shotLights.size(), 2u);
    EXPECT_EQ(m_shotLights[0][1], 0.0);
    EXPECT_EQ(m_shotLights[1][1], 1.0);
    EXPECT_EQ(m_levelGainDuringShot, (std::vector<bool>{true, false}));
    EXPECT_TRUE(GetCameraPreferences()->fLevelGainCorrection);
    // Red, the greens' mean and blue of the shot as fractions of full scale.
    const std::array<double, 3>& r = cal.exposureRatios[0];
    // (the clean blocks: the light field away from the area's darker border)
    std::uint16_t m[4] = {};
    const int cy = cal.RowCount() / 2, cx = cal.RowLength() / 2;
    MeasureBayerChannelMeans(m, cy - 100, cx - 100, cy + 100, cx + 100, nullptr, cal.workFrame, cal.RowLength());
    EXPECT_GT(m[1], m[0]);
    EXPECT_NEAR(r[0], m[0] / 65535.0, 0.0003);
    EXPECT_NEAR(r[1], (m[1] + m[2]) / 131070.0, 0.0003);
    EXPECT_NEAR(r[2], m[3] / 65535.0, 0.0003);
    char line[64];
    std::snprintf(line, sizeof line, "Adjust Light Level   = %.1f/%.1f/%.1f W", r[0] * 100, r[1] * 100, r[2] * 100);
    EXPECT_EQ(LogLinesWith(line), 1);

    // A cancel at the start shoots nothing.
    m_cancelAt = "Adjust light";
    EXPECT_FALSE(cal.AdjustLight(false, 0, 1000));
    EXPECT_EQ(m_shotLights.size(), 2u);
}

TEST_F(LightAdjust, TheGradientIsMovedUntilItsEdgeLiesNearTheTop) {
    struct Case {
        const char* name;
        std::function<int(int top, int height, double light0)> edgeOf;
        std::vector<double> lights;  // light channel 0 of each shot
        bool ok;
    };
    const std::vector<Case> cases = {
        // 400 rows down at once: accepted (the edge is the last band before the rise).
        {"near", [](int top, int, double l) { return top + static_cast<int>(2 * l); }, {200}, true},
        // 150 rows down: 100 more light moves it to 250.
        {"close", [](int top, int, double l) { return top + static_cast<int>(l) - 50; }, {200, 300}, true},
        // Far below an eighth of the area: moved up by a quarter of its distance past a sixteenth.
        {"far",
         [](int top, int height, double l) { return top + static_cast<int>(l * (height / 8 + 300) / 200); },
         {200, -1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCameraCalibrationPC& cal = Ready();
        const int top = m_top, height = m_bottom - m_top;
        Gradient([&c, top, height](double l) { return c.edgeOf(top, height, l); });
        int edge = -1;
        EXPECT_EQ(cal.FindGradientEdge(0, 1000, false, &edge), c.ok);
        ASSERT_EQ(m_shotLights.size(), c.lights.size());
        for (std::size_t i = 0; i < c.lights.size(); ++i) {
            EXPECT_EQ(m_shotLights[i][2], 65535.0);
            if (c.lights[i] >= 0) {
                EXPECT_EQ(m_shotLights[i][0], c.lights[i]) << i;
            }
            if (c.lights[i] < 0) {
                EXPECT_LT(m_shotLights[i][0], 200.0) << i;
            }
        }
        if (c.ok) {
            const int expected = c.edgeOf(top, height, m_shotLights.back()[0]) - 20;
            EXPECT_NEAR(edge, expected, 40);
            EXPECT_GE(edge - top, 200);
            EXPECT_LE(edge - top, height / 8);
        }
        m_shotLights.clear();
        m_calibration.reset();
    }
    // A light that only falls down the sensor has no edge.
    CCameraCalibrationPC& cal = Ready();
    Gradient([](double) { return 0; });
    const int top = m_top, height = m_bottom - m_top;
    m_sensor->SetRowProfile([top, height](int row) { return 1.0 - 0.7 * (row - top) / height; });
    int edge = -1;
    EXPECT_FALSE(cal.FindGradientEdge(0, 1000, false, &edge));
    EXPECT_EQ(m_shotLights.size(), 1u);
    EXPECT_EQ(LogLinesWith("FindGradientEdge: no edge"), 1);
}

TEST_F(LightAdjust, ACancelDuringTheBandScanEndsTheSearch) {
    CCameraCalibrationPC& cal = Ready();
    Gradient([this](double l) { return m_top + static_cast<int>(2 * l); });
    m_cancelAt = "Find gradient edge";
    int edge = -1;
    EXPECT_FALSE(cal.FindGradientEdge(0, 1000, true, &edge));
    EXPECT_EQ(m_shotLights.size(), 1u);
    EXPECT_EQ(edge, -1);
    EXPECT_EQ(LogLinesWith("Shoot RAW linearity"), 1);
}

}  // namespace light_adjust_test
