// Colour calibration records: size rule, back form written and read back, refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camera/storage/K40ColorCalibration.h"
#include "camera/storage/SamplePacking.h"
#include "core/StreamDirectMemory.h"
#include "imagefiles/K40RecordLayout.h"

TEST(K40ColorCalibration, BackFormRoundTripWithTablesAndSamples) {
    CK40ColorCalibrationRecord record;
    InitColorCalibrationRecord(record);
    SetColorCalibrationGeometry(record, 3, 10, 10, 1234567);
    SetColorCalibrationEntry(record, 6, 7000, {1.5f, 1.0f, 0.5f}, {1, 0, 0, 0, 1, 0, 0, 0, -1});
    SetColorCalibrationCoefficients(record, {1e-6f, 2e-6f, 3e-6f, 4e-6f, 0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.06f,
                                             0.07f, 0.08f, -0.5f});
    std::vector<std::uint16_t> tables(18);
    for (std::size_t i = 0; i < tables.size(); ++i)
        tables[i] = static_cast<std::uint16_t>(1000 + i);
    SetColorCalibrationTables(record, 1, 2, 2, tables.data(), tables.size());
    std::vector<std::uint16_t> samples(100);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>(i * 331);
    SetColorCalibrationSamples(record, 11, 22, false, samples.data(), samples.size());
    // 71 + 26 per entry + two bytes per table value, then the samples.
    EXPECT_EQ(record.dataOffset, 71u + 26 * 7 + 36);
    EXPECT_EQ(record.totalSize, record.dataOffset + 200);
    // Stored coefficient order c3, c1, c4, c2, ...; negative ones count as 0.
    EXPECT_FLOAT_EQ(record.coefficients[0], 3e-6f);
    EXPECT_FLOAT_EQ(record.coefficients[1], 1e-6f);
    EXPECT_FLOAT_EQ(record.coefficients[12], 0.0f);

    // An odd size: the back's words carry one pad byte.
    ASSERT_EQ(record.totalSize % 2, 1u);
    std::vector<std::uint8_t> bytes(record.totalSize + 1);
    ASSERT_TRUE(EncodeColorCalibrationRecord(record, bytes.data(), bytes.size()));
    // Entry 0 on the wire: 5400 K, red gain 2.0194 x 4096 = 8271.
    EXPECT_EQ(bytes[36], 0x00);
    EXPECT_EQ(bytes[37], 0x07);
    EXPECT_EQ(bytes[38], 0x15);
    EXPECT_EQ(bytes[39], 0x18);
    EXPECT_EQ(bytes[40], 0x20);
    EXPECT_EQ(bytes[41], 0x4F);
    EXPECT_FALSE(EncodeColorCalibrationRecord(record, bytes.data(), bytes.size() - 1));

    CK40ColorCalibrationRecord back;
    std::vector<std::uint16_t> backTables(18), backSamples(100);
    back.tables = backTables.data();
    back.tableCapacity = backTables.size();
    back.samples = backSamples.data();
    back.sampleCapacity = backSamples.size();
    // A 10 x 10 frame decodes completely but is no calibration frame.
    EXPECT_FALSE(DecodeColorCalibrationRecord(back, bytes.data(), bytes.size()));
    EXPECT_EQ(back.fileId, 0xFFFF8001u);
    EXPECT_EQ(back.backSerial, 1234567u);
    ASSERT_EQ(back.entries.size(), 7u);
    EXPECT_EQ(back.entries[6].temperature, 7000u);
    EXPECT_NEAR(back.entries[0].gains[0], 2.0194f, 1.0f / 4096);
    EXPECT_FLOAT_EQ(back.entries[6].matrix[8], -1.0f);
    EXPECT_NEAR(back.coefficients[0], 3e-6f, 1e-9f);
    EXPECT_NEAR(back.coefficients[4], 0.02f, 1e-5f);
    EXPECT_EQ(backTables, tables);
    EXPECT_EQ(back.sampleValues[1], 22);
    EXPECT_EQ(backSamples, samples);

    // Short records and buffers too small for the tables or samples are refused.
    back.tableCapacity = 17;
    EXPECT_FALSE(DecodeColorCalibrationRecord(back, bytes.data(), bytes.size()));
    back.tableCapacity = 18;
    for (const std::size_t size : {std::size_t{37}, std::size_t{100}, bytes.size() - 3})
        EXPECT_FALSE(DecodeColorCalibrationRecord(back, bytes.data(), size)) << size;

    // A calibration frame's dimensions make it valid.
    CK40ColorCalibrationRecord frame;
    InitColorCalibrationRecord(frame);
    SetColorCalibrationGeometry(frame, 0, 4100, 5500, 1);
    std::vector<std::uint8_t> header(ColorCalibrationSize(frame) + 1);
    ASSERT_TRUE(EncodeColorCalibrationRecord(frame, header.data(), header.size()));
    CK40ColorCalibrationRecord decoded;
    EXPECT_TRUE(DecodeColorCalibrationRecord(decoded, header.data(), header.size()));
    EXPECT_EQ(decoded.height, 5500);
}

TEST(K40ColorCalibration, StreamFormRoundTripAndShortStreams) {
    CK40ColorCalibrationRecord record;
    InitColorCalibrationRecord(record);
    SetColorCalibrationGeometry(record, 3, 4, 2, 1234567);
    SetColorCalibrationEntry(record, 0, 5400, {2.0f, 1.0f, 1.25f}, {1, 0, 0, 0, 1, 0, 0, 0, -0.5f});
    std::vector<std::uint16_t> tables(9, 7);
    SetColorCalibrationTables(record, 1, 2, 1, tables.data(), tables.size());
    std::vector<std::uint16_t> samples = {1, 2, 3, 4, 5, 6, 7, 0xFFFF};
    SetColorCalibrationSamples(record, 11, 22, false, samples.data(), samples.size());

    CStreamDirectMemory out(nullptr, 64);
    out.SetBigEndian(true);
    WriteColorCalibrationToStream(&out, record);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(out.GetPosition()));
    out.Seek(0);
    out.Read(bytes.data(), static_cast<int>(bytes.size()));
    // Header up to 32, data offset and count, the entries of 26 bytes, coefficients, a b m,
    // 9 table values, the two values and 8 samples.
    const std::size_t entries = record.entries.size();
    ASSERT_EQ(bytes.size(), 32u + 6 + 26 * entries + 26 + 3 + 18 + 4 + 16);
    const std::vector<std::uint8_t> entry(bytes.begin() + 38, bytes.begin() + 46);
    EXPECT_EQ(entry, (std::vector<std::uint8_t>{0x15, 0x18, 0x20, 0x00, 0x10, 0x00, 0x14, 0x00}));
    EXPECT_EQ(bytes[36], 0x00);
    EXPECT_EQ(bytes[37], entries);
    EXPECT_EQ(bytes.back(), 0xFF);

    CK40ColorCalibrationRecord back;
    std::vector<std::uint16_t> backTables(9), backSamples(8);
    back.tables = backTables.data();
    back.tableCapacity = backTables.size();
    back.samples = backSamples.data();
    back.sampleCapacity = backSamples.size();
    CStreamDirectMemory in(bytes.data(), static_cast<int>(bytes.size()));
    in.SetBigEndian(true);
    ASSERT_TRUE(ReadColorCalibrationFromStream(&in, back));
    EXPECT_EQ(back.backSerial, 1234567u);
    EXPECT_EQ(back.dataOffset, record.dataOffset);
    ASSERT_EQ(back.entries.size(), entries);
    EXPECT_FLOAT_EQ(back.entries[0].gains[2], 1.25f);
    EXPECT_FLOAT_EQ(back.entries[0].matrix[8], -0.5f);
    EXPECT_EQ(backTables, tables);
    EXPECT_EQ(backSamples, samples);
    EXPECT_EQ(in.GetPosition(), static_cast<int>(bytes.size()));

    // Cut anywhere, or with a sample buffer too small, the stream is refused.
    for (const std::size_t length : {0u, 37u, 60u, 100u, 140u}) {
        CStreamDirectMemory cut(bytes.data(), static_cast<int>(length));
        cut.SetBigEndian(true);
        EXPECT_FALSE(ReadColorCalibrationFromStream(&cut, back)) << length;
    }
    back.sampleCapacity = 7;
    CStreamDirectMemory again(bytes.data(), static_cast<int>(bytes.size()));
    again.SetBigEndian(true);
    EXPECT_FALSE(ReadColorCalibrationFromStream(&again, back));
}

// A frame packed in 14 bits travels as the packed words; asked for host samples the decoder
// unpacks them to the 16-bit samples and clears the packed flag, otherwise it keeps the words.
TEST(K40ColorCalibration, PackedSamplesUnpackToHostSamplesOnRequest) {
    constexpr std::uint16_t kWidth = 8;
    constexpr std::uint16_t kHeight = 2;
    std::vector<std::uint16_t> samples(kWidth * kHeight);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>((i * 4099 + 17) * 4 & 0xFFFC); // whole 14-bit steps
    std::vector<std::uint16_t> packed = samples;
    PackSamplesTo14Bit(packed.data(), packed.size());
    packed.resize(kHeight * ((14 * kWidth + 15) / 16));

    CK40ColorCalibrationRecord record;
    InitColorCalibrationRecord(record);
    SetColorCalibrationGeometry(record, 0, kWidth, kHeight, 1);
    SetColorCalibrationSamples(record, 0, 0, true, packed.data(), packed.size());
    std::vector<std::uint8_t> bytes(record.totalSize + 1);
    ASSERT_TRUE(EncodeColorCalibrationRecord(record, bytes.data(), bytes.size()));

    for (const bool host : {true, false}) {
        SCOPED_TRACE(host);
        CK40ColorCalibrationRecord back;
        std::vector<std::uint16_t> buffer(samples.size());
        back.samples = buffer.data();
        back.sampleCapacity = buffer.size();
        DecodeColorCalibrationRecord(back, bytes.data(), bytes.size(), host);
        if (host) {
            EXPECT_EQ(buffer, samples);
            EXPECT_EQ(back.flags & CK40ColorCalibrationRecord::kPackedFlag, 0);
        } else {
            EXPECT_EQ(std::vector<std::uint16_t>(buffer.begin(), buffer.begin() + packed.size()), packed);
            EXPECT_NE(back.flags & CK40ColorCalibrationRecord::kPackedFlag, 0);
        }
    }
}
