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
        for (int y = fromRow; y < kHeight; ++y) shot[std::size_t(y) * kWidth + column] += delta;
    }
};

TEST_F(ColumnAnalysis, KindTwoPixelsAgainstTheirMedianNeighbourhood) {
    struct Case {
        int kind;
        std::uint16_t level, value;
        bool bad;
    } cases[] = {
        // Dark shot with pedestal 500: the signal above 500 may be at most twice the local one.
        {-1, 600, 700, false}, {-1, 600, 701, true}, {-1, 600, 550, false}, {-1, 600, 549, true},
        // Lit shot, deviation factor 0.12.
        {0, 10000, 11100, false}, {0, 10000, 11300, true}, {0, 10000, 8900, false}, {0, 10000, 8700, true},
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
    shot[std::size_t(20) * kWidth + 20] = 3561;  // first class
    shot[std::size_t(20) * kWidth + 40] = 4869;  // second class
    shot[std::size_t(20) * kWidth + 60] = 3560;  // inside
    shot[std::size_t(20) * kWidth + 80] = 4;     // below 5
    EXPECT_EQ(cal.AnalyseColumnsKind3(false, shot.data(), -1), 3);
    EXPECT_EQ(cal.blemishState.counters[3], 1);
    EXPECT_EQ(cal.blemishState.counters[4], 2);
    EXPECT_FALSE(cal.IsBadPixel(60, 20));
}

TEST_F(ColumnAnalysis, KindThreeRowsDeadAndHighlightColumns) {
    // [1.5 mV] 140 counts for rows; the black level of the offset adjustment is 1100.
    CCameraCalibrationPC& cal = Calibration(3);
    std::vector<std::uint16_t> shot = Flat(10000);
    for (int x = 0; x < kWidth; ++x) shot[std::size_t(100) * kWidth + x] += 200;
    for (int y = 54; y < kHeight; ++y) shot[std::size_t(y) * kWidth + 120] = 1100;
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
    EXPECT_EQ(LogLinesWith("Hilite Col(180) (v=10151 a=10001 AwayHCCD rggb=0 d=1.69% - max deviation 1.4%)"), 1);
    EXPECT_EQ(cal.columnStates[180], 7);
    // No other column was taken for a highlight one.
    int columns = 0;
    for (int x = 0; x < kWidth; ++x) columns += cal.columnStates[x] != 0;
    EXPECT_EQ(columns, 2);
}

}  // namespace column_analysis_test
