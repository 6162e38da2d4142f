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
