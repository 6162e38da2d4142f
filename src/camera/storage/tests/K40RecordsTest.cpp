#include <gtest/gtest.h>

#include <string>

#include "core/KeyCoderPC.h"
#include "core/StreamDirectMemory.h"
#include "imagefiles/K40Date.h"
#include "imagefiles/K40FileData.h"
#include "imagefiles/K40ImageCaptureData.h"

namespace {

// Encodes the record under "R" into a new document and returns the document's text.
std::string EncodeText(CStreamable& record) {
    CKeyCoderPC coder(std::string(), true);
    coder.WriteObject("R", &record);
    return coder.GetDocumentText();
}

// Decodes the record from the object under "R" of the document text.
void DecodeText(std::string text, CStreamable& record) {
    CStreamDirectMemory stream(text.data(), static_cast<int>(text.size()));
    CKeyCoderPC coder(&stream, static_cast<int>(text.size()));
    ASSERT_TRUE(coder.IsReadOnly()) << text;
    coder.ReadObject("R", &record);
}

std::string Integer(const char* key, const char* value, const std::string& indent) {
    return indent + "<key>" + key + "</key>\n" + indent + "<integer>" + value + "</integer>\n";
}

TEST(K40Records, DefaultFileDataIsWrittenKeyByKeyWithTheBacksDefaultDate) {
    CK40_FileData record;
    const std::string i3 = "      ";
    const std::string i4 = "        ";
    const std::string expected =
        "<plist version=\"1.0\">\n  <dict>\n    <key>R</key>\n    <dict>\n" +
        Integer("streamableVersion", "1", i3) + Integer("Version", "0", i3) + Integer("Sequence", "0", i3) +
        Integer("DirID", "0", i3) + Integer("ImageID", "0", i3) + Integer("DataLoc", "0", i3) +
        Integer("ShotIndex", "0", i3) + i3 + "<key>Date</key>\n" + i3 + "<dict>\n" +
        Integer("streamableVersion", "1", i4) + Integer("Year", "2002", i4) + Integer("Month", "8", i4) +
        Integer("Day", "19", i4) + Integer("Hour", "13", i4) + Integer("min", "21", i4) +
        Integer("sec", "58", i4) + i3 + "</dict>\n" + i3 + "<key>ImageName</key>\n" + i3 + "<string/>\n" +
        Integer("CtrlSN", "0", i3) + Integer("BackSN", "0", i3) + Integer("CCDSN", "0", i3) +
        "    </dict>\n  </dict>\n</plist>\n";
    EXPECT_EQ(EncodeText(record), expected);
}

TEST(K40Records, CaptureDataRoundTripsItsKeyedFields) {
    CK40_ImageCaptureData record(-90.7f, 160, 120);
    EXPECT_EQ(record.m_previewType, 4);
    record.m_version = 2;
    record.m_sequence = 3;
    record.m_dirID = 0xFFFFFFF0u;
    record.m_imageID = 77;
    record.m_shotIndex = 'c';
    record.m_date.Set(2024, 2, 29, 23, 59, 1);
    record.SetImageName("shot-0001.ruvr");
    record.m_backSN = 4123456;
    record.m_ccd = 4;
    record.m_t0 = 21.5f;
    record.m_t1 = -3.25f;
    record.m_aperture = 11;
    record.m_shutter = 40;
    record.m_exposureTime = 65535;
    record.m_corrections = 0x8004;
    record.m_errorCode = -2;
    record.SetStandardCrop(5444, 5440);
    record.m_piezo1 = 9;
    record.m_fTime = 137;
    record.m_pfRate = 0x80000001u;
    record.m_shutterRational = 0x00010008; // no key: not stored
    const std::string text = EncodeText(record);

    CK40_ImageCaptureData back;
    DecodeText(text, back);
    EXPECT_EQ(back.m_version, 2u);
    EXPECT_EQ(back.m_sequence, 3);
    EXPECT_EQ(back.m_dirID, 0xFFFFFFF0u);
    EXPECT_EQ(back.m_imageID, 77u);
    EXPECT_EQ(back.m_shotIndex, 'c');
    EXPECT_TRUE(back.m_date == record.m_date);
    EXPECT_EQ(back.m_date.GetStoredVersion(), 1);
    EXPECT_EQ(back.GetImageName(), "shot-0001.ruvr");
    EXPECT_EQ(back.m_backSN, 4123456u);
    EXPECT_TRUE(IsSameShot(&record, &back));
    EXPECT_EQ(back.m_ccd, 4);
    EXPECT_FLOAT_EQ(back.GetTemperature(true), 21.5f);
    EXPECT_FLOAT_EQ(back.GetTemperature(false), -3.25f);
    EXPECT_EQ(back.m_aperture, 11);
    EXPECT_EQ(back.m_shutter, 40);
    EXPECT_EQ(back.m_exposureTime, 65535);
    // Whole degrees, truncated toward zero.
    EXPECT_NE(text.find("<key>Orientation</key>\n      <integer>-90</integer>"), std::string::npos);
    EXPECT_EQ(back.m_orientation, -90.0f);
    EXPECT_EQ(back.m_corrections, 0x8004u);
    EXPECT_EQ(back.m_errorCode, -2);
    EXPECT_EQ(back.m_width, 4090);
    EXPECT_EQ(back.m_height, 5444);
    EXPECT_EQ(back.m_cropLeft, 3);
    EXPECT_EQ(back.m_cropTop, 6);
    EXPECT_EQ(back.m_cropRight, 4083);
    EXPECT_EQ(back.m_cropBottom, 5440);
    EXPECT_EQ(back.m_piezo1, 9);
    EXPECT_EQ(back.m_previewType, 4);
    EXPECT_EQ(back.m_previewWidth, 160);
    EXPECT_EQ(back.m_previewHeight, 120);
    EXPECT_EQ(back.m_fTime, 137u);
    EXPECT_EQ(back.m_pfRate, 0x80000001u);
    EXPECT_EQ(back.m_shutterRational, 0u);
    EXPECT_NE(text.find("<key>height</key>"), std::string::npos);
}

TEST(K40Records, ImageNameKeepsAtMost32Bytes) {
    const std::string forty = "0123456789012345678901234567890123456789";
    CK40_FileData record;
    DecodeText("<plist version=\"1.0\"><dict><key>R</key><dict><key>ImageName</key><string>" + forty +
                   "</string></dict></dict></plist>",
               record);
    EXPECT_EQ(record.GetImageName(), forty.substr(0, 32));
    // A full field has no terminating zero; it is written whole.
    EXPECT_NE(EncodeText(record).find("<string>" + forty.substr(0, 32) + "</string>"), std::string::npos);

    record.SetImageName("ab");
    EXPECT_EQ(record.GetImageName(), "ab");
    EXPECT_EQ(record.m_imageName[2], '\0');
    EXPECT_EQ(record.m_imageName[31], '\0');
}

TEST(K40Records, ClearingKeepsLeadingWordsBodyReportAndBuffer) {
    std::uint16_t samples[4] = {};
    CK40_ImageCaptureData record(samples);
    record.m_leadingWords = {1, 2, 3, 4};
    record.m_body.m_kind = 1;
    record.m_ccd = 4;
    record.m_t0 = 1.0f;
    record.m_orientation = 90.0f;
    record.m_pfRate = 5;
    record.m_focalLengthRational = 0x00500001;
    record.SetStandardCrop(100, 90);
    record.ClearImageCaptureData();
    EXPECT_EQ(record.m_leadingWords, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(record.m_body.m_kind, 1);
    EXPECT_EQ(record.m_imageBuffer, samples);
    EXPECT_EQ(record.m_ccd, 0);
    EXPECT_EQ(record.m_t0, 0.0f);
    EXPECT_EQ(record.m_orientation, 0.0f);
    EXPECT_EQ(record.m_width, 0);
    EXPECT_EQ(record.m_cropBottom, 0);
    EXPECT_EQ(record.m_pfRate, 0u);
    EXPECT_EQ(record.m_focalLengthRational, 0u);
}

TEST(K40Records, DateTextNeedsSixNumbers) {
    struct Case {
        const char* text;
        CK40_Date expected;
    };
    CK40_Date tiff;
    tiff.Set(2004, 5, 6, 7, 8, 9);
    const Case cases[] = {
        {"2004:05:06 07:08:09", tiff},
        {"x2004-05-06T07h08m09s trailing 11", tiff},
        {"2004:05:06 07:08", CK40_Date()},
        {"", CK40_Date()},
    };
    for (const Case& c : cases) {
        CK40_Date date;
        date.ParseText(c.text);
        EXPECT_TRUE(date == c.expected) << c.text;
    }
}

TEST(K40Records, SerialNumberTests) {
    CK40_FileData a;
    a.m_backSN = 1234567; // thousands digit 4
    EXPECT_FALSE(IsModelThreeSerial(a));
    a.m_backSN = 1233999;
    EXPECT_TRUE(IsModelThreeSerial(a));
    CK40_FileData b = a;
    EXPECT_TRUE(IsSameShot(&a, &b));
    b.m_dataLoc = 1;
    EXPECT_FALSE(IsSameShot(&a, &b));
    EXPECT_FALSE(IsSameShot(&a, nullptr));
}

} // namespace
