// The firmware parameter record of image 26 and the allowed firmware ranges of "FIRMWARE".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "calibration/driver/CalibrationParameters.h"
#include "calibration/driver/tests/StationRig.h"
#include "core/AppState.h"
#include "core/FileSpec.h"

namespace calibration_parameters_test {

void PutLE(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A scrambled record of `length` bytes with `count` in its header and entries (id, version).
std::vector<std::uint8_t> Record(std::size_t length, std::uint32_t count,
                                 const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
    std::vector<std::uint8_t> plain(length, 0);
    PutLE(plain, 0, 0x11111111);
    PutLE(plain, 48, count);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        PutLE(plain, 88 + 44 * i, entries[i].first);
        PutLE(plain, 88 + 44 * i + 4, 0xAAAA);
        PutLE(plain, 88 + 44 * i + 8, entries[i].second);
    }
    for (std::size_t i = 8; i < length && i < 968; ++i) plain[i] ^= kCalibrationParameterKey;
    return plain;
}

TEST(CalibrationParameterRecord, DecodesOnlyAWholeTableInALongerRecord) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (std::uint32_t i = 0; i < 19; ++i) entries.emplace_back(100 + i, 1000 + i);
    entries[5] = {54, 7};
    entries[9] = {54, 8};  // a second entry with the same id
    struct Case {
        std::size_t length;
        std::uint32_t count;
        std::uint32_t expected;
    };
    for (const Case& c : {Case{969, 19, 19}, Case{969, 20, 0}, Case{968, 19, 0}, Case{88 + 44 * 19, 19, 0},
                          Case{2000, 0xFFFFFFFFu, 0}, Case{4, 1, 0}}) {
        const std::vector<std::uint8_t> data = Record(std::max<std::size_t>(c.length, 1200), c.count, entries);
        CCalibrationParameterRecord record(data.data(), c.length);
        EXPECT_EQ(record.GetEntryCount(), c.expected) << c.length << " " << c.count;
    }
    const std::vector<std::uint8_t> data = Record(969, 19, entries);
    CCalibrationParameterRecord record(data.data(), data.size());
    CalibrationParameterEntry entry;
    ASSERT_TRUE(record.FindEntry(54, &entry));
    EXPECT_EQ(entry.version, 7u);
    EXPECT_EQ(entry.value1, 0xAAAAu);
    EXPECT_TRUE(record.FindEntry(118, nullptr));
    EXPECT_FALSE(record.FindEntry(99, nullptr));
    EXPECT_EQ(record.HeaderValues()[0], 0x11111111u);  // stored plain
}

TEST(FirmwareRange, ItemsOfTheFirmwareKey) {
    const char* text = "(FPGAMAIN<300)(OXU!=17)(CPLD(12)>5) ( DSP <> 42 )(OSCODE 200)(FPGADSP!=<41)";
    struct Case {
        const char* part;
        int model;
        std::uint32_t lower, upper;
    };
    for (const Case& c : {Case{"FPGAMAIN", 0, 0, 300}, Case{"OXU", 0, 0xFFFF, 0}, Case{"CPLD", 12, 5, 0xFFFF},
                          Case{"CPLD", 13, 1, 2}, Case{"DSP", 0, 0, 41}, Case{"OSCODE", 0, 200, 200},
                          Case{"FPGADSP", 0, 0, 40}, Case{"NONE", 0, 1, 2}}) {
        std::uint32_t lower = 1, upper = 2;
        ParseFirmwareRange(text, c.part, c.model, &lower, &upper);
        EXPECT_EQ(lower, c.lower) << c.part << " " << c.model;
        EXPECT_EQ(upper, c.upper) << c.part << " " << c.model;
    }
    std::uint32_t lower = 1, upper = 2;
    ParseFirmwareRange("(CPLDDUAL>3)", "CPLD", 0, &lower, &upper);  // a prefix match
    EXPECT_EQ(lower, 3u);
    ParseFirmwareRange("(FPGAMAIN<)", "FPGAMAIN", 0, &lower, &upper);  // no digits: unchanged
    EXPECT_EQ(lower, 3u);
}

class FirmwarePartVersions : public StationRig {
protected:
    void SetUp() override {
        StationRig::SetUp();
        m_savedApp = GetAppFolderSpec();
        CFileSpec app;
        app.SetPath(m_prefs.Path().string() + "/app/");
        SetAppFolderSpec(app);
        std::filesystem::create_directories(m_prefs.Path() / "app" / "Firmware");
    }
    void TearDown() override {
        SetAppFolderSpec(m_savedApp);
        StationRig::TearDown();
    }
    void WriteImage(const std::vector<std::uint8_t>& bytes) {
        std::ofstream(m_prefs.Path() / "app" / "Firmware" / "TORVNK71.CIM", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CFileSpec m_savedApp;
};

TEST_F(FirmwarePartVersions, InstalledVersionsAndAllowedRanges) {
    WriteKeyFile("FIRMWARE (FPGAMAIN<300)(OXU!=17)(CPLD(10)>5)\n");
    CStationCalibration& cal = MakeStation(4);  // CCD type 4: model code 10
    std::uint32_t version = 0;
    EXPECT_FALSE(cal.GetFirmwarePartVersion(&version, 23));  // no image
    WriteImage(Record(4096, 3, {{54, 44}, {62, 280}, {52, 9}}));
    ASSERT_TRUE(cal.GetFirmwarePartVersion(&version, 23));
    EXPECT_EQ(version, 44u);
    ASSERT_TRUE(cal.GetFirmwarePartVersion(&version, 25));
    EXPECT_EQ(version, 9u);
    version = 5;
    EXPECT_FALSE(cal.GetFirmwarePartVersion(&version, 24));
    EXPECT_EQ(version, 5u);

    struct Case {
        int part;
        std::uint32_t version;
        int kind;
        bool inRange;
        std::uint32_t after;
    };
    for (const Case& c : {Case{21, 300, 0, true, 300}, Case{21, 301, 1, false, 0}, Case{27, 17, 0, false, 17},
                          Case{27, 18, 0, false, 18}, Case{25, 4, 0, false, 4}, Case{25, 5, 2, true, 9},
                          Case{24, 1, 0, true, 1}, Case{24, 0, 1, false, 1}, Case{22, 7, 2, false, 0},
                          Case{20, 176, 1, true, 176}}) {
        std::uint32_t v = c.version;
        EXPECT_EQ(cal.CheckFirmwarePartVersion(&v, c.part, c.kind), c.inRange) << c.part << " " << c.version;
        EXPECT_EQ(v, c.after) << c.part << " " << c.version;
    }
}

TEST_F(FirmwarePartVersions, AModelItemForAnotherModelKeepsTheDefault) {
    WriteKeyFile("FIRMWARE (CPLD(12)>5)\n");
    CStationCalibration& cal = MakeStation(4);  // model code 10
    std::uint32_t v = 4;
    EXPECT_TRUE(cal.CheckFirmwarePartVersion(&v, 25, 0));
    v = 3;
    EXPECT_FALSE(cal.CheckFirmwarePartVersion(&v, 25, 1));
    EXPECT_EQ(v, 4u);
}

}  // namespace calibration_parameters_test
