// A task window over a real task manager whose one export server runs each task by a script
// of the test: progress steps, then the end. Tray calls are recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "tasks/TaskManagerPC.h"
#include "tasks/tests/TaskTestSupport.h"
#include "ui/tasks/TaskListView.h"
#include "ui/tasks/TaskWindow.h"
#include "ui/tasks/TrayIcon.h"

struct CTrayCall {
    int message;
    QString tip;
    int icon;
};

class CRecordingTrayHost : public ITrayIconHost {
public:
    bool Notify(int message, const QString& tip, QWidget*, int iconId) override {
        m_calls.push_back({message, tip, iconId});
        return true;
    }
    std::vector<CTrayCall> m_calls;
};

// What the running task does next: a progress fraction, or a negative value for its end.
class CTaskScript {
public:
    void Push(double step) {
        std::lock_guard guard(m_lock);
        m_steps.push_back(step);
        m_changed.notify_all();
    }
    // Runs on the server thread until the end step or a cancel.
    void Run(CTestServer& server) {
        for (;;) {
            double step = 0;
            {
                std::unique_lock guard(m_lock);
                if (!m_changed.wait_for(guard, std::chrono::milliseconds(5),
                                        [this] { return !m_steps.empty(); })) {
                    guard.unlock();
                    if (server.IsCancelled()) {
                        server.SignalTaskDone(1);
                        return;
                    }
                    continue;
                }
                step = m_steps.front();
                m_steps.pop_front();
            }
            if (step < 0) {
                server.SignalTaskDone(0);
                return;
            }
            server.ReportProgress(step);
        }
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<double> m_steps;
};

class TaskWindowTest : public ::testing::Test {
protected:
    CQuittingGuard m_quitting;
    CRecordingTrayHost m_tray;
    CTaskScript m_script;
    std::unique_ptr<CTaskManagerPC> m_manager = std::make_unique<CTaskManagerPC>();
    CTaskWindow* m_window = nullptr;

    void SetUp() override {
        SetTrayIconHost(&m_tray);
        ResetTrayIconAnimation();
        auto* server =
            new CTestServer(kTaskContextSaveFromRuvo, [this](CTestServer& self) { m_script.Run(self); });
        ASSERT_NE(m_manager->AddServer(server), 0u);
        m_manager->SetTaskDoneCallback(NotifyTaskWindow, 0);
    }
    void TearDown() override {
        delete m_window;
        m_window = nullptr;
        m_manager->TerminateTasks(2000);
        m_manager.reset();
        SetTrayIconHost(nullptr);
    }

    CTaskWindow* MakeWindow(int width = 400, int height = 300,
                            const QString& title = QStringLiteral("Task list")) {
        m_window = new CTaskWindow(nullptr, nullptr);
        m_window->setWindowTitle(title);
        m_window->resize(width, height);
        m_window->Create(kTaskWindowTemplate, nullptr);
        m_window->SetTaskManager(m_manager.get());
        return m_window;
    }
    std::uint32_t AddTask(const char* name) {
        return m_manager->AddTask(new CTestContext(kTaskContextSaveFromRuvo), name);
    }
    CTask* Task(std::uint32_t id) { return m_manager->FindTask(id); }
    // Delivers posted events and polls the manager until the condition holds.
    template <class Condition>
    bool Until(Condition condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > 5000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            m_manager->PollTasks();
        }
        return true;
    }
    // Reports a progress and waits until the task took it.
    void Progress(std::uint32_t id, double fraction) {
        m_script.Push(fraction);
        ASSERT_TRUE(Until([&] { return Task(id)->fProgress >= static_cast<float>(fraction) - 1e-4f; }));
    }
    // Ends the running task and waits until it is done and the window refreshed.
    void Finish(std::uint32_t id) {
        m_script.Push(-1);
        ASSERT_TRUE(Until([&] { return Task(id)->fState == kTaskDone; }));
        QCoreApplication::processEvents();
    }
    // A window listing three tasks.
    CTaskListView* MakeListOfThree() {
        MakeWindow();
        for (const char* name : {"a", "b", "c"})
            AddTask(name);
        m_window->RefreshTasks(true);
        return m_window->GetList();
    }
    void Select(std::initializer_list<int> rows) {
        CTaskListView* list = m_window->GetList();
        list->clearSelection();
        for (int row : rows)
            list->item(row)->setSelected(true);
    }
};
