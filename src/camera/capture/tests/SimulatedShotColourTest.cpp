// The simulated back's colour table as the program reads it: the colour temperature
// conversion balances the back's 5000 K lamp to the lamp's own colour, the camera matrix takes
// a balanced neutral to the D50 white of the working colours, and the colour correction keeps
// the picture's neutrals neutral and its yellow yellow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/KeyCoderPC.h"
#include "kernels/ColorCorrection.h"
#include "kernels/VectorMethods.h"
#include "kernels/XMLLut.h"
#include "pipeline/ColorTempConversion.h"
#include "pipeline/RawColorCorrection.h"
#include "pipeline/RawColorParams.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "testing/SimulatedHardware.h"

namespace simulated_shot_colour_test {

namespace fs = std::filesystem;

// The back's sensor type, whose table the program looks up.
constexpr int kSensorType = 4;

class SimulatedShotColourTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCameraPreferences(&m_preferences);
        SetDebugManager(&m_debug);
        m_previousMethods = GetVectorMethods();
        m_folder = fs::temp_directory_path() / ("vantrel-sim-colours-" + std::to_string(::getpid()));
        fs::create_directories(m_folder);
        const std::string path = (m_folder / "LUTTableCalvex.xml").string();
        ASSERT_TRUE(CSimulatedHardware::WriteSensorColorTable(path));
        auto lut = std::make_unique<CXMLLut>();
        {
            CKeyCoderPC coder(path, true);
            ASSERT_TRUE(lut->Decode(coder));
        }
        GetRawColorParams()->AddLut(MakeRawColorKey(kSensorType, 0), std::move(lut));
    }
    void TearDown() override {
        SetCameraPreferences(nullptr);
        SetDebugManager(nullptr);
        SetVectorMethods(m_previousMethods);
        ReleaseRawColorParams();
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    CCameraPreferences m_preferences;
    CDebugManager m_debug;
    CVectorMethods* m_previousMethods = nullptr;
    fs::path m_folder;
};

TEST_F(SimulatedShotColourTest, TheLampIsTheBalanceOf5000KAndANeutralComesOutD50) {
    // The lamp through the sensor: red 1, green 0.7917, blue 0.6284.
    double gains[3] = {0, 0, 0};
    ColorTempToGainsForCamera(kSensorType, 0, 5000, 0.0, gains);
    EXPECT_NEAR(gains[1] / gains[0], 1.0 / 0.79170, 0.003);
    EXPECT_NEAR(gains[2] / gains[0], 1.0 / 0.62842, 0.003);
    // And back: the lamp's balance is 5000 K.
    EXPECT_NEAR(ColourValueFromGains(kSensorType, gains), 5000.0, 50.0);

    double matrix[9];
    GetCameraTemperatureMatrix(matrix, 5000, kSensorType, 0);
    const double white[3] = {0.9642, 1.0, 0.8249};
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(matrix[3 * r] + matrix[3 * r + 1] + matrix[3 * r + 2], white[r], 0.002) << r;
}

// A balanced shot (white of the picture at 36000, as the simulated shot holds it) through the
// program's normal colour correction.
TEST_F(SimulatedShotColourTest, BalancedColoursKeepTheirHues) {
    CVectorMethods methods;
    SetVectorMethods(&methods);
    m_preferences.fColorMethod = 0;
    CRawColorCorrection correction(kSensorType, 0, 5000, 50);
    ASSERT_TRUE(correction.GetColorCorrectionRecord().HasGrid());
    const std::vector<std::uint16_t> in = {36000, 36000, 36000,  // white
                                           36000, 36000, 120,    // yellow
                                           120,   120,   36000,  // blue
                                           9000,  9000,  9000};  // a grey
    std::vector<std::uint16_t> out(in.size());
    correction.CorrectLine(out.data(), in.data(), static_cast<int>(in.size() / 3));
    auto pixel = [&](int i) { return std::vector<double>{double(out[3 * i]), double(out[3 * i + 1]), double(out[3 * i + 2])}; };
    for (int i : {0, 3}) {
        const std::vector<double> p = pixel(i);
        EXPECT_EQ(p[0], p[1]) << i;
        EXPECT_EQ(p[1], p[2]) << i;
    }
    EXPECT_GT(pixel(0)[0], pixel(3)[0]);
    const std::vector<double> yellow = pixel(1);
    EXPECT_LT(std::abs(yellow[0] - yellow[1]), 0.04 * std::max(yellow[0], yellow[1]))
        << yellow[0] << " " << yellow[1] << " " << yellow[2];
    EXPECT_LT(yellow[2], 0.5 * std::min(yellow[0], yellow[1])) << yellow[2];
    const std::vector<double> blue = pixel(2);
    EXPECT_GT(blue[2], 2.0 * std::max(blue[0], blue[1])) << blue[0] << " " << blue[1] << " " << blue[2];
}

} // namespace simulated_shot_colour_test
