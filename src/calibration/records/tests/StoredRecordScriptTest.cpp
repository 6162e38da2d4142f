// A stored record written by an independent script from the stored layout alone, read back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "core/StreamDirectMemory.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace {

std::vector<std::uint8_t> WriteWithScript(const std::string& mode) {
    const std::filesystem::path script =
        std::filesystem::path(TestPath("VANTREL_TEST_FOLDER")) / "write_calibration_record.py";
    const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / ("calibration_" + mode + ".bin");
    const std::string command = "python3 '" + script.string() + "' '" + out.string() + "' " + mode;
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StoredRecordScript, EveryFieldAndSectionReadsBack) {
    if (std::system("python3 -c 'import struct' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    std::vector<std::vector<std::int16_t>> blackFrames;
    for (const char* mode : {"plain", "coded"}) {
        SCOPED_TRACE(mode);
        std::vector<std::uint8_t> bytes = WriteWithScript(mode);
        ASSERT_FALSE(bytes.empty());
        CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
        stream.SetBigEndian(false);
        CalibrationRecord r;
        ReadCalibrationRecord(&stream, r, 0xFFFFFFFF, true, 0);
        const CalibrationHeader* h = GetCalibrationGainSection(r);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->totalLength, bytes.size());
        EXPECT_EQ(h->reserved8[3], 14u);
        EXPECT_EQ(h->year, 2011);
        EXPECT_EQ(h->second, 7);
        EXPECT_EQ(h->fixedShift, 14);
        EXPECT_EQ(h->reserved42, 42);
        EXPECT_EQ(h->frameBottom, 2);
        EXPECT_EQ(h->reserved64, 64);
        EXPECT_EQ(h->ccdType, 3);
        EXPECT_EQ(h->storedChecksum, 0x1234u);
        EXPECT_EQ(h->plainChecksum, 0x5678u);
        EXPECT_EQ(h->channelGain[2], 17000);
        EXPECT_EQ(h->reserved116[7], 123);
        EXPECT_EQ(h->adcOffsetCode, 134);
        EXPECT_EQ(h->transferFit[2], -7);
        EXPECT_EQ(h->reserved184, 184);
        EXPECT_EQ(h->statusFlags, 0);  // bit 5 is kept only for version 13 of types 4 and 6
        EXPECT_DOUBLE_EQ(GetReferenceLevel(r), 0.75);
        EXPECT_EQ(h->captureParameter, 9u);
        EXPECT_EQ(h->diffusionDefaults[3], -4);

        // Blemish rows 0 and 2 hold two entries each.
        EXPECT_EQ(r.blemishRows.size(), 4u * 4 + 2 * 2 * 4);
        EXPECT_EQ(r.linearityPoints, (std::vector<std::uint16_t>{0, 0, 30000, 31000, 65535, 65535}));
        EXPECT_EQ(r.badColumnCount, 2);
        EXPECT_TRUE(IsBadColumn(r, 5));
        EXPECT_TRUE(IsBadColumn(r, 7));
        EXPECT_FALSE(IsBadColumn(r, 9));
        // The cast grid: 2 x 2 cells of 4 x 2 pixels, every cell a centre cell.
        ASSERT_TRUE(r.castGain.has_value());
        EXPECT_EQ(r.castGain->header.cellWidth, 4);
        EXPECT_EQ(r.castGain->header.gridRows, 2);
        EXPECT_EQ(r.castGain->cells.size(), 16u);
        EXPECT_EQ(r.castGain->cells[15], 115);
        EXPECT_EQ(r.castGain->centreMean, (std::array<std::uint16_t, 4>{106, 107, 108, 109}));
        ASSERT_EQ(r.filterRows.size(), 60u);
        EXPECT_EQ(r.filterRows[59], 39);
        EXPECT_EQ(r.darkRow, (std::vector<std::int16_t>{-3, -2, -1, 0, 1, 2, 3, 4}));
        ASSERT_EQ(r.blackRows.size(), 16u + 32);
        EXPECT_EQ(r.blackRows[15], 2048 + 17);
        std::uint16_t row[8];
        GetGainRow(r, 3, row);
        EXPECT_EQ(row[0], 32768 + 300);
        EXPECT_EQ(row[7], 32768 - 6);
        EXPECT_EQ(r.blackRows[16 + 3 * 8 + 6], 3);
        EXPECT_EQ(r.blackRows[16 + 3 * 8 + 7], -6);
        blackFrames.push_back(r.blackRows);
    }
    EXPECT_EQ(blackFrames[0], blackFrames[1]);
}

}  // namespace
