#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "calibration/records/SensorCanvas.h"

namespace {

TEST(SensorCanvas, MirroredPixelKeepsTheBayerParity) {
    SensorCanvas canvas;
    InitCanvasLayout(&canvas);
    for (int x = 0; x < canvas.width; ++x)
        canvas.image[std::size_t(100) * canvas.width + x] = static_cast<std::uint16_t>(x);
    for (int y = 0; y < canvas.height; ++y)
        canvas.image[std::size_t(y) * canvas.width + 100] = static_cast<std::uint16_t>(10000 + y);
    const std::pair<int, int> columns[] = {{7, 9}, {6, 8}, {3884, 3882}, {3885, 3883}, {0, 8}};
    for (const auto& [column, from] : columns)
        EXPECT_EQ(MirroredPixel(column, 100, &canvas), from) << column;
    const std::pair<int, int> rows[] = {{7, 9}, {2592, 2590}, {2595, 2591}};
    for (const auto& [row, from] : rows)
        EXPECT_EQ(MirroredPixel(100, row, &canvas), 10000 + from) << row;
}

TEST(SensorCanvas, RegressionWeightGrowsWithTheDistanceFromTheImageTop) {
    SensorCanvas canvas;
    InitCanvasLayout(&canvas);
    PrepareCanvasCorrection(&canvas);
    ASSERT_EQ(canvas.overscanFirst, 0);
    ASSERT_EQ(canvas.overscanLast, 3);
    ASSERT_EQ(canvas.darkLastRow, 3);
    canvas.darkSum = 1000.0 * 50;
    canvas.darkCount = 50;
    std::vector<std::uint16_t> row(canvas.width);
    std::vector<std::pair<int, int>> seen;
    for (int y = 0; y < 600; ++y) {
        // An overscan level rising one count a row.
        std::fill(row.begin(), row.begin() + 4, static_cast<std::uint16_t>(500 + y));
        seen.emplace_back(y, RowBlackByRegression(&canvas, row.data(), y));
    }
    const auto at = [&](int y) { return seen[y].second; };
    EXPECT_EQ(at(5), 1000);         // above the image top: weight 0
    EXPECT_EQ(at(8 + 100), 1000);   // within 100 rows
    EXPECT_EQ(at(8 + 200), 1000 + (8 + 200) / 2); // (200 - 100) / 200
    EXPECT_EQ(at(8 + 150), 1000 + (8 + 150) / 4);
    EXPECT_EQ(at(8 + 301), 1000 + 8 + 301);
    EXPECT_EQ(at(599), 1599);
}

TEST(SensorCanvas, HolesNameTheirSoundNeighbours) {
    SensorCanvas canvas;
    InitCanvasLayout(&canvas);
    std::fill(canvas.image.begin(), canvas.image.end(), 5000);
    const int w = canvas.width;
    canvas.image[std::size_t(100) * w + 100] = 10;  // a hole with all four direct neighbours
    canvas.image[std::size_t(200) * w + 200] = 10;  // and one with only one direct and diagonals
    for (const auto& [dx, dy] : {std::pair{0, -2}, std::pair{0, 2}, std::pair{-2, 0}})
        canvas.image[std::size_t(200 + dy) * w + 200 + dx] = 0;
    std::vector<std::uint16_t> image = canvas.image;
    EXPECT_TRUE(MarkHoles(image.data(), &canvas, true));
    EXPECT_EQ(image[std::size_t(100) * w + 100], 0x002 | 0x400 | 0x020 | 0x040);
    EXPECT_EQ(image[std::size_t(200) * w + 200], 0x040 | 0x001 | 0x004 | 0x200 | 0x800);

    // A hole whose same-colour neighbours are all holes or outside the valid area.
    canvas.image[std::size_t(8) * w + 8] = 0;
    for (const auto& [dx, dy] : {std::pair{2, 0}, std::pair{0, 2}, std::pair{2, 2}})
        canvas.image[std::size_t(8 + dy) * w + 8 + dx] = 0;
    canvas.validRect = CXRect(8, 8, 3888, 2596);
    image = canvas.image;
    EXPECT_FALSE(MarkHoles(image.data(), &canvas, true));
}

TEST(SensorCanvas, BayerIndices) {
    const int a[4] = {1, 0, 3, 2}, b[4] = {2, 3, 0, 1};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(BayerIndexA(k), a[k]) << k;
        EXPECT_EQ(BayerIndexB(k), b[k]) << k;
    }
}

// A width x height mosaic of the three levels (red at even rows and columns, blue at odd ones).
std::vector<std::uint16_t> WbMosaic(int width, int height, int red, int green, int blue) {
    std::vector<std::uint16_t> m(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            m[std::size_t(y) * width + x] =
                std::uint16_t((y & 1) == 0 ? ((x & 1) == 0 ? red : green) : ((x & 1) == 0 ? green : blue));
    return m;
}

TEST(SensorCanvas, WhiteBalanceFromTheBrightestNeutralBlocks) {
    const std::string home = (std::filesystem::temp_directory_path() / ("vantrel-wb-" + std::to_string(getpid()))).string();
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    // 360 x 360: blocks of 12 pixels, 900 of them. A grey scene of (2000, 1000, 500).
    std::vector<std::uint16_t> m = WbMosaic(360, 360, 2000, 1000, 500);
    // A saturated red patch and a brighter strongly blue patch lie far from the typical colour.
    for (int y = 0; y < 60; y += 2)
        for (int x = 0; x < 60; x += 2)
            m[std::size_t(y) * 360 + x] = 65000;
    for (int y = 121; y < 180; y += 2)
        for (int x = 121; x < 180; x += 2)
            m[std::size_t(y) * 360 + x] = 30000;
    double result[3] = {};
    ASSERT_TRUE(EstimateWhiteBalance(360, result, m.data(), 360, 360));
    EXPECT_NEAR(result[0], 2.0, 1e-9);
    EXPECT_EQ(result[1], 1.0);
    EXPECT_NEAR(result[2], 0.5, 1e-9);
    std::ifstream map(home + "/Vantrel/Firmware/rgMap");
    EXPECT_TRUE(map.good());
    // A dark mosaic has no lit block; a small one too few blocks.
    const std::vector<std::uint16_t> dark = WbMosaic(360, 360, 100, 100, 100);
    EXPECT_FALSE(EstimateWhiteBalance(360, result, dark.data(), 360, 360));
    const std::vector<std::uint16_t> small = WbMosaic(18, 18, 2000, 1000, 500);  // 81 blocks of 2
    EXPECT_FALSE(EstimateWhiteBalance(18, result, small.data(), 18, 18));
    unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(home);
}

// A 40 x 30 canvas: image (8, 8)..(36, 26), valid (4, 4)..(40, 30), dark rows 0..3 above the
// image and overscan columns 0..3 beside it.
SensorCanvas SmallCanvas() {
    SensorCanvas c;
    c.width = 40;
    c.height = 30;
    c.imageRect = CXRect(8, 8, 36, 26);
    c.validRect = CXRect(4, 4, 40, 30);
    c.areas[0].rect = CXRect(8, 0, 36, 4);
    c.areas[1].rect = CXRect(0, 8, 4, 26);
    c.areaCount = 2;
    c.image.assign(40 * 30, 0);
    return c;
}

TEST(SensorCanvas, FilterTapsFromTheTwoCoefficientSets) {
    SensorCanvas c = SmallCanvas();
    const double a[4] = {0.01, 0.02, 0.03, 0.04}, b[4] = {0.1, 0.2, 0.3, 0.4};
    SetCanvasFilter(&c, a, b, 0.05);
    EXPECT_DOUBLE_EQ(c.taps[0][0], -0.03);
    EXPECT_DOUBLE_EQ(c.taps[0][4], -0.03);
    EXPECT_DOUBLE_EQ(c.taps[0][1], -0.25);
    EXPECT_DOUBLE_EQ(c.taps[0][3], -0.2);
    EXPECT_DOUBLE_EQ(c.taps[0][2], 1.51);
    EXPECT_DOUBLE_EQ(c.taps[3][0], -0.02);  // m0(3) = 1, m1(3) = 2
    EXPECT_DOUBLE_EQ(c.taps[3][3], -0.3);
    double row[10];
    LoadRowFilter(row, &c, 5);  // an odd row: positions 2 and 3
    EXPECT_DOUBLE_EQ(row[0], c.taps[2][0]);
    EXPECT_DOUBLE_EQ(row[9], c.taps[3][4]);
}

TEST(SensorCanvas, FillCopiesTheAreasAndMirrorsTheRest) {
    SensorCanvas c = SmallCanvas();
    const SensorCanvas layout = SmallCanvas();
    std::vector<std::uint16_t> readout(40 * 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            readout[std::size_t(y) * 40 + x] = std::uint16_t(10000 + 100 * y + x);
    ASSERT_TRUE(FillCanvas(&c, layout, readout.data()));
    const auto at = [&](int x, int y) { return c.image[std::size_t(y) * 40 + x]; };
    EXPECT_EQ(at(20, 15), 10000 + 1500 + 20);  // image
    EXPECT_EQ(at(10, 2), 10000 + 200 + 10);    // dark strip
    EXPECT_EQ(at(1, 12), 10000 + 1200 + 1);    // overscan strip
    EXPECT_EQ(at(38, 10), 10000 + 1000 + 34);  // mirrored right of the image
    EXPECT_EQ(at(2, 2), 10000 + 800 + 8);      // mirrored both ways
    SensorCanvas bad = SmallCanvas();
    bad.areas[0].rect = CXRect(8, 0, 41, 4);
    EXPECT_FALSE(FillCanvas(&c, bad, readout.data()));
}

TEST(SensorCanvas, RowsAreCorrectedHolesRepairedAndFiltered) {
    SensorCanvas c = SmallCanvas();
    const double zero[4] = {};
    SetCanvasFilter(&c, zero, zero, 0);  // the identity
    std::vector<std::uint16_t> readout(40 * 30, 6000);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 4; ++x)
            readout[std::size_t(y) * 40 + x] = 1000;  // overscan
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 40; ++x)
            readout[std::size_t(y) * 40 + x] = 1000;  // dark rows
    readout[15 * 40 + 20] = 100;                       // a hole
    std::vector<std::uint16_t> flags(40 * 30, 0xFFFF);
    flags[15 * 40 + 20] = 0x020 | 0x040;
    c.holeFlags = flags.data();
    for (int row = 0; row <= 18; ++row)
        CorrectCanvasRow(row, &c, readout.data() + std::size_t(row) * 40);
    EXPECT_EQ(c.darkCount, 4 * 26);
    EXPECT_EQ(c.image[8 * 40 + 20], 5000);   // 6000 - the dark level 1000
    EXPECT_EQ(c.image[4 * 40 + 20], 5000);   // border rows above the first image rows
    EXPECT_EQ(c.image[15 * 40 + 20], 5000);  // the hole, from its left and right neighbours
    const std::uint16_t* out = CanvasOutputRow(&c, 15);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[20], 5000);
    EXPECT_EQ(out[9], 5000);
    EXPECT_EQ(CanvasOutputRow(&c, 17), nullptr);
}

} // namespace
