// Gains from a white shot, the flatness test that guards them, and the radial gain table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "calibration/driver/GainCalibration.h"
#include "camera/storage/CalibrationRecord.h"
#include "core/XRect.h"
#include "raw/corrections/ColumnCorrection.h"
#include "settings/CameraPreferences.h"

namespace {

TEST(GainCalibration, PixelsPerMillimetreFollowsThePixelPitch) {
    const struct {
        int ccdType;
        int expected;
    } cases[] = {{1, 83}, {2, 83}, {4, 111}, {6, 111}, {7, 147}, {8, 147}, {9, 147}};
    for (const auto& c : cases)
        EXPECT_EQ(PixelsPerMillimetre(c.ccdType), c.expected) << "type " << c.ccdType;
}

TEST(GainCalibration, RadialTableCoversTheFrameInterpolatesAndNeverDecreases) {
    CalibrationRecord record;
    InitCalibrationRecord(&record, 9);
    ASSERT_EQ(record.header.width, 7262);
    ASSERT_EQ(record.header.height, 5456);
    LensProfile profile;
    EXPECT_TRUE(BuildRadialGainTable(record, profile).empty());
    // Red and green rise, blue falls after the second point.
    profile.points = {{16384, 16384, 16384}, {18000, 17000, 16000}, {20000, 18000, 12000}};
    const std::vector<RadialGain> table = BuildRadialGainTable(record, profile);
    ASSERT_EQ(table.size(), 316u);
    EXPECT_EQ(table[0], (RadialGain{32768, 32768, 32768, 32768}));
    // r = 256 pixels lies 1.7415 points out (147 pixels a point).
    EXPECT_EQ(table[1][0], 38965);
    EXPECT_EQ(table[1][1], table[1][2]);
    EXPECT_EQ(table[1][1], 35482);
    // Blue falls from 32768: every entry keeps the largest value so far.
    for (std::size_t i = 1; i < table.size(); ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_GE(table[i][c], table[i - 1][c]) << i;
    EXPECT_EQ(table.back()[3], 32768);
    EXPECT_EQ(table.back()[0], 40000);
}

TEST(GainCalibration, ARealGainFrameIsLeftAlone) {
    CalibrationRecord record;
    InitCalibrationRecord(&record, 9);
    const std::size_t pixels = std::size_t{record.header.width} * record.header.height;
    record.gainRows.assign(pixels, 32768);
    EXPECT_TRUE(IsGainFrameFlat(&record, 30000000));
    // A real calibration: gains spread over a few hundred codes.
    for (std::size_t i = 0; i < pixels; ++i)
        record.gainRows[i] = static_cast<std::uint16_t>(32400 + (i * 7919) % 700);
    EXPECT_FALSE(IsGainFrameFlat(&record, 30000000));
    std::vector<std::uint8_t> out(1024, 0xA5);
    std::uint32_t total = 77;
    std::vector<std::uint16_t> image(std::size_t(record.rawRowLength) * record.rawRowCount, 30000);
    EXPECT_FALSE(ComputeGainFromWhiteShot(&record, out.data(), out.size(), &total, image.data(), record.rawRowLength));
    EXPECT_EQ(total, 77u);
    EXPECT_EQ(out, std::vector<std::uint8_t>(1024, 0xA5));
}

TEST(GainCalibration, WhiteShotGainsStayInsideTheRecordFrame) {
    // A small frame placed in its readout as the type-8 and type-9 records are.
    CalibrationRecord record;
    InitCalibrationRecord(&record, 8);
    CalibrationHeader& h = record.header;
    h.width = 220;
    h.height = 170;
    const int stride = 300, readoutRows = 230;
    const int ox = h.sensorLeft - h.frameLeft, oy = h.sensorTop - h.frameTop;
    std::vector<std::uint16_t> image(std::size_t(stride) * readoutRows, 65535);
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x)
            image[std::size_t(oy + y) * stride + ox + x] = 20000;
    // One pixel 2 % bright, one 30 % bright (beyond the packed gain range).
    image[std::size_t(oy + 80) * stride + ox + 100] = 20400;
    // 2 % bright pixels on both sides of each limit of the gained area.
    for (auto [y, x] : {std::pair{3, 50}, {4, 50}, {161, 50}, {162, 50}, {50, 6}, {50, 7}, {50, 212}, {50, 213}})
        image[std::size_t(oy + y) * stride + ox + x] = 20400;
    image[std::size_t(oy + 90) * stride + ox + 120] = 26000;
    std::vector<std::uint16_t> gains(image.size(), 7);
    std::vector<std::uint16_t> levels;
    ASSERT_TRUE(ComputeWhiteShotGains(record, image.data(), stride, gains.data(), &levels));
    EXPECT_EQ(levels.size(), std::size_t((220 - 14) / 50) * ((170 - 12) / 50) * 4);
    auto gain = [&](int y, int x) { return gains[std::size_t(oy + y) * stride + ox + x]; };
    const struct {
        int row, column;
        std::uint16_t expected;
    } cases[] = {
        {3, 50, 32768}, {4, 50, 32125},   {161, 50, 32125}, {162, 50, 32768}, {50, 6, 32768},
        {50, 7, 32125}, {50, 212, 32125}, {50, 213, 32768}, {80, 100, 32125}, {100, 100, 32768},
        // 1.089 x 32768 would be needed; the low limit (33423 - 127 x 18) / 32768 holds.
        {90, 120, 31137},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gain(c.row, c.column), c.expected) << c.row << "," << c.column;
    // Nothing outside the calibrated area is written.
    std::size_t written = 0;
    for (std::size_t i = 0; i < gains.size(); ++i)
        written += gains[i] != 7;
    EXPECT_EQ(written, std::size_t(h.width) * h.height);
}

} // namespace

namespace {

TEST(GainCalibration, WholeFrameCorrectionWithTheRadialGainOfALensProfile) {
    CalibrationRecord record;
    InitCalibrationRecord(&record, 8);
    CalibrationHeader& h = record.header;
    h.width = 600;
    h.height = 400;
    record.rawRowCount = 460;
    record.correctionFlags = 0;
    const int stride = 700;
    const int ox = h.sensorLeft - h.frameLeft, oy = h.sensorTop - h.frameTop;
    std::vector<std::uint16_t> frame(std::size_t(stride) * 460, 1000);
    const std::vector<std::uint16_t> before = frame;
    ApplyCalibrationToFrame(&record, frame.data(), stride, nullptr, nullptr);
    std::size_t differ = 0, first = frame.size();
    for (std::size_t i = 0; i < frame.size(); ++i)
        if (frame[i] != before[i]) {
            ++differ;
            first = std::min(first, i);
        }
    EXPECT_EQ(differ, 0u) << "first at row " << first / stride << " column " << first % stride << " value "
                          << (first < frame.size() ? frame[first] : 0);

    // A profile that doubles red and halves blue from the second point (147 pixels) on.
    LensProfile profile;
    profile.points = {{16384, 16384, 16384}, {32768, 16384, 8192}, {32768, 16384, 8192}};
    ApplyCalibrationToFrame(&record, frame.data(), stride, &profile, nullptr);
    auto at = [&](int y, int x) { return frame[std::size_t(oy + y) * stride + ox + x]; };
    EXPECT_EQ(at(200, 300), 1000);   // centre, red position (even row, even column)
    EXPECT_EQ(at(0, 0), 2000);       // corner red: doubled
    EXPECT_EQ(at(1, 1), 1000);       // corner blue: never below the earlier entries
    EXPECT_EQ(at(0, 1), 1000);       // green stays
    EXPECT_EQ(frame[0], 1000);       // outside the calibrated area
}

} // namespace

namespace {

TEST(GainCalibration, MissingLinearityTablesComeFromThePointsOfEachChannel) {
    CalibrationRecord record;
    InitCalibrationRecord(&record, 9);
    ASSERT_EQ(record.header.readoutChannels, 2);
    // Channel 0 doubles, channel 1 keeps its level (points alternate between the channels).
    record.linearityPoints = {0, 0, 0, 0, 1000, 2000, 1000, 1000, 30000, 60000, 30000, 30000};
    BuildMissingLinearityTables(&record);
    ASSERT_EQ(record.luts[0].size(), 65536u);
    ASSERT_EQ(record.luts[1].size(), 65536u);
    EXPECT_EQ(record.luts[0][500], 1000);
    EXPECT_EQ(record.luts[1][500], 500);
    EXPECT_EQ(record.luts[0][20000], 40000);
    // Tables a record already has stay.
    record.luts[0][500] = 7;
    BuildMissingLinearityTables(&record);
    EXPECT_EQ(record.luts[0][500], 7);
}

TEST(GainCalibration, RaisedColumnsOfTypeOneTakeTheMeanOfTheirSameColourNeighbours) {
    CalibrationRecord record;
    InitCalibrationRecord(&record, 4);
    CalibrationHeader& h = record.header;
    h.width = 40;
    h.height = 6;
    const int stride = 96;
    const int ox = h.sensorLeft - h.frameLeft, oy = h.sensorTop - h.frameTop;
    std::vector<std::uint16_t> frame(std::size_t(stride) * (oy + 8), 100);
    auto at = [&](int y, int x) -> std::uint16_t& { return frame[std::size_t(oy + y) * stride + ox + x]; };
    // Column 10 (type 1): raised in row 0, between its neighbours in row 1. Column 1 (type 1)
    // lies too close to the edge, column 20 is of another type.
    const struct {
        int column, type;
    } columns[] = {{10, 1}, {1, 1}, {20, 4}};
    for (const auto& c : columns) {
        record.badColumns.insert(record.badColumns.end(), {std::uint16_t(c.column), std::uint16_t(c.type), 0, 0});
        for (int y = 0; y < h.height; ++y) at(y, c.column) = 500;
    }
    at(0, 8) = 90, at(0, 12) = 110;
    at(1, 8) = 400, at(1, 12) = 600;
    RepairRaisedColumns(record, frame.data(), stride);
    EXPECT_EQ(at(0, 10), 100);
    EXPECT_EQ(at(1, 10), 500);
    EXPECT_EQ(at(2, 10), 100);
    EXPECT_EQ(at(0, 1), 500);
    EXPECT_EQ(at(0, 20), 500);
}

} // namespace

namespace {

// A record being built holds its defects in its defect map only: the whole-frame correction
// repairs them from blemish data made for the call and leaves the record as it found it.
TEST(GainCalibration, DefectsOfTheMapAreRepairedWithoutStoredBlemishData) {
    CalibrationRecord record;
    InitCalibrationRecord(&record, 8);
    CalibrationHeader& h = record.header;
    h.width = 64;
    h.height = 40;
    record.rawRowCount = 100;
    record.correctionFlags = 0;
    const int stride = 160;
    const int ox = h.sensorLeft - h.frameLeft, oy = h.sensorTop - h.frameTop;
    std::vector<std::uint16_t> frame(std::size_t(stride) * 100, 1000);
    auto at = [&](int y, int x) -> std::uint16_t& { return frame[std::size_t(oy + y) * stride + ox + x]; };
    at(20, 30) = 30000;  // hot pixel, marked in the map
    at(10, 40) = 20000;  // raised, not marked: stays
    const int words = (h.width + 31) / 32;
    std::vector<std::uint32_t> map(std::size_t(words) * h.height, 0);
    map[std::size_t(20) * words + 30 / 32] |= 0x80000000u >> (30 % 32);
    record.defectMap = map.data();
    record.bitmapWordsPerRow = words;
    ApplyCalibrationToFrame(&record, frame.data(), stride, nullptr, nullptr);
    EXPECT_EQ(at(20, 30), 1000);
    EXPECT_EQ(at(10, 40), 20000);
    EXPECT_TRUE(record.blemishRows.empty());
    EXPECT_EQ(record.correctionFlags, 0u);
    EXPECT_EQ(record.defectMap, map.data());
}

} // namespace

namespace {

// A flat 64 × 40 calibrated area at `version` without corrections of its own.
struct FlatFrame {
    static constexpr int kStride = 160;
    CalibrationRecord record;
    std::vector<std::uint16_t> frame;
    int ox = 0, oy = 0;
    explicit FlatFrame(int version) {
        InitCalibrationRecord(&record, 8);
        CalibrationHeader& h = record.header;
        h.version = static_cast<std::uint16_t>(version);
        h.width = 64;
        h.height = 40;
        record.rawRowCount = 100;
        record.correctionFlags = 0;
        ox = h.sensorLeft - h.frameLeft;
        oy = h.sensorTop - h.frameTop;
        frame.assign(std::size_t(kStride) * 100, 1000);
    }
    std::uint16_t& at(int y, int x) { return frame[std::size_t(oy + y) * kStride + ox + x]; }
    void List(int column, int type, int value) {
        record.badColumns.insert(record.badColumns.end(),
                                 {std::uint16_t(column), std::uint16_t(type), 0, std::uint16_t(value)});
        record.badColumnCount = static_cast<std::uint16_t>(record.badColumns.size() / 4);
    }
};

// Older records: the frame is searched for faint columns the record does not list (at two thirds
// of the detect level); they and the listed type-4 columns take the median of their diagonal
// same-colour neighbours where they lie within the detection threshold of it.
TEST(GainCalibration, OlderRecordsSearchTheFrameForExtraColumns) {
    for (const int version : {13, 20}) {
        SCOPED_TRACE(version);
        FlatFrame f(version);
        for (int y = 0; y < 40; ++y) f.at(y, 30) = 1020;  // unlisted raised column
        f.at(10, 30) = 1005;                              // a row where it lies close to its median
        f.List(50, 4, 0);
        f.at(15, 50) = 1005;                              // listed type-4 column
        f.List(8, 1, 0);
        f.at(9, 8) = 1020;                                // listed type-1 column

        std::uint16_t threshold = 0;
        const std::vector<std::uint16_t> extra =
            DetectExtraColumns(f.record, f.frame.data(), FlatFrame::kStride, &threshold);
        // The same search at the full detect level, for its variance.
        const CCameraPreferences* preferences = GetCameraPreferences();
        const int level = preferences ? preferences->fColumnDetectLevel : 768;
        std::vector<std::uint16_t> hits(64, 0);
        std::uint16_t variance = 0, full = 0, count = 0;
        ASSERT_TRUE(DetectBadColumns(f.frame.data() + std::size_t(f.oy) * FlatFrame::kStride + f.ox, FlatFrame::kStride,
                                     nullptr, &variance, &full, &count, CXRect{0, 0, 64, 40}, hits.data()));
        EXPECT_EQ(threshold, std::max(8, ((level * 2 / 3) * variance) >> 8));
        EXPECT_EQ(preferences ? preferences->fColumnDetectLevel : 768, level);  // restored
        EXPECT_EQ(GetCameraPreferences(), preferences);
        ASSERT_EQ(extra, (std::vector<std::uint16_t>{30, 4, 0, 0}));
        ASSERT_GT(threshold, 5);
        ASSERT_LT(threshold, 20);

        ApplyCalibrationToFrame(&f.record, f.frame.data(), FlatFrame::kStride, nullptr, nullptr);
        const bool older = version < 20;
        EXPECT_EQ(f.at(10, 30), older ? 1000 : 1005);
        EXPECT_EQ(f.at(9, 30), 1020);                   // beyond the threshold: stays
        EXPECT_EQ(f.at(15, 50), older ? 1000 : 1005);
        EXPECT_EQ(f.at(9, 8), 1000);                    // type 1 in every record
    }
}

// Pixels of a threshold column (bit 29 in the blemish data) of an older record are repaired only
// in the ten rows from one where the column reached its threshold.
TEST(GainCalibration, ThresholdColumnPixelsAreRepairedOnlyAfterTheColumnReachedItsThreshold) {
    for (const int version : {13, 20}) {
        SCOPED_TRACE(version);
        FlatFrame f(version);
        f.List(20, 5, 3000);
        for (int y = 0; y < 40; ++y) f.at(y, 20) = 2000;
        f.at(12, 20) = 4000;
        // Every row lists column 20.
        std::vector<std::uint8_t> rows;
        for (int y = 0; y < 40; ++y) {
            const std::uint32_t entry = 20u | (0x18u << 16) | (1u << 29);  // left and right sound
            const std::uint8_t head[4] = {0, 0, 1, 0};
            rows.insert(rows.end(), head, head + 4);
            rows.insert(rows.end(), reinterpret_cast<const std::uint8_t*>(&entry),
                        reinterpret_cast<const std::uint8_t*>(&entry) + 4);
        }
        f.record.blemishRows = rows;
        f.record.correctionFlags = kCorrBlemish;
        ApplyCalibrationToFrame(&f.record, f.frame.data(), FlatFrame::kStride, nullptr, nullptr);
        for (int y = 3; y < 37; ++y) {
            const bool repaired = version >= 20 || (y >= 12 && y < 22);
            EXPECT_EQ(f.at(y, 20), repaired ? 1000 : 2000) << "row " << y;
        }
        EXPECT_EQ(f.record.blemishRows, rows);
    }
}

} // namespace

namespace {

// Bit of the correction flags that subtracts each row's dark reference level.
constexpr std::uint32_t kRowDarkLevel = 0x2;

// From version 20 a row's dark level follows the black frame's regression on its reference
// columns along the whole frame, so row-to-row noise of the shot's reference columns stays out
// of the picture; older records of this sensor keep each row's own reference level.
TEST(GainCalibration, WholeFrameDarkLevelFollowsTheBlackFrameRegression) {
    for (const int version : {20, 13}) {
        SCOPED_TRACE(version);
        FlatFrame f(version);
        CalibrationRecord& r = f.record;
        ASSERT_EQ(r.header.readoutChannels, 2);
        r.correctionFlags = kRowDarkLevel;
        r.darkRefColumn = 120;
        // Black frame: its top rows' pixels move one for one with their reference columns.
        std::vector<std::int16_t> black(f.frame.size(), 2048);
        for (int y = 0; y < 100; ++y)
            for (int x = 120; x < FlatFrame::kStride; ++x)
                black[std::size_t(y) * FlatFrame::kStride + x] = 1000;
        for (int y = 4; y <= 16; ++y) {
            const int deviation = (y % 5 - 2) * 10;
            for (int x = f.ox; x < f.ox + 64; ++x)
                black[std::size_t(y) * FlatFrame::kStride + x] = std::int16_t(2048 + deviation);
            for (int x = 120; x < FlatFrame::kStride; ++x)
                black[std::size_t(y) * FlatFrame::kStride + x] = std::int16_t(1000 + deviation);
        }
        r.blackFrame = black.data();
        r.blackRowStride = FlatFrame::kStride;
        // The shot: a dark level rising down the rows; the reference columns carry it with
        // +-8 of noise from row to row in the calibrated rows.
        for (int y = 0; y < 100; ++y) {
            const int dark = 300 + y;
            const int noise = (y >= f.oy && y < f.oy + 40) ? ((y & 1) ? 8 : -8) : 0;
            for (int x = 120; x < FlatFrame::kStride; ++x)
                f.frame[std::size_t(y) * FlatFrame::kStride + x] = std::uint16_t(dark + noise);
            if (y >= f.oy && y < f.oy + 40)
                for (int x = 0; x < 64; ++x)
                    f.at(y - f.oy, x) = std::uint16_t(3000 + dark);
        }
        ApplyCalibrationToFrame(&r, f.frame.data(), FlatFrame::kStride, nullptr, nullptr);
        for (int y = 0; y < 40; ++y) {
            const int own = (f.oy + y) & 1 ? 3000 - 8 : 3000 + 8;
            for (int x = 0; x < 64; x += 7)
                ASSERT_EQ(f.at(y, x), version >= 20 ? 3000 : own) << y << "," << x;
        }
    }
}

// Older records of the 4192-wide readouts: the black frame is scaled to the shot's black top
// noise, and the dark level is tracked down the rows instead of taken from each row.
TEST(GainCalibration, OlderWholeFrameScalesTheBlackFrameAndTracksTheBlackTopLevel) {
    CalibrationRecord r;
    InitCalibrationRecord(&r, 6);
    CalibrationHeader& h = r.header;
    h.version = 13;
    h.height = 40;
    const int stride = 4192, g = h.sensorTop - h.frameTop, c0 = h.sensorLeft - h.frameLeft;
    const int rows = g + h.height;
    r.rawRowCount = rows;
    r.darkRefColumn = 4144;
    r.correctionFlags = kRowDarkLevel | kCorrBlackFrame;
    ASSERT_LE(c0 + h.width, 4144);
    const auto pattern = [](int x, int y) { return ((x + y) & 1) ? 20 : -20; };
    std::vector<std::int16_t> black(std::size_t(stride) * rows, 0);
    std::vector<std::uint16_t> shot(black.size(), 1000);
    for (int y = 0; y < rows; ++y) {
        const bool calibrated = y >= g;
        const int reference = calibrated ? ((y & 1) ? 1008 : 992) : 1000;
        for (int x = 4144; x < stride; ++x)
            shot[std::size_t(y) * stride + x] = std::uint16_t(reference);
        for (int x = c0; x < c0 + h.width; ++x) {
            black[std::size_t(y) * stride + x] = std::int16_t(2048 + pattern(x, y));
            // Half the black frame's noise, on a true dark level of 1000.
            shot[std::size_t(y) * stride + x] = std::uint16_t((calibrated ? 8048 : 1000) + pattern(x, y) / 2);
        }
    }
    r.blackFrame = black.data();
    r.blackRowStride = stride;
    ApplyCalibrationToFrame(&r, shot.data(), stride, nullptr, nullptr);
    for (int y = g; y < rows; ++y) {
        const std::uint16_t* row = shot.data() + std::size_t(y) * stride + c0;
        ASSERT_NEAR(row[0], 5000, 2) << "row " << y;
        for (int x = 1; x < h.width; ++x)
            ASSERT_EQ(row[x], row[0]) << y << "," << x;
    }
    EXPECT_EQ(r.blackFrame, black.data());
    EXPECT_EQ(black[std::size_t(g) * stride + c0], 2048 + pattern(c0, g));
}

// Older records take their filter rows from the crosstalk model (with the lens profile's gains)
// when none are stored; a version-20 record filters only with stored rows.
TEST(GainCalibration, OlderWholeFrameFiltersWithTheModelRows) {
    for (const int version : {13, 20}) {
        SCOPED_TRACE(version);
        FlatFrame f(version);
        f.record.correctionFlags = kCorrFilter;
        for (int k = 0; k < 8; ++k)
            f.record.filterModel[std::size_t(k)] = 0.02;
        f.at(20, 30) = 5000;
        ApplyCalibrationToFrame(&f.record, f.frame.data(), FlatFrame::kStride, nullptr, nullptr);
        int changed = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 64; ++x)
                changed += (y != 20 || x != 30) && f.at(y, x) != 1000;
        if (version < 20)
            EXPECT_GT(changed, 0);
        else
            EXPECT_EQ(changed, 0);
        EXPECT_TRUE(f.record.filterRows.empty());
        EXPECT_TRUE(f.record.lastError.empty()) << f.record.lastError;
    }
}

} // namespace
