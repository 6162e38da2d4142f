#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "calibration/driver/RawShotPreprocess.h"
#include "raw/corrections/SensorGeometry.h"

namespace raw_shot_preprocess_test {

// 1008 x 60 samples with 1000 reference (active) columns.
SensorGeometry Geometry(int width = 1008, int height = 60, int left = 4, int right = 4) {
    SensorGeometry g;
    g.width = width, g.height = height;
    g.top = 2, g.bottom = 2, g.left = left, g.right = right;
    g.areaFlags = 0;
    g.columnMarkA = -1;
    return g;
}

TEST(RawShotPreprocess, RowOffsetsAgainstTheTrackedLevel) {
    const SensorGeometry g = Geometry();
    const struct {
        int level;
        std::uint32_t flags;
        std::uint16_t result;
        int expected;
    } cases[] = {
        {1000, 0x200, 0, 2000},
        {1000, 0x200 | 0x8000, 0, 0},
        {150, 0x200, 65530, 2000},
        {1000, 0, 0, 1000},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> shot(1008 * 60, static_cast<std::uint16_t>(c.level));
        std::uint16_t masks[4] = {};
        EXPECT_EQ(PreprocessRawShot(masks, c.flags, shot.data(), g, nullptr), c.result)
            << c.level << " " << c.flags;
        for (std::uint16_t v : shot)
            ASSERT_EQ(v, c.expected) << c.level << " " << c.flags;
    }
}

TEST(RawShotPreprocess, AShortLevelAwayFromTheRowLevelGivesSeven) {
    const SensorGeometry g = Geometry();
    for (int raised : {1008, 1007}) {
        std::vector<std::uint16_t> shot(1008 * 60, 1000);
        for (int x = 4; x < 7; ++x)
            shot[40 * 1008 + x] = static_cast<std::uint16_t>(raised);
        std::uint16_t masks[4] = {};
        EXPECT_EQ(PreprocessRawShot(masks, 0x200, shot.data(), g, nullptr), raised == 1008 ? 65529 : 0);
        EXPECT_EQ(shot[40 * 1008 + 500], 2000);
        EXPECT_EQ(shot[40 * 1008 + 5], raised + 1000);
    }
}

TEST(RawShotPreprocess, TheTrackedLevelMovesAtMostOneAndAHalfPerRow) {
    const SensorGeometry g = Geometry();
    std::vector<std::uint16_t> shot(1008 * 60, 1000);
    for (int y = 40; y < 60; ++y)
        for (int x = 0; x < 1008; ++x)
            shot[y * 1008 + x] = 980;
    std::uint16_t masks[4] = {};
    ASSERT_EQ(PreprocessRawShot(masks, 0x200, shot.data(), g, nullptr), 0);
    // The level each row had subtracted: sample + 2000 - result.
    std::vector<double> applied;
    for (int y = 0; y < 60; ++y)
        applied.push_back((y < 40 ? 1000 : 980) + 2000 - shot[y * 1008 + 100]);
    for (int y = 0; y < 40; ++y)
        EXPECT_EQ(applied[y], 1000);
    for (int y = 40; y < 60; ++y) {
        EXPECT_LE(applied[y - 1] - applied[y], 2) << y; // 1.5 or less before rounding
        EXPECT_GE(applied[y - 1] - applied[y], 0) << y;
    }
    EXPECT_GE(applied[40], 998);
    EXPECT_EQ(applied[59], 980);
}

TEST(RawShotPreprocess, SwappedSamplesAndTheirBitMasks) {
    const SensorGeometry g = Geometry(8, 2, 0, 0);
    std::vector<std::uint16_t> shot(16, 0xE803); // 1000 with its bytes swapped
    shot[3] = 0x0000;                            // an odd sample of 0
    std::uint16_t masks[4] = {};
    ScanSampleBits(shot.data(), shot.size(), 0x400, masks);
    EXPECT_EQ(shot[0], 1000);
    EXPECT_EQ(masks[0], 1000);
    EXPECT_EQ(masks[1], static_cast<std::uint16_t>(~1000));
    EXPECT_EQ(masks[2], 1000);
    EXPECT_EQ(masks[3], 0xFFFF);

    std::vector<std::uint16_t> again(16, 0xE803);
    PreprocessRawShot(masks, 0x400, again.data(), g, nullptr);
    EXPECT_EQ(again[5], 1000);
    EXPECT_EQ(masks[0], 1000);
    EXPECT_EQ(masks[2], 0); // one phase on a sensor read as one
    EXPECT_EQ(masks[3], 0);
}

TEST(RawShotPreprocess, UnfoldsEveryRowFromItsOwnSamples) {
    SensorGeometry g = Geometry(10, 3, 6, 0);
    std::vector<std::uint16_t> shot;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            shot.push_back(static_cast<std::uint16_t>(100 * y + x));
    UnfoldRows(shot.data(), g);
    const int order[10] = {0, 2, 4, 5, 3, 1, 6, 7, 8, 9};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(shot[y * 10 + x], 100 * y + order[x]) << y << " " << x;
}

TEST(RawShotPreprocess, SplitSensorsTakeEachHalfsLevel) {
    SensorGeometry g = Geometry(1008, 60);
    g.columnMarkA = 504;
    std::vector<std::uint16_t> shot(1008 * 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 1008; ++x)
            shot[y * 1008 + x] = static_cast<std::uint16_t>(x % 2 == 0 ? 1000 : 1100);
    std::vector<std::uint16_t> table(2 * 65536);
    for (int v = 0; v < 65536; ++v) {
        table[v] = static_cast<std::uint16_t>(v / 2);
        table[65536 + v] = static_cast<std::uint16_t>(v / 4);
    }
    std::uint16_t masks[4] = {};
    EXPECT_EQ(PreprocessRawShot(masks, 0x200, shot.data(), g, table.data()), 0);
    EXPECT_EQ(masks[0], 1000);
    EXPECT_EQ(masks[2], 1100);
    // Left half through the first table at the even phase's level, right half through the
    // second at the odd phase's.
    EXPECT_EQ(shot[30 * 1008 + 10], 1000);
    EXPECT_EQ(shot[30 * 1008 + 11], 1050);
    EXPECT_EQ(shot[30 * 1008 + 600], (1000 - 1100 + 2000) / 4);
    EXPECT_EQ(shot[30 * 1008 + 601], 500);
}

TEST(RawShotPreprocess, MedianOfFiveTrimmed) {
    const std::uint16_t values[10] = {9, 0, 1, 0, 7, 0, 3, 0, 5, 0};
    EXPECT_EQ(MedianOfFiveTrimmed(2, values), 5);
    EXPECT_EQ(MedianOfFiveTrimmed(1, values), 1);
}

} // namespace raw_shot_preprocess_test
