// The "CASTGAIN" block in both byte orders and damaged, and cast gains folded into stored
// gain rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "calibration/records/CalibrationWriter.h"
#include "calibration/records/CastGainFold.h"
#include "camera/storage/CalibrationRecord.h"
#include "core/StreamDirectMemory.h"

namespace {

CalibrationRecord GridRecord(std::uint16_t columns, std::uint16_t rows) {
    CalibrationRecord r;
    InitCalibrationRecord(&r, 3);
    CastGainGridHeader header{1, 50, 40, columns, rows};
    EXPECT_TRUE(AllocCastGainGrid(header, &r));
    for (std::size_t i = 0; i < r.castGain->cells.size(); ++i)
        r.castGain->cells[i] = std::uint16_t(1000 + 37 * i);
    ComputeCastGainCentre(&r);
    return r;
}

std::vector<std::uint8_t> Block(const CalibrationRecord& r, bool bigEndian) {
    CStreamDirectMemory stream(nullptr, 256);
    stream.SetBigEndian(bigEndian);
    WriteCastGainBlock(&stream, r);
    std::vector<std::uint8_t> bytes(std::size_t(stream.GetPosition()));
    stream.Seek(0);
    stream.Read(bytes.data(), int(bytes.size()));
    return bytes;
}

TEST(CastGainBlock, ReadsInEitherByteOrderAndRefusesShortBlocks) {
    const CalibrationRecord source = GridRecord(3, 2);
    const std::vector<std::uint8_t> big = Block(source, true);
    ASSERT_EQ(big.size(), 8u + 2 + 10 + 48);
    const std::uint8_t head[] = {'C', 'A', 'S', 'T', 'G', 'A', 'I', 'N', 1, 0, 0, 1, 0, 50, 0, 40, 0, 3, 0, 2, 0x03, 0xE8};
    EXPECT_TRUE(std::equal(std::begin(head), std::end(head), big.begin()));
    for (const bool bigEndian : {true, false}) {
        std::vector<std::uint8_t> bytes = Block(source, bigEndian);
        CStreamDirectMemory stream(bytes.data(), int(bytes.size()));
        stream.SetBigEndian(false);
        CalibrationRecord r;
        ASSERT_TRUE(ReadCastGainBlock(&r, &stream));
        EXPECT_EQ(r.castGain->cells, source.castGain->cells);
        EXPECT_EQ(r.castGain->header.cellHeight, 40);
        EXPECT_EQ(r.castGain->centreMean, source.castGain->centreMean);
    }
    // Cell counts beyond the block, a wrong magic, and grids taller or wider than frame
    // coordinates reach (2 x 32783 rows, 3 x 21846 columns): false, the record's grid kept.
    std::vector<std::uint8_t> shortBlock = big;
    shortBlock[19] = 9;  // rows
    std::vector<std::uint8_t> wrong = big;
    wrong[0] = 'K';
    std::vector<std::uint8_t> tall = big;
    tall[14] = 0x80, tall[15] = 0x0F;  // cell height
    std::vector<std::uint8_t> wide = big;
    wide[12] = 0x55, wide[13] = 0x56;  // cell width
    for (std::vector<std::uint8_t>* bytes : {&shortBlock, &wrong, &tall, &wide}) {
        CStreamDirectMemory stream(bytes->data(), int(bytes->size()));
        CalibrationRecord r = GridRecord(1, 1);
        EXPECT_FALSE(ReadCastGainBlock(&r, &stream));
        ASSERT_TRUE(r.castGain.has_value());
        EXPECT_EQ(r.castGain->header.gridColumns, 1);
        if (bytes == &wrong) {
            EXPECT_EQ(stream.GetPosition(), 8);
        }
    }
}

// A 16 x 8 record, plain or coded, with gains that the fold moves out of range or into it.
std::vector<std::uint8_t> StoredGains(CalibrationRecord& r, std::uint32_t compression) {
    InitCalibrationRecord(&r, 3);
    r.header.version = 14;
    r.header.width = 16;
    r.header.height = 8;
    r.header.blackTopRowCount = 0;
    r.header.compression = compression;
    r.gainRows.assign(16 * 8, 30000);
    r.blackRows.assign(16 * 8, 0);
    r.gainRows[14] = 50000;
    r.gainRows[12] = 3000;
    std::vector<std::uint8_t> bytes(1 << 16);
    bytes.resize(WriteCalibrationRecord(&r, bytes.data(), bytes.size(), nullptr));
    return bytes;
}

TEST(CastGainFold, GainsOutOfRangeKeepTheirValue) {
    const std::filesystem::path home = std::filesystem::path(testing::TempDir()) / "castfold";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    // Two cells side by side: channel 0 of the right cell is dim (factor 1.4), of the left
    // cell bright (factor 0.8).
    CastGainGrid grid;
    grid.header = {1, 8, 8, 2, 1};
    grid.cells = {100, 100, 100, 100, 50, 100, 100, 100};

    CalibrationRecord r;
    std::vector<std::uint8_t> bytes = StoredGains(r, 0);
    ASSERT_FALSE(bytes.empty()) << r.lastError;
    const std::vector<std::uint8_t> before = bytes;
    ASSERT_TRUE(FoldCastGainIntoGains(&r, bytes.data(), bytes.size(), grid));
    const auto gain = [&](int x) {
        const std::size_t at = r.header.gainBlackOffset + std::size_t(x / 2) * 8 + 4 + 2 * std::size_t(x & 1);
        return bytes[at] | (bytes[at + 1] << 8);
    };
    EXPECT_EQ(gain(0), 30000 * 13107 >> 14);
    EXPECT_EQ(gain(12), 3000 * 22937 >> 14);
    EXPECT_EQ(gain(14), 50000);
    // Channel 1: factors 17476 (left) and 15291 (right, column 12), interpolated at column 1.
    EXPECT_EQ(gain(1), 30000 * (17476 - 2185 / 12) >> 14);
    EXPECT_FALSE(r.castGain.has_value());
    EXPECT_EQ(r.header.storedChecksum, CalibrationChecksum(bytes.data(), bytes.size()));
    std::ifstream dbb(home / "Vantrel" / "Firmware" / "dbb.ccd", std::ios::binary);
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(dbb), {}), before);

    // A coded record folds to the same plain content.
    CalibrationRecord coded;
    std::vector<std::uint8_t> codedBytes = StoredGains(coded, 1);
    codedBytes.resize(bytes.size() + 64);
    ASSERT_TRUE(FoldCastGainIntoGains(&coded, codedBytes.data(), codedBytes.size(), grid));
    EXPECT_EQ(coded.header.compression, 1u);
    std::vector<std::uint8_t> expanded(bytes.size());
    ASSERT_EQ(ExpandCalibrationTail(expanded.data(), expanded.size(), &coded, codedBytes.data(), coded.header.totalLength),
              bytes.size());
    EXPECT_EQ(expanded, bytes);

    CalibrationRecord v20;
    std::vector<std::uint8_t> stored = StoredGains(v20, 0);
    v20.header.version = 20;
    EXPECT_FALSE(FoldCastGainIntoGains(&v20, stored.data(), stored.size(), grid));
    CalibrationRecord small;
    std::vector<std::uint8_t> shortBuffer = StoredGains(small, 0);
    const std::vector<std::uint8_t> kept = shortBuffer;
    EXPECT_FALSE(FoldCastGainIntoGains(&small, shortBuffer.data(), shortBuffer.size() - 2, grid));
    EXPECT_EQ(shortBuffer, kept);
    unsetenv("XDG_DATA_HOME");
}

TEST(CastGainFold, GridStoredIntoItsReservedSection) {
    const std::filesystem::path home = std::filesystem::path(testing::TempDir()) / "caststore";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    CalibrationRecord r;
    InitCalibrationRecord(&r, 3);
    r.header.version = 20;
    r.header.width = r.header.height = 200;
    r.header.blackTopRowCount = 0;
    r.header.packedGainBase = 0;
    std::vector<std::uint8_t> bytes(1 << 19);
    bytes.resize(WriteCalibrationRecord(&r, bytes.data(), bytes.size(), nullptr));
    ASSERT_FALSE(bytes.empty()) << r.lastError;
    const std::vector<std::uint8_t> kept = bytes;

    CalibrationRecord tooBig = r;
    AllocCastGainGrid(CastGainGridHeader{1, 10, 10, 20, 20}, &tooBig);
    EXPECT_FALSE(StoreCastGainInRecord(&tooBig, bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, kept);

    AllocCastGainGrid(CastGainGridHeader{1, 50, 50, 2, 2}, &r);
    for (std::size_t i = 0; i < r.castGain->cells.size(); ++i)
        r.castGain->cells[i] = std::uint16_t(500 + i);
    ComputeCastGainCentre(&r);
    CalibrationRecord older = r;
    older.header.version = 14;
    EXPECT_FALSE(StoreCastGainInRecord(&older, bytes.data(), bytes.size()));
    ASSERT_TRUE(StoreCastGainInRecord(&r, bytes.data(), bytes.size()));
    EXPECT_EQ(r.header.storedChecksum, CalibrationChecksum(bytes.data(), bytes.size()));
    CStreamDirectMemory stream(bytes.data(), int(bytes.size()));
    stream.SetBigEndian(false);
    CalibrationRecord back;
    ReadCalibrationRecord(&stream, back, 0xFFFFFFFF, true, 0, 1u << 19, nullptr);
    ASSERT_TRUE(back.castGain.has_value());
    EXPECT_EQ(back.castGain->cells, r.castGain->cells);
    EXPECT_EQ(back.header.totalLength, kept.size());
    unsetenv("XDG_DATA_HOME");
}

TEST(CastGainFold, FilterCentresScaledByTheRowsMeanFactor) {
    CalibrationRecord r;
    std::vector<std::uint8_t> bytes;
    {
        InitCalibrationRecord(&r, 3);
        r.header.version = 14;
        r.header.width = 16;
        r.header.height = 8;
        r.header.blackTopRowCount = 0;
        r.filterValuesPerRow = 15;
        r.filterRows.assign(15 * 8, 0);
        for (int y = 0; y < 8; ++y)
            r.filterRows[std::size_t(y) * 15 + 2] = r.filterRows[std::size_t(y) * 15 + 7] = 16000;
        bytes.resize(1 << 16);
        bytes.resize(WriteCalibrationRecord(&r, bytes.data(), bytes.size(), nullptr));
        ASSERT_FALSE(bytes.empty()) << r.lastError;
    }
    // The grid of the gain fold: row 0's lists end at factors 1.4 (channel 0) and 0.9333.
    AllocCastGainGrid(CastGainGridHeader{1, 8, 8, 2, 1}, &r);
    r.castGain->cells = {100, 100, 100, 100, 50, 100, 100, 100};
    ComputeCastGainCentre(&r);
    ASSERT_TRUE(FoldCastGainIntoFilter(&r, bytes.data(), bytes.size()));
    EXPECT_EQ(r.header.storedChecksum, CalibrationChecksum(bytes.data(), bytes.size()));
    CStreamDirectMemory stream(bytes.data(), int(bytes.size()));
    stream.SetBigEndian(false);
    CalibrationRecord back;
    ReadCalibrationRecord(&stream, back, 0xFFFFFFFF, true, 0, 1u << 19, nullptr);
    ASSERT_EQ(back.filterRows.size(), 15u * 8);
    EXPECT_EQ(back.filterRows[2], 16000 * 22937 / 16384);
    EXPECT_EQ(back.filterRows[7], 16000 * 15291 / 16384);
    EXPECT_EQ(back.filterRows[0], 0);

    const std::vector<std::uint8_t> kept = bytes;
    EXPECT_FALSE(FoldCastGainIntoFilter(&r, bytes.data(), r.header.filterOffset + 10));
    r.header.version = 20;
    EXPECT_FALSE(FoldCastGainIntoFilter(&r, bytes.data(), bytes.size()));
    EXPECT_EQ(bytes, kept);
}

}  // namespace
