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

} // namespace
