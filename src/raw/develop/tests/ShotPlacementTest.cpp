#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotPlacement.h"
#include "raw/develop/tests/MultiShotTestSupport.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"

namespace shot_placement_test {

class ShotPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCameraPreferences(&m_preferences);
        PlainPlacement(m_preferences);
    }
    void TearDown() override { SetCameraPreferences(nullptr); }
    CCameraPreferences m_preferences;
};

std::uint16_t At(const std::vector<std::uint16_t>& image, int w, int x, int y, int k) {
    return image[(static_cast<std::size_t>(y) * w + x) * 3 + k];
}

TEST_F(ShotPlacementTest, FourShotsOfAKnownSceneRebuildItExactlyInsideTheRings) {
    constexpr int kWidth = 40, kHeight = 30;
    TestShotImage shot(kWidth, kHeight);
    const int w = shot.image->GetActiveWidth(), h = shot.image->GetActiveHeight();
    const std::vector<std::uint16_t> scene = SmoothScene(w, h);
    for (int rotation : {0, 90, 180, 270}) {
        shot.image->TurnTo(rotation);
        const bool turned = rotation == 90 || rotation == 270;
        const int cw = turned ? h : w, ch = turned ? w : h;
        std::vector<std::uint16_t> composite(static_cast<std::size_t>(cw) * ch * 3, 0xFFFF);
        CMultiShotComposite c(1, true, false);
        c.AttachImage(composite.data(), cw, 3 * cw, ch);
        for (int k = 0; k < 4; ++k) {
            SampleShot(shot, scene, w, h, c.m_positions[k].column, c.m_positions[k].row);
            EXPECT_TRUE(PlaceShot(c, *shot.image, nullptr, nullptr, 3, nullptr)) << k;
        }
        EXPECT_FALSE(PlaceShot(c, *shot.image, nullptr, nullptr, 3, nullptr));
        EXPECT_EQ(c.m_motionCount, 0);
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                // The scene's (x, y) in the turned composite.
                int cx = x, cy = y;
                if (rotation == 90)
                    cx = cw - 1 - y, cy = x;
                else if (rotation == 180)
                    cx = cw - 1 - x, cy = ch - 1 - y;
                else if (rotation == 270)
                    cx = y, cy = ch - 1 - x;
                if (cx < 1 || cy < 1 || cx >= cw - 1 || cy >= ch - 1)
                    continue;
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(At(composite, cw, cx, cy, k), At(scene, w, x, y, k))
                        << "rotation " << rotation << " at " << x << "," << y << " channel " << k;
            }
        // The border ring is filled from inside: no sample stays missing.
        for (std::uint16_t v : composite)
            ASSERT_NE(v, 0xFFFF) << rotation;
    }
}

TEST_F(ShotPlacementTest, PlacedRangeMotionCountAndMarks) {
    constexpr int kWidth = 24, kHeight = 20;
    TestShotImage shot(kWidth, kHeight);
    const int w = shot.image->GetActiveWidth(), h = shot.image->GetActiveHeight();
    std::vector<std::uint16_t> composite(static_cast<std::size_t>(w) * h * 3, 0xFFFF);
    CMultiShotComposite c(1, true, false);
    c.AttachImage(composite.data(), w, 3 * w, h);
    // Shot (1, -1) of a series, placed first so that no finishing runs, with every sample
    // marking its sensor position.
    c.m_positions[0] = {1, -1, false};
    for (int r = 0; r < kHeight; ++r)
        for (int j = 0; j < kWidth; ++j)
            shot.Raw(r)[j] = static_cast<std::uint16_t>(1000 + 100 * r + j);
    ASSERT_TRUE(PlaceShot(c, *shot.image, nullptr, nullptr, 3, nullptr));
    const int top = 4, left = 4, right = 4;
    // Composite row 0 holds sensor row top + 1; the last column placed is width - right - 2.
    EXPECT_EQ(At(composite, w, 1, 0, 0), 0xFFFF);
    EXPECT_EQ(At(composite, w, 1, 0, 1), 1000 + 100 * (top + 1) + left);
    EXPECT_EQ(At(composite, w, w - 1, 1, 0), 1000 + 100 * (top + 2) + (kWidth - right - 2));

    struct MotionCase {
        std::uint16_t existing, incoming;
        int counted;
        std::uint16_t stored;
    };
    const MotionCase cases[] = {
        {1000, 1300, 1, 1150}, {400, 900, 0, 650},  {0xFFFF, 700, 0, 700},
        {2000, 2100, 0, 2050}, {501, 1000, 1, 751},
    };
    for (const MotionCase& m : cases) {
        std::vector<std::uint16_t> tiny(static_cast<std::size_t>(w) * h * 3, m.existing);
        CMultiShotComposite r(1, true, false);
        r.AttachImage(tiny.data(), w, 3 * w, h);
        r.m_shotsPlaced = 2; // (1, 0), a repeat-green shot
        for (int row = 0; row < kHeight; ++row)
            for (int j = 0; j < kWidth; ++j)
                shot.Raw(row)[j] = m.incoming;
        ASSERT_TRUE(PlaceShot(r, *shot.image, nullptr, nullptr, 3, nullptr));
        const int greens = (h) * (w - 1) / 2;
        EXPECT_NEAR(r.m_motionCount, m.counted * greens, m.counted * 2) << m.existing << " " << m.incoming;
        EXPECT_EQ(At(tiny, w, 3, 1, 1), m.stored) << m.existing << " " << m.incoming;
    }

    // A bad column: its greens become missing, its red and blue come as they are.
    std::vector<std::uint16_t> marked(static_cast<std::size_t>(w) * h * 3, 0);
    CMultiShotComposite b(1, true, false);
    b.AttachImage(marked.data(), w, 3 * w, h);
    m_preferences.fMultiShotColumnCorrection = 1;
    b.BuildBadColumnMapFrom(nullptr, *shot.image, 1, false);
    b.m_badColumns[0] |= 0x80000000u >> 10;
    for (int row = 0; row < kHeight; ++row)
        for (int j = 0; j < kWidth; ++j)
            shot.Raw(row)[j] = static_cast<std::uint16_t>(5000 + j);
    m_preferences.fMultiShotColumnCorrection = 0;
    ASSERT_TRUE(PlaceShot(b, *shot.image, nullptr, nullptr, 3, nullptr));
    // Sensor column 10 is composite column 6: greens on odd rows (row + 10 odd), red on even.
    EXPECT_EQ(At(marked, w, 6, 1, 1), 0xFFFF);
    EXPECT_EQ(At(marked, w, 6, 0, 0), 5010);
    EXPECT_EQ(At(marked, w, 6, 1, 2), 0);
    EXPECT_EQ(At(marked, w, 7, 0, 1), 5011);
    // A raw 0xFFFF: red keeps the mark, green becomes 0xFFFE.
    shot.Raw(4)[4] = 0xFFFF;
    shot.Raw(4)[5] = 0xFFFF;
    CMultiShotComposite again(1, true, false);
    again.AttachImage(marked.data(), w, 3 * w, h);
    ASSERT_TRUE(PlaceShot(again, *shot.image, nullptr, nullptr, 3, nullptr));
    EXPECT_EQ(At(marked, w, 0, 0, 0), 0xFFFF);
    EXPECT_EQ(At(marked, w, 1, 0, 1), 0xFFFE);
}

TEST_F(ShotPlacementTest, ReferenceLevelsScaleLaterShotsAndCancelStopsTheRows) {
    TestShotImage shot(24, 20);
    const int w = 16, h = 12;
    std::vector<std::uint16_t> composite(static_cast<std::size_t>(w) * h * 3, 0xFFFF);
    CMultiShotComposite c(1, true, false);
    c.AttachImage(composite.data(), w, 3 * w, h);
    for (int r = 0; r < 20; ++r)
        for (int j = 0; j < 24; ++j)
            shot.Raw(r)[j] = 1000;
    const std::int32_t first[3] = {1000, 2000, 4000};
    ASSERT_TRUE(PlaceShot(c, *shot.image, first, nullptr, 1, nullptr));
    EXPECT_EQ(At(composite, w, 2, 2, 0), 1000);
    const std::int32_t second[3] = {500, 4000, 40000};
    ASSERT_TRUE(PlaceShot(c, *shot.image, second, nullptr, 1, nullptr));
    // Shot (0, -1): red x 1000 / 500, blue x (4000 / 2) / (40000 / 2).
    EXPECT_EQ(At(composite, w, 2, 3, 0), 2000);
    EXPECT_EQ(At(composite, w, 3, 2, 2), 100);
    EXPECT_EQ(At(composite, w, 3, 3, 1), 500);

    // Rows are polled for a cancel at every hundredth sensor row.
    struct Cancelling : CProgress {
        bool IsCancelled() override { return true; }
    } cancel;
    EXPECT_TRUE(PlaceShot(c, *shot.image, nullptr, &cancel, 3, nullptr));
    TestShotImage tall(24, 120);
    EXPECT_FALSE(PlaceShot(c, *tall.image, nullptr, &cancel, 3, nullptr));
    EXPECT_EQ(c.m_shotsPlaced, 4);
}

TEST_F(ShotPlacementTest, ThePixelPassRepairsTheCalibrationTablesEntriesInsideTheFrame) {
    m_preferences.fMultiShotPixelCorrection = 1;
    TestShotImage shot(48, 48);
    const int w = 40, h = 40;
    const std::vector<std::uint16_t> flat = FlatScene(w, h);
    // The pixel defect table: row records from sensor row 0, one entry at (20, 20), one far
    // outside the frame and one inside the border.
    CalibrationRecord record = PixelDefectRecord(48, 20, {20, 0, 60000, 0, 2, 0});
    for (bool withTable : {false, true}) {
        std::vector<std::uint16_t> composite(flat.size(), 0xFFFF);
        CMultiShotComposite c(1, true, false);
        c.AttachImage(composite.data(), w, 3 * w, h);
        for (int k = 0; k < 4; ++k) {
            SampleShot(shot, flat, w, h, c.m_positions[k].column, c.m_positions[k].row);
            shot.Raw(20)[20] = 60000; // a hot red site
            ASSERT_TRUE(
                PlaceShot(c, *shot.image, nullptr, nullptr, 4, nullptr, withTable ? &record : nullptr));
        }
        // The first corner shot (0, -1) puts sensor (20, 20) at composite (16, 15).
        const std::uint16_t red = composite[(static_cast<std::size_t>(15) * w + 16) * 3];
        if (withTable)
            EXPECT_NEAR(red, 2000, 20);
        else
            EXPECT_EQ(red, 60000) << "mode 4 without a table has no pixel pass";
    }
}

// A column the calibration record lists as defective (type 1) carries garbage in all four
// shots; its red samples are placed as they come, and with the multi-shot column correction on
// the last shot's column pass rebuilds the band's red from green and blue (the flat scene's
// 2000); with it off the garbage stays.
TEST_F(ShotPlacementTest, TheColumnPassRebuildsTheBandOfAListedColumn) {
    TestShotImage shot(48, 48);
    const int w = 40, h = 40, bad = 24;
    const std::vector<std::uint16_t> flat = FlatScene(w, h);
    CalibrationRecord record;
    record.header.tag = 0x4E494147;
    record.header.version = 6;
    record.badColumns = {bad, 1, 0, 0};
    record.badColumnCount = 1;
    for (const std::uint8_t on : {std::uint8_t{1}, std::uint8_t{0}}) {
        SCOPED_TRACE(int{on});
        m_preferences.fMultiShotColumnCorrection = on;
        std::vector<std::uint16_t> composite(flat.size(), 0xFFFF);
        CMultiShotComposite c(1, true, false);
        c.AttachImage(composite.data(), w, 3 * w, h);
        c.BuildBadColumnMapFrom(&record, *shot.image, 4, false);
        ASSERT_TRUE(c.IsBadColumn(bad));
        for (int k = 0; k < 4; ++k) {
            SampleShot(shot, flat, w, h, c.m_positions[k].column, c.m_positions[k].row);
            for (int r = 0; r < 48; ++r)
                shot.Raw(r)[bad] = 60000;
            PlaceShot(c, *shot.image, nullptr, nullptr, 4, nullptr);
        }
        int far = 0;
        for (int y = 6; y < h - 6; ++y)
            for (int x = 0; x < w; ++x)
                far += std::abs(int(At(composite, w, x, y, 0)) - 2000) > 40;
        if (on)
            EXPECT_EQ(far, 0);
        else
            EXPECT_GT(far, 0);
    }
}

// The last shot of a series runs the red block removal and the dark smoothing (multi-shot flag
// 0x10, dark level 400: T = 400 x 2 x 2 x 3 / 2 = 2400, smoothing below 200). A red 2 x 2 block
// at the block phases standing 750 above its ring of 250 is lowered by
// B / 4 - 2 x max(N) / 4 = 1000 - 250 to the ring; in a dark area (all 80) a green spike of 700
// becomes (700 + 80) / 2 and its edge neighbours (80 + (10 x 80 + 2 x 700) / 12) / 2. Without
// the flag both stay. The phases come from the frame's site at column and row 100: a sensor
// with the left margin 4 has its blocks from even composite columns, one with the margin 3
// from odd ones (the row phase is 1 for both).
TEST_F(ShotPlacementTest, TheLastShotLowersRedBlocksAndSmoothsDarkAreas) {
    struct SCase {
        int sensor;
        int blockColumn;
    };
    m_preferences.fRunTimeLimit = 400;
    for (const SCase sensor : {SCase{7, 12}, SCase{3, 13}}) {
        TestShotImage shot(40, 30);
        ASSERT_TRUE(shot.image->SetupSensor(sensor.sensor, 0, false, false));
        const int w = shot.image->GetActiveWidth(), h = shot.image->GetActiveHeight();
        auto pixel = [w](std::vector<std::uint16_t>& image, int x, int y) {
            return &image[(static_cast<std::size_t>(y) * w + x) * 3];
        };
        std::vector<std::uint16_t> blockScene(static_cast<std::size_t>(w) * h * 3, 250);
        for (int y : {11, 12})
            for (int x : {sensor.blockColumn, sensor.blockColumn + 1})
                pixel(blockScene, x, y)[0] = 1000;
        std::vector<std::uint16_t> darkScene(static_cast<std::size_t>(w) * h * 3, 80);
        pixel(darkScene, 20, 15)[1] = 700;
        for (const std::uint8_t flags : {std::uint8_t{0x10}, std::uint8_t{0}}) {
            SCOPED_TRACE(testing::Message() << "sensor " << sensor.sensor << " flags " << int{flags});
            m_preferences.fRunTimeCount = flags;
            for (std::vector<std::uint16_t>* scene : {&blockScene, &darkScene}) {
                std::vector<std::uint16_t> composite(static_cast<std::size_t>(w) * h * 3, 0xFFFF);
                CMultiShotComposite c(1, true, false);
                c.AttachImage(composite.data(), w, 3 * w, h);
                for (int k = 0; k < 4; ++k) {
                    SampleShot(shot, *scene, w, h, c.m_positions[k].column, c.m_positions[k].row);
                    ASSERT_TRUE(PlaceShot(c, *shot.image, nullptr, nullptr, 1, nullptr)) << k;
                }
                const bool on = flags != 0;
                if (scene == &blockScene) {
                    for (int y : {11, 12})
                        for (int x : {sensor.blockColumn, sensor.blockColumn + 1})
                            EXPECT_EQ(pixel(composite, x, y)[0], on ? 250 : 1000) << x << "," << y;
                    EXPECT_EQ(pixel(composite, sensor.blockColumn + 2, 11)[0], 250);
                } else {
                    EXPECT_EQ(pixel(composite, 20, 15)[1], on ? 390 : 700);
                    EXPECT_EQ(pixel(composite, 21, 15)[1], on ? (80 + 2200 / 12) / 2 : 80);
                    EXPECT_EQ(pixel(composite, 20, 15)[0], 80);
                }
            }
        }
    }
}

// The blocks of 4 x 4 of a sixteen-shot composite: a red block at the block phases standing
// 750 above its ring of 250 (B = 16 000, each neighbour area N = 8 x 250) is lowered by
// B / 16 - 2 x max(N) / 16 = 750 to the ring, and nothing else moves.
TEST(RedBlocks, ABlockOfFourIsLoweredToItsRing) {
    const int w = 40, h = 40, row = 16, column = 16;
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(w) * h * 3, 250);
    const auto at = [&](int x, int y, int k) -> std::uint16_t& {
        return samples[(static_cast<std::size_t>(y) * w + x) * 3 + k];
    };
    for (int y = row; y < row + 4; ++y)
        for (int x = column; x < column + 4; ++x) {
            at(x, y, 0) = 1000;
            at(x, y, 1) = at(x, y, 2) = 0;
        }
    std::vector<std::uint16_t> expected = samples;
    for (int y = row; y < row + 4; ++y)
        for (int x = column; x < column + 4; ++x)
            expected[(static_cast<std::size_t>(y) * w + x) * 3] = 250;
    // No dark smoothing (dark level 0); a threshold that every block's sums pass.
    RemoveRedBlocksIn(samples.data(), 3 * w, w, h, 4, 0, 0, 0, 1 << 30, 0, h, nullptr);
    EXPECT_EQ(samples, expected);
}

// A dark pixel in a bright row is smoothed wherever it lies along the row, up to the last column
// the smoothing reaches: its 3 x 3 neighbourhood all 80 in a field of 5000 and its green a spike
// of 700, which becomes (700 + 80) / 2 (dark level 400); nothing else moves. The width leaves the
// row's last samples past a whole number of steps of eight.
TEST(DarkSmoothing, ADarkPixelAnywhereAlongABrightRowIsSmoothed) {
    const int w = 38, h = 12, y = 6;
    const auto at = [w](std::vector<std::uint16_t>& image, int x, int row, int k) -> std::uint16_t& {
        return image[(static_cast<std::size_t>(row) * w + x) * 3 + k];
    };
    for (int x = 2; x <= w - 4; ++x) {
        SCOPED_TRACE(x);
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(w) * h * 3, 5000);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                for (int k = 0; k < 3; ++k)
                    at(samples, x + dx, y + dy, k) = 80;
        at(samples, x, y, 1) = 700;
        std::vector<std::uint16_t> expected = samples;
        at(expected, x, y, 1) = 390;
        RemoveRedBlocksIn(samples.data(), 3 * w, w, h, 4, 0, 0, 400, 0, 0, h, nullptr);
        EXPECT_EQ(samples, expected);
    }
}

TEST_F(ShotPlacementTest, BandAndBlockRepairsAtTheEdgeAreSkipped) {
    const int w = 20, h = 20;
    std::vector<std::uint16_t> composite(static_cast<std::size_t>(w) * h * 3, 1234);
    CMultiShotComposite c(1, true, false);
    c.AttachImage(composite.data(), w, 3 * w, h);
    const std::vector<std::uint16_t> before = composite;
    RepairCompositeBand(c, 10, 0, true, 3, 3 * w);
    RepairCompositeBand(c, 1, 10, true, 3, 3 * w);
    RepairCompositeBlock(c, 10, w - 2, 0, 3, 3 * w);
    EXPECT_EQ(composite, before);
}

} // namespace shot_placement_test
