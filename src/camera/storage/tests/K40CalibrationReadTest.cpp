// Calibration data read from a simulated back: the type-7 card file "KZ%08d.CCD" with its size
// and check sum rules, the type-3 records through the data selection page, and the test of a
// local calibration stream against the back's table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera/storage/K40CalibrationFile.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/tests/TransferCameraRig.h"
#include "core/StreamDirectMemory.h"
#include "imagefiles/K40RecordLayout.h"

namespace k40_calibration_read_test {

constexpr std::uint32_t kSerial = 1234;
constexpr std::uint32_t kFileIndex = 17;

void PutLE32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A "GAIN" file of `size` bytes with the check sum word given and 0x1234 at 0x100.
std::vector<std::uint8_t> GainFile(std::uint32_t size, std::uint32_t checksum) {
    std::vector<std::uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), "GAIN", 4);
    PutLE32(bytes, 4, size);
    PutLE32(bytes, 0x44, checksum);
    bytes[0x100] = 0x34;
    bytes[0x101] = 0x12;
    return bytes;
}

// A stream that only tells its length (and reads what it holds at its start).
class CSizedStream : public CStreamDirectMemory {
public:
    CSizedStream(std::vector<std::uint8_t> head, int length)
        : CStreamDirectMemory(nullptr, static_cast<int>(head.size())), m_length(length) {
        Write(head.data(), static_cast<int>(head.size()));
        Seek(0);
    }
    int GetLength() override { return m_length; }

private:
    int m_length;
};

struct Type7Rig {
    Type7Rig() { rig.SetCardFiles({{"DCIM\\OTHER.DNG", 3}, {"KZ00001234.CCD", kFileIndex}}); }
    CTransferCameraRig rig{7};
    K40Transfer transfer{&rig};
};

TEST(K40CalibrationRead, Type7FileReadsInPiecesIntoTheStream) {
    Type7Rig t;
    std::vector<std::uint8_t> file = GainFile(3000, 0);
    for (std::size_t i = 0x200; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 7);
    t.rig.back->SetIndexedCardFile(kFileIndex, file);
    CStreamDirectMemory stream(nullptr, 4096);
    EXPECT_EQ(t.transfer.ReadCalibrationData(nullptr, nullptr, &stream, 3, kSerial), 0);
    const auto reads = t.rig.Reads();
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_EQ(reads[0][0], 8u);
    EXPECT_EQ(reads[0][1], kFileIndex);
    const std::uint32_t lengths[4] = {512, 1024, 1024, 512};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(reads[i][2], lengths[i]) << i;
        if (i > 0) {
            EXPECT_EQ(reads[i][0], 9u);
        }
    }
    ASSERT_EQ(stream.GetPosition(), 3000);
    std::vector<std::uint8_t> written(3000);
    stream.Seek(0);
    stream.Read(written.data(), 3000);
    EXPECT_EQ(written, file);
}

TEST(K40CalibrationRead, Type7SizeAndChecksumRules) {
    struct Case {
        std::uint32_t size;
        std::uint32_t checksum;
        int result;
    };
    for (const Case c : {Case{1024, 0, 0}, Case{1024, 0xA5C4, 0}, Case{1024, 0xA5C5, -2}, Case{512, 0, -2}}) {
        Type7Rig t;
        t.rig.back->SetIndexedCardFile(kFileIndex, GainFile(c.size, c.checksum));
        CStreamDirectMemory stream(nullptr, 2048);
        EXPECT_EQ(t.transfer.ReadCalibrationData(nullptr, nullptr, &stream, 3, kSerial), c.result) << c.checksum;
        EXPECT_EQ(stream.GetPosition(), c.result == 0 ? static_cast<int>(c.size) : 0) << c.checksum;
    }
    // A size of 150,000,000 is refused after the first 512 bytes; nothing more is read.
    Type7Rig t;
    std::vector<std::uint8_t> huge = GainFile(1024, 0);
    PutLE32(huge, 4, 150000000);
    t.rig.back->SetIndexedCardFile(kFileIndex, huge);
    EXPECT_EQ(t.transfer.ReadCalibrationData(nullptr, nullptr, nullptr, 3, kSerial), -2);
    EXPECT_EQ(t.rig.Reads().size(), 1u);
    EXPECT_EQ(GainFileChecksum(GainFile(1024, 0).data(), 1024), 0xA5C4u);
}

TEST(K40CalibrationRead, Type7MissingFileWrongHeadAndKind) {
    Type7Rig t;
    std::vector<std::uint8_t> bad = GainFile(1024, 0);
    bad[0] = 'X';
    t.rig.back->SetIndexedCardFile(kFileIndex, bad);
    EXPECT_EQ(t.transfer.ReadCalibrationData(nullptr, nullptr, nullptr, 3, kSerial), -2);
    EXPECT_EQ(t.transfer.ReadCalibrationData(nullptr, nullptr, nullptr, 3, 999), -2);
    EXPECT_EQ(t.transfer.ReadCalibrationData(nullptr, nullptr, nullptr, 4, kSerial), -2);
    EXPECT_EQ(t.rig.Reads().size(), 1u);
}

TEST(K40CalibrationRead, StreamCurrency) {
    Type7Rig t;
    std::vector<std::uint8_t> gain = {'G', 'A', 'I', 'N', 0, 0, 0, 0};
    CSizedStream small(gain, 25000000);
    EXPECT_FALSE(t.transfer.IsCalibrationStreamCurrent(&small, -1, 3));
    CSizedStream large(gain, 25000001);
    EXPECT_TRUE(t.transfer.IsCalibrationStreamCurrent(&large, -1, 3));
    CSizedStream other({'G', 'A', 'I', 'X'}, 25000001);
    EXPECT_FALSE(t.transfer.IsCalibrationStreamCurrent(&other, -1, 3));
    EXPECT_FALSE(t.transfer.IsCalibrationStreamCurrent(nullptr, -1, 3));

    CTransferCameraRig rig3(3);
    K40Transfer transfer3(&rig3);
    // Table entry: back id, colour value (pointer slot), calibration value (size slot).
    rig3.hw.SetDiskTable({{kSerial, reinterpret_cast<const void*>(std::uintptr_t{0x55667788}), 0x11223344}});
    // The word at offset 4, little-endian: 0x22114433.
    CSizedStream matching({0, 0, 0, 0, 0x33, 0x44, 0x11, 0x22}, 25000001);
    EXPECT_TRUE(transfer3.IsCalibrationStreamCurrent(&matching, kSerial, 3));
    EXPECT_FALSE(transfer3.IsCalibrationStreamCurrent(&matching, kSerial, 4));
    EXPECT_EQ(matching.GetPosition(), 0);
    // No table entry for the serial: the local stream counts as current.
    EXPECT_TRUE(transfer3.IsCalibrationStreamCurrent(&matching, 999, 3));
}

// A calibration record (type 3) of 500 x 500 samples in the back's form.
std::vector<std::uint8_t> CalibrationRecord() {
    std::vector<std::uint8_t> bytes(2u * 500 * 500 + 64);
    CK40RecordWriter w(bytes.data(), bytes.size(), true);
    w.SetLong(0, static_cast<std::uint32_t>(bytes.size()));
    w.SetLong(4, 0xFFFF0001);
    w.SetWord(8, 2);
    w.SetWord(12, 2005);
    w.SetByte(14, 3);
    w.SetByte(15, 4);
    w.SetWord(21, 500);
    w.SetWord(23, 500);
    w.SetLong(34, kSerial);
    for (std::size_t i = 64; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return bytes;
}

struct Type3Rig {
    Type3Rig() {
        rig.hw.SetDiskTable({{kSerial, reinterpret_cast<const void*>(std::uintptr_t{0xFFFF0081}), 0xFFFF0001}});
        rig.SetCardDirectory();
        rig.back->SetCardFile(kSerial, 0xFFFF0001, CalibrationRecord());
    }
    CTransferCameraRig rig{3};
    K40Transfer transfer{&rig};
};

TEST(K40CalibrationRead, Type3RecordThroughTheDataSelection) {
    Type3Rig t;
    CStreamDirectMemory stream(nullptr, 1 << 20);
    std::vector<std::uint8_t> head(2048);
    EXPECT_EQ(t.transfer.ReadCalibrationData(head.data(), nullptr, &stream, 3, kSerial), 0);
    EXPECT_EQ(t.rig.back->PageField(0x2B, 4, 4), kSerial);
    EXPECT_EQ(t.rig.back->PageField(0x2B, 8, 4), 0xFFFF0001u);
    const auto reads = t.rig.Reads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], (std::array<std::uint32_t, 3>{8, 0, 2048}));
    // 500,064 bytes: the rest, 498,016, rounded up to 2048.
    EXPECT_EQ(reads[1], (std::array<std::uint32_t, 3>{9, 0, 499712}));
    const std::vector<std::uint8_t> record = CalibrationRecord();
    EXPECT_TRUE(std::equal(head.begin(), head.end(), record.begin()));
    // The stream holds the record in its stream form: a 64-byte header and the samples.
    EXPECT_EQ(stream.GetPosition(), 64 + 2 * 500 * 500);
}

TEST(K40CalibrationRead, Type3Refusals) {
    {
        Type3Rig t;
        EXPECT_EQ(t.transfer.ReadCalibrationData(nullptr, nullptr, nullptr, 3, 999), -2);
        EXPECT_EQ(t.transfer.ReadCalibrationData(nullptr, nullptr, nullptr, 5, kSerial), -4);
        EXPECT_TRUE(t.rig.Reads().empty());
    }
    {
        // Without a directory nothing is selected and nothing is read.
        Type3Rig t;
        t.rig.directory.reset();
        EXPECT_EQ(t.transfer.ReadCalibrationData(nullptr, nullptr, nullptr, 3, kSerial), -2);
        EXPECT_TRUE(t.rig.Reads().empty());
        EXPECT_TRUE(t.rig.back->CommandsWithOpcode(0x55).empty());
    }
    {
        // A cancel during the read ends it after the piece in progress: -6.
        Type3Rig t;
        CRigCancel cancel(1);
        CStreamDirectMemory stream(nullptr, 4096);
        EXPECT_EQ(t.transfer.ReadCalibrationData(nullptr, &cancel, &stream, 3, kSerial), -6);
        EXPECT_EQ(t.rig.Reads().size(), 2u);
        EXPECT_EQ(stream.GetPosition(), 0);
    }
    {
        // A header the record check refuses.
        Type3Rig t;
        t.rig.back->SetCardFile(kSerial, 0xFFFF0001, std::vector<std::uint8_t>(4096, 0));
        EXPECT_EQ(t.transfer.ReadCalibrationData(nullptr, nullptr, nullptr, 3, kSerial), -2);
    }
}

} // namespace k40_calibration_read_test
