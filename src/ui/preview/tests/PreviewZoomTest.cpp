// Zoom steps, SetZoom's answers, the fit and the centre kept by the zoom commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include "ui/preview/Preview.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

// A view that records its beeps instead of sounding them.
class CQuietPreview : public CPreview {
public:
    using CPreview::CPreview;
    void MessageBeep() override { ++m_beeps; }
    int m_beeps = 0;
};

class CRawCaptureFlow : public CFakeCaptureFlow {
public:
    bool HasCurrentFile() override { return true; }
    bool GetCurrentRawImageSize(int& width, int& height) override {
        width = m_rawWidth;
        height = m_rawHeight;
        return true;
    }
    int m_rawWidth = 0;
    int m_rawHeight = 0;
};

TEST(PreviewZoomTest, ZoomStepsUpAndDown) {
    const std::pair<int, int> up[] = {{1000, 2000}, {950, 2000}, {15, 20}, {20, 50}, {660, 1000}, {8000, 8000}};
    for (auto [zoom, next] : up)
        EXPECT_EQ(CPreview::GetNextZoomStep(zoom, true), next) << zoom;
    const std::pair<int, int> down[] = {{1000, 660}, {250, 200}, {50, 20}, {20, 20}};
    for (auto [zoom, next] : down)
        EXPECT_EQ(CPreview::GetNextZoomStep(zoom, false), next) << zoom;
}

TEST(PreviewZoomTest, SetZoomOfTheCurrentValueChangesNothingUnlessForced) {
    CPreview view;
    view.m_szImage = QSize(3, 5);
    CPreview::ResetFirstZoom();
    // The process's first zoom is applied although it equals the current one.
    EXPECT_EQ(view.SetZoom(500u), 0);
    EXPECT_EQ(view.m_rcImage, CRect(0, 0, 2, 3));
    EXPECT_EQ(view.GetTotalSize(), QSize(2, 3));
    EXPECT_EQ(view.SetZoom(500u), 4);
    view.m_bForceZoom = true;
    EXPECT_EQ(view.SetZoom(500u), 0);
    EXPECT_FALSE(view.m_bForceZoom);
    EXPECT_EQ(view.SetZoom(500u), 4);
    // A deferred fit keeps the zoom and the image rectangle but not the scroll sizes.
    view.m_bFitPending = true;
    view.m_szImage = QSize(300, 200);
    EXPECT_EQ(view.SetZoom(1000u), 4);
    EXPECT_EQ(view.m_rcImage, CRect(0, 0, 300, 200));
    EXPECT_EQ(view.GetTotalSize(), QSize(2, 3));
}

TEST(PreviewZoomTest, FitZoomAndCentredScrollPosition) {
    CPreview view;
    view.resize(499, 499);
    view.m_szImage = QSize(1000, 500);
    EXPECT_FLOAT_EQ(view.ComputeFitZoom(true), 500.0f);
    // An image far wider than the client still gets a zoom above 0.
    view.m_szImage = QSize(2000000, 10);
    EXPECT_FLOAT_EQ(view.ComputeFitZoom(true), 1.0f);
    view.m_szImage = QSize(0, 10);
    EXPECT_FLOAT_EQ(view.ComputeFitZoom(true), view.m_fZoom);

    CPreview scrolled;
    scrolled.resize(400, 300);
    scrolled.SetScrollSizes(4000, 3000);
    scrolled.horizontalScrollBar()->setValue(100);
    scrolled.verticalScrollBar()->setValue(50);
    EXPECT_EQ(scrolled.GetCenteredScrollPos(1000, 2000), QPoint(400, 250));
    EXPECT_EQ(scrolled.GetCenteredScrollPos(1000, 100), QPoint(0, 0));
}

TEST(PreviewZoomTest, ZoomInIsRefusedWhenTheRawImageWouldGrowBeyondItsLimit) {
    struct Case {
        int rawWidth;
        int rawHeight;
        int beeps;
        float zoom;
    };
    const Case cases[] = {{40000, 30000, 1, 1000.0f}, {40000, 10000, 0, 2000.0f}};
    for (const Case& c : cases) {
        CRawCaptureFlow flow;
        flow.m_rawWidth = c.rawWidth;
        flow.m_rawHeight = c.rawHeight;
        CFakePreviewWindow window;
        window.m_flow = &flow;
        CQuietPreview view(&window);
        view.resize(400, 300);
        view.m_szImage = QSize(400, 300);
        view.m_bForceZoom = true;
        view.SetZoom(1000u);
        view.ZoomIn();
        EXPECT_EQ(view.m_beeps, c.beeps) << c.rawHeight;
        EXPECT_FLOAT_EQ(view.m_fZoom, c.zoom) << c.rawHeight;
    }
}

TEST(PreviewZoomTest, ZoomCommandsStepAndKeepTheCentre) {
    CQuietPreview view;
    view.resize(400, 300);
    view.m_szImage = QSize(1000, 800);
    view.m_bForceZoom = true;
    view.SetZoom(1000u);
    view.horizontalScrollBar()->setValue(100);
    view.verticalScrollBar()->setValue(50);
    view.ZoomIn();
    EXPECT_FLOAT_EQ(view.m_fZoom, 2000.0f);
    EXPECT_EQ(view.m_rcImage, CRect(0, 0, 2000, 1600));
    EXPECT_EQ(view.GetScrollPosition(), QPoint(400, 250));
    view.ZoomOut();
    EXPECT_FLOAT_EQ(view.m_fZoom, 1000.0f);
    EXPECT_EQ(view.GetScrollPosition(), QPoint(100, 50));
    view.ZoomOut();
    EXPECT_FLOAT_EQ(view.m_fZoom, 660.0f);
    view.ZoomTo100();
    EXPECT_FLOAT_EQ(view.m_fZoom, 1000.0f);
    EXPECT_EQ(view.m_beeps, 0);
}

TEST(PreviewZoomTest, FitToPageFitsTheClientUnlessAFitIsPending) {
    CPreview view;
    view.resize(499, 499);
    view.m_szImage = QSize(1000, 500);
    view.m_bFitPending = true;
    const float before = view.m_fZoom;
    const CRect image = view.m_rcImage;
    view.FitToPage();
    EXPECT_FLOAT_EQ(view.m_fZoom, before);
    EXPECT_EQ(view.m_rcImage, image);
    view.m_bFitPending = false;
    view.m_fZoom = 1000.0f;
    view.FitToPage();
    EXPECT_FLOAT_EQ(view.m_fZoom, 500.0f);
    EXPECT_EQ(view.m_rcImage, CRect(0, 0, 500, 250));
    EXPECT_EQ(view.GetTotalSize(), QSize(500, 250));
}

} // namespace

TEST(PreviewZoomTest, AZoomWhoseVerticalBarNarrowsTheClientCanScrollToTheLastColumns) {
    // Shown, so that its scroll bars take room: at 100 % the picture is a little narrower than
    // the window and much higher, so the vertical bar leaves it a few pixels too wide.
    CQuietPreview view;
    view.resize(400, 300);
    view.show();
    QApplication::processEvents();
    const QSize full = view.maximumViewportSize();
    const int bar = view.verticalScrollBar()->sizeHint().width();
    ASSERT_GT(bar, 4);
    view.m_szImage = QSize(full.width() - bar / 2, full.height() * 6 / 5);
    view.m_bForceZoom = true;
    view.SetZoom(660u);
    QApplication::processEvents();
    ASSERT_EQ(view.viewport()->size(), full) << "at 66 % the picture fits without scroll bars";
    view.ZoomIn();
    ASSERT_FLOAT_EQ(view.m_fZoom, 1000.0f);
    QApplication::processEvents();
    EXPECT_EQ(view.GetClientSize(), view.viewport()->size()) << "the client is the laid-out viewport";
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), view.m_szImage.width() - view.viewport()->width());
    EXPECT_GT(view.horizontalScrollBar()->maximum(), 0) << "the last columns cannot be scrolled to";
    EXPECT_EQ(view.verticalScrollBar()->maximum(), view.m_szImage.height() - view.viewport()->height());
}
