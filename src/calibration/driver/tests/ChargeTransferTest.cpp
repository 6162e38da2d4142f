#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "raw/develop/ChargeTransfer.h"
#include "raw/develop/RawCorrectionContext.h"
#include "raw/develop/SensorCorrectionTables.h"

namespace charge_transfer_test {

struct Frame {
    int width, height;
    std::vector<std::uint16_t> pixels;
    RawCorrectionContext context;
    Frame(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0) {
        InitRawCorrection(&context);
        SetRawCorrectionGeometry(&context, h, w, 0, 0, 0, 0);
        SetCorrectionImage(&context, pixels.data());
    }
    ~Frame() { FreeRawCorrection(&context); }
    std::uint16_t& at(int row, int column) { return pixels[static_cast<std::size_t>(row) * width + column]; }
};

// A level table record: header, then per entry four levels and the blocks' four values.
std::vector<std::int16_t> LevelRecord(int blocksX, int blocksY, int blockShift,
                                      const std::vector<std::vector<int>>& entries) {
    std::vector<std::int16_t> r(16, 0);
    r[0] = static_cast<std::int16_t>(entries.size());
    r[1] = static_cast<std::int16_t>(blocksX);
    r[2] = static_cast<std::int16_t>(blocksY);
    r[3] = static_cast<std::int16_t>(blockShift);
    r[6] = 793;
    r[7] = 472;
    r[9] = 3000;
    r[10] = -1;
    r[11] = 3000;
    for (const auto& entry : entries)
        for (int v : entry)
            r.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
    return r;
}

// One entry of a one-block record: four levels and four block values.
std::vector<int> Entry(std::vector<int> levels, std::vector<int> values) {
    levels.insert(levels.end(), values.begin(), values.end());
    return levels;
}

TEST(ChargeTransfer, RowLossTakenFromTheNextRow) {
    // Loss factor row x 8192 >> heightShift (6 for 100 rows): a quarter at row 64.
    const struct {
        const char* name;
        int row, column;
        std::uint16_t pixel, next;
        std::uint16_t expectedPixel, expectedNext;
    } cases[] = {
        {"zero pixel", 64, 2, 0, 5000, 0, 5000},
        {"loss taken from next row", 64, 2, 4000, 5000, 5000, 4000},
        {"loss limited to the next pixel", 64, 2, 4000, 500, 4500, 0},
        {"coupling on odd row+column", 64, 3, 4000, 5000, 4964, 4000},
        {"result 65535 stored as 65534", 64, 2, 65000, 30000, 65534, 13750},
        {"last row keeps its loss", 99, 2, 4000, 0, 5546, 0},
    };
    for (const auto& c : cases) {
        Frame f(8, 100);
        f.context.sensorModel = NewDefaultSensorModel();
        SensorModel& m = *f.context.sensorModel;
        m.segmentKnee1 = 0;
        m.segmentKnee2 = 1;
        m.segmentSlope1 = 8192;
        m.horizontalLoss = 0;
        f.at(c.row, c.column) = c.pixel;
        if (c.row + 1 < 100)
            f.at(c.row + 1, c.column) = c.next;
        CorrectChargeTransferRow(&f.context, c.row, 0, 8, nullptr);
        EXPECT_EQ(f.at(c.row, c.column), c.expectedPixel) << c.name;
        if (c.row + 1 < 100) {
            EXPECT_EQ(f.at(c.row + 1, c.column), c.expectedNext) << c.name;
        }
    }
}

TEST(ChargeTransfer, SegmentCurveLossAtEveryLevel) {
    // Three segments, slopes multiplied by row 70 >> 6 (100 rows); the loss is t x factor >> 15.
    const struct {
        int k1, k2, s1, s2, s3;
    } curves[] = {{8000, 30000, 400, 900, 300}, {1, 65000, -37, 2000, 7}, {20000, 20001, 3000, 100, 32767}};
    for (const auto& curve : curves) {
        Frame f(4, 100);
        f.context.sensorModel = NewDefaultSensorModel();
        SensorModel& m = *f.context.sensorModel;
        m.segmentKnee1 = curve.k1;
        m.segmentKnee2 = curve.k2;
        m.segmentSlope1 = curve.s1;
        m.segmentSlope2 = curve.s2;
        m.segmentSlope3 = curve.s3;
        const std::int64_t s1 = (70 * curve.s1) >> 6, s2 = (70 * curve.s2) >> 6, s3 = (70 * curve.s3) >> 6;
        for (std::int64_t t = 0; t < 65536; t += 7) {
            std::int64_t factor;
            if (t < curve.k1)
                factor = s1 * t / curve.k1;
            else if (t < curve.k2)
                factor = s1 + (s2 - s1) * (t - curve.k1) / (curve.k2 - curve.k1);
            else
                factor = s2 + (s3 - s2) * (t - curve.k2) / (65536 - curve.k2);
            const std::int64_t loss = std::clamp<std::int64_t>((t * factor) >> 15, 0, 65535);
            ASSERT_EQ(EvaluateChargeLoss(70, &f.context, 0, static_cast<int>(t)), loss) << curve.k1 << " t " << t;
        }
    }
}

TEST(ChargeTransfer, HorizontalLossMovesFromTheNextPixel) {
    Frame f(1100, 4);
    f.context.sensorModel = NewDefaultSensorModel();
    f.context.sensorModel->segmentKnee2 = 1;  // no vertical loss with slope 0
    f.at(0, 1050) = 4000;
    f.at(0, 1051) = 100;
    CorrectChargeTransferRow(&f.context, 0, 50, 1050, nullptr);
    // h = 1000 x 3; 3000 x 4000 >> 20 = 11.
    EXPECT_EQ(f.at(0, 1050), 4011);
    EXPECT_EQ(f.at(0, 1051), 89);
}

TEST(ChargeTransfer, ColumnTablesWithoutModel) {
    // Table B: one zone, gain 16384 at every level: the loss is t x row/2^shift / 2.
    const std::vector<std::int16_t> block = {2, 1, 1, 0, 0, 0, 0, 0, 1000, 16384, 60000 - 65536, 16384};
    Frame f(4, 100);
    f.context.columnGainTableB = ReadColumnGainBlock(block.data(), block.size());
    ASSERT_TRUE(f.context.columnGainTableB);
    EXPECT_TRUE(HasTransferTables(&f.context));
    f.at(64, 1) = 4000;
    f.at(64, 2) = 999;  // below the threshold
    f.at(65, 1) = 100;
    CorrectChargeTransferRow(&f.context, 64, 0, 4, nullptr);
    EXPECT_EQ(f.at(64, 1), 4000 + ((4000 * ((64 * 16384) >> 6)) >> 15));
    EXPECT_EQ(f.at(64, 2), 999);
    EXPECT_EQ(f.at(65, 1), 100);  // table B's part is not taken from the next row
}

TEST(LevelGain, StepGainsAndBlockFactor) {
    const auto record = LevelRecord(2, 2, 4,
                                    {
                                        {10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000,
                                         10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000},
                                        {20000, 20000, 20000, 20000, 20000, 21000, 19000, 20000, 20000, 20000, 20000,
                                         20000, 20000, 20000, 20000, 20000, 22000, 18000, 20000, 20000},
                                        {30000, 30000, 30000, 30000, 30000, 33000, 28000, 30000, 30000, 30000, 30000,
                                         30000, 30000, 30000, 30000, 30000, 34000, 27000, 30000, 30000},
                                    });
    ASSERT_EQ(LevelTableSize(record.data(), 5), record.size());
    Frame f(64, 64);
    f.context.sensorModel = NewDefaultSensorModel();
    ASSERT_TRUE(ReadLevelTable(record.data(), record.size(), f.context.sensorModel.get(), 5));
    const SensorModel& m = *f.context.sensorModel;
    ASSERT_EQ(m.levelShift, 12);
    ASSERT_EQ(m.levelSteps, 16);
    EXPECT_EQ(m.levelCount, 3);
    // Entry 1, channel 0 of block 0: share 0.25 at both levels, gain 1.0; channel 1 0.25 / (21/80).
    EXPECT_EQ(m.blockGains[(0 * 3 + 1) * 4 + 0], 32768);
    EXPECT_EQ(m.blockGains[(0 * 3 + 1) * 4 + 1], static_cast<std::uint16_t>(32768.0 * 0.25 / (21000.0 / 80000.0) + 0.5));
    for (int t = 1; t < 16; ++t) {
        for (int channel : {0, 1}) {
            const int column = channel;
            f.at(0, column) = static_cast<std::uint16_t>(4096 * t + 4095);
        }
        ApplyLevelGainRow(&f.context, 0, 0, 2);
        for (int channel : {0, 1}) {
            const std::uint32_t p = 4096u * t + 4095u;
            const std::uint32_t gain = m.levelGains[(0 * 16 + t) * 4 + channel];
            const std::uint32_t expected = gain * p >= 0x7FFF8000u ? 65534u : (gain * p) >> 15;
            EXPECT_EQ(f.at(0, channel), expected) << t << " " << channel;
        }
    }
    for (int row : {0, 20, 40, 63})
        for (int column : {0, 21, 47})
            EXPECT_EQ(LevelGainFactorAt(row, column, &m, 900, (row & 1) * 2 + (column & 1)), 1.0);
    EXPECT_NE(LevelGainFactorAt(40, 40, &m, 40000, 1), 1.0);
}

TEST(SensorTables, UsableLevelEntries) {
    const std::vector<int> first = Entry({10000, 10000, 10000, 10000}, {10000, 10000, 10000, 10000});
    const struct {
        const char* name;
        std::vector<std::vector<int>> entries;
        int levelCount;
    } cases[] = {
        {"level 63001 unusable", {first, Entry({63001, 40000, 40000, 40000}, {63001, 40000, 40000, 40000})}, 1},
        {"63000 within 85..115 %", {first, Entry({63000, 63000, 63000, 63000}, {54000, 63000, 60000, 63000})}, 2},
        {"85 % exactly", {first, Entry({20000, 20000, 20000, 20000}, {17000, 20000, 20000, 23000})}, 2},
        {"below 85 %", {first, Entry({20000, 20000, 20000, 20000}, {16999, 20000, 20000, 20000})}, 1},
        {"above 115 %", {first, Entry({20000, 20000, 20000, 20000}, {20000, 23001, 20000, 20000})}, 1},
        {"usable after unusable counts both",
         {first, Entry({20000, 20000, 20000, 20000}, {10, 20000, 20000, 20000}),
          Entry({30000, 30000, 30000, 30000}, {30000, 30000, 30000, 30000})},
         3},
        {"decreasing level ends the table",
         {first, Entry({20000, 20000, 9000, 20000}, {20000, 20000, 9000, 20000}),
          Entry({30000, 30000, 30000, 30000}, {30000, 30000, 30000, 30000})},
         1},
    };
    for (const auto& c : cases) {
        const auto record = LevelRecord(1, 1, 6, c.entries);
        SensorModel model;
        ASSERT_TRUE(ReadLevelTable(record.data(), record.size(), &model, 5)) << c.name;
        EXPECT_EQ(model.levelCount, c.levelCount) << c.name;
    }
}

TEST(SensorTables, LevelTableSizeRule) {
    std::vector<std::int16_t> header(16, 0);
    header[0] = 3;
    header[1] = 4;
    header[2] = 3;
    EXPECT_EQ(LevelTableSize(header.data(), 6), 172u);
    header[12] = 1;
    EXPECT_EQ(LevelTableSize(header.data(), 6), 172u);
    header[12] = 2;
    EXPECT_EQ(LevelTableSize(header.data(), 6), 184u);
    EXPECT_EQ(LevelTableSize(header.data(), 7), 184u);
    EXPECT_EQ(LevelTableSize(header.data(), 5), 182u);
}

TEST(SensorTables, ZonedRecordVersions) {
    // Two zones: (knee1, knee2, slope1, slope2, start) each; slope 3 placed by version.
    auto zoned = [](int version) {
        auto r = LevelRecord(1, 1, 6, {Entry({1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000})});
        r[12] = 2;
        std::vector<std::int16_t> zones = {100, 200, 10, 20, 0, 300, 400, 30, 40, 500};
        if (version == 6)
            zones.insert(zones.end(), {50, 60});
        r.insert(r.begin() + 16, zones.begin(), zones.end());
        if (version >= 7)
            r.insert(r.end(), {70, 80});
        return r;
    };
    const struct {
        int version;
        int slope3a, slope3b;
    } cases[] = {{5, 20, 40}, {6, 50, 60}, {7, 70, 80}};
    for (const auto& c : cases) {
        const auto r = zoned(c.version);
        ASSERT_EQ(LevelTableSize(r.data(), c.version), r.size()) << c.version;
        SensorModel model;
        ASSERT_TRUE(ReadLevelTable(r.data(), r.size(), &model, c.version));
        ASSERT_EQ(model.zoneCount, 2);
        EXPECT_EQ(model.zoneSlope3[0], c.slope3a) << c.version;
        EXPECT_EQ(model.zoneSlope3[1], c.slope3b) << c.version;
        EXPECT_EQ(model.segmentSlope3, (c.slope3a + c.slope3b) / 2);
        EXPECT_EQ(model.segmentKnee1, 200);
        EXPECT_EQ(model.zoneStart[1], 500);
        EXPECT_EQ(model.levelCount, 1);
        // One value short does not load.
        EXPECT_FALSE(ReadLevelTable(r.data(), r.size() - 1, &model, c.version));
    }
}

TEST(SensorTables, LossCurveFits) {
    // Flat losses: knee 1 = 0, knee 2 = 1 and no per-zone curves.
    const LossSample flat[] = {{1000, 2000}, {2000, 2000}, {3000, 1950}, {4000, 1990}};
    std::int32_t k1, k2, s1, s2, s3;
    EXPECT_FALSE(FitLossCurve(4, flat, &k1, &k2, &s1, &s2, &s3));
    EXPECT_EQ(k1, 0);
    EXPECT_EQ(k2, 1);
    EXPECT_EQ(s2, (2000 + 2000 + 1950 + 1990) / 4);
    EXPECT_EQ(s3, s2);
    // A rising curve: line through the rise, knees at 0.9 of the crossing levels.
    const LossSample rising[] = {{1000, 100}, {2000, 100}, {3000, 300}, {4000, 500}, {5000, 700}, {6000, 650}};
    EXPECT_TRUE(FitLossCurve(6, rising, &k1, &k2, &s1, &s2, &s3));
    EXPECT_EQ(s1, 100);
    EXPECT_EQ(s2, 700);
    EXPECT_EQ(s3, 650);
    EXPECT_EQ(k1, 1800);  // line loss = 0.2 x level - 300 through samples 1..4
    EXPECT_EQ(k2, 4500);

    // A column table whose zones never rise: the model keeps one curve.
    const std::vector<std::int16_t> block = {3, 1, 2, 0, 0, 0, 100, 0, 1000, 2000, 2000, 5000, 2000, 2000, 9000, 2000, 2000};
    Frame f(16, 16);
    f.context.columnGainTableA = ReadColumnGainBlock(block.data(), block.size());
    BuildModelFromColumnTable(&f.context, nullptr);
    ASSERT_TRUE(f.context.sensorModel);
    EXPECT_FALSE(f.context.columnGainTableA);
    EXPECT_EQ(f.context.sensorModel->zoneCount, 1);
    EXPECT_EQ(f.context.sensorModel->segmentKnee2, 1);
    EXPECT_FALSE(f.context.sensorModel->zoneKnee1);
}

TEST(SensorTables, ColumnGainBlockAndZones) {
    // Three rows (the last level -1 is dropped), two zones of width 100 from column 20.
    const std::vector<std::int16_t> block = {3, 1, 2, 0, 20, 0, 100, 0, 1000, 300, -5, 3000, 500, 700, -1, 9, 9};
    const auto table = ReadColumnGainBlock(block.data(), block.size());
    ASSERT_TRUE(table);
    EXPECT_EQ(table->levelCount, 2);
    EXPECT_EQ(table->zoneCount, 2);
    EXPECT_EQ(table->firstColumn, 70);
    EXPECT_EQ(table->threshold, 1000);
    EXPECT_EQ(table->cachedLevelIndex, 1);
    EXPECT_EQ(table->gains[2], 0);  // zone 1, level row 0: -5 reads as 0
    EXPECT_EQ(table->gains[3], 700);
    EXPECT_FALSE(ReadColumnGainBlock(block.data(), block.size() - 1));

    int start = 0, next = 0;
    const std::uint16_t *gains = nullptr, *nextGains = nullptr;
    LocateColumnZone(120, table.get(), &start, &next, &gains, &nextGains);
    EXPECT_EQ(start, 70);  // (120 - 70) / 100 = 0
    EXPECT_EQ(next, 170);
    LocateColumnZone(30, table.get(), &start, &next, &gains, &nextGains);
    EXPECT_EQ(start, 70);
    EXPECT_EQ(gains, table->gains.get());
    EXPECT_EQ(nextGains, table->gains.get() + 2);
    LocateColumnZone(180, table.get(), &start, &next, &gains, &nextGains);
    EXPECT_EQ(start, 170);
    EXPECT_EQ(next, 270);
    EXPECT_EQ(gains, table->gains.get() + 2);
    EXPECT_EQ(nextGains, nullptr);

    // Gains interpolate by level inside a zone and by column between zone middles.
    EXPECT_EQ(EvaluateColumnGain(2000, table.get(), 70), 300 + (500 - 300) * 1000 / 2000);
    EXPECT_EQ(EvaluateColumnGain(3000, table.get(), 120), (500 + 700) / 2);
    EXPECT_EQ(EvaluateColumnGain(500, table.get(), 0), 300);
}

// Column gain block of `rows` rows, one zone, gains 1000 x level index.
std::vector<std::int16_t> GainBlock(int rows, int zones) {
    std::vector<std::int16_t> b = {static_cast<std::int16_t>(rows), 1, static_cast<std::int16_t>(zones), 0, 0, 0, 400, 0};
    for (int j = 0; j < rows; ++j) {
        b.push_back(static_cast<std::int16_t>(1000 * (j + 1)));
        for (int z = 0; z < zones; ++z)
            b.push_back(static_cast<std::int16_t>(1000 * (j + 1) + z));
    }
    return b;
}

TEST(SensorTables, LoadCorrectionTablesFromASection) {
    const auto b = GainBlock(2, 1), a = GainBlock(3, 12);
    const auto level = LevelRecord(1, 1, 6, {Entry({1000, 1000, 1000, 1000}, {1000, 1000, 1000, 1000})});
    std::vector<std::int16_t> data = b;
    data.insert(data.end(), a.begin(), a.end());
    data.insert(data.end(), level.begin(), level.end());
    const struct {
        int version, blocks;
        bool tableB, tableA, model;
    } cases[] = {{6, 3, false, true, true}, {3, 3, true, true, false}, {6, 2, true, true, false}, {6, 1, true, false, false}};
    for (const auto& c : cases) {
        Frame f(16, 16);
        const CorrectionSection section{c.version, c.blocks, data.data(), data.size()};
        ASSERT_TRUE(LoadCorrectionTables(&f.context, section, false));
        EXPECT_EQ(static_cast<bool>(f.context.columnGainTableB), c.tableB) << c.version << c.blocks;
        EXPECT_EQ(static_cast<bool>(f.context.columnGainTableA), c.tableA) << c.version << c.blocks;
        EXPECT_EQ(static_cast<bool>(f.context.sensorModel), c.model) << c.version << c.blocks;
    }
    // Every shorter section loads nothing and keeps what the context had.
    for (std::size_t length = 0; length < data.size(); ++length) {
        Frame f(16, 16);
        const std::vector<std::int16_t> kept = GainBlock(1, 1);
        f.context.columnGainTableB = ReadColumnGainBlock(kept.data(), kept.size());
        const ColumnGainTable* before = f.context.columnGainTableB.get();
        EXPECT_FALSE(LoadCorrectionTables(&f.context, {6, 3, data.data(), length}, false)) << length;
        EXPECT_EQ(f.context.columnGainTableB.get(), before);
        EXPECT_FALSE(f.context.columnGainTableA);
        EXPECT_FALSE(f.context.sensorModel);
    }
    // The cast zones: nine fixed starts, then equal widths.
    Frame f(16, 16);
    ASSERT_TRUE(LoadCorrectionTables(&f.context, {3, 2, data.data(), data.size()}, true));
    const ColumnGainTable& tableA = *f.context.columnGainTableA;
    const std::int32_t expected[12] = {141, 538, 935, 1165, 1562, 1959, 2189, 2586, 2983, 3383, 3783, 4183};
    for (int z = 0; z < 12; ++z)
        EXPECT_EQ(tableA.zoneStarts[z], expected[z]) << z;
    // First zone resampled at 0.9 x level: 900 -> 0 (below threshold 1000), 1800 -> 1800, 2700 -> 2700.
    EXPECT_EQ(tableA.gains[0], 0);
    EXPECT_EQ(tableA.gains[1], 1800);
    EXPECT_EQ(tableA.gains[2], 2700);
    EXPECT_EQ(tableA.gains[3], 1001);  // zone 1 unchanged
}

TEST(SensorTables, ShiftColumnGainsOnlyOnce) {
    const auto block = GainBlock(2, 1);
    auto table = ReadColumnGainBlock(block.data(), block.size());
    ShiftColumnGains(table.get(), -100.0);
    EXPECT_EQ(table->gains[0], 1000 + 1125);
    ShiftColumnGains(table.get(), -100.0);
    EXPECT_EQ(table->gains[0], 1000 + 1125);
}

}  // namespace charge_transfer_test
