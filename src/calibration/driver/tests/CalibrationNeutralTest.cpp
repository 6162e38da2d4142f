// The back neutral from a neutral shot's levels and its tolerance, the cast grid over the
// active area, and the cast shot of a back without calibration record.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/ShotStatistics.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "raw/corrections/ImageStatistics.h"
#include "camera/storage/CalibrationRecord.h"
#include "testing/SimulatedBackSensor.h"

namespace calibration_neutral_test {

class CalibrationNeutral : public CalibrationRig {
protected:
    // The cast shot comes in the compact layout: the sensor delivers pictures of that size, with
    // the active area moved by the bands the compact readout leaves out.
    static CSimulatedBackSensor::SLayout CompactCastLayout(const CCameraCalibration& cal) {
        const SensorGeometry& g = cal.sensorGeometry;
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        layout.width = g.compactWidth;
        layout.height = g.compactHeight;
        const int columnShift = g.columnBands[2] - (g.columnBands[1] - g.columnBands[0]);
        const int rowShift = g.rowBands[2] - (g.rowBands[1] - g.rowBands[0]);
        layout.left -= columnShift, layout.right -= columnShift;
        layout.top -= rowShift, layout.bottom -= rowShift;
        return layout;
    }
};

TEST_F(CalibrationNeutral, NeutralIsNormalisedAndJudgedWithBothLimitsIncluded) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    const double c[3] = {0.3462, 0.4511, 0.3905};
    const struct {
        double r, g, b;  // wanted normalised factors (their mean is 1)
        bool ok;
    } cases[] = {{1, 1, 1, true}, {0.85, 1.15, 1.0, true}, {0.8499, 1.1501, 1.0, false}, {1.16, 0.84, 1.0, false}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.r);
        const double levels[3] = {c[0] * t.r, c[1] * t.g, c[2] * t.b};
        double neutral[3] = {};
        EXPECT_EQ(cal.CalculateBackNeutral(neutral, levels), t.ok);
        EXPECT_NEAR(neutral[0], t.r, 1e-12);
        EXPECT_NEAR(neutral[1], t.g, 1e-12);
        EXPECT_NEAR(neutral[2], t.b, 1e-12);
    }
    EXPECT_EQ(LogLinesWith("CalculateBackNeutral(1.000000 / 1.000000 / 1.000000, 0.346200 / 0.451100 / 0.390500)"), 1);
}

TEST_F(CalibrationNeutral, VariantDividesByTheReferenceValues) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    cal.variantFlag = 1;
    // References that leave red at twice the others before normalising.
    cal.lightParameters[19] = 0.343f * 0.5f;
    cal.lightParameters[20] = 1.0f, cal.lightParameters[21] = 1.243f;
    cal.lightParameters[22] = 1.535f;
    const double levels[3] = {0.093914, 0.343339, 0.469609};
    double neutral[3] = {};
    EXPECT_FALSE(cal.CalculateBackNeutral(neutral, levels));
    EXPECT_NEAR(neutral[0], 1.5, 1e-6);
    EXPECT_NEAR(neutral[1], 0.75, 1e-6);
    EXPECT_NEAR(neutral[2], 0.75, 1e-6);
    // A zero reference leaves the plain variant coefficients.
    cal.lightParameters[22] = 0.0f;
    EXPECT_TRUE(cal.CalculateBackNeutral(neutral, levels));
    EXPECT_NEAR(neutral[0], 1.0, 1e-9);
}

TEST_F(CalibrationNeutral, CastGridCellsOfTheActiveArea) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    const struct {
        int width, height, top, left, bottom, right, across, down;
    } cases[] = {{4000, 2600, 0, 0, 0, 0, 40, 26}, {4100, 2700, 10, 30, 89, 70, 40, 26}, {4000, 2650, 0, 0, 0, 0, 40, 26}};
    for (const auto& t : cases) {
        UseSmallGeometry(cal, t.width, t.height, t.top, t.left, t.bottom, t.right);
        int across = 0, down = 0;
        cal.CastGridSize(&across, &down);
        EXPECT_EQ(across, t.across);
        EXPECT_EQ(down, t.down);
    }
}

TEST_F(CalibrationNeutral, WithoutARecordTheCastShotIsTakenAndThatIsAll) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLeica);
    ASSERT_EQ(cal.calibrationRecord, nullptr);
    CSimulatedBackSensor sensor(ActiveAreaLayout(cal));
    sensor.SetAdcCodes(0, 50);
    sensor.Attach(*m_back, kBackLeica);
    cal.noBlackBox = 1;
    const std::size_t before = m_back->CommandsWithOpcode(0xE1).size();
    EXPECT_TRUE(cal.ReduceColourCast(1.0));
    EXPECT_EQ(m_back->CommandsWithOpcode(0xE1).size(), before + 1);
    // The cast mix, scaled for the light box, and the integration time of its brightest channel.
    const auto& levels = cal.lightRecords[kLightLevels];
    EXPECT_EQ(levels[0], 0.0f);
    EXPECT_EQ(levels[5], 0.0f);
    EXPECT_EQ(cal.integrationTime, std::uint32_t(std::max({levels[1], levels[2], levels[3], levels[4]}) + 100));
    EXPECT_EQ(LogLinesWith("Reduce color cast calibration of camera back"), 1);
}

// With a record the cell gains are written as the text table "CastGain.txt": a title, then
// per channel its name and one tab-separated line of gains per cell row. The record names no
// calibration file here, so the cast is not stored.
TEST_F(CalibrationNeutral, CastGainsAreWrittenAsAChannelTable) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    ASSERT_NE(cal.calibrationRecord, nullptr);
    CSimulatedBackSensor sensor(CompactCastLayout(cal));
    sensor.SetAdcCodes(0, 50);
    sensor.Attach(*m_back, kBackLater);
    cal.noBlackBox = 1;
    EXPECT_FALSE(cal.ReduceColourCast(1.0));
    int across = 0, down = 0;
    cal.CastGridSize(&across, &down);
    ASSERT_GT(across, 0);
    std::istringstream text(ReadItem("CastGain.txt"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u + 4u * (2u + std::size_t(down)));
    EXPECT_EQ(lines[0], "Cast Gain");
    const char* names[] = {"Red", "Green1", "Green2", "Blue"};
    for (int c = 0; c < 4; ++c) {
        const std::size_t at = 1 + std::size_t(c) * (2 + std::size_t(down));
        EXPECT_EQ(lines[at], names[c]);
        for (int r = 0; r < down; ++r) {
            const std::string& row = lines[at + 1 + std::size_t(r)];
            EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), across - 1) << names[c] << " " << r;
            EXPECT_NE(row.find_first_of("0123456789"), std::string::npos);
        }
        EXPECT_EQ(lines[at + 1 + std::size_t(down)], "");
    }
}

// The grid is centred on an odd column mark, so its first column is odd: the cells' colours
// must still be the sensor's. The table must be the centred block measurement of the cast shot
// (which takes the colour of the grid's first pixel from its position), equalised.
TEST_F(CalibrationNeutral, CastCellsKeepTheirColoursOnAnOddGridOrigin) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    ASSERT_NE(cal.calibrationRecord, nullptr);
    SensorGeometry& g = cal.sensorGeometry;
    CSimulatedBackSensor sensor(CompactCastLayout(cal));
    sensor.SetAdcCodes(0, 50);
    sensor.SetLights({0, 84, 376, 74, 416, 0});
    sensor.Attach(*m_back, kBackLater);
    cal.noBlackBox = 1;
    int top = 0, left = 0, bottom = 0, right = 0;
    cal.GetActiveArea(&top, &left, &bottom, &right);
    int across = 0, down = 0;
    cal.CastGridSize(&across, &down);
    ASSERT_GT(across, 1);
    ASSERT_EQ(cal.RowLength(), g.width);
    g.columnMarkA = ((left + right) / 2) | 1;
    ASSERT_EQ((g.columnMarkA - across * 100 / 2) & 1, 1);
    EXPECT_FALSE(cal.ReduceColourCast(1.0));

    std::vector<std::uint16_t> grid(std::size_t(across) * std::size_t(down) * 4);
    ASSERT_TRUE(MeasureBlockGrid(cal, grid.data(), cal.workFrame, across, down, 100, 1, nullptr, nullptr));
    EqualiseBlockChannels(grid.data(), across * down, across, 1.0);
    EXPECT_EQ(ReadItem("CastGain.txt"), FormatChannelTables(grid.data(), across, down, "Cast Gain"));
}

} // namespace calibration_neutral_test
