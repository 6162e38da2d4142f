// The dark data of a record from three dark frames: the median, the dark row, and the dark
// frame against the zero-integration scratch with its defects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "calibration/records/DarkFrame.h"
#include "camera/storage/CalibrationRecord.h"

namespace {

// A small record: 64 x 520 calibrated pixels from readout row 4 and column 4 of a 72 x 528
// readout, overscan columns 2 .. 69.
struct DarkRig {
    static constexpr int kStride = 72, kRows = 528;
    CalibrationRecord record;
    std::vector<std::uint32_t> defects, defectsCopy;
    std::vector<std::uint16_t> f0, f1, f2;
    DarkRig() {
        CalibrationHeader& h = record.header;
        h.tag = kCalibrationTag;
        h.version = 13;
        h.width = 64;
        h.height = 520;
        h.sensorLeft = 4, h.sensorTop = 4;
        h.blackTopFirstRow = 1, h.blackTopRowCount = 3;
        h.blackTolerance = 100;
        h.readoutChannels = 1;
        record.rawRowLength = kStride, record.rawRowCount = kRows;
        record.overscanStart = 2, record.overscanEnd = 70;
        record.blackLevelRow = 516, record.blackLevelRowCount = 8;
        record.bitmapWordsPerRow = 2;
        defects.assign(std::size_t{520} * 2, 0);
        defectsCopy = defects;
        record.defectMap = defects.data();
        record.defectMapCopy = defectsCopy.data();
        for (auto* f : {&f0, &f1, &f2}) f->assign(std::size_t{kStride} * kRows, 0);
    }
    std::uint16_t* const* Frames() {
        frames[0] = f0.data(), frames[1] = f1.data(), frames[2] = f2.data();
        return frames;
    }
    template <class F> void Fill(F value) {
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kStride; ++x) {
                const std::size_t at = std::size_t(y) * kStride + x;
                f0[at] = value(0, x, y), f1[at] = value(1, x, y), f2[at] = value(2, x, y);
            }
    }
    bool Marked(const std::vector<std::uint32_t>& map, int column, int row) const {
        const std::size_t bit = std::size_t(row) * 64 + column;
        return (map[bit / 32] & (0x80000000u >> (bit % 32))) != 0;
    }
    std::uint16_t* frames[3] = {};
};

TEST(DarkFrame, TheZeroIntegrationMedianGoesToTheScratchAndGivesAFlatDarkRow) {
    DarkRig rig;
    // 2007 with one frame of each pixel far off, so the median is 2007; a bright column
    // (readout 20) and a step of 5 from calibrated column 32 on.
    rig.Fill([](int k, int x, int y) {
        int v = 2007 + (x >= 36 ? 5 : 0) + (x == 20 ? 500 : 0);
        if ((x + y) % 3 == k) v += 900;
        return std::uint16_t(v);
    });
    const std::vector<std::uint16_t> before = rig.f0;
    EXPECT_EQ(MedianDarkFrame(rig.Frames(), &rig.record, DarkRig::kStride, 0, false, nullptr), 0u);
    EXPECT_EQ(rig.f0, before);  // not in place
    ASSERT_EQ(rig.record.blackScratch.size(), std::size_t{DarkRig::kStride} * DarkRig::kRows);
    EXPECT_EQ(rig.record.blackScratch[10 * DarkRig::kStride + 10], 2007 + 0);
    EXPECT_EQ(rig.record.blackScratch[10 * DarkRig::kStride + 20], 2507);
    ASSERT_EQ(rig.record.darkRow.size(), 64u);
    // The bright column does not reach the row; the step is spread over 21 columns and never
    // rises by more than one between neighbours; the middle is 0 on average.
    const std::vector<std::int16_t>& row = rig.record.darkRow;
    for (int j = 1; j < 64; ++j) EXPECT_LE(std::abs(row[j] - row[j - 1]), 1) << j;
    EXPECT_EQ(row[0], row[10]);
    EXPECT_EQ(row[63] - row[0], 5);
    EXPECT_FALSE(rig.record.channelOffsetRows.empty());
}

TEST(DarkFrame, AtASplitTheDarkRowKeepsEachSideApart) {
    DarkRig rig;
    rig.record.splitColumn = 32;
    rig.Fill([](int, int x, int) { return std::uint16_t(x >= 36 ? 2058 : 2048); });
    MedianDarkFrame(rig.Frames(), &rig.record, DarkRig::kStride, 2, false, nullptr);
    const std::vector<std::int16_t>& row = rig.record.darkRow;
    ASSERT_EQ(row.size(), 64u);
    // A smoothing across the split would give values between the two sides next to it.
    for (int j = 0; j < 32; ++j) EXPECT_EQ(row[j], row[0]) << j;
    for (int j = 32; j < 64; ++j) EXPECT_EQ(row[j], row[0] + 10) << j;
    EXPECT_TRUE(rig.record.channelOffsetRows.empty());  // bit 1 of the mode
}

TEST(DarkFrame, InPlaceTheScratchAndTheRowOffsetAreSubtractedAndDefectsMarked) {
    // Scratch 3000; the dark frames hold 3000 + 40 + y % 5 (the row offset) and four planted
    // pixels: far below and far above the scratch, and just outside and inside the band.
    struct Case {
        int mode;
        bool rowOffsetRemoved;
    } cases[] = {{0, true}, {1, false}, {2, false}};
    for (const Case& c : cases) {
        DarkRig rig;
        rig.Fill([](int, int, int) { return std::uint16_t(3000); });
        MedianDarkFrame(rig.Frames(), &rig.record, DarkRig::kStride, 3, false, nullptr);
        rig.Fill([](int, int x, int y) {
            int v = 3040 + y % 5;
            if (y == 10 && x == 10) v = 0;                 // l < -2047: defect
            if (y == 11 && x == 12) v = 6000;              // l > 2046: defect
            if (y == 12 && x == 14) v = 3040 + 2 + 150;    // outside 2048 +- 100
            if (y == 13 && x == 16) v = 3040 + 3 + 60;     // inside
            return std::uint16_t(v);
        });
        std::uint32_t outOfRange = 99;
        const std::uint32_t defects = MedianDarkFrame(rig.Frames(), &rig.record, DarkRig::kStride, c.mode, true, &outOfRange);
        EXPECT_EQ(defects, 2u) << c.mode;
        EXPECT_TRUE(rig.record.blackScratch.empty());
        EXPECT_EQ(reinterpret_cast<std::uint16_t*>(rig.record.blackFrame), rig.f0.data());
        // Calibrated pixels (6, 6) and (8, 7); bits in both maps.
        EXPECT_TRUE(rig.Marked(rig.defects, 6, 6));
        EXPECT_TRUE(rig.Marked(rig.defectsCopy, 8, 7));
        EXPECT_FALSE(rig.Marked(rig.defects, 7, 6));
        EXPECT_EQ(rig.f0[10 * DarkRig::kStride + 10], 0);
        EXPECT_EQ(rig.f0[11 * DarkRig::kStride + 12], 4095);
        const std::uint16_t plain = rig.f0[20 * DarkRig::kStride + 30];
        const std::uint16_t nextRow = rig.f0[21 * DarkRig::kStride + 30];
        if (c.rowOffsetRemoved) {
            EXPECT_EQ(plain, 2048);
            EXPECT_EQ(nextRow, 2048);
            EXPECT_EQ(outOfRange, 1u);
        } else {
            EXPECT_EQ(nextRow - plain, 1) << c.mode;
        }
        // Rows above the calibrated ones and columns outside the overscan keep the median.
        EXPECT_EQ(rig.f0[2 * DarkRig::kStride + 30], 3040 + 2);
        EXPECT_EQ(rig.f0[20 * DarkRig::kStride + 1], 3040 + 0);
    }
}

} // namespace
