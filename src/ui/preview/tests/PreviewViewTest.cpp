// The view's fresh state and its coordinates: reduction factor, view and off-screen
// rectangles, the fit of the scroll sizes and the high-resolution area requests.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "ui/preview/Preview.h"
#include "ui/preview/tests/CaptureFileSupport.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

TEST(PreviewViewTest, AFreshViewHoldsTheInitialState) {
    CPreview view;
    EXPECT_FLOAT_EQ(view.m_fZoom, 500.0f);
    EXPECT_EQ(view.GetTotalSize(), QSize(2000, 2000));
    EXPECT_EQ(view.m_rcImage, CRect(0, 0, 500, 500));
    EXPECT_EQ(view.m_rcLayout, CRect(0, 0, 3072, 2048));
    EXPECT_EQ(view.m_rcOffscreen, CRect(0, 0, 0, 0));
    EXPECT_EQ(view.m_szImage, QSize(3072, 2048));
    EXPECT_EQ(view.m_szMaxGridCell, QSize(666, 666));
    EXPECT_EQ(view.m_ptLastPixel, QPoint(-7913, -7913));
    EXPECT_FALSE(view.m_bHasImage);
    EXPECT_TRUE(view.m_bShowCropTracker);
    EXPECT_TRUE(view.m_bRecordUpdates);
    EXPECT_EQ(view.m_nUpdateTimerId, -1);
    EXPECT_EQ(view.m_nOverlayOpacity, 100);
    EXPECT_FALSE(view.GetDoNotDraw());
    EXPECT_EQ(view.m_pCropTracker, nullptr);
    EXPECT_EQ(view.GetUpdateThreadHandle(), nullptr);
    EXPECT_EQ(view.m_ImageDIB.m_crMaskColor, 0xF8F8F8u);
    EXPECT_EQ(view.m_ImageDIB.m_pOwnerView, &view);
}

TEST(PreviewViewTest, ReductionFactorAndReducedSize) {
    struct Case {
        int zoomedWidth;
        int sourceWidth;
        int factor;
        QSize reduced;
    };
    const Case cases[] = {
        {1000, 4500, 4, QSize(1125, 750)},
        {5000, 4500, 1, QSize(4500, 3000)},
        {1000, 1000, 1, QSize(1000, 666)},
    };
    for (const Case& c : cases) {
        CPreview view;
        view.SetScrollSizes(c.zoomedWidth, c.zoomedWidth * 2 / 3);
        view.m_szHiresSource = QSize(c.sourceWidth, c.sourceWidth * 2 / 3);
        EXPECT_EQ(view.GetReductionFactor(), c.factor) << c.zoomedWidth;
        int w = 0, h = 0;
        view.GetReducedImageSize(w, h);
        EXPECT_EQ(QSize(w, h), c.reduced) << c.zoomedWidth;
    }
}

TEST(PreviewViewTest, ViewAndOffscreenRectanglesMapThroughTheConverterScale) {
    CPreview view;
    view.SetScrollSizes(1000, 800);
    // Without a converter a rectangle stays as it is.
    EXPECT_EQ(view.ViewToOffscreen(CRect(3, 5, 101, 67), false), CRect(3, 5, 101, 67));
    view.SetHiresObjects(ConverterOf(CXRect(0, 0, 1500, 1000), CXRect(0, 0, 1500, 1000)), nullptr);
    EXPECT_EQ(view.ViewToOffscreen(CRect(3, 5, 101, 67), false), CRect(5, 8, 152, 101));
    EXPECT_EQ(view.OffscreenToView(CRect(5, 8, 152, 101)), CRect(3, 5, 101, 67));
    ASSERT_TRUE(view.m_ImageDIB.SetSize(100, 80));
    EXPECT_EQ(view.ViewToOffscreen(CRect(3, 5, 101, 67), true), CRect(5, 8, 105, 88));
    EXPECT_EQ(view.GetOffscreenBoundsClipped(), CRect(0, 0, 100, 80));
}

TEST(PreviewViewTest, FitScrollSizesFitsTheOffscreenIntoTheClientArea) {
    CPreview view;
    view.resize(400, 400);
    view.m_rcOffscreen = CRect(0, 0, 800, 600);
    EXPECT_EQ(view.FitScrollSizes(nullptr), CRect(0, 0, 400, 300));
    EXPECT_EQ(view.GetTotalSize(), QSize(400, 300));
    EXPECT_EQ(view.m_szMaxGridCell, QSize(133, 100));
    // An empty off-screen rectangle comes back unchanged and fits nothing.
    view.m_rcOffscreen = CRect(0, 0, 0, 600);
    EXPECT_EQ(view.FitScrollSizes(nullptr), CRect(0, 0, 0, 600));
    EXPECT_EQ(view.GetTotalSize(), QSize(400, 300));
}

// With the fit-to-file setting a raw file is fitted at its own image size: a tall capture
// fitted into a wide client area keeps its own shape, not the off-screen picture's.
TEST(PreviewViewTest, FitScrollSizesFitsARawFileAtItsOwnSize) {
    SetFileSpecSeparator('/');
    SetStreamFactory(new CStreamFactoryPC());
    const CFileSpec spec = capture_file_support::WriteCaptureFile("fit-scroll-" + std::to_string(getpid()) + ".ruv");
    CRawImageFile raw(spec);
    std::uint32_t w = 0, h = 0;
    raw.GetImageSize(&w, &h);
    ASSERT_EQ(QSize(static_cast<int>(w), static_cast<int>(h)), QSize(344, 624));
    struct Case {
        bool fitToFile;
        CRect expected;
    };
    // 344 x 624 into 400 x 300: zoom min(401000 / 344, 301000 / 624) = 482.
    const Case cases[] = {{true, CRect(0, 0, 166, 301)}, {false, CRect(0, 0, 400, 300)}};
    for (const Case& c : cases) {
        CPreview view;
        view.resize(400, 400);
        view.m_rcOffscreen = CRect(0, 0, 800, 600);
        view.m_szImage = QSize(800, 600);
        view.m_bFitToFileSize = c.fitToFile;
        EXPECT_EQ(view.FitScrollSizes(&raw), c.expected) << c.fitToFile;
        EXPECT_EQ(view.GetTotalSize(), QSize(400, 300));
    }
    std::filesystem::remove(spec.GetFullPath());
}

TEST(PreviewViewTest, HiresAreasAreWidenedToSixteenAndHeldBackByTheStateBit) {
    CFakePreviewWindow window;
    CPreview view(&window);
    auto handler = std::make_shared<CRecordingBufferHandler>();
    view.SetHiresObjects(ConverterOf(CXRect(0, 0, 64, 40), CXRect(0, 0, 64, 40)), handler);
    struct Case {
        CRect area;
        CXRect asked;
    };
    const Case cases[] = {
        {CRect(3, 3, 8, 8), CXRect(3, 3, 19, 19)},
        // At the far edge the area moves inwards by the remainder, then is cut to the edge.
        {CRect(50, 30, 60, 40), CXRect(40, 20, 56, 36)},
        // Already a multiple of 16.
        {CRect(0, 0, 32, 16), CXRect(0, 0, 32, 16)},
        // Clipped to the converter's view first.
        {CRect(-10, -10, 6, 6), CXRect(0, 0, 16, 16)},
    };
    for (const Case& c : cases) {
        handler->m_requests.clear();
        EXPECT_TRUE(view.RequestHiresArea(c.area, true));
        ASSERT_EQ(handler->m_requests.size(), 1u);
        EXPECT_EQ(handler->m_requests[0], c.asked) << c.area.left << "," << c.area.top;
    }
    handler->m_requests.clear();
    window.m_state = kStateHiresFollowUp;
    EXPECT_FALSE(view.RequestHiresArea(CRect(3, 3, 8, 8), true));
    EXPECT_TRUE(handler->m_requests.empty());
    // Without a buffer handler nothing is asked either.
    window.m_state = 0;
    view.SetHiresObjects(view.m_pOffscreenConverter, nullptr);
    EXPECT_FALSE(view.RequestHiresArea(CRect(3, 3, 8, 8), true));
}

// A refused area with the shadow picture in use: while something the converter covers is
// still missing the title shows the working mark; once all of it is rendered the finished
// shadow picture is shown and the mark goes.
TEST(PreviewViewTest, ARefusedAreaSwapsInTheShadowOnlyWhenEverythingIsRendered) {
    for (const bool whole : {false, true}) {
        CFakePreviewWindow window;
        CPreview view(&window);
        auto handler = std::make_shared<CRecordingBufferHandler>();
        handler->m_answer = false;
        auto converter = ConverterOf(CXRect(0, 0, 64, 40), CXRect(0, 0, 64, 40));
        view.SetHiresObjects(converter, handler);
        view.SetScrollSizes(640, 400);
        view.SetOffscreenRect(CRect(0, 0, 64, 40));
        view.SetHiresMode(true);
        ASSERT_TRUE(view.IsHiresActive());
        ASSERT_TRUE(view.m_ImageDIB.SetSize(64, 40));
        ASSERT_TRUE(view.m_ShadowImageDIB.SetSize(64, 40));
        std::memset(view.m_ImageDIB.GetPixels(), 0x11, view.m_ImageDIB.GetUsedBytes());
        std::memset(view.m_ShadowImageDIB.GetPixels(), 0x77, view.m_ShadowImageDIB.GetUsedBytes());
        converter->m_shadowBuffer = true;
        handler->MarkDone(whole ? CXRect(0, 0, 64, 40) : CXRect(0, 0, 64, 20));
        view.SetDoNotDraw(true);

        EXPECT_FALSE(view.RequestHiresArea(CRect(0, 0, 16, 16), true));
        ASSERT_EQ(window.m_workingTitles.size(), 1u) << whole;
        EXPECT_EQ(window.m_workingTitles[0], !whole);
        EXPECT_EQ(view.GetDoNotDraw(), !whole);
        EXPECT_EQ(view.m_ImageDIB.GetPixels()[5], whole ? 0x77 : 0x11);
        EXPECT_EQ(converter->m_shadowBuffer, !whole);
    }
}

TEST(PreviewViewTest, OnDestroyReleasesOnlyAnUpdateLockTheCallerHolds) {
    CPreview view;
    EXPECT_FALSE(view.m_crPreviewUpdate.Unlock());
    view.m_crPreviewUpdate.Lock();
    EXPECT_TRUE(view.m_crPreviewUpdate.IsHeldByCaller());
    EXPECT_TRUE(view.m_crPreviewUpdate.Unlock());
    view.OnDestroy();
    EXPECT_FALSE(view.m_crPreviewUpdate.IsHeldByCaller());
}

TEST(PreviewViewTest, OnDestroyRevokesTheDropTargetOnce) {
    CPreview view;
    ASSERT_TRUE(view.acceptDrops());
    view.OnDestroy();
    EXPECT_FALSE(view.acceptDrops());
    EXPECT_TRUE(view.IsDropTargetReleased());
    // A registration after the release is left as it is by a second end.
    view.setAcceptDrops(true);
    view.OnDestroy();
    EXPECT_TRUE(view.acceptDrops());
}

// A window and capture flow that count what a change of the view's image flag refreshes.
class CImageFlagFlow : public CFakeCaptureFlow {
public:
    bool HasCurrentFile() override { return m_hasFile; }
    bool m_hasFile = false;
};

class CImageFlagWindow : public CFakePreviewWindow {
public:
    void UpdateOutputSize(bool refresh) override { m_outputs += refresh ? 1 : 100; }
    void RefreshCaptureButtons() override { ++m_buttons; }
    void UpdateStatusFromRawFile() override { ++m_statuses; }
    int m_outputs = 0;
    int m_buttons = 0;
    int m_statuses = 0;
};

class CRefreshCountingDetail : public CFakeDetailWindow {
public:
    void RefreshViews() override { ++m_refreshes; }
    int m_refreshes = 0;
};

TEST(PreviewViewTest, TheImageFlagRefreshesTheWindowAndWhenClearedTheOpenFilesStatusAndTheDetailViews) {
    struct Case {
        bool on;
        bool fileOpen;
        int statuses;
        int detailRefreshes;
    };
    for (const Case c : {Case{true, true, 0, 0}, Case{false, true, 1, 1}, Case{false, false, 0, 1}}) {
        CImageFlagFlow flow;
        flow.m_hasFile = c.fileOpen;
        CImageFlagWindow window;
        window.m_flow = &flow;
        CRefreshCountingDetail detail;
        CPreview view(&window);
        CPreviewNeighbours neighbours;
        neighbours.detailWindow = &detail;
        view.SetNeighbours(neighbours);
        view.m_bHasImage = !c.on;
        view.SetHasImage(c.on);
        EXPECT_EQ(view.m_bHasImage, c.on);
        EXPECT_EQ(window.m_outputs, 1) << c.on << c.fileOpen;
        EXPECT_EQ(window.m_buttons, 1) << c.on << c.fileOpen;
        EXPECT_EQ(window.m_statuses, c.statuses) << c.on << c.fileOpen;
        EXPECT_EQ(detail.m_refreshes, c.detailRefreshes) << c.on << c.fileOpen;
        view.SetNeighbours(CPreviewNeighbours());
    }
}

} // namespace
