// The stored items of a calibration run and the per-back files: exact bytes, size checks that
// make a damaged item count as absent, and loading them into the calibration.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/CalibrationStoreItems.h"
#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/tests/CalibrationRig.h"
#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/SensorCalibration3884.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/K40ColorCalibration.h"

namespace back_files_test {

using namespace storeitems;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Text(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

TEST(CalibrationStoreItems, FileHeaderBytes) {
    const std::uint8_t data[] = {0x01, 0x02, 0x03, 0xFF};
    const auto header = BuildFileHeader(0, 6, 0, data, sizeof data);
    const std::vector<std::uint8_t> expected = {0x43, 0x43, 0x44, 0x46, 0x49, 0x4C, 0x45, 0x06, 0x00, 0x64, 0x08,
                                                0x1E, 0x11, 0x06, 0x3B, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00,
                                                0x00, 0,    0,    0,    0,    0,    0,    0,    0x01, 0x05};
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()), expected);
    EXPECT_EQ(BuildFileHeader(1, 5, 3, nullptr, 18)[0], 'P');
}

TEST(CalibrationStoreItems, BlemishRecordIsWrittenFieldByFieldWithoutTheDetector) {
    BlemishState state;
    state.badRows = 3;
    state.badSpots = -2;
    state.verdict = 0;
    state.sensorKind = 7;
    std::strcpy(state.failureText.data(), "too many");
    state.counters[13] = 0x01020304;
    const std::uint32_t map[2 * 3] = {0x80000000u, 0, 0, 0, 1, 0};
    const std::vector<std::uint8_t> item = EncodeBlemishItem(state, map, 3, 2);
    ASSERT_EQ(item.size(), 16u + 140u + 24u);
    EXPECT_EQ(std::memcmp(item.data(), "Blemish\0\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(item.begin() + 16, item.begin() + 20), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(item[16 + 16], 7);
    EXPECT_EQ(item[16 + 139], 0x01);

    // Read back into a state with a live detector: the detector stays.
    BlemishState target;
    InitBlemishState(&target, 2, nullptr);
    std::uint32_t out[6] = {};
    ASSERT_TRUE(ReadBlemishItem(item.data(), item.size(), 3, 2, target, out));
    EXPECT_EQ(target.badRows, 3);
    EXPECT_EQ(target.badSpots, -2);
    EXPECT_EQ(target.sensorKind, 7);
    EXPECT_STREQ(target.failureText.data(), "too many");
    EXPECT_EQ(std::memcmp(out, map, sizeof map), 0);

    // Another tag, one byte short or one byte over: absent, nothing changed.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } bad[] = {
        {"tag", [&] { auto b = item; b[0] = 'b'; return b; }()},
        {"short", std::vector<std::uint8_t>(item.begin(), item.end() - 1)},
        {"long", [&] { auto b = item; b.push_back(0); return b; }()},
    };
    for (const auto& c : bad) {
        BlemishState untouched;
        std::uint32_t map2[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_FALSE(ReadBlemishItem(c.bytes.data(), c.bytes.size(), 3, 2, untouched, map2)) << c.name;
        EXPECT_EQ(untouched.badRows, 0) << c.name;
        EXPECT_EQ(map2[0], 9u) << c.name;
    }
}

TEST(CalibrationStoreItems, SizesOfTheFrameItems) {
    // Sensitivity: 16 bytes of version 1 only.
    Sensitivity s{182, 117, 1.234567};
    auto bytes = EncodeSensitivityItem(s);
    Sensitivity read;
    ASSERT_TRUE(ReadSensitivityItem(bytes.data(), bytes.size(), read));
    EXPECT_EQ(read.gainCode, 182u);
    EXPECT_EQ(read.offsetCode, 117u);
    EXPECT_DOUBLE_EQ(read.sensitivity, 1.234567);
    bytes[12] = 0xFF, bytes[13] = 0xFF, bytes[14] = 0xFF, bytes[15] = 0xFF;
    ASSERT_TRUE(ReadSensitivityItem(bytes.data(), bytes.size(), read));
    EXPECT_DOUBLE_EQ(read.sensitivity, 4294.967295);  // unsigned
    bytes[0] = 2;
    EXPECT_FALSE(ReadSensitivityItem(bytes.data(), bytes.size(), read));
    bytes[0] = 1;
    EXPECT_FALSE(ReadSensitivityItem(bytes.data(), 15, read));

    // Dark data of a 100 x 10 frame with 4 bitmap words, with and without the profile of 90.
    EXPECT_EQ(DarkDataSize(100, 10, 4, 0), std::size_t(100 + 16) * 10 * 2);
    EXPECT_EQ(DarkDataSize(100, 10, 4, 90), std::size_t(100 + 16) * 10 * 2 + 180);
    std::vector<std::uint8_t> dark(DarkDataSize(100, 10, 4, 90));
    DarkDataParts parts;
    EXPECT_FALSE(SplitDarkDataItem(dark.data(), dark.size() - 1, 100, 10, 4, 90, parts));
    ASSERT_TRUE(SplitDarkDataItem(dark.data(), dark.size(), 100, 10, 4, 90, parts));
    EXPECT_EQ(parts.frame - dark.data(), 180);
    EXPECT_EQ(parts.bitmapA - dark.data(), 180 + 2000);
    EXPECT_EQ(parts.bitmapB - dark.data(), 180 + 2000 + 160);

    // Black frame: with or without the header, nothing else.
    std::vector<std::uint8_t> black(20, 7);
    EXPECT_EQ(BlackFrameOf(black.data(), black.size(), 10), black.data());
    std::memcpy(black.data(), "BLACK", 5);
    EXPECT_EQ(BlackFrameOf(black.data(), black.size(), 10), black.data());  // no header: frame data
    black.insert(black.begin(), 256, 0);
    EXPECT_EQ(BlackFrameOf(black.data(), black.size(), 10), nullptr);  // 256 + 20 but no tag up front
    std::memcpy(black.data(), "BLACK", 5);
    EXPECT_EQ(BlackFrameOf(black.data(), black.size(), 10), black.data() + 256);
    EXPECT_EQ(BlackFrameOf(black.data(), black.size() - 1, 10), nullptr);

    // Curves: the header's length must match.
    std::vector<std::uint8_t> curves(20 + 6, 0);
    curves[8] = 6;
    EXPECT_EQ(CurvesDataLength(curves.data(), curves.size()), 6);
    EXPECT_EQ(CurvesDataLength(curves.data(), curves.size() - 1), -1);
    curves[11] = 0x80;
    EXPECT_EQ(CurvesDataLength(curves.data(), curves.size()), -1);
}

TEST(CalibrationStoreItems, PixelFileEntriesAndTheirCount) {
    std::uint32_t map[2 * 2] = {0x40000000u, 0x00000001u, 0, 0x80000000u};
    std::uint32_t count = 0;
    const auto entries = EncodePixelEntries(map, 64, 2, 2, 0, &count);
    ASSERT_EQ(count, 3u);
    auto header = BuildFileHeader(1, 5, count, entries.data(), entries.size());
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), entries.begin(), entries.end());
    std::vector<PixelEntry> read;
    ASSERT_TRUE(ReadPixelFile(file.data(), file.size(), 64, 2, read));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].column, 1);
    EXPECT_EQ(read[1].column, 63);
    EXPECT_EQ(read[2].column, 32);
    EXPECT_EQ(read[2].row, 1);
    // A count that promises more entries than the file holds, and a negative count.
    file[15] = 4;
    EXPECT_FALSE(ReadPixelFile(file.data(), file.size(), 64, 2, read));
    file[15] = 0xFF, file[16] = 0xFF, file[17] = 0xFF, file[18] = 0xFF;
    EXPECT_FALSE(ReadPixelFile(file.data(), file.size(), 64, 2, read));
    EXPECT_TRUE(ReadPixelFile(file.data(), 32, 64, 2, read));
    EXPECT_TRUE(read.empty());
}

class BackFiles : public CalibrationRig {
protected:
    CCameraCalibrationPC& Calibration(int family) {
        CCameraCalibrationPC& cal = MakeCalibration(family);
        if (family != kBackLater) {
            // The simulated back of this family has no sensor geometry: the test holds the frames.
            for (auto* frame : {&m_gain, &m_dark, &m_work})
                frame->assign(64 * 8 + 16, 0);
            cal.gainFrame = m_gain.data();
            cal.darkFrame = m_dark.data();
            cal.workFrame = m_work.data();
            cal.badPixelMap.reset(new std::uint32_t[8 * 2]());
            cal.columnBadCounts.reset(new std::uint16_t[64]());
            cal.columnStates.reset(new std::uint8_t[64]());
        }
        UseSmallGeometry(cal, 64, 8, 1, 2, 1, 2);
        cal.SetBackName("Unit12345678901234");
        return cal;
    }
    std::vector<std::uint16_t> m_gain, m_dark, m_work;
};

TEST_F(BackFiles, PixelFileWithoutBadPixelsIsTheHeaderAlone) {
    CCameraCalibrationPC& cal = Calibration(kBackLater);
    EXPECT_EQ(std::string(cal.backName.data()), "Unit12345678901");
    cal.WriteBackPixelFile();
    const std::string file = ReadItem("Back_Unit12345678901.pix");
    ASSERT_EQ(file.size(), 32u);
    EXPECT_EQ(file.substr(0, 8), std::string("PIXFILE\x05", 8));
    EXPECT_EQ(file.substr(15, 8), std::string(8, '\0'));
}

TEST_F(BackFiles, GainFileKeepsTheOldMarkerAndTakesTheNewLength) {
    CCameraCalibrationPC& cal = Calibration(kBackLater);
    std::fill(cal.gainFrame, cal.gainFrame + cal.FrameSamples(), std::uint16_t{0x8000});
    // An old file of another frame size, marked at bytes 23 and 24.
    auto old = BuildFileHeader(0, 0, 0, nullptr, 300);
    old[23] = 0x5A;
    old[24] = 1;
    WriteItem("Back_Unit12345678901.ccd", Text({old.begin(), old.end()}) + std::string(300, '\0'));
    cal.WriteBackGainFile();
    const std::string file = ReadItem("Back_Unit12345678901.ccd");
    ASSERT_EQ(file.size(), 32u + 64 * 8 * 2);
    EXPECT_EQ(std::uint8_t(file[19]), 0x00);
    EXPECT_EQ(std::uint8_t(file[20]), 0x04);  // 1024 bytes
    EXPECT_EQ(std::uint8_t(file[23]), 0x5A);
    EXPECT_EQ(std::uint8_t(file[24]), 1);
}

TEST_F(BackFiles, SectionsAreFoundInTurn) {
    CCameraCalibrationPC& cal = Calibration(kBackLater);
    EXPECT_EQ(cal.HasCalibrationSections(), 0);
    WriteItem("CteDiffusionData", "x");
    EXPECT_EQ(cal.HasCalibrationSections(), 1);
}

TEST_F(BackFiles, AStoredBlemishItemIsReadIntoPlaceAndWrittenBackTheSame) {
    CCameraCalibrationPC& cal = Calibration(kBackLater);
    cal.SetBad(5, 3, false);
    cal.SetBad(40, 3, false);
    cal.blemishState.badRows = 4;
    cal.WriteBlemishItem();
    const std::string stored = ReadItem("Blemish");
    ASSERT_EQ(stored.size(), 16u + 140u + 8u * 2 * 4);
    cal.ClearDefects();
    cal.blemishState.badRows = 0;
    ASSERT_TRUE(cal.ReadBlemishItem());
    EXPECT_TRUE(cal.IsBadPixel(5, 3));
    EXPECT_TRUE(cal.IsBadPixel(40, 3));
    EXPECT_EQ(cal.columnBadCounts[40], 1);
    EXPECT_EQ(cal.blemishState.badRows, 4);
    cal.WriteBlemishItem();
    EXPECT_EQ(ReadItem("Blemish"), stored);
    WriteItem("Blemish", stored.substr(0, stored.size() - 1));
    EXPECT_FALSE(cal.ReadBlemishItem());
}

TEST_F(BackFiles, ACalibrationFileOfTenMillionBytesIsNotLoaded) {
    CCameraCalibrationPC& cal = Calibration(kBackLater);
    WriteItem("Back_Unit12345678901.ccd", std::string(10000000, '\0'));
    EXPECT_FALSE(cal.LoadCalibration(0, 1000, false, false));
    // One byte more passes the size rule; a file without a GAIN record is still dropped.
    WriteItem("Back_Unit12345678901.ccd", std::string(10000001, '\0'));
    EXPECT_FALSE(cal.LoadCalibration(0, 1000, false, false));
    ASSERT_NE(cal.calibrationRecord, nullptr);
    EXPECT_EQ(cal.calibrationRecord->header.tag, 0x4E494147u);
}

// A type-5 back's record is kept only under the tag "GAIN"; a file of another tag is dropped
// and the calibration keeps a fresh record, none of the file's values.
TEST_F(BackFiles, ATypeFiveRecordOfAnotherTagIsDropped) {
    CCameraCalibrationPC& cal = Calibration(kBackLeica);
    ASSERT_NE(cal.backRecord528, nullptr);
    for (const char* tag : {"GAIN", "GAIX"}) {
        SCOPED_TRACE(tag);
        std::string file(10000001, '\0');
        std::memcpy(file.data(), tag, 4);
        const std::uint32_t total = 123456;
        std::memcpy(file.data() + 4, &total, 4);
        file[32] = 5;  // the record's version
        WriteItem("Back_Unit12345678901.ccd", file);
        const bool gain = std::strcmp(tag, "GAIN") == 0;
        EXPECT_EQ(cal.LoadCalibration(0, 1000, false, false), gain);
        ASSERT_NE(cal.backRecord528, nullptr);
        EXPECT_EQ(std::memcmp(cal.backRecord528->header.tag, "GAIN", 4), 0);
        EXPECT_EQ(cal.backRecord528->header.totalLength, gain ? total : 0u);
        EXPECT_EQ(cal.backRecord528->header.width, gain ? 0 : 3884);
    }
}

// The file is looked up by the back's names: the copy read back from the back first when that is
// preferred, the other kind only when allowed and the first lookup found nothing.
TEST_F(BackFiles, TheCalibrationFileIsLookedUpByPreferenceAndFallback) {
    CCameraCalibrationPC& cal = Calibration(kBackLeica);
    std::string file(10000001, '\0');
    std::memcpy(file.data(), "GAIN", 4);
    file[32] = 5;
    struct Case {
        const char* present;
        bool preferStored, allowOther, loads;
        const char* name;
    };
    for (const Case& c : {Case{"ReadBack.ccd", true, false, true, "ReadBack.ccd"},
                          Case{"ReadBack.ccd", false, false, false, ""},
                          Case{"ReadBack.ccd", false, true, true, "ReadBack.ccd"},
                          Case{"Back_Unit12345678901.ccd", true, false, false, ""},
                          Case{"Back_Unit12345678901.ccd", true, true, true, "Back_Unit12345678901.ccd"},
                          Case{"Back_0_0.ccd", false, false, true, "Back_0_0.ccd"}}) {
        SCOPED_TRACE(std::string(c.present) + (c.preferStored ? " stored" : "") + (c.allowOther ? " other" : ""));
        for (const char* name : {"ReadBack.ccd", "Back_Unit12345678901.ccd", "Back_0_0.ccd"})
            std::filesystem::remove(Folder() + "/" + name);
        cal.calibrationFileName.fill('\0');
        WriteItem(c.present, file);
        EXPECT_EQ(cal.LoadCalibration(0, 1000, c.preferStored, c.allowOther), c.loads);
        EXPECT_EQ(std::string(cal.calibrationFileName.data()), c.name);
    }
}

TEST_F(BackFiles, ALoadedTypeSevenRecordMarksItsBlemishPixelsBad) {
    CCameraCalibrationPC& cal = Calibration(kBackLater);
    // A 16 x 6 record whose calibrated (0, 0) is readout column 2, row 1; one listed pixel a row
    // at column y + 2, and one more in row 3 that is listed but not mapped.
    CalibrationRecord r;
    InitCalibrationRecord(&r, 3);
    CalibrationHeader& h = r.header;
    h.version = 14;
    h.width = 16;
    h.height = 6;
    h.frameLeft = 4, h.sensorLeft = 6;
    h.frameTop = 3, h.sensorTop = 4;
    for (int k = 0; k < 16 * 6; ++k) {
        r.blackRows.push_back(std::int16_t(k % 50 - 25));
        r.gainRows.push_back(std::uint16_t(30000 + k));
    }
    for (int y = 0; y < 6; ++y) {
        const std::uint16_t counts[2] = {1, std::uint16_t(y == 3 ? 2 : 1)};
        const std::uint32_t entries[2] = {0x00FF0000u | std::uint32_t(y + 2), 0x00FF0000u | 12u};
        const auto* c = reinterpret_cast<const std::uint8_t*>(counts);
        const auto* e = reinterpret_cast<const std::uint8_t*>(entries);
        r.blemishRows.insert(r.blemishRows.end(), c, c + 4);
        r.blemishRows.insert(r.blemishRows.end(), e, e + 4 * counts[1]);
    }
    std::vector<std::uint8_t> bytes(1 << 16, 0);
    const std::uint32_t n = WriteCalibrationRecord(&r, bytes.data(), bytes.size(), nullptr);
    ASSERT_GT(n, 0u) << r.lastError;
    bytes.resize(10000001, 0);
    WriteItem("Back_Unit12345678901.ccd", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(cal.LoadCalibration(0, 1000, false, false));
    for (int y = 0; y < 6; ++y) EXPECT_TRUE(cal.IsBadPixel(y + 4, y + 1)) << y;
    EXPECT_FALSE(cal.IsBadPixel(14, 4));  // listed, not mapped
    EXPECT_FALSE(cal.IsBadPixel(4, 0));
}

TEST_F(BackFiles, OtherBacksLoadTheirItemsAfterCheckingThem) {
    CCameraCalibrationPC& cal = Calibration(1);
    const std::size_t samples = cal.FrameSamples();
    std::fill(cal.darkFrame, cal.darkFrame + samples, std::uint16_t{1});
    // "Black.raw" without the header: the whole item is the frame.
    std::string black(samples * 2, '\0');
    std::memcpy(black.data(), "BLACK", 5);
    WriteItem("Black.raw", black);
    auto pixEntries = std::string("\0\0\x07\0\x02\0", 6);
    auto header = BuildFileHeader(1, 5, 1, reinterpret_cast<const std::uint8_t*>(pixEntries.data()), 6);
    WriteItem("Back_Unit12345678901.pix", Text({header.begin(), header.end()}) + pixEntries);
    // One bad pixel: the bad column map counts an error, which is what the load answers.
    EXPECT_TRUE(cal.LoadCalibration(0, 1000, false, false));
    EXPECT_EQ(cal.darkFrame[0], 'B' | 'L' << 8);
    EXPECT_EQ(cal.darkFrame[3], 0);
    EXPECT_TRUE(cal.IsBadPixel(7, 2));
    EXPECT_EQ(cal.columnBadCounts[7], 1);
    // A pixel file without entries leaves nothing to count.
    header = BuildFileHeader(1, 5, 0, nullptr, 0);
    WriteItem("Back_Unit12345678901.pix", Text({header.begin(), header.end()}));
    EXPECT_FALSE(cal.LoadCalibration(0, 1000, false, false));
    EXPECT_FALSE(cal.IsBadPixel(7, 2));
}

// A type-3 back's colour calibration file: a record with a frame of the readout's size marks
// every sample below 4096 bad; a record of another size or a small file loads nothing.
TEST_F(BackFiles, ATypeThreeColourFileMarksItsLowSamplesBad) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackCalvex);
    constexpr int kW = 4100, kH = 4010, kWords = (kW + 31) / 32;
    cal.badPixelMap.reset(new std::uint32_t[std::size_t(kH) * kWords]());
    cal.columnBadCounts.reset(new std::uint16_t[kW]());
    cal.columnStates.reset(new std::uint8_t[kW]());
    UseSmallGeometry(cal, kW, kH, 10, 10, 10, 10);
    cal.SetBackName("Unit12345678901");
    cal.SetBad(1, 1, false);  // cleared by the load
    auto file = [&](int width) {
        std::vector<std::uint16_t> samples(std::size_t(width) * kH, 5000);
        samples[std::size_t(3) * width + 4] = 4095;
        samples[std::size_t(kH - 1) * width + width - 1] = 0;
        samples[std::size_t(5) * width + 6] = 4096;
        CK40ColorCalibrationRecord record;
        InitColorCalibrationRecord(record);
        SetColorCalibrationGeometry(record, 0, std::uint16_t(width), kH, 1234);
        SetColorCalibrationSamples(record, 0, 0, false, samples.data(), samples.size());
        std::vector<std::uint8_t> bytes(ColorCalibrationSize(record) + 2);
        EXPECT_TRUE(EncodeColorCalibrationRecord(record, bytes.data(), bytes.size()));
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string good = file(kW);
    ASSERT_GT(good.size(), 25000000u);
    WriteItem("Back_Unit12345678901.ccd", good);
    ASSERT_TRUE(cal.LoadCalibration(0, 1000, false, false));
    EXPECT_TRUE(cal.IsBadPixel(4, 3));
    EXPECT_TRUE(cal.IsBadPixel(kW - 1, kH - 1));
    EXPECT_FALSE(cal.IsBadPixel(6, 5));
    EXPECT_FALSE(cal.IsBadPixel(1, 1));
    EXPECT_EQ(cal.columnBadCounts[4], 1);

    WriteItem("Back_Unit12345678901.ccd", file(kW - 2));
    EXPECT_FALSE(cal.LoadCalibration(0, 1000, false, false));
    WriteItem("Back_Unit12345678901.ccd", good.substr(0, 25000000));
    EXPECT_FALSE(cal.LoadCalibration(0, 1000, false, false));
}


TEST_F(BackFiles, ATypeThreeBackWithALargeCalibrationLogsTheNamesItHolds) {
    CCameraCalibrationPC& cal = Calibration(kBackCalvex);
    const std::string back = "Back_Unit12345678901.ccd";
    const auto sized = [&](const std::string& name, std::uintmax_t bytes) {
        WriteItem(name.c_str(), "");
        std::filesystem::resize_file(Folder() + "/" + name, bytes);  // sparse: quick
    };
    sized(back, 25000000);
    WriteItem("Curves", std::string(40, 'c'));
    // At the size limit nothing is read.
    EXPECT_EQ(cal.ReadBackStoredNames(), 0);
    EXPECT_EQ(LogLinesWith("Stored in back:"), 0);
    sized(back, 25000001);
    EXPECT_EQ(cal.ReadBackStoredNames(), 2);
    EXPECT_EQ(LogLinesWith("Stored in back: Back_Unit12345678901.ccd (25000001 bytes)"), 1);
    EXPECT_EQ(LogLinesWith("Stored in back: Curves (40 bytes)"), 1);
}

TEST_F(BackFiles, OtherBacksReadNoStoredNames) {
    CCameraCalibrationPC& cal = Calibration(kBackLeica);
    WriteItem("Back_Unit12345678901.ccd", "");
    std::filesystem::resize_file(Folder() + "/Back_Unit12345678901.ccd", 25000001);
    EXPECT_EQ(cal.ReadBackStoredNames(), 0);
}

} // namespace back_files_test
