#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/StationCalculators.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "calibration/records/FilterFit.h"
#include "camera/storage/CalibrationRecord.h"
#include "raw/corrections/DiffusionTileCalibration.h"
#include "testing/SimulatedBackSensor.h"

namespace station_calibration_test {

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(k)]);
    return v;
}

// A type-7 back whose flat sensor answers the light box levels the calibration sets; every
// shot's lights are recorded.
class StationCalibration : public CalibrationRig {
protected:
    CCameraCalibrationPC& Ready() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        m_sensor = std::make_unique<CSimulatedBackSensor>(ActiveAreaLayout(cal));
        m_sensor->Attach(*m_back, kBackLater);
        // Source 1 red, 2 green, 3 blue, 4 white; red and blue leak a little into a green. The
        // readout starts one row into the sensor's mosaic: sensor channel k is frame phase k ^ 2.
        for (int k = 0; k < 4; ++k) m_sensor->SetResponse(k, 4, 0.01);
        m_sensor->SetResponse(0 ^ 2, 1, 0.02);
        m_sensor->SetResponse(1 ^ 2, 2, 0.02);
        m_sensor->SetResponse(2 ^ 2, 2, 0.02);
        m_sensor->SetResponse(3 ^ 2, 3, 0.02);
        m_sensor->SetResponse(1 ^ 2, 1, 0.0004);
        m_sensor->SetResponse(2 ^ 2, 3, 0.0006);
        m_sensor->SetLightSource([this] {
            const LightRecord& l = m_calibration->lightRecords[kLightLevels];
            m_lights.push_back({l[1], l[2], l[3], l[4]});
            return std::array<double, 6>{0, l[1], l[2], l[3], l[4], 0};
        });
        cal.noBlackBox = 1;
        return cal;
    }
    std::unique_ptr<CSimulatedBackSensor> m_sensor;
    std::vector<std::array<float, 4>> m_lights;
};

bool CancelAtOnce(void*, int, const char*) { return true; }

TEST_F(StationCalibration, TheCteCalculatorTakesFiveShotsAndIsStoredAsCteDiffusionData) {
    CCameraCalibrationPC& cal = Ready();
    cal.baseLightRecord = {0, 20, 20, 20, 0, 0};
    ASSERT_TRUE(cal.CalibrateCteAndDiffusion(8, 0, 500));
    EXPECT_EQ(cal.cteDiffusionOk, 1);
    // Each shot lights the levels prepared before the previous one; the first the base levels.
    const std::vector<std::array<float, 4>> expected = {
        {20, 20, 20, 0}, {2500, 2000, 0, 1000}, {0, 0, 50, 0}, {0, 50, 0, 0}, {50, 0, 0, 0}};
    EXPECT_EQ(m_lights, expected);
    CteCalculator probe;
    CreateCteCalculator(cal, &probe);
    const int columns = probe.measure.GetTilesAcross(), rows = probe.measure.GetTilesDown();
    ASSERT_GT(columns * rows, 0);
    const std::string data = ReadItem("CteDiffusionData");
    ASSERT_EQ(data.size(), static_cast<std::size_t>(columns * rows * 16 + 344));
    EXPECT_EQ(Le32(data, 0), 3u);
    EXPECT_EQ(Le32(data, 4), data.size());
    EXPECT_EQ(LogLinesWith(" Charge Transfer Ineffeciency HLeft="), 1);
    EXPECT_EQ(LogLinesWith(" Cross talk Left="), 1);
    EXPECT_EQ(LogLinesWith("H="), 3);  // rows 1, n/2 and n - 2, one line each
    // The record's fit grid is the calculator's tiles, each cell the last tile's values halved
    // with their pairs averaged.
    ASSERT_NE(cal.calibrationRecord, nullptr);
    ASSERT_TRUE(cal.calibrationRecord->filterFit.has_value());
    const FilterFitGrid& fit = *cal.calibrationRecord->filterFit;
    EXPECT_EQ(fit.fitColumns, columns);
    EXPECT_EQ(fit.fitRows, rows);
    EXPECT_EQ(fit.cells.size(), static_cast<std::size_t>(columns * rows));
    m_calibration.reset();
}

TEST_F(StationCalibration, ACancelledStationRunTakesNoShotAndWritesNothing) {
    for (int kind : {8, 9}) {
        SCOPED_TRACE(kind);
        CCameraCalibrationPC& cal = Ready();
        cal.SetProgressCallback(CancelAtOnce, &cal);
        m_lights.clear();
        EXPECT_FALSE(cal.CalibrateCteAndDiffusion(kind, 0, 500));
        EXPECT_FALSE(cal.BalanceLight(kind, 0, 700));
        EXPECT_TRUE(m_lights.empty());
        EXPECT_TRUE(ReadItem("CteDiffusionData").empty());
        EXPECT_TRUE(ReadItem("Diffusion.bin").empty());
        m_calibration.reset();
    }
}

TEST_F(StationCalibration, TheDiffusionCalculatorTakesItsGridFromTheGainSection) {
    struct Case {
        const char* name;
        std::uint16_t version, width, height, frameLeft, frameTop, sensorLeft, sensorTop;
        int columns, rows, x, y;
    } cases[] = {
        {"centred", 6, 2030, 1530, 0, 0, 0, 0, 40, 30, 15, 15},
        // 51 tiles across round down to an even 50; 1530 / 100 x 2 = 30 rows.
        {"odd tile count", 6, 2560, 1530, 0, 0, 0, 0, 50, 30, 30, 15},
        {"offsets", 6, 2030, 1530, 4, 2, 24, 12, 40, 30, 35, 25},
        {"old section", 5, 2030, 1530, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationRecord record;
        CalibrationHeader& h = record.header;
        h.tag = kCalibrationTag, h.version = c.version, h.width = c.width, h.height = c.height;
        h.frameLeft = c.frameLeft, h.frameTop = c.frameTop, h.sensorLeft = c.sensorLeft, h.sensorTop = c.sensorTop;
        DiffusionCalculator calculator;
        CreateDiffusionCalculator(&calculator, &record, true);
        EXPECT_EQ(calculator.measure.GetTilesAcross(), c.columns);
        EXPECT_EQ(calculator.measure.GetTilesDown(), c.rows);
        EXPECT_EQ(calculator.measure.GetOriginX(), c.x);
        EXPECT_EQ(calculator.measure.GetOriginY(), c.y);
        DestroyDiffusionCalculator(&calculator);
    }
}

} // namespace station_calibration_test

namespace station_calibration_test {

// The light balance series on the flat simulated back: the sources are set in turn from the
// base levels (shot u lights what step u - 1 prepared), solved from the measured responses
// and the series ends with the diffusion computation, which a flat sensor without the
// station's colour shots cannot satisfy: nothing is written.
TEST_F(StationCalibration, TheBalanceSeriesSetsTheSourcesInTurn) {
    using Lights = std::vector<std::array<float, 4>>;
    struct Case {
        const char* name;
        int kind;
        // Of source 1 (its leak into a green in proportion): 3 saturates the block of the
        // first lit shot.
        double redResponse;
        bool ok;
        Lights first;  // the first lights of the series
        std::size_t shots;
        const char* line;
    } cases[] = {
        {"kind 8", 8, 0.02, false, {{0, 0, 0, 0}, {70, 0, 0, 0}, {0, 40, 0, 0}, {0, 0, 40, 0}}, 7,
         "CalculateDisplacement() failed"},
        {"kind 9", 9, 0.02, false,
         {{0, 0, 0, 0}, {50, 0, 0, 0}, {0, 50, 0, 0}, {40, 0, 40, 0}, {0, 0, 50, 0}, {30, 30, 30, 0}}, 6,
         "CalcRGGBDiffusion() failed"},
        {"saturated", 8, 3.0, false, {{0, 0, 0, 0}, {70, 0, 0, 0}}, 2, "Level too high "},
        {"other kinds", 6, 0.02, true, {}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCameraCalibrationPC& cal = Ready();
        m_lights.clear();
        m_sensor->SetResponse(0 ^ 2, 1, c.redResponse);
        m_sensor->SetResponse(1 ^ 2, 1, c.redResponse * 0.02);
        cal.baseLightRecord = {0, 20, 20, 20, 0, 0};
        cal.lightRecords[kLightArea] = {0, 30, 30, 30, 0, 0};
        if (cal.calibrationRecord == nullptr) cal.calibrationRecord = new CalibrationRecord();
        CalibrationHeader& h = cal.calibrationRecord->header;
        h.tag = kCalibrationTag, h.version = 6, h.width = static_cast<std::uint16_t>(cal.RowLength());
        h.height = static_cast<std::uint16_t>(cal.RowCount());
        EXPECT_EQ(cal.BalanceLight(c.kind, 0, 700), c.ok);
        ASSERT_EQ(m_lights.size(), c.shots);
        EXPECT_EQ(Lights(m_lights.begin(), m_lights.begin() + static_cast<std::ptrdiff_t>(c.first.size())), c.first);
        if (c.line != nullptr) {
            EXPECT_EQ(LogLinesWith(c.line), 1);
        }
        EXPECT_EQ(LogLinesWith("Diffusion calculation failed!"), c.shots == 6 || c.shots == 7 ? 1 : 0);
        EXPECT_TRUE(ReadItem("Diffusion.bin").empty());
        m_calibration.reset();
    }
}

} // namespace station_calibration_test

namespace station_calibration_test {

// A "Diffusion.bin" of 6 x 4 tiles whose first value is the tile's index in hundredths.
std::string DiffusionBlob() {
    std::string bytes;
    auto put32 = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(v >> (8 * k) & 0xFF));
    };
    for (std::uint32_t v : {1u, 50u, 6u, 4u, 15u, 15u}) put32(v);
    for (int t = 0; t < 24; ++t)
        for (int k = 0; k < 16; ++k) {
            const double v = k == 0 ? t / 100.0 : 0.0;
            char raw[8];
            std::memcpy(raw, &v, 8);
            bytes.append(raw, 8);
        }
    return bytes;
}

// A processing shot's lens diffusion step: the tiles stored as "Diffusion.bin" correct the
// shot's gain section area through the gain table stored as "Gain.bin"; without either item
// the shot stays as it was taken.
TEST_F(StationCalibration, TheStoredDiffusionTilesCorrectTheShotThroughTheStoredGains) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    if (cal.calibrationRecord == nullptr) cal.calibrationRecord = new CalibrationRecord();
    CalibrationHeader& h = cal.calibrationRecord->header;
    h.tag = kCalibrationTag, h.version = 6, h.width = 300, h.height = 200;
    h.frameLeft = h.frameTop = 0, h.sensorLeft = 8, h.sensorTop = 4;
    ASSERT_NE(cal.workFrame, nullptr);
    std::vector<std::uint16_t> shot(cal.FrameSamples());
    for (std::size_t i = 0; i < shot.size(); ++i)
        shot[i] = static_cast<std::uint16_t>(1000 + (i % 97) * 13 + (i / cal.RowLength()) % 41);
    // Every sample's gain is 1.25 (in 1/32768).
    const std::vector<std::uint16_t> gains(cal.FrameSamples(), 40960);
    const std::string blob = DiffusionBlob();
    auto shoot = [&] {
        std::copy(shot.begin(), shot.end(), cal.workFrame);
        cal.ApplyDiffusionTiles();
        return std::vector<std::uint16_t>(cal.workFrame, cal.workFrame + shot.size());
    };
    EXPECT_EQ(shoot(), shot);  // no tiles stored
    WriteItem("Diffusion.bin", blob);
    EXPECT_EQ(shoot(), shot);  // no gain table stored
    WriteItem("Gain.bin", std::string(reinterpret_cast<const char*>(gains.data()), gains.size() * 2));
    const std::vector<std::uint16_t> corrected = shoot();
    // The correction of the tiles over the gain section's area, under those gains.
    DiffusionCalculator calculator;
    CreateDiffusionCalculator(&calculator, cal.calibrationRecord, false);
    ASSERT_TRUE(calculator.measure.Read(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
    std::vector<std::uint16_t> expected = shot;
    ApplyDiffusionCorrection(calculator.measure, expected.data(), cal.RowLength(), gains.data());
    DestroyDiffusionCalculator(&calculator);
    EXPECT_NE(expected, shot);
    EXPECT_EQ(corrected, expected);
}

TEST_F(StationCalibration, TheTilesAreLoggedAndStoredWithTheirDisplacement) {
    struct Case {
        double displacement;
        bool ok;
        std::int16_t stored;  // 2^(shift + 1) x d, truncated
    } cases[] = {{0.25, true, 512}, {0.2501, false, 512}, {0.1, true, 204}};
    const std::string blob = DiffusionBlob();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displacement);
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        if (cal.calibrationRecord == nullptr) cal.calibrationRecord = new CalibrationRecord();
        cal.calibrationRecord->header.fixedShift = 0x2A;  // the low five bits: 10
        const bool withGrid = c.displacement == 0.1;
        if (withGrid) {
            ASSERT_TRUE(CreateFilterFit(cal.calibrationRecord, 6, 4, 50, nullptr));
        } else {
            cal.calibrationRecord->filterFit.reset();
        }
        DiffusionCalculator calculator;
        ASSERT_TRUE(calculator.measure.Read(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
        EXPECT_EQ(cal.StoreDiffusionTiles(&calculator, c.displacement), c.ok);
        EXPECT_EQ(LogLinesWith("hTiles=6 vTiles=4"), 1);
        // Rows 1 and 4 / 2 (= 4 - 2), columns 1, 3 and 4.
        EXPECT_EQ(LogLinesWith("7.0%/0.0%/0.0%/0.0%     9.0%/0.0%/0.0%/0.0%     10.0%/0.0%/0.0%/0.0%     "), 1);
        EXPECT_EQ(LogLinesWith("13.0%/0.0%/0.0%/0.0%     15.0%/0.0%/0.0%/0.0%     16.0%/0.0%/0.0%/0.0%     "), 1);
        const std::array<std::int16_t, 4> stored{c.stored, 0, 0, 0};
        EXPECT_EQ(cal.calibrationRecord->header.diffusionDefaults, stored);
        EXPECT_EQ(cal.calibrationRecord->diffusionValues, stored);
        // A record with a fit grid (made by the CTE step) takes every tile's four groups; row 1,
        // column 1 logs 7.0 % in its first group.
        if (withGrid) {
            const FilterFitGrid& fit = *cal.calibrationRecord->filterFit;
            EXPECT_NEAR(fit.cells[1 * 6 + 1][0], 0.07, 1e-9);
        } else {
            EXPECT_FALSE(cal.calibrationRecord->filterFit.has_value());
        }
        char line[64];
        std::snprintf(line, sizeof line, "Displacement %.3f%s", c.displacement, c.ok ? "" : " Invalid !");
        EXPECT_EQ(cal.LogLines().back(), line);
        EXPECT_EQ(ReadItem("Diffusion.bin"), c.ok ? blob : std::string());
        DestroyDiffusionCalculator(&calculator);
        m_calibration.reset();
        std::filesystem::remove(Folder() + "/Diffusion.bin");
    }
}

} // namespace station_calibration_test

namespace station_calibration_test {

TEST_F(StationCalibration, TheLightRampIsOnlyLogged) {
    CCameraCalibrationPC& cal = Ready();
    // Each channel answers one of lights 1..3.
    for (int k = 0; k < 4; ++k)
        for (int source = 1; source <= 4; ++source) m_sensor->SetResponse(k, source, 0.0);
    m_sensor->SetResponse(0, 1, 1.0);
    m_sensor->SetResponse(1, 2, 1.0);
    m_sensor->SetResponse(2, 2, 1.0);
    m_sensor->SetResponse(3, 3, 1.0);
    cal.sensorGeometry.columnMarkA = cal.RowLength() / 2;
    const std::string before = ReadItem("Linearity");
    // The shots are taken uncorrected; the correction and the integration time come back.
    cal.integrationTime = 444;
    cal.linearityLut.reset(new std::uint16_t[2 * 65536]());
    const std::uint16_t* lut = cal.linearityLut.get();
    cal.progressContext = &cal;
    cal.progressCallback = [](void* context, int, const char*) {
        return static_cast<CCameraCalibration*>(context)->linearityLut != nullptr;
    };
    EXPECT_TRUE(cal.LogLightRamp(0, 1000));
    EXPECT_EQ(cal.integrationTime, 444u);
    EXPECT_EQ(cal.linearityLut.get(), lut);
    ASSERT_EQ(m_lights.size(), 50u);
    EXPECT_EQ(m_lights[7], (std::array<float, 4>{7, 7, 7, 0}));
    // One line a step: the two windows' levels over the pedestal, growing with the light.
    std::vector<std::array<double, 2>> level;
    for (const std::string& l : cal.LogLines()) {
        int step = -1;
        double left = 0, right = 0;
        if (std::sscanf(l.c_str(), "%d: %lf %lf", &step, &left, &right) == 3 &&
            step == static_cast<int>(level.size()))
            level.push_back({left, right});
    }
    ASSERT_EQ(level.size(), 50u);
    for (int w = 0; w < 2; ++w) {
        EXPECT_LT(std::abs(level[0][w]), 1.0);
        EXPECT_NEAR(level[49][w] / level[7][w], 7.0, 0.05);
    }
    EXPECT_EQ(ReadItem("Linearity"), before);
    // A cancel ends the ramp before its next shot.
    cal.progressCallback = [](void*, int, const char*) { return true; };
    EXPECT_FALSE(cal.LogLightRamp(0, 1000));
    EXPECT_EQ(m_lights.size(), 50u);
    EXPECT_EQ(cal.integrationTime, 444u);
    m_calibration.reset();
}

} // namespace station_calibration_test
