#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"

namespace column_analysis_test {

constexpr int kWidth = 200, kHeight = 160;

// The detectors of sensor kinds 1 to 3, called directly on a type-7 back (its CCD type 4 sizes
// the frames the small readout lives in).
class ColumnAnalysis : public CalibrationRig {
protected:
    CCameraCalibrationPC& Calibration(int sensorKind) {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        UseSmallGeometry(cal, kWidth, kHeight, 4, 4, 4, 4);
        InitBlemishState(&cal.blemishState, sensorKind, &cal);
        return cal;
    }
    static std::vector<std::uint16_t> Flat(std::uint16_t level) {
        return std::vector<std::uint16_t>(std::size_t(kWidth) * kHeight, level);
    }
    static void AddToColumn(std::vector<std::uint16_t>& shot, int column, int delta, int fromRow = 0) {
        for (int y = fromRow; y < kHeight; ++y)
            shot[std::size_t(y) * kWidth + column] += delta;
    }
};

TEST_F(ColumnAnalysis, KindTwoPixelsAgainstTheirMedianNeighbourhood) {
    struct Case {
        int kind;
        std::uint16_t level, value;
        bool bad;
    } cases[] = {
        // Dark shot with pedestal 500: the signal above 500 may be at most twice the local one.
        {-1, 600, 700, false},
        {-1, 600, 701, true},
        {-1, 600, 550, false},
        {-1, 600, 549, true},
        // Lit shot, deviation factor 0.12.
        {0, 10000, 11100, false},
        {0, 10000, 11300, true},
        {0, 10000, 8900, false},
        {0, 10000, 8700, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.value);
        CCameraCalibrationPC& cal = Calibration(2);
        std::vector<std::uint16_t> shot = Flat(c.level);
        shot[std::size_t(80) * kWidth + 100] = c.value;
        EXPECT_EQ(cal.AnalyseColumnsKind12(shot.data(), c.kind), c.bad ? 1 : 0);
        EXPECT_EQ(cal.IsBadPixel(100, 80), c.bad);
        m_calibration.reset();
    }
}

TEST_F(ColumnAnalysis, KindThreeColumnsAndTheirKinds) {
    // The tolerances on a type-7 back: [1.2 mV] 112, [1 mV] 93, [1.5 mV] 140 counts.
    struct Case {
        int kind;
        int delta;
        const char* message;
        int columnKind;
    } cases[] = {
        {-1, 113, "Bright Col1(101) (w=10113 a=10000 d=112)", 2},
        {-1, 112, nullptr, 0},
        {-8, 94, "Bright Col2(101) (v=10094 a=10000 d=93)", 3},
        {-12, -141, "Lolite Col(101) (v=9859 a=10000 d=140)", 8},
        {-12, -140, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.delta);
        CCameraCalibrationPC& cal = Calibration(3);
        std::vector<std::uint16_t> shot = Flat(10000);
        AddToColumn(shot, 101, c.delta);
        cal.AnalyseColumnsKind3(true, shot.data(), c.kind);
        EXPECT_EQ(cal.columnStates[101], c.columnKind);
        if (c.message != nullptr) {
            EXPECT_EQ(LogLinesWith(c.message), 1);
        }
        m_calibration.reset();
    }
}

// The dispatcher of the calibration's defect shots hands sensor kinds 1 and 2 to the median
// pixel analysis and kind 3, with its lit flag, to the column analysis.
TEST_F(ColumnAnalysis, TheDefectDispatcherHandsKindsOneToThreeToTheirAnalyses) {
    struct Case {
        int ccdType;
        bool lit;
        std::uint16_t level;
        int column, row, value; // the pixel set, or with row -1 a column raised by value
        int marked;
        std::uint8_t columnKind;
    } cases[] = {
        {2, true, 600, 100, 80, 701, 1, 0}, // signal above 500 more than twice the local one
        {2, true, 600, 100, 80, 700, 0, 0},
        {3, true, 10000, 101, -1, 300, -1, 2}, // a bright column of a lit shot
        {3, false, 3000, 80, 20, 4, 1, 0},     // a dark shot's pixel below 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "CCD type " << c.ccdType << " value " << c.value);
        // The frames of a type-4 sensor hold the small readout; then the back reports the
        // sensor kind under test.
        CCameraCalibrationPC& cal = Calibration(c.ccdType);
        m_back->SetPageField(0x24, 20, c.ccdType, 1);
        cal.backHW->ReadBackInfo();
        ASSERT_EQ(cal.CcdType(), c.ccdType);
        std::vector<std::uint16_t> shot = Flat(c.level);
        if (c.row < 0)
            AddToColumn(shot, c.column, c.value);
        else
            shot[std::size_t(c.row) * kWidth + c.column] = static_cast<std::uint16_t>(c.value);
        const int marked = cal.DetectDefects(shot.data(), -1, nullptr, c.lit);
        if (c.marked >= 0)
            EXPECT_EQ(marked, c.marked);
        else
            EXPECT_GT(marked, 100);
        if (c.row >= 0) {
            EXPECT_EQ(cal.IsBadPixel(c.column, c.row), c.marked > 0);
        }
        EXPECT_EQ(cal.columnStates[static_cast<std::size_t>(c.column)], c.columnKind);
        m_calibration.reset();
    }
}

TEST_F(ColumnAnalysis, APositiveColumnIsNeverSetBad) {
    CCameraCalibrationPC& cal = Calibration(3);
    WriteItem("PositiveColumnList.txt", "101,");
    std::vector<std::uint16_t> shot = Flat(10000);
    AddToColumn(shot, 101, 200);
    EXPECT_EQ(cal.AnalyseColumnsKind3(true, shot.data(), -1), 0);
    EXPECT_EQ(cal.columnStates[101], 0);
    EXPECT_EQ(LogLinesWith("Bad Column 101 2 0 Ignored"), 1);
}

TEST_F(ColumnAnalysis, ABrightExtraColumnIsReportedFromTheFirstRowOfItsBrightPart) {
    CCameraCalibrationPC& cal = Calibration(3);
    std::vector<std::uint16_t> shot = Flat(10000);
    // 3 % brighter in the bottom band of 25 rows only: too little for the column profile, an
    // excess above 2.7 % for the extra-column test.
    AddToColumn(shot, 60, 300, 131);
    cal.AnalyseColumnsKind3(true, shot.data(), -1);
    EXPECT_EQ(cal.columnStates[60], 10);
    EXPECT_EQ(LogLinesWith("Bad Extra Col(60, 131) (s=247200 a =240000)"), 1);
    EXPECT_FALSE(cal.IsBadPixel(60, 130));
    EXPECT_TRUE(cal.IsBadPixel(60, 131));
    EXPECT_EQ(cal.blemishState.counters[12], 1);
}

TEST_F(ColumnAnalysis, KindThreeDarkShotPixelsByTheirDistanceFromTheBlackLevel) {
    // [6 mV] 560 and [20 mV] 1868 counts from the black level of the frame.
    CCameraCalibrationPC& cal = Calibration(3);
    std::vector<std::uint16_t> shot = Flat(3000);
    shot[std::size_t(20) * kWidth + 20] = 3561; // first class
    shot[std::size_t(20) * kWidth + 40] = 4869; // second class
    shot[std::size_t(20) * kWidth + 60] = 3560; // inside
    shot[std::size_t(20) * kWidth + 80] = 4;    // below 5
    EXPECT_EQ(cal.AnalyseColumnsKind3(false, shot.data(), -1), 3);
    EXPECT_EQ(cal.blemishState.counters[3], 1);
    EXPECT_EQ(cal.blemishState.counters[4], 2);
    EXPECT_FALSE(cal.IsBadPixel(60, 20));
}

TEST_F(ColumnAnalysis, KindThreeRowsDeadAndHighlightColumns) {
    // [1.5 mV] 140 counts for rows; the black level of the offset adjustment is 1100.
    CCameraCalibrationPC& cal = Calibration(3);
    std::vector<std::uint16_t> shot = Flat(10000);
    for (int x = 0; x < kWidth; ++x)
        shot[std::size_t(100) * kWidth + x] += 200;
    for (int y = 54; y < kHeight; ++y)
        shot[std::size_t(y) * kWidth + 120] = 1100;
    AddToColumn(shot, 180, 150);
    EXPECT_GT(cal.AnalyseColumnsKind3(true, shot.data(), -9), 0);
    EXPECT_EQ(LogLinesWith("Bad Row(100) ("), 1);
    EXPECT_EQ(LogLinesWith("Bad Row("), 1);
    EXPECT_EQ(cal.blemishState.badRows, 1);
    EXPECT_TRUE(cal.IsBadPixel(7, 100));
    EXPECT_EQ(LogLinesWith("Dead Col(120) (n=4)"), 1);
    EXPECT_EQ(LogLinesWith(" - Starting in row 54 level = 0%"), 1);
    EXPECT_EQ(cal.columnStates[120], 6);
    EXPECT_FALSE(cal.IsBadPixel(120, 53));
    EXPECT_EQ(LogLinesWith("Hilite Col(180) (v=10151 a=10001 AwayHCCD rggb=0 d=1.69% - max deviation 1.4%)"),
              1);
    EXPECT_EQ(cal.columnStates[180], 7);
    // No other column was taken for a highlight one.
    int columns = 0;
    for (int x = 0; x < kWidth; ++x)
        columns += cal.columnStates[x] != 0;
    EXPECT_EQ(columns, 2);
}

TEST_F(ColumnAnalysis, KindThreeStripColumnsAreComparedWithinTheirHalf) {
    // Area 10 is the strip of rows 20..60, columns 20..180; its right half is read out 500
    // counts higher. Rows outside the strip do not count.
    CCameraCalibrationPC& cal = Calibration(3);
    SensorGeometry& g = cal.sensorGeometry;
    g.areaFlags |= 1u << 10;
    g.areas[10] = {20, 20, kHeight - 60, kWidth - 180};
    std::vector<std::uint16_t> shot = Flat(0);
    for (int y = 20; y < 60; ++y)
        for (int x = 20; x < 180; ++x)
            shot[std::size_t(y) * kWidth + x] = x < 100 ? 10000 : 10500;
    for (int y = 20; y < 60; ++y)
        shot[std::size_t(y) * kWidth + 140] += 94;
    for (int y = 80; y < kHeight; ++y)
        shot[std::size_t(y) * kWidth + 60] = 30000;
    EXPECT_EQ(cal.AnalyseColumnsKind3(true, shot.data(), -8), kHeight);
    EXPECT_EQ(LogLinesWith("Bright Col2(140) (v=10594 a=10500 d=93)"), 1);
    EXPECT_EQ(LogLinesWith("Bright Col"), 1);
    for (int x = 0; x < kWidth; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(cal.columnStates[x], x == 140 ? 3 : 0);
    }
    EXPECT_EQ(cal.blemishState.counters[1], 1);
}

TEST_F(ColumnAnalysis, KindThreeFarBrightColumnsBeforeHighlightColumns) {
    // [0.1 V] 9339 counts on a type-7 back; a column just inside it is a highlight column.
    struct Case {
        int delta;
        const char* message;
        int columnKind;
    } cases[] = {
        {9340, "Bright Col3b(60) (v=19340, a=10000, d=9339)", 3},
        {9339, "Hilite Col(60) (v=19339 a=10000 AwayHCCD rggb=0 d=104.93% - max deviation 1.4%)", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        CCameraCalibrationPC& cal = Calibration(3);
        std::vector<std::uint16_t> shot = Flat(10000);
        AddToColumn(shot, 60, c.delta);
        EXPECT_EQ(cal.AnalyseColumnsKind3(true, shot.data(), -9), kHeight);
        EXPECT_EQ(LogLinesWith(c.message), 1);
        EXPECT_EQ(cal.columnStates[60], c.columnKind);
        m_calibration.reset();
    }
}

// The 20-column pattern of a type-1 back: phases 10..19 lie 100 counts above phases 0..9, and
// one bright column (a single-column bump the 3-column median leaves out of the pattern).
class ColumnPattern : public ColumnAnalysis {
protected:
    CCameraCalibrationPC& TypeOne() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLegacy);
        // The simulated type-1 back leaves the calibration with an empty readout: give it
        // defect arrays of the small one.
        cal.badPixelMap.reset(new std::uint32_t[std::size_t(kHeight) * ((kWidth + 31) / 32)]());
        cal.columnBadCounts.reset(new std::uint16_t[kWidth]());
        cal.columnStates.reset(new std::uint8_t[kWidth]());
        cal.columnBuffer.reset(new std::uint32_t[kWidth + 4]());
        UseSmallGeometry(cal, kWidth, kHeight, 4, 4, 4, 4);
        InitBlemishState(&cal.blemishState, 3, &cal);
        return cal;
    }
    // Phases counted from column `origin`.
    static std::vector<std::uint16_t> Patterned(int origin, int brightColumn) {
        std::vector<std::uint16_t> shot(std::size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                shot[std::size_t(y) * kWidth + x] = static_cast<std::uint16_t>(
                    1000 + ((((x - origin) % 20 + 20) % 20) >= 10 ? 100 : 0) + (x == brightColumn ? 300 : 0));
        return shot;
    }
};

TEST_F(ColumnPattern, ProfileAndSubtractionByColumnPhase) {
    CCameraCalibrationPC& cal = TypeOne();
    std::vector<std::uint16_t> shot = Patterned(0, 57);
    std::int32_t profile[20];
    cal.ColumnPatternProfile(profile, shot.data(), kWidth, 3, kWidth);
    for (int p = 0; p < 20; ++p)
        EXPECT_EQ(profile[p], p >= 10 ? 100 : 0) << p;
    cal.SubtractColumnPattern(shot.data(), kWidth, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(shot[std::size_t(y) * kWidth + x], x == 57 ? 1300 : 1000) << x << "," << y;
    // Two rows whose upper one lies below the pattern of phases 10..19 (mean 1000 against 150):
    // its samples clamp at 0.
    std::vector<std::uint16_t> low(std::size_t(2) * kWidth);
    for (int x = 0; x < kWidth; ++x) {
        const bool high = x % 20 >= 10;
        low[x] = high ? 100 : 0;
        low[std::size_t(kWidth) + x] = high ? 1900 : 300;
    }
    cal.SubtractColumnPattern(low.data(), kWidth, 2);
    EXPECT_EQ(low[15], 0);
    EXPECT_EQ(low[5], 0);
    EXPECT_EQ(low[std::size_t(kWidth) + 15], 1050);
    EXPECT_EQ(low[std::size_t(kWidth) + 5], 300);
}

// The area noise takes the pattern from the area's own first column: with the active area
// from column 13, entry 0 is subtracted at column 13 and the pattern is removed whole (a
// subtraction by frame column, entry 13 there, would leave it).
TEST_F(ColumnPattern, AreaNoiseSubtractsThePatternFromTheAreasFirstColumn) {
    CCameraCalibrationPC& cal = TypeOne();
    UseSmallGeometry(cal, kWidth, kHeight, 4, 13, 4, 4);
    int count = 0;
    const std::vector<std::uint16_t> fromArea = Patterned(13, -1);
    EXPECT_NEAR(cal.MeasureAreaNoise(-1, fromArea.data(), &count), 0.0, 1e-9);
    EXPECT_EQ(count, (kHeight - 8) * (kWidth - 17));
}

TEST_F(ColumnPattern, OnlyTypeOneBacksHaveAPattern) {
    CCameraCalibrationPC& cal = Calibration(3);
    std::vector<std::uint16_t> shot = Patterned(0, -1);
    const std::vector<std::uint16_t> before = shot;
    std::int32_t profile[20];
    cal.ColumnPatternProfile(profile, shot.data(), kWidth, kHeight, kWidth);
    for (int p = 0; p < 20; ++p)
        EXPECT_EQ(profile[p], 0);
    cal.SubtractColumnPattern(shot.data(), kWidth, kHeight);
    EXPECT_EQ(shot, before);
}

TEST_F(ColumnPattern, KindThreeColumnTestsSeeThePatternRemoved) {
    // [1.2 mV] 26 counts on a type-1 back: the 100-count pattern steps alone would be bright
    // and dark columns; with the pattern taken off only the bright column remains.
    CCameraCalibrationPC& cal = TypeOne();
    std::vector<std::uint16_t> shot = Patterned(4, 57);
    cal.AnalyseColumnsKind3(true, shot.data(), -1);
    EXPECT_EQ(LogLinesWith("Bright Col1(57) (w=1300 a=1000 d=26)"), 1);
    EXPECT_EQ(LogLinesWith("Bright Col1("), 1);
    EXPECT_EQ(cal.columnStates[57], 2);
    EXPECT_EQ(shot[std::size_t(50) * kWidth + 20], 1000);
}

} // namespace column_analysis_test
