#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calibration/records/SensorCalibration3884.h"
#include "core/StreamDirectMemory.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace {

struct RecordDeleter {
    void operator()(SensorCalibration3884* r) const { DeleteSensorCalibration3884(r); }
};
using RecordPtr = std::unique_ptr<SensorCalibration3884, RecordDeleter>;

// Keeps the dump files of the reader out of the user's folder.
class Sensor3884Files : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("sensor3884-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        const char* old = std::getenv("XDG_DATA_HOME");
        saved = old != nullptr ? old : "";
        hadOld = old != nullptr;
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    void TearDown() override {
        if (hadOld)
            ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::filesystem::path folder;
    std::string saved;
    bool hadOld = false;
};

constexpr int kRows = 6;     // calibrated rows of the small test records
constexpr int kLevel = 2000; // black frame level

// A record of kRows rows with an installed readout black frame at kLevel plus noise, a Q15 gain
// frame and computed row filters.
RecordPtr MakeInstalledRecord(unsigned seed, std::vector<std::uint16_t>* blackOut = nullptr) {
    RecordPtr r(CreateSensorCalibration3884());
    r->header.height = kRows;
    const int frameRows = r->header.sensorTop - r->header.frameTop + kRows;
    std::vector<std::uint16_t> black(std::size_t(kSensor3884ReadoutWidth) * frameRows, kLevel);
    std::mt19937 random(seed);
    for (int y = 0; y < frameRows; ++y)
        for (int x = 60; x < 60 + 3884; ++x)
            black[std::size_t(y) * kSensor3884ReadoutWidth + x] = static_cast<std::uint16_t>(kLevel + random() % 41 - 20);
    if (blackOut != nullptr)
        *blackOut = black;
    SetBlackFrame3884(r.get(), black.data(), kSensor3884ReadoutWidth, frameRows);
    std::vector<std::uint16_t> gain(std::size_t(3884) * kRows);
    for (auto& g : gain)
        g = static_cast<std::uint16_t>(30000 + random() % 5000);
    SetGainFrame3884(r.get(), gain.data(), 3884);
    r->filterModel.spread = 0.01;
    r->filterModel.baseDisplacement[0][0] = 0.002;
    ComputeRowFilters3884(r.get());
    return r;
}

RecordPtr ReadBack(const std::vector<std::uint8_t>& bytes, bool* ok) {
    RecordPtr r(CreateSensorCalibration3884());
    *ok = ReadSensorCalibrationBytes(r.get(), bytes.data(), bytes.size());
    return r;
}

std::uint16_t Le16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(SensorCalibration3884, DefaultsAndHeaderBytes) {
    RecordPtr r(CreateSensorCalibration3884());
    std::vector<std::uint8_t> head;
    ASSERT_EQ(WriteSensorCalibrationHeader(r.get(), head), 512);
    ASSERT_EQ(head.size(), 512u);
    EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "GAIN");
    // version, date, fixed shift
    const std::vector<std::uint8_t> date = {5, 0, 0xD4, 0x07, 6, 29, 17, 22, 41, 14};
    EXPECT_EQ(std::vector<std::uint8_t>(head.begin() + 32, head.begin() + 42), date);
    const std::pair<std::size_t, int> words[] = {{44, 3884}, {46, 2592}, {48, 4},  {50, 4},    {52, 3880},
                                                 {54, 2588}, {58, 64},   {60, 48}, {62, 6},    {64, 5632},
                                                 {68, 13},   {70, 8192}, {72, 0},  {78, 8192}, {86, 8192},
                                                 {88, 2},    {112, 0},   {116, 0xFFFF}, {118, 0xFFFF}, {120, 0}};
    for (const auto& [at, value] : words)
        EXPECT_EQ(Le16(head, at), value) << "offset " << at;
    EXPECT_EQ(Le16(head, 108), 20);
    EXPECT_EQ(Le16(head, 8), 1);
    EXPECT_EQ(Le16(head, 24), 512);
    for (std::size_t i = 152; i < 512; ++i)
        ASSERT_EQ(head[i], 0) << i;
}

TEST(SensorCalibration3884, StreamHeaderOfAnotherVersionClearsTag) {
    for (const int version : {5, 6}) {
        RecordPtr source(CreateSensorCalibration3884());
        source->header.version = static_cast<std::uint16_t>(version);
        source->header.gainShift = 12;
        std::vector<std::uint8_t> head;
        WriteSensorCalibrationHeader(source.get(), head);
        CStreamDirectMemory stream(head.data(), static_cast<int>(head.size()));
        stream.SetBigEndian(false);
        RecordPtr r(CreateSensorCalibration3884());
        r->header.gainShift = 0;
        ReadSensorCalibrationHeader(&stream, r.get());
        SCOPED_TRACE(version);
        EXPECT_EQ(r->header.width, 3884);
        EXPECT_EQ(std::string(r->header.tag, 4), version == 5 ? std::string("GAIN") : std::string(4, '\0'));
        EXPECT_EQ(r->header.gainShift, version == 5 ? 12 : 0);
        if (version == 5) {
            EXPECT_EQ(r->header.points[1][0], -1);
            EXPECT_EQ(stream.GetPosition(), 168);
        }
    }
}

TEST(SensorCalibration3884, CalibrationPointsStaySortedAndCapped) {
    RecordPtr r(CreateSensorCalibration3884());
    AddCalibrationPoint(r.get(), 100, 7);
    AddCalibrationPoint(r.get(), 50, 3);
    AddCalibrationPoint(r.get(), 50, 4); // replaces the y of x = 50
    ASSERT_EQ(r->header.pointCount, 4);
    const int expected[4][2] = {{0, 0}, {-1, -1}, {50, 4}, {100, 7}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r->header.points[i][0], expected[i][0]);
        EXPECT_EQ(r->header.points[i][1], expected[i][1]);
    }
    for (int x = 200; x < 212; ++x)
        AddCalibrationPoint(r.get(), x, x);
    EXPECT_EQ(r->header.pointCount, 10);
    EXPECT_EQ(r->header.points[9][0], 205);
    AddCalibrationPoint(r.get(), 201, 1); // an equal x still replaces when full
    EXPECT_EQ(r->header.points[5][1], 1);
}

TEST(SensorCalibration3884, ChannelGains) {
    RecordPtr r(CreateSensorCalibration3884());
    SetChannelGains(r.get(), 1000, 2000, 500);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(r->header.gainMatrix[row * 3], 16384);
        EXPECT_EQ(r->header.gainMatrix[row * 3 + 1], 8192);
        EXPECT_EQ(r->header.gainMatrix[row * 3 + 2], 32767);
    }
}

TEST_F(Sensor3884Files, CompressedRecordReadsBackToItsPlainTwin) {
    RecordPtr plain = MakeInstalledRecord(1);
    RecordPtr coded = MakeInstalledRecord(1);
    coded->header.compression = kSensor3884Compressed;
    std::vector<std::uint8_t> plainBytes, codedBytes;
    const std::uint32_t plainLength = WriteSensorCalibration(plain.get(), plainBytes);
    const std::uint32_t codedLength = WriteSensorCalibration(coded.get(), codedBytes);
    EXPECT_EQ(plainLength, plainBytes.size());
    EXPECT_EQ(codedLength, codedBytes.size());
    EXPECT_LT(codedLength, plainLength);
    bool ok1 = false, ok2 = false;
    RecordPtr a = ReadBack(plainBytes, &ok1);
    RecordPtr b = ReadBack(codedBytes, &ok2);
    ASSERT_TRUE(ok1);
    ASSERT_TRUE(ok2);
    EXPECT_EQ(a->header.blackTopRowCount, 16);
    EXPECT_EQ(a->blackFrame.size(), std::size_t(16 + kRows) * 3884);
    EXPECT_EQ(a->blackFrame, b->blackFrame);
    EXPECT_EQ(a->gainFrame, b->gainFrame);
    EXPECT_EQ(a->rowFilters, b->rowFilters);
    EXPECT_EQ(a->gainFrame[0], plain->gainFrame[0] >> 1);
    // A stored record written again is the same bytes.
    std::vector<std::uint8_t> again;
    WriteSensorCalibration(a.get(), again);
    EXPECT_EQ(again, plainBytes);
    // The dumps went to the per-user firmware folder.
    EXPECT_EQ(std::filesystem::file_size(folder / "Vantrel/Firmware/gainDump.raw"), std::size_t(2) * 3884 * kRows);
    EXPECT_FALSE(std::filesystem::exists("gainDump.raw"));
}

TEST_F(Sensor3884Files, ChecksumIsTheByteSumOfTheStoredRecord) {
    RecordPtr r = MakeInstalledRecord(2);
    r->header.compression = kSensor3884Compressed;
    std::vector<std::uint8_t> bytes;
    WriteSensorCalibration(r.get(), bytes);
    if (!std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "no python3";
    const auto path = folder / "record.ccd";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::string command = "/usr/bin/python3 -c \"import sys; b=bytearray(open(sys.argv[1],'rb').read()); "
                                "s=b[66]|b[67]<<8; b[66]=b[67]=0; print(s, sum(b)&0xFFFF)\" " +
                                path.string();
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    int stored = -1, sum = -2;
    ASSERT_EQ(std::fscanf(pipe, "%d %d", &stored, &sum), 2);
    ::pclose(pipe);
    EXPECT_EQ(stored, sum);
    EXPECT_EQ(stored, r->header.byteChecksum);
    EXPECT_NE(stored, 0);
}

TEST_F(Sensor3884Files, BlackSamplesAreStoredAgainstTheRowLevel) {
    std::vector<std::uint16_t> black;
    RecordPtr r = MakeInstalledRecord(3, &black);
    // A flat frame makes every row level exactly kLevel.
    std::fill(black.begin(), black.end(), kLevel);
    const int row = 2;
    const std::size_t at = std::size_t(44 + row) * kSensor3884ReadoutWidth + 60;
    const int deltas[] = {999, -999, 1001, -1001, 0, 1};
    const int stored[] = {499, -499, 1001, -1001, 0, 0};
    for (int i = 0; i < 6; ++i)
        black[at + 10 * i] = static_cast<std::uint16_t>(kLevel + deltas[i]);
    SetBlackFrame3884(r.get(), black.data(), kSensor3884ReadoutWidth, static_cast<int>(black.size() / kSensor3884ReadoutWidth));
    std::vector<std::uint8_t> bytes;
    WriteSensorCalibration(r.get(), bytes);
    bool ok = false;
    RecordPtr back = ReadBack(bytes, &ok);
    ASSERT_TRUE(ok);
    const std::uint16_t* blackRow = back->blackFrame.data() + std::size_t(16 + row) * 3884;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(static_cast<std::int16_t>(blackRow[10 * i]), stored[i]) << deltas[i];
    EXPECT_EQ(blackRow[5], 0);
    // The black top rows are stored against their robust mean.
    EXPECT_EQ(back->blackFrame[0], 0);
}

// The row level starts from the black top rows (1000) and moves a fifth of the way towards the
// overscan (readout columns 3966..3982, 2000 from row 22 on) with every row it passes; the
// rest of those rows (5000) plays no part. Asking for the next row goes on from the last one,
// any other row starts again.
TEST(SensorCalibration3884, RowLevelFollowsTheOverscanByAFifthPerRow) {
    RecordPtr r(CreateSensorCalibration3884());
    const int rows = 30;
    std::vector<std::uint16_t> frame(std::size_t(kSensor3884ReadoutWidth) * rows, 1000);
    for (int y = 22; y < rows; ++y)
        for (int x = 0; x < kSensor3884ReadoutWidth; ++x)
            frame[std::size_t(y) * kSensor3884ReadoutWidth + x] = x >= 64 + 3902 && x <= 64 + 3918 ? 2000 : 5000;
    SetBlackFrame3884(r.get(), frame.data(), kSensor3884ReadoutWidth, rows);
    EXPECT_EQ(RowBlackLevel(r.get(), 25), 1488);
    for (const auto& [row, level] : {std::pair{22, 1000}, std::pair{23, 1200}, std::pair{24, 1360}, std::pair{25, 1488},
                                     std::pair{23, 1200}, std::pair{3, 1000}})
        EXPECT_EQ(RowBlackLevel(r.get(), row), level) << row;
}

TEST_F(Sensor3884Files, RowWithTooManyDefectsIsReported) {
    // bad pixels + 12 x bad columns: 72, then 71.
    for (const int run : {59, 58}) {
        std::vector<std::uint16_t> black;
        RecordPtr r = MakeInstalledRecord(4, &black);
        const int words = (3884 + 31) / 32;
        std::vector<std::uint32_t> bitmap(std::size_t(words) * kRows, 0);
        const int row = 3;
        const auto set = [&](int x) { bitmap[std::size_t(row) * words + x / 32] |= 0x80000000u >> (x % 32); };
        for (int x = 10; x < 10 + run; ++x)
            set(x);
        // A black outlier alone in its row and column: a bad column.
        black[std::size_t(44 + row) * kSensor3884ReadoutWidth + 60 + 200] = kLevel + 1500;
        SetBlackFrame3884(r.get(), black.data(), kSensor3884ReadoutWidth,
                          static_cast<int>(black.size() / kSensor3884ReadoutWidth));
        SetDefectBitmap3884(r.get(), bitmap.data(), words, kRows, 0, 0);
        std::vector<std::uint8_t> bytes;
        WriteSensorCalibration(r.get(), bytes);
        SCOPED_TRACE(run);
        if (run == 59)
            EXPECT_STREQ(r->lastError, "Row 3 had 1 bad columns and 60 bad pixels!");
        else
            EXPECT_STREQ(r->lastError, "");
        bool ok = false;
        RecordPtr back = ReadBack(bytes, &ok);
        ASSERT_TRUE(ok);
        // Row 3's list: every pixel of the run has a sound neighbour; the lone pixel has none.
        const auto& b = back->blemishRows;
        std::size_t position = 0;
        for (int y = 0; y < row; ++y)
            position += 2 + 4 * std::size_t(Le16(b, position));
        ASSERT_EQ(Le16(b, position), run);
        EXPECT_EQ(Le16(b, position + 2), 10);
        EXPECT_EQ(Le16(b, position + 4) & 0xFF, 0xEF); // the right neighbour is defective
    }
}

TEST_F(Sensor3884Files, DamagedRecordsFailTheRead) {
    RecordPtr r = MakeInstalledRecord(5);
    r->header.compression = kSensor3884Compressed;
    std::vector<std::uint8_t> coded;
    WriteSensorCalibration(r.get(), coded);
    RecordPtr p = MakeInstalledRecord(5);
    std::vector<std::uint8_t> plain;
    WriteSensorCalibration(p.get(), plain);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"header only", std::vector<std::uint8_t>(plain.begin(), plain.begin() + 167)});
    cases.push_back({"shorter than totalLength", std::vector<std::uint8_t>(plain.begin(), plain.end() - 1)});
    cases.push_back({"coded part cut", std::vector<std::uint8_t>(coded.begin(), coded.end() - 40)});
    {
        auto b = coded; // totalLength shrunk to match the cut
        b.resize(b.size() - 40);
        const std::uint32_t length = static_cast<std::uint32_t>(b.size());
        std::memcpy(b.data() + 4, &length, 4);
        cases.push_back({"coded part shorter than its frames", b});
    }
    {
        auto b = plain; // the first row list claims more entries than the section holds
        b[512] = 0xFF;
        b[513] = 0x7F;
        cases.push_back({"row list past its section", b});
    }
    {
        auto b = plain; // a huge frame from a small file
        b[46] = 0xFF;
        b[47] = 0xFF;
        cases.push_back({"height beyond the file", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordPtr back(CreateSensorCalibration3884());
        // Copy into an exact-size block so a read past the end is seen by the sanitisers.
        std::vector<std::uint8_t> exact(c.bytes);
        EXPECT_FALSE(ReadSensorCalibrationBytes(back.get(), exact.data(), exact.size()));
    }
}

TEST_F(Sensor3884Files, LoadReadsTheFirmwareFolderFileOnce) {
    SensorCalibration3884* slot = nullptr;
    // Without a stream factory or a file the load fails and the slot stays empty.
    EXPECT_FALSE(LoadLeicaCalibration(&slot));
    EXPECT_EQ(slot, nullptr);
    RecordPtr filled(CreateSensorCalibration3884());
    SensorCalibration3884* kept = filled.get();
    EXPECT_TRUE(LoadLeicaCalibration(&kept));
    EXPECT_EQ(kept, filled.get());
}

TEST(SensorCalibration3884, MedianOfThreeDarkFrames) {
    const std::size_t n = std::size_t(8) * kSensor3884ReadoutRows;
    std::vector<std::uint16_t> a(n, 5), b(n, 7), c(n, 9);
    a[0] = 1;   // below both -> min
    a[1] = 20;  // above both -> max
    a[2] = 8;   // between -> kept
    RecordPtr r(CreateSensorCalibration3884());
    MedianOfThreeDarkFrames(8, a.data(), b.data(), c.data(), r.get());
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(a[1], 9);
    EXPECT_EQ(a[2], 8);
    EXPECT_EQ(a[3], 7);
    EXPECT_EQ(r->blackFrame, a);
    EXPECT_EQ(r->blackStride, 8);
    EXPECT_EQ(r->header.blackTopRowCount, 16);
}

} // namespace

namespace {

std::vector<std::uint8_t> ReadSeed(const char* name) {
    const std::string path =
        std::string(TestPath("VANTREL_TEST_FOLDER")) + "/../../../../fuzz/sensor_record_3884/corpus/" + name;
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The two seed files were made by an independent script: the coded one must decode to the
// frames of the plain one, and both carry a correct byte checksum.
TEST_F(Sensor3884Files, ScriptWrittenRecordsDecodeAlike) {
    const auto plain = ReadSeed("plain.ccd");
    const auto coded = ReadSeed("coded.ccd");
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(coded.empty());
    bool ok1 = false, ok2 = false;
    RecordPtr a = ReadBack(plain, &ok1);
    RecordPtr b = ReadBack(coded, &ok2);
    ASSERT_TRUE(ok1);
    ASSERT_TRUE(ok2);
    EXPECT_EQ(a->blackFrame, b->blackFrame);
    EXPECT_EQ(a->gainFrame, b->gainFrame);
    EXPECT_EQ(static_cast<std::int16_t>(a->blackFrame[8]), 1);
    EXPECT_EQ(static_cast<std::int16_t>(a->blackFrame[9]), -1);
    EXPECT_EQ(a->gainFrame[1], 16000);
    // Written again, each is the same bytes (the older encoder agrees with the script's).
    std::vector<std::uint8_t> again;
    WriteSensorCalibration(a.get(), again);
    EXPECT_EQ(again, plain);
    WriteSensorCalibration(b.get(), again);
    EXPECT_EQ(again, coded);
}

} // namespace
