#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "kernels/BitMap32Buffer.h"
#include "raw/develop/SensorCorrectionTables.h"
#include "settings/CameraPreferences.h"

#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ShotFrameCorrection.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace shot_frame_correction_test {

// A sensor type 7 image (margins 4) over its own raw, dark and gain blocks.
class ShotFrameCorrection : public RawDevelopTest {
protected:
    void Make(int width, int height) {
        for (auto& block : m_blocks)
            block.assign(static_cast<std::size_t>(width) * height * 2 + 16, 0);
        m_image = std::make_unique<CRawShotImage>(
            width, height, std::array<std::uint8_t*, 3>{m_blocks[0].data(), m_blocks[1].data(), m_blocks[2].data()});
        ASSERT_TRUE(m_image->SetupSensor(7, 0, false, false));
        m_preferences.fRowCorrectionType = 0;
        m_preferences.fChargeTransferCorrection = false;
    }
    std::uint16_t& At(int kind, int row, int column) { return m_image->GetBuffer(kind, row)[column]; }
    std::uint16_t& Raw(int row, int column) { return At(CRawShotImage::eRawFrame, row, column); }
    std::uint32_t RowBytes(int rows) const { return static_cast<std::uint32_t>(rows * m_image->GetWidth() * 2); }

    std::array<std::vector<std::uint8_t>, 3> m_blocks;
    std::unique_ptr<CRawShotImage> m_image;
};

TEST_F(ShotFrameCorrection, DarkGainWhiteBalanceKneeAndClipping) {
    Make(20, 16);
    m_image->SetNeutralGains({1.5, 14.0 / 13.0, 1.0});
    struct Case {
        int row, column;
        std::uint16_t raw, dark, gain, expected;
        bool clipped;
    };
    const Case cases[] = {
        {4, 4, 30000, 1000, 0x9000, 48938, false},  // red
        {4, 6, 900, 1000, 0x8000, 0, false},        // below the dark level
        {4, 5, 65000, 0, 0x8000, 65418, false},     // green over the knee, compressed
        {5, 5, 65280, 0, 0x8000, 65280, true},      // blue
        {5, 7, 65279, 0, 0x8000, 65279, false},
    };
    for (const Case& c : cases) {
        Raw(c.row, c.column) = c.raw;
        At(CRawShotImage::eDarkFrame, c.row, c.column) = c.dark;
        At(CRawShotImage::eGainMap, c.row, c.column) = c.gain;
    }
    Raw(10, 6) = 5000; // the last two active rows, repeated into the bottom margin
    Raw(11, 7) = 6000;
    m_image->BeginShot(0, 0);
    CorrectShotFrame(RowBytes(16), *m_image, true);
    EXPECT_EQ(m_image->GetBytesCorrected(), static_cast<std::int32_t>(RowBytes(16)));
    for (int row : {12, 14})
        EXPECT_EQ(Raw(row, 6), Raw(10, 6)) << row;
    for (int row : {13, 15})
        EXPECT_EQ(Raw(row, 7), Raw(11, 7)) << row;
    EXPECT_EQ(Raw(10, 6), 7500); // red x 1.5
    for (const Case& c : cases) {
        EXPECT_EQ(Raw(c.row, c.column), c.expected) << c.row << "," << c.column;
        EXPECT_EQ(m_image->GetClippingMask()->GetBit(c.row - 4, c.column - 4), c.clipped) << c.row << "," << c.column;
    }
    // Margins repeat the active samples two inside them.
    EXPECT_EQ(Raw(4, 2), Raw(4, 4));
    EXPECT_EQ(Raw(2, 4), Raw(4, 4));
    EXPECT_EQ(Raw(0, 6), Raw(4, 6));
    // A call with no new bytes changes nothing.
    Raw(4, 4) = 7;
    CorrectShotFrame(RowBytes(16), *m_image, true);
    EXPECT_EQ(Raw(4, 4), 7);
}

TEST_F(ShotFrameCorrection, GainOnlyKneeWorksOnTheLevelBeforeTheGainMap) {
    Make(20, 16);
    Raw(6, 6) = 60000;
    At(CRawShotImage::eDarkFrame, 6, 6) = 5000;  // not subtracted here
    At(CRawShotImage::eGainMap, 6, 6) = 0xFFFF;
    CorrectRowsGainOnly(*m_image, 6, nullptr, 7);
    // knee 64250; t = 64250 / (65535 / 32768) = 32125.5 against the level 60000
    EXPECT_EQ(Raw(6, 6), 65322);
}

TEST_F(ShotFrameCorrection, PartialFrameHoldsItsLastRowWithColumnCorrection) {
    Make(20, 16);
    m_preferences.fChargeTransferCorrection = true;
    for (int row = 0; row < 16; ++row)
        Raw(row, 8) = 2000;
    At(CRawShotImage::eDarkFrame, 8, 8) = 500;
    At(CRawShotImage::eDarkFrame, 9, 8) = 500;
    At(CRawShotImage::eGainMap, 8, 8) = 0x8000;
    At(CRawShotImage::eGainMap, 9, 8) = 0x8000;
    m_image->BeginShot(0, 0);
    CorrectShotFrame(RowBytes(10), *m_image, false);
    EXPECT_EQ(m_image->GetBytesCorrected(), static_cast<std::int32_t>(RowBytes(9)));
    EXPECT_EQ(Raw(8, 8), 1500);
    EXPECT_EQ(Raw(9, 8), 2000);
    CorrectShotFrame(RowBytes(16), *m_image, true);
    EXPECT_EQ(Raw(9, 8), 1500);
    EXPECT_EQ(m_image->GetBytesCorrected(), static_cast<std::int32_t>(RowBytes(16)));
}

TEST_F(ShotFrameCorrection, DefectsTakeClearNeighboursOfTheirColour) {
    Make(40, 40);
    for (int row = 0; row < 40; ++row)
        for (int column = 0; column < 40; ++column)
            Raw(row, column) = ((row + column) & 1) != 0 ? 500 : 50;
    // Red at (8, 8): 100, 200, 300 two away and one neighbour defective.
    Raw(6, 8) = 100;
    Raw(10, 8) = 200;
    Raw(8, 6) = 300;
    m_image->MarkDefective(8, 8);
    m_image->MarkDefective(8, 10);
    // Green at (19, 20) with its four diagonals defective: the ring of radius 2.
    m_image->MarkDefective(19, 20);
    for (const auto& [dy, dx] : std::vector<std::pair<int, int>>{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}})
        m_image->MarkDefective(19 + dy, 20 + dx);
    InterpolateDefects(*m_image, 0, 39);
    EXPECT_EQ(Raw(8, 8), 200);
    EXPECT_EQ(Raw(19, 20), 500);

    // Every green defective: nothing within radius 14, so 0.
    for (int row = 0; row < 40; ++row)
        for (int column = 0; column < 40; ++column)
            if (((row + column) & 1) != 0)
                m_image->MarkDefective(row, column);
    Raw(19, 20) = 999;
    InterpolateDefects(*m_image, 0, 39);
    EXPECT_EQ(Raw(19, 20), 0);
}

TEST_F(ShotFrameCorrection, DarkAccumulationSaturatesAndNeverGoesBelowZero) {
    Make(20, 16);
    struct Case {
        int shot;
        std::uint16_t raw, darkBefore, darkAfter;
    };
    for (const Case& c : {Case{0, 65000, 0, 65535}, Case{0, 100, 0, 1200}, Case{1, 300, 100, 0},
                          Case{1, 100, 300, 200}, Case{2, 1000, 65000, 65535}, Case{2, 1000, 3000, 4000}}) {
        Raw(6, 6) = c.raw;
        At(CRawShotImage::eDarkFrame, 6, 6) = c.darkBefore;
        m_image->BeginShot(c.shot, 9987);
        CorrectShotFrame(RowBytes(16), *m_image, true);
        EXPECT_EQ(At(CRawShotImage::eDarkFrame, 6, 6), c.darkAfter) << c.shot << " " << c.raw;
    }
}

TEST_F(ShotFrameCorrection, NoisePairStoresThenDifferencesTheFrame) {
    Make(20, 16);
    Raw(6, 6) = 40000;
    Raw(6, 7) = 1000;
    m_image->BeginShot(0, 4);
    CorrectShotFrame(RowBytes(16), *m_image, true);
    EXPECT_EQ(At(CRawShotImage::eDarkFrame, 6, 6), 0x7FFF);
    EXPECT_EQ(At(CRawShotImage::eDarkFrame, 6, 7), 1000);
    Raw(6, 6) = 32000;
    Raw(6, 7) = 1500;
    m_image->BeginShot(1, 4);
    CorrectShotFrame(RowBytes(8), *m_image, false);
    CorrectShotFrame(RowBytes(16), *m_image, true);
    EXPECT_EQ(At(CRawShotImage::eDarkFrame, 6, 6), 767);
    EXPECT_EQ(At(CRawShotImage::eDarkFrame, 6, 7), static_cast<std::uint16_t>(-500));
    EXPECT_DOUBLE_EQ(m_image->GetNoiseSums()[0], 767.0 * 767.0 + 500.0 * 500.0);
    EXPECT_DOUBLE_EQ(m_image->GetNoiseSums()[1], 267.0);
}

TEST_F(ShotFrameCorrection, ChargeTransferRunsOnTheRawRowsBeforeTheDarkFrame) {
    Make(20, 16);
    std::fill_n(m_image->GetBuffer(CRawShotImage::eRawFrame, 0), 20 * 16, std::uint16_t{0});
    // Loss of row r: (r x 8192 >> 4) x t >> 15, i.e. t / 8 at row 8; no horizontal loss.
    RawCorrectionContext& context = m_image->GetSensorCorrection();
    context.sensorModel = NewDefaultSensorModel();
    context.sensorModel->segmentKnee1 = 0;
    context.sensorModel->segmentKnee2 = 1;
    context.sensorModel->segmentSlope1 = 8192;
    context.sensorModel->horizontalLoss = 0;
    Raw(8, 8) = 2000;
    Raw(9, 8) = 2000;
    At(CRawShotImage::eDarkFrame, 8, 8) = 1000;
    for (const bool columnCorrection : {true, false}) {
        SCOPED_TRACE(columnCorrection);
        m_preferences.fChargeTransferCorrection = columnCorrection;
        Raw(8, 8) = 2000;
        Raw(9, 8) = 2000;
        Raw(10, 8) = 0;
        m_image->BeginShot(0, 0);
        CorrectShotFrame(RowBytes(10), *m_image, false);
        CorrectShotFrame(RowBytes(16), *m_image, true);
        // 2000 + 250 taken from the row below, then less the dark 1000; row 9's own loss
        // finds nothing below it to take.
        EXPECT_EQ(Raw(8, 8), columnCorrection ? 1250 : 1000);
        EXPECT_EQ(Raw(9, 8), columnCorrection ? 1750 : 2000);
    }
}

// Row correction type 3 from the camera preferences: the shot correction estimates the black
// row from dark rows 3 and 4 and subtracts it from the image rows, floored at 0; type 0
// leaves the levels as they are.
TEST_F(ShotFrameCorrection, BlackRowTypeSubtractsTheDarkRowsLevel) {
    for (int type : {0, 3}) {
        Make(20, 16);
        m_preferences.fRowCorrectionType = static_cast<std::uint8_t>(type);
        std::fill_n(m_image->GetBuffer(CRawShotImage::eRawFrame, 0), 20 * 16, std::uint16_t{1000});
        Raw(8, 8) = 1500;
        Raw(8, 9) = 1500;
        m_image->BeginShot(0, 0);
        CorrectShotFrame(RowBytes(16), *m_image, true);
        EXPECT_EQ(Raw(8, 8), type == 3 ? 500 : 1500) << type;
        EXPECT_EQ(Raw(8, 9), type == 3 ? 500 : 1500) << type;
        EXPECT_EQ(Raw(10, 10), type == 3 ? 0 : 1000) << type;
    }
}

TEST_F(ShotFrameCorrection, FusedKindHandsTheRowColoursGainsInUnitsOf8192) {
    Make(20, 16);
    m_preferences.fRowCorrectionType = 4;
    std::fill_n(m_image->GetBuffer(CRawShotImage::eRawFrame, 0), 20 * 16, std::uint16_t{0});
    m_image->SetNeutralGains({1.5, 1.0, 0.5});
    Raw(8, 8) = 1000;  // red
    Raw(8, 9) = 1000;  // green of a red row
    Raw(9, 8) = 1000;  // green of a blue row
    Raw(9, 9) = 1000;  // blue
    m_image->BeginShot(0, 0);
    CorrectShotFrame(RowBytes(16), *m_image, true);
    EXPECT_EQ(Raw(8, 8), 1500);  // 12288 / 8192
    EXPECT_EQ(Raw(8, 9), 1000);  // 8192
    EXPECT_EQ(Raw(9, 8), 1000);
    EXPECT_EQ(Raw(9, 9), 500);   // 4096
}

// A shot corrected as its rows arrive repairs its defects as one corrected whole does: a red
// or blue repair waits for the row two below it (a defect in the last row of a piece took
// the uncorrected, not yet arrived row below before).
TEST_F(ShotFrameCorrection, DefectsRepairTheSameInPiecesAsInOne) {
    constexpr int kWidth = 20, kHeight = 24;
    std::vector<std::vector<std::uint16_t>> pictures;
    for (const int piece : {kHeight, 1, 3, 7}) {
        SCOPED_TRACE(piece);
        Make(kWidth, kHeight);
        for (int row = 0; row < kHeight; ++row)
            for (int column = 0; column < kWidth; ++column) {
                Raw(row, column) = static_cast<std::uint16_t>(2000 + 37 * row + 11 * column + (row * column) % 13);
                At(CRawShotImage::eDarkFrame, row, column) = 100;
            }
        // Reds and blues in every row of the active area, a green and a neighbouring pair.
        for (int row = 4; row < kHeight - 4; ++row)
            m_image->MarkDefective(row, 4 + 2 * (row % 6) + (row & 1));
        m_image->MarkDefective(9, 8);
        m_image->MarkDefective(10, 9);
        m_image->BeginShot(0, 0);
        for (int rows = piece; rows < kHeight; rows += piece)
            CorrectShotFrame(RowBytes(rows), *m_image, false);
        CorrectShotFrame(RowBytes(kHeight), *m_image, true);
        const std::uint16_t* raw = m_image->GetBuffer(CRawShotImage::eRawFrame, 0);
        pictures.emplace_back(raw, raw + kWidth * kHeight);
    }
    // A repaired red takes its four red neighbours two away, all corrected.
    const auto at = [&](int row, int column) { return pictures[0][static_cast<std::size_t>(row * kWidth + column)]; };
    EXPECT_EQ(at(10, 12), (at(8, 12) + at(12, 12) + at(10, 10) + at(10, 14)) / 4);
    for (std::size_t i = 1; i < pictures.size(); ++i)
        EXPECT_EQ(pictures[i], pictures[0]) << "piece " << i;
}

} // namespace shot_frame_correction_test
