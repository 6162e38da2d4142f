// The previews of raw captures render through the application's capture flow once its task
// server is made: the file check of a capture from a sensor read out through two outputs
// renders the 16-bit preview again with the seam corrected, keeps the measured seam in the
// capture record and marks it determined; with the flow gone nothing renders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/CapturePreview.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageDataPC.h"
#include "pipeline/RawColorParams.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "ui/frame/AppCaptureFlow.h"

namespace {

constexpr int kSensorWidth = 3320, kSensorHeight = 316, kMargin = 8;
// The first sensor column of the right half of a type-8 sensor.
constexpr int kSeam = 3271;
constexpr std::int32_t kDeterminedBit = 0x20000;
constexpr std::uint32_t kPreviewWidth = (kSensorWidth - 2 * kMargin) / 6;
constexpr std::uint32_t kPreviewHeight = (kSensorHeight - 2 * kMargin) / 6;

// Mean of channel `c` of preview column `column` less that of column `column - 3`.
double ColumnStep(const std::vector<std::uint16_t>& pixels, std::uint32_t column, int c) {
    double sum = 0;
    for (std::uint32_t row = 0; row < kPreviewHeight; ++row) {
        const std::uint16_t* line = pixels.data() + std::size_t(row) * kPreviewWidth * 3;
        sum += double(line[column * 3 + c]) - line[(column - 3) * 3 + c];
    }
    return sum / kPreviewHeight;
}

// Dark level 40 with fixed-seed noise of -2 .. 2; from the seam on the red and blue sites lie
// 4 higher and the greens 1 lower.
std::vector<std::uint16_t> SeamedMosaic() {
    std::vector<std::uint16_t> m(std::size_t(kSensorWidth) * kSensorHeight);
    std::uint32_t seed = 12345;
    for (int r = 0; r < kSensorHeight; ++r)
        for (int c = 0; c < kSensorWidth; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int((seed >> 16) % 5) - 2;
            const bool redOrBlue = ((r ^ c) & 1) == 0;
            const int step = c >= kSeam ? (redOrBlue ? 4 : -1) : 0;
            m[std::size_t(r) * kSensorWidth + c] = static_cast<std::uint16_t>(40 + noise + step);
        }
    return m;
}

// A one-shot capture of a type-8 back whose stored 16-bit preview was made without the seam
// correction (determined bit clear).
CFileSpec WriteSeamedCapture(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::filesystem::remove(folder / name);
    CFileSpec spec;
    spec.SetPath(folder.string() + "/");
    spec.SetName(name);
    CRawImageFile file(spec);
    file.SetWidth(8);
    file.SetHeight(6);
    EXPECT_EQ(file.Open(false), 0);
    std::vector<std::uint8_t> lines(8 * 6 * 6, 0x40);
    EXPECT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
    // The previews at the capture's reduction (factor 6 of the data rectangle).
    const std::vector<std::uint16_t> preview(std::size_t(kPreviewWidth) * kPreviewHeight * 3, 1000);
    EXPECT_EQ(file.WritePreviewImage(0, preview.data(), kPreviewWidth, kPreviewHeight, false), 0);
    EXPECT_EQ(file.WritePreviewImage(1, preview.data(), kPreviewWidth, kPreviewHeight, true), 0);
    std::vector<std::uint16_t> samples = SeamedMosaic();
    EXPECT_EQ(file.WriteRawData(samples.data(), static_cast<std::uint32_t>(samples.size())), 0);
    CSourceInfo source;
    source.SetKind(1);
    source.CreateCaptureInfo();
    CRawCaptureInfo* capture = source.GetCaptureInfo();
    capture->m_ccdType = 8;
    capture->m_iso = 100;
    capture->m_settingMask = ~kDeterminedBit;
    auto& b = capture->m_bufferInfo;
    b.m_format = 5;
    b.m_width = kSensorWidth;
    b.m_height = kSensorHeight;
    b.m_leftMargin = b.m_rightMargin = b.m_topMargin = b.m_bottomMargin = kMargin;
    b.m_sampleLayout = 1;
    EXPECT_EQ(file.WriteSourceInfo(&source), 0);
    EXPECT_EQ(file.Save(), 0);
    EXPECT_EQ(file.Close(), 0);
    return spec;
}

class AppCaptureFlowPreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetFileSpecSeparator('/');
        SetStreamFactory(new CStreamFactoryPC());
        SetCameraPreferences(&m_preferences);
        SetDebugManager(&m_debug);
    }
    void TearDown() override {
        SetCameraPreferences(nullptr);
        SetDebugManager(nullptr);
        ReleaseRawColorParams();
        SetStreamFactory(nullptr);
    }
    CCameraPreferences m_preferences;
    CDebugManager m_debug;
    CImageDataPC m_data;
};

TEST_F(AppCaptureFlowPreviewTest, TheFileCheckRestitchesAStalePreviewThroughTheFlow) {
    const CFileSpec spec = WriteSeamedCapture("flowrestitch.ruvr");
    auto flow = std::make_unique<CAppCaptureFlow>(&m_data, nullptr, nullptr);
    flow->CreateTaskServer();
    std::vector<std::uint16_t> unstitched;
    {
        CRawImageFile file(spec);
        std::uint32_t dw = kPreviewWidth, dh = kPreviewHeight;
        std::unique_ptr<std::uint16_t[]> p(RenderCapturePreview16(nullptr, &file, &dw, &dh, false, 20));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(dw, kPreviewWidth);
        unstitched.assign(p.get(), p.get() + std::size_t(dw) * dh * 3);
    }
    {
        CRawImageFile file(spec);
        EXPECT_EQ(file.RepairDamagedFile(nullptr), 0);
    }

    CRawImageFile back(spec);
    ASSERT_EQ(back.Open(true), 0);
    const CSourceInfo* source = back.GetSourceInfo();
    ASSERT_NE(source, nullptr);
    const CRawCaptureInfo* capture = source->GetCaptureInfo();
    ASSERT_NE(capture, nullptr);
    EXPECT_NE(capture->m_settingMask & kDeterminedBit, 0);
    // The seam measured by the preview's stitch correction: the right half's offsets by
    // colour position (even rows: red, green; odd rows: green, blue).
    const StitchParams& stitch = capture->m_stitchParameters;
    ASSERT_EQ(stitch.kind, 1);
    const double expected[4] = {4, -1, -1, 4};
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(stitch.values[k], expected[k], 0.3) << k;
    // The 16-bit preview was rendered again, at its size, with the seam corrected.
    std::uint32_t width = kPreviewWidth, height = kPreviewHeight;
    std::vector<std::uint16_t> pixels(std::size_t(width) * height * 3);
    bool marked = false;
    ASSERT_EQ(back.ReadPreviewImage16(pixels.data(), &width, &height, &marked), 0);
    EXPECT_TRUE(marked);
    ASSERT_EQ(width, kPreviewWidth);
    ASSERT_EQ(height, kPreviewHeight);
    // Preview column 545 lies right of the seam (view column 3263), column 542 left of it:
    // red and blue stepped by 4 before, by nothing after.
    for (const int c : {0, 2}) {
        EXPECT_NEAR(ColumnStep(unstitched, 545, c), 4.0, 0.5) << c;
        EXPECT_NEAR(ColumnStep(pixels, 545, c), 0.0, 0.5) << c;
    }
    back.Close();

    // Without the flow no preview renders.
    flow.reset();
    CRawImageFile again(spec);
    ASSERT_EQ(again.Open(true), 0);
    std::uint32_t w = 100, h = 100;
    EXPECT_EQ(RenderCapturePreview16(nullptr, &again, &w, &h, true, 20), nullptr);
    again.Close();
    std::filesystem::remove(spec.GetFullPath());
}

} // namespace
