// The application's side of the capture progress: a shot's pump paints and runs nothing else,
// its progress reaches the preview window's progress area, and the preview's render is ended.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "testing/ManualClock.h"
#include "ui/app/App.h"
#include "ui/app/AppCaptureWindowSide.h"
#include "camera/capture/CaptureProgressInPreview.h"
#include "ui/frame/PreviewLinks.h"

namespace capture_progress_in_preview_test {

// A shot's progress pumps with the paint-only flags: a window's pending repaint is painted,
// while a timer or a queued call (the preview's heartbeat polls the camera and the capture
// folder) waits until the shot has returned; the camera's own wait pumps everything.
TEST(CaptureProgressInPreview, AShotsProgressPaintsButRunsNoTimerInsideTheShot) {
    CAppCaptureWindowSide windows(nullptr);
    EXPECT_EQ(windows.GetVersionText(), "");
    EXPECT_FALSE(windows.OpenInLinkedApp("/tmp/x.ruv", 0));
    class CPaintCount : public QWidget {
    public:
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent*) override { ++paints; }
    } widget;
    widget.resize(40, 40);
    widget.show();
    for (int i = 0; i < 50 && widget.paints == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_GT(widget.paints, 0) << "the window was never painted";
    widget.paints = 0;
    widget.update();
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    CManualClock clock(1000);
    CProgressInPreviewPC progress(&windows, &clock, nullptr);
    progress.IsCancelled();
    EXPECT_EQ(widget.paints, 1);
    EXPECT_FALSE(fired) << "a timer ran inside the shot";
    windows.PumpEvents(5);
    EXPECT_TRUE(fired);
}

// The capture flow asks the application's side to end the preview's render before it opens
// another file: the application's preview view ends its update; without a view nothing happens.
TEST(CaptureProgressInPreview, StopPreviewRenderEndsTheUpdateOfTheApplicationsView) {
    class CKilledView : public IPreviewViewLink {
    public:
        QObject* GetLinkObject() override { return nullptr; }
        IPreviewWindowLink* GetPreviewWindow() override { return nullptr; }
        void RequestUpdate(int, int) override {}
        bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
        bool IsFullScreen() override { return false; }
        void KillUpdate() override { ++m_kills; }
        int m_kills = 0;
    };
    CKilledView view;
    CApp app;
    app.SetPreviewView(&view);
    CAppCaptureWindowSide windows(&app);
    windows.StopPreviewRender();
    EXPECT_EQ(view.m_kills, 1);
    app.SetPreviewView(nullptr);
    windows.StopPreviewRender();
    CAppCaptureWindowSide(nullptr).StopPreviewRender();
    EXPECT_EQ(view.m_kills, 1);
}

} // namespace capture_progress_in_preview_test
