#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"

namespace blemish_report_test {

constexpr int kWidth = 320, kHeight = 240;

class BlemishReport : public CalibrationRig {
protected:
    CCameraCalibrationPC& Calibration(int sensorKind) {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        UseSmallGeometry(cal, kWidth, kHeight, 4, 4, 4, 4);
        InitBlemishState(&cal.blemishState, sensorKind, &cal);
        return cal;
    }
    std::string Failure() const { return m_calibration->blemishState.failureText.data(); }
    bool Logged(const std::string& line) const {
        for (const std::string& l : m_calibration->LogLines())
            if (l == line) return true;
        return false;
    }
    // A solid block of bad pixels.
    void Block(int x, int y, int w, int h) {
        for (int r = y; r < y + h; ++r)
            for (int c = x; c < x + w; ++c) m_calibration->SetBad(c, r, false);
    }
};

TEST_F(BlemishReport, KindThreeGroupsClustersAndSpots) {
    CCameraCalibrationPC& cal = Calibration(3);
    Block(20, 20, 5, 2);   // 10 pixels: a cluster
    Block(60, 20, 11, 1);  // 11 pixels: a spot
    EXPECT_FALSE(cal.ReportBlemishStatus());
    EXPECT_TRUE(Logged(" Bad Cluster(20, 20) 10"));
    EXPECT_TRUE(Logged(" Bad Spot(60, 20) 11"));
    EXPECT_EQ(cal.blemishState.counters[10], 1);
    EXPECT_EQ(cal.blemishState.badSpots, 1);
    EXPECT_EQ(Failure(), "Too many defect spots ");
    EXPECT_TRUE(Logged(" Bright/Dark Clusters          1 (Max = 40)"));
}

TEST_F(BlemishReport, AKindThreeSpotWithFewBadPixelsTwoAwayIsCorrectableAndStillCounts) {
    CCameraCalibrationPC& cal = Calibration(3);
    // A line of 41: every pixel has only its two neighbours two columns away bad.
    Block(100, 50, 41, 1);
    CCameraCalibration::BadGroup group;
    cal.CollectBadGroup(100, 50, &group);
    ASSERT_EQ(group.count, 41);
    EXPECT_TRUE(cal.IsCorrectableSpot(group));
    EXPECT_FALSE(cal.ReportBlemishStatus());
    EXPECT_TRUE(Logged(" Bad Spot(100, 50) 41 - correctable"));
    EXPECT_EQ(cal.blemishState.badSpots, 1);

    // A solid block is not correctable.
    Block(200, 100, 7, 7);
    group.count = 0;
    cal.CollectBadGroup(200, 100, &group);
    EXPECT_EQ(group.count, 49);
    EXPECT_FALSE(cal.IsCorrectableSpot(group));
}

TEST_F(BlemishReport, KindThreeWithTooManyColumnsReportsNoList) {
    CCameraCalibrationPC& cal = Calibration(3);
    cal.blemishState.counters[0] = 101;
    EXPECT_FALSE(cal.ReportBlemishStatus());
    EXPECT_TRUE(Logged(" Bad Columns: Too many to report"));
    EXPECT_EQ(Failure(), "Too many defect columns ");
}

TEST_F(BlemishReport, KindsFourSixSevenFailColumnsTooCloseTogether) {
    CCameraCalibrationPC& cal = Calibration(4);
    cal.SetBadColumn(100, 2, 0);
    cal.SetBadColumn(103, 1, 0);
    cal.SetBadColumn(200, 9, 0);
    EXPECT_FALSE(cal.ReportBlemishStatus());
    EXPECT_TRUE(Logged(" 100! 103! (200)")) << cal.LogLines().size();
    EXPECT_TRUE(Logged(" Too little defect separation!"));
    EXPECT_EQ(Failure(), "Too little defect separation!");
    EXPECT_EQ(cal.blemishState.verdict, 0);
}

TEST_F(BlemishReport, KindsFourSixSevenJudgeTheirLimits) {
    struct Case {
        int kind, counter, value;
        bool verdict;
        const char* failure;
    } cases[] = {
        {4, 0, 15, true, ""},
        {4, 0, 16, false, "Too many defect columns "},
        {4, 3, 40, true, ""},
        {4, 3, 41, false, "Too many defect clusters "},
        {4, 2, 3000, true, ""},
        {4, 2, 3001, false, "Too many defect pixels "},
        {6, 5, 20, true, ""},
        {6, 5, 21, false, "Too many defect columns "},
        {6, 9, 50, true, ""},
        {6, 9, 51, false, "Too many defect clusters "},
        {6, 7, 4000, true, ""},
        {6, 7, 4001, false, "Too many defect pixels "},
        {7, 13, 2500, true, ""},
        {7, 13, 2600, false, "Too many defect pixels "},
        {7, 4, 11, false, "Too many defect columns "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.counter << " " << c.value);
        CCameraCalibrationPC& cal = Calibration(c.kind);
        cal.blemishState.counters[c.counter] = c.value;
        EXPECT_EQ(cal.ReportBlemishStatus(), c.verdict);
        EXPECT_EQ(Failure(), c.failure);
        m_calibration.reset();
    }
}

TEST_F(BlemishReport, KindsFourSixSevenTurnRunsIntoColumnsAndCountClustersAndSpots) {
    CCameraCalibrationPC& cal = Calibration(7);
    Block(50, 30, 1, 9);  // a run of 9 in one column
    Block(150, 30, 3, 1);  // a cluster of 3
    Block(250, 30, 4, 3);  // a spot of 12
    EXPECT_FALSE(cal.ReportBlemishStatus());
    EXPECT_TRUE(Logged(" Column     50 changed to bad column"));
    EXPECT_EQ(cal.columnStates[50], 1);
    EXPECT_EQ(cal.blemishState.counters[12], 1);
    EXPECT_TRUE(Logged(" Cluster      (150,30) 3"));
    EXPECT_TRUE(Logged(" Bad spot     (250,30) 12"));
    EXPECT_EQ(Failure(), "Too many defect spots ");
    EXPECT_TRUE(Logged(" Total                         0 single  0 clusters  1 spots  1 columns"));
}

TEST_F(BlemishReport, TheGenericFormFindsRowsColumnsAndPixels) {
    {
        CCameraCalibrationPC& cal = Calibration(2);
        Block(10, 100, 20, 1);  // a row of 20 bad pixels (threshold 12)
        EXPECT_FALSE(cal.ReportBlemishStatus());
        EXPECT_EQ(Failure(), "Too many row defects");
        EXPECT_TRUE(Logged(" Row defects            1 (Max = 0)"));
        EXPECT_EQ(LogLinesWith(" Bad column "), 0);
        EXPECT_EQ(cal.blemishState.badRows, 1);
        m_calibration.reset();
    }
    {
        CCameraCalibrationPC& cal = Calibration(2);
        // A column bad from row 50 on every second row, and a single pixel.
        for (int y = 50; y < 236; y += 2) cal.SetBad(80, y, false);
        cal.SetBad(200, 20, false);
        EXPECT_TRUE(cal.ReportBlemishStatus());
        EXPECT_TRUE(Logged(" Bad column 80 starting from row 50"));
        EXPECT_TRUE(Logged(" Single pixel defects   1 (Max = 3000)"));
        EXPECT_TRUE(Logged(" Single column defects  1 (Max = 12)"));
        EXPECT_EQ(cal.blemishState.counters[1], 1);
        EXPECT_EQ(cal.blemishState.counters[4], 1);
        // The column was filled down from its first bad row.
        for (int y = 50; y < 236; ++y) EXPECT_TRUE(cal.IsBadPixel(80, y)) << y;
        EXPECT_FALSE(cal.IsBadPixel(80, 49));
    }
}

}  // namespace blemish_report_test
