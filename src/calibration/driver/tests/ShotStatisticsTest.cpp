// Shot statistics reports: the centred block grid, channel tables, the row and column report
// checked against numpy (skipped when absent), the profile names and the binned shot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calibration/driver/ShotStatistics.h"
#include "calibration/driver/tests/StationRig.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace shot_statistics_test {

class ShotStatistics : public StationRig {
protected:
    CStationCalibration& Station(int width, int height, int left, int top, int right, int bottom, int meet = -1) {
        CStationCalibration& cal = MakeStation();
        SensorGeometry& g = cal.sensorGeometry;
        g.width = width, g.height = height, g.left = left, g.top = top, g.right = right, g.bottom = bottom;
        g.columnMarkA = meet;
        m_shot.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        std::uint32_t seed = 12345;
        for (auto& v : m_shot) {
            seed = seed * 1103515245u + 12345u;
            v = static_cast<std::uint16_t>(1000 + (seed >> 16) % 3000);
        }
        return cal;
    }
    std::vector<std::uint16_t> m_shot;
};

TEST_F(ShotStatistics, BlockGridIsCentredInTheActiveArea) {
    CStationCalibration& cal = Station(6100, 3100, 60, 50, 40, 50);
    std::vector<std::uint16_t> out(120 * 60 * 4, 0xFFFF);
    int column = -1, row = -1;
    ASSERT_TRUE(MeasureBlockGrid(cal, out.data(), m_shot.data(), 120, 60, 50, 1, &column, &row));
    EXPECT_EQ(column, 60);
    EXPECT_EQ(row, 50);
    // Block (0, 0), red (phase 0): the plain mean of the even rows' even columns.
    std::uint64_t sum = 0;
    for (int r = 50; r < 100; r += 2)
        for (int c = 60; c < 110; c += 2) sum += m_shot[static_cast<std::size_t>(r) * 6100 + c];
    EXPECT_EQ(out[0], sum / 625);
    cal.sensorGeometry.columnMarkA = 3001;
    ASSERT_TRUE(MeasureBlockGrid(cal, out.data(), m_shot.data(), 120, 60, 50, 1, &column, &row));
    EXPECT_EQ(column, 1);
    // Phase 1: the first sample is green 1.
    sum = 0;
    for (int r = 50; r < 100; r += 2)
        for (int c = 2; c < 51; c += 2) sum += m_shot[static_cast<std::size_t>(r) * 6100 + c];
    EXPECT_EQ(out[0], sum / 625);
    // A grid that leaves the shot is refused.
    EXPECT_FALSE(MeasureBlockGrid(cal, out.data(), m_shot.data(), 122, 60, 50, 1, &column, &row));
}

TEST(ChannelTables, WideGridsAreTransposed) {
    std::vector<std::uint16_t> values(300 * 10 * 4);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(i);
    const std::string text = FormatChannelTables(values.data(), 300, 10, "T");
    EXPECT_EQ(text.compare(0, 6, "T\nRed\n"), 0);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 4 * (1 + 300 + 1));
    // Line 2 of red: block column 1 over the 10 block rows.
    const std::size_t second = text.find('\n', 6) + 1;
    EXPECT_EQ(text.compare(second, 10, "4\t1204\t240"), 0);
    const std::string plain = FormatChannelTables(values.data(), 2, 3, nullptr);
    EXPECT_EQ(plain.compare(0, 16, "0\t4\n8\t12\n16\t20\n\n"), 0);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 4 * 4);
}

TEST_F(ShotStatistics, BlockReportsHoldThreeTitledTables) {
    CStationCalibration& cal = Station(700, 400, 60, 50, 40, 50);
    EXPECT_TRUE(WriteBlockStatisticsReports(cal, "blocks.txt", m_shot.data()));
    const std::string& text = cal.reports["blocks.txt"];
    EXPECT_EQ(text.compare(0, 20, "Median3 average\nRed\n"), 0);
    EXPECT_NE(text.find("\nAverage\nRed\n"), std::string::npos);
    EXPECT_NE(text.find("\nStdDev x 10\nRed\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 * (1 + 4 * (1 + 6 + 1)));  // 12 x 6 blocks
}

TEST_F(ShotStatistics, ProfileReportNames) {
    EXPECT_EQ(ProfileHighPassName("prof"), "prof2");
    EXPECT_EQ(ProfileHighPassName("p.txt"), "p2.txt");
    EXPECT_EQ(ProfileHighPassName("a.b.c"), "a2.b.c");
    CStationCalibration& cal = Station(1300, 600, 60, 50, 40, 50);
    EXPECT_TRUE(WriteColumnProfileReport("p.txt", m_shot.data(), cal));
    // 25 profile entries (block rows) of 50 lines: one line per entry is too few columns to
    // transpose, so 50 lines a channel.
    EXPECT_EQ(std::count(cal.reports["p.txt"].begin(), cal.reports["p.txt"].end(), '\n'), 4 * 51);
    const std::string& high = cal.reports["p2.txt"];
    ASSERT_FALSE(high.empty());
    EXPECT_EQ(high.compare(0, 1, "3"), 0);  // values around 32768
}

TEST_F(ShotStatistics, BinnedShotLeavesTheShotAlone) {
    CStationCalibration& cal = Station(64, 32, 4, 4, 4, 4, 32);
    const std::vector<std::uint16_t> before = m_shot;
    EXPECT_TRUE(WriteBinnedShotReport(cal, "bin.raw", m_shot.data()));
    EXPECT_EQ(m_shot, before);
    // 6 rows of blocks, 7 blocks in each half.
    EXPECT_EQ(cal.reports["bin.raw"].size(), 6u * 14u * 2u);
    cal.refuseReports = true;
    EXPECT_FALSE(WriteBinnedShotReport(cal, "bin2.raw", m_shot.data()));
    EXPECT_FALSE(std::filesystem::exists(CalibrationFirmwarePath("D_bin2.raw")));
}

TEST_F(ShotStatistics, RowAndColumnMeansAgreeWithNumpy) {
    CStationCalibration& cal = Station(95, 70, 5, 6, 3, 4);  // 86 active columns: a partial group
    EXPECT_TRUE(WriteRowColumnStatistics("rc.txt", cal, m_shot.data()));
    const std::string& text = cal.reports["rc.txt"];
    EXPECT_EQ(text.compare(0, 15, "Row\tRow mean R\t"), 0);
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "numpy not installed";
    const std::string folder = m_prefs.Path().string();
    std::ofstream(folder + "/shot.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(m_shot.data()), static_cast<std::streamsize>(m_shot.size() * 2));
    std::ofstream(folder + "/report.txt", std::ios::binary) << text;
    const std::string script = std::string(TestPath("VANTREL_TEST_FOLDER")) + "/row_column_stats.py";
    const std::string command = "/usr/bin/python3 '" + script + "' '" + folder + "/shot.raw' 95 70 5 6 3 4 '" + folder +
                                "/report.txt'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace shot_statistics_test
