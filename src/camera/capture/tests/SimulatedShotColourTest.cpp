// The simulated back's colour table as the program reads it: the colour temperature
// conversion balances the back's 5000 K lamp to the lamp's own colour, the camera matrix takes
// a balanced neutral to the D50 white of the working colours, both roads that read the table
// (the development and a DNG reader) take the shot's bars to the film's colours, and the
// colour correction keeps the picture's neutrals neutral and its yellow yellow.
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
#include "pipeline/Matrix3x3.h"
#include "pipeline/RawColorCorrection.h"
#include "pipeline/RawColorParams.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "testing/FilmPicture.h"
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
    // The lamp through the sensor: red 1, green 0.9077, blue 0.7369.
    double gains[3] = {0, 0, 0};
    ColorTempToGainsForCamera(kSensorType, 0, 5000, 0.0, gains);
    EXPECT_NEAR(gains[1] / gains[0], 1.0 / 0.90769, 0.003);
    EXPECT_NEAR(gains[2] / gains[0], 1.0 / 0.73692, 0.003);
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

// The shot's bars through the two roads that read the back's colour table: the development
// (the temperature matrix over the white-balanced camera colours gives XYZ D50, which the
// colour engine takes to the film's D65 sRGB by its chromatic adaptation) and a DNG reader
// (the inverse camera matrix is the DNG's colour matrix; balanced by the neutral in the
// camera's colours, then the camera's colours to sRGB with rows that keep white white). Both
// give the film's colours: the sensor's colours are those the adaptation works in, so that a
// white balance in them is the same adaptation on both roads.
TEST_F(SimulatedShotColourTest, BothRoadsTakeTheShotsBarsToTheFilmsColours) {
    static constexpr double kSRGBToXyz[9] = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                             0.0721750, 0.0193339, 0.1191920, 0.9503041};
    // The colour engine's D65 to D50 adaptation (Bradford).
    static constexpr double kD65ToD50[9] = {1.0478112, 0.0228866, -0.0501270, 0.0295424, 0.9904844,
                                            -0.0170491, -0.0092345, 0.0150436, 0.7521316};
    const auto apply = [](const double* m, const double* v, double* out) {
        for (int r = 0; r < 3; ++r)
            out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
    };
    const auto linear = [](int value) {
        const double v = value / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    static constexpr int kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                        {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};

    // The camera's colours of each bar: the mean of its sites in the shot's mosaic (red at
    // even rows and columns of the sensor), above the black level.
    const std::vector<std::uint8_t> mosaic = CSimulatedHardware::ShotMosaic(CFilmPicture::MakeTestPicture());
    constexpr int kShotWidth = 4134, kLeft = 37, kTop = 28, kSide = 4080;
    double camera[8][3] = {};
    for (int bar = 0; bar < 8; ++bar) {
        double sums[3] = {0, 0, 0};
        int counts[3] = {0, 0, 0};
        const int x0 = kLeft + kSide * (8 * bar + 2) / 64, x1 = kLeft + kSide * (8 * bar + 6) / 64;
        for (int y = kTop + 200; y < kTop + 600; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::size_t at = 2 * (static_cast<std::size_t>(y) * kShotWidth + x);
                const int colour = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
                sums[colour] += (mosaic[at] << 8 | mosaic[at + 1]) - 1000;
                ++counts[colour];
            }
        for (int c = 0; c < 3; ++c)
            camera[bar][c] = sums[c] / counts[c];
    }

    // The white balance of the lamp: the program's gains for 5000 K.
    double gains[3] = {0, 0, 0};
    ColorTempToGainsForCamera(kSensorType, 0, 5000, 0.0, gains);
    double developed[9];
    GetCameraTemperatureMatrix(developed, 5000, kSensorType, 0);
    double inverse[9];
    GetCameraInverseMatrix(0, inverse, kSensorType, 0);
    // The DNG reader's camera colours to sRGB: the colour matrix over sRGB's XYZ, each row
    // scaled to sum 1, inverted.
    double cameraFromSRGB[9];
    for (int r = 0; r < 3; ++r) {
        double sum = 0.0;
        for (int c = 0; c < 3; ++c) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k)
                v += inverse[3 * r + k] * kSRGBToXyz[3 * k + c];
            cameraFromSRGB[3 * r + c] = v;
            sum += v;
        }
        for (int c = 0; c < 3; ++c)
            cameraFromSRGB[3 * r + c] /= sum;
    }
    double sRGBFromCamera[9];
    ASSERT_TRUE(InvertMatrix3x3(cameraFromSRGB, sRGBFromCamera));

    double developedWhite[3], readWhite[3], filmWhite[3];
    for (int bar = 0; bar < 8; ++bar) {
        SCOPED_TRACE(bar);
        double balanced[3], xyz[3], read[3];
        for (int c = 0; c < 3; ++c)
            balanced[c] = camera[bar][c] * gains[c];
        apply(developed, balanced, xyz);
        apply(sRGBFromCamera, balanced, read);
        const double film[3] = {linear(kBars[bar][0]), linear(kBars[bar][1]), linear(kBars[bar][2])};
        double filmXyz65[3], filmXyz[3];
        apply(kSRGBToXyz, film, filmXyz65);
        apply(kD65ToD50, filmXyz65, filmXyz);
        if (bar == 0) {
            std::copy(xyz, xyz + 3, developedWhite);
            std::copy(read, read + 3, readWhite);
            std::copy(filmXyz, filmXyz + 3, filmWhite);
        }
        // Relative to the white bar, as both roads expose it: within 0.6 % of white (the
        // mosaic keeps whole counts and some charge left behind in the readout).
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(xyz[c] / developedWhite[1], filmXyz[c] / filmWhite[1], 0.006) << "development, XYZ " << c;
            EXPECT_NEAR(read[c] / readWhite[c], film[c] / linear(235), 0.006) << "DNG reader, channel " << c;
        }
    }
}

} // namespace simulated_shot_colour_test

