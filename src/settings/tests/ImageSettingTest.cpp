// Image settings: both stored forms, the length prefixes of the binary form, deep copies and
// ApplySettingParts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/DateTime.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamPC.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"

namespace {

std::unique_ptr<CStream> Memory() {
    return std::unique_ptr<CStream>(CStreamPC::CreateMemoryStream(1024));
}

std::unique_ptr<CImageSetting> SampleSetting() {
    auto correction = std::make_unique<CImageCorrection>();
    correction->m_filmType = 1;
    correction->m_saturation = 17;
    correction->m_contrast = -5;
    auto description = std::make_unique<CImageDescription>();
    description->m_cropLeft = 0.125f;
    description->m_cropRight = 0.875f;
    description->m_cropTop = 0.25f;
    description->m_cropBottom = 0.75f;
    description->m_resolution = 2400;
    description->m_zoom = 2.0f;
    description->m_rotation = 90;
    description->m_mirror = true;
    auto setting = std::make_unique<CImageSetting>(correction.release(), description.release());
    setting->SetName("Portra scan");
    setting->SetInfo("for the lab");
    setting->SetFlags(0x55);
    setting->SetCreated(CDateTime(2024, 3, 9, 14, 5, 6));
    setting->SetModified(CDateTime(2025, 1, 2, 3, 4, 5));
    setting->SetMark(7);
    return setting;
}

// The binary form of a correction record keeps some values in fewer bits, so a setting read
// from it is compared on the fields that survive.
void ExpectSameSetting(CImageSetting& expected, CImageSetting& actual, bool exactCorrection = true) {
    EXPECT_EQ(expected.GetName(), actual.GetName());
    EXPECT_EQ(expected.GetInfo(), actual.GetInfo());
    EXPECT_EQ(expected.GetFlags(), actual.GetFlags());
    EXPECT_EQ(expected.GetCreated(), actual.GetCreated());
    EXPECT_EQ(expected.GetModified(), actual.GetModified());
    ASSERT_NE(actual.GetImageCorrection(), nullptr);
    ASSERT_NE(actual.GetImageDescription(), nullptr);
    if (exactCorrection) {
        EXPECT_TRUE(*expected.GetImageCorrection() == *actual.GetImageCorrection());
    } else {
        EXPECT_EQ(actual.GetImageCorrection()->m_filmType, expected.GetImageCorrection()->m_filmType);
        EXPECT_EQ(actual.GetImageCorrection()->m_saturation, expected.GetImageCorrection()->m_saturation);
        EXPECT_EQ(actual.GetImageCorrection()->m_contrast, expected.GetImageCorrection()->m_contrast);
    }
    EXPECT_TRUE(*expected.GetImageDescription() == *actual.GetImageDescription());
}

TEST(ImageSetting, BinaryFormRoundTripsAndStartsWithItsFields) {
    auto setting = SampleSetting();
    auto stream = Memory();
    setting->WriteToStream(stream.get());
    const int length = stream->GetLength();

    // Version byte, the two texts with their terminators, the flags, then the created date
    // after its length (a date is 9 bytes: version, year, month, day, hour, minute, second, 0).
    std::string bytes(static_cast<std::size_t>(length), '\0');
    stream->Seek(0);
    stream->Read(bytes.data(), length);
    const std::string head = std::string("\x01", 1) + "Portra scan" + std::string(1, '\0') + "for the lab" +
                             std::string(1, '\0') + std::string("\0\0\0\x55", 4) +
                             std::string("\0\0\0\x09", 4) +
                             std::string("\x01\x07\xE8\x03\x09\x0E\x05\x06\x00", 9);
    EXPECT_EQ(bytes.substr(0, head.size()), head);

    CImageSetting read;
    stream->Seek(0);
    EXPECT_TRUE(read.ReadFromStream(stream.get()));
    ExpectSameSetting(*setting, read, false);
    EXPECT_EQ(read.GetMark(), 0);
    EXPECT_EQ(stream->GetPosition(), length);
}

TEST(ImageSetting, ReaderSkipsBytesThatANewerWriterAddedToADate) {
    auto setting = SampleSetting();
    auto stream = Memory();
    WriteByte(stream.get(), 1);
    WriteCString(stream.get(), "Portra scan");
    WriteCString(stream.get(), "for the lab");
    WriteLong(stream.get(), 0x55);
    // The created date with three more bytes than this program writes.
    CDateTime created = setting->GetCreated();
    WriteLong(stream.get(), GetStreamedSize(&created, false) + 3);
    created.WriteToStream(stream.get());
    stream->Write("xyz", 3);
    CDateTime modified = setting->GetModified();
    WriteStreamableWithLength(stream.get(), &modified);
    WriteStreamableWithLength(stream.get(), setting->GetImageCorrection());
    WriteStreamableWithLength(stream.get(), setting->GetImageDescription());

    CImageSetting read;
    stream->Seek(0);
    EXPECT_TRUE(read.ReadFromStream(stream.get()));
    ExpectSameSetting(*setting, read, false);
    EXPECT_EQ(stream->GetPosition(), stream->GetLength());
}

TEST(ImageSetting, LengthPrefixesBeyondTheStreamAreRefused) {
    auto setting = SampleSetting();
    auto full = Memory();
    setting->WriteToStream(full.get());
    const int length = full->GetLength();
    std::string bytes(static_cast<std::size_t>(length), '\0');
    full->Seek(0);
    full->Read(bytes.data(), length);

    // Cut in the middle of the correction record, and a negative length for the created date.
    const std::size_t createdLength = 1 + 12 + 12 + 4;
    std::string negative = bytes;
    negative.replace(createdLength, 4, std::string("\xFF\xFF\xFF\xF0", 4));
    for (const std::string& damaged : {bytes.substr(0, bytes.size() / 2), negative}) {
        auto stream = Memory();
        stream->Write(damaged.data(), static_cast<int>(damaged.size()));
        stream->Seek(0);
        CImageSetting read;
        EXPECT_FALSE(read.ReadFromStream(stream.get()));
        EXPECT_NE(read.GetImageCorrection(), nullptr);
    }
}

TEST(ImageSetting, KeyedFormRoundTripsAndAMissingCorrectionGetsDefaults) {
    auto setting = SampleSetting();
    CKeyCoderPC writer(std::string(), true);
    setting->Encode(&writer);
    const std::string text = writer.GetDocumentText();
    EXPECT_LT(text.find("<key>Name</key>"), text.find("<key>Info</key>"));
    EXPECT_LT(text.find("<key>Modified</key>"), text.find("<key>ImageCorrection</key>"));
    EXPECT_LT(text.find("<key>ImageCorrection</key>"), text.find("<key>ImageDescription</key>"));

    CImageSetting read;
    read.Decode(&writer);
    ExpectSameSetting(*setting, read);

    CKeyCoderPC bare(std::string(), true);
    bare.WriteString("Name", "only a name");
    CImageSetting fromBare;
    fromBare.Decode(&bare);
    EXPECT_EQ(fromBare.GetName(), "only a name");
    ASSERT_NE(fromBare.GetImageCorrection(), nullptr);
    ASSERT_NE(fromBare.GetImageDescription(), nullptr);
    EXPECT_TRUE(*fromBare.GetImageCorrection() == CImageCorrection());
}

TEST(ImageSetting, CopyIsDeepAndKeepsTheMark) {
    auto setting = SampleSetting();
    CImageSetting copy(*setting);
    ExpectSameSetting(*setting, copy);
    EXPECT_EQ(copy.GetMark(), 7);
    EXPECT_NE(copy.GetImageCorrection(), setting->GetImageCorrection());
    copy.GetImageCorrection()->m_saturation = 99;
    EXPECT_EQ(setting->GetImageCorrection()->m_saturation, 17);
}

TEST(ImageSetting, ApplySettingPartsCopiesOnlyTheChosenParts) {
    struct Case {
        std::uint32_t flags;
        bool crop, resolution, rotation;
    };
    for (const Case& c : {Case{0x2000, true, false, false}, Case{0x4000, false, true, false},
                          Case{0x8000, false, false, true}, Case{0x1E000, true, true, true}}) {
        SCOPED_TRACE(c.flags);
        auto source = SampleSetting();
        CImageSetting target(new CImageCorrection(), new CImageDescription());
        const CImageCorrection correctionBefore = *target.GetImageCorrection();
        CImageDescription expected = *target.GetImageDescription();
        const CImageDescription& from = *source->GetImageDescription();
        if (c.crop) {
            expected.m_cropLeft = from.m_cropLeft;
            expected.m_cropRight = from.m_cropRight;
            expected.m_cropTop = from.m_cropTop;
            expected.m_cropBottom = from.m_cropBottom;
        }
        if (c.resolution) {
            expected.m_resolution = from.m_resolution;
            expected.m_zoom = from.m_zoom;
        }
        if (c.rotation) {
            expected.m_rotation = from.m_rotation;
            expected.m_mirror = from.m_mirror;
        }
        CImageSetting::ApplySettingParts(&target, source.get(), c.flags);
        EXPECT_TRUE(*target.GetImageCorrection() == correctionBefore);
        EXPECT_TRUE(*target.GetImageDescription() == expected);
        if (c.crop) {
            EXPECT_EQ(target.GetImageDescription()->m_cropLeft, 0.125f);
        }
    }
}

TEST(ImageSetting, ApplySettingPartsCopiesACorrectionPart) {
    auto source = SampleSetting();
    CImageSetting target(new CImageCorrection(), new CImageDescription());
    // Part 0 holds contrast, brightness and lightness; the saturation is not in it.
    CImageSetting::ApplySettingParts(&target, source.get(), 0x1);
    EXPECT_EQ(target.GetImageCorrection()->m_contrast, -5);
    EXPECT_EQ(target.GetImageCorrection()->m_saturation, CImageCorrection().m_saturation);
    EXPECT_TRUE(*target.GetImageDescription() == CImageDescription());
}

} // namespace
