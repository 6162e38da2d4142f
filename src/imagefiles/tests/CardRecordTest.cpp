// Camera card records: the small record decoded field by field, refused when inconsistent or
// shorter than it announces, and opened as a raw file over a record (kind 2) or from a record
// file on disk (kind 3).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "settings/DebugManager.h"

namespace {

void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// A four-shot record image: 5456 x 4096 with crop 8, a 4 x 2 preview after blocks of 3 and
// 1 bytes (preview at offset 316 after rounding 314 up), colour temperature from the gains.
std::vector<std::uint8_t> MakeRecord() {
    std::vector<std::uint8_t> b(316 + 3 * 4 * 2, 0);
    b[0] = 1;   // version
    b[1] = 3;   // four-shot
    Put32(b, 6, 77);  // image id
    Put16(b, 15, 2009);
    b[17] = 6;
    b[18] = 7;
    b[19] = 8;
    b[20] = 9;
    b[21] = 10;
    std::memcpy(&b[22], "Picture_77", 10);
    Put32(b, 58, 12001);  // back serial, thousands digit 2
    Put16(b, 92, 321);
    b[100] = 128;
    b[101] = 6;
    Put16(b, 102, 30 * 256 + 128);  // 30.5 degrees
    Put16(b, 104, 31 * 256);
    b[106] = 80;
    b[107] = 70;
    Put16(b, 108, 250);
    Put16(b, 110, 350);
    Put16(b, 112, static_cast<std::uint16_t>(-90 * 64));  // -90 degrees: 270
    Put16(b, 114, 0x41);
    Put16(b, 120, 5456);
    Put16(b, 122, 4096);
    Put16(b, 124, 8);
    Put16(b, 126, 8);
    Put16(b, 128, 5448);
    Put16(b, 130, 4088);
    b[196] = 2;
    b[197] = 16;
    Put16(b, 198, 4);
    Put16(b, 200, 2);
    Put16(b, 202, 100);
    Put16(b, 204, 0xC000);
    Put16(b, 206, 2 * 4096);
    Put16(b, 208, 4096);
    Put16(b, 210, 4096 + 2048);
    Put16(b, 212, static_cast<std::uint16_t>(-4096 / 2));  // -0.5
    Put32(b, 230, 140);
    Put32(b, 234, 30000);
    Put32(b, 238, 3000);
    Put32(b, 242, 1000);  // below the read rate
    b[246] = 9;
    Put16(b, 306, 3);
    Put16(b, 311, 1);
    for (std::size_t i = 0; i < 24; ++i) b[316 + i] = static_cast<std::uint8_t>(i + 1);
    return b;
}

TEST(CardRecord, DecodesEveryFieldAndThePreview) {
    const std::vector<std::uint8_t> b = MakeRecord();
    CK40_ImageData record;
    ASSERT_TRUE(record.DecodeSmallRecord(b.data(), b.size()));
    EXPECT_EQ(record.m_sequence, 3);
    EXPECT_EQ(record.m_imageID, 77u);
    EXPECT_EQ(record.m_date.m_year, 2009);
    EXPECT_EQ(record.m_date.m_second, 10);
    EXPECT_EQ(record.GetImageName(), "Picture_77");
    EXPECT_STREQ(record.m_software, "321");
    EXPECT_EQ(record.m_bodyType, 128);
    EXPECT_FLOAT_EQ(record.m_t0, 30.5f);
    EXPECT_FLOAT_EQ(record.m_orientation, 270.0f);
    EXPECT_EQ(record.m_corrections, 0x41u);  // a bit besides 6: bit 2 is not added
    EXPECT_EQ(record.m_cropRight, 5448);
    EXPECT_EQ(record.m_whiteBalance, 0xC000);
    EXPECT_FLOAT_EQ(record.m_gains[0], 2.0f);  // the record's own gains
    EXPECT_FLOAT_EQ(record.m_gains[2], 1.5f);
    EXPECT_FLOAT_EQ(record.m_matrix[0], -0.5f);
    EXPECT_FLOAT_EQ(record.m_previewMatrix[0], 1.0f);  // identity below preview type 3
    EXPECT_EQ(record.m_preFlushRate, 3000u);  // at least the read rate
    EXPECT_EQ(record.m_depth, 9);
    ASSERT_EQ(record.GetPreview().size(), 24u);
    EXPECT_EQ(record.GetPreview().front(), 1);
    EXPECT_EQ(record.GetPreview().back(), 24);
}

TEST(CardRecord, WhiteBalanceAndDepthRules) {
    struct Case {
        std::uint16_t word;
        float red;
        float blue;
    } cases[] = {{3200, 1.6592f, 1.9888f}, {4500, 1.952f, 1.2769f}, {5700, 2.44f, 1.13f}, {0x8000, 2.0f, 1.25f}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b = MakeRecord();
        Put16(b, 204, c.word);
        CK40_ImageData record;
        ASSERT_TRUE(record.DecodeSmallRecord(b.data(), b.size())) << c.word;
        EXPECT_FLOAT_EQ(record.m_gains[0], c.red) << c.word;
        EXPECT_FLOAT_EQ(record.m_gains[2], c.blue) << c.word;
    }
    // A back with thousands digit 3 and depth 8: depth 14, preview rows split off, crop 510 in.
    std::vector<std::uint8_t> b = MakeRecord();
    Put32(b, 58, 13001);
    b[246] = 8;
    Put16(b, 200, 16);
    b.resize(316 + 3 * 4 * 16);
    CK40_ImageData record;
    ASSERT_TRUE(record.DecodeSmallRecord(b.data(), b.size()));
    EXPECT_EQ(record.m_depth, 14);
    EXPECT_EQ(record.m_extraPreviewRows, 2);
    EXPECT_EQ(record.m_previewHeight, 12);
    EXPECT_EQ(record.m_cropTop, 518);
    EXPECT_EQ(record.m_cropBottom, 4088 - 510);
    EXPECT_EQ(record.GetPreview().size(), 3u * 4 * 16);
    // A shutter code outside the table's range gives no exposure time.
    b = MakeRecord();
    b[107] = 254;
    ASSERT_TRUE(record.DecodeSmallRecord(b.data(), b.size()));
    EXPECT_EQ(record.m_shutterRational, 0u);
    EXPECT_NE(ShutterCodeToMicroseconds(254), 0u);
}

TEST(CardRecord, InconsistentOrShortRecordsAreRefused) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint16_t value;
        std::size_t keep;
    } cases[] = {
        {"sequence 5", 1, 5, 0},
        {"version 2", 0, 2, 0},
        {"crop right beyond width", 128, 5457, 0},
        {"crop top beyond crop bottom", 126, 4089, 0},
        {"preview type 4", 196, 4, 0},
        {"correction bit 7", 114, 0x80, 0},
        {"first block beyond 4096", 306, 4097, 0},
        {"second block beyond 4096", 311, 4097, 0},
        {"preview beyond the record", 0, 1, 330},
        {"blocks beyond the record", 306, 4000, 0},
        {"fixed part cut", 0, 1, 200},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b = MakeRecord();
        if (c.at == 1 || c.at == 0 || c.at == 196)
            b[c.at] = static_cast<std::uint8_t>(c.value);
        else
            Put16(b, c.at, c.value);
        if (c.keep)
            b.resize(c.keep);
        CK40_ImageData record;
        EXPECT_FALSE(record.DecodeSmallRecord(b.data(), b.size())) << c.what;
    }
    // Preview type 0 needs no bytes after the fixed part.
    std::vector<std::uint8_t> b = MakeRecord();
    b[196] = 0;
    Put16(b, 306, 0);
    b.resize(CK40_ImageData::kFixedSize);
    CK40_ImageData record;
    EXPECT_TRUE(record.DecodeSmallRecord(b.data(), b.size()));
    EXPECT_TRUE(record.GetPreview().empty());
}

class CardRecordFile : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        debugValue[14] = 1;
    }
    void TearDown() override {
        debugValue[14] = 0;
        SetStreamFactory(nullptr);
    }
    // Seven big-endian header values (the fifth the record size), the record at 64.
    static CFileSpec WriteRecordFile(const std::string& name, const std::vector<std::uint8_t>& record,
                                     std::uint32_t announced) {
        std::vector<std::uint8_t> bytes(64, 0);
        const std::uint32_t header[7] = {1, 2, 3, 4, announced, 6, 7};
        for (int i = 0; i < 7; ++i)
            for (int k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<std::uint8_t>(header[i] >> (24 - 8 * k));
        bytes.insert(bytes.end(), record.begin(), record.end());
        const std::string path = tifftest::TempPath(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        CFileSpec spec(name);
        spec.SetPath(tifftest::TempPath(""));
        return spec;
    }
};

TEST_F(CardRecordFile, RecordFileOpensAsKindThree) {
    const std::vector<std::uint8_t> record = MakeRecord();
    const CFileSpec spec = WriteRecordFile("shot.ibi", record, static_cast<std::uint32_t>(record.size()));
    CRawImageFile file(spec);
    EXPECT_EQ(file.GetFileKind(), CRawImageFile::eImageRecordFile);
    EXPECT_TRUE(file.IsImageRecordFile());
    ASSERT_NE(file.GetCardRecord(), nullptr);
    EXPECT_EQ(file.GetWidth(), 5456u);
    EXPECT_EQ(file.GetHeight(), 4096u);
    EXPECT_EQ(file.GetShotCount(), 4);
    EXPECT_EQ(file.GetCaptureIdentity(), 1);
    EXPECT_EQ(file.GetShotValue(), 77u);
    EXPECT_EQ(file.GetBackSerial(), 12001u);
    EXPECT_EQ(file.GetImageKind(), 1);
    EXPECT_EQ(file.GetFileSpec().GetName(), "shot.ibi");
    EXPECT_EQ(file.GetFileSpec().GetCreator(), CRawImageFile::kRecordCreator);
    EXPECT_TRUE(file.IsRaw());
    // The developed size of a record is its active area, not the turned capture size.
    std::uint32_t w = 0, h = 0;
    file.GetOutputSize(&w, &h);
    EXPECT_EQ(w, 5448u - 8u);
    EXPECT_EQ(h, 4088u - 8u);
    // The source record survives a read and carries the capture record of the card record.
    EXPECT_TRUE(file.ReadSourceInfo());
    ASSERT_NE(file.GetSourceInfo(), nullptr);
    CRawCaptureInfo* capture = file.GetSourceInfo()->GetCaptureInfo();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->m_ccdType, 6);
    EXPECT_EQ(capture->m_bufferInfo.m_sampleLayout, 4);
    EXPECT_EQ(capture->m_bufferInfo.m_rightMargin, 8);
    EXPECT_EQ(capture->m_bufferInfo.m_bottomMargin, 8);
    EXPECT_EQ(capture->m_modeWord, 1);
    EXPECT_EQ(capture->GetOutputWidth(), 4080u);  // turned by 270 degrees
    // A record file never takes writes.
    EXPECT_EQ(file.WriteSourceInfo(file.GetSourceInfo()), -1);
}

TEST_F(CardRecordFile, SizeBeyondTheFileOrDamagedRecordLoadsNothing) {
    const std::vector<std::uint8_t> record = MakeRecord();
    for (std::uint32_t announced : {static_cast<std::uint32_t>(record.size() + 1), 0xFFFFFFF0u, 100u}) {
        const CFileSpec spec = WriteRecordFile("bad.ibi", record, announced);
        CRawImageFile file(CFileSpec{});
        EXPECT_NE(file.OpenImageRecordFile(spec), 0) << announced;
        EXPECT_EQ(file.GetCardRecord(), nullptr) << announced;
        EXPECT_NE(file.GetFileKind(), CRawImageFile::eImageRecordFile) << announced;
    }
}

TEST(CardRecordKindTwo, ApprovalFromTheRatingOfNewerRecords) {
    struct Case {
        std::uint32_t version;
        std::int32_t rating;
        std::int16_t level;
        bool flag;
    } cases[] = {{15, 3, 3, true}, {15, 0, 0, false}, {14, 3, 0, false}};
    for (const Case& c : cases) {
        auto* record = new CK40_ImageData();
        record->m_version = c.version;
        record->m_rating = c.rating;
        record->m_sequence = 4;
        record->m_fileSpec.SetName("card.raw");
        CRawImageFile file(record);
        EXPECT_EQ(file.GetFileKind(), CRawImageFile::eCardRecord);
        EXPECT_EQ(file.GetApprovalLevel(), c.level) << c.version << "/" << c.rating;
        EXPECT_EQ(file.GetShotCount(), 16);
        EXPECT_EQ(file.GetFileSpec().GetName(), "card.raw");
        EXPECT_TRUE(file.ReadSourceInfo());
        EXPECT_NE(file.GetSourceInfo(), nullptr);
    }
}

// A card record is raw for the shot record types 1 to 4; a camera file whose raw data could
// not be located (types 9 and 10) is not.
TEST(CardRecordKindTwo, RawForShotRecordTypesOnly) {
    const struct {
        std::int32_t type;
        bool raw;
    } cases[] = {{1, true}, {3, true}, {4, true}, {0, false}, {9, false}, {10, false}};
    for (const auto& c : cases) {
        auto* record = new CK40_ImageData();
        record->m_sequence = c.type;
        record->m_fileSpec.SetName("card.raw");
        CRawImageFile file(record);
        EXPECT_EQ(file.IsRaw(), c.raw) << c.type;
    }
}

// The capture record built from a card record takes its white scale as 65535 over the
// record's white level, rounded; a record without a white level gives 0.
TEST(CardRecordKindTwo, WhiteScaleFromTheRecordsWhiteLevel) {
    struct Case {
        std::int16_t whiteLevel;
        float scale;
    } cases[] = {{16383, 4.0f}, {4095, 16.0f}, {26214, 3.0f}, {-1, 0.0f}};
    for (const Case& c : cases) {
        auto* record = new CK40_ImageData();
        record->m_sequence = 4;
        record->m_whiteLevel = c.whiteLevel;
        record->m_fileSpec.SetName("card.raw");
        CRawImageFile file(record);
        ASSERT_NE(file.GetSourceInfo(), nullptr);
        const CRawCaptureInfo* capture = file.GetSourceInfo()->GetCaptureInfo();
        ASSERT_NE(capture, nullptr);
        for (const float scale : capture->m_bufferInfo.m_whiteScale)
            EXPECT_EQ(scale, c.scale) << c.whiteLevel;
    }
}

}  // namespace
