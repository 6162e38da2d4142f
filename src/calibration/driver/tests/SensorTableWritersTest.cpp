#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "calibration/driver/SensorTableWriters.h"
#include "raw/develop/RawCorrectionContext.h"
#include "raw/develop/SensorCorrectionTables.h"

namespace sensor_table_writers_test {

// Three block columns by two block rows of 64 pixels, three levels at exposures 10, 20, 30.
// Block columns 0 and 1 respond linearly (1000 per level step, channel c at 1 + c / 10 of it);
// column 2 gives 95 % at the third level.
BlockMeasurement Series() {
    BlockMeasurement m;
    m.levelCount = 3;
    m.blocksX = 3;
    m.blocksY = 2;
    m.blockSize = 64;
    m.originX = 10;
    m.originY = 20;
    for (int j = 0; j < 3; ++j) {
        for (int by = 0; by < 2; ++by)
            for (int bx = 0; bx < 3; ++bx)
                for (int c = 0; c < 4; ++c) {
                    const int base = bx == 2 && j == 2 ? 2850 : 1000 * (j + 1);
                    m.values.push_back(static_cast<std::uint16_t>(base * (10 + c) / 10));
                }
        m.values.push_back(static_cast<std::uint16_t>(10 * (j + 1)));
    }
    return m;
}

struct Context {
    RawCorrectionContext context;
    Context() { InitRawCorrection(&context); }
    ~Context() { FreeRawCorrection(&context); }
};

void GiveZones(SensorModel& model) {
    model.zoneCount = 3;
    const std::int32_t values[6][3] = {{100, 200, 300}, {1000, 1100, 1200}, {5, 6, 7},
                                       {8, 9, 10},      {11, 12, 13},       {0, 500, 1000}};
    std::unique_ptr<std::int32_t[]>* arrays[6] = {&model.zoneKnee1,  &model.zoneKnee2,  &model.zoneSlope1,
                                                  &model.zoneSlope2, &model.zoneSlope3, &model.zoneStart};
    for (int a = 0; a < 6; ++a) {
        *arrays[a] = std::make_unique<std::int32_t[]>(3);
        std::copy(values[a], values[a] + 3, arrays[a]->get());
    }
}

TEST(SensorTableWriters, ExposureConversion) {
    const struct {
        double v, exposure, factor, offset, offset2;
        int expected;
    } cases[] = {
        {1000, 1, 1, 0, 0, 1000},     {1000, 2, 1, 0, 0, 2000},          {1000, 1, 1, -150, -150, 1000},
        {1000, 4.08, 1, -150, -150, 14475}, {1000, 2, 2, 0, 0, 1000},    {40000, 2, 1, 0, 0, 65535},
        {0, 1, 1, 0, -10, 0},
    };
    for (const auto& c : cases) {
        BlockMeasurement m;
        m.exposureFactor = c.factor;
        m.offset = c.offset;
        EXPECT_EQ(ConvertMeasuredLevel(m, c.v, c.exposure, c.offset2), c.expected) << c.v << " " << c.exposure;
    }
}

TEST(SensorTableWriters, LevelTableReadsBackWithTheModelsZones) {
    Context f;
    f.context.sensorModel = NewDefaultSensorModel();
    GiveZones(*f.context.sensorModel);
    const BlockMeasurement m = Series();
    std::vector<std::int16_t> record(2000, 0x5A5A);
    const std::size_t written = WriteLevelTable(1.0, 0.0, m, 0, &f.context, record.data(), record.size());
    ASSERT_EQ(written, 16u + 3u * 7u * 4u + 3u * 6u);
    EXPECT_EQ(LevelTableSize(record.data(), 7), written);
    EXPECT_EQ(record[written], 0x5A5A);

    SensorModel model;
    ASSERT_TRUE(ReadLevelTable(record.data(), written, &model, 7));
    EXPECT_EQ(model.blocksX, 3);
    EXPECT_EQ(model.blocksY, 2);
    EXPECT_EQ(model.blockShift, 6);
    EXPECT_EQ(model.originX, 10);
    EXPECT_EQ(model.originY, 20);
    EXPECT_EQ(model.oddRowCoupling, 793);
    EXPECT_EQ(model.evenRowCoupling, 472);
    EXPECT_EQ(model.horizontalLoss, 3);
    ASSERT_EQ(model.zoneCount, 3);
    EXPECT_EQ(model.zoneKnee2[1], 1100);
    EXPECT_EQ(model.zoneSlope1[2], 7);
    EXPECT_EQ(model.zoneStart[2], 1000);
    EXPECT_EQ(model.zoneSlope3[0], 11);  // from behind the level entries
    EXPECT_EQ(model.segmentSlope3, 12);
    ASSERT_EQ(model.levelCount, 3);
    // Channel levels: integer means over the six blocks.
    EXPECT_EQ(model.levelTable[0], 1000);
    EXPECT_EQ(model.levelTable[3], 1300);
    EXPECT_EQ(model.levelTable[8 + 1], (4 * 3300 + 2 * 3135) / 6);
    // Equal channel shares at every level give unit block gains.
    for (std::size_t i = 0; i < 6u * 3u * 4u; ++i)
        ASSERT_EQ(model.blockGains[i], 32768) << i;
}

TEST(SensorTableWriters, LevelTableMergesSmallBlocksSkipsLevelsAndChecksRoom) {
    BlockMeasurement m;
    m.levelCount = 2;
    m.blocksX = 4;
    m.blocksY = 2;
    m.blockSize = 32;
    for (int j = 0; j < 2; ++j) {
        for (int b = 0; b < 8; ++b)
            for (int c = 0; c < 4; ++c)
                m.values.push_back(static_cast<std::uint16_t>(1000 * (j + 1) + 4 * b + c));
        m.values.push_back(1);
    }
    std::vector<std::int16_t> record(200, 0x5A5A);
    const std::size_t written = WriteLevelTable(1.0, 0.0, m, 1, nullptr, record.data(), record.size());
    ASSERT_EQ(written, 16u + 1u * 3u * 4u);
    EXPECT_EQ(record[0], 1);   // one entry after the skipped one
    EXPECT_EQ(record[1], 2);   // blocks merged 2 x 2
    EXPECT_EQ(record[2], 1);
    EXPECT_EQ(record[3], 6);   // 64-pixel blocks
    EXPECT_EQ(record[12], 1);  // no zones
    // Merged block 0, channel 0: blocks 0, 1, 4, 5 of the second level.
    EXPECT_EQ(record[16 + 4], (2000 + 0 + 2000 + 4 + 2000 + 16 + 2000 + 20) / 4);
    EXPECT_EQ(record[16 + 8 + 1], (2000 + 9 + 2000 + 13 + 2000 + 25 + 2000 + 29) / 4);

    std::vector<std::int16_t> small(written - 1, 0x5A5A);
    EXPECT_EQ(WriteLevelTable(1.0, 0.0, m, 1, nullptr, small.data(), small.size()), 0u);
    EXPECT_TRUE(std::all_of(small.begin(), small.end(), [](std::int16_t v) { return v == 0x5A5A; }));
    m.values.pop_back();
    EXPECT_EQ(WriteLevelTable(1.0, 0.0, m, 1, nullptr, record.data(), record.size()), 0u);
}

TEST(SensorTableWriters, ShortLevelTable) {
    const BlockMeasurement m = Series();
    std::vector<std::int16_t> record(200, 0);
    const std::size_t written = WriteShortLevelTable(record.data(), record.size(), m, 2.0, 0.0);
    ASSERT_EQ(written, 6u + 3u * 7u * 4u);
    const std::int16_t header[6] = {3, 3, 2, 6, 20, 10};
    EXPECT_TRUE(std::equal(header, header + 6, record.begin()));
    EXPECT_EQ(record[6], 2000);                   // channel 0 mean at the first level, doubled
    EXPECT_EQ(record[6 + 4 + 4 * 2 + 3], 2600);   // block 2, channel 3
    EXPECT_EQ(record[6 + 28 + 28 + 0], 5900);     // third level's channel 0 mean, doubled
    EXPECT_EQ(WriteShortLevelTable(record.data(), written - 1, m, 2.0, 0.0), 0u);
}

TEST(SensorTableWriters, ColumnGainBlockLoadsWithTheLevelTable) {
    const BlockMeasurement m = Series();
    std::vector<std::int16_t> block(100, 0);
    std::uint16_t perZone[9] = {};
    const std::size_t size = BuildColumnGainBlock(m, 1.0, 0.0, block.data(), block.size(), perZone, 9);
    ASSERT_EQ(size, 3u * 4u + 8u);
    EXPECT_EQ(BuildColumnGainBlock(m, 1.0, 0.0, block.data(), size - 1, perZone, 9), 0u);
    EXPECT_EQ(BuildColumnGainBlock(m, 1.0, 0.0, block.data(), block.size(), perZone, 8), 0u);
    EXPECT_EQ(perZone[2 * 3 + 2], 3278);  // 2850 x the channel mean 1.15, rounded
    EXPECT_EQ(perZone[1 * 3 + 0], 2300);

    auto table = ReadColumnGainBlock(block.data(), size);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->levelCount, 3);
    EXPECT_EQ(table->zoneCount, 3);
    EXPECT_EQ(table->zoneWidth, 64);
    EXPECT_EQ(table->firstColumn, 10 + 32);
    EXPECT_EQ(table->threshold, 1150);
    EXPECT_EQ(table->levels[2], 3393);  // (3450 + 3450 + 3277.5) / 3, rounded
    // Zone 2 gave 95 % of what the exposure leads to expect: a loss of 0.05 x 32768.
    EXPECT_EQ(table->gains[2 * 3 + 2], 1638);
    EXPECT_EQ(table->gains[0 * 3 + 2], 0);
    EXPECT_EQ(table->gains[2 * 3 + 0], 0);

    // The three blocks of a section, as a calibration stores them, load into a context.
    Context f;
    f.context.sensorModel = NewDefaultSensorModel();
    GiveZones(*f.context.sensorModel);
    std::vector<std::int16_t> level(2000);
    level.resize(WriteLevelTable(1.0, 0.0, m, 0, &f.context, level.data(), level.size()));
    std::vector<std::int16_t> section(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
    section.insert(section.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(size));
    section.insert(section.end(), level.begin(), level.end());
    Context g;
    ASSERT_TRUE(LoadCorrectionTables(&g.context, {7, 3, section.data(), section.size()}, false));
    ASSERT_TRUE(g.context.sensorModel);
    EXPECT_EQ(g.context.sensorModel->levelCount, 3);
    EXPECT_EQ(g.context.sensorModel->zoneCount, 3);
    ASSERT_TRUE(g.context.columnGainTableA);
    EXPECT_EQ(g.context.columnGainTableA->gains[2 * 3 + 2], table->gains[2 * 3 + 2]);
    EXPECT_FALSE(LoadCorrectionTables(&g.context, {7, 3, section.data(), section.size() - 1}, false));
}

TEST(SensorTableWriters, ModelFromMeasurement) {
    Context f;
    ASSERT_TRUE(BuildModelFromMeasurement(&f.context, 1.0, 0.0, Series()));
    ASSERT_TRUE(f.context.sensorModel);
    EXPECT_FALSE(f.context.columnGainTableA);
    // Only zone 2 loses charge: its curve differs, so the zones stay, starting at equal widths.
    const SensorModel& model = *f.context.sensorModel;
    ASSERT_EQ(model.zoneCount, 3);
    EXPECT_EQ(model.zoneStart[0], 42);
    EXPECT_EQ(model.zoneStart[2], 42 + 128);

    Context g;
    BlockMeasurement incomplete = Series();
    incomplete.values.resize(10);
    g.context.sensorModel = NewDefaultSensorModel();
    const SensorModel* before = g.context.sensorModel.get();
    EXPECT_FALSE(BuildModelFromMeasurement(&g.context, 1.0, 0.0, incomplete));
    EXPECT_EQ(g.context.sensorModel.get(), before);
}

}  // namespace sensor_table_writers_test
