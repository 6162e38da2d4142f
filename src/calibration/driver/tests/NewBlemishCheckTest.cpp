// The new-blemish check of a corrected final shot: the pixel list, the limits, the per-column
// log limit, the record's own bad columns, the noise judgement, the untested border of the
// station sensors, the charge-transfer columns and the row levels of the strict check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "calibration/driver/CameraBackParams.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/storage/CalibrationRecord.h"

namespace new_blemish_check_test {

class NewBlemishCheck : public CalibrationRig {
protected:
    // A record of a W x H calibrated area at the frame's origin with unity gains, and a flat
    // frame of `level`.
    CCameraCalibrationPC& Ready(int width, int height, std::uint16_t level, int ccdType = 4) {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        cal.adcGainValue = 1000;
        cal.adcGainCode = 350;
        *cal.calibrationRecord = CalibrationRecord{};
        CalibrationHeader& h = cal.calibrationRecord->header;
        h.version = 13;
        h.width = std::uint16_t(width), h.height = std::uint16_t(height);
        h.frameRight = h.width, h.frameBottom = h.height;
        h.ccdType = std::uint16_t(ccdType);
        m_gains.assign(std::size_t(width) * std::size_t(height), 32768);
        cal.calibrationRecord->gainFrame = m_gains.data();
        cal.calibrationRecord->gainRowStride = width;
        m_frame.assign(std::size_t(width) * std::size_t(height), level);
        m_width = width;
        return cal;
    }
    std::uint16_t& At(int c, int r) { return m_frame[std::size_t(r) * std::size_t(m_width) + std::size_t(c)]; }
    bool Check(CCameraCalibration& cal, bool loose) {
        return cal.CheckNewBlemishes(m_pixels, m_columns, m_frame.data(), m_width, loose, m_params, 0);
    }
    std::uint16_t Listed() const { return m_pixels.size() >= 2 ? m_pixels[1] : 0; }

    std::vector<std::uint16_t> m_gains, m_frame, m_pixels, m_columns;
    int m_width = 0;
    CCameraBackParams m_params;
};

TEST_F(NewBlemishCheck, ListCapacity) {
    EXPECT_EQ(CCameraCalibration::NewBlemishListCapacity(4096, 4096), 8359);
    EXPECT_EQ(CCameraCalibration::NewBlemishListCapacity(64, 64), 128);
}

TEST_F(NewBlemishCheck, APixelOnItsLimitIsNoDeviation) {
    // Levels where the limit of a pixel (its own value part of the local mean) is a whole
    // number, found with the check's own arithmetic.
    const struct {
        bool loose, upper;
    } cases[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.loose) + std::to_string(c.upper));
        const double d = c.loose ? 0.2 : 0.07, o = c.loose ? 300 : 0;
        int level = 0, value = 0;
        const double f = c.upper ? 1 + d : 1 - 1.5 * d, shift = c.upper ? o : -o;
        for (int L = 1000; L < 60000 && level == 0; ++L) {
            const int guess = int((f * 80 * L / 81 + shift) / (1 - f / 81));
            for (int v = guess - 2; v <= guess + 2; ++v) {
                const double m = double(80 * L + v) / 81.0;
                const double limit = c.upper ? m * (1 + d) + o : m * (1 - 1.5 * d) - o;
                if (v > 1 && v < 65535 && limit == double(v)) {
                    level = L, value = v;
                    break;
                }
            }
        }
        ASSERT_NE(level, 0);
        // 256 rows: a strict check of fewer than 200 rows always lists its worst column.
        CCameraCalibrationPC& cal = m_calibration ? *m_calibration : Ready(64, 256, 0);
        std::fill(m_frame.begin(), m_frame.end(), std::uint16_t(level));
        At(31, 31) = std::uint16_t(value);
        m_pixels.clear();
        Check(cal, c.loose);
        EXPECT_EQ(Listed(), 0);
        At(31, 31) = std::uint16_t(c.upper ? value + 1 : value - 1);
        m_pixels.clear();
        Check(cal, c.loose);
        // A dark one also makes its column the strict check's worst (one in 200 rows): the
        // column's pixels follow it in the list.
        ASSERT_EQ(Listed(), !c.loose && !c.upper ? 256 : 1);
        EXPECT_EQ(m_pixels[2], 31);
        EXPECT_EQ(m_pixels[3], 31);
    }
}

TEST_F(NewBlemishCheck, AColumnsTwentiethBlemishIsListedButNotLogged) {
    CCameraCalibrationPC& cal = Ready(64, 64, 10000);
    for (int r = 10; r < 35; ++r)
        At(20, r) = 1000;
    EXPECT_FALSE(Check(cal, true));
    EXPECT_EQ(Listed(), 25);
    EXPECT_EQ(LogLinesWith("New Blemish (20, "), 19);
    EXPECT_EQ(LogLinesWith("New Blemish (20, 28) 1000("), 1);
    EXPECT_EQ(LogLinesWith("New Blemish (20, 29) "), 0);
    // Logged, then again as the reason the check failed.
    EXPECT_EQ(LogLinesWith("pixDevCnt 13 / 0 / 12 / 0"), 2);
    EXPECT_EQ(LogLinesWith("pixDevCnt 13 / 0 / 12 / 0 !!"), 1);
    // The loose check never makes new bad columns.
    EXPECT_TRUE(m_columns.empty());
}

TEST_F(NewBlemishCheck, TheRecordsOwnBadColumnNeverFails) {
    CCameraCalibrationPC& cal = Ready(64, 256, 10000);
    for (int r = 0; r < 256; ++r)
        At(30, r) = 10100;
    EXPECT_FALSE(Check(cal, false));
    EXPECT_EQ(LogLinesWith("column(30) level = 101.00% / 101.00%"), 2);
    EXPECT_EQ(LogLinesWith("column(30) level = 101.00% / 101.00% / 101.00% / 101.00% !!"), 1);
    cal.calibrationRecord->badColumns = {30, 1, 0, 0};
    cal.calibrationRecord->badColumnCount = 1;
    m_pixels.clear();
    m_columns.clear();
    EXPECT_TRUE(Check(cal, false));
    EXPECT_EQ(LogLinesWith("column(30) level"), 2);
    // The list holds readout columns: with the calibrated area 4 columns into the frame, area
    // column 30 is listed as 34 (30 itself is another column).
    CalibrationHeader& h = cal.calibrationRecord->header;
    h.sensorLeft = 12, h.frameLeft = 8;
    std::vector<std::uint16_t> shifted(m_frame.size() + 4 * 256, 10000);
    for (int r = 0; r < 256; ++r)
        std::copy_n(m_frame.begin() + std::ptrdiff_t(r) * 64, 64, shifted.begin() + std::ptrdiff_t(r) * 68 + 4);
    for (const auto& [listed, ok] : {std::pair{30, false}, std::pair{34, true}}) {
        cal.calibrationRecord->badColumns = {std::uint16_t(listed), 1, 0, 0};
        m_pixels.clear();
        m_columns.clear();
        EXPECT_EQ(cal.CheckNewBlemishes(m_pixels, m_columns, shifted.data(), 68, false, m_params, 0), ok) << listed;
    }
}

TEST_F(NewBlemishCheck, AnUnknownNoiseIsTooNoisy) {
    CCameraCalibrationPC& cal = Ready(64, 64, 10000);
    EXPECT_TRUE(Check(cal, true));
    EXPECT_EQ(LogLinesWith("stdDev (gn=350) 0.0(l=10000.0, t="), 1);
    cal.adcGainValue = 0;  // no expected noise (-1)
    EXPECT_FALSE(Check(cal, true));
    EXPECT_EQ(LogLinesWith("t=-1.0) / "), 1);
    // The reason the check failed ends the check's log.
    ASSERT_FALSE(cal.LogLines().empty());
    EXPECT_EQ(cal.LogLines().back(), "Too noisy !!");
    EXPECT_EQ(LogLinesWith(" !!"), 1);
}

TEST_F(NewBlemishCheck, StationSensorsLeaveTheirBorderUntested) {
    const struct {
        int column, row;
        bool tested;
    } cases[] = {{30, 2}, {30, 3}, {30, 4, true}, {30, 55, true}, {30, 56}, {7, 30}, {8, 30, true}, {55, 30, true}, {56, 30}};
    CCameraCalibrationPC& cal = Ready(64, 64, 10000, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
        std::fill(m_frame.begin(), m_frame.end(), std::uint16_t{10000});
        At(c.column, c.row) = 20000;
        m_pixels.clear();
        Check(cal, true);
        EXPECT_EQ(Listed(), c.tested ? 1 : 0);
    }
}

// A column whose even rows are brighter and odd rows darker at the bottom shows a charge
// transfer defect: on the strict check the scan up the column finds where the pattern turns
// over (or runs to the top, first row 0), the column becomes a new bad column of type 5 from
// that row, its pixels from there are listed, and it is logged but no failure.
TEST_F(NewBlemishCheck, AChargeTransferColumnIsANewBadColumnFromTheRowItStarts) {
    const struct {
        int turnsAt;  // rows above it have the pattern turned over; 0: the whole column
        int firstRow;
    } cases[] = {
        {0, 0},
        // The scan's median of rows y - 4, y - 2, y turns at row 129 (odd rows); the window of
        // rows 119..134 is the first with six of its eight odd rows turned, 1.5% each side
        // putting them at 1.0075 of the neighbours, past the strict limit 1.006.
        {128, 119},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turnsAt);
        CCameraCalibrationPC& cal = m_calibration ? *m_calibration : Ready(64, 256, 10000);
        for (int r = 0; r < 256; ++r)
            At(30, r) = std::uint16_t((r & 1) == (r < c.turnsAt ? 1 : 0) ? 10150 : 9850);
        m_pixels.clear();
        m_columns.clear();
        EXPECT_TRUE(Check(cal, false));
        EXPECT_EQ(LogLinesWith(" Bad CTE from " + std::to_string(c.firstRow)), 1);
        EXPECT_EQ(m_columns, (std::vector<std::uint16_t>{30, 5, std::uint16_t(c.firstRow), 0, 32767, 0, 0, 0}));
        ASSERT_EQ(Listed(), 256 - c.firstRow);
        EXPECT_EQ(m_pixels[2], 30);
        EXPECT_EQ(m_pixels[3], c.firstRow);
        EXPECT_EQ(m_pixels[2 + 2 * (Listed() - 1) + 1], 255);
    }
    // The entry is in readout coordinates, the listed pixels in those of the calibrated area:
    // with the area 4 columns and 3 rows into the frame, area column 30 from row 119 is the
    // readout column 34 from row 122.
    CCameraCalibrationPC& cal = *m_calibration;
    CalibrationHeader& h = cal.calibrationRecord->header;
    h.sensorLeft = 12, h.frameLeft = 8, h.sensorTop = 5, h.frameTop = 2;
    std::vector<std::uint16_t> shifted(std::size_t(68) * 259, 10000);
    for (int r = 0; r < 256; ++r)
        std::copy_n(m_frame.begin() + std::ptrdiff_t(r) * 64, 64, shifted.begin() + std::ptrdiff_t(r + 3) * 68 + 4);
    m_pixels.clear();
    m_columns.clear();
    EXPECT_TRUE(cal.CheckNewBlemishes(m_pixels, m_columns, shifted.data(), 68, false, m_params, 0));
    EXPECT_EQ(m_columns, (std::vector<std::uint16_t>{34, 5, 122, 0, 32767, 0, 0, 0}));
    ASSERT_EQ(Listed(), 256 - 119);
    EXPECT_EQ(m_pixels[2], 30);
    EXPECT_EQ(m_pixels[3], 119);
}

// A row off its neighbours fails the strict check: one message for the row, the odd columns'
// level added to the even columns' when both fail.
TEST_F(NewBlemishCheck, ARowOffItsNeighboursFailsTheStrictCheck) {
    const struct {
        int firstColumn;  // the bright columns: every one from here in steps of `step`
        int step;
        const char* failure;
    } cases[] = {
        {0, 1, "row(100, 0) level = 101.00% / 101.00% !!"},
        {1, 2, "row(100, 1) level = 101.00% !!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        CCameraCalibrationPC& cal = m_calibration ? *m_calibration : Ready(64, 256, 10000);
        std::fill(m_frame.begin(), m_frame.end(), std::uint16_t(10000));
        for (int x = c.firstColumn; x < 64; x += c.step)
            At(x, 100) = 10100;
        m_pixels.clear();
        m_columns.clear();
        EXPECT_FALSE(Check(cal, false));
        EXPECT_EQ(LogLinesWith(c.failure), 1);
        EXPECT_EQ(Listed(), 0);
    }
}

} // namespace new_blemish_check_test
