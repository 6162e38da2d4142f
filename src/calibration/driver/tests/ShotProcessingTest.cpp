#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/storage/CalibrationRecord.h"

namespace shot_processing_test {

class ShotProcessing : public CalibrationRig {
protected:
    CCameraCalibrationPC& Small(int width = 64, int height = 48, int columnMarkA = -1) {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        UseSmallGeometry(cal, width, height, 4, 4, 4, 4, columnMarkA);
        std::fill(cal.workFrame, cal.workFrame + cal.FrameSamples(), std::uint16_t{0});
        cal.receivedSamples = 0;
        return cal;
    }
};

TEST_F(ShotProcessing, TimingShotsOnlyRecordTheClockAndTheLevelBits) {
    CCameraCalibrationPC& cal = Small();
    for (std::size_t i = 0; i < cal.FrameSamples(); ++i) cal.workFrame[i] = static_cast<std::uint16_t>(i & 0x0F0F);
    const std::vector<std::uint16_t> before(cal.workFrame, cal.workFrame + cal.FrameSamples());
    cal.shotFlags = 0x20;
    const std::uint32_t start = m_clock.Now();
    EXPECT_TRUE(cal.ProcessShotSamples(640));
    m_clock.Advance(70);
    EXPECT_TRUE(cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples())));
    EXPECT_EQ(std::vector<std::uint16_t>(cal.workFrame, cal.workFrame + cal.FrameSamples()), before);
    EXPECT_EQ(cal.firstSampleTime, start);
    EXPECT_EQ(cal.lastSampleTime, start + 70);
    EXPECT_EQ(cal.receivedSamples, static_cast<std::int64_t>(cal.FrameSamples()));
    EXPECT_EQ(cal.levelBitsHigh, 0x0F0F);
    EXPECT_EQ(cal.levelBitsLow, 0xFFFF);
}

TEST_F(ShotProcessing, DarkAndGainOfTheCompleteFrameKeepSaturation) {
    CCameraCalibrationPC& cal = Small();
    const struct {
        std::uint16_t sample, dark, gain, result;
    } cases[] = {
        {40000, 2000, 0xC000, 57000}, {60000, 1000, 0xC000, 0xFFFE}, {0xFFFF, 0, 0x8000, 0xFFFF},
        {1500, 2000, 0x8000, 0},      {0xFFFE, 0, 0x8000, 0xFFFE},   {3000, 1000, 0x4000, 1000},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        cal.workFrame[i] = cases[i].sample;
        cal.darkFrame[i] = cases[i].dark;
        cal.gainFrame[i] = cases[i].gain;
    }
    cal.shotFlags = 0x800;
    // A partial frame is not corrected yet.
    EXPECT_TRUE(cal.ProcessShotSamples(64));
    EXPECT_EQ(cal.workFrame[0], 40000);
    EXPECT_TRUE(cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples())));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cal.workFrame[i], cases[i].result) << i;
}

TEST_F(ShotProcessing, RowBlackLevelFlagsLowBlackAndNoisyStrips) {
    {
        CCameraCalibrationPC& cal = Small();
        std::fill(cal.workFrame, cal.workFrame + cal.FrameSamples(), std::uint16_t{199});
        cal.workFrame[10 * 64 + 20] = 1199;
        cal.shotFlags = 0x200;
        cal.shotStatus = 0;
        EXPECT_FALSE(cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples())));
        EXPECT_EQ(cal.shotStatus, 6);
        // The rows are still corrected: black 199 off, pedestal 2000 on.
        EXPECT_EQ(cal.workFrame[5 * 64 + 7], 2000);
        EXPECT_EQ(cal.workFrame[10 * 64 + 20], 3000);
        m_calibration.reset();
    }
    {
        CCameraCalibrationPC& cal = Small();
        std::fill(cal.workFrame, cal.workFrame + cal.FrameSamples(), std::uint16_t{1000});
        cal.shotFlags = 0x200;
        cal.shotStatus = 0;
        EXPECT_TRUE(cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples())));
        EXPECT_EQ(cal.shotStatus, 0);
        EXPECT_EQ(cal.workFrame[20 * 64 + 30], 2000);
        m_calibration.reset();
    }
    {
        // Every third strip sample of row 20 is 30 higher: smoothed and plain means lie 8+ apart.
        CCameraCalibrationPC& cal = Small();
        std::fill(cal.workFrame, cal.workFrame + cal.FrameSamples(), std::uint16_t{1000});
        for (int c = 4; c < 60; ++c)
            if (c % 3 == 1) cal.workFrame[20 * 64 + c] = 1030;
        cal.shotFlags = 0x200;
        cal.shotStatus = 0;
        EXPECT_FALSE(cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples())));
        EXPECT_EQ(cal.shotStatus, 7);
        m_calibration.reset();
    }
    {
        // With a linearity table a sample above its black is looked up and one below it keeps
        // its difference; both take the pedestal. Row 20's samples around 1000 balance out;
        // its running black is 1001 (its plain samples of 1000 are 1 under it), row 21's 1000.
        CCameraCalibrationPC& cal = Small();
        std::fill(cal.workFrame, cal.workFrame + cal.FrameSamples(), std::uint16_t{1000});
        cal.linearityLut = std::make_unique<std::uint16_t[]>(65536);
        for (int i = 0; i < 65536; ++i) cal.linearityLut[i] = static_cast<std::uint16_t>(i / 2 + 7);
        const struct {
            int column;
            std::uint16_t sample, result;
        } cases[] = {{10, 900, 1899}, {11, 1100, 2056}, {12, 1100, 2056}, {13, 900, 1899},
                     {14, 999, 1998},  {15, 1001, 2007}, {16, 1000, 1999}, {30, 1000, 1999}};
        for (const auto& c : cases) cal.workFrame[20 * 64 + c.column] = c.sample;
        cal.shotFlags = 0x200;
        cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples()));
        for (const auto& c : cases) EXPECT_EQ(cal.workFrame[20 * 64 + c.column], c.result) << c.column;
        EXPECT_EQ(cal.workFrame[21 * 64 + 30], 2007);
    }
}

TEST_F(ShotProcessing, TwoHalfSensorsCountABitOnlyWhenBothOutputsShowIt) {
    CCameraCalibrationPC& cal = Small(64, 48, 32);
    // The even output toggles bit 8, the odd output never does; bit 2 toggles in both.
    for (std::size_t i = 0; i < cal.FrameSamples(); ++i)
        cal.workFrame[i] = static_cast<std::uint16_t>((i % 2 == 0 && i % 4 == 0 ? 0x100 : 0) | ((i / 2) % 2 ? 4 : 0));
    cal.shotFlags = 0x4000;
    EXPECT_TRUE(cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples())));
    const std::uint16_t changed = cal.levelBitsHigh & cal.levelBitsLow;
    EXPECT_EQ(changed & 0x100, 0);
    EXPECT_EQ(changed & 0x4, 0x4);
    // A one-output sensor counts it.
    m_calibration.reset();
    CCameraCalibrationPC& one = Small();
    for (std::size_t i = 0; i < one.FrameSamples(); ++i)
        one.workFrame[i] = static_cast<std::uint16_t>(i % 4 == 0 ? 0x100 : 0);
    one.shotFlags = 0x4000;
    one.ProcessShotSamples(static_cast<std::int64_t>(one.FrameSamples()));
    EXPECT_EQ(one.levelBitsHigh & one.levelBitsLow & 0x100, 0x100);
}

// A two-half sensor whose right half answers 10 counts above the left one in a flat frame:
// with the seam flag the right half is brought down to the left half's level, the left half
// is left alone; without it the frame is unchanged. The seam step belongs to the in-place
// steps, here opened by the bad-pixel replacement, which finds nothing in a flat frame.
TEST_F(ShotProcessing, SeamFlagMatchesTheRightHalfToTheLeft) {
    for (const std::uint32_t seam : {0x100000u, 0u}) {
        SCOPED_TRACE(seam);
        CCameraCalibrationPC& cal = Small(64, 48, 32);
        for (std::size_t i = 0; i < cal.FrameSamples(); ++i)
            cal.workFrame[i] = static_cast<std::uint16_t>(i % 64 < 32 ? 1000 : 1010);
        cal.shotFlags = 0x4000 | seam;
        cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples()));
        for (int r = 0; r < 48; ++r)
            for (int c = 0; c < 64; ++c) {
                const std::uint16_t v = cal.workFrame[std::size_t(r) * 64 + c];
                if (c < 32)
                    ASSERT_EQ(v, 1000) << r << " " << c;
                else if (seam != 0)
                    ASSERT_TRUE(v >= 1000 && v <= 1002) << r << " " << c << " " << v;
                else
                    ASSERT_EQ(v, 1010) << r << " " << c;
            }
        m_calibration.reset();
    }
}

// A compact calibration block moves to its readout place; on a two-half sensor the active
// area around it takes the nearest block sample of the same colour, and the margins stay.
TEST_F(ShotProcessing, CompactBlockIsSpreadAndItsSurroundingFilledByColour) {
    for (const int columnMarkA : {32, -1}) {
        CCameraCalibrationPC& cal = Small(64, 48, columnMarkA);
        CalibrationRecord record;
        record.header.tag = kCalibrationTag;
        record.header.version = 6;
        record.header.width = 10, record.header.height = 8;
        record.header.sensorLeft = 25, record.header.frameLeft = 5;  // column 20
        record.header.sensorTop = 15, record.header.frameTop = 3;    // row 12
        cal.calibrationRecord = &record;
        auto block = [](int r, int c) { return static_cast<std::uint16_t>(1000 + 100 * r + c); };
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 10; ++c) cal.workFrame[r * 10 + c] = block(r, c);
        cal.shotFlags = 0x80000;
        cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples()));
        auto at = [&](int r, int c) { return cal.workFrame[std::size_t(r) * 64 + c]; };
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 10; ++c) ASSERT_EQ(at(12 + r, 20 + c), block(r, c)) << r << " " << c;
        if (columnMarkA > 0) {
            const struct {
                int row, column;
                std::uint16_t value;
            } cases[] = {
                {15, 4, block(3, 0)},  {15, 5, block(3, 1)},  {16, 19, block(4, 1)}, {16, 30, block(4, 8)},
                {17, 59, block(5, 9)}, {4, 4, block(0, 0)},   {5, 21, block(1, 1)},  {11, 40, block(1, 8)},
                {20, 20, block(6, 0)}, {43, 59, block(7, 9)}, {42, 7, block(6, 1)},
            };
            for (const auto& c : cases) EXPECT_EQ(at(c.row, c.column), c.value) << c.row << " " << c.column;
        } else {
            EXPECT_EQ(at(15, 4), 0);
            EXPECT_EQ(at(30, 30), 0);
        }
        EXPECT_EQ(at(2, 40), 0);
        EXPECT_EQ(at(46, 40), 0);
        EXPECT_EQ(at(20, 62), 0);
        cal.calibrationRecord = nullptr;
        m_calibration.reset();
    }
}

TEST_F(ShotProcessing, BadPixelsTakeTheMeanOfTheirSameColourNeighbours) {
    CCameraCalibrationPC& cal = Small();
    for (int r = 0; r < 48; ++r)
        for (int c = 0; c < 64; ++c) cal.workFrame[r * 64 + c] = static_cast<std::uint16_t>(1000 + 10 * c);
    cal.workFrame[20 * 64 + 30] = 60000;
    cal.SetBad(30, 20, false);
    cal.SetBad(32, 22, false);  // a bad neighbour below right is left out
    cal.shotFlags = 0x4000;
    cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples()));
    // Three above, left and right, two below: the bad pixel below right is left out.
    EXPECT_EQ(cal.workFrame[20 * 64 + 30], (1280 + 1300 + 1320 + 1280 + 1320 + 1280 + 1300) / 7);
}

TEST_F(ShotProcessing, AccumulatedSumsOfTwelveBlackShotsDoNotWrap) {
    CCameraCalibrationPC& cal = Small();
    std::fill(cal.workFrame, cal.workFrame + cal.FrameSamples(), std::uint16_t{6000});
    cal.minMaxFrames.reset(new std::uint16_t[cal.FrameSamples() * 2]);
    cal.shotFlags = 0x2;
    for (int shot = 0; shot < 12; ++shot) {
        cal.shotNumber = static_cast<std::int16_t>(shot);
        cal.workFrame[100] = static_cast<std::uint16_t>(5990 + shot);
        cal.receivedSamples = 0;
        cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples()));
    }
    EXPECT_EQ(cal.sumFrame[0] / 12, 6000u);
    EXPECT_EQ(cal.sumFrame[0], 72000u);
    EXPECT_EQ(cal.minMaxFrames[100], 5990);
    EXPECT_EQ(cal.minMaxFrames[cal.FrameSamples() + 100], 6001);
}

// The type-3 real-time correction: dark, gain and smear row by row while the rows arrive; bad
// pixels and the crosstalk kernels once the active rows are in.
class SmearAndCrosstalk : public CalibrationRig {
protected:
    static constexpr int W = 16, H = 12;  // margins of 2: active rows 2..9, columns 2..13
    CCameraCalibrationPC& Ready(std::uint16_t level) {
        CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
        EXPECT_NE(cal.colourRecord, nullptr);
        UseSmallGeometry(cal, W, H, 2, 2, 2, 2);
        // The shot is moved to the compact layout as it arrives; here that layout keeps every
        // row and column, margins included.
        SensorGeometry& g = cal.sensorGeometry;
        g.rowBands = {0, 2, 2, H - 2, H - 2, H};
        g.columnBands = {0, 2, 2, W - 2, W - 2, W};
        g.compactWidth = W;
        g.compactHeight = H;
        std::fill(cal.workFrame, cal.workFrame + W * H, level);
        std::fill(cal.darkFrame, cal.darkFrame + W * H, std::uint16_t{0});
        std::fill(cal.gainFrame, cal.gainFrame + W * H, std::uint16_t{0x8000});
        cal.receivedSamples = 0;
        cal.shotFlags = 0x108;
        return cal;
    }
    std::uint16_t& at(int column, int row) { return m_calibration->workFrame[row * W + column]; }
    void MarkBad(int column, int row) {
        m_calibration->badPixelMap[static_cast<std::size_t>(row) * m_calibration->bitmapWords + column / 32] |=
            1u << (31 - column % 32);
    }
};

TEST_F(SmearAndCrosstalk, RowsArriveCorrectedForDarkGainAndSmearIntoTheRowBelow) {
    CCameraCalibrationPC& cal = Ready(1000);
    std::fill(cal.darkFrame, cal.darkFrame + W * H, std::uint16_t{100});
    cal.colourRecord->smearPerRow = 1 / 64.0f;
    cal.gainFrame[0 * W + 5] = 0x4000;
    cal.workFrame[1 * W + 7] = 65000;
    cal.gainFrame[1 * W + 7] = 0xFFFF;
    // Five rows in: rows 0..2 are corrected, the row below each has lost its smear share.
    ASSERT_TRUE(cal.ProcessShotSamples(5 * W));
    EXPECT_EQ(cal.processedRows, 3);
    EXPECT_EQ(at(0, 0), 900);   // no smear in row 0
    EXPECT_EQ(at(5, 0), 450);   // half gain
    EXPECT_EQ(at(0, 1), 914);   // 900 + trunc(900 / 64)
    EXPECT_EQ(at(7, 1), 0xFFFF);
    EXPECT_EQ(at(7, 2), 0);     // 1000 below a smear of 1014
    EXPECT_EQ(at(0, 2), 913);   // row 2 lost 14 to row 1: 886 + trunc(886 x 2 / 64)
    EXPECT_EQ(at(0, 3), 973);   // lost 27 to row 2, not corrected yet
    EXPECT_EQ(at(0, 4), 1000);
    // The rest of the frame continues from row 3 without correcting rows twice.
    ASSERT_TRUE(cal.ProcessShotSamples(W * H));
    EXPECT_EQ(cal.processedRows, H - 2);
    EXPECT_EQ(at(0, 2), 913);
    EXPECT_EQ(at(0, 3), 913);   // 873 + trunc(873 x 3 / 64)
}

TEST_F(SmearAndCrosstalk, CrosstalkKernelsFollowTheParityOfRowAndColumn) {
    CCameraCalibrationPC& cal = Ready(10000);
    // Binary fractions keep the weights exact: c[i] = (i + 1) / 128, c[8] = 1 / 256.
    for (int i = 0; i < 8; ++i) cal.colourRecord->crosstalk[static_cast<std::size_t>(i)] = (i + 1) / 128.0f;
    cal.colourRecord->crosstalk[8] = 1 / 256.0f;
    at(6, 5) = 20000;   // odd row, even column
    at(6, 8) = 20000;   // the last filtered row is computed but not written back
    at(13, 5) = 20000;  // first column right of the filtered columns
    // Part of the frame: the two later stages wait for the active rows.
    ASSERT_TRUE(cal.ProcessShotSamples(6 * W));
    EXPECT_EQ(at(5, 5), 10000);
    ASSERT_TRUE(cal.ProcessShotSamples(W * H));
    EXPECT_EQ(at(6, 5), 21367);  // (1 + 35/256) x 20000 - 35/256 x 10000
    EXPECT_EQ(at(5, 5), 9609);   // odd/odd: right weight -c[4]
    EXPECT_EQ(at(7, 5), 9648);   // odd/odd: left weight -(c[4] - c[8])
    EXPECT_EQ(at(6, 4), 9531);   // even/even: vertical weight -c[5]
    EXPECT_EQ(at(6, 6), 9531);
    EXPECT_EQ(at(6, 7), 9843);   // odd/even above the bright pixel of row 8: -c[1]
    EXPECT_EQ(at(6, 8), 20000);
    EXPECT_EQ(at(12, 5), 9453);  // odd/even: right weight -c[6]
    EXPECT_EQ(at(13, 5), 20000);
    EXPECT_EQ(at(6, 9), 10000);
}

TEST_F(SmearAndCrosstalk, BadPixelsTakeTheirGoodSameColourNeighbours) {
    CCameraCalibrationPC& cal = Ready(0);
    auto pattern = [](int c, int r) { return static_cast<std::uint16_t>(1000 + c * c + 37 * r); };
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) at(c, r) = pattern(c, r);
    // A lone bad pixel: its four neighbours at distance 2.
    MarkBad(4, 4);
    at(4, 4) = 60000;
    // A bad pixel ringed by bad pixels: the same-colour pixels up to 6 away that are good
    // and inside the rows received.
    MarkBad(10, 6);
    at(10, 6) = 60000;
    for (int dy = -2; dy <= 2; dy += 2)
        for (int dx = -2; dx <= 2; dx += 2)
            if (dx != 0 || dy != 0) MarkBad(10 + dx, 6 + dy);
    ASSERT_TRUE(cal.ProcessShotSamples(W * H));
    EXPECT_EQ(at(4, 4), (pattern(2, 4) + pattern(6, 4) + pattern(4, 2) + pattern(4, 6)) / 4);
    std::uint32_t sum = 0, n = 0;
    for (int dy = -6; dy <= 6; dy += 2)
        for (int dx = -6; dx <= 6; dx += 2) {
            const int x = 10 + dx, y = 6 + dy;
            if (std::abs(dx) <= 2 && std::abs(dy) <= 2) continue;  // the ring and the pixel itself
            if (x >= W || y >= H - 2) continue;                    // outside the columns and rows in
            if (x == 4 && y == 4) continue;                        // the lone bad pixel
            sum += pattern(x, y);
            ++n;
        }
    EXPECT_EQ(n, 20u);
    EXPECT_EQ(at(10, 6), sum / n);
}

TEST_F(SmearAndCrosstalk, ABadPixelWithoutAnyGoodSameColourPixelKeepsItsValue) {
    CCameraCalibrationPC& cal = Ready(3000);
    for (int r = 1; r < H; r += 2)
        for (int c = 1; c < W; c += 2) MarkBad(c, r);
    at(7, 5) = 60000;
    ASSERT_TRUE(cal.ProcessShotSamples(W * H));
    EXPECT_EQ(at(7, 5), 60000);
}

TEST_F(ShotProcessing, TilesCutFromTheActiveAreaAndScaleByChannel) {
    CCameraCalibrationPC& cal = Small(140, 140);
    for (int r = 0; r < 140; ++r)
        for (int c = 0; c < 140; ++c) cal.workFrame[r * 140 + c] = static_cast<std::uint16_t>(r * 140 + c);
    cal.keptTileCapacity = cal.tilesAcross * cal.tilesDown;
    cal.tileFrame.reset(new std::uint16_t[static_cast<std::size_t>(cal.keptTileCapacity) * 64 * 64]());
    cal.shotFlags = 0x10;
    cal.ProcessShotSamples(static_cast<std::int64_t>(cal.FrameSamples()));
    EXPECT_EQ(cal.tilesExtracted, cal.tilesDown);
    const std::uint16_t* tile1 = cal.tileFrame.get() + 64 * 64;  // tile column 1, row 0
    EXPECT_EQ(tile1[0], 4 * 140 + 4 + 64);
    EXPECT_EQ(tile1[64 + 1], 5 * 140 + 4 + 64 + 1);
    // A tile running past the active area keeps rows beyond it.
    std::vector<std::uint16_t> back(cal.FrameSamples(), 0);
    cal.InsertTile(back.data(), tile1, 1, 0);
    EXPECT_EQ(back[4 * 140 + 68], 4 * 140 + 68);
    const double factors[4] = {0.5, 1.0, 2.0, 1e9};
    cal.ScaleTiles(factors);
    EXPECT_EQ(tile1[0], (4 * 140 + 68 + 1) / 2);
    EXPECT_EQ(tile1[1], 4 * 140 + 69);
    EXPECT_EQ(tile1[64], 2 * (5 * 140 + 68));
    EXPECT_EQ(tile1[65], 65535);
}

}  // namespace shot_processing_test
