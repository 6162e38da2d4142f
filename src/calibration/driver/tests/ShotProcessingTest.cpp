#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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
