#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/driver/CalibrationTextParsers.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "raw/develop/CaptureFrame.h"

namespace calibration_defects_test {

class CalibrationDefects : public CalibrationRig {};

TEST_F(CalibrationDefects, PixelsCountOncePerColumnAndClustersAreReportedAHundredTimes) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    ResetClusterReportCount();
    cal.SetBad(100, 50, true);
    cal.SetBad(100, 50, true);
    EXPECT_EQ(cal.columnBadCounts[100], 1);
    EXPECT_EQ(LogLinesWith("is a cluster"), 0);  // no bad neighbour yet
    cal.SetBad(101, 50, true);
    EXPECT_EQ(LogLinesWith("SetBad(101, 50) is a cluster, bad neighbours: L=1 R=0 O=0 U=0"), 1);
    for (int i = 1; i < 100; ++i) cal.SetBad(100, 50 + i, true);  // each has its upper neighbour bad
    EXPECT_EQ(LogLinesWith("is a cluster"), 100);
    cal.SetBad(100, 150, true);
    EXPECT_EQ(LogLinesWith("is a cluster"), 100);
    EXPECT_TRUE(cal.IsBadPixel(100, 150));
    EXPECT_EQ(cal.columnBadCounts[100], 101);
    // The bit layout: column x is bit 31 - x mod 32 of word x / 32.
    EXPECT_EQ(cal.badPixelMap[50 * cal.bitmapWords + 3], (1u << (31 - 4)) | (1u << (31 - 5)));
    ResetClusterReportCount();
}

TEST_F(CalibrationDefects, WeakColumnsAreBadFromTwelvePixels) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    const struct {
        std::uint8_t state;
        int pixels;
        int row;
        bool bad;
    } cases[] = {{0, 21, 5, false}, {1, 12, 5, true}, {1, 11, 5, false}, {10, 12, 5, true},
                 {2, 0, 5, true},   {1, 11, 30, false}};
    int column = 200;
    for (const auto& c : cases) {
        cal.columnStates[column] = c.state;
        for (int r = 0; r < c.pixels; ++r) cal.SetBad(column, r * 20 / std::max(c.pixels - 1, 1), false);
        EXPECT_EQ(cal.IsBadColumnAt(column, c.row), c.bad) << int(c.state) << " " << c.pixels;
        ++column;
    }
}

TEST_F(CalibrationDefects, BadColumnsMarkFromTheirFirstRowUnlessListedOrRegistered) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    WriteItem("PositiveColumnList.txt", "77,10123,");
    EXPECT_EQ(cal.SetBadColumn(77, 2, 0), 0);
    EXPECT_EQ(LogLinesWith("Bad Column 77 2 0 Ignored"), 1);
    EXPECT_EQ(cal.columnStates[77], 0);
    // Kind 9 registers the column without marking.
    EXPECT_EQ(cal.SetBadColumn(300, 9, 0), 0);
    EXPECT_EQ(LogLinesWith("Bad Column 300 9 0"), 1);
    EXPECT_EQ(cal.columnStates[300], 9);
    EXPECT_EQ(cal.columnBadCounts[300], 0);
    // A marked pixel beside the column asks for a retry once; marked pixels count once.
    cal.SetBad(401, 10, false);
    cal.SetBad(400, 12, false);
    EXPECT_EQ(cal.SetBadColumn(400, 3, 5), cal.RowCount() - 5 - 1);
    EXPECT_EQ(LogLinesWith("Retry needed at column 400 (3)"), 1);
    EXPECT_EQ(cal.blemishState.columnChanged, 1);
    EXPECT_EQ(cal.columnBadCounts[400], cal.RowCount() - 5);
    EXPECT_FALSE(cal.IsBadPixel(400, 4));
    // A dynamic step of the column is cancelled.
    cal.dynamicColumnSteps.reset(new std::int16_t[cal.RowLength()]());
    cal.dynamicColumnSteps[500] = 4;
    cal.SetBadColumn(500, 2, 0);
    EXPECT_EQ(LogLinesWith("Bad Column 500 2 0  Dynamic column cancelled"), 1);
    EXPECT_EQ(cal.dynamicColumnSteps[500], 0);

    EXPECT_EQ(cal.SetBadRow(3), cal.RowLength() - 1);  // column 500 was marked there
    EXPECT_EQ(LogLinesWith("Bad Row 3"), 1);
    cal.ClearDefects();
    EXPECT_FALSE(cal.IsBadPixel(400, 100));
    EXPECT_EQ(cal.columnStates[300], 0);
}

TEST_F(CalibrationDefects, MasksAndRecountingKeepTheColumnCounts) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    std::vector<std::uint16_t> mask(cal.FrameSamples(), 1);
    mask[7 * cal.RowLength() + 33] = 0;
    mask[8 * cal.RowLength() + 33] = 0;
    cal.MarkBadFromMask(mask.data());
    EXPECT_TRUE(cal.IsBadPixel(33, 7));
    EXPECT_EQ(cal.columnBadCounts[33], 2);
    cal.columnBadCounts[33] = 9;
    cal.RecountColumnBadCounts();
    EXPECT_EQ(cal.columnBadCounts[33], 2);
}

// The inverse gain map holds 2^30 / gain, capped at 0xFFFF (a gain of 0 included).
TEST_F(CalibrationDefects, InvertedGainFrameIsTheCappedReciprocal) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
    bool changed = false;
    ASSERT_TRUE(cal.camera->PrepareShotBuffers(64, 16, changed));
    CRawShotImage* frame = cal.camera->GetCaptureFrame();
    ASSERT_NE(frame, nullptr);
    std::uint16_t* gain = frame->GetBuffer(CRawShotImage::eGainMap, 3);
    ASSERT_NE(gain, nullptr);
    const std::uint16_t gains[] = {0x8000, 0, 0x4000, 0x4001, 0xFFFF, 3, 0x6000};
    const std::uint16_t inverses[] = {0x8000, 0xFFFF, 0xFFFF, 0xFFFC, 0x4000, 0xFFFF, 0xAAAA};
    std::copy(std::begin(gains), std::end(gains), gain);
    cal.InvertGainFrame();
    const std::uint16_t* inverse = frame->GetBuffer(CRawShotImage::eInverseGainMap, 3);
    ASSERT_NE(inverse, nullptr);
    for (std::size_t i = 0; i < std::size(gains); ++i) EXPECT_EQ(inverse[i], inverses[i]) << gains[i];
    EXPECT_EQ(frame->GetBuffer(CRawShotImage::eInverseGainMap, 0)[0], 0x8000);
}

TEST(CalibrationTextFiles, PositiveColumnListNeedsAFollowingNonDigit) {
    const struct {
        const char* text;
        int column;
        bool offset;
        bool match;
    } cases[] = {
        {"10123,", 123, true, true},  {"10123,", 123, false, false}, {"10123,", 10123, false, true},
        {"0,", 0, false, false},      {"0,", 0, true, false},        {"5", 5, false, false},
        {"5 ", 5, false, true},       {"x9999 ", 9999, false, true}, {"9999 ", 9999 - 10000, true, false},
        {"99999999999999999999 ", 5, true, false},
    };
    for (const auto& c : cases) {
        const std::string text(c.text);
        EXPECT_EQ(PositiveColumnListMatches(text.data(), text.size(), c.column, c.offset), c.match)
            << c.text << " " << c.column;
    }
}

TEST(CalibrationTextFiles, DebugSpotKeysStoreOnlyNumbersThatEndBeforeTheText) {
    const struct {
        const char* text;
        std::int32_t x, y;
    } cases[] = {
        {"dbgspotx 120 DBGSPOTY 45 ", 120, 45},
        {"dbgspotx 120 DBGSPOTY 45", 120, 99999999},
        {"other 7 DbgSpotY\t\n12\n", 99999999, 12},
        {"DBGSPOTX 99999999999 ", 0x7FFFFFFF, 99999999},
        {"DBGSPOTX", 99999999, 99999999},
        {"!! DBGSPOTX x 3 DBGSPOTY 4;", 99999999, 4},
    };
    for (const auto& c : cases) {
        std::int32_t x = 99999999, y = 99999999;
        ParseDebugSpotText(c.text, std::char_traits<char>::length(c.text), &x, &y);
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
    }
}

TEST_F(CalibrationDefects, DebugSpotFileIsReadThroughTheStore) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    cal.debugSpotX = 1;
    cal.ReadDebugSpotFile();
    EXPECT_EQ(cal.debugSpotX, 99999999);
    WriteItem("DebugFile.txt", "dbgspotx 120 DBGSPOTY 45 ");
    cal.ReadDebugSpotFile();
    EXPECT_EQ(cal.debugSpotX, 120);
    EXPECT_EQ(cal.debugSpotY, 45);
}

TEST_F(CalibrationDefects, FolderDriverKeepsItemsShotsAndLogLinesInsideItsFolder) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    EXPECT_EQ(CCameraCalibrationPC::PlainItemName("Back_../../x\x01y/z.ccd"), "Back_xyz.ccd");
    ASSERT_TRUE(cal.OpenSection("../escape.txt", 1, 0));
    cal.WriteSection("abc", 3, 0);
    cal.CloseSection(0);
    EXPECT_EQ(ReadItem("escape.txt"), "abc");
    EXPECT_FALSE(std::filesystem::exists(m_prefs.Path() / "escape.txt"));
    ASSERT_TRUE(cal.OpenSectionForAppend("escape.txt", 1));
    cal.WriteSection("de", 2, 0);
    EXPECT_EQ(cal.GetSectionSize(0), 5u);
    cal.CloseSection(0);
    EXPECT_FALSE(cal.OpenSection("..", 0, 0));
    EXPECT_EQ(cal.GetItemTime("missing.txt", 1), 0);
    EXPECT_GT(cal.GetItemTime("escape.txt", 1), 0);
    EXPECT_EQ(cal.OpenCalibrationStream("missing.ccd"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/missing.ccd"));
    // Stores 0 and 1 are open side by side.
    ASSERT_TRUE(cal.OpenSection("escape.txt", 0, 0));
    ASSERT_TRUE(cal.OpenSection("Flash", 1, 1));
    char bytes[5] = {};
    EXPECT_TRUE(cal.ReadSection(bytes, 5, 0));
    EXPECT_EQ(std::string(bytes, 5), "abcde");
    cal.DeleteSection(0);
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/escape.txt"));
    cal.CloseSection(1);

    cal.workFrame[3 * cal.RowLength() + 2] = 777;
    cal.OnCalibrationShot(1, 4);
    std::vector<std::uint16_t> copy(cal.FrameSamples(), 0);
    cal.CopyShot(copy.data(), 0, 1004, 3, 1);
    EXPECT_EQ(copy[3 * cal.RowLength() + 2], 777);
    EXPECT_EQ(copy[2 * cal.RowLength() + 2], 0);
    cal.ReleaseDarkFrame(0, 4);
    EXPECT_EQ(cal.KeptShotCount(), 0u);

    cal.LogText("first ", 0);
    cal.LogText("part", 1);
    EXPECT_EQ(cal.LogLines().back(), "first part");
    EXPECT_NE(ReadItem("log.txt").find("first part\n"), std::string::npos);
}

}  // namespace calibration_defects_test
