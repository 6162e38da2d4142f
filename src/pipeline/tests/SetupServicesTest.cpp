// The setup services of the image data: the recorded setup and what counts as a change,
// copies into image settings, and the output geometry (zoom for a file size, crop for a
// print size).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/StreamPC.h"
#include "pipeline/tests/ScanFakes.h"
#include "settings/ImageSetting.h"
#include "settings/SetupStream.h"

namespace {

void OneCentimetreSquare(CImageDescription& d) {
    d.m_resolution = 254;
    d.m_zoom = 100.0f;
    d.m_cropLeft = d.m_cropTop = 0.0f;
    d.m_cropRight = d.m_cropBottom = 1.0f;
}

} // namespace

TEST(SetupServicesTest, OnlyCorrectionChangesCountAsModified) {
    struct Case {
        const char* change;
        std::function<void(CImageCorrection&, CImageDescription&)> apply;
        bool modified;
    };
    const Case cases[] = {
        {"nothing", [](CImageCorrection&, CImageDescription&) {}, false},
        {"crop", [](CImageCorrection&, CImageDescription& d) { d.m_cropRight = 3.5f; }, false},
        {"rotation and mirror", [](CImageCorrection&, CImageDescription& d) { d.m_rotation = 90; d.m_mirror = true; }, false},
        {"frame", [](CImageCorrection&, CImageDescription& d) { d.m_frame = 7; d.m_framePosition = 2; }, false},
        {"exposure", [](CImageCorrection&, CImageDescription& d) { d.m_exposure = 3; d.m_iso = 400.0f; }, false},
        {"levels below 64", [](CImageCorrection& c, CImageDescription&) { c.m_shadow[1] = 63; }, false},
        {"gradation curve", [](CImageCorrection& c, CImageDescription&) { c.GetGradation(0)->AddPoint(100, 150); }, true},
        {"mode", [](CImageCorrection& c, CImageDescription&) { c.m_mode = eColorModeGray; }, true},
        {"resolution", [](CImageCorrection&, CImageDescription& d) { d.m_resolution = 600; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        CScanImageData data(new CTestScanner(4, 4));
        EXPECT_FALSE(data.IsSetupModified()) << "no setup recorded";
        data.SetCurrentSetup(&data.m_record, 3, &data.m_imageDescription);
        EXPECT_EQ(data.GetCurrentSetupIndex(), 3);
        c.apply(data.m_record, data.m_imageDescription);
        EXPECT_EQ(data.IsSetupModified(), c.modified);
    }
}

TEST(SetupServicesTest, SetupsWithoutWhiteBalanceIgnoreItsChanges) {
    for (const std::int32_t recorded : {0, 5500}) {
        SCOPED_TRACE(recorded);
        CScanImageData data(new CTestScanner(4, 4));
        data.m_record.m_colorTemperature = recorded;
        data.SetCurrentSetup(&data.m_record, 1, &data.m_imageDescription);
        data.m_record.m_colorTemperature = 6500;
        data.m_record.m_tint = 4.0;
        EXPECT_EQ(data.IsSetupModified(), recorded != 0);
        EXPECT_EQ(data.m_record.m_colorTemperature, 6500) << "the live record keeps its values";
    }
}

TEST(SetupServicesTest, MakeImageSettingCopiesThroughTheKeyedForm) {
    CScanImageData data(new CTestScanner(4, 4));
    data.m_record.m_mode = eColorModeCMYK;
    data.m_record.GetGradation(2)->AddPoint(90, 120);
    data.m_imageDescription.m_rotation = 180;
    // Named profiles resolve to themselves; placeholders would resolve to what the colour
    // manager knows.
    data.m_record.SetInputProfile(CFileSpec(std::string("Film In")));
    data.m_record.SetRGBProfile(CFileSpec(std::string("Wide RGB")));
    data.m_record.SetCMYKProfile(CFileSpec(std::string("Press")));
    data.m_record.SetGrayProfile(CFileSpec(std::string("Grey 2.2")));
    std::unique_ptr<CImageSetting> setting(data.MakeImageSetting(nullptr, nullptr, nullptr));
    ASSERT_NE(setting->GetImageCorrection(), nullptr);
    EXPECT_TRUE(*setting->GetImageCorrection() == data.m_record);
    EXPECT_TRUE(*setting->GetImageDescription() == data.m_imageDescription);

    // And back: another image data takes the setting over.
    CScanImageData other(new CTestScanner(4, 4));
    other.ApplyImageSetting(setting.get());
    EXPECT_TRUE(other.m_record == data.m_record);
    EXPECT_EQ(other.m_imageDescription.m_rotation, 180);
}

TEST(SetupServicesTest, DamagedDocumentLeavesTheRecordsAsTheyWere) {
    CImageCorrection source;
    CImageDescription sourceDescription;
    source.m_mode = eColorModeGray16;
    sourceDescription.m_rotation = 270;
    std::unique_ptr<CStreamPC> whole(CStreamPC::CreateMemoryStream(0));
    WriteSetupToStream(whole.get(), &source, &sourceDescription);
    const int length = whole->GetLength();
    std::vector<char> bytes(static_cast<std::size_t>(length));
    whole->Seek(0);
    whole->Read(bytes.data(), length);

    // The same document cut off in its description part, with its length prefix mended.
    std::unique_ptr<CStreamPC> cut(CStreamPC::CreateMemoryStream(0));
    const int kept = length - 200;
    ::WriteLong(cut.get(), kept - 4);
    cut->Write(bytes.data() + 4, kept - 4);
    CImageCorrection target;
    CImageDescription targetDescription;
    ReadSetupFromStream(cut.get(), &target, &targetDescription);
    EXPECT_EQ(target.m_mode, eColorModeRGB);
    EXPECT_EQ(targetDescription.m_rotation, 0);

    ReadSetupFromStream(whole.get(), &target, &targetDescription);
    EXPECT_EQ(target.m_mode, eColorModeGray16);
    EXPECT_EQ(targetDescription.m_rotation, 270);
}

TEST(SetupServicesTest, FitZoomToFileSizeReachesTheWantedSizeAndAlwaysEnds) {
    CScanImageData data(new CTestScanner(4, 4));
    OneCentimetreSquare(data.m_imageDescription);
    data.m_record.m_mode = eColorModeRGB;
    // 100 x 100 pixels of 3 bytes at 100 %: 3 z^2 bytes at zoom z.
    for (const double megabytes : {0.0000001, 1.0, 37.5}) {
        SCOPED_TRACE(megabytes);
        const float zoom = data.FitZoomToFileSize(megabytes);
        EXPECT_EQ(data.m_imageDescription.m_zoom, 100.0f) << "the zoom is given back";
        EXPECT_GE(zoom, 0.01f);
        data.m_imageDescription.m_zoom = zoom;
        EXPECT_GE(data.GetOutputByteSize() / 1048576.0, megabytes);
        if (zoom > 0.011f) {
            data.m_imageDescription.m_zoom = zoom - 0.02f;
            EXPECT_LT(data.GetOutputByteSize() / 1048576.0, megabytes) << "the smallest such zoom";
        }
        data.m_imageDescription.m_zoom = 100.0f;
    }
    EXPECT_FLOAT_EQ(data.FitZoomToFileSize(0.0), 0.01f) << "when even that is too large";
    // Beyond what a 32-bit byte count holds: the search still ends.
    EXPECT_GT(data.FitZoomToFileSize(4096.0), 1000.0f);
    EXPECT_GT(data.FitZoomToFileSize(1.0e9), 1000.0f);
    // An empty source with an empty crop gives no output at any zoom.
    data.m_imageDescription.m_cropRight = 0.0f;
    EXPECT_GT(data.FitZoomToFileSize(1.0), 0.0f);
}

TEST(SetupServicesTest, FitCropToPrintSizeTrimsTheDefaultCrop) {
    CScanImageData data(new CTestScanner(4, 4));
    CImageDescription& d = data.m_imageDescription;
    d.m_resolution = 254;
    d.m_zoom = 100.0f;
    d.m_cropLeft = d.m_cropRight = d.m_cropTop = d.m_cropBottom = 0.0f;
    // 0.01 cm a pixel: the default crop is 4 x 2 cm, the print 3 x 2 cm.
    data.FitCropToPrintSize(nullptr, 300, 200, 400, 200);
    EXPECT_FLOAT_EQ(d.m_zoom, 100.0f);
    EXPECT_FLOAT_EQ(d.m_cropLeft, 0.5f);
    EXPECT_FLOAT_EQ(d.m_cropRight, 3.5f);
    EXPECT_FLOAT_EQ(d.m_cropTop, 0.0f);
    EXPECT_FLOAT_EQ(d.m_cropBottom, 2.0f);
    EXPECT_EQ(d.GetPixelWidth(), 300);
    EXPECT_EQ(d.GetPixelHeight(), 200);

    // A crop higher than wide takes the print upright.
    d.m_cropLeft = 0.0f;
    d.m_cropRight = 2.0f;
    d.m_cropTop = 0.0f;
    d.m_cropBottom = 4.0f;
    data.FitCropToPrintSize(nullptr, 300, 200, 0, 0);
    EXPECT_EQ(d.GetPixelWidth(), 200);
    EXPECT_EQ(d.GetPixelHeight(), 300);
}

TEST(SetupServicesTest, CropDefaultsComeFromTheSource) {
    auto* scanner = new CTestScanner(4, 4);
    scanner->m_length = 3.6f;
    scanner->m_across = 2.4f;
    CScanImageData data(scanner);
    EXPECT_FLOAT_EQ(data.GetCropWidth(), 3.6f);
    EXPECT_FLOAT_EQ(data.GetCropHeight(), 2.4f);
    data.m_imageDescription.m_resolution = 254;
    data.m_imageDescription.m_zoom = 100.0f;
    data.m_record.m_mode = eColorModeGray;
    EXPECT_EQ(data.GetOutputByteSize(), data.SetCropToSource()->GetByteSize(eColorModeGray));
    EXPECT_FLOAT_EQ(data.m_imageDescription.m_cropRight, 3.6f);
}
