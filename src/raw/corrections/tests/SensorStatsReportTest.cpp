#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "raw/corrections/SensorGeometry.h"
#include "raw/corrections/SensorStatsReport.h"

namespace sensor_stats_report_test {
namespace {

constexpr int kW = 40, kH = 20;

SensorStatsRegion Region() {
    SensorStatsRegion region;
    region.rowLength = kW;
    region.rowCount = kH;
    region.bottom = kH;
    region.right = kW;
    return region;
}

std::string Report(const std::vector<std::uint16_t>& frame, bool noise, SensorStatsRegion region = Region()) {
    std::vector<char> text(kSensorReportBufferSize, 0);
    if (noise)
        WriteNoiseReport(&region, frame.data(), text.data());
    else
        WriteColumnDeviationReport(&region, frame.data(), text.data());
    return text.data();
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SensorStatsReport, NoiseReportOfOneBrightPixel) {
    std::vector<std::uint16_t> frame(std::size_t(kW) * kH, 100);
    frame[3 * kW + 5] = 2000;
    const std::string text = Report(frame, true);
    EXPECT_EQ(text.rfind("Noise = 67.18 (Origin = 0, 0)\n"
                         "High Level Pixels = 1 col5=1 row3=1\n"
                         "High Level Pixels (5, 3: 2000)\n"
                         "Very High Level Pixels = 1\n"
                         "Zero Level Pixels = 0\nNon Zero Level Pixels = 800\n"
                         "Noisy Columns: (5: 424.85)",
                         0),
              0u)
        << text;
    EXPECT_TRUE(Has(text, "Noisy Rows: (3: 300.42) (0: 0.00)")) << text;
    // Origin offsets the positions.
    SensorStatsRegion region = Region();
    region.originX = 2;
    region.originY = 1;
    const std::string moved = Report(frame, true, region);
    EXPECT_TRUE(Has(moved, "col3=1 row2=1\nHigh Level Pixels (3, 2: 2000)\n")) << moved;
}

TEST(SensorStatsReport, BrightListsAndTies) {
    // Nothing above 1000: only the count line.
    std::vector<std::uint16_t> frame(std::size_t(kW) * kH, 0);
    frame[7 * kW + 9] = 500;
    frame[2 * kW + 11] = 500;
    std::string text = Report(frame, true);
    EXPECT_FALSE(Has(text, "High Level Pixels (")) << text;
    EXPECT_TRUE(Has(text, "High Level Pixels = 2 col9=1 row2=1\nVery High Level Pixels = 0\n"
                          "Zero Level Pixels = 798\n"))
        << text;
    // Thirty bright samples: 25 listed, brightest first, ties in row-major order.
    for (int i = 0; i < 30; ++i)
        frame[std::size_t(10 + i / 20) * kW + i % 20] = std::uint16_t(i < 2 ? 3000 : 2000);
    text = Report(frame, true);
    EXPECT_TRUE(Has(text, "High Level Pixels (0, 10: 3000) (1, 10: 3000) (2, 10: 2000)")) << text;
    const std::size_t line = text.find("High Level Pixels (");
    const std::string list = text.substr(line, text.find('\n', line) - line);
    EXPECT_EQ(std::count(list.begin(), list.end(), '('), 25) << list;
    EXPECT_TRUE(Has(text, "Very High Level Pixels = 30\n"));
}

TEST(SensorStatsReport, ColumnDeviationsPerColour) {
    std::vector<std::uint16_t> frame(std::size_t(kW) * kH);
    for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c)
            frame[std::size_t(r) * kW + c] = std::uint16_t((r & 1) ? 300 : 200 + (c & 1) * 1);
    for (int r = 0; r < kH; r += 2)
        frame[std::size_t(r) * kW + 12] = 230;  // colour 0, column 12: +30
    for (int r = 1; r < kH; r += 2)
        frame[std::size_t(r) * kW + 13] = 280;  // colour 3, column 13: -20
    const std::string text = Report(frame, false);
    EXPECT_EQ(text.rfind("Origin = 0, 0\nColumn Deviations (clr=0 level=200):\n      (12: 30.00) (0: 0.00)", 0), 0u)
        << text;
    EXPECT_TRUE(Has(text, "Column Deviations (clr=1 level=201):\n      (1: 0.00)")) << text;
    EXPECT_TRUE(Has(text, "Column Deviations (clr=3 level=300):\n      (13: -20.00) (1: 0.00)")) << text;
    // Two magnitudes over twenty columns: the list stops at ten entries.
    const std::size_t c0 = text.find("clr=0 level");
    const std::string line = text.substr(c0, text.find('\n', text.find('\n', c0) + 1) - c0);
    EXPECT_EQ(std::count(line.begin(), line.end(), '('), 10) << line;
}

TEST(SensorStatsReport, RegionFromTheGeometryAndCachedColumnsMatchDirectSums) {
    SensorGeometry geometry;
    geometry.width = 60;
    geometry.height = 31;
    geometry.top = 2;
    geometry.bottom = 3;
    geometry.left = 4;
    geometry.right = 6;
    geometry.areaFlags = 0;
    SensorStatsRegion region;
    InitStatsRegion(geometry, &region);
    EXPECT_EQ(region.top, 2);
    EXPECT_EQ(region.left, 4);
    EXPECT_EQ(region.bottom, 28);
    EXPECT_EQ(region.right, 54);
    std::vector<std::uint16_t> frame(std::size_t(60) * 31);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = std::uint16_t((i * 7919) % 4001);
    // An odd number of rows: both parities from the cache equal the direct sums.
    for (int c : {4, 5, 19, 20, 37, 53})
        for (int step : {1, 2})
            for (int r0 : {2, 3}) {
                if (step == 1 && r0 == 3)
                    continue;
                double s, q, n;
                SumRegion(&region, frame.data(), c, r0, 28, c + 1, step, &s, &q, &n);
                double ds = 0, dq = 0, dn = 0;
                for (int r = r0; r < 28; r += step) {
                    const double v = frame[std::size_t(r) * 60 + c];
                    ds += v, dq += v * v, ++dn;
                }
                EXPECT_EQ(s, ds) << c << " " << step << " " << r0;
                EXPECT_EQ(q, dq);
                EXPECT_EQ(n, dn);
            }
}

}  // namespace
}  // namespace sensor_stats_report_test
