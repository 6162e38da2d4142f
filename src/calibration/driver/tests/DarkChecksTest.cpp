#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/storage/CalibrationRecord.h"
#include "testing/SimulatedBackSensor.h"

namespace dark_checks_test {

constexpr int kWidth = 320, kHeight = 240;

class DarkChecks : public CalibrationRig {
protected:
    CCameraCalibrationPC& Calibration(int family, int columnMarkA = -1) {
        CCameraCalibrationPC& cal = MakeCalibration(family, family == kBackLater ? 4 : 0);
        UseSmallGeometry(cal, kWidth, kHeight, 4, 4, 4, 4, columnMarkA);
        return cal;
    }
    // Fills the work frame with one level per Bayer channel.
    void FillWork(const std::uint16_t levels[4]) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                m_calibration->workFrame[std::size_t(y) * kWidth + x] = levels[2 * (y & 1) + (x & 1)];
    }
    void DropRecord() {
        if (m_calibration->calibrationRecord == nullptr) return;
        FreeCalibrationRecord(m_calibration->calibrationRecord);
        delete m_calibration->calibrationRecord;
        m_calibration->calibrationRecord = nullptr;
    }
    std::string LastLine() const { return m_calibration->LogLines().back(); }
};

TEST_F(DarkChecks, DarkShotMeansAndSpreadsByBackType) {
    struct Case {
        int family;
        std::uint16_t levels[4];
        bool ok;
        const char* line;
    } cases[] = {
        {kBackCalvex, {499, 520, 520, 520}, false, "CheckDarkShot() overall [499 520 520 520]"},
        {kBackCalvex, {500, 520, 520, 520}, true, nullptr},
        {kBackCalvex, {500, 550, 550, 550}, true, nullptr},
        {kBackCalvex, {500, 551, 551, 551}, false, "CheckDarkShot() position 4 4 [500 551 551 551]"},
        {kBackCalvex, {1900, 2001, 2001, 2001}, false, "CheckDarkShot() overall [1900 2001 2001 2001]"},
        {kBackLater, {499, 629, 629, 629}, true, nullptr},
        {kBackLater, {499, 630, 630, 630}, false, "CheckDarkShot() position 4 4 [499 630 630 630]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " " << c.levels[0] << " " << c.levels[1]);
        CCameraCalibrationPC& cal = Calibration(c.family);
        FillWork(c.levels);
        EXPECT_EQ(cal.CheckDarkShot(), c.ok);
        if (c.line != nullptr) {
            EXPECT_EQ(LastLine(), c.line);
        }
        m_calibration.reset();
    }
    // One block far from the others.
    CCameraCalibrationPC& cal = Calibration(kBackCalvex);
    const std::uint16_t levels[4] = {1000, 1000, 1000, 1000};
    FillWork(levels);
    for (int y = 100; y < 124; ++y)
        for (int x = 100; x < 132; ++x) cal.workFrame[std::size_t(y) * kWidth + x] = 1300;
    EXPECT_FALSE(cal.CheckDarkShot());
    EXPECT_EQ(LastLine().rfind("CheckDarkShot() position 100 100 [1300 1300 1300 1300] [100", 0), 0u) << LastLine();
}

TEST_F(DarkChecks, TheDarkColumnsMustMatchTheActiveColumnsNextToThem) {
    struct Case {
        int area;
        std::uint16_t level;
        const char* line;
    } cases[] = {
        {1, 1050, nullptr},
        {1, 1051, "CheckDarkShot() border 2 52 darkLeft=[1051 1051 1051 1051] active=[1000 1000 1000 1000] dMax=50"},
        {2, 949, "CheckDarkShot() border 278 4 darkRight=[949 949 949 949] active=[1000 1000 1000 1000] dMax=50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
        UseSmallGeometry(cal, kWidth, kHeight, 4, 44, 4, 44);
        SensorGeometry& g = cal.sensorGeometry;
        g.areaFlags |= 0x6;
        SetSensorArea(&g, 1, 42, 0, 2, kHeight);
        SetSensorArea(&g, 2, 318, 0, 278, kHeight);
        const std::uint16_t levels[4] = {1000, 1000, 1000, 1000};
        FillWork(levels);
        const int first = c.area == 1 ? 2 : 278;
        for (int y = 0; y < kHeight; ++y)
            for (int x = first; x < first + 40; ++x) cal.workFrame[std::size_t(y) * kWidth + x] = c.level;
        EXPECT_EQ(cal.CheckDarkShot(), c.line == nullptr);
        if (c.line != nullptr) {
            EXPECT_EQ(LastLine(), c.line);
        }
        m_calibration.reset();
    }
}

TEST_F(DarkChecks, TheStoredHorizontalProfileMayOnlyStepSlowly) {
    struct Case {
        int columnMarkA, position, step;
        bool ok;
        const char* line;
    } cases[] = {
        {-1, 30, 2, false, "HorizontalProfileCheck() [29]=0 [30]=2 (left=10 right=90 dMax=1)"},
        {-1, 30, 1, true, nullptr},
        {-1, 5, 2, true, nullptr},
        {-1, 5, 3, false, "HorizontalProfileCheck() [4]=0 [5]=3 (left=10 right=90 dMax=2)"},
        {-1, 95, 3, false, "HorizontalProfileCheck() [94]=0 [95]=3 (left=10 right=90 dMax=2)"},
        {160, 50, 5, true, nullptr},
        {160, 50, 6, false, "HorizontalProfileCheck() stitch [49]=0 [50]=6"},
        {-1, 50, 5, false, "HorizontalProfileCheck() [49]=0 [50]=5 (left=10 right=90 dMax=1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " " << c.step);
        CCameraCalibrationPC& cal = Calibration(kBackLater, c.columnMarkA);
        DropRecord();
        EXPECT_TRUE(cal.HorizontalProfileCheck());  // no record
        cal.calibrationRecord = new CalibrationRecord();
        CalibrationHeader& h = cal.calibrationRecord->header;
        h.tag = kCalibrationTag, h.version = 6, h.width = 100, h.frameLeft = 10, h.frameRight = 90;
        cal.calibrationRecord->darkRow.assign(100, 0);
        for (int i = c.position; i < 100; ++i) cal.calibrationRecord->darkRow[i] = static_cast<std::int16_t>(c.step);
        EXPECT_EQ(cal.HorizontalProfileCheck(), c.ok);
        if (c.line != nullptr) {
            EXPECT_EQ(LastLine(), c.line);
        }
        m_calibration.reset();
    }
    CCameraCalibrationPC& cal = Calibration(kBackLater);
    DropRecord();
    cal.calibrationRecord = new CalibrationRecord();
    cal.calibrationRecord->darkRow.assign(100, 0);
    EXPECT_FALSE(cal.HorizontalProfileCheck());
    EXPECT_EQ(LastLine(), "HorizontalProfileCheck() 0x1 0x0");
}

TEST_F(DarkChecks, ASecondHistogramPeakFailsOnlyTheStrictCheck) {
    CCameraCalibrationPC& cal = Calibration(kBackLater);
    const std::uint16_t levels[4] = {1000, 1000, 1000, 1000};
    FillWork(levels);
    // 1000 pixels at 1600 against 71384 at 1000: 1.4 % of the main peak.
    int n = 0;
    for (int y = 10; y < 230 && n < 1000; y += 2)
        for (int x = 10; x < 310 && n < 1000; x += 3, ++n) cal.workFrame[std::size_t(y) * kWidth + x] = 1600;
    std::vector<std::uint16_t> frame(cal.workFrame, cal.workFrame + std::size_t(kWidth) * kHeight);
    EXPECT_TRUE(cal.DarkCalibrationHistogramCheck(frame.data(), false));
    EXPECT_EQ(LogLinesWith("Peak[976 .. 1008] 71384"), 1);
    EXPECT_EQ(LogLinesWith("Peak[1584 .. 1616] 1000"), 1);
    EXPECT_EQ(LogLinesWith("] 1000!"), 0);
    EXPECT_FALSE(cal.DarkCalibrationHistogramCheck(frame.data(), true));
    EXPECT_EQ(LastLine(), "Peak[1584 .. 1616] 1000!");
    // Pixels marked bad are left out.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (frame[std::size_t(y) * kWidth + x] == 1600) cal.SetBad(x, y, false);
    EXPECT_TRUE(cal.DarkCalibrationHistogramCheck(frame.data(), true));
}

TEST_F(DarkChecks, ExtraBrightPixelsExceedTheirBlockMeanByMoreThanAThousand) {
    CCameraCalibrationPC& cal = Calibration(kBackLater);
    std::vector<std::uint16_t> frame(std::size_t(kWidth) * kHeight, 3000);
    frame[std::size_t(50) * kWidth + 50] = 3000 + 1013;
    frame[std::size_t(80) * kWidth + 80] = 3000 + 1012;
    // Outside the searched rows and columns (4 from the active area's edge).
    frame[std::size_t(7) * kWidth + 100] = 9000;
    EXPECT_EQ(cal.MarkExtraBrightPixels(frame.data()), 1);
    EXPECT_TRUE(cal.IsBadPixel(50, 50));
    EXPECT_FALSE(cal.IsBadPixel(80, 80));
    EXPECT_FALSE(cal.IsBadPixel(100, 7));
    EXPECT_EQ(cal.MarkExtraBrightPixels(frame.data()), 0);
}

TEST_F(DarkChecks, ColumnPeriodProfileAndMeanExcess) {
    CCameraCalibrationPC& cal = Calibration(kBackLater);
    std::vector<std::uint16_t> frame(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) frame[std::size_t(y) * kWidth + x] = static_cast<std::uint16_t>(1000 + 3 * (x % 20));
    frame[std::size_t(100) * kWidth + 20] = 60000;
    cal.SetBad(20, 100, false);
    std::uint16_t profile[20] = {};
    EXPECT_EQ(cal.ColumnPeriodProfile(profile, 20, frame.data()), 20);
    for (int p = 0; p < 20; ++p) EXPECT_EQ(profile[p], 3 * p) << p;
    EXPECT_DOUBLE_EQ(cal.MeanExcessOverProfile(frame.data()), 1000.0);
    EXPECT_EQ(cal.ColumnPeriodProfile(profile, 40, frame.data()), 20);
}

// Five dark shots of the simulated back: its hot pixels are found once each.
TEST_F(DarkChecks, ExtraBlemishShotsPassBelowAHundredPixels) {
    for (const int hot : {99, 100}) {
        SCOPED_TRACE(hot);
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        CSimulatedBackSensor::SLayout layout = ActiveAreaLayout(cal);
        CSimulatedBackSensor sensor(layout);
        sensor.SetAdcCodes(0, 50);
        for (int i = 0; i < hot; ++i) sensor.AddHotPixel(layout.left + 40 + 20 * (i % 50), layout.top + 40 + 30 * (i / 50));
        sensor.Attach(*m_back, kBackLater);
        cal.noBlackBox = 1;
        EXPECT_EQ(cal.ExtraBlemishShots(), hot < 100);
        EXPECT_EQ(sensor.ShotsTaken(), 5u);
        EXPECT_EQ(LogLinesWith("ExtraBlemishShots() " + std::to_string(hot) + " bad pixels"), 1);
        EXPECT_TRUE(cal.IsBadPixel(layout.left + 40, layout.top + 40));
        m_calibration.reset();
    }
}

}  // namespace dark_checks_test
