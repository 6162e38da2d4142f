// The calibration file in a later back's flash, read and written through the simulated back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "camera/commands/tests/BackRig.h"

namespace {

// A kind-0 calibration file: "GAIN", its total size, version 6.
std::vector<std::uint8_t> CalibrationFile(std::uint32_t total, bool valid = true) {
    std::vector<std::uint8_t> file(total);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 13 + 1);
    std::memcpy(file.data(), valid ? "GAIN" : "GAIM", 4);
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<std::uint8_t>(total >> (8 * i));
    file[32] = 6;
    file[33] = 0;
    return file;
}

struct StoredCalibrationCalibrationRig {
    explicit StoredCalibrationCalibrationRig(std::uint32_t blockSize) : rig(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 150) {
        rig.back->SetPageField(0x20, 29, blockSize, 4);
        rig.transport->SetMaxTransferSize(4096);
        rig.Connected();
    }
    std::vector<std::uint32_t> ReadLengths(std::uint8_t buffer) const {
        std::vector<std::uint32_t> lengths;
        for (const auto& command : rig.back->CommandsWithOpcode(0x28))
            if (command.cdb[2] == buffer)
                lengths.push_back(static_cast<std::uint32_t>(command.cdb[6] << 16 | command.cdb[7] << 8 |
                                                             command.cdb[8]));
        return lengths;
    }
    std::vector<std::uint32_t> WriteLengths(std::uint8_t buffer) const {
        std::vector<std::uint32_t> lengths;
        for (const auto& command : rig.back->CommandsWithOpcode(0x2A))
            if (command.cdb[2] == buffer)
                lengths.push_back(static_cast<std::uint32_t>(command.cdb[6] << 16 | command.cdb[7] << 8 |
                                                             command.cdb[8]));
        return lengths;
    }
    BackRig rig;
};

} // namespace

TEST(StoredCalibration, ReadsInChunksUpToTheFilesOwnTotal) {
    struct Case {
        std::uint32_t block;
        std::uint32_t requested;
        std::vector<std::uint32_t> pieces;
        std::uint32_t reported;
    };
    for (const Case& c : {Case{512, 20000, {4096, 4096, 2048}, 10000}, Case{512, 10000, {4096, 4096, 1536}, 9728},
                          Case{2048, 1000, {}, 0}}) {
        StoredCalibrationCalibrationRig rig(c.block);
        const std::vector<std::uint8_t> file = CalibrationFile(10000);
        rig.rig.back->Buffer(138) = file;
        rig.rig.back->Buffer(138).resize(12288);
        std::vector<std::uint8_t> data(c.requested);
        std::uint32_t size = c.requested;
        EXPECT_EQ(rig.rig.hw.ReadStoredCalibration(data.data(), size, 0, nullptr), 0) << c.requested;
        EXPECT_EQ(size, c.reported) << c.requested;
        EXPECT_EQ(rig.ReadLengths(138), c.pieces) << c.requested;
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.reported, file.begin()));
    }
}

TEST(StoredCalibration, AFileWithoutItsMarksIsRefusedAfterOneRead) {
    for (const bool valid : {false, true}) {
        StoredCalibrationCalibrationRig rig(512);
        std::vector<std::uint8_t> file = CalibrationFile(10000, valid);
        if (valid)
            file[32] = 5; // version 5
        rig.rig.back->Buffer(138) = file;
        std::vector<std::uint8_t> data(20000);
        std::uint32_t size = 20000;
        EXPECT_EQ(rig.rig.hw.ReadStoredCalibration(data.data(), size, 0, nullptr), -2);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(rig.ReadLengths(138).size(), 1u);
    }
}

TEST(StoredCalibration, WritesEveryBytePaddedToWholeBlocks) {
    StoredCalibrationCalibrationRig rig(2048);
    rig.rig.transport->SetMaxTransferSize(65536);
    rig.rig.back->Buffer(138).clear();
    const std::vector<std::uint8_t> file = CalibrationFile(7000);
    EXPECT_EQ(rig.rig.hw.WriteStoredCalibration(file.data(), 7000, nullptr), 0);
    std::vector<std::uint8_t> expected = file;
    expected.resize(8192, 0);
    EXPECT_EQ(rig.rig.back->Buffer(138), expected);

    // Pieces of a whole chunk, then the padded rest.
    StoredCalibrationCalibrationRig chunked(512);
    chunked.rig.back->Buffer(138).clear();
    const std::vector<std::uint8_t> longer = CalibrationFile(9000);
    EXPECT_EQ(chunked.rig.hw.WriteStoredCalibration(longer.data(), 9000, nullptr), 0);
    expected = longer;
    expected.resize(9216, 0);
    EXPECT_EQ(chunked.rig.back->Buffer(138), expected);
}

// After the whole chunks the rest goes in whole blocks and a padded last block; a file above
// 10 MiB sends its whole rest as one padded piece.
TEST(StoredCalibration, WritePiecesFollowTheChunksAndBlocks) {
    constexpr std::uint32_t kMiB = 0x100000;
    struct Case {
        std::uint32_t maxTransfer;
        std::uint32_t length;
        std::vector<std::uint32_t> pieces;
    };
    const Case cases[] = {
        {4096, 9000, {4096, 4096, 512, 512}},
        {4096, 8704, {4096, 4096, 512}},
        {kMiB, 9 * kMiB + 1000, {kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, 512, 512}},
        {kMiB, 10 * kMiB + 1000, {kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, kMiB, 1024}},
    };
    for (const Case& c : cases) {
        StoredCalibrationCalibrationRig rig(512);
        rig.rig.transport->SetMaxTransferSize(c.maxTransfer);
        rig.rig.back->SetCommandHook([&rig](const SSimCommand&) { rig.rig.bus->log.clear(); });
        rig.rig.back->Buffer(138).clear();
        const std::vector<std::uint8_t> file = CalibrationFile(c.length);
        EXPECT_EQ(rig.rig.hw.WriteStoredCalibration(file.data(), c.length, nullptr), 0) << c.length;
        EXPECT_EQ(rig.WriteLengths(138), c.pieces) << c.length;
        std::vector<std::uint8_t> expected = file;
        expected.resize((c.length + 511) / 512 * 512, 0);
        EXPECT_TRUE(rig.rig.back->Buffer(138) == expected) << c.length;
    }
}

TEST(StoredCalibration, AdcSettingsOfASensorNineBack) {
    BackRig rig(7, CSimulatedCameraBack::EEEPROMImage::kProgrammed, 200);
    rig.back->SetPageField(0x24, 20, 9, 1);
    rig.back->SetPageField(0x24, 21, 6814, 2);
    rig.back->SetPageField(0x24, 23, 4960, 2);
    rig.Connected();
    const std::uint32_t start = rig.clock.Now();
    EXPECT_EQ(rig.hw.WriteADCSettings(27, 17), 0);
    EXPECT_GE(rig.clock.Now() - start, 150u);
    EXPECT_EQ(rig.back->PageField(0x24, 21, 2), 7680u);
    EXPECT_EQ(rig.back->PageField(0x24, 23, 2), 5504u);
    EXPECT_EQ(rig.back->PageField(0x24, 25, 2), 17u); // offset
    EXPECT_EQ(rig.back->PageField(0x24, 27, 2), 27u); // gain
    EXPECT_EQ(rig.hw.BackInfo().sensorValue4, 27);

    // A type-5 back keeps its page checksum right.
    BackRig leica(5);
    leica.Connected();
    EXPECT_EQ(leica.hw.WriteADCSettings(185, 14), 0);
    EXPECT_EQ(leica.back->PageField(0x24, 25, 2), 14u);
    std::uint32_t sum = 0;
    const std::vector<std::uint8_t>& image = leica.back->Page(0x24);
    for (std::size_t i = 4; i <= 48; ++i)
        sum += image[i];
    EXPECT_EQ(leica.back->PageField(0x24, 49, 2), sum & 0xFFFF);

    // A back of the oldest family has no such values: refused as an unreadable page.
    BackRig old(4);
    old.Connected();
    EXPECT_EQ(old.hw.WriteADCSettings(185, 14), -3);
}
