// A raw shot of the back with 4192-word lines corrected with its owner's stored record and
// written big-endian for the service tools.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/ShotConversion3884.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/StreamDirectMemory.h"

namespace {

constexpr int kLine = CRawShotCorrection::kFrameLineWords;
constexpr int kN = 64, kM = 40, kD0 = 6, kC0 = 8;

// The stored form of a record of kM rows of kN pixels at readout (kD0, kC0), four black top
// rows from row 2, black 100 above 2048, gain 40000, column offsets 20.
std::vector<std::uint8_t> K71StoredRecord() {
    CalibrationRecord r;
    InitCalibrationRecord(&r, 3);
    CalibrationHeader& h = r.header;
    h.version = 14;
    h.width = kN;
    h.height = kM;
    h.frameLeft = 0;
    h.sensorLeft = kC0;
    h.frameTop = 0;
    h.sensorTop = kD0;
    h.blackTopFirstRow = 2;
    h.blackTopRowCount = 4;
    h.channelGainShift = 15;
    h.channelGain = {32768, 32768, 32768};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < kN; ++x)
            r.blackRows.push_back(std::int16_t(2048 + (x * 7 + y * 13) % 60 - 30));
    r.blackRows.insert(r.blackRows.end(), std::size_t(kN) * kM, 100);
    r.gainRows.assign(std::size_t(kN) * kM, 40000);
    r.darkRow.assign(kN, 20);
    r.linearityPoints = {0, 0, 65535, 65535};
    r.blemishRows.assign(std::size_t(4) * kM, 0);
    std::vector<std::uint8_t> out(1 << 20);
    out.resize(WriteCalibrationRecord(&r, out.data(), out.size(), nullptr));
    return out;
}

// Raw 3000 with dark lines of 520 and overscan of 500, as little-endian bytes.
std::vector<std::uint16_t> K71Frame(int lines) {
    std::vector<std::uint16_t> frame(std::size_t(lines) * kLine, 3000);
    for (int line = 0; line < lines; ++line)
        for (int c = 0; c < kLine; ++c) {
            std::uint16_t& v = frame[std::size_t(line) * kLine + c];
            v = c >= 4144 ? 500 : line < kD0 ? 520 : std::uint16_t(3000 + (c * 31 + line * 17) % 400);
        }
    return frame;
}

std::vector<std::uint8_t> K71Bytes(const std::vector<std::uint16_t>& v) {
    std::vector<std::uint8_t> b;
    for (const std::uint16_t x : v) {
        b.push_back(std::uint8_t(x));
        b.push_back(std::uint8_t(x >> 8));
    }
    return b;
}

class K71ShotTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = (std::filesystem::temp_directory_path() / ("vantrel-k71-" + std::to_string(getpid()))).string();
        setenv("XDG_DATA_HOME", m_home.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(m_home);
    }
    std::vector<std::uint16_t> Written() const {
        std::ifstream in(m_home + "/Vantrel/Firmware/K71Corrected.raw", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::uint16_t> v;
        for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
            v.push_back(std::uint16_t(std::uint8_t(bytes[k]) << 8 | std::uint8_t(bytes[k + 1])));
        return v;
    }
    std::string m_home;
};

TEST_F(K71ShotTest, TheFinishedLinesAreWrittenBigEndian) {
    std::vector<std::uint8_t> record = K71StoredRecord();
    ASSERT_GT(record.size(), 512u);
    // The full-frame road over the same record and shot.
    std::vector<std::uint16_t> expected = K71Frame(kD0 + kM);
    {
        CStreamDirectMemory stream(record.data(), int(record.size()));
        stream.SetBigEndian(false);
        CRawShotCorrection s;
        s.Init(nullptr, false);
        ASSERT_TRUE(s.LoadCalibration(&stream, false));
        ASSERT_EQ(s.CorrectFullFrame(expected.data(), expected.data(), int(expected.size()), 0xFFFFFFFFu), kM - 1);
        expected.resize(std::size_t(kN) * kM);
    }
    std::vector<std::uint8_t> shot = K71Bytes(K71Frame(kD0 + kM));
    CStreamDirectMemory calibration(record.data(), int(record.size()));
    calibration.SetBigEndian(false);
    CStreamDirectMemory stream(shot.data(), int(shot.size()));
    EXPECT_TRUE(CorrectK71Shot(&calibration, &stream));
    EXPECT_EQ(Written(), expected);
}

// A black-only load reads the record without its black and gain frames: the state keeps the
// record's tables but takes no gain map from it.
TEST_F(K71ShotTest, ABlackOnlyLoadLeavesTheFramesUnread) {
    std::vector<std::uint8_t> record = K71StoredRecord();
    for (const bool blackOnly : {false, true}) {
        CStreamDirectMemory stream(record.data(), int(record.size()));
        stream.SetBigEndian(false);
        CRawShotCorrection s;
        s.Init(nullptr, false);
        s.LoadCalibration(&stream, blackOnly);
        ASSERT_TRUE(s.HasValidCalibration()) << blackOnly;
        const CalibrationRecord* held = s.GetCalibrationRecord();
        EXPECT_EQ(held->gainRows.empty(), blackOnly);
        EXPECT_EQ(held->blackRows.empty(), blackOnly);
        EXPECT_EQ(s.GetGainMap() == nullptr, blackOnly);
    }
}

TEST_F(K71ShotTest, AShortStreamIsReadAsFarAsItGoes) {
    std::vector<std::uint8_t> record = K71StoredRecord();
    for (const int lines : {kD0 + 30, 0}) {
        std::vector<std::uint8_t> shot = K71Bytes(K71Frame(lines));
        shot.push_back(0x12);  // an odd last byte is no sample
        CStreamDirectMemory calibration(record.data(), int(record.size()));
        calibration.SetBigEndian(false);
        CStreamDirectMemory stream(shot.data(), int(shot.size()));
        EXPECT_TRUE(CorrectK71Shot(&calibration, &stream));
        // Lines stay 16 behind the newest until the frame is complete.
        EXPECT_EQ(Written().size(), lines == 0 ? 0u : std::size_t(kN) * (30 - 16)) << lines;
    }
    // Without a calibration record nothing is corrected and nothing written.
    std::vector<std::uint8_t> shot = K71Bytes(K71Frame(kD0 + kM));
    CStreamDirectMemory stream(shot.data(), int(shot.size()));
    EXPECT_TRUE(CorrectK71Shot(nullptr, &stream));
    EXPECT_TRUE(Written().empty());
}

}  // namespace
