// The preview's pick timer and delayed update, the end of a resize, the mouse leaving the
// view, the background erase and the full-screen paint of a picture.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QPainter>

#include "ui/frame/ToolManager.h"
#include "ui/kit/AppWindows.h"
#include "ui/preview/Preview.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

class CPickPausePreview : public CPreview {
public:
    using CPreview::CPreview;
    void EndDetailPickPause() override { ++m_pauseEnds; }
    int m_pauseEnds = 0;
};

class CEventTool : public CToolHandler {
public:
    explicit CEventTool(QWidget* view) : CToolHandler(view, QCursor(), nullptr) {}
    bool OnSetCursor(QWidget* window, bool overClient) override {
        m_cursorCalls += window && !overClient;
        return true;
    }
    bool OnMouseLeave(unsigned flags, QPoint point) override {
        m_leaves.push_back(point);
        return flags == 0;
    }
    int m_cursorCalls = 0;
    std::vector<QPoint> m_leaves;
};

struct EventRig {
    EventRig() : view(&window) {
        view.resize(300, 200);
        manager.SetTool(CToolManager::kCropTool, crop = new CEventTool(&view));
        manager.SetTool(CToolManager::kPreviewPickTool, pick = new CEventTool(&view));
        view.SetToolManager(&manager);
    }
    ~EventRig() { view.SetToolManager(nullptr); }
    CFakePreviewWindow window;
    CPickPausePreview view;
    CToolManager manager;
    CEventTool* crop = nullptr;
    CEventTool* pick = nullptr;
};

// A paint holds the pick tool's ghost and restarts its timer 200 ms after it ends; the first
// paint after a modal dialog closed holds nothing, consumes the mark and restarts the pick
// timer itself.
TEST(PreviewEventsTest, TheFirstPaintAfterAModalDialogRestartsThePickTimer) {
    EventRig rig;
    rig.manager.SelectTool(CToolManager::kPreviewPickTool);
    rig.view.show();
    QCoreApplication::processEvents();
    std::vector<int> restarts;
    SetGhostRectRestartHook([&](int delay) { restarts.push_back(delay); });
    const auto paint = [&] {
        QImage canvas(rig.view.viewport()->size(), QImage::Format_RGB32);
        rig.view.viewport()->render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
    };
    CDelayGhostRectCursor::ResetState();
    paint();
    EXPECT_EQ(restarts, std::vector<int>{200});
    EXPECT_EQ(rig.view.m_nPickTimerId, -1);

    { CDelayGhostRectCursor modal(-1); }
    EXPECT_TRUE(CDelayGhostRectCursor::IsModalClosed());
    EXPECT_EQ(restarts.size(), 1u);
    paint();
    EXPECT_EQ(restarts.size(), 1u);
    EXPECT_FALSE(CDelayGhostRectCursor::IsModalClosed());
    EXPECT_EQ(rig.view.m_nPickTimerId, 1111);
    EXPECT_TRUE(rig.view.m_bPickTimerPending);
    SetGhostRectRestartHook(nullptr);
}

TEST(PreviewEventsTest, ThePickTimerRunsOnlyForThePreviewPickTool) {
    EventRig rig;
    // The crop tool is active: no timer, no pending pick.
    rig.view.StartPickTimer(1);
    EXPECT_EQ(rig.view.m_nPickTimerId, -1);
    EXPECT_FALSE(rig.view.m_bPickTimerPending);

    rig.manager.SelectTool(CToolManager::kPreviewPickTool);
    rig.view.StartPickTimer(-1);
    EXPECT_TRUE(rig.view.m_bPickTimerPending);
    EXPECT_TRUE(rig.view.m_bDetailPickActive);
    EXPECT_EQ(rig.view.m_nPickTimerId, -1);

    rig.view.StartPickTimer(1);
    EXPECT_EQ(rig.view.m_nPickTimerId, 1111);
    // An unknown timer changes nothing.
    rig.view.OnTimer(4242);
    EXPECT_EQ(rig.view.m_nPickTimerId, 1111);
    EXPECT_TRUE(rig.view.m_bPickTimerPending);
    const QDeadlineTimer deadline(10000);
    while (rig.view.m_nPickTimerId != -1 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(rig.view.m_nPickTimerId, -1);
    EXPECT_FALSE(rig.view.m_bPickTimerPending);
    EXPECT_EQ(rig.view.m_pauseEnds, 1);
    EXPECT_EQ(rig.pick->m_cursorCalls, 1);
}

TEST(PreviewEventsTest, TheDelayedUpdateTimerRunsAnUpdate) {
    EventRig rig;
    rig.view.m_nUpdateTimerId = 77;
    rig.view.OnTimer(77);
    EXPECT_EQ(rig.view.m_nUpdateTimerId, -1);
    // Without an image an update refreshes the window's setup indicator.
    EXPECT_EQ(rig.window.m_indicatorRefreshes, 1);
    rig.view.OnTimer(77);
    EXPECT_EQ(rig.window.m_indicatorRefreshes, 1);
}

TEST(PreviewEventsTest, TheMouseLeavingIsToldOnlyToThePreviewPickTool) {
    EventRig rig;
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&rig.view, &leave);
    EXPECT_TRUE(rig.crop->m_leaves.empty());
    rig.manager.SelectTool(CToolManager::kPreviewPickTool);
    QCoreApplication::sendEvent(&rig.view, &leave);
    EXPECT_EQ(rig.pick->m_leaves.size(), 1u);
}

TEST(PreviewEventsTest, TheEndOfAResizeTakesTheImageSizeUnlessAFitIsPending) {
    CPreview view;
    view.m_rcImage = CRect(0, 0, 640, 480);
    view.m_bFitPending = true;
    view.OnExitSizeMove();
    EXPECT_EQ(view.GetTotalSize(), QSize(2000, 2000));
    view.m_bFitPending = false;
    view.OnExitSizeMove();
    EXPECT_EQ(view.GetTotalSize(), QSize(640, 480));
    EXPECT_EQ(view.m_szMaxGridCell, QSize(213, 160));
}

TEST(PreviewEventsTest, TheEraseFillsOnlyOutsideTheImage) {
    CPreview view;
    view.resize(300, 200);
    view.show();
    view.SetScrollSizes(200, 100);
    QCoreApplication::processEvents();
    ASSERT_EQ(view.viewport()->size(), QSize(300, 200));
    QImage canvas(300, 200, QImage::Format_RGB32);
    canvas.fill(Qt::magenta);
    QPainter painter(&canvas);
    EXPECT_TRUE(view.OnEraseBkgnd(&painter));
    painter.end();
    for (int y = 0; y < 200; y += 3)
        for (int x = 0; x < 300; x += 3)
            ASSERT_EQ(canvas.pixel(x, y), x < 200 && y < 100 ? qRgb(255, 0, 255) : qRgb(255, 255, 255)) << x << "," << y;
}

class CFullScreenLink : public CFakePreviewWindow {
public:
    bool IsFullScreen() override { return true; }
};

TEST(PreviewEventsTest, InFullScreenThePictureIsCentredOnBlack) {
    CFullScreenLink window;
    CPreview view(&window);
    view.resize(300, 200);
    view.SetScrollSizes(200, 100);
    view.m_rcImage = CRect(0, 0, 200, 100);
    view.show();
    QCoreApplication::processEvents();
    view.m_bHasImage = true;
    view.m_rcOffscreen = CRect(0, 0, 200, 100);
    ASSERT_TRUE(view.m_ImageDIB.SetSize(200, 100));
    auto* pixels = reinterpret_cast<QRgb*>(view.m_ImageDIB.GetPixels());
    for (int i = 0; i < 200 * 100; ++i)
        pixels[i] = qRgb(10, 20, 30);
    QImage canvas(300, 200, QImage::Format_RGB32);
    canvas.fill(Qt::magenta);
    view.viewport()->render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const bool picture = x >= 50 && x < 250 && y >= 50 && y < 150;
            ASSERT_EQ(canvas.pixel(x, y), picture ? qRgb(10, 20, 30) : qRgb(0, 0, 0)) << x << "," << y;
        }
}

} // namespace
