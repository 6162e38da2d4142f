// Finishing a calibration: the bad-column list, the gain file forms by sensor kind, the pixel
// list, the clean image from the kept shots and the early failures of the procedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "camera/storage/CalibrationRecord.h"
#include "raw/corrections/SensorGeometry.h"

namespace calibration_finish_test {

class CalibrationFinish : public CalibrationRig {
protected:
    CCameraCalibrationPC& Small() {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        cal.SetBackName("F7");
        UseSmallGeometry(cal, 64, 48, 4, 4, 4, 4);
        cal.dynamicColumnSteps.reset(new std::int16_t[64]());
        cal.columnStates.reset(new std::uint8_t[64]());
        return cal;
    }
    static bool Busy(void* context, int progress, const char* text) {
        if (progress == -2 && text != nullptr && std::string(text) == "Calculating CCD Gain")
            ++static_cast<CalibrationFinish*>(context)->m_busy;
        return false;
    }
    int m_busy = 0;
    static std::uint16_t At(const std::string& file, std::size_t sample) {
        return std::uint16_t(std::uint8_t(file[32 + 2 * sample]) | std::uint8_t(file[33 + 2 * sample]) << 8);
    }
};

TEST_F(CalibrationFinish, BadColumnListFromDynamicSteps) {
    CCameraCalibrationPC& cal = Small();
    const struct {
        int column, step;
        const char* line;
        std::vector<std::uint16_t> entries;
    } cases[] = {{5, 100, "BadColList(1) 5<Dyn 100 0>", {5, 6, 0, 100}},
                 {1, 100, "BadColList(1) 1<Dyn 100 0>", {}},
                 {1, 101, "BadColList(1) 1<Dyn 101 0>", {1, 6, 0, 101}},
                 {-1, 0, "BadColList(0)", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::fill_n(cal.dynamicColumnSteps.get(), 64, std::int16_t{0});
        if (c.column >= 0) cal.dynamicColumnSteps[c.column] = std::int16_t(c.step);
        EXPECT_EQ(cal.BuildFinishBadColumns(), c.entries);
        EXPECT_EQ(cal.LogLines().back(), c.line);
    }
    // A neighbour with a column state makes the small step a log entry only.
    std::fill_n(cal.dynamicColumnSteps.get(), 64, std::int16_t{0});
    cal.dynamicColumnSteps[5] = 100;
    cal.columnStates[7] = 6;
    EXPECT_EQ(cal.BuildFinishBadColumns(), (std::vector<std::uint16_t>{7, 1, 0, 0}));
}

// The station detector of sensor kinds 8 and 9 adds the columns of its own table, with its
// entry for them; other sensor kinds do not consult it.
TEST_F(CalibrationFinish, BadColumnListTakesTheStationDetectorsColumns) {
    CCameraCalibrationPC& cal = Small();
    InitBlemishState(&cal.blemishState, 8, &cal);
    ASSERT_NE(cal.blemishState.detector, nullptr);
    cal.blemishState.detector->InitState(false, nullptr);
    ASSERT_NE(cal.blemishState.detector->State(), nullptr);
    BlemishStateRecord& table = *cal.blemishState.detector->State();
    ASSERT_EQ(table.columnCount, 64);
    table.columns[12] = {12, 3, 40, 250};
    cal.columnStates[30] = 6;
    EXPECT_EQ(cal.BuildFinishBadColumns(), (std::vector<std::uint16_t>{12, 3, 40, 250, 30, 1, 0, 0}));
    EXPECT_EQ(cal.LogLines().back(), "BadColList(2) 12<Blemish list> 30<6>");
    cal.blemishState.sensorKind = 4;
    EXPECT_EQ(cal.BuildFinishBadColumns(), (std::vector<std::uint16_t>{30, 1, 0, 0}));
}

// Without a calibration record the finished white image goes out as a capture-data record:
// the 64-byte header in the back's word order (32-bit values high half first), the samples
// high byte first; the gain frame's margins are cleared and marked bad first.
TEST_F(CalibrationFinish, RecordlessFormIsACaptureDataRecordOfTheWhiteImage) {
    CCameraCalibrationPC& cal = Small();
    for (std::size_t i = 0; i < cal.FrameSamples(); ++i) {
        cal.workFrame[i] = static_cast<std::uint16_t>(0x1200 + i);
        cal.gainFrame[i] = 0x8000;
    }
    cal.shotLevels = {1000, 2000, 2003, 0x2345};
    ASSERT_TRUE(cal.WriteCaptureDataFile("Rec.ccd", 0x5A));
    const std::string file = ReadItem("Rec.ccd");
    ASSERT_EQ(file.size(), 64 + 64 * 48 * 2u);
    auto bytes = [&](std::size_t at, std::size_t n) {
        return std::vector<std::uint8_t>(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + n));
    };
    const std::uint32_t size = 64 + 64 * 48 * 2;
    // Size, marker, version 2, no light box (the back reports none).
    EXPECT_EQ(bytes(0, 12), (std::vector<std::uint8_t>{0, 0, std::uint8_t(size >> 8), std::uint8_t(size), 0xFF, 0xFF,
                                                        0, 1, 0, 2, 0, 0}));
    // 0, width, height, red, the greens' mean, blue.
    EXPECT_EQ(bytes(20, 20), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 64, 0, 48, 0, 0, 0x03, 0xE8, 0, 0, 0x07, 0xD1,
                                                         0, 0, 0x23, 0x45}));
    EXPECT_EQ(std::uint8_t(file[63]), 0x5A);
    EXPECT_EQ(bytes(64, 4), (std::vector<std::uint8_t>{0x12, 0x00, 0x12, 0x01}));
    EXPECT_EQ(cal.gainFrame[0], 0);
    EXPECT_TRUE(cal.IsBadPixel(0, 0));
    EXPECT_EQ(cal.gainFrame[10 * 64 + 10], 0x8000);
}

TEST_F(CalibrationFinish, GainFileFormsBySensorKind) {
    CCameraCalibrationPC& cal = Small();
    const std::uint16_t values[] = {0x8001, 0x8002, 0, 0xFFFD, 0xFFFF, 0x1235, 7, 8};
    auto fill = [&] {
        for (std::size_t i = 0; i < cal.FrameSamples(); ++i)
            cal.gainFrame[i] = values[i % 8];
    };
    fill();
    ASSERT_TRUE(cal.WriteFinishedGainFile("Kind3.ccd", 3));
    std::string file = ReadItem("Kind3.ccd");
    ASSERT_EQ(file.size(), 32 + 64 * 48 * 2u);
    EXPECT_EQ(file.substr(0, 7), "CCDFILE");
    EXPECT_EQ(std::uint8_t(file[7]), 6);
    EXPECT_EQ(std::uint8_t(file[23]), 0xB5);
    EXPECT_EQ(std::uint8_t(file[24]), 1);
    const std::uint16_t quantised[] = {0x8000, 0x8004, 0, 0xFFFC, 0xFFFC, 0x1234, 8, 8};
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(At(file, i), quantised[i % 8]) << i;

    fill();
    ASSERT_TRUE(cal.WriteFinishedGainFile("Kind5.ccd", 5));
    file = ReadItem("Kind5.ccd");
    ASSERT_EQ(file.size(), 32 + 64 * 48 * 2u);
    EXPECT_EQ(std::uint8_t(file[23]), 0xB5);
    EXPECT_EQ(std::uint8_t(file[24]), 0);
    // The first 6 samples twice, then the frame without its last 6.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(At(file, i), values[i]);
    for (std::size_t i = 6; i < 64 * 48; ++i)
        ASSERT_EQ(At(file, i), values[(i - 6) % 8]) << i;
    EXPECT_EQ(cal.gainFrame[0], values[0]);
}

// Both writers of the back's pixel list share one entry layout; the finished calibration's
// list moves each column by the 6 samples of its gain file and marks header byte 23.
TEST_F(CalibrationFinish, PixelListEntries) {
    CCameraCalibrationPC& cal = Small();
    cal.SetBad(10, 3, false);
    cal.SetBad(0, 3, false);
    cal.SetBad(2, 0, false);
    const struct {
        void (CCameraCalibration::*write)();
        std::string entries;
        unsigned char byte23;
    } cases[] = {
        {&CCameraCalibration::WriteFinishedPixelFile,
         std::string("\0\0\x08\0\0\0" "\0\0\x06\0\x03\0" "\0\0\x10\0\x03\0", 18), 0xB5},
        {&CCameraCalibration::WriteBackPixelFile,
         std::string("\0\0\x02\0\0\0" "\0\0\0\0\x03\0" "\0\0\x0A\0\x03\0", 18), 0x00},
    };
    for (const auto& c : cases) {
        (cal.*c.write)();
        const std::string pix = ReadItem("Back_F7.pix");
        ASSERT_EQ(pix.size(), 32u + 18u);
        EXPECT_EQ(pix.substr(0, 8), std::string("PIXFILE\x05", 8));
        EXPECT_EQ(pix.substr(15, 4), std::string("\x03\0\0\0", 4));
        EXPECT_EQ(std::uint8_t(pix[23]), c.byte23);
        EXPECT_EQ(pix.substr(32), c.entries);
    }
}

// The clean image from the kept shots, pass by pass of consecutive tiles. Four flat shots of
// 5000, 5100, 5200 and 5300, the darkest with a bright spot in the centre tile: inside the image
// each pixel is the mean of the two shots with the smallest 3 x 3 sums (5050, or 5150 where the
// spot is in the neighbourhood); the pixels on the image's edges keep all four (5150). The
// active area ends 10 rows above the frame's end, inside the last tile row: those rows keep what
// the work frame held. A frame of extracted tiles too small for one pass of the whole grid gives
// the same image in 13 passes of 2 tiles (1 in the last), with its progress reports.
TEST_F(CalibrationFinish, CleanImageAveragesTheQuietestShotsTileByTile) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    constexpr int W = 320, H = 300, kBottom = 10;
    UseSmallGeometry(cal, W, H, 0, 0, kBottom, 0);
    cal.SetTileGrid();
    ASSERT_EQ(cal.tilesAcross * cal.tilesDown, 25);
    auto shot = [&](int s, std::uint16_t level, bool spot) {
        std::fill_n(cal.workFrame, cal.FrameSamples(), level);
        if (spot)
            for (int y = 150; y < 170; ++y)
                for (int x = 150; x < 170; ++x) cal.workFrame[y * W + x] = 60000;
        cal.OnCalibrationShot(0, s);
    };
    auto assemble = [&](int shots) {
        std::fill_n(cal.workFrame, cal.FrameSamples(), std::uint16_t{7});
        cal.shotNumber = static_cast<std::int16_t>(shots);
        const int end = cal.AssembleCleanImage();
        return std::make_pair(end, std::vector<std::uint16_t>(cal.workFrame, cal.workFrame + cal.FrameSamples()));
    };
    std::vector<std::uint16_t> expected(cal.FrameSamples(), 7);
    // One shot: a plain copy of its active rows, spot and all.
    shot(0, 5000, true);
    for (int y = 0; y < H - kBottom; ++y)
        for (int x = 0; x < W; ++x) expected[y * W + x] = (y >= 150 && y < 170 && x >= 150 && x < 170) ? 60000 : 5000;
    EXPECT_EQ(assemble(1).second, expected);

    shot(1, 5100, false);
    shot(2, 5200, false);
    shot(3, 5300, false);
    for (int y = 0; y < H - kBottom; ++y)
        for (int x = 0; x < W; ++x) {
            const bool edge = x == 0 || x == W - 1 || y == 0;
            const bool nearSpot = y >= 149 && y < 171 && x >= 149 && x < 171;
            expected[y * W + x] = edge || nearSpot ? 5150 : 5050;
        }
    const auto [end, image] = assemble(4);
    EXPECT_EQ(end, 550);
    EXPECT_EQ(image, expected);

    cal.keptTileCapacity = 9;
    cal.tileFrame.reset(new std::uint16_t[std::size_t(9) * 64 * 64]());
    static std::vector<int> reports;
    reports.clear();
    cal.progressCallback = [](void*, int progress, const char*) {
        reports.push_back(progress);
        return false;
    };
    std::vector<int> wanted;
    for (int p = 50, tiles = 25; tiles > 0; tiles -= 2) {
        const int count = std::min(tiles, 2);
        wanted.push_back(p + count * 500 / 50);
        wanted.push_back(p += count * 500 / 25);
    }
    const auto [passesEnd, passesImage] = assemble(4);
    cal.progressCallback = nullptr;
    EXPECT_EQ(passesImage, expected);
    EXPECT_EQ(reports, wanted);
    EXPECT_EQ(passesEnd, 550);
}

// The start leaves the defect bookkeeping compact: column bands 2..9, 20..29 and 40..59 and row
// bands 1..19 and 25..39 packed together. The finish must bring it back to readout places before
// the blemish report reads it, or a compact bad column shows up as a new one.
TEST_F(CalibrationFinish, DefectsReturnToTheReadoutLayout) {
    CCameraCalibrationPC& cal = Small();
    SensorGeometry& g = cal.sensorGeometry;
    g.columnBands = {2, 10, 20, 30, 40, 60};
    g.rowBands = {1, 20, 25, 40, 40, 40};
    const struct {
        int compact, readout;
        std::uint8_t state;
    } cases[] = {{0, 2, 1}, {7, 9, 2}, {8, 20, 6}, {17, 29, 9}, {18, 40, 10}, {37, 59, 1}};
    for (const auto& c : cases) {
        cal.columnStates[c.compact] = c.state;
        cal.columnBadCounts[c.compact] = std::uint16_t(100 + c.compact);
    }
    // A pixel at compact row 19 (readout row 25) and a kind-1 column whole over the compact rows.
    cal.SetBad(7, 19, false);
    for (int y = 0; y < 34; ++y) cal.SetBad(8, y, false);
    cal.columnBadCounts[7] = 107, cal.columnBadCounts[8] = 108;
    cal.ExpandDefectLayout();
    std::vector<std::uint8_t> states(64, 0);
    for (const auto& c : cases) {
        states[std::size_t(c.readout)] = c.state;
        EXPECT_EQ(cal.columnBadCounts[c.readout], 100 + c.compact) << c.readout;
    }
    EXPECT_EQ(std::vector<std::uint8_t>(cal.columnStates.get(), cal.columnStates.get() + 64), states);
    EXPECT_EQ(cal.columnBadCounts[0], 0);
    EXPECT_TRUE(cal.IsBadPixel(9, 25));
    EXPECT_FALSE(cal.IsBadPixel(7, 19));
    for (int y = 0; y < 48; ++y)
        EXPECT_EQ(cal.IsBadPixel(20, y), (y >= 1 && y < 20) || (y >= 25 && y < 40)) << y;
    EXPECT_FALSE(cal.IsBadPixel(8, 5));

    // The report then finds the known column where it is and turns no other into a bad column.
    cal.blemishState.sensorKind = 4;
    cal.ReportBlemishStatus();
    EXPECT_EQ(LogLinesWith(" Other columns                 0 (Max = 15)"), 1);
    EXPECT_EQ(LogLinesWith("changed to bad column"), 0);
}

// A type-7 finish takes the stored dark data back: the record's dark row (made when the record
// has none) from the item's profile, then the dark frame.
TEST_F(CalibrationFinish, StoredDarkDataGiveTheRecordItsDarkRow) {
    CCameraCalibrationPC& cal = Small();
    CalibrationRecord& record = *cal.calibrationRecord;
    record = CalibrationRecord{};
    InitCalibrationRecord(&record, 3);
    record.header.width = 16;
    record.header.height = 8;
    ASSERT_TRUE(record.darkRow.empty());
    cal.shotNumber = 1;
    cal.WriteDarkDataItem();
    std::string item = ReadItem("DarkData");
    ASSERT_GT(item.size(), 32u);
    for (int x = 0; x < 16; ++x) {
        item[std::size_t(2 * x)] = char(x - 8);
        item[std::size_t(2 * x + 1)] = char(x < 8 ? 0xFF : 0x00);
    }
    WriteItem("DarkData", item);
    cal.FinishCalibration(1, 0, false);
    ASSERT_EQ(record.darkRow.size(), 16u);
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(record.darkRow[std::size_t(x)], x - 8) << x;
}

TEST_F(CalibrationFinish, EarlyFailures) {
    CCameraCalibrationPC& cal = Small();
    cal.shotNumber = 0;
    EXPECT_FALSE(cal.FinishCalibration(1, 0, false));
    EXPECT_EQ(LogLinesWith("No valid shots !"), 1);
    EXPECT_STREQ(cal.errorText.data(), "No valid shots !");
    EXPECT_EQ(ReadItem("Back_F7.ccd"), "");

    // The "DarkData" item the run wrote, one byte short.
    cal.shotNumber = 1;
    cal.WriteDarkDataItem();
    const std::string item = ReadItem("DarkData");
    ASSERT_FALSE(item.empty());
    WriteItem("DarkData", item.substr(0, item.size() - 1));
    EXPECT_FALSE(cal.FinishCalibration(1, 0, false));
    EXPECT_STREQ(cal.errorText.data(), "DarkCalibration() failed !");
    EXPECT_EQ(LogLinesWith("DarkCalibration() failed !"), 1);
    EXPECT_EQ(LogLinesWith("Calculating CCD Gain"), 0);

    // With continueOnError the run goes on past the dark data (and here ends at a later step).
    cal.SetProgressCallback(&CalibrationFinish::Busy, this);
    cal.FinishCalibration(1, 0, true);
    EXPECT_EQ(LogLinesWith("DarkCalibration() failed !"), 2);
    EXPECT_GE(m_busy, 1);
}

} // namespace calibration_finish_test
