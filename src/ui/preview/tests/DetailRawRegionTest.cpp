// A capture file the preview shows without image data: the program's detail window finds the
// capture flow's current file, and a view develops its region of it through the current camera
// and the crop development, value for value what the crop development gives for that region
// when run directly.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCursor>

#include "camera/capture/Camera.h"
#include "pipeline/CameraPixelCorrection.h"
#include "camera/capture/CaptureDevelopment.h"
#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/Rounding.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "core/XRect.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ImageData.h"
#include "raw/develop/RawCropDevelopment.h"
#include "scanner/Scanner.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolManager.h"
#include "ui/preview/DetailWindow.h"
#include "ui/preview/DetailWindowLinks.h"
#include "ui/preview/Preview.h"
#include "ui/preview/tests/CaptureFileSupport.h"
#include "ui/preview/tests/SourcedImageData.h"

namespace detail_raw_region_test {

using namespace capture_file_support;

// Image data whose source is a scanner, as the preview holds it while a capture file is shown.
using CCaptureImageData = TSourcedImageData<>;
using CFlow = CCurrentFileFlow;

// The preview window with a camera device and an open capture file but no image data.
class CWindowLink : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 1; }
    std::uint32_t GetStateWord() override { return 0; }
    CImageData* GetImageData() override { return m_data; }
    ICaptureFlowLink* GetCaptureFlow() override { return &m_flow; }
    bool HasCurrentDevice() override { return true; }
    CCamera* GetCurrentCameraObject() override { return m_camera; }
    int GetOpenFileKind() override { return 1; }
    bool IsImageDataEmpty() override { return true; }

    CImageData* m_data = nullptr;
    CCamera* m_camera = nullptr;
    CFlow m_flow;
};

struct CRawRegionFixture : public ::testing::Test {
    void SetUp() override {
        SetFileSpecSeparator('/');
        SetStreamFactory(new CStreamFactoryPC());
        SetCameraPreferences(&preferences);
        SetDebugManager(&debug);
        // The noise reduction is the development's own business; the region is what counts here.
        debug.SetKey(u"noNr", 1, false);
        TDetailView::SetDetailBufferSize(400, 80);
        TDetailView::SetThreadedDetail(false);
        capture = WriteCaptureFile("detail-region.ruv");
        link.m_data = &data;
        link.m_camera = &camera;
        link.m_flow.m_file = capture;
        tools.SetTool(CToolManager::kCropTool, new CToolHandler(nullptr, QCursor(), nullptr));
        preview = std::make_unique<CPreview>(&link);
        preview->SetToolManager(&tools);
        preview->resize(640, 480);
        links = new CDetailWindowLinks(preview.get());
        window = std::make_unique<TDetailWindow>(&tools, preview.get(), links->GetHost());
        links->Attach(*window);
        window->OnInitDialog();
        window->resize(260, 240);
        window->show();
        window->LayoutViews();
        QApplication::processEvents();
    }
    void TearDown() override {
        window.reset();
        preview.reset();
        TDetailView::SetThreadedDetail(true);
        SetDebugManager(nullptr);
        SetCameraPreferences(nullptr);
        SetStreamFactory(nullptr);
    }

    // The region's values developed directly by the crop development with the file's stored
    // gains, 2 to the power of the EV and nothing else set.
    // The region developed with `factor` as the request's factor.
    std::vector<std::uint16_t> DevelopDirectly(const CXRect& region, double factor) {
        CRawImageFile raw(capture);
        CRawCropDevelopment development(1);
        SCropDevelopRequest request;
        request.crop = region;
        for (int c = 0; c < 3; ++c)
            request.colour[c] = kStoredGains[c];
        request.factor = factor;
        std::vector<std::uint16_t> values(static_cast<std::size_t>(region.m_right - region.m_left) *
                                          (region.m_bottom - region.m_top) * 3);
        EXPECT_TRUE(DevelopCaptureCropSingle(values.data(), &raw, request, development));
        return values;
    }

    CCameraPreferences preferences;
    CDebugManager debug;
    CTestCamera camera;
    CFileSpec capture;
    CCaptureImageData data;
    CWindowLink link;
    CToolManager tools;
    std::unique_ptr<CPreview> preview;
    CDetailWindowLinks* links = nullptr;
    std::unique_ptr<TDetailWindow> window;
};

TEST_F(CRawRegionFixture, TheCurrentCaptureFileIsFoundWithItsDevelopedSizeAndGains) {
    IDetailViewHost& host = *links->GetHost();
    CDetailRawFile file;
    ASSERT_TRUE(host.FindCurrentRawFile(file));
    EXPECT_EQ(file.width, kDevelopedWidth);
    EXPECT_EQ(file.height, kDevelopedHeight);
    EXPECT_EQ(file.kind, 1);
    EXPECT_TRUE(file.cameraCapture);
    EXPECT_EQ(file.spec.GetName(), "detail-region.ruv");
    for (int c = 0; c < 3; ++c)
        EXPECT_FLOAT_EQ(file.captureGains[c], kStoredGains[c]) << c;

    // No current file, or one that has gone from the disk: nothing to develop from.
    CFileSpec gone = capture;
    gone.SetName("detail-region-gone.ruv");
    for (const CFileSpec& current : {CFileSpec(), gone}) {
        link.m_flow.m_file = current;
        CDetailRawFile none;
        EXPECT_FALSE(host.FindCurrentRawFile(none)) << current.GetName();
    }
}

TEST_F(CRawRegionFixture, AViewDevelopsItsRegionAsTheCropDevelopmentDoes) {
    TDetailView* view = window->GetView(0);
    ASSERT_NE(view, nullptr);
    data.m_correction.m_ev = 0.5;
    // The region around a centre right of and below the middle, one view wide and high at the
    // description's 100 %.
    view->SetCentre(0.55, 0.6);
    double centreX = 0, centreY = 0;
    view->GetCentre(centreX, centreY);
    ASSERT_EQ(view->UpdatePreview(nullptr), -1);
    EXPECT_TRUE(view->IsImageValid());
    const QSize size = view->GetViewSize();
    ASSERT_GT(size.width(), 16);
    ASSERT_LT(size.width(), kDevelopedWidth);
    const int left = RoundToInt(static_cast<float>(kDevelopedWidth * centreX)) - size.width() / 2;
    const int top = RoundToInt(static_cast<float>(kDevelopedHeight * centreY)) - size.height() / 2;
    ASSERT_GT(left, 0) << centreX << " " << centreY << " " << size.width() << "x" << size.height();
    ASSERT_GT(top, 0);
    const CXRect region(left, top, left + size.width(), top + size.height());
    // The correction's EV is a linear factor: the region is developed at half the exposure,
    // and the view holds it on the correction's 14 bits.
    std::vector<std::uint16_t> expected = DevelopDirectly(region, 0.5);
    for (std::uint16_t& value : expected)
        value = static_cast<std::uint16_t>(value >> 2);

    CStream* source = view->GetSourceBuffer();
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->GetLength(), static_cast<int>(expected.size() * 2));
    std::vector<std::uint16_t> developed(expected.size());
    source->Seek(0);
    ASSERT_EQ(ReadShortArray(source, reinterpret_cast<std::int16_t*>(developed.data()),
                             static_cast<unsigned>(developed.size())),
              developed.size());
    EXPECT_EQ(developed, expected);
    // The EV reached the development: the region developed at the full exposure differs.
    std::vector<std::uint16_t> full = DevelopDirectly(region, 1.0);
    for (std::uint16_t& value : full)
        value = static_cast<std::uint16_t>(value >> 2);
    EXPECT_NE(developed, full);
}

TEST_F(CRawRegionFixture, TheCameraRefusesRegionsItCannotFillAndOtherModes) {
    CRawImageFile raw(capture);
    CRawCropDevelopment development(1);
    std::vector<std::uint16_t> memory(64 * 64 * 3, 0xABCD);
    const float gains[3] = {1, 1, 1};
    struct Case {
        const char* name;
        CXRect region;
        int mode;
    } cases[] = {
        // An empty region would ask for the whole capture, far more than the memory holds.
        {"empty", CXRect(0, 0, 0, 0), 2},
        {"past the right edge", CXRect(kDevelopedWidth - 10, 0, kDevelopedWidth + 10, 20), 2},
        {"above the top", CXRect(0, -4, 20, 16), 2},
        {"another mode", CXRect(0, 0, 20, 20), 1},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(camera.DevelopRawRegion(development, memory.data(), &raw, c.mode, 0, 6, 0, 0, 0, c.region, gains,
                                             0.0))
            << c.name;
        EXPECT_EQ(memory.front(), 0xABCD) << c.name;
    }
    EXPECT_TRUE(camera.DevelopRawRegion(development, memory.data(), &raw, 2, 0, 6, 0, 0, 0, CXRect(0, 0, 64, 64), gains,
                                        0.0));
    // Without a current camera the window develops nothing.
    link.m_camera = nullptr;
    CDetailRawFile file;
    ASSERT_TRUE(links->GetHost()->FindCurrentRawFile(file));
    CDetailRawParams params;
    EXPECT_FALSE(links->GetHost()->DevelopRawRegion(memory.data(), file, params, CRect(0, 0, 8, 8), gains));
}

} // namespace detail_raw_region_test

namespace detail_raw_region_test {

// The region a view develops from raw already carries the white balance and the exposure:
// its correction for display leaves the camera's pixel correction out, on the direct road and
// the thread's alike, and the correction's flag is as it was afterwards.
TEST_F(CRawRegionFixture, ADevelopedRegionIsCorrectedWithoutThePixelCorrection) {
    const auto corrected = [&](bool threaded) {
        TDetailView* view = window->GetView(0);
        view->SetCentre(0.5, 0.5);
        TDetailView::SetThreadedDetail(threaded);
        if (threaded) {
            view->BeginFeedbackThread(nullptr, 2);
            view->KillFeedbackThread(0, false);
            QApplication::processEvents();
        } else {
            EXPECT_EQ(view->UpdatePreview(nullptr), -1);
        }
        TDetailView::SetThreadedDetail(false);
        CStream* buffer = view->GetCorrectedBuffer();
        std::vector<std::uint16_t> values(static_cast<std::size_t>(buffer->GetLength()) / 2);
        buffer->Seek(0);
        ReadShortArray(buffer, reinterpret_cast<std::int16_t*>(values.data()), static_cast<unsigned>(values.size()));
        return values;
    };
    data.PrepareCorrection();
    const std::vector<std::uint16_t> without = corrected(false);
    ASSERT_FALSE(without.empty());
    CCameraPixelCorrection pixelCorrection(0, 0);
    pixelCorrection.SetGains(2.0, 1.0, 1.5);
    data.SetCameraPixelCorrection(&pixelCorrection);
    data.SetCameraPixelCorrectionEnabled(true);
    for (const bool threaded : {false, true}) {
        data.PrepareCorrection();
        ASSERT_EQ(pixelCorrection.GetFlag(), 1);
        EXPECT_EQ(corrected(threaded), without) << threaded;
        EXPECT_EQ(pixelCorrection.GetFlag(), 1) << threaded;
    }
    data.SetCameraPixelCorrection(nullptr);
}

} // namespace detail_raw_region_test
