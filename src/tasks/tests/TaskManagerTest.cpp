#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "core/ThreadMessage.h"
#include "platform/FrameworkException.h"
#include "platform/ProcessorInfo.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/ThreadManager.h"
#include "tasks/tests/TaskTestSupport.h"

namespace {

std::vector<std::string> TakeBoxTexts() {
    std::vector<std::string> texts;
    for (const CMessageBoxRequest& request : GetHeadlessMessageBoxPresenter().TakeShown())
        texts.push_back(WideToUtf8String(request.m_text));
    return texts;
}

// Counts the done signals of the servers, so that tests wait for them and then poll.
int CountDone(std::uintptr_t data) {
    reinterpret_cast<CCounter*>(data)->Add();
    return 0;
}

class TaskManagerTest : public ::testing::Test {
protected:
    CQuittingGuard m_quitting;
    CCounter m_done;
    std::unique_ptr<CTaskManagerPC> m_manager = std::make_unique<CTaskManagerPC>();

    void SetUp() override {
        TakeBoxTexts();
        m_manager->SetTaskDoneCallback(CountDone, reinterpret_cast<std::uintptr_t>(&m_done));
    }
    void TearDown() override { m_manager.reset(); }

    CTestServer* AddServer(std::uint32_t type, std::function<void(CTestServer&)> job = {}) {
        auto* server = new CTestServer(type, std::move(job));
        EXPECT_NE(m_manager->AddServer(server), 0u);
        return server;
    }
    std::uint32_t AddTask(std::int32_t type, const char* name = nullptr) {
        return m_manager->AddTask(new CTestContext(type), name);
    }
    // Waits for the count-th done signal, then polls once.
    void PollAfterDone(int count) {
        ASSERT_TRUE(m_done.WaitFor(count));
        m_manager->PollTasks();
    }
    std::int32_t State(std::uint32_t id) { return m_manager->FindTask(id)->fState; }
};

} // namespace

TEST_F(TaskManagerTest, IdentifiersStartAtOneAndAreSharedByServersAndTasks) {
    AddServer(kTaskContextSaveFromRuvo);
    EXPECT_EQ(m_manager->FindServerTask(kTaskContextSaveFromRuvo)->fTaskID, 1u);
    EXPECT_EQ(AddTask(kTaskContextSaveFromRuvo, "first"), 2u);
    // No server for the type: nothing listed, the context stays the caller's.
    CTestContext orphan(kTaskContextCalibrations);
    EXPECT_EQ(m_manager->AddTask(&orphan, nullptr), 0u);
    EXPECT_EQ(orphan.fType, kTaskContextCalibrations);
    EXPECT_EQ(AddTask(kTaskContextSaveFromRuvo), 4u);
    EXPECT_EQ(m_manager->GetTaskCount(), 3);
    EXPECT_EQ(m_manager->FindTask(2)->fName, "first");
    EXPECT_TRUE(m_manager->TakeChanged());
    EXPECT_FALSE(m_manager->TakeChanged());
    EXPECT_TRUE(m_manager->TakeListChanged());
}

TEST_F(TaskManagerTest, OnePollStartsOnlyTheFirstWaitingTaskOfAServer) {
    CLatch release;
    AddServer(kTaskContextSaveFromRuvo, [&release](CTestServer& server) {
        release.Wait();
        server.ReportProgress(0.5);
        server.SignalTaskDone(0);
    });
    std::uint32_t first = AddTask(kTaskContextSaveFromRuvo);
    std::uint32_t second = AddTask(kTaskContextSaveFromRuvo);
    m_manager->PollTasks();
    EXPECT_EQ(State(first), kTaskActive);
    EXPECT_EQ(State(second), kTaskWaiting);
    EXPECT_EQ(m_manager->CountPending(), 2);
    release.Open();
    // The poll that takes the first one's done reply starts the second.
    PollAfterDone(1);
    EXPECT_EQ(State(first), kTaskDone);
    EXPECT_FLOAT_EQ(m_manager->FindTask(first)->fProgress, 0.5f);
    EXPECT_EQ(State(second), kTaskActive);
    EXPECT_TRUE(m_manager->WaitForTask(second));
    EXPECT_EQ(State(second), kTaskDone);
    EXPECT_FALSE(m_manager->HasPendingTasks());
}

TEST_F(TaskManagerTest, HeldWaitingTasksStayPendingWhileTheActiveOnesStillFinish) {
    CLatch release;
    AddServer(kTaskContextSaveFromRuvo, [&release](CTestServer& server) {
        release.Wait();
        server.SignalTaskDone(0);
    });
    std::uint32_t first = AddTask(kTaskContextSaveFromRuvo);
    std::uint32_t second = AddTask(kTaskContextSaveFromRuvo);
    m_manager->PollTasks();
    ASSERT_EQ(State(first), kTaskActive);
    m_manager->HoldWaitingTasks(true);
    release.Open();
    // The first one's reply is taken; the idle server gets nothing while the hold lasts.
    PollAfterDone(1);
    EXPECT_EQ(State(first), kTaskDone);
    for (int poll = 0; poll < 3; ++poll)
        m_manager->PollTasks();
    EXPECT_EQ(State(second), kTaskWaiting);
    EXPECT_TRUE(m_manager->HasPendingTasks());
    EXPECT_EQ(m_manager->CountPending(), 1);
    m_manager->HoldWaitingTasks(false);
    m_manager->PollTasks();
    EXPECT_EQ(State(second), kTaskActive);
    EXPECT_TRUE(m_manager->WaitForTask(second));
    EXPECT_EQ(State(second), kTaskDone);
    EXPECT_FALSE(m_manager->HasPendingTasks());
}

TEST_F(TaskManagerTest, MoveRemoveAndCancelRefuseWhatTheyMustNotTouch) {
    CLatch release;
    AddServer(kTaskContextSaveFromRuvo, [&release](CTestServer& server) {
        while (!release.IsOpen() && !server.IsCancelled())
            std::this_thread::yield();
        server.SignalTaskDone(0);
    });
    std::uint32_t active = AddTask(kTaskContextSaveFromRuvo);
    std::uint32_t waiting = AddTask(kTaskContextSaveFromRuvo);
    m_manager->PollTasks();
    ASSERT_EQ(State(active), kTaskActive);

    struct Move {
        int from, to, result;
    } moves[] = {{0, 0, -1}, {1, 0, -1} /* the active task */, {-1, 0, -1}, {0, 3, -1}, {0, -1, -1},
                 {2, 0, 0}};
    for (const Move& move : moves)
        EXPECT_EQ(m_manager->MoveTask(move.from, move.to), move.result) << move.from << "->" << move.to;
    EXPECT_EQ(m_manager->IndexOfTask(waiting), 0);

    EXPECT_EQ(m_manager->RemoveTask(active), -2);
    EXPECT_EQ(m_manager->RemoveTask(999), -1);
    EXPECT_EQ(m_manager->RemoveTask(1), -2); // the server still has its tasks
    EXPECT_EQ(m_manager->CancelTask(999, false), kTaskNotFound);
    EXPECT_EQ(m_manager->CancelTask(active, true), 0);
    EXPECT_EQ(State(active), kTaskAborted);
    EXPECT_EQ(m_manager->FindTask(active)->fStatusText, "Cancelled");
    EXPECT_EQ(m_manager->RemoveTask(active), 0);
    EXPECT_EQ(m_manager->FindTask(active), nullptr);
    release.Open();
}

TEST_F(TaskManagerTest, ReadersDoNotCountAsPendingAndConfirmQuitNoKeepsEverything) {
    AddServer(kTaskContextSaveFromRuvo, [](CTestServer&) {});
    AddServer(kTaskContextCalibrations, [](CTestServer&) {});
    std::uint32_t reader = AddTask(kTaskContextCalibrations);
    EXPECT_EQ(m_manager->CountPending(), 0);
    EXPECT_TRUE(m_manager->HasPendingTasks());
    std::uint32_t export1 = AddTask(kTaskContextSaveFromRuvo);
    EXPECT_EQ(m_manager->CountPending(), 1);
    // Without a message catalogue the question answers no.
    EXPECT_FALSE(m_manager->ConfirmQuit());
    EXPECT_TRUE(m_manager->IsPollingEnabled());
    EXPECT_EQ(State(reader), kTaskWaiting);
    EXPECT_EQ(State(export1), kTaskWaiting);
}

TEST_F(TaskManagerTest, CancelAllTasksStopsPollingAndEndsActiveAndWaitingTasks) {
    CTestServer* server = AddServer(kTaskContextSaveFromRuvo, [](CTestServer& self) {
        while (!self.IsCancelled())
            std::this_thread::yield();
        self.SignalTaskDone(4);
    });
    std::uint32_t active = AddTask(kTaskContextSaveFromRuvo);
    std::uint32_t waiting = AddTask(kTaskContextSaveFromRuvo);
    m_manager->PollTasks();
    ASSERT_EQ(State(active), kTaskActive);
    m_manager->CancelAllTasks();
    EXPECT_FALSE(m_manager->IsPollingEnabled());
    EXPECT_EQ(State(active), kTaskAborted);
    EXPECT_EQ(m_manager->FindTask(active)->fResult, 4);
    EXPECT_EQ(m_manager->FindTask(active)->fStatusText, "Cancelled");
    EXPECT_EQ(State(waiting), kTaskAborted);
    EXPECT_EQ(server->m_removed, 1);
    EXPECT_EQ(server->m_finished, 1);
    EXPECT_EQ(server->fState, kTaskWaiting);
    EXPECT_FALSE(m_manager->HasPendingTasks());
    // Polling stays off: nothing starts any more.
    EXPECT_FALSE(m_manager->PollTasks());
}

TEST_F(TaskManagerTest, ARefusedTaskIsAbortedBeforeItStarts) {
    CTestServer* server = AddServer(kTaskContextSaveFromRuvo);
    server->m_refusal = 217;
    std::uint32_t task = AddTask(kTaskContextSaveFromRuvo);
    m_manager->PollTasks();
    EXPECT_EQ(State(task), kTaskAborted);
    EXPECT_EQ(m_manager->FindTask(task)->fResult, 217);
}

TEST_F(TaskManagerTest, DeleteTasksCancelsAndDeletesOnlyTheImageReadersTasks) {
    CLatch release;
    AddServer(kTaskContextImageFileReader, [&release](CTestServer& server) {
        // The first task ends at once; the second runs until it is cancelled.
        if (release.IsOpen()) {
            while (!server.IsCancelled())
                std::this_thread::yield();
            server.SignalTaskDone(1);
            return;
        }
        release.Open();
        server.SignalTaskDone(0);
    });
    AddServer(kTaskContextSaveFromRuvo);
    std::uint32_t finishedReader = AddTask(kTaskContextImageFileReader);
    std::uint32_t activeReader = AddTask(kTaskContextImageFileReader);
    std::uint32_t finishedExport = AddTask(kTaskContextSaveFromRuvo);
    m_manager->PollTasks();
    PollAfterDone(2);
    ASSERT_EQ(State(finishedReader), kTaskDone);
    ASSERT_EQ(State(activeReader), kTaskActive);
    ASSERT_EQ(State(finishedExport), kTaskDone);
    EXPECT_EQ(m_manager->DeleteTasks(), 2);
    EXPECT_EQ(m_manager->FindTask(finishedReader), nullptr);
    EXPECT_EQ(m_manager->FindTask(activeReader), nullptr);
    EXPECT_NE(m_manager->FindTask(finishedExport), nullptr);
    EXPECT_EQ(m_manager->GetTaskCount(), 3);
}

TEST_F(TaskManagerTest, AThrowingJobEndsItsTaskAndFreesTheServer) {
    std::atomic<int> runs{0};
    AddServer(kTaskContextSaveFromRuvo, [&runs](CTestServer& server) {
        ++runs;
        if (server.fCurrentTask->fName == "bad")
            throw std::runtime_error("broken record");
        server.SignalTaskDone(0);
    });
    std::uint32_t bad = AddTask(kTaskContextSaveFromRuvo, "bad");
    std::uint32_t good = AddTask(kTaskContextSaveFromRuvo, "good");
    m_manager->PollTasks();
    PollAfterDone(1);
    EXPECT_EQ(State(bad), kTaskAborted);
    EXPECT_EQ(m_manager->FindTask(bad)->fResult, kTaskResultException);
    EXPECT_EQ(m_manager->FindTask(bad)->fStatusText, "broken record");
    EXPECT_EQ(TakeBoxTexts(),
              std::vector<std::string>{"Exception thrown:broken record in File:CTaskwindow.cpp at Line:596"});
    EXPECT_TRUE(m_manager->WaitForTask(good));
    EXPECT_EQ(State(good), kTaskDone);
    EXPECT_EQ(runs, 2);
}

TEST_F(TaskManagerTest, AFileExceptionRunsTheJobAgainButNotForever) {
    std::atomic<int> runs{0};
    AddServer(kTaskContextSaveFromRuvo, [&runs](CTestServer& server) {
        int run = ++runs;
        if (server.fCurrentTask->fName == "always" || run == 1)
            throw CFileException();
        server.SignalTaskDone(0);
    });
    std::uint32_t once = AddTask(kTaskContextSaveFromRuvo, "once");
    std::uint32_t always = AddTask(kTaskContextSaveFromRuvo, "always");
    m_manager->PollTasks();
    EXPECT_TRUE(m_manager->WaitForTask(once));
    EXPECT_TRUE(m_manager->WaitForTask(always));
    EXPECT_EQ(State(once), kTaskDone);
    EXPECT_EQ(State(always), kTaskAborted);
    // once: thrown, run again, done; always: thrown, run again, thrown the same way: stopped.
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(TakeBoxTexts(), (std::vector<std::string>{"A file read/write operation failed!.",
                                                        "A file read/write operation failed!."}));
}

namespace {

// A worker task with its own queues, launched on its own thread.
class CThrowingWorker : public CTask {
public:
    explicit CThrowingWorker(std::function<void(int)> body) : m_body(std::move(body)) {
        fRequestQueue = MakeQueue();
        fReplyQueue = MakeQueue();
    }
    int Run() override {
        m_body(++m_runs);
        return 0;
    }
    // Waits for the quit that the thread routine puts when the thread ends.
    void WaitForQuitReply() {
        CThreadMessage reply;
        while (!(reply.GetCommand() == kThreadCommandQuit && reply.GetTask() == this))
            GetReply(&reply, true);
    }
    std::function<void(int)> m_body;
    std::atomic<int> m_runs{0};
};

} // namespace

TEST_F(TaskManagerTest, WorkerTaskExceptionsFollowTheStandardPattern) {
    struct Case {
        const char* name;
        std::function<void(int)> body;
        int runs;
        std::vector<std::string> boxes;
    } cases[] = {
        {"file exception, then fine",
         [](int run) {
             if (run == 1)
                 throw CFileException();
         },
         2,
         {"A file read/write operation failed!."}},
        {"file exception with its own report",
         [](int run) {
             if (run == 1)
                 throw CFileException("Disk gone");
         },
         2,
         {"Disk gone"}},
        {"standard exception",
         [](int) { throw std::logic_error("bad state"); },
         1,
         {"Exception thrown:bad state in File:CTaskwindow.cpp at Line:596"}},
        {"memory exception every time",
         [](int) { throw CMemoryException(); },
         2,
         {"Out of memory !. You should properly quit Vantrel asap."}},
        {"unknown exception every time",
         [](int) { throw 42; },
         2,
         {"Failure: caught an unknown exception. in File:CTaskwindow.cpp at Line:636\n"}},
    };
    for (Case& c : cases) {
        CThrowingWorker worker(c.body);
        ASSERT_EQ(m_manager->LaunchTask(&worker), 0) << c.name;
        worker.WaitForQuitReply();
        EXPECT_TRUE(worker.WaitForThreadEnd(kWaitInfinite));
        EXPECT_EQ(worker.m_runs, c.runs) << c.name;
        EXPECT_EQ(TakeBoxTexts(), c.boxes) << c.name;
    }
}

TEST_F(TaskManagerTest, AWorkerTaskMayBeDeletedOnceItsQuitReplyIsRead) {
    // The owner of a worker task reads the quit reply that ends the task's thread and
    // deletes the task at once: after that reply the thread touches nothing of the task.
    for (int i = 0; i < 20; ++i) {
        auto* worker = new CThrowingWorker([](int) {});
        ASSERT_EQ(m_manager->LaunchTask(worker), 0);
        CThreadMessage reply;
        while (reply.GetCommand() != kThreadCommandQuit)
            worker->GetReply(&reply, true);
        delete worker;
    }
}

// The manager's destruction gives a busy server's thread its time-out before it deletes
// anything; the server's own wait is tested on its own below.
TEST_F(TaskManagerTest, DestroyingTheManagerWaitsForABusyServersJob) {
    CLatch inJob;
    CLatch release;
    CTestServer* server = AddServer(kTaskContextSaveFromRuvo, [&](CTestServer& self) {
        self.ReportProgress(0.25);
        inJob.Open();
        release.Wait();
        self.SignalTaskDone(0);
    });
    AddTask(kTaskContextSaveFromRuvo);
    m_manager->PollTasks();
    ASSERT_TRUE(inJob.Wait());
    // A progress reply is queued; the server's thread is still in its job.
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        m_manager.reset();
        destroyed = true;
    });
    EXPECT_FALSE(server->WaitForThreadEnd(100));
    EXPECT_FALSE(destroyed);
    release.Open();
    destroyer.join();
    EXPECT_TRUE(destroyed);
}

// A job still busy when the manager's wait for its thread runs out is cancelled and waited
// for: the manager's owner frees what the job works with as soon as the manager is gone.
TEST_F(TaskManagerTest, DestroyingTheManagerCancelsAJobThatOutlastsItsWaitAndWaitsForIt) {
    struct CWorkedOn {
        int touches = 0;
    };
    auto workedOn = std::make_unique<CWorkedOn>();
    CWorkedOn* object = workedOn.get();
    CLatch inJob;
    CLatch jobEnded;
    CTestServer* server = AddServer(kTaskContextCalibrations, [&](CTestServer& self) {
        inJob.Open();
        // Busy past the manager's wait: until the registry has given up its thread.
        while (!IsCurrentThreadAbandoned())
            std::this_thread::yield();
        // Then it stops at its cancel; a quit belongs to the server's loop and goes back.
        bool quit = false;
        CThreadMessage request;
        while (request.GetCommand() != kThreadCommandCancel) {
            self.GetRequest(&request, true);
            quit = quit || request.GetCommand() == kThreadCommandQuit;
        }
        if (quit)
            self.PostRequest(CThreadMessage(kThreadCommandQuit));
        ++object->touches;
        jobEnded.Open();
        self.SignalTaskDone(1);
    });
    AddTask(kTaskContextCalibrations);
    m_manager->PollTasks();
    ASSERT_TRUE(inJob.Wait());

    m_manager.reset();
    const bool endedFirst = jobEnded.IsOpen();
    EXPECT_TRUE(endedFirst);
    if (!endedFirst) {
        // A manager that left the job running kept its server: the job is ended here, before
        // what it works with goes.
        server->PostRequest(CThreadMessage(kThreadCommandCancel));
        ASSERT_TRUE(jobEnded.Wait());
        server->WaitForThreadEnd(kWaitInfinite);
    }
    EXPECT_EQ(object->touches, 1);
    workedOn.reset();
}

namespace {

// A server without members of its own, so that its destruction is the base's alone; its
// job reports progress and then blocks until the test releases it.
struct CBlockingJob {
    CLatch inJob;
    CLatch release;
    std::atomic<bool> finished{false};
};
CBlockingJob* gBlockingJob = nullptr;

class CBareServer : public CTaskServer {
public:
    CBareServer() : CTaskServer("Bare server", kTaskContextSaveFromRuvo) {}
    void RunTask() override {
        ReportProgress(0.25);
        gBlockingJob->inJob.Open();
        gBlockingJob->release.Wait();
        gBlockingJob->finished = true;
        SignalTaskDone(0);
    }
};

} // namespace

TEST_F(TaskManagerTest, AServersDestructorWaitsForItsThreadNotForAQueuedReply) {
    CBlockingJob job;
    gBlockingJob = &job;
    // Launched but not listed, so that nothing but its own destructor waits for it.
    auto* server = new CBareServer;
    server->fRequestQueue = MakeQueue();
    server->fReplyQueue = MakeQueue();
    ASSERT_EQ(m_manager->LaunchTask(server), 0);
    CTask client(new CTestContext(kTaskContextSaveFromRuvo));
    client.fServerTask = server;
    client.Run();
    ASSERT_TRUE(job.inJob.Wait());
    // A progress reply is queued while the job still runs.
    CLatch destroyed;
    std::thread destroyer([&] {
        delete server;
        destroyed.Open();
    });
    EXPECT_FALSE(destroyed.Wait(100));
    job.release.Open();
    destroyer.join();
    EXPECT_TRUE(job.finished);
    gBlockingJob = nullptr;
}

TEST_F(TaskManagerTest, ShutdownWithAStubbornWorkerEndsWithinTheTimeOuts) {
    CLatch inJob;
    CLatch cancelled;
    AddServer(kTaskContextSaveFromRuvo, [&](CTestServer& server) {
        inJob.Open();
        while (!server.IsCancelled())
            std::this_thread::yield();
        cancelled.Open();
        server.SignalTaskDone(1);
    });
    AddServer(kTaskContextImageFileReader);
    AddServer(kTaskContextCalibrations);
    std::uint32_t running = AddTask(kTaskContextSaveFromRuvo);
    m_manager->PollTasks();
    ASSERT_EQ(State(running), kTaskActive);
    // Once quitting, a run request still queued would be read as a quit.
    ASSERT_TRUE(inJob.Wait());

    // A registered worker that ignores every stop request.
    struct CStubborn {
        CLatch started;
        CLatch release;
    } stubbornState;
    ThreadHandle stubborn = nullptr;
    ASSERT_NE(StartManagedThread(
                  &stubborn, "Stubborn",
                  [](void* param) -> std::uint32_t {
                      auto* state = static_cast<CStubborn*>(param);
                      state->started.Open();
                      state->release.Wait(60000);
                      return 0;
                  },
                  nullptr, &stubbornState, -2, 0),
              nullptr);
    ASSERT_TRUE(stubbornState.started.Wait());
    ThreadHandle observer = DuplicateThreadHandle(stubborn);

    auto start = std::chrono::steady_clock::now();
    SetAppQuitting(true);
    m_manager->TerminateTasks();
    EXPECT_TRUE(cancelled.IsOpen());
    GetThreadManager()->StopAllThreads();
    m_manager.reset();
    DeleteThreadManager();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    std::uint32_t exitCode = 0;
    ASSERT_TRUE(GetThreadExitCode(observer, &exitCode));
    EXPECT_EQ(exitCode, kStillActive);
    EXPECT_TRUE(IsThreadAbandoned(observer));
    stubbornState.release.Open();
    EXPECT_EQ(WaitForThreadHandle(observer, kWaitInfinite), eThreadWaitEnded);
    CloseThreadHandle(observer);
    CloseThreadHandle(stubborn);
}

TEST(TaskManagerPC, LocksQueuesAndWorkers) {
    CTaskManagerPC manager;
    EXPECT_TRUE(manager.Lock(4));
    manager.Unlock(4);
    EXPECT_FALSE(manager.Lock(5));
    EXPECT_FALSE(manager.Lock(-1));
    int workers = manager.GetWorkerCount();
    EXPECT_GE(workers, 1);
    EXPECT_LE(workers, 8);
    EXPECT_EQ(workers, GetWorkerThreadCount());
    std::unique_ptr<CThreadMessageQueue> queue(manager.CreateQueue());
    ASSERT_NE(queue, nullptr);
    CThreadMessage message(kThreadCommandCancel);
    queue->PutMessage(&message);
    EXPECT_TRUE(queue->GetMessage(&message, false));
    EXPECT_EQ(manager.LaunchTask(nullptr), -1);
}

// A task deaf to its cancel does not hold up its manager's end for good: at the program's end
// (quitting) after the short waits, and when a window ends its flow after the program's
// end-of-task time as well. It is then left running.
TEST_F(TaskManagerTest, ATaskThatIgnoresTheCancelIsLeftAfterTheTimeOuts) {
    // The abandoned threads may still be returning from their waits after the test: the
    // latches outlive them.
    static CLatch inJob[2];
    static CLatch release;
    struct SCase {
        bool quitting;
        std::chrono::milliseconds bound;
    };
    const SCase cases[] = {{true, std::chrono::seconds(3)},
                           {false, std::chrono::milliseconds(kTaskTerminateTimeout) + std::chrono::seconds(4)}};
    for (int c = 0; c < 2; ++c) {
        if (!m_manager)
            m_manager = std::make_unique<CTaskManagerPC>();
        CLatch& started = inJob[c];
        AddServer(kTaskContextSaveFromRuvo, [&started](CTestServer&) {
            started.Open();
            // Deaf to the cancel and the quit request.
            release.Wait(60000);
        });
        AddTask(kTaskContextSaveFromRuvo);
        m_manager->PollTasks();
        ASSERT_TRUE(started.Wait()) << c;

        // Quitting, the cancel does not wait for an answer; the manager's destruction then
        // gives the task its bounded waits too and leaves it running.
        SetAppQuitting(cases[c].quitting);
        const auto start = std::chrono::steady_clock::now();
        if (cases[c].quitting)
            m_manager->TerminateTasks(100);
        m_manager.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, cases[c].bound) << c;
        SetAppQuitting(false);
    }
    release.Open();
}
