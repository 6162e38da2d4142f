// The capture record's construction, stream slot and copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/StreamDirectMemory.h"
#include "imagefiles/K40ImageCaptureData.h"

TEST(K40CaptureCopy, NewRecordIsClearedWithTheDefaultDate) {
    CK40_ImageCaptureData d;
    EXPECT_EQ(d.m_date.GetYear(), 2002);
    EXPECT_EQ(d.m_date.m_month, 8);
    EXPECT_EQ(d.m_date.m_day, 19);
    EXPECT_EQ(d.m_date.m_hour, 13);
    EXPECT_EQ(d.m_date.m_minute, 21);
    EXPECT_EQ(d.m_date.m_second, 58);
    EXPECT_EQ(d.m_sequence, 0);
    EXPECT_EQ(d.m_ccd, 0);
    EXPECT_EQ(d.m_orientation, 0.0f);
    EXPECT_EQ(d.m_previewType, 0);
    EXPECT_EQ(d.m_imageBuffer, nullptr);
}

TEST(K40CaptureCopy, StreamSlotReadsOneByte) {
    std::uint8_t bytes[] = {7, 0xAA};
    CStreamDirectMemory s(bytes, 2);
    CK40_ImageCaptureData d;
    EXPECT_TRUE(d.ReadFromStream(&s));
    EXPECT_EQ(s.GetPosition(), 1);
    EXPECT_EQ(d.GetStoredVersion(), 7);
}

TEST(K40CaptureCopy, AssignmentCopiesEveryFieldAndSelfAssignmentKeepsThem) {
    std::uint16_t buffer[4] = {};
    CK40_ImageCaptureData a(buffer);
    a.m_sequence = 3;
    a.m_dirID = 11;
    a.m_shotIndex = 'B';
    a.m_date.Set(2007, 1, 2, 3, 4, 5);
    a.SetImageName("shot-0042");
    a.m_backSN = 99;
    a.m_ccd = 9;
    a.m_t0 = 21.5f;
    a.m_orientation = 90.0f;
    a.m_cropBottom = 17;
    a.m_previewType = 4;
    a.m_previewWidth = 320;
    a.m_pfRate = 77;
    a.m_focalLengthRational = (80u << 16) | 1u;
    a.m_body.m_kind = 1;
    a.m_body.m_shutter = 125;

    CK40_ImageCaptureData b;
    b = a;
    EXPECT_EQ(b.m_sequence, 3);
    EXPECT_EQ(b.m_dirID, 11u);
    EXPECT_EQ(b.m_shotIndex, 'B');
    EXPECT_TRUE(b.m_date == a.m_date);
    EXPECT_EQ(b.GetImageName(), "shot-0042");
    EXPECT_EQ(b.m_backSN, 99u);
    EXPECT_EQ(b.m_ccd, 9);
    EXPECT_EQ(b.m_t0, 21.5f);
    EXPECT_EQ(b.m_orientation, 90.0f);
    EXPECT_EQ(b.m_cropBottom, 17);
    EXPECT_EQ(b.m_previewType, 4);
    EXPECT_EQ(b.m_previewWidth, 320);
    EXPECT_EQ(b.m_pfRate, 77u);
    EXPECT_EQ(b.m_focalLengthRational, a.m_focalLengthRational);
    EXPECT_EQ(b.m_body.m_shutter, 125);
    EXPECT_EQ(b.m_imageBuffer, buffer);
    // The target stays a capture record (its own class identity).
    CK40_FileData& base = b;
    EXPECT_NE(dynamic_cast<CK40_ImageCaptureData*>(&base), nullptr);

    CK40_ImageCaptureData& self = a;
    a = self;
    EXPECT_EQ(a.GetImageName(), "shot-0042");
    EXPECT_EQ(a.m_date.GetYear(), 2007);
    EXPECT_EQ(a.m_pfRate, 77u);
}
