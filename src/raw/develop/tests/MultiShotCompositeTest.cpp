#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/tests/MultiShotTestSupport.h"
#include "settings/CameraPreferences.h"

namespace multi_shot_composite_test {

class MultiShotCompositeTest : public ::testing::Test {
protected:
    void SetUp() override { SetCameraPreferences(&m_preferences); }
    void TearDown() override { SetCameraPreferences(nullptr); }
    CCameraPreferences m_preferences;
};

TEST_F(MultiShotCompositeTest, SequencesRepeatFlagsAndCornerShots) {
    CMultiShotComposite four(1, true, false);
    const int expected[4][3] = {{0, 0, 0}, {0, -1, 0}, {1, 0, 1}, {1, -1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(four.m_positions[i].column, expected[i][0]) << i;
        EXPECT_EQ(four.m_positions[i].row, expected[i][1]) << i;
        EXPECT_EQ(four.m_positions[i].repeatGreen, expected[i][2] != 0) << i;
    }
    int first = -1, last = -1;
    four.FindCornerShots(first, last);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(last, 2);

    // 6500 x 5500 is halved to 3250 x 2750, not above 18,000,000: the normal sequence stays.
    std::uint16_t sample = 0;
    four.AttachImage(&sample, 6500, 6500 * 3, 5500);
    EXPECT_FALSE(four.m_alternateSequence);
    EXPECT_EQ(four.m_positions[0].column, 0);
    four.AttachImage(&sample, 6000, 6000 * 3, 3001);
    EXPECT_TRUE(four.m_alternateSequence);
    EXPECT_EQ(four.m_positions[0].column, 1);
    EXPECT_EQ(four.m_positions[3].row, -1);

    // A back's table of 16 positions for a four-shot series is scaled to composite pixels.
    const std::int8_t columns[16] = {0, 0, 6, 6, 0, 0, 6, 6, 0, 0, 6, 6, 0, 0, 6, 6};
    const std::int8_t rows[16] = {0, 6, 0, 6, 0, 6, 0, 6, 0, 6, 0, 6, 0, 6, 0, 6};
    four.SetShotPositions(columns, rows, 16);
    EXPECT_EQ(four.m_positions[1].row, 0);
    EXPECT_EQ(four.m_positions[2].column, 1);
    EXPECT_EQ(four.m_positions[0].row, -1);

    CMultiShotComposite sixteen(2, false, false);
    EXPECT_EQ(sixteen.m_shotCount, 16);
    EXPECT_EQ(sixteen.m_step, 2);
    EXPECT_EQ(sixteen.m_positions[15].column, 3);
    EXPECT_EQ(sixteen.m_positions[15].row, -2);
}

TEST_F(MultiShotCompositeTest, RotationsAndCompositePositions) {
    const int cases[][2] = {{-90, 270}, {44, 0}, {45, 90}, {359, 0}, {-1, 0}, {-400, 0}, {-460, 270}, {180, 180}, {725, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CMultiShotComposite::NormalizeRotation(c[0]), c[1]) << c[0];

    CMultiShotComposite four(1, true, false);
    std::uint16_t sample = 0;
    four.AttachImage(&sample, 10, 30, 8);
    // Shot 3 at (1, -1): sensor (2, 3).
    EXPECT_EQ(four.CompositeColumn(3, 0, 2, 3), 3);
    EXPECT_EQ(four.CompositeRow(3, 0, 2, 3), 2);
    EXPECT_EQ(four.CompositeColumn(3, 90, 2, 3), 10 + 1 - 3 - 1);
    EXPECT_EQ(four.CompositeRow(3, 90, 2, 3), 3);
    EXPECT_EQ(four.CompositeColumn(3, 180, 2, 3), 10 - 1 - 2 - 1);
    EXPECT_EQ(four.CompositeRow(3, 180, 2, 3), 8 + 1 - 3 - 1);
    EXPECT_EQ(four.CompositeColumn(3, 270, 2, 3), -1 + 3);
    EXPECT_EQ(four.CompositeRow(3, 270, 2, 3), 8 - 1 - 2 - 1);
}

TEST_F(MultiShotCompositeTest, BadColumnMapMarksTestColumnsDeadColumnsAndListedDefects) {
    TestShotImage shot(400, 40);
    CMultiShotComposite composite(1, true, false);
    m_preferences.fMultiShotColumnCorrection = 1;
    m_preferences.fMarkBadColumns = 1;
    composite.BuildBadColumnMapFrom(nullptr, *shot.image, 1, false);
    for (int column : {50, 151, 252, 353})
        EXPECT_TRUE(composite.IsBadColumn(column)) << column;
    EXPECT_FALSE(composite.IsBadColumn(51));
    EXPECT_FALSE(composite.IsBadColumn(49));

    // Relative to the margin, the same columns sit 4 bits lower.
    composite.BuildBadColumnMapFrom(nullptr, *shot.image, 1, true);
    EXPECT_TRUE(composite.IsBadColumn(46));
    EXPECT_FALSE(composite.IsBadColumn(50));

    // Mode 2 asks the gain map: a column whose first four rows are 0 is dead.
    m_preferences.fMarkBadColumns = 0;
    for (int r = 0; r < 4; ++r)
        shot.image->GetBuffer(CRawShotImage::eGainMap, r)[77] = 0;
    composite.BuildBadColumnMapFrom(nullptr, *shot.image, 2, false);
    EXPECT_TRUE(composite.IsBadColumn(77));
    EXPECT_FALSE(composite.IsBadColumn(50));
    composite.BuildBadColumnMapFrom(nullptr, *shot.image, 1, false);
    EXPECT_FALSE(composite.IsBadColumn(77));

    // The calibration record's column list: type 4 and 6 are left alone, others marked, and a
    // listed column outside the frame changes nothing.
    CalibrationRecord record;
    record.header.tag = 0x4E494147;
    record.header.version = 6;
    record.badColumns = {100, 1, 0, 0, 120, 4, 0, 0, 140, 6, 0, 0, 160, 2, 0, 0, 60000, 1, 0, 0};
    record.badColumnCount = 5;
    m_preferences.fMultiShotColumnCorrection = 0;
    composite.BuildBadColumnMapFrom(&record, *shot.image, 4, false);
    EXPECT_TRUE(composite.IsBadColumn(100));
    EXPECT_FALSE(composite.IsBadColumn(120));
    EXPECT_FALSE(composite.IsBadColumn(140));
    EXPECT_TRUE(composite.IsBadColumn(160));
    EXPECT_FALSE(composite.IsBadColumn(77));
    // A version-5 record has no usable gain section.
    record.header.version = 5;
    composite.BuildBadColumnMapFrom(&record, *shot.image, 4, false);
    EXPECT_FALSE(composite.IsBadColumn(100));
}

TEST_F(MultiShotCompositeTest, LevelMatchingMapsALaterShotOntoTheFirst) {
    TestShotImage shot(68, 48);
    CMultiShotComposite composite(1, true, false);
    std::int32_t current[4], offsets[4], targets[4];
    // First shot: every channel a ramp from 100.
    for (int r = 0; r < 48; ++r)
        for (int j = 0; j < 68; ++j)
            shot.Raw(r)[j] = static_cast<std::uint16_t>(100 + 10 * ((r * 68 + j) % 200));
    EXPECT_EQ(composite.MatchShotLevels(*shot.image, 3, current, offsets, targets), 1);
    ASSERT_TRUE(composite.m_levelStatistics);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(targets[2], 1);
    composite.m_shotsPlaced = 1;
    // The same scene 50 higher: the offset of the 5 % levels takes it back.
    for (int r = 0; r < 48; ++r)
        for (int j = 0; j < 68; ++j)
            shot.Raw(r)[j] = static_cast<std::uint16_t>(150 + 10 * ((r * 68 + j) % 200));
    EXPECT_EQ(composite.MatchShotLevels(*shot.image, 3, current, offsets, targets), 1);
    for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(offsets[c], -50, 10) << c;
        const double mapped = (350.0 + offsets[c]) * targets[c] / current[c];
        EXPECT_NEAR(mapped, 300.0, 300.0 * 0.02) << c;
    }
    EXPECT_EQ(composite.m_shotMeans[1][0], current[0]);
    EXPECT_EQ(composite.m_shotMeans[0][0], targets[0]);

    // Bit 0x10 off: no matching at all.
    m_preferences.fRunTimeCount = 0x0F;
    EXPECT_EQ(composite.MatchShotLevels(*shot.image, 3, current, offsets, targets), 0);
    EXPECT_EQ(current[1], 1);
}

} // namespace multi_shot_composite_test
