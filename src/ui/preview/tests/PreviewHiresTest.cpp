// The preview's high-resolution path: the mode's refusal on systems without it, the capture
// rectangle's minimum width, the waiting flag and the restart of an awaited result.
#include <gtest/gtest.h>

#include <memory>

#include <QImage>
#include <QPainter>

#include "core/DebugSettings.h"
#include "core/WindowsVersion.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "ui/preview/Preview.h"
#include "ui/preview/tests/PreviewTestSupport.h"
#include "ui/preview/tests/SourcedImageData.h"

namespace {

class CCaptureControls : public IPreviewWindowControls {
public:
    bool RenderCapture(const CRect& rect, int a, int b, CImageDIB&) override {
        m_rects.push_back(rect);
        m_args.emplace_back(a, b);
        return true;
    }
    std::vector<CRect> m_rects;
    std::vector<std::pair<int, int>> m_args;
};

// Records the areas the paint hands to the converter itself.
class CAskedConverter : public CImageConverterOffscreenPC {
public:
    CAskedConverter() : CImageConverterOffscreenPC(nullptr) {}
    void RenderLines(const CXRect& rect) override { m_rects.push_back(rect); }
    std::uint16_t GetRowBytes() const { return m_rowBytes; }
    const std::uint8_t* GetDestination() const { return m_destination; }
    std::vector<CXRect> m_rects;
};

// Sets the diagnostic redraw method for one test and puts back 0.
struct CRedrawMethodPin {
    explicit CRedrawMethodPin(int method) { GetDebugSettings()->m_HiresRedrawMethod = static_cast<std::int16_t>(method); }
    ~CRedrawMethodPin() { GetDebugSettings()->m_HiresRedrawMethod = 0; }
};

// Restores the system version the process found.
struct CVersionPin {
    CVersionPin(const char* name, int id) { SetWindowsVersionCache(name, id); }
    ~CVersionPin() { ResetWindowsVersionCache(); }
};

TEST(PreviewHiresTest, TheModeIsRefusedOnSystemsWithoutThePath) {
    CFakePreviewWindow window;
    CPreview view(&window);
    {
        CVersionPin pin("Windows 98 SE", 6);
        view.SetHiresMode(true);
        EXPECT_FALSE(view.IsHiresMode());
    }
    CVersionPin pin("Windows 10", 10);
    // The debug settings' simulation of the old system refuses it too.
    CDebugSettings* debug = GetDebugSettings();
    debug->m_SimulateWin98SE = true;
    view.SetHiresMode(true);
    EXPECT_FALSE(view.IsHiresMode());
    debug->m_SimulateWin98SE = false;
    view.SetHiresMode(true);
    EXPECT_TRUE(view.IsHiresMode());
    view.SetHiresMode(false);
    EXPECT_FALSE(view.IsHiresMode());
}

TEST(PreviewHiresTest, ACaptureRectangleIsRenderedAtLeastSixteenPixelsWide) {
    CFakePreviewWindow window;
    CPreview view(&window);
    CCaptureControls controls;
    CPreviewNeighbours neighbours;
    neighbours.windowControls = &controls;
    view.SetNeighbours(neighbours);
    struct Case {
        CRect rect;
        int left, right;
    };
    const Case cases[] = {{CRect(3, 10, 8, 30), 3, 19}, {CRect(40, 10, 45, 30), 29, 45}, {CRect(40, 10, 80, 30), 40, 80}};
    for (const Case& c : cases) {
        ASSERT_TRUE(view.RenderCaptureRect(c.rect, 7, 9));
        EXPECT_EQ(controls.m_rects.back(), CRect(c.left, 10, c.right, 30)) << c.rect.left;
    }
    EXPECT_EQ(controls.m_args.back(), std::make_pair(7, 9));
}

TEST(PreviewHiresTest, TheWaitingFlagNeedsTheActivePathUnlessForced) {
    CFakePreviewWindow window;
    CPreview view(&window);
    EXPECT_FALSE(view.SetWaitHiresResult(true, false));
    EXPECT_FALSE(view.IsWaitingForHiresResult());
    EXPECT_TRUE(view.SetWaitHiresResult(true, true));
    EXPECT_TRUE(view.IsWaitingForHiresResult());
    // Off the path nothing is restarted.
    EXPECT_FALSE(view.NeedHiresUpdate());
    EXPECT_FALSE(view.CheckOffscreen());
    EXPECT_TRUE(view.SetWaitHiresResult(false, false));
    EXPECT_FALSE(view.IsWaitingForHiresResult());
}

// The diagnostic redraw methods of the high-resolution paint: 6 renders what is not valid yet
// from the capture at once, 7 hands the area to the converter; neither asks the buffer
// handler, and the idle-time driver stays out of the way while one is chosen.
TEST(PreviewHiresTest, DiagnosticRedrawMethodsBypassTheBufferHandler) {
    CVersionPin pin("Windows 10", 10);
    struct Case {
        int method;
        bool validBefore;
        int handlerAsks, converterAsks, captureRenders;
    };
    const Case cases[] = {{0, false, 1, 0, 0}, {6, false, 0, 0, 1}, {6, true, 0, 0, 0}, {7, false, 0, 1, 0}};
    for (const Case& c : cases) {
        CRedrawMethodPin method(c.method);
        CFakePreviewWindow window;
        CPreview view(&window);
        CCaptureControls controls;
        CPreviewNeighbours neighbours;
        neighbours.windowControls = &controls;
        view.SetNeighbours(neighbours);
        view.resize(400, 300);
        view.SetScrollSizes(800, 600);
        view.m_rcImage = CRect(0, 0, 800, 600);
        auto handler = std::make_shared<CRecordingBufferHandler>();
        auto converter = std::make_shared<CAskedConverter>();
        converter->SetDestination(CXRect(0, 0, 800, 600), 0, nullptr, nullptr);
        converter->SetSource(CXRect(0, 0, 800, 600), nullptr);
        view.SetHiresObjects(converter, handler);
        ASSERT_TRUE(view.m_ImageDIB.SetSize(800, 600));
        view.SetOffscreenRect(CRect(0, 0, 100, 75));
        view.m_bHasImage = true;
        view.m_bHiresMode = true;
        ASSERT_TRUE(view.IsHiresActive());
        if (c.validBefore)
            view.AddValidRect(CRect(0, 0, 800, 600));
        QImage canvas(400, 300, QImage::Format_RGB32);
        QPainter painter(&canvas);
        view.OnDraw(&painter, CRect(10, 10, 15, 15));
        EXPECT_EQ(static_cast<int>(handler->m_requests.size()), c.handlerAsks) << c.method;
        EXPECT_EQ(static_cast<int>(converter->m_rects.size()), c.converterAsks) << c.method;
        EXPECT_EQ(static_cast<int>(controls.m_rects.size()), c.captureRenders) << c.method;
        if (c.converterAsks) {
            EXPECT_EQ(converter->m_rects[0], CXRect(10, 10, 26, 26));
        }
        if (c.captureRenders) {
            EXPECT_EQ(controls.m_rects[0], CRect(10, 10, 26, 26));
        }
        handler->m_requests.clear();
        view.CheckOffscreen();
        EXPECT_EQ(handler->m_requests.empty(), c.method != 0) << c.method;
    }
}

// The destination takes the turned picture's sides: after a quarter turn of an 800 x 600
// source its rows are 600 pixels long and there are 800 of them, and the off-screen picture
// it writes into holds all of them (sized by the unturned sides, the rows would run past its
// end).
TEST(PreviewHiresTest, TheDestinationOfATurnedPictureHasTheTurnedSides) {
    CVersionPin pin("Windows 10", 10);
    const struct {
        int rotation, width, height;
    } cases[] = {{0, 800, 600}, {90, 600, 800}, {180, 800, 600}, {270, 600, 800}};
    for (const auto& c : cases) {
        TSourcedImageData<> data;
        data.m_description.m_rotation = static_cast<std::int16_t>(c.rotation);
        CFakePreviewWindow window;
        window.m_data = &data;
        CPreview view(&window);
        view.resize(400, 300);
        view.SetScrollSizes(c.width, c.height);
        auto handler = std::make_shared<CRecordingBufferHandler>();
        auto converter = std::make_shared<CAskedConverter>();
        converter->SetSource(CXRect(0, 0, 800, 600), nullptr);
        view.SetHiresObjects(converter, handler);
        ASSERT_TRUE(view.m_ImageDIB.SetSize(800, 600));
        view.SetOffscreenRect(CRect(0, 0, c.width / 8, c.height / 8));
        view.m_bHasImage = true;
        view.m_bHiresMode = true;
        ASSERT_TRUE(view.IsHiresActive()) << c.rotation;
        view.UpdateHiresDestination();
        EXPECT_EQ(converter->GetImageRect(), CXRect(0, 0, c.width, c.height)) << c.rotation;
        EXPECT_EQ(view.m_ImageDIB.GetWidth(), c.width) << c.rotation;
        EXPECT_EQ(view.m_ImageDIB.GetHeight(), c.height) << c.rotation;
        EXPECT_EQ(converter->GetDestination(), view.m_ImageDIB.GetPixels()) << c.rotation;
        EXPECT_EQ(converter->GetRowBytes(), view.m_ImageDIB.GetRowBytes()) << c.rotation;
        EXPECT_GE(view.m_ImageDIB.GetUsedBytes(),
                  static_cast<std::uint64_t>(converter->GetRowBytes()) * c.height)
            << c.rotation;
        view.SetHiresObjects(nullptr, nullptr);
    }
}

// The rotation command's half turn of the high-resolution picture turns what is shown at
// once, in place: the top-left pixel shows what the bottom-right one showed.
TEST(PreviewHiresTest, AHalfTurnTurnsTheShownPictureInPlace) {
    CVersionPin pin("Windows 10", 10);
    CFakePreviewWindow window;
    CPreview view(&window);
    view.resize(400, 300);
    view.SetScrollSizes(80, 60);
    view.m_rcImage = CRect(0, 0, 80, 60);
    auto handler = std::make_shared<CRecordingBufferHandler>();
    auto converter = std::make_shared<CAskedConverter>();
    converter->SetSource(CXRect(0, 0, 80, 60), nullptr);
    view.SetHiresObjects(converter, handler);
    ASSERT_TRUE(view.m_ImageDIB.SetSize(80, 60));
    ASSERT_TRUE(view.m_ShadowImageDIB.SetSize(80, 60));
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            std::uint8_t* p = view.m_ImageDIB.GetPixels() + (y * 80 + x) * 4;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
        }
    view.SetOffscreenRect(CRect(0, 0, 10, 8));
    view.m_bHasImage = true;
    view.m_bHiresMode = true;
    ASSERT_TRUE(view.IsHiresActive());
    view.m_bSkipRotateRedraw = true;
    view.RotateHiresImage(180);
    const std::uint8_t* first = view.m_ImageDIB.GetPixels();
    EXPECT_EQ(first[0], 79);
    EXPECT_EQ(first[1], 59);
    const std::uint8_t* last = first + (59 * 80 + 79) * 4;
    EXPECT_EQ(last[0], 0);
    EXPECT_EQ(last[1], 0);
    EXPECT_FALSE(view.m_bSkipRotateRedraw);
    view.SetHiresObjects(nullptr, nullptr);
}

// A new image rectangle marks the detail views for a refresh.
TEST(PreviewHiresTest, RefreshingTheImageRectMarksTheDetailViews) {
    CFakePreviewWindow window;
    CPreview view(&window);
    CFakeDetailWindow detail;
    CPreviewNeighbours neighbours;
    neighbours.detailWindow = &detail;
    view.SetNeighbours(neighbours);
    view.RefreshImageRect();
    EXPECT_TRUE(detail.m_marked);
    EXPECT_TRUE(view.m_bDetailRefresh);
}

} // namespace
