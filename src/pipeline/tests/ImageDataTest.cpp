// The image data: preview store, sources, correction preparation with the camera pixel
// correction, source pixel reading, capture sharpening, film repair set-up, profiles and
// the display placement of the desktop form.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PipelineFakes.h"
#include "pipeline/CameraPixelCorrection.h"
#include "settings/Curve.h"
#include "camera/capture/CaptureFlow.h"
#include "core/FileSpec.h"
#include "film/FilmRepair.h"
#include "film/Frame.h"
#include "film/FrameManager.h"
#include "pipeline/ImageBuffer.h"
#include "scanner/ScannerTIFF.h"

namespace {

class CFakeCaptureFlow : public CCaptureFlow {
public:
    int GetFilmCurveType() override { return m_kind; }
    bool HasSourceInformation() override { return m_hasInfo; }
    bool ApplyLensCorrections(std::uint16_t* pixels, int count, int, int, int x, int, std::int32_t,
                              std::int32_t) override {
        m_calls.push_back({count, x});
        for (int i = 0; i < count * 3; ++i)
            pixels[i] = static_cast<std::uint16_t>(pixels[i] + 1);
        return true;
    }
    struct Call {
        int count, x;
    };
    int m_kind = 5;
    bool m_hasInfo = true;
    std::vector<Call> m_calls;
};

class CTrackedColorManager : public CColorManager {
public:
    explicit CTrackedColorManager(bool* destroyed) : m_destroyed(destroyed) {}
    ~CTrackedColorManager() override { *m_destroyed = true; }
    CFileSpec ResolveProfile(const CFileSpec& spec, int kind) override {
        CFileSpec resolved = spec;
        resolved.SetName(spec.GetName() + "#" + std::to_string(kind));
        return resolved;
    }

private:
    bool* m_destroyed;
};

} // namespace

TEST(ImageDataTest, PreviewBufferFollowsTheLargestFrameRatio) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp ? tmp : "/tmp") + "/framesXXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    CFileSpec spec;
    spec.SetPath(folder);
    {
        CFrameManager manager(spec);
        SetFrameManager(&manager);
        struct Case {
            float ratio;
            std::uint32_t capacity;
        };
        for (const Case c : {Case{1.5f, 1009800}, Case{2.674f, 1800000}, Case{4.0f, 1800000}}) {
            for (const auto& frame : manager.GetFrames()) {
                frame->fWidth8k0m = 2.0f;
                frame->fHeight = 2.0f;
            }
            manager.GetFrames().front()->fHeight = 2.0f * c.ratio;
            CTestImageData data;
            data.AllocatePreviewBuffer();
            ASSERT_NE(data.GetPreviewBuffer(), nullptr);
            EXPECT_EQ(data.GetPreviewBuffer()->GetCapacity(), c.capacity) << c.ratio;
            EXPECT_EQ(data.GetPreviewPixels(true), data.GetPreviewBuffer()->GetPixels());
        }
        SetFrameManager(nullptr);
    }
    std::filesystem::remove_all(folder);
}

TEST(ImageDataTest, AlternatePixelsServeOnlyWithACaptureLinkAndTheLensBit) {
    CTestImageData data;
    data.AllocatePreviewBuffer();
    CFakeCaptureFlow flow;
    data.SetAlternateValid(true);
    data.m_record.m_lensCorrection = 2;
    EXPECT_EQ(data.GetPreviewPixels(false), data.GetPreviewBuffer()->GetPixels()) << "no capture link";
    data.SetCaptureLink(&flow);
    EXPECT_EQ(data.GetPreviewPixels(false), data.GetAlternatePixels());
    EXPECT_EQ(data.GetPreviewPixels(true), data.GetPreviewBuffer()->GetPixels());
    data.m_record.m_lensCorrection = 4;
    EXPECT_EQ(data.GetPreviewPixels(false), data.GetPreviewBuffer()->GetPixels());
}

TEST(ImageDataTest, SetSourceChoosesAndRecordsTheKind) {
    CTestImageData data;
    EXPECT_EQ(data.GetCurrentSource(), data.GetDeviceScanner());
    data.SetSource(2);
    EXPECT_EQ(data.GetCurrentSource(), data.GetFileSource());
    EXPECT_EQ(data.m_record.GetSourceKind(), 2);
    data.SetSource(3);
    EXPECT_EQ(data.GetCurrentSource(), data.GetFileSource());
    EXPECT_EQ(data.m_record.GetSourceKind(), 2);
    data.SetSource(1);
    EXPECT_EQ(data.GetCurrentSource(), data.GetDeviceScanner());
    EXPECT_EQ(data.m_record.GetSourceKind(), 1);

    // Over a file source alone: no progress, no scanner, no current source until kind 2.
    CImageDescription description;
    auto* file = new CScannerTIFF(&description);
    CImageDataPC overFile(file);
    EXPECT_EQ(overFile.GetProgress(), nullptr);
    EXPECT_EQ(overFile.GetCurrentSource(), nullptr);
    overFile.SetSource(2);
    EXPECT_EQ(overFile.GetCurrentSource(), file);
    // A file source made before there was a description gets the one set later (a file
    // without a resolution of its own takes the description's): before a scan handed it
    // over, an opened file's preview came out 0 lines high.
    CImageDescription later;
    CImageDataPC early(new CScannerTIFF(nullptr));
    early.SetDescription(&later);
    early.SetSource(2);
    EXPECT_EQ(early.GetFileSource()->GetImageDescription(), &later);
}

TEST(ImageDataTest, PrepareCorrectionConfiguresTheCameraPixelCorrection) {
    CTestImageData data;
    CCameraPixelCorrection pixelCorrection(0, 0);
    data.SetCameraPixelCorrection(&pixelCorrection);
    data.m_record.m_filmCurve = 4;
    data.m_record.m_ev = 1.0;

    data.PrepareCorrection();
    EXPECT_EQ(pixelCorrection.GetFlag(), 0) << "switched off while not enabled";
    EXPECT_EQ(pixelCorrection.GetFilmCurveKind(), 2);
    EXPECT_NE(data.m_record.GetChannelTable(0), nullptr);

    data.SetCameraPixelCorrectionEnabled(true);
    data.m_record.m_filmCurve = 3;
    data.PrepareCorrection();
    EXPECT_EQ(pixelCorrection.GetFlag(), 1);
    EXPECT_EQ(pixelCorrection.GetFilmCurveKind(), 3);
    // The correction's EV is a linear factor: 1.0 leaves the exposure alone, 0.5 halves it.
    EXPECT_DOUBLE_EQ(pixelCorrection.GetExposure(), 1.0);
    data.m_record.m_ev = 0.5;
    data.PrepareCorrection();
    EXPECT_DOUBLE_EQ(pixelCorrection.GetExposure(), 0.5);
    data.m_record.m_ev = 1.0;

    data.m_record.m_filmCurve = 4;
    data.PrepareCorrection();
    EXPECT_EQ(pixelCorrection.GetFilmCurveKind(), 2) << "as captured without a capture link";
    CFakeCaptureFlow flow;
    data.SetCaptureLink(&flow);
    data.PrepareCorrection();
    EXPECT_EQ(pixelCorrection.GetFilmCurveKind(), 5);
}

// The preview's update thread and a render on the user-interface thread may prepare one
// working image's correction at the same moment; the first preparation builds its curves and
// tables. Both end with the tables one preparation alone gives.
TEST(ImageDataTest, TwoPreparationsAtOnceBuildTheTablesOfOne) {
    CTestImageData alone;
    alone.m_record.m_gray[1] = 120;
    alone.PrepareCorrection();
    const std::vector<std::uint16_t> expected(alone.m_record.GetChannelTable(0),
                                              alone.m_record.GetChannelTable(0) + CCurve::kSize14);
    for (int round = 0; round < 300; ++round) {
        CTestImageData data;
        data.m_record.m_gray[1] = 120;
        std::atomic<int> ready{0};
        auto prepare = [&] {
            ++ready;
            while (ready.load() < 2) {
            }
            data.PrepareCorrection();
        };
        std::thread other(prepare);
        prepare();
        other.join();
        ASSERT_NE(data.m_record.GetChannelTable(0), nullptr);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), data.m_record.GetChannelTable(0)))
            << "round " << round;
    }
}

TEST(ImageDataTest, ReadSourcePixelsCorrectsLongSpansInPiecesOfTheWorkingLine) {
    CTestImageData data;
    CFakeCaptureFlow flow;
    data.SetCaptureLink(&flow);
    std::vector<std::uint16_t> source(2000 * 3);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint16_t>(i % 16000);
    std::vector<std::uint16_t> destination(2000 * 3, 0);

    data.m_record.m_lensCorrection = 2;
    data.ReadSourcePixels(2000, source.data(), destination.data(), 4000, 3000, 100, 7);
    EXPECT_TRUE(flow.m_calls.empty()) << "lens bit 4 not set";
    EXPECT_EQ(destination, source);

    data.m_record.m_lensCorrection = 4;
    data.ReadSourcePixels(2000, source.data(), destination.data(), 4000, 3000, 100, 7);
    ASSERT_EQ(flow.m_calls.size(), 3u);
    EXPECT_EQ(flow.m_calls[0].count, 900);
    EXPECT_EQ(flow.m_calls[1].x, 1000);
    EXPECT_EQ(flow.m_calls[2].count, 200);
    for (std::size_t i = 0; i < source.size(); ++i)
        ASSERT_EQ(destination[i], source[i] + 1) << i;

    // Without lens data the span is only copied.
    flow.m_hasInfo = false;
    flow.m_calls.clear();
    data.ReadSourcePixels(2000, source.data(), destination.data(), 4000, 3000, 100, 7);
    EXPECT_TRUE(flow.m_calls.empty());
    EXPECT_EQ(destination, source);
}

TEST(ImageDataTest, CaptureSharpenParameters) {
    CTestImageData data;
    float factor = -1.0f, threshold = -1.0f;
    EXPECT_FALSE(data.GetCaptureSharpenParameters(factor, threshold));
    EXPECT_EQ(factor, -1.0f);
    EXPECT_EQ(threshold, -1.0f);
    data.SetCaptureSharpeningMode(1);
    struct Case {
        std::uint16_t resolution;
        float zoom;
        std::int32_t filmType;
        float factor, threshold;
    };
    for (const Case c : {Case{300, 100.0f, 0, 0.65f, 200.0f}, Case{300, 100.0f, 1, 0.65f, 120.0f},
                         Case{2000, 150.0f, 0, 2.0f, 200.0f}, Case{100, 100.0f, 0, 0.55f, 200.0f}}) {
        data.m_imageDescription.m_resolution = c.resolution;
        data.m_imageDescription.m_zoom = c.zoom;
        data.m_record.m_filmType = c.filmType;
        ASSERT_TRUE(data.GetCaptureSharpenParameters(factor, threshold));
        EXPECT_FLOAT_EQ(factor, c.factor) << c.resolution;
        EXPECT_EQ(threshold, c.threshold);
    }
}

TEST(ImageDataTest, FilmRepairSetUpForARun) {
    CTestImageData data;
    // The scratch margin at 2400 pixels per inch: min(16, 6) + (0.5 mm at 2400 ppi + 1).
    EXPECT_EQ(data.SetupFilmRepair(2400.0), 54);
    ASSERT_NE(data.GetFilmRepair(), nullptr);
    EXPECT_EQ(data.GetFilmRepair()->GetResolution(), 2400.0);
    // Each resolution has its own margin: the one of an earlier resolution is not kept.
    EXPECT_EQ(data.SetupFilmRepair(4000.0), 90);
    EXPECT_EQ(data.SetupFilmRepair(2400.0), 54);
    {
        // Without a resolution the repair works at the current source's: here a file scanned
        // at 4000 ppi, min(16, 11) + (0.5 mm at 4000 ppi + 1).
        CTestImageData file;
        file.EnsureFileSource()->SetResolutionOverride(4000.0f);
        file.SetSource(CImageData::kSourceFile);
        EXPECT_EQ(file.SetupFilmRepair(0.0), 90);
        EXPECT_EQ(file.GetFilmRepair()->GetResolution(), 4000.0);
    }
    data.m_record.m_dustLevel = 40;
    data.m_record.m_secondDustLevel = 80;
    data.m_record.m_strongDust = 1;
    data.m_record.m_filmType = 1;
    for (const bool markAllowed : {false, true}) {
        data.ConfigureFilmRepair(1234, 4000.0, 2.0f, markAllowed);
        CFilmRepair* repair = data.GetFilmRepair();
        EXPECT_EQ(repair->GetWidth(), 1234);
        EXPECT_EQ(repair->GetFilmType(), 1);
        EXPECT_TRUE(repair->IsActive());
        EXPECT_EQ(repair->HasMarkers(), markAllowed);
        EXPECT_FLOAT_EQ(repair->GetSettings()->fDustLevel, 0.4f);
        EXPECT_FLOAT_EQ(repair->GetSettings()->fLineLevel, 0.8f);
        EXPECT_EQ(repair->GetSettings()->fDustMode, markAllowed ? 2 : 1);
        EXPECT_EQ(repair->GetSettings()->fMarkDefects, markAllowed);
        EXPECT_EQ(repair->GetSettings()->fFilmClass, 1);
    }
}

TEST(ImageDataTest, ApplyProfilesRenamesTheOldDefaultAndResolvesEveryKind) {
    bool destroyed = false;
    auto* manager = new CTrackedColorManager(&destroyed);
    {
        CTestImageData data;
        data.SetColorManager(manager);
        data.m_record.SetInputProfile(CFileSpec(std::string("Calvex Default.icc"), 3, 9));
        data.m_record.SetRGBProfile(CFileSpec(std::string("Out RGB")));
        data.m_record.m_convert = 1;
        CImageData::ApplyProfiles(&data, nullptr);
        EXPECT_EQ(data.m_record.GetInputProfile().GetName(), "Torvenmark RGB");
        EXPECT_EQ(data.m_record.GetInputProfile().GetVRefNum(), 3);
        EXPECT_FLOAT_EQ(data.m_record.m_gamma, 2.0f);
        EXPECT_EQ(manager->GetRawProfileSpec(0).GetName(), "Torvenmark RGB#0");
        EXPECT_EQ(manager->GetRawProfileSpec(1).GetName(), "Out RGB#1");
        // The Convert switch turns the output profiles on: the pixels of an output mode are
        // then described by its output profile.
        EXPECT_TRUE(manager->GetOutputProfilesOn());
        data.m_record.m_convert = 0;
        CImageData::ApplyProfiles(&data, nullptr);
        EXPECT_FALSE(manager->GetOutputProfilesOn());

        data.ResetProfileLocations();
        EXPECT_EQ(data.m_record.GetInputProfile().GetVRefNum(), 0);
        EXPECT_EQ(data.m_record.GetInputProfile().GetName(), "Torvenmark RGB");
    }
    EXPECT_FALSE(destroyed) << "a colour manager that is not owned stays alive";
    {
        CTestImageData data;
        data.SetColorManager(manager);
        data.SetOwnsColorManager(true);
    }
    EXPECT_TRUE(destroyed);
}

TEST(ImageDataTest, PackPixelAndMapLineTurnAndMirror) {
    CTestImageData data;
    std::uint8_t out[8] = {};
    EXPECT_EQ(data.PackPixel(out, 0x12, 0x34, 0x56), out + 4);
    EXPECT_EQ(out[0], 0x56);
    EXPECT_EQ(out[1], 0x34);
    EXPECT_EQ(out[2], 0x12);
    EXPECT_EQ(out[3], 0x00);

    // W = 4, H = 3, rotation 90: a bitmap 3 wide and 4 high.
    data.m_imageDescription.m_rotation = 90;
    std::vector<std::uint16_t> line(4 * 3);
    for (int k = 0; k < 4; ++k)
        line[3 * k] = static_cast<std::uint16_t>(64 * (k + 1));
    for (const bool mirror : {false, true}) {
        data.m_imageDescription.m_mirror = mirror;
        std::vector<std::uint8_t> bitmap(3 * 4 * 4, 0);
        EXPECT_EQ(data.MapLine(line.data(), bitmap.data(), 12, 4, 3, 0, 0, 4), 4);
        // Column 0 of line 0 lands at (2, 0), column 3 at (2, 3); mirrored the other way round.
        EXPECT_EQ(bitmap[0 * 12 + 2 * 4 + 2], mirror ? 4 : 1);
        EXPECT_EQ(bitmap[3 * 12 + 2 * 4 + 2], mirror ? 1 : 4);
        EXPECT_EQ(data.MapLine(line.data(), bitmap.data(), 12, 4, 3, 0, 3, 4), 3) << "below the image";
    }
}

TEST(ImageDataTest, CancelledFlagIsSeenFromAnotherThread) {
    CTestImageData data;
    EXPECT_FALSE(data.IsCancelled());
    std::thread([&] { data.SetCancelled(true); }).join();
    EXPECT_TRUE(data.IsCancelled());
    gScannerStopRequest.store(true);
    EXPECT_TRUE(gScannerStopRequest.load());
    gScannerStopRequest.store(false);
}
