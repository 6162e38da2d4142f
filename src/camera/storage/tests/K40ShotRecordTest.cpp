// Shot records in back form and stream form: exact bytes, the plausibility check, the crop
// to the standard frame, the sample scramble of host-order records and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "camera/storage/K40ShotRecord.h"
#include "core/StreamDirectMemory.h"
#include "imagefiles/K40RecordLayout.h"
#include "testing/HexText.h"

namespace {

using vantrel_testing::Hex;

// Restores the program's scramble after a test set its own.
class CScrambleScope {
public:
    explicit CScrambleScope(const SShotScramble& scramble) : m_saved(GetShotScramble()) { SetShotScramble(scramble); }
    ~CScrambleScope() { SetShotScramble(m_saved); }

private:
    SShotScramble m_saved;
};

std::uint16_t Pattern(std::size_t row, std::size_t column) {
    return static_cast<std::uint16_t>(row * 31 + column * 7 + 1);
}

} // namespace

TEST(K40ShotRecord, BackFormBytesAndBackAgain) {
    std::vector<std::uint16_t> samples = {1, 2, 3, 0xFFFF};
    CK40ShotRecord record;
    InitShotRecord(record);
    InitShotHeader(2, 2, record, 0, 1234567, samples.data(), samples.size());
    std::vector<std::uint8_t> bytes(72);
    ASSERT_TRUE(EncodeShotRecord(record, bytes.data(), bytes.size()));
    EXPECT_EQ(Hex(bytes.data(), 38), "00 48 00 00 00 01 FF FF 00 02 00 00 07 D2 13 08 15 0D 00 3A 02 00 02 00 90 00 "
                                     "00 08 00 80 00 80 87 80 12 D6 00 00");
    EXPECT_EQ(Hex(bytes.data() + 38, 26), Hex(std::vector<std::uint8_t>(26).data(), 26));
    EXPECT_EQ(Hex(bytes.data() + 64, 8), "00 01 00 02 00 03 FF FF");
    EXPECT_FALSE(EncodeShotRecord(record, bytes.data(), 71));

    std::vector<std::uint16_t> read(4);
    CK40ShotRecord back;
    back.samples = read.data();
    back.sampleCapacity = read.size();
    ASSERT_TRUE(DecodeShotRecord(back, bytes.data(), bytes.size(), false));
    EXPECT_EQ(back.fileId, 0xFFFF0001u);
    EXPECT_EQ(back.backSerial, 1234567u);
    EXPECT_EQ(back.checksum, 0x0890);
    EXPECT_EQ(back.centre[2], 0x8000);
    EXPECT_FALSE(back.hostOrder);
    EXPECT_EQ(read, samples);
    EXPECT_EQ(ShotHeaderSerial(bytes.data(), bytes.size()), 1234567u);

    // Short buffers and sample buffers that cannot hold the frame are refused.
    EXPECT_FALSE(DecodeShotRecord(back, bytes.data(), 71, false));
    back.sampleCapacity = 3;
    EXPECT_FALSE(DecodeShotRecord(back, bytes.data(), bytes.size(), false));

    // A header found in host order: the version word below 256 is swapped, the samples too.
    std::vector<std::uint8_t> host = bytes;
    FixShotByteOrder(0, host.data(), host.size());
    back.sampleCapacity = 4;
    ASSERT_TRUE(DecodeShotHeader(back, host.data(), host.size()));
    EXPECT_TRUE(back.hostOrder);
    EXPECT_EQ(back.version, 2);
    ASSERT_TRUE(DecodeShotRecord(back, host.data(), host.size(), false));
    EXPECT_EQ(read, samples);

    // Stream form: same fields, samples after 64 bytes; a stream short of its samples is refused.
    CStreamDirectMemory out(nullptr, 256);
    WriteShotRecordToStream(&out, record);
    ASSERT_EQ(out.GetPosition(), 72);
    std::vector<std::uint8_t> streamed(out.GetData(), out.GetData() + 72);
    CStreamDirectMemory in(streamed.data(), 72);
    CK40ShotRecord fromStream;
    std::vector<std::uint16_t> streamSamples(4);
    fromStream.samples = streamSamples.data();
    fromStream.sampleCapacity = 4;
    ASSERT_TRUE(ReadShotRecordFromStream(&in, fromStream));
    EXPECT_EQ(fromStream.backSerial, 1234567u);
    EXPECT_TRUE(fromStream.date == record.date);
    EXPECT_EQ(streamSamples, samples);
    CStreamDirectMemory shortStream(streamed.data(), 71);
    EXPECT_FALSE(ReadShotRecordFromStream(&shortStream, fromStream));
}

TEST(K40ShotRecord, PlausibleHeaders) {
    CK40ShotRecord record;
    InitShotRecord(record);
    InitShotHeader(4096, 4096, record, 0, 0, nullptr, 0);
    std::vector<std::uint8_t> bytes(64);
    struct Case {
        std::uint32_t total;
        std::uint16_t width;
        std::uint16_t year;
        std::uint32_t expected;
    };
    for (const Case& c : {Case{29360128, 4096, 2002, 29360128}, Case{29360127, 4096, 2002, 0},
                          Case{33556432, 4096, 2002, 33556432}, Case{33556433, 4096, 2002, 0},
                          Case{2000000, 499, 2002, 0}, Case{30000000, 4096, 1999, 0}}) {
        record.totalSize = 64;
        record.width = c.width;
        record.date.m_year = c.year;
        ASSERT_TRUE(EncodeShotRecord(record, bytes.data(), bytes.size()));
        CK40RecordWriter(bytes.data(), bytes.size(), true).SetLong(0, c.total);
        EXPECT_EQ(CheckShotHeader(bytes.data(), bytes.size()), c.expected) << c.total << " " << c.width;
    }
    EXPECT_EQ(CheckShotHeader(bytes.data(), 20), 0u);
}

TEST(K40ShotRecord, CropToTheStandardFrame) {
    const std::uint16_t width = 4134;
    const std::uint16_t height = 4112;
    std::vector<std::uint16_t> samples(std::size_t{width} * height);
    for (std::size_t r = 0; r < height; ++r)
        for (std::size_t c = 0; c < width; ++c)
            samples[r * width + c] = Pattern(r, c);
    CK40ShotRecord record;
    InitShotRecord(record);
    InitShotHeader(height, width, record, 0, 1, samples.data(), samples.size());
    std::vector<std::uint8_t> bytes(record.totalSize);
    ASSERT_TRUE(EncodeShotRecord(record, bytes.data(), bytes.size()));

    std::vector<std::uint16_t> out(4090u * 4090u);
    CK40ShotRecord cropped;
    cropped.samples = out.data();
    cropped.sampleCapacity = out.size();
    ASSERT_TRUE(DecodeShotRecord(cropped, bytes.data(), bytes.size(), true));
    EXPECT_EQ(cropped.width, 4090);
    EXPECT_EQ(cropped.height, 4090);
    EXPECT_EQ(cropped.totalSize, 33456264u);
    struct Pick {
        std::size_t row, column, sourceRow, sourceColumn;
    };
    for (const Pick& p : {Pick{0, 0, 10, 24}, Pick{6, 3, 28, 37}, Pick{5, 4083, 15, 4127}, Pick{4089, 4089, 4111, 4133}})
        EXPECT_EQ(out[p.row * 4090 + p.column], Pattern(p.sourceRow, p.sourceColumn)) << p.row << "," << p.column;

    // A source too narrow or too short for the crop is refused, not read past.
    for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{4096, 4128}, {4134, 4111}}) {
        CK40ShotRecord small;
        InitShotRecord(small);
        std::vector<std::uint16_t> source(std::size_t{w} * h, 5);
        InitShotHeader(h, w, small, 0, 1, source.data(), source.size());
        std::vector<std::uint8_t> encoded(small.totalSize);
        ASSERT_TRUE(EncodeShotRecord(small, encoded.data(), encoded.size()));
        CK40ShotRecord target;
        target.samples = out.data();
        target.sampleCapacity = out.size();
        EXPECT_FALSE(DecodeShotRecord(target, encoded.data(), encoded.size(), true)) << w << " x " << h;
    }
}

TEST(K40ShotRecord, HostOrderRecordsAreScrambled) {
    const CScrambleScope scope({0x1234, 5, 1});
    const std::size_t width = 501;
    const std::size_t height = 600;
    std::vector<std::uint16_t> samples(width * height);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
    CK40ShotRecord record;
    InitShotRecord(record);
    InitShotHeader(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), record, 0, 1,
                   samples.data(), samples.size());
    record.hostOrder = true;
    std::vector<std::uint8_t> bytes(record.totalSize);
    ASSERT_TRUE(EncodeShotRecord(record, bytes.data(), bytes.size()));

    const CK40RecordReader reader(bytes.data(), bytes.size(), true);
    std::vector<std::uint16_t> keys;
    bool onlyScrambledRowsAndLargeSamples = true;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint16_t written = reader.Word(64 + 2 * i);
        if (written == samples[i])
            continue;
        const std::size_t row = i / width;
        if (row < 20 || samples[i] < 4096)
            onlyScrambledRowsAndLargeSamples = false;
        keys.push_back(static_cast<std::uint16_t>(written ^ samples[i]));
    }
    EXPECT_TRUE(onlyScrambledRowsAndLargeSamples);
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[0], 0x1234);
    EXPECT_EQ(keys[1], 0x5B05);
}

// On a record less than 500 rows high every row lies within 500 rows of the bottom: row 0
// is scrambled too.
TEST(K40ShotRecord, ShortHostOrderRecordsAreScrambledFromTheFirstRow) {
    const CScrambleScope scope({0x1234, 5, 1});
    const std::size_t width = 500;
    const std::size_t height = 10;
    std::vector<std::uint16_t> samples(width * height, 5000);
    CK40ShotRecord record;
    InitShotRecord(record);
    InitShotHeader(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), record, 0, 1,
                   samples.data(), samples.size());
    record.hostOrder = true;
    std::vector<std::uint8_t> bytes(record.totalSize);
    ASSERT_TRUE(EncodeShotRecord(record, bytes.data(), bytes.size()));
    const CK40RecordReader reader(bytes.data(), bytes.size(), true);
    EXPECT_EQ(reader.Word(64), 5000 ^ 0x1234);
    EXPECT_NE(reader.Word(64 + 2 * (width * height - 1)), 5000);
}
