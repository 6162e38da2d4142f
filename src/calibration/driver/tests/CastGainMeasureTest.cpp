// Measuring a cast gain grid on lit shots: robust cell means per Bayer channel, the lift of a
// dark grid, the product with the grid already held, small images and the raw copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "calibration/driver/CastGainMeasure.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

constexpr std::uint16_t kCastChannels[4] = {1000, 2000, 2100, 800};

// A width x height Bayer image with the four channel levels, each times `scale` of its cell.
std::vector<std::uint16_t> CastBayerImage(int width, int height, int cell = 50, int stepX = 0, int stepY = 0) {
    std::vector<std::uint16_t> image(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image[std::size_t(y) * width + x] =
                std::uint16_t(kCastChannels[(y & 1) * 2 + (x & 1)] + stepX * (x / cell) + stepY * (y / cell));
    return image;
}

CalibrationRecord CastRecord(int width, int height) {
    CalibrationRecord r;
    r.header.width = std::uint16_t(width);
    r.header.height = std::uint16_t(height);
    return r;
}

TEST(CastGainMeasure, AnEvenShotGivesItsChannelLevelsInEveryCell) {
    CalibrationRecord r = CastRecord(400, 300);
    const std::vector<std::uint16_t> image = CastBayerImage(400, 300);
    ASSERT_EQ(MeasureCastGain(&r, image.data(), 400, 300), 0);
    ASSERT_TRUE(r.castGain);
    const CastGainGridHeader& h = r.castGain->header;
    EXPECT_EQ(h.gridType, 1);
    EXPECT_EQ(h.cellWidth, 50);
    EXPECT_EQ(h.gridColumns, 8);
    EXPECT_EQ(h.gridRows, 6);
    ASSERT_EQ(r.castGain->cells.size(), 8u * 6 * 4);
    for (std::size_t k = 0; k < r.castGain->cells.size(); ++k)
        ASSERT_EQ(r.castGain->cells[k], kCastChannels[k % 4]) << k;
    EXPECT_EQ(r.castGain->centreMean, (std::array<std::uint16_t, 4>{1000, 2000, 2100, 800}));

    // Measured again, the new grid multiplies into the one held: the largest product
    // 2100 x 2100 fits 16 bits after a shift of 7.
    ASSERT_EQ(MeasureCastGain(&r, image.data(), 400, 300), 0);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(r.castGain->cells[std::size_t(c)], (kCastChannels[c] * kCastChannels[c]) >> 7);
}

TEST(CastGainMeasure, ADarkGridIsLiftedBy100) {
    CalibrationRecord r = CastRecord(200, 200);
    std::vector<std::uint16_t> image(200 * 200, 2000);
    for (int y = 0; y < 200; y += 2)
        for (int x = 0; x < 200; x += 2)
            image[std::size_t(y) * 200 + x] = 99;  // channel 0 below 100
    ASSERT_EQ(MeasureCastGain(&r, image.data(), 200, 200), 0);
    EXPECT_EQ(r.castGain->cells[0], 199);
    EXPECT_EQ(r.castGain->cells[1], 2100);
    image.assign(200 * 200, 100);
    CalibrationRecord level = CastRecord(200, 200);
    ASSERT_EQ(MeasureCastGain(&level, image.data(), 200, 200), 0);
    EXPECT_EQ(level.castGain->cells[0], 100);
}

TEST(CastGainMeasure, ASmallImageLendsItsCellsByTheirOffsetFromTheCentre) {
    CalibrationRecord r = CastRecord(400, 300);
    // 4 x 2 cells of 50; cell (mx, my) is raised by 100 mx + 1000 my.
    const std::vector<std::uint16_t> image = CastBayerImage(200, 100, 50, 100, 1000);
    ASSERT_EQ(MeasureCastGain(&r, image.data(), 200, 100), 0);
    const auto cell = [&](int gx, int gy) { return r.castGain->cells[(std::size_t(gy) * 8 + gx) * 4]; };
    const struct {
        int gx, gy, mx, my;
    } cases[] = {{0, 0, 0, 0}, {2, 2, 0, 0}, {3, 2, 1, 0}, {4, 3, 2, 1}, {5, 5, 3, 1}, {7, 4, 3, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(cell(c.gx, c.gy), 1000 + 100 * c.mx + 1000 * c.my) << c.gx << "," << c.gy;
}

TEST(CastGainMeasure, TheRawCopyIsMeasuredOnTheCentredGrid) {
    CalibrationRecord r = CastRecord(420, 320);  // grid of 8 x 6 cells from column 10, row 10
    r.rawCopy.assign(420 * 320, 60000);
    r.rawCopyCount = 420 * 320;
    for (int y = 10; y < 310; ++y)
        for (int x = 10; x < 410; ++x)
            r.rawCopy[std::size_t(y) * 420 + x] = 1000;
    ASSERT_TRUE(MeasureCastGainFromRawCopy(&r));
    for (const std::uint16_t v : r.castGain->cells)
        ASSERT_EQ(v, 1000);
    r.rawCopyCount = 5;  // incomplete
    EXPECT_FALSE(MeasureCastGainFromRawCopy(&r));
}

TEST(CastGainMeasure, GridsThatCannotBeMeasuredKeepTheRecordsGrid) {
    CalibrationRecord r = CastRecord(400, 300);
    const std::vector<std::uint16_t> tiny = CastBayerImage(30, 30);
    EXPECT_EQ(MeasureCastGain(&r, tiny.data(), 30, 30), 1);
    EXPECT_FALSE(r.castGain);
    CastGainGridHeader odd;
    odd.gridType = 1;
    odd.cellWidth = 50;
    odd.cellHeight = 40;
    odd.gridColumns = 2;
    odd.gridRows = 2;
    ASSERT_TRUE(AllocCastGainGrid(odd, &r));
    const std::vector<std::uint16_t> image = CastBayerImage(400, 300);
    EXPECT_EQ(MeasureCastGain(&r, image.data(), 400, 300), 1);
    EXPECT_EQ(r.castGain->header.cellHeight, 40);
    // A grid header claiming far more than the image is refused before anything is allocated;
    // one beyond frame coordinates is no grid at all.
    odd.cellHeight = 50;
    odd.gridColumns = 1300;
    ASSERT_TRUE(AllocCastGainGrid(odd, &r));
    EXPECT_EQ(MeasureCastGain(&r, image.data(), 400, 300), 1);
    odd.gridColumns = 1311;
    EXPECT_FALSE(AllocCastGainGrid(odd, &r));
    EXPECT_FALSE(r.castGain);
}

}  // namespace
