// The application's side of the capture progress: a shot's pump paints and runs nothing else,
// its progress reaches the preview window's progress area, and the preview's render is ended.
// The capture flow's poll of its tasks keeps the task window's rows up to the tasks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "testing/ManualClock.h"
#include "ui/app/App.h"
#include "ui/app/AppCaptureWindowSide.h"
#include "camera/capture/CaptureProgressInPreview.h"
#include "tasks/TaskManager.h"
#include "tasks/tests/TaskTestSupport.h"
#include "ui/tasks/TaskListView.h"
#include "ui/tasks/TaskWindow.h"
#include "ui/frame/AppCaptureFlow.h"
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

// The preview's heartbeat polls the camera flow's tasks; what that poll takes from the task
// manager reaches the application's task window: a task queued since the window last looked
// gets its row, one that ended loses its progress bar, without the window's own messages.
TEST(CaptureProgressInPreview, TheFlowsTaskPollBringsTheTaskWindowUpToItsTasks) {
    CQuittingGuard quitting;
    class CView : public IPreviewViewLink {
    public:
        QObject* GetLinkObject() override { return nullptr; }
        IPreviewWindowLink* GetPreviewWindow() override { return nullptr; }
        void RequestUpdate(int, int) override {}
        bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
        bool IsFullScreen() override { return false; }
        void KillUpdate() override {}
    } view;
    CApp app;
    app.SetScannerObjectProbe([] { return true; });
    app.CreateTaskWindow(app.EnsureToolManager(), &view);
    CTaskWindow* window = app.GetTaskWindow();
    ASSERT_NE(window, nullptr);
    CAppCaptureWindowSide windows(&app);
    CAppCaptureFlow flow(nullptr, nullptr, &windows);
    flow.CreateTaskServer();
    CTaskManager* manager = flow.GetTaskManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(window->GetTaskManager(), manager);
    window->RefreshTasks(true);

    constexpr std::uint32_t kTestTaskType = 70;
    std::atomic<bool> release{false};
    ASSERT_NE(manager->AddServer(new CTestServer(kTestTaskType,
                                                 [&release](CTestServer& server) {
                                                     while (!release && !server.IsCancelled())
                                                         std::this_thread::yield();
                                                     server.SignalTaskDone(0);
                                                 })),
              0u);
    const std::uint32_t id = manager->AddTask(new CTestContext(kTestTaskType), "Image 001.ruv");
    CTaskListView* list = window->GetList();
    ASSERT_EQ(list->FindRow(id), -1);
    flow.PollTasks();
    ASSERT_GE(list->FindRow(id), 0) << "the polled task has no row in the task window";
    ASSERT_EQ(manager->FindTask(id)->fState, kTaskActive);
    EXPECT_NE(list->GetBar(id), nullptr);

    release = true;
    QElapsedTimer clock;
    clock.start();
    while (manager->FindTask(id)->fState == kTaskActive && clock.elapsed() < 10000) {
        flow.PollTasks();
        std::this_thread::yield();
    }
    ASSERT_EQ(manager->FindTask(id)->fState, kTaskDone);
    EXPECT_EQ(list->GetBar(id), nullptr) << "the ended task keeps its progress bar";
    window->SetTaskManager(nullptr);
}

} // namespace capture_progress_in_preview_test
