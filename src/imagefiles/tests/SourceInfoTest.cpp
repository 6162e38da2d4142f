// The source record: every older version with its defaults, the capture record only for
// camera captures, bit-exact floats, and deep copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/Stream.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/tests/TiffTestSupport.h"

using tifftest::CVectorStream;

TEST(SourceInfo, Version1ReadsWithDefaults) {
    for (bool marked : {false, true}) {
        CVectorStream stream;
        WriteByte(&stream, 1);
        WriteByte(&stream, marked ? 7 : 0); // any non-zero value marks
        WriteShort(&stream, 0);             // scan
        WriteShort(&stream, 12);
        WriteFloat(&stream, 1.5f);
        CDateTime date(2004, 5, 6, 7, 8, 9);
        WriteStreamableWithLength(&stream, &date);
        WriteByte(&stream, 0xAA); // whatever follows belongs to someone else
        stream.position = 0;
        CSourceInfo record;
        record.SetSoftware("left over");
        EXPECT_TRUE(record.ReadFromStream(&stream));
        EXPECT_EQ(record.GetKind(), 0);
        EXPECT_EQ(record.GetDeviceModel(), 12);
        EXPECT_EQ(record.GetSpeedFactor(), 1.5f);
        EXPECT_EQ(record.GetTime(), date);
        EXPECT_EQ(record.GetFrame(), -1);
        EXPECT_EQ(record.GetResolution(), 0);
        EXPECT_EQ(record.GetMarked(), marked);
        EXPECT_EQ(record.GetApprovalLevel(), marked ? 0 : 1);
        EXPECT_EQ(record.GetCaptureInfo(), nullptr);
        EXPECT_EQ(stream.position, static_cast<long long>(stream.bytes.size()) - 1);
    }
}

TEST(SourceInfo, ScanRecordWritesNoCaptureRecord) {
    CSourceInfo scan;
    scan.SetKind(0);
    scan.CreateCaptureInfo();
    scan.SetSoftware("Vantrel 1.0");
    scan.SetDeviceSerial("S-42");
    scan.SetFrame(3);
    scan.SetResolution(2400);
    scan.SetApprovalLevel(2);
    CVectorStream stream;
    scan.WriteToStream(&stream);
    // version, marked, kind, model, speed, date (count + 9 bytes), resolution, frame,
    // extra flag, two texts, approval level.
    EXPECT_EQ(stream.bytes.size(), 1u + 1 + 2 + 2 + 4 + 4 + 9 + 2 + 2 + 1 + 12 + 5 + 2);
    EXPECT_EQ(stream.bytes[0], 4);
    stream.position = 0;
    CSourceInfo back;
    back.ReadFromStream(&stream);
    EXPECT_EQ(back.GetCaptureInfo(), nullptr);
    EXPECT_EQ(back.GetSoftware(), "Vantrel 1.0");
    EXPECT_EQ(back.GetDeviceSerial(), "S-42");
    EXPECT_EQ(back.GetFrame(), 3);
    EXPECT_EQ(back.GetResolution(), 2400);
    EXPECT_EQ(back.GetApprovalLevel(), 2);
    EXPECT_EQ(back.GetCaptureIdentity(), 5);
}

TEST(SourceInfo, SpeedFactorKeepsItsBits) {
    CSourceInfo record;
    record.SetSpeedFactor(-0.0f);
    record.CreateCaptureInfo();
    record.GetCaptureInfo()->m_identity3 = 9;
    CVectorStream stream(true);
    record.WriteToStream(&stream);
    EXPECT_EQ(stream.U32(6), 0x80000000u);
    stream.position = 0;
    CSourceInfo back;
    back.ReadFromStream(&stream);
    EXPECT_TRUE(std::signbit(back.GetSpeedFactor()));
    ASSERT_NE(back.GetCaptureInfo(), nullptr);
    EXPECT_EQ(back.GetCaptureIdentity(), 9);
}

TEST(SourceInfo, CopyOwnsItsCaptureRecord) {
    auto* original = new CSourceInfo();
    original->CreateCaptureInfo();
    original->GetCaptureInfo()->m_backSerial = 11;
    CSourceInfo copy(*original);
    ASSERT_NE(copy.GetCaptureInfo(), original->GetCaptureInfo());
    delete original;
    EXPECT_EQ(copy.GetCaptureInfo()->m_backSerial, 11);
}

// The capture record sits in its own length-prefixed block: a block a newer writer made longer
// than this reader's record, or one cut shorter than what the record reads, still leaves the
// fields after it (resolution, frame, texts, approval) where the block says they start.
TEST(SourceInfo, FieldsAfterTheCaptureBlockAreReadFromTheBlocksEnd) {
    CSourceInfo record;
    record.CreateCaptureInfo();
    record.GetCaptureInfo()->m_identity3 = 9;
    record.SetResolution(3200);
    record.SetFrame(6);
    record.SetSoftware("Vantrel 2.1");
    record.SetDeviceSerial("B-77");
    record.SetApprovalLevel(3);
    CVectorStream written(true);
    record.WriteToStream(&written);
    const std::size_t dateAt = 1 + 1 + 2 + 2 + 4;
    const std::size_t captureAt = dateAt + 4 + written.U32(dateAt);
    const std::uint32_t captureLength = written.U32(captureAt);
    ASSERT_GT(captureLength, 8u);
    for (const int change : {5, -4}) {
        std::vector<std::uint8_t> bytes = written.bytes;
        const std::size_t bodyEnd = captureAt + 4 + captureLength;
        const std::uint32_t length = captureLength + change;
        if (change > 0) // a newer writer's longer record: bytes this reader does not know
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(bodyEnd), static_cast<std::size_t>(change), 0xEE);
        else // a damaged block: the record reads past its end, into the fields after it
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(captureAt + 4 + length),
                        bytes.begin() + static_cast<std::ptrdiff_t>(bodyEnd));
        for (int k = 0; k < 4; ++k)
            bytes[captureAt + k] = static_cast<std::uint8_t>(length >> (24 - 8 * k));
        CVectorStream stream(bytes);
        stream.SetBigEndian(true);
        CSourceInfo back;
        EXPECT_TRUE(back.ReadFromStream(&stream));
        EXPECT_EQ(back.GetResolution(), 3200) << change;
        EXPECT_EQ(back.GetFrame(), 6) << change;
        EXPECT_EQ(back.GetSoftware(), "Vantrel 2.1") << change;
        EXPECT_EQ(back.GetDeviceSerial(), "B-77") << change;
        EXPECT_EQ(back.GetApprovalLevel(), 3) << change;
        EXPECT_EQ(stream.position, static_cast<long long>(bytes.size())) << change;
    }
}
