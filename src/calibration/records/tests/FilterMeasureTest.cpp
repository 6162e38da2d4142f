// Measurements for the crosstalk model: the colour balance of a lit shot turned into filter
// rows, and the black frame's regression against its dark reference columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/FilterMeasure.h"
#include "camera/storage/CalibrationRecord.h"
#include "core/StreamDirectMemory.h"

namespace {

// A record of `width` x `height` calibrated pixels at offset (2, 4) of its readout.
CalibrationRecord MakeRecord(int width, int height, int version) {
    CalibrationRecord r;
    r.header.version = std::uint16_t(version);
    r.header.fixedShift = 14;
    r.header.width = std::uint16_t(width);
    r.header.height = std::uint16_t(height);
    r.header.frameLeft = 10, r.header.sensorLeft = 12;
    r.header.frameTop = 20, r.header.sensorTop = 24;
    return r;
}

// A lit Bayer shot (red at the calibrated area's top-left): green 10000, blue 6000, red per
// 200-row band of the calibrated area 8000, 10000, 12000.
std::vector<std::uint16_t> LitShot(const CalibrationRecord& r, int stride) {
    std::vector<std::uint16_t> frame(std::size_t(stride) * (r.header.height + 8), 0);
    for (int y = 0; y < r.header.height; ++y)
        for (int x = 0; x < r.header.width; ++x) {
            const int red = 8000 + 2000 * (y / 200);
            const int v = (y & 1) == 0 ? ((x & 1) == 0 ? red : 10000) : ((x & 1) == 0 ? 10000 : 6000);
            frame[std::size_t(y + 4) * stride + x + 2] = std::uint16_t(v);
        }
    return frame;
}

TEST(FilterMeasure, RedPlaneIsScaledToTheCentreBlocksRatio) {
    CalibrationRecord r = MakeRecord(400, 600, 13);
    const int stride = 420;
    std::vector<std::uint16_t> frame = LitShot(r, stride);
    // A hot pixel in the centre block is removed by the three-sample medians.
    frame[std::size_t(4 + 301) * stride + 2 + 201] = 65535;
    FilterModelMeasurement m;
    std::vector<std::int16_t> rows(15 * 600, 7);
    ASSERT_TRUE(MeasureFilterModel(&m, &r, frame.data(), stride, rows.data()));
    ASSERT_EQ(m.blocks.size(), 3u);
    EXPECT_DOUBLE_EQ(m.blocks[0].red, 8000);
    EXPECT_DOUBLE_EQ(m.blocks[1].green, 10000);
    EXPECT_DOUBLE_EQ(m.blocks[1].blue, 6000);
    EXPECT_DOUBLE_EQ(m.centreRedRatio, 1.0);
    EXPECT_DOUBLE_EQ(m.centreBlueRatio, 0.6);
    // Centre weights (d2 red plane on even rows, d7 blue plane on odd rows) of identity rows.
    struct Case {
        int row, slot, value;
    } cases[] = {
        {100, 2, 20480},  // red 0.8 of the centre's ratio: x 1.25
        {0, 2, 20480},    // above the first block centre: its ratio
        {200, 2, 18204},  // halfway to the centre block: ratio 0.9
        {300, 2, 16384},  // the centre block itself
        {500, 2, 13653},  // red 1.2: x 1 / 1.2
        {599, 2, 16384},  // odd row: red plane not touched
        {101, 7, 16384},  // blue ratio equal everywhere
        {100, 7, 16384},  // even row: the green plane stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows[std::size_t(15 * c.row + c.slot)], c.value) << "row " << c.row << " slot " << c.slot;
    EXPECT_EQ(rows[15 * 100 + 0], 0);  // side weights of the identity stay 0
}

TEST(FilterMeasure, VersionTwentyRowsComeInTheCompactLayout) {
    CalibrationRecord r = MakeRecord(400, 600, 20);
    r.filterModel[0] = 0.01;  // plane 0 side weight two pixels left: d0 = 163
    const int stride = 420;
    std::vector<std::uint16_t> frame = LitShot(r, stride);
    FilterModelMeasurement m;
    std::vector<std::int16_t> rows(10 * 600);
    ASSERT_TRUE(MeasureFilterModel(&m, &r, frame.data(), stride, rows.data()));
    EXPECT_EQ(FilterValuesPerStoredRow(r), 10u);
    EXPECT_EQ(rows[10 * 100 + 0], 204);  // 163 x 1.25, rounded
    EXPECT_EQ(rows[10 * 300 + 0], 163);
    EXPECT_EQ(rows[10 * 100 + 8], 0);
}

// The measured rows go into a stored record as its filter section and read back as the rows
// of the record (the diffusion finish's road).
TEST(FilterMeasure, MeasuredRowsRewriteAStoredRecordsFilterSection) {
    CalibrationRecord r = MakeRecord(400, 600, 14);
    InitCalibrationRecord(&r, 3);
    r.header.version = 14;
    r.header.fixedShift = 14;
    r.header.width = 400, r.header.height = 600;
    r.header.frameLeft = 10, r.header.sensorLeft = 12, r.header.frameTop = 20, r.header.sensorTop = 24;
    r.header.blackTolerance = 1000;
    r.blackRows.assign(std::size_t(400) * 600, 0);
    r.gainRows.assign(std::size_t(400) * 600, 32768);
    std::vector<std::uint8_t> stored(std::size_t(8) << 20);
    const std::uint32_t length = WriteCalibrationRecord(&r, stored.data(), stored.size(), nullptr);
    ASSERT_GT(length, 0u) << r.lastError;
    stored.resize(length);
    auto read = [](std::vector<std::uint8_t>& bytes) {
        CStreamDirectMemory stream(bytes.data(), int(bytes.size()));
        stream.SetBigEndian(false);
        CalibrationRecord back;
        ReadCalibrationRecord(&stream, back, 0xFFFFFFFF, true, 0, 1u << 19, nullptr);
        return back;
    };
    CalibrationRecord back = read(stored);
    ASSERT_EQ(back.filterValuesPerRow, 15u);

    const int stride = 420;
    std::vector<std::uint16_t> frame = LitShot(back, stride);
    FilterModelMeasurement m;
    std::vector<std::int16_t> rows(FilterValuesPerStoredRow(back) * 600);
    ASSERT_TRUE(MeasureFilterModel(&m, &back, frame.data(), stride, rows.data()));
    ASSERT_TRUE(RewriteFilterData(&back, stored.data(), stored.size(), rows.data()));
    EXPECT_EQ(back.header.storedChecksum, CalibrationChecksum(stored.data(), stored.size()));
    CalibrationRecord again = read(stored);
    std::int16_t d[15];
    ASSERT_TRUE(ComputeFilterRow(&again, d, 100));
    EXPECT_EQ(d[2], 20480);
    ASSERT_TRUE(ComputeFilterRow(&again, d, 500));
    EXPECT_EQ(d[2], 13653);
}

TEST(FilterMeasure, RefusesFramesWithoutAWholeBlockOrGreen) {
    CalibrationRecord small = MakeRecord(400, 150, 13);
    std::vector<std::uint16_t> frame(420 * 200, 1000);
    FilterModelMeasurement m;
    std::vector<std::int16_t> rows(15 * 600, 7);
    EXPECT_FALSE(MeasureFilterModel(&m, &small, frame.data(), 420, rows.data()));
    CalibrationRecord r = MakeRecord(400, 600, 13);
    std::vector<std::uint16_t> dark(std::size_t(420) * 610, 0);
    EXPECT_FALSE(MeasureFilterModel(&m, &r, dark.data(), 420, rows.data()));
    EXPECT_FALSE(MeasureFilterModel(&m, &r, dark.data(), 300, rows.data()));  // stride narrower than the area
    EXPECT_EQ(rows[0], 7);
    EXPECT_EQ(rows.back(), 7);
}

// A black frame whose top rows follow their reference columns: black = 2048 + 3 + 0.5 x
// deviation on the left half, 2048 - 2 + 0.25 x deviation on the right.
TEST(FilterMeasure, DarkCorrelationFitsEachHalf) {
    CalibrationRecord r = MakeRecord(100, 100, 20);
    r.header.frameLeft = 0, r.header.sensorLeft = 0, r.header.frameTop = 0, r.header.sensorTop = 0;
    r.header.blackTopFirstRow = 0, r.header.blackTopRowCount = 20;
    r.header.readoutChannels = 2;
    const int stride = 120;
    r.darkRefColumn = 104;
    std::vector<std::int16_t> black(std::size_t(stride) * 100);
    auto* b = reinterpret_cast<std::uint16_t*>(black.data());
    for (int y = 0; y < 100; ++y) {
        // Reference deviation: 0 for most rows (the median), 4 x (y - 3) on top rows, 10 on the last 18.
        const int dl = (y >= 4 && y < 20) ? 4 * (y - 3) : (y >= 82 ? 10 : 0);
        const int dr = (y >= 4 && y < 20) ? 8 * (y - 3) : (y >= 82 ? -3 : 0);
        for (int x = 0; x < 100; ++x)
            b[y * stride + x] = std::uint16_t(x < 50 ? 2051 + dl / 2 : 2046 + dr / 4);
        for (int x = 104; x < stride; ++x)
            b[y * stride + x] = std::uint16_t(300 + ((x & 1) == 0 ? dl : dr));
    }
    b[5 * stride + 10] = 4000;  // outside 1848..2248: not paired
    r.blackFrame = black.data();
    r.blackRowStride = stride;
    double slopes[2], intercepts[2];
    int tails[2];
    ASSERT_TRUE(MeasureDarkCorrelation(r, slopes, intercepts, tails));
    EXPECT_NEAR(slopes[0], 0.5, 1e-9);
    EXPECT_NEAR(intercepts[0], 3.0, 1e-9);
    EXPECT_NEAR(slopes[1], 0.25, 1e-9);
    EXPECT_NEAR(intercepts[1], -2.0, 1e-9);
    EXPECT_EQ(tails[0], 10);
    EXPECT_EQ(tails[1], -3);
    r.blackFrame = nullptr;
    EXPECT_FALSE(MeasureDarkCorrelation(r, slopes, intercepts, tails));
    EXPECT_EQ(slopes[0], 0.0);
}

}  // namespace
