// Byte layouts of the card records: the record header, the capture data record and the
// camera body's exposure report, in back form (word order) and as record image.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "camera/storage/CaptureDataText.h"
#include "core/FileSpec.h"
#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40FileData.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/K40RecordLayout.h"
#include "testing/HexText.h"

namespace {

using vantrel_testing::Hex;

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

std::uint32_t Rational(std::uint32_t numerator, std::uint32_t denominator) {
    return numerator << 16 | denominator;
}

// The body report of the camera in report order, placed into a back-form capture record.
const std::vector<std::uint8_t> kBodyReport =
    Bytes({0x12, 0x09, 0x03, 0x07, 0x94, 0x05, 0x33, 0x30, 0xC5, 0x00, 0x54, 0x11, 0x22, 0x33, 0x34, 0x12});

std::vector<std::uint8_t> BackFormCaptureRecord(int reportType) {
    std::vector<std::uint8_t> record(CK40_ImageCaptureData::kRecordSize);
    CK40RecordWriter writer(record.data(), record.size(), true);
    writer.SetByte(0, 1);
    writer.SetLong(6, 4711);
    writer.SetByte(100, static_cast<std::uint8_t>(reportType));
    writer.SetByte(101, 2);
    for (std::size_t k = 0; k < kBodyReport.size(); ++k)
        writer.SetByte(CK40_ImageCaptureData::kBodyReportOffset + k, kBodyReport[k]);
    return record;
}

} // namespace

TEST(K40RecordLayout, HeaderFromTheWireAndBackByteForByte) {
    std::vector<std::uint8_t> wire = Bytes({0x01, 0x00, 0x56, 0x78, 0x12, 0x34, 0x00, 0x05, 0x00, 0x00, 0x00,
                                            0x00, 0x00, 0x00, 0xD9, 0x02, 0x03, 0x07, 0x0E, 0x07, 0x21, 0x05});
    const std::string name = "IMG_0005";
    for (std::size_t i = 0; i < 32; i += 2) {
        wire.push_back(i + 1 < name.size() ? static_cast<std::uint8_t>(name[i + 1]) : 0);
        wire.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    }
    // Controller, back and sensor serials: 32-bit, low word first, each word big-endian.
    for (int v : {0x0000, 0x0001, 0xD687, 0x0012, 0x0003, 0x0000}) {
        wire.push_back(static_cast<std::uint8_t>(v >> 8));
        wire.push_back(static_cast<std::uint8_t>(v));
    }
    ASSERT_EQ(wire.size(), kK40RecordHeaderSize);

    CK40_FileData record;
    ASSERT_TRUE(DecodeRecordHeader(record, CK40RecordReader(wire.data(), wire.size(), true)));
    EXPECT_EQ(record.m_version, 0u);
    EXPECT_EQ(record.m_sequence, 1);
    EXPECT_EQ(record.m_dirID, 0x12345678u);
    EXPECT_EQ(record.m_imageID, 5u);
    EXPECT_EQ(record.m_dataLoc, 0u);
    EXPECT_EQ(record.m_shotIndex, 2);
    CK40_Date expected;
    expected.Set(2009, 3, 7, 14, 5, 33);
    EXPECT_TRUE(record.m_date == expected);
    EXPECT_EQ(record.GetImageName(), name);
    EXPECT_EQ(record.m_ctrlSN, 0x00010000u);
    EXPECT_EQ(record.m_backSN, 1234567u);
    EXPECT_EQ(record.m_ccdSN, 3u);

    std::vector<std::uint8_t> written(kK40RecordHeaderSize, 0xEE);
    CK40RecordWriter writer(written.data(), written.size(), true);
    ASSERT_TRUE(EncodeRecordHeader(record, writer));
    EXPECT_EQ(Hex(written.data(), written.size()), Hex(wire.data(), wire.size()));

    // The record image is the same record with the bytes of each word swapped.
    std::vector<std::uint8_t> image(wire.size());
    for (std::size_t k = 0; k < wire.size(); ++k)
        image[k] = wire[k ^ 1];
    CK40_FileData fromImage;
    ASSERT_TRUE(DecodeRecordHeader(fromImage, CK40RecordReader(image.data(), image.size(), false)));
    EXPECT_TRUE(IsSameShot(&record, &fromImage));
    EXPECT_TRUE(fromImage.m_date == expected);
}

TEST(K40RecordLayout, ShortRecordsAreRefusedUntouched) {
    std::vector<std::uint8_t> bytes(CK40_ImageCaptureData::kRecordSize, 0x11);
    CK40_FileData header;
    // A 65-byte header, and a 66-byte one whose last word is cut in back form.
    EXPECT_FALSE(DecodeRecordHeader(header, CK40RecordReader(bytes.data(), 65, false)));
    EXPECT_FALSE(DecodeRecordHeader(header, CK40RecordReader(nullptr, 66, false)));
    EXPECT_EQ(header.m_dirID, 0u);
    std::vector<std::uint8_t> out(65);
    CK40RecordWriter shortWriter(out.data(), out.size(), true);
    EXPECT_FALSE(EncodeRecordHeader(header, shortWriter));

    CK40_ImageCaptureData capture;
    EXPECT_FALSE(capture.DecodeImageCaptureData(bytes.data(), CK40_ImageCaptureData::kBodyReportOffset - 1, false));
    EXPECT_EQ(capture.m_dirID, 0u);
    // The body report is needed only when the report type announces one.
    const std::vector<std::uint8_t> backForm = BackFormCaptureRecord(128);
    EXPECT_FALSE(capture.DecodeImageCaptureData(backForm.data(), backForm.size() - 1, true));
    const std::vector<std::uint8_t> noReport = BackFormCaptureRecord(130);
    EXPECT_TRUE(capture.DecodeImageCaptureData(noReport.data(), CK40_ImageCaptureData::kBodyReportOffset, true));
    EXPECT_EQ(capture.m_body.m_kind, 0);
    EXPECT_EQ(capture.GetImageID(), 4711u);
}

TEST(K40RecordLayout, CaptureRecordImageOfTheFirstSensor) {
    std::vector<std::uint8_t> image(CK40_ImageCaptureData::kRecordSize);
    CK40RecordWriter writer(image.data(), image.size(), false);
    writer.SetByte(0, 0);       // version 0
    writer.SetByte(101, 4);     // sensor 4
    writer.SetWord(102, 6400);  // 25 degrees
    writer.SetWord(112, 23040); // 360 degrees
    writer.SetByte(106, 50);
    writer.SetByte(107, 60);
    writer.SetLong(116, 99);    // error code, dropped at version 0
    writer.SetWord(124, 35);
    writer.SetWord(126, 0);
    writer.SetLong(230, 1);     // read-out values, not read at version 0
    CK40_ImageCaptureData capture;
    ASSERT_TRUE(capture.DecodeImageCaptureData(image.data(), image.size(), false));
    EXPECT_EQ(capture.m_ccd, 4);
    EXPECT_FLOAT_EQ(capture.m_t0, 25.0f);
    EXPECT_FLOAT_EQ(capture.m_orientation, 0.0f);
    EXPECT_EQ(capture.m_errorCode, 0);
    EXPECT_EQ(capture.m_corrections, 4u);
    EXPECT_EQ((std::vector<int>{capture.m_cropLeft, capture.m_cropTop, capture.m_cropRight, capture.m_cropBottom}),
              (std::vector<int>{37, 28, 4117, 4108}));
    EXPECT_EQ((std::vector<std::uint32_t>{capture.m_fTime, capture.m_fRate, capture.m_rRate, capture.m_pfRate}),
              (std::vector<std::uint32_t>{137, 30182, 2297, 2297}));
    // Record image: the rationals come from the back's codes.
    EXPECT_EQ(capture.m_apertureRational, ApertureCodeToRational(50));
    EXPECT_EQ(capture.m_shutterRational, ShutterCodeToRational(60));

    // A later version reads the error code and the read-out values; the pre-flush rate is at
    // least the read rate; orientations wrap into [-45, 315).
    writer.SetByte(0, 2);
    writer.SetByte(101, 2);
    writer.SetWord(112, 320 * 64);
    writer.SetLong(238, 500);
    writer.SetLong(242, 400);
    ASSERT_TRUE(capture.DecodeImageCaptureData(image.data(), image.size(), false));
    EXPECT_EQ(capture.m_errorCode, 99);
    EXPECT_FLOAT_EQ(capture.m_orientation, -40.0f);
    // The word is signed: 0xE980 is -90 degrees, that is 270.
    writer.SetWord(112, 0xE980);
    ASSERT_TRUE(capture.DecodeImageCaptureData(image.data(), image.size(), false));
    EXPECT_FLOAT_EQ(capture.m_orientation, 270.0f);
    EXPECT_EQ(capture.m_cropLeft, 35);
    EXPECT_EQ(capture.m_fTime, 1u);
    EXPECT_EQ(capture.m_pfRate, 500u);
}

TEST(K40RecordLayout, BodyReportInBackFormAndItsRawFileForm) {
    const std::vector<std::uint8_t> record = BackFormCaptureRecord(128);
    CK40_ImageCaptureData capture;
    ASSERT_TRUE(capture.DecodeImageCaptureData(record.data(), record.size(), true));
    const CK40BodyExposureRecord& body = capture.m_body;
    ASSERT_EQ(body.m_kind, 1);
    EXPECT_EQ(capture.m_apertureRational, Rational(40, 10));
    EXPECT_EQ(capture.m_shutterRational, Rational(1, 125));
    EXPECT_EQ(body.GetStatusMiddle(), 1);
    EXPECT_EQ(body.GetFlagsLow(), 5);
    EXPECT_TRUE(body.GetFlag7());
    EXPECT_TRUE(body.GetFlag6());
    EXPECT_EQ(body.GetSelectable(true), 0x22);
    EXPECT_EQ(body.GetValue(), 0x1234);

    std::uint8_t raw[48] = {};
    ASSERT_EQ(WriteBodyExposureRecord(raw, sizeof raw, body), 18u);
    EXPECT_EQ(Hex(raw, 18), "01 01 12 09 03 07 8E 05 21 30 C5 00 54 11 22 33 12 34");
    CK40BodyExposureRecord back;
    EXPECT_EQ(ReadBodyExposureRecord(back, raw, 17), 0u);
    EXPECT_EQ(back.m_kind, 0);
    ASSERT_EQ(ReadBodyExposureRecord(back, raw, 18), 18u);
    std::uint8_t again[18] = {};
    WriteBodyExposureRecord(again, sizeof again, back);
    EXPECT_EQ(Hex(again, 18), Hex(raw, 18));

    // Report type 130, or a status whose low bits are not 2: no body record, neutral readings.
    for (const auto& [type, status] : {std::pair{130, 0x12}, std::pair{135, 0x13}}) {
        std::vector<std::uint8_t> other = BackFormCaptureRecord(type);
        CK40RecordWriter(other.data(), other.size(), true).SetByte(CK40_ImageCaptureData::kBodyReportOffset, status);
        ASSERT_TRUE(capture.DecodeImageCaptureData(other.data(), other.size(), true));
        EXPECT_EQ(capture.m_body.m_kind, 0) << type;
        EXPECT_EQ(capture.m_body.GetStatusHigh(), 255);
        EXPECT_EQ(capture.m_body.GetValue(), 0);
        EXPECT_EQ(capture.m_apertureRational, 0u);
    }

    // Another kind kept from a raw file: 48 bytes, written back unchanged.
    std::uint8_t other[48];
    for (int i = 0; i < 48; ++i)
        other[i] = static_cast<std::uint8_t>(i == 0 ? 2 : 100 + i);
    EXPECT_EQ(ReadBodyExposureRecord(back, other, 47), 0u);
    ASSERT_EQ(ReadBodyExposureRecord(back, other, 48), 48u);
    std::uint8_t out[48];
    EXPECT_EQ(WriteBodyExposureRecord(out, 47, back), 0u);
    ASSERT_EQ(WriteBodyExposureRecord(out, 48, back), 48u);
    EXPECT_EQ(Hex(out, 48), Hex(other, 48));
}

namespace {

// A type-3 card's small record: sensor 4, crop 37, 28, 4117, 4108, preview type 2 of
// 100 x 80 with two empty blocks, a back serial whose thousands digit is 3.
std::vector<std::uint8_t> SmallRecordImage() {
    std::vector<std::uint8_t> image(312 + 24000);
    CK40RecordWriter w(image.data(), image.size(), false);
    w.SetByte(0, 0);
    w.SetByte(1, 1);
    w.SetLong(58, 1233456);
    w.SetByte(101, 4);
    w.SetWord(120, 4134);
    w.SetWord(122, 4112);
    w.SetWord(124, 37);
    w.SetWord(126, 28);
    w.SetWord(128, 4117);
    w.SetWord(130, 4108);
    w.SetByte(196, 2);
    w.SetWord(198, 100);
    w.SetWord(200, 80);
    w.SetByte(246, 8);
    for (std::size_t i = 0; i < 24000; ++i)
        image[312 + i] = static_cast<std::uint8_t>(i * 7);
    return image;
}

} // namespace

TEST(K40ImageDataRecord, SmallRecordOfAModelThreeBack) {
    const std::vector<std::uint8_t> image = SmallRecordImage();
    std::vector<std::uint8_t> backForm(image.size());
    for (std::size_t k = 0; k < image.size(); ++k)
        backForm[k] = image[k ^ 1];
    for (const bool back : {false, true}) {
        const std::vector<std::uint8_t>& bytes = back ? backForm : image;
        CK40_ImageData record;
        ASSERT_TRUE(record.DecodeSmallRecord(bytes.data(), bytes.size(), false, back)) << back;
        EXPECT_EQ(record.m_depth, 14);
        EXPECT_EQ(record.m_extraPreviewRows, 10);
        EXPECT_EQ(record.m_previewHeight, 60);
        EXPECT_EQ(record.m_cropTop, 538);
        EXPECT_EQ(record.m_cropBottom, 3598);
        ASSERT_EQ(record.GetPreview().size(), 24000u);
        EXPECT_TRUE(std::equal(record.GetPreview().begin(), record.GetPreview().end(), image.begin() + 312));
        // Building the capture data record from it carries the geometry over.
        const CK40_ImageCaptureData capture(record);
        EXPECT_EQ(capture.GetBackSN(), 1233456u);
        EXPECT_EQ(capture.m_cropTop, 538);
        EXPECT_EQ(capture.m_fRate, 30182u);
        EXPECT_FALSE(record.DecodeSmallRecord(bytes.data(), bytes.size() - 1, false, back));
    }
}

TEST(K40ImageDataRecord, InconsistentSmallRecordsAreRefused) {
    struct Case {
        const char* what;
        std::size_t offset;
        int width; // 1 byte or 2
        int value;
    };
    for (const Case& c : {Case{"sequence 5", 1, 1, 5}, Case{"crop right past the width", 128, 2, 4135},
                          Case{"version 2", 0, 1, 2}, Case{"first block of 4097", 306, 2, 4097},
                          Case{"preview type 4", 196, 1, 4}, Case{"correction bit 7", 114, 2, 0x80}}) {
        std::vector<std::uint8_t> image = SmallRecordImage();
        CK40RecordWriter w(image.data(), image.size(), false);
        c.width == 1 ? w.SetByte(c.offset, static_cast<std::uint8_t>(c.value))
                     : w.SetWord(c.offset, static_cast<std::uint16_t>(c.value));
        CK40_ImageData record;
        EXPECT_FALSE(record.DecodeSmallRecord(image.data(), image.size())) << c.what;
    }
}

// A record of odd length in the back's word order whose second block length sits in the last
// word: that word's other byte lies past the record, so the record is refused unread (found by
// fuzzing; an address-sanitizer build showed the overread).
TEST(K40ImageDataRecord, OddLengthBackFormRecordIsRefusedWithoutReadingPastIt) {
    const std::string hex =
        "01010000000100000000000000003d00000000000000000000000000000000ffff7efdbb25df000000000000"
        "000000000001c300090000000000000000000000000000000000000000000000000d0000cf00ffffffffff04"
        "80009f9f9f9f9f9f9f9f0e0000000000000000000500b3000000000000010000130000320000000000000000"
        "00000109009f9f9f9f9f9f9f9f9f9f9f9f010101010101010101010101010101010101010101010101010101"
        "010101010101010101010101010101010101010101010101170000000000000000f2ee400000000000000000"
        "0000000008010000ce0000830000010000000000000000000000000000000000000000000000000000000000"
        "0000000000000000007a009f0000020000000000000000000000000007000000000000000000000000000007"
        "000000000100000000";
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    ASSERT_EQ(bytes.size(), 317u);
    CK40_ImageData record;
    EXPECT_FALSE(record.DecodeSmallRecord(bytes.data(), bytes.size(), false, true));
}

TEST(CaptureDataText, LinesOfTheBackFormRecord) {
    const std::vector<std::uint8_t> bytes = BackFormCaptureRecord(128);
    CK40_ImageCaptureData capture;
    ASSERT_TRUE(capture.DecodeImageCaptureData(bytes.data(), bytes.size(), true));
    capture.m_t0 = 25.5f;
    capture.m_previewType = 4;
    const auto path =
        std::filesystem::temp_directory_path() / ("vantrel-capture-" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(path);
    {
        std::ofstream old(path);
        old << std::string(5000, 'x'); // an older, longer file is replaced
    }
    const CFileSpec file(path.string());
    ASSERT_EQ(file.GetFullPath(), path.string());
    WriteCaptureDataText(file, capture);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], "CCD type = 2");
    EXPECT_EQ(lines[1], "Temperature 0 = 25.5");
    EXPECT_EQ(lines[3], "Aperature = 0");
    EXPECT_EQ(lines[8], "Image correction = 4");
    EXPECT_EQ(lines[18], "Preview type = 4");
    EXPECT_EQ(lines[25], "Pre flush rate = 0");

    // A file that cannot be opened is left alone.
    WriteCaptureDataText(CFileSpec((path / "no" / "such.txt").string()), capture);
}
