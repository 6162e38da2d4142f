// Stuck dark pixels, black top noise, the rebuilt 4192-column black frame, row outlier lists
// of long exposures and defective columns found in the blemish lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "calibration/records/DarkData.h"
#include "calibration/records/DarkFrame.h"
#include "calibration/records/DefectColumns.h"
#include "calibration/records/RowOutliers.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

bool DdBitSet(const std::vector<std::uint32_t>& map, int words, int x, int y) {
    return (map[std::size_t(y) * words + std::size_t(x / 32)] >> (31 - x % 32)) & 1u;
}

// A record whose calibrated area starts at readout (row 2, column 3) of a frame `stride` wide.
CalibrationRecord DdRecordWithInstalledBlack(std::vector<std::int16_t>& black, int width, int height, int stride) {
    CalibrationRecord r;
    r.header.width = std::uint16_t(width);
    r.header.height = std::uint16_t(height);
    r.header.frameLeft = 10;
    r.header.sensorLeft = 13;
    r.header.frameTop = 20;
    r.header.sensorTop = 22;
    black.assign(std::size_t(stride) * (height + 2), 2048);
    SetBlackFrame(&r, black.data(), stride);
    return r;
}

TEST(DarkDefects, StuckDarkPixelsAreMarkedInEveryMapAndProtected) {
    std::vector<std::int16_t> black;
    CalibrationRecord r = DdRecordWithInstalledBlack(black, 40, 3, 50);
    const struct {
        int x, y, value;
        bool stuck;
    } cases[] = {{0, 0, 0, true}, {33, 1, 4095, true}, {5, 2, 1, false}, {6, 2, 4094, false}, {39, 2, 4095, true}};
    for (const auto& c : cases)
        black[std::size_t(2 + c.y) * 50 + std::size_t(3 + c.x)] = std::int16_t(c.value);
    std::vector<std::uint32_t> defects(6, 0), copy(6, 0);
    defects[0] = 0x00000001u;  // an earlier defect (x 31, y 0) stays
    SetExtraMaps(&r, copy.data(), nullptr);
    MarkStuckDarkPixels(defects.data(), &r, 2);
    ASSERT_EQ(r.defectMap, defects.data());
    ASSERT_NE(r.protectedMap, nullptr);
    const std::vector<std::uint32_t> prot(r.protectedMap, r.protectedMap + 6);
    for (const auto& c : cases) {
        EXPECT_EQ(DdBitSet(defects, 2, c.x, c.y), c.stuck) << c.x;
        EXPECT_EQ(DdBitSet(copy, 2, c.x, c.y), c.stuck) << c.x;
        EXPECT_EQ(DdBitSet(prot, 2, c.x, c.y), c.stuck) << c.x;
    }
    EXPECT_TRUE(DdBitSet(defects, 2, 31, 0));
    EXPECT_FALSE(DdBitSet(prot, 2, 31, 0));
    FreeCalibrationRecord(&r);
    EXPECT_EQ(r.protectedMap, nullptr);
}

TEST(DarkDefects, BlackTopNoiseIsTheSampleDeviationFromRowFourOn) {
    CalibrationRecord r;
    r.header.width = 4;
    r.header.frameLeft = 0;
    r.header.sensorLeft = 1;
    r.header.blackTopFirstRow = 4;
    r.header.blackTopRowCount = 2;
    const int stride = 6;
    std::vector<std::uint16_t> frame(std::size_t(stride) * 8, 60000);  // rows 0..3 and the margins never count
    const std::uint16_t values[8] = {2, 4, 4, 4, 5, 5, 7, 9};            // mean 5, squares 32
    for (int k = 0; k < 8; ++k)
        frame[std::size_t(4 + k / 4) * stride + 1 + std::size_t(k % 4)] = values[k];
    EXPECT_NEAR(BlackTopNoise(r, frame.data(), stride), std::sqrt(32.0 / 7.0), 1e-12);
    r.header.blackTopRowCount = 0;
    EXPECT_EQ(BlackTopNoise(r, frame.data(), stride), 0.0);
    r.header.blackTopRowCount = 2;
    r.header.width = 0;
    EXPECT_EQ(BlackTopNoise(r, frame.data(), stride), 0.0);
}

TEST(DarkDefects, TheBlackScratchIsSubtractedIntoAFrameOf4192Columns) {
    const int stride = 4200, rows = 3;
    std::vector<std::int16_t> black;
    CalibrationRecord r = DdRecordWithInstalledBlack(black, 4100, 1, stride);
    r.rawRowCount = rows;
    r.blackScratch.assign(std::size_t(stride) * rows, 100);
    auto* frame = reinterpret_cast<std::uint16_t*>(black.data());
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < stride; ++x)
            frame[std::size_t(y) * stride + x] = std::uint16_t(300 + 10 * y);  // frame - scratch = 200 + 10 y
    frame[14] = 100 + 200 + 3000;                                           // row 0, column 14: far above
    r.blackScratch[std::size_t(1) * stride + 20] = 4100;                    // row 1, column 20: far below
    ASSERT_TRUE(SubtractBlackScratch(&r));
    EXPECT_EQ(r.blackRowStride, 4192);
    EXPECT_EQ(r.overscanStart, 14);
    EXPECT_EQ(r.overscanEnd, 4141);
    EXPECT_TRUE(r.blackScratch.empty());
    const std::int16_t* out = r.blackFrame;
    // Row 0's mean over the calibrated columns 3..4102 includes the one bright pixel.
    const int u0 = 200 + 3000 / 4100;
    EXPECT_EQ(out[14], std::min(4095, 3200 - u0 + 2048));
    EXPECT_EQ(out[15], 200 - u0 + 2048);
    EXPECT_EQ(out[4140], 200 - u0 + 2048);
    EXPECT_EQ(out[13], 2048);
    EXPECT_EQ(out[4141], 2048);
    EXPECT_EQ(out[std::size_t(1) * 4192 + 20], 0);  // 310 - 4100 - 209 + 2048 < 0
    EXPECT_EQ(out[std::size_t(1) * 4192 + 21], 210 - 209 + 2048);  // u = (4099 x 210 - 3790) / 4100
    EXPECT_EQ(out[std::size_t(2) * 4192 + 100], 2048);
    // Without a scratch of the frame's size nothing changes.
    const std::int16_t* before = r.blackFrame;
    EXPECT_FALSE(SubtractBlackScratch(&r));
    EXPECT_EQ(r.blackFrame, before);
}

TEST(DarkDefects, RowOutliersListPixelsFarFromTheirNeighbourhood) {
    CalibrationRecord r;
    r.header.width = 60;
    r.header.height = 40;
    r.preambleFilterStrength = 10;  // threshold 10 x 35 x 289 / 10 = 10115
    std::vector<std::uint16_t> frame(60 * 40, 1000);
    frame[20 * 60 + 30] = 1036;  // 289 x 36 - 36 = 10368: listed
    frame[25 * 60 + 10] = 1035;  // 289 x 35 - 35 = 10080: not
    frame[30 * 60 + 40] = 900;   // far below: listed, negative
    frame[3 * 60 + 30] = 5000;   // in the first 8 rows: never
    FindRowOutliers(&r, frame.data(), 1000);
    ASSERT_EQ(r.rowOutliers.size(), 40u);
    ASSERT_EQ(r.rowOutliers[20].size(), 1u);
    EXPECT_EQ(r.rowOutliers[20][0].column, 30);
    EXPECT_EQ(r.rowOutliers[20][0].value, 1036 - (289 * 1000 + 36 + 144) / 289);
    EXPECT_TRUE(r.rowOutliers[25].empty());
    ASSERT_EQ(r.rowOutliers[30].size(), 1u);
    EXPECT_EQ(r.rowOutliers[30][0].value, 900 - (289 * 1000 - 100 + 144) / 289);
    EXPECT_TRUE(r.rowOutliers[3].empty());
    // A long exposure lowers the distance: 2240 / 178 = 12, threshold 3468.
    frame[25 * 60 + 10] = 1013;
    FindRowOutliers(&r, frame.data(), 40000);
    EXPECT_EQ(r.rowOutliers[25].size(), 1u);

    // A checkerboard gives more than (60 / 20) x 2 + 1 = 7 entries a row on average: none kept.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            frame[std::size_t(y) * 60 + x] = ((x + y) & 1) ? 3000 : 1000;
    FindRowOutliers(&r, frame.data(), 1000);
    ASSERT_EQ(r.rowOutliers.size(), 40u);
    for (const auto& list : r.rowOutliers)
        EXPECT_TRUE(list.empty());
}

// Stored blemish lists of a width x height record from per-row (map count, entries).
std::vector<std::uint8_t> DdStoredLists(const std::vector<std::pair<int, std::vector<std::uint32_t>>>& rows) {
    std::vector<std::uint8_t> out;
    auto put16 = [&](std::uint32_t v) {
        out.push_back(std::uint8_t(v));
        out.push_back(std::uint8_t(v >> 8));
    };
    for (const auto& [mapped, entries] : rows) {
        put16(std::uint32_t(mapped));
        put16(std::uint32_t(entries.size()));
        for (const std::uint32_t e : entries) {
            put16(e & 0xFFFF);
            put16(e >> 16);
        }
    }
    return out;
}

CalibrationRecord DdColumnRecord(int width, int height, const std::vector<int>& runColumns, int runFrom, int runTo) {
    CalibrationRecord r;
    r.header.width = std::uint16_t(width);
    r.header.height = std::uint16_t(height);
    std::vector<std::pair<int, std::vector<std::uint32_t>>> rows(static_cast<std::size_t>(height));
    for (int y = runFrom; y < runTo; ++y)
        for (const int x : runColumns)
            rows[std::size_t(y)].second.push_back(std::uint32_t(x) | (1u << 24));
    for (auto& row : rows)
        row.first = int(row.second.size());
    // An out-of-tolerance entry (not a map defect) never makes a run.
    rows[5].second.push_back(7u | (1u << 27));
    r.blemishRows = DdStoredLists(rows);
    return r;
}

TEST(DarkDefects, ColumnsWhoseDefectsRunLongerThanTheMinimumAreFound) {
    CalibrationRecord r = DdColumnRecord(64, 40, {12, 30}, 4, 20);  // runs of 16 rows
    std::uint16_t entries[40] = {};
    int count = 15;
    ASSERT_TRUE(FindDefectColumns(r, entries, &count, nullptr, 0));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::vector<std::uint16_t>(entries, entries + 8), (std::vector<std::uint16_t>{12, 7, 0, 0, 30, 7, 0, 0}));
    count = 16;
    ASSERT_TRUE(FindDefectColumns(r, entries, &count, nullptr, 0));
    EXPECT_EQ(count, 0);
    // A column already listed as bad is not found again.
    const std::uint16_t known[4] = {30, 3, 0, 0};
    SetBadColumns(&r, known, 1);
    count = 15;
    ASSERT_TRUE(FindDefectColumns(r, entries, &count, nullptr, 0));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(entries[0], 12);
}

TEST(DarkDefects, AnEleventhColumnOrAnEntryBeyondTheFrameFails) {
    std::vector<int> columns;
    for (int k = 0; k < 11; ++k)
        columns.push_back(4 + 4 * k);
    std::uint16_t entries[44] = {};
    int count = 3;
    EXPECT_FALSE(FindDefectColumns(DdColumnRecord(64, 20, columns, 2, 10), entries, &count, nullptr, 0));
    columns.pop_back();
    count = 3;
    EXPECT_TRUE(FindDefectColumns(DdColumnRecord(64, 20, columns, 2, 10), entries, &count, nullptr, 0));
    EXPECT_EQ(count, 10);

    const struct {
        int x, y;
        std::uint32_t flags;
        bool ok;
    } cases[] = {
        {64, 5, 0, false},                 // column outside the frame
        {1, 5, 1u << 19, false},           // left edge, left neighbour named
        {1, 5, 1u << 20, true},            // left edge, right neighbour is fine
        {62, 5, 1u << 23, false},          // right edge, down-right named
        {20, 1, 1u << 17, false},          // top, up named
        {20, 18, 1u << 26, false},         // bottom, isolated claimed
        {20, 18, (1u << 16) | (1u << 17), true},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<int, std::vector<std::uint32_t>>> rows(20);
        rows[std::size_t(c.y)] = {1, {std::uint32_t(c.x) | c.flags}};
        CalibrationRecord r;
        r.header.width = 64;
        r.header.height = 20;
        r.blemishRows = DdStoredLists(rows);
        count = 3;
        EXPECT_EQ(FindDefectColumns(r, entries, &count, nullptr, 0), c.ok) << c.x << "," << c.y;
    }
    // Lists running past their bytes are refused.
    CalibrationRecord shortLists = DdColumnRecord(64, 20, {8}, 2, 10);
    shortLists.blemishRows.resize(shortLists.blemishRows.size() - 2);
    count = 3;
    EXPECT_FALSE(FindDefectColumns(shortLists, entries, &count, nullptr, 0));
}

TEST(DarkDefects, DefectColumnsAreClassifiedByTheirParities) {
    CalibrationRecord r;
    r.header.width = 20;
    r.header.height = 300;
    r.header.frameTop = 10;
    r.header.frameBottom = 310;
    r.header.sensorTop = 10;
    const int stride = 20;
    const struct {
        int even, odd, startRow, type, expected;
    } cases[] = {
        {800, 800, 0, 7, 3},     // darker in both parities
        {1200, 1200, 0, 7, 2},   // brighter in both
        {800, 1000, 200, 7, 5},  // darker in one parity, run starting 190 rows down
        {400, 1000, 0, 7, 1},    // one parity below half, the run from the top
        {1000, 1000, 0, 7, 7},   // like its neighbours
        {1200, 1200, 0, 6, 4},   // weak columns keep their kind: brighter
        {800, 800, 0, 4, 6},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> image(std::size_t(stride) * 300, 1000);
        for (int y = 0; y < 300; ++y)
            image[std::size_t(y) * stride + 9] = std::uint16_t((y & 1) ? c.odd : c.even);
        EXPECT_EQ(ClassifyDefectColumn(r, image.data(), stride, 9, c.startRow, c.type), c.expected)
            << c.even << "/" << c.odd << " " << c.type;
    }
}

}  // namespace
