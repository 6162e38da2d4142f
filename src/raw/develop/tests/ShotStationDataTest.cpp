// The calibration station's files read into the raw shot image: the station black frame and
// its descriptor, the station calibration, and what refuses either without changing anything.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"
#include "core/StreamPC.h"
#include "raw/develop/CaptureFrame.h"

namespace shot_station_data_test {

constexpr int kWidth = 16, kHeight = 12;

struct SImage {
    std::vector<std::uint8_t> raw, dark, gain;
    CRawShotImage image;
    SImage()
        : raw(kWidth * kHeight * 2 + 16), dark(raw.size()), gain(raw.size()),
          image(kWidth, kHeight, std::array<std::uint8_t*, 3>{raw.data(), dark.data(), gain.data()}) {}
    std::uint16_t Dark(int index) const { return image.GetBuffer(CRawShotImage::eDarkFrame, 0)[index]; }
};

std::unique_ptr<CStream> StreamOf(const std::vector<std::uint8_t>& bytes) {
    std::unique_ptr<CStream> stream(CStreamPC::CreateMemoryStream(4096));
    stream->Write(bytes.data(), static_cast<int>(bytes.size()));
    stream->Seek(0);
    return stream;
}

backfiles::SStationBlackHeader BlackHeader() {
    backfiles::SStationBlackHeader header;
    header.kind = backfiles::kStationBlackKind;
    header.width = kWidth;
    header.height = kHeight;
    header.top = 2;
    header.left = 3;
    header.bottom = 1;
    header.right = 4;
    header.backSerial = 1234567;
    header.sensorSerial = 77;
    header.blackLevel = 1234;
    header.shotDelay = 15000;
    header.statistics = {11, 22};
    header.entries = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAF}};
    return header;
}

// The header, then the samples 7 x index (little-endian), then `extra` bytes more or less.
std::vector<std::uint8_t> BlackFile(const backfiles::SStationBlackHeader& header, int extra = 0) {
    const auto head = backfiles::BuildStationBlackHeader(header);
    std::vector<std::uint8_t> file(head.begin(), head.end());
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const auto value = static_cast<std::uint16_t>(7 * i);
        file.push_back(static_cast<std::uint8_t>(value));
        file.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    file.resize(static_cast<std::size_t>(static_cast<int>(file.size()) + extra));
    return file;
}

TEST(ShotStationData, StationBlackFillsTheDarkFrameAndTheBlackDescriptor) {
    SImage s;
    ASSERT_TRUE(s.image.LoadStationBlack(StreamOf(BlackFile(BlackHeader())).get()));
    for (int i = 0; i < kWidth * kHeight; ++i)
        ASSERT_EQ(s.Dark(i), 7 * i) << i;
    const SShotBlackDescriptor& descriptor = s.image.GetBlackDescriptor();
    EXPECT_TRUE(descriptor.loaded);
    EXPECT_EQ(descriptor.level, 1234);
    EXPECT_EQ(descriptor.shotDelay, 15000);
    EXPECT_EQ(descriptor.statistics, (std::array<std::uint16_t, 2>{11, 22}));
    ASSERT_EQ(descriptor.entryCount, 2);
    EXPECT_EQ(descriptor.entries[0][9], 10);
    EXPECT_EQ(descriptor.entries[1][0], 0xA0);
    EXPECT_EQ(descriptor.entries[1][9], 0xAF);
    EXPECT_EQ(descriptor.entries[2], (std::array<std::uint8_t, 10>{}));
}

TEST(ShotStationData, StationBlackOfAnotherShapeOrCutShortChangesNothing) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
    };
    backfiles::SStationBlackHeader wider = BlackHeader();
    wider.width = kWidth + 1;
    backfiles::SStationBlackHeader margins = BlackHeader();
    margins.left = 10;
    margins.right = 6;
    std::vector<std::uint8_t> badTag = BlackFile(BlackHeader());
    badTag[0] = 'b';
    std::vector<std::uint8_t> headerOnly = BlackFile(BlackHeader());
    headerOnly.resize(backfiles::kStationBlackHeaderSize);
    const Case cases[] = {{"another width", BlackFile(wider, 2 * kHeight)},
                          {"margins as wide as the frame", BlackFile(margins)},
                          {"one byte short of the frame", BlackFile(BlackHeader(), -1)},
                          {"header only", headerOnly},
                          {"another tag", badTag},
                          {"shorter than a header", std::vector<std::uint8_t>(100, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SImage s;
        const std::uint16_t before = s.Dark(kWidth * kHeight - 1);
        EXPECT_FALSE(s.image.LoadStationBlack(StreamOf(c.file).get()));
        EXPECT_EQ(s.Dark(kWidth * kHeight - 1), before);
        EXPECT_EQ(s.Dark(1), 0);
        EXPECT_FALSE(s.image.GetBlackDescriptor().loaded);
    }
    SImage s;
    EXPECT_FALSE(s.image.LoadStationBlack(nullptr));
}

// A station calibration file: the header the station writes, with byte 24 and the version
// as given.
std::vector<std::uint8_t> StationFile(std::uint8_t version, std::uint8_t byte24, const std::vector<std::uint8_t>& data) {
    auto header = backfiles::BuildBackFileHeader(false, version, 5, data.data(), data.size());
    header[24] = byte24;
    std::vector<std::uint8_t> file(header.begin(), header.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

TEST(ShotStationData, StationCalibrationIsTakenOnlyFromAWholeFileOfVersionSixWithItsFlag) {
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 13 + 1);
    std::vector<std::uint8_t> wrongSum = StationFile(6, 1, data);
    wrongSum.back() ^= 0x40;
    std::vector<std::uint8_t> cut = StationFile(6, 1, data);
    cut.pop_back();
    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        bool taken;
    } const cases[] = {{"version 6, flag set", StationFile(6, 1, data), true},
                       {"version 9, other bits too", StationFile(9, 0xFF, data), true},
                       {"version 5", StationFile(5, 1, data), false},
                       {"flag clear", StationFile(6, 2, data), false},
                       {"length field passes the file", cut, false},
                       {"data not matching the checksum", wrongSum, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SImage s;
        EXPECT_EQ(s.image.LoadStationCalibration(StreamOf(c.file).get()), c.taken);
        EXPECT_EQ(s.image.GetStationData(), c.taken ? data : std::vector<std::uint8_t>());
    }
    // A refused file leaves the station data taken before.
    SImage s;
    ASSERT_TRUE(s.image.LoadStationCalibration(StreamOf(StationFile(6, 1, data)).get()));
    EXPECT_FALSE(s.image.LoadStationCalibration(StreamOf(wrongSum).get()));
    EXPECT_EQ(s.image.GetStationData(), data);
}

TEST(ShotStationData, StationDataIsFinishedOnceCalibrationAndBlackAreBothHeld) {
    SImage s;
    const std::vector<std::uint8_t> data(40, 3);
    EXPECT_FALSE(s.image.FinishStationData());
    ASSERT_TRUE(s.image.LoadStationCalibration(StreamOf(StationFile(6, 1, data)).get()));
    EXPECT_FALSE(s.image.FinishStationData());
    ASSERT_TRUE(s.image.LoadStationBlack(StreamOf(BlackFile(BlackHeader())).get()));
    EXPECT_TRUE(s.image.FinishStationData());
    EXPECT_TRUE(s.image.IsStationDataFinished());
    EXPECT_EQ(s.image.GetBlackDescriptor().calibrationMode, 4);
}

// The station's long black exposure becomes the dark frame with its median as the level;
// the short exposure after it gives the bias and the long one's excess over it.
TEST(ShotStationData, TheLongBlackAndItsShortPartnerAreEvaluated) {
    SImage held;
    std::uint16_t* raw = held.image.GetBuffer(CRawShotImage::eRawFrame, 0);
    for (int i = 0; i < kWidth * kHeight; ++i)
        raw[i] = static_cast<std::uint16_t>(i % 10 == 0 ? 65000 : 700 + i % 3); // hot every tenth
    ASSERT_TRUE(held.image.EvaluateStationBlack(4, 15000));
    const SShotBlackDescriptor& descriptor = held.image.GetBlackDescriptor();
    EXPECT_EQ(descriptor.calibrationMode, 4);
    EXPECT_EQ(descriptor.shotDelay, 15000);
    EXPECT_EQ(descriptor.level, 701);
    EXPECT_EQ(held.Dark(7), raw[7]);
    EXPECT_EQ(held.Dark(10), 65000);
    struct SCase {
        std::uint16_t shortLevel;
        std::array<std::uint16_t, 2> statistics;
    };
    for (const SCase c : {SCase{600, {600, 101}}, SCase{701, {701, 0}}, SCase{900, {900, 0}}}) {
        std::fill_n(raw, kWidth * kHeight, c.shortLevel);
        ASSERT_TRUE(held.image.EvaluateStationBlackPair());
        EXPECT_EQ(descriptor.statistics, c.statistics) << c.shortLevel;
        EXPECT_EQ(descriptor.level, 701);
    }
    CRawShotImage bare(kWidth, kHeight);
    EXPECT_FALSE(bare.EvaluateStationBlack(4, 15000));
}

} // namespace shot_station_data_test
