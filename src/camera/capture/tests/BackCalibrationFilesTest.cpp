// The file level of a back's calibration files: names, the station header's exact bytes,
// and which station, station black, update and type-3 files are used.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"

namespace back_calibration_files_test {

using namespace backfiles;

TEST(BackCalibrationFiles, NamesOfEachKind) {
    const struct {
        int kind;
        bool type7;
        const char* name;
    } cases[] = {
        {kPixelMap, false, "Back_1234567_42.pix"},   {kStationCalibration, true, "Back_1234567_42.ccd"},
        {kStationBlack, false, "Back_1234567_42.blk"}, {kCalibration, false, "KZ01234567.ccd"},
        {kCalibration, true, "P65 7.ccd"},            {kBlack, false, "KZ01234567.cvb"},
        {kBlack, true, ""},                           {kState, false, "KZ01234567.xml"},
        {kState, true, "P65 7.xml"},                  {kCustom, false, "KZCustom01234567.ccd"},
        {kCustom, true, "P65 7Custom.ccd"},           {7, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BackFileName(c.kind, c.type7, 1234567, 42, "P65 7"), c.name) << c.kind << " " << c.type7;
    EXPECT_EQ(BackFolderName(1234567), "C KZ01234567");
    EXPECT_EQ(BackFileTypeCode(kBlack), "blk");
    EXPECT_EQ(BackFileTypeCode(kState), "xml");
}

TEST(BackCalibrationFiles, StationHeaderBytesAndTheLengthRule) {
    const std::uint8_t data[] = {0x01, 0x02, 0x03, 0xFF};
    const auto header = BuildBackFileHeader(true, 6, 0x01020304, data, sizeof data);
    const std::vector<std::uint8_t> expected = {0x50, 0x49, 0x58, 0x46, 0x49, 0x4C, 0x45, 0x06, 0x00, 0x64, 0x08,
                                                0x1E, 0x11, 0x06, 0x3B, 0x04, 0x03, 0x02, 0x01, 0x04, 0x00, 0x00,
                                                0x00, 0,    0,    0,    0,    0,    0,    0,    0x01, 0x05};
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()), expected);
    EXPECT_EQ(BuildBackFileHeader(false, 1, 0, nullptr, 0)[0], 'C');
    EXPECT_TRUE(IsUsableStationFile(header.data(), header.size(), 36));
    EXPECT_FALSE(IsUsableStationFile(header.data(), header.size(), 35)); // the length passes the file
    EXPECT_FALSE(IsUsableStationFile(header.data(), 31, 36));
}

TEST(BackCalibrationFiles, StationBlackIsTakenOnlyForItsFrameSerialsAndKind) {
    SStationBlackHeader written;
    written.kind = kStationBlackKind;
    written.width = 100;
    written.height = 80;
    written.top = 4;
    written.left = 6;
    written.bottom = 4;
    written.right = 6;
    written.backSerial = 1234567;
    written.sensorSerial = 42;
    written.blackLevel = 512;
    written.shotDelay = 15000;
    written.statistics = {7, 9};
    written.entries.push_back({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    const auto bytes = BuildStationBlackHeader(written);
    SStationBlackHeader h;
    ASSERT_TRUE(ReadStationBlackHeader(bytes.data(), bytes.size(), h));
    EXPECT_EQ(h.blackLevel, 512);
    EXPECT_EQ(h.statistics[1], 9);
    ASSERT_EQ(h.entries.size(), 1u);
    EXPECT_EQ(h.entries[0][9], 10);
    const std::uint64_t full = 2 * 100 * 80 + 256;
    EXPECT_TRUE(IsUsableStationBlack(h, full, 100, 80, 1234567, 42, 0));
    EXPECT_FALSE(IsUsableStationBlack(h, full - 1, 100, 80, 1234567, 42, 0));
    EXPECT_FALSE(IsUsableStationBlack(h, full, 100, 80, 7654321, 42, 0));
    EXPECT_FALSE(IsUsableStationBlack(h, full, 100, 80, 1234567, 43, 0));
    EXPECT_FALSE(IsUsableStationBlack(h, full, 100, 80, 1234567, 42, 1)); // kind 12 in mode 1
    EXPECT_FALSE(IsUsableStationBlack(h, full * 2, 120, 80, 1234567, 42, 0));
    h.kind = kStationBlackModeOneKind;
    EXPECT_TRUE(IsUsableStationBlack(h, full, 100, 80, 1234567, 42, 1));
    h.left = 95; // margins wider than the frame
    EXPECT_FALSE(IsUsableStationBlack(h, full, 100, 80, 1234567, 42, 1));

    auto damaged = bytes;
    damaged[92] = 9; // more entries than the header holds
    EXPECT_FALSE(ReadStationBlackHeader(damaged.data(), damaged.size(), h));
    EXPECT_FALSE(ReadStationBlackHeader(bytes.data(), 255, h));
    damaged = bytes;
    damaged[0] = 'W';
    EXPECT_FALSE(ReadStationBlackHeader(damaged.data(), damaged.size(), h));
}

TEST(BackCalibrationFiles, UpdateFileIsOfferedOnlyToItsBackAndWhenNew) {
    std::vector<std::uint8_t> header(512, 0x11);
    const auto put = [&header](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(4, 600000);
    put(12, 1234567);
    EXPECT_TRUE(IsUsableUpdateFile(header.data(), header.size(), 600000, 1234567));
    EXPECT_FALSE(IsUsableUpdateFile(header.data(), header.size(), 600000, 1234568));
    EXPECT_FALSE(IsUsableUpdateFile(header.data(), header.size(), 599999, 1234567));
    EXPECT_FALSE(IsUsableUpdateFile(header.data(), 511, 600000, 1234567));
    std::vector<std::uint8_t> back = header;
    EXPECT_TRUE(BackHoldsUpdate(header.data(), back.data()));
    back[508] ^= 1;
    EXPECT_FALSE(BackHoldsUpdate(header.data(), back.data()));
}

TEST(BackCalibrationFiles, Type3FilesNeedTwentyMillionBytes) {
    EXPECT_FALSE(PassesType3SizeRule(19999999));
    EXPECT_TRUE(PassesType3SizeRule(20000000));
}

} // namespace back_calibration_files_test
