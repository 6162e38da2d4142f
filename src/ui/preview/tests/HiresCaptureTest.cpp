// A camera capture file shown at full resolution: the preview develops the whole capture in
// the background through the current camera and the crop development, hands the picture to
// its renderer as the source, and the idle driver draws the visible area from it; a flush (what
// a switch to another file and a clear do) stops the development and takes the source away.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <QApplication>
#include <QScrollBar>

#include "camera/capture/CaptureDevelopment.h"
#include "core/AppState.h"
#include "ui/preview/BufferHandlerPC.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
#include "core/WindowsVersion.h"
#include "core/XRect.h"
#include "raw/develop/RawCropDevelopment.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "ui/preview/HiresCaptureDevelopment.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewPickTools.h"
#include "ui/preview/tests/CaptureFileSupport.h"
#include "ui/preview/tests/PreviewTestSupport.h"
#include "ui/preview/tests/SourcedImageData.h"

namespace hires_capture_test {

using namespace capture_file_support;

// A renderer that paints the top byte of each channel of its source, so that the picture on
// screen shows exactly what the renderer read; without a source it renders and answers
// nothing, as the real one does.
class CSourceCopyRenderer : public CImageConverterOffscreenPC {
public:
    CSourceCopyRenderer() : CImageConverterOffscreenPC(nullptr) {}
    void RenderLines(const CXRect& rect) override {
        {
            CRenderScope scope(this);
            if (m_source == nullptr || m_destination == nullptr)
                return;
            const CXRect image = GetImageRect();
            const int width = m_viewRect.m_right - m_viewRect.m_left;
            for (int y = std::max(rect.m_top, image.m_top); y < std::min(rect.m_bottom, image.m_bottom); ++y)
                for (int x = std::max(rect.m_left, image.m_left); x < std::min(rect.m_right, image.m_right); ++x) {
                    const std::uint16_t* s = m_source + (static_cast<std::size_t>(y) * width + x) * 3;
                    std::uint8_t* d = m_destination + static_cast<std::size_t>(y - image.m_top) * m_rowBytes +
                                      static_cast<std::size_t>(x - image.m_left) * 4;
                    d[0] = static_cast<std::uint8_t>(s[0] >> 8);
                    d[1] = static_cast<std::uint8_t>(s[1] >> 8);
                    d[2] = static_cast<std::uint8_t>(s[2] >> 8);
                }
        }
        CThreadMessage done(rect.GetStoredVersion(), rect.m_left, rect.m_top, rect.m_right, rect.m_bottom);
        GetReplyQueue()->PutMessage(&done);
    }
    const std::uint16_t* GetSource() const { return m_source; }
};

class CCameraWindow : public CFakePreviewWindow {
public:
    int GetOpenFileKind() override { return m_kind; }
    CCamera* GetCurrentCameraObject() override { return m_camera; }
    bool IsCameraMode() override { return m_cameraMode; }
    int m_kind = 1;
    CCamera* m_camera = nullptr;
    bool m_cameraMode = false;
};

// The read-out rows the preview hands to the colour info window.
class CReadoutColorInfo : public IPreviewColorInfo {
public:
    void RefreshMeasuringPoints() override {}
    void UpdateReadout(QPoint, QSize, const std::uint16_t* source, const std::uint16_t*) override {
        m_source = {source[0], source[1], source[2]};
    }
    std::array<std::uint16_t, 3> m_source{};
};

class HiresCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetFileSpecSeparator('/');
        SetStreamFactory(new CStreamFactoryPC());
        SetCameraPreferences(&preferences);
        SetDebugManager(&debug);
        // The noise reduction is the development's own business; the picture is what counts.
        debug.SetKey(u"noNr", 1, false);
        SetWindowsVersionCache("Windows 10", 10);
        capture = WriteCaptureFile("hires-capture.ruv");
        flow.m_file = capture;
        window.m_data = &data;
        window.m_flow = &flow;
        window.m_deviceType = 1;
        window.m_camera = &camera;
        view = std::make_unique<CPreview>(&window);
        view->resize(200, 150);
        view->show();
        renderer = std::make_shared<CSourceCopyRenderer>();
        handler = std::make_shared<CBufferHandlerPC>(renderer.get());
        handler->CreateQueues();
        handler->StartWorker();
        view->SetHiresObjects(renderer, handler);
        view->m_szHiresSource = QSize(kDevelopedWidth, kDevelopedHeight);
        view->SetOffscreenRect(CRect(0, 0, kDevelopedWidth / 4, kDevelopedHeight / 4));
        view->SetScrollSizes(kDevelopedWidth, kDevelopedHeight);
        view->m_rcImage = CRect(0, 0, kDevelopedWidth, kDevelopedHeight);
        view->SetHiresMode(true);
        ASSERT_TRUE(view->IsHiresActive());
        view->UpdateHiresDestination();
    }
    void TearDown() override {
        if (view) {
            view->FlushHiresBuffer();
            view->SetHiresObjects(nullptr, nullptr);
        }
        handler.reset();
        view.reset();
        ResetWindowsVersionCache();
        SetDebugManager(nullptr);
        SetCameraPreferences(nullptr);
        SetStreamFactory(nullptr);
    }

    // Idle rounds until the development is complete and the visible area has been drawn from
    // it (a failsafe bound, not a timing).
    bool DriveUntilDrawn(const CRect& visible) {
        for (int round = 0; round < 3000; ++round) {
            view->CheckOffscreen();
            if (view->IsHiresCaptureSourceSet() && view->IsRectValid(visible))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const CHiresCaptureDevelopment* development = view->GetHiresCaptureDevelopment();
        ADD_FAILURE() << "development " << (development ? "made" : "none") << " complete "
                      << (development && development->IsComplete()) << " failed "
                      << (development && development->HasFailed()) << " rows "
                      << (development ? development->GetRowsDone() : -1) << " source "
                      << view->IsHiresCaptureSourceSet() << " active " << view->IsHiresActive();
        return false;
    }

    // The rows [top, bottom) of the developed picture as the crop development gives the
    // whole-width band they were developed in, with the file's stored gains.
    // The band developed with `factor` as the request's factor.
    std::vector<std::uint16_t> DevelopBand(int top, int bottom, double factor) {
        CRawImageFile raw(capture);
        CRawCropDevelopment development(1);
        SCropDevelopRequest request;
        request.crop = CXRect(0, top, kDevelopedWidth, bottom);
        for (int c = 0; c < 3; ++c)
            request.colour[c] = kStoredGains[c];
        request.factor = factor;
        std::vector<std::uint16_t> values(static_cast<std::size_t>(kDevelopedWidth) * (bottom - top) * 3);
        EXPECT_TRUE(DevelopCaptureCropSingle(values.data(), &raw, request, development));
        return values;
    }

    CCameraPreferences preferences;
    CDebugManager debug;
    CTestCamera camera;
    CFileSpec capture;
    TSourcedImageData<> data;
    CCurrentFileFlow flow;
    CCameraWindow window;
    std::unique_ptr<CPreview> view;
    std::shared_ptr<CSourceCopyRenderer> renderer;
    std::shared_ptr<CBufferHandlerPC> handler;
};

TEST_F(HiresCaptureTest, TheVisibleAreaShowsTheDevelopedCapture) {
    // The correction's EV is a linear factor: the capture is developed at half the exposure.
    data.m_correction.m_ev = 0.5;
    // Scrolled to an area that crosses development bands.
    view->horizontalScrollBar()->setValue(100);
    view->verticalScrollBar()->setValue(300);
    const CRect visible = view->GetVisibleRect();
    ASSERT_EQ(visible.left, 100);
    ASSERT_EQ(visible.top, 300);
    ASSERT_GT(visible.Height(), CHiresCaptureDevelopment::kBandRows);
    ASSERT_TRUE(DriveUntilDrawn(visible));

    const CHiresCaptureDevelopment* development = view->GetHiresCaptureDevelopment();
    ASSERT_NE(development, nullptr);
    EXPECT_TRUE(development->IsComplete());
    EXPECT_EQ(development->GetWidth(), kDevelopedWidth);
    EXPECT_EQ(development->GetHeight(), kDevelopedHeight);
    EXPECT_EQ(renderer->GetSource(), development->GetPixels());

    // The whole picture is the crop development's, band by band.
    const std::uint16_t* pixels = development->GetPixels();
    const std::size_t rowValues = static_cast<std::size_t>(kDevelopedWidth) * 3;
    for (int top = 0; top < kDevelopedHeight; top += CHiresCaptureDevelopment::kBandRows) {
        const int bottom = std::min(top + CHiresCaptureDevelopment::kBandRows, kDevelopedHeight);
        const std::vector<std::uint16_t> band = DevelopBand(top, bottom, 0.5);
        ASSERT_TRUE(std::equal(band.begin(), band.end(), pixels + top * rowValues)) << "band at " << top;
    }
    // No seam where two bands meet: rows across a band edge developed in one piece are the
    // same.
    {
        const int edge = 5 * CHiresCaptureDevelopment::kBandRows;
        CRawImageFile raw(capture);
        CRawCropDevelopment whole(1);
        SCropDevelopRequest request;
        request.crop = CXRect(0, edge - 16, kDevelopedWidth, edge + 16);
        for (int c = 0; c < 3; ++c)
            request.colour[c] = kStoredGains[c];
        request.factor = 0.5;
        std::vector<std::uint16_t> across(rowValues * 32);
        ASSERT_TRUE(DevelopCaptureCropSingle(across.data(), &raw, request, whole));
        EXPECT_TRUE(std::equal(across.begin(), across.end(), pixels + (edge - 16) * rowValues));
    }
    // The EV reached the development: the full exposure gives another picture.
    const std::vector<std::uint16_t> darker = DevelopBand(0, CHiresCaptureDevelopment::kBandRows, 1.0);
    EXPECT_FALSE(std::equal(darker.begin(), darker.end(), pixels));

    // What the person sees: every visible pixel is the developed one.
    auto wrongPixels = [&](const std::uint16_t* developed) {
        const CPreviewImageDIB& picture = view->GetImageDIB();
        int wrong = 0;
        for (int y = visible.top; y < visible.bottom; ++y)
            for (int x = visible.left; x < visible.right; ++x) {
                const std::uint16_t* s = developed + y * rowValues + x * 3;
                const std::uint8_t* p =
                    picture.GetPixels() + static_cast<std::size_t>(y) * picture.GetRowBytes() + x * 4;
                wrong += p[0] != (s[0] >> 8) || p[1] != (s[1] >> 8) || p[2] != (s[2] >> 8);
            }
        return wrong;
    };
    EXPECT_EQ(wrongPixels(pixels), 0);

    // A new exposure develops the capture again, and the renderer reads the new picture.
    data.m_correction.m_ev = -0.5;
    view->CheckOffscreen();
    EXPECT_FALSE(view->IsHiresCaptureSourceSet());
    ASSERT_TRUE(DriveUntilDrawn(visible));
    EXPECT_EQ(view->GetHiresCaptureDevelopment()->GetParams().ev, -0.5);
    EXPECT_TRUE(std::equal(darker.begin(), darker.end(), view->GetHiresCaptureDevelopment()->GetPixels()));
    EXPECT_EQ(wrongPixels(view->GetHiresCaptureDevelopment()->GetPixels()), 0);
}

TEST_F(HiresCaptureTest, ANewLayoutKeepsTheDevelopedPictureAsTheRenderersSource) {
    // A new layout (a turn, a resized window) gives a camera's renderer the capture's preview
    // size; while the developed picture is the source, the renderer goes on reading it with
    // its own extent (the preview's would read its rows at the wrong length).
    flow.m_previewWidth = kDevelopedWidth / 4;
    flow.m_previewHeight = kDevelopedHeight / 4;
    const CRect visible = view->GetVisibleRect();
    ASSERT_TRUE(DriveUntilDrawn(visible));
    const CHiresCaptureDevelopment* development = view->GetHiresCaptureDevelopment();
    auto extent = [&] {
        const CXRect r = renderer->GetViewRect();
        return std::array<int, 4>{r.m_left, r.m_top, r.m_right, r.m_bottom};
    };
    view->RecalcLayout(true);
    EXPECT_EQ(extent(), (std::array<int, 4>{0, 0, kDevelopedWidth, kDevelopedHeight}));
    EXPECT_EQ(renderer->GetSource(), development->GetPixels());
    // Without the developed picture the preview size is the source's again.
    view->FlushHiresBuffer();
    view->RecalcLayout(true);
    EXPECT_EQ(extent(), (std::array<int, 4>{0, 0, kDevelopedWidth / 4, kDevelopedHeight / 4}));
}

TEST_F(HiresCaptureTest, AFlushStopsTheDevelopmentAndTakesTheSourceAway) {
    // Stopped while it runs: the worker has ended when the flush returns.
    ASSERT_TRUE(view->StartHiresCaptureDevelopment());
    const CHiresCaptureDevelopment* development = view->GetHiresCaptureDevelopment();
    ASSERT_NE(development, nullptr);
    view->FlushHiresBuffer();
    EXPECT_FALSE(development->IsRunning());
    const int rows = development->GetRowsDone();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(development->GetRowsDone(), rows);

    // Once shown, a flush takes the picture away from the renderer.
    const CRect visible = view->GetVisibleRect();
    ASSERT_TRUE(DriveUntilDrawn(visible));
    EXPECT_NE(renderer->GetSource(), nullptr);
    view->FlushHiresBuffer();
    EXPECT_FALSE(view->IsHiresCaptureSourceSet());
    EXPECT_EQ(renderer->GetSource(), nullptr);

    // Another file: the idle driver develops that one instead; a scan, no camera or no
    // current file start nothing.
    const CFileSpec second = WriteCaptureFile("hires-capture-2.ruv");
    flow.m_file = second;
    ASSERT_TRUE(DriveUntilDrawn(visible));
    EXPECT_EQ(view->GetHiresCaptureDevelopment()->GetFileSpec().GetName(), "hires-capture-2.ruv");
    struct Case {
        const char* name;
        int kind;
        bool camera;
        bool file;
    } cases[] = {{"scan", 0, true, true}, {"no camera", 1, false, true}, {"no file", 1, true, false}};
    for (const Case& c : cases) {
        view->FlushHiresBuffer();
        window.m_kind = c.kind;
        window.m_camera = c.camera ? &camera : nullptr;
        flow.m_file = c.file ? capture : CFileSpec();
        for (int round = 0; round < 5; ++round)
            view->CheckOffscreen();
        EXPECT_FALSE(view->GetHiresCaptureDevelopment()->IsRunning()) << c.name;
        EXPECT_FALSE(view->GetHiresCaptureDevelopment()->IsComplete()) << c.name;
        EXPECT_FALSE(view->IsHiresCaptureSourceSet()) << c.name;
    }

    // Closing the preview while a capture is developed ends the worker before what it uses.
    window.m_kind = 1;
    window.m_camera = &camera;
    flow.m_file = capture;
    ASSERT_TRUE(view->StartHiresCaptureDevelopment());
    view.reset();
}

TEST_F(HiresCaptureTest, TheSamplersReadTheDevelopedCaptureOnACameraImage) {
    ASSERT_TRUE(DriveUntilDrawn(view->GetVisibleRect()));
    const CHiresCaptureDevelopment* development = view->GetHiresCaptureDevelopment();
    CReadoutColorInfo info;
    CPreviewNeighbours neighbours = view->GetNeighbours();
    neighbours.colorInfo = &info;
    view->SetNeighbours(neighbours);
    view->m_bHasImage = true;
    const int radius = std::max(view->GetDrawSettings().pickerSize, 0);
    const QPoint at(kDevelopedWidth / 3, kDevelopedHeight / 5);
    // What the image data's sampler reads at a position from the full image, and from the
    // preview's own pixels.
    const auto sample = [&](QPoint p, bool full) {
        std::array<std::uint16_t, 3> rgb{};
        data.SamplePixel(rgb[1], rgb[2], false, radius, p.x(), p.y(), kDevelopedWidth, kDevelopedHeight, rgb[0],
                         full ? development->GetPixels() : nullptr, full ? development->GetWidth() : 0,
                         full ? development->GetHeight() : 0);
        return rgb;
    };
    ASSERT_NE(sample(at, true), sample(at, false));
    // The pixel read-out: the full image only on a camera image.
    for (const bool cameraMode : {false, true}) {
        window.m_cameraMode = cameraMode;
        view->ShowPixelInfo(nullptr, at.x(), at.y());
        EXPECT_EQ(info.m_source, sample(at, cameraMode)) << cameraMode;
    }
    // The highlight picker on a camera image takes the full image's colour.
    CCorrPickToolHandler picker(QCursor(), view.get(), nullptr, CCorrPickToolHandler::kHighlightPick);
    const CImageCorrection before = data.m_correction;
    const QPoint click = at - view->GetScrollPosition() - QPoint(1, 1);
    picker.OnLButtonDown(0, click);
    const CImageCorrection picked = data.m_correction;
    data.m_correction = before;
    const std::array<std::uint16_t, 3> full = sample(at, true);
    picker.ApplyPickedColor(full[0], full[1], full[2]);
    EXPECT_TRUE(std::equal(picked.m_highlight, picked.m_highlight + 4, data.m_correction.m_highlight));
    data.m_correction = before;
}

} // namespace hires_capture_test
