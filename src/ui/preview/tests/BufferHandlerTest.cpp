// The offscreen buffer handler with its worker thread, driven through a test renderer that
// records what it renders and can be held inside a render.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/preview/BufferHandlerPC.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/AppState.h"
#include "core/RegionPC.h"
#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
#include "tasks/ThreadManager.h"

namespace {

CXRect R(int l, int t, int r, int b) {
    return CXRect(l, t, r, b);
}

// Renders by recording the rectangle and answering it as finished; while held, a render
// waits inside the converter's render count.
class CTestRenderer : public CImageConverterOffscreenPC {
public:
    CTestRenderer() : CImageConverterOffscreenPC(nullptr) {
        SetDestination(R(0, 0, 100, 100), 400, nullptr, nullptr);
    }

    void RenderLines(const CXRect& rect) override {
        {
            CRenderScope scope(this);
            std::unique_lock lock(m_lock);
            m_rendered.push_back(rect);
            m_inside = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_hold; });
            m_inside = false;
        }
        CThreadMessage done(rect.GetStoredVersion(), rect.m_left, rect.m_top, rect.m_right, rect.m_bottom);
        GetReplyQueue()->PutMessage(&done);
        std::lock_guard lock(m_lock);
        ++m_answered;
        m_changed.notify_all();
    }

    void Hold(bool hold) {
        std::lock_guard lock(m_lock);
        m_hold = hold;
        m_changed.notify_all();
    }
    void WaitInside() {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_inside; });
    }
    void WaitAnswered(int count) {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_answered >= count; });
    }
    std::vector<CXRect> Rendered() {
        std::lock_guard lock(m_lock);
        return m_rendered;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CXRect> m_rendered;
    bool m_hold = false;
    bool m_inside = false;
    int m_answered = 0;
};

class BufferHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_handler = std::make_unique<CBufferHandlerPC>(&m_renderer);
        m_handler->CreateQueues();
    }
    void TearDown() override {
        m_renderer.Hold(false);
        m_handler.reset();
    }
    void Put(int command, const CXRect& rect = CXRect()) {
        CThreadMessage message(command);
        message.SetRect(0, rect.m_left, rect.m_top, rect.m_right, rect.m_bottom);
        m_handler->GetRequestQueue()->PutMessage(&message);
    }
    CThreadMessage Reply() {
        // A waiting read may wake without a message (the queue's wake-up is only a hint).
        CThreadMessage reply;
        while (!m_handler->GetReplyQueue()->GetMessage(&reply, true)) {
        }
        return reply;
    }

    CTestRenderer m_renderer;
    std::unique_ptr<CBufferHandlerPC> m_handler;
};

} // namespace

TEST_F(BufferHandlerTest, HeldRequestsRunInOrderAndAQuitEndsTheWorker) {
    EXPECT_TRUE(m_handler->IsWorkerRunning());
    Put(kThreadCommandUpdateRect, R(0, 0, 10, 10));
    Put(kThreadCommandCancel);
    Put(kThreadCommandUpdateRect, R(10, 0, 20, 10));
    EXPECT_TRUE(m_renderer.Rendered().empty()); // held on the start semaphore
    m_handler->StartWorker();
    EXPECT_EQ(Reply().GetRect(), R(0, 0, 10, 10));
    EXPECT_EQ(Reply().GetCommand(), kThreadCommandCancel);
    EXPECT_EQ(Reply().GetRect(), R(10, 0, 20, 10));
    EXPECT_EQ(m_renderer.Rendered(), (std::vector<CXRect>{R(0, 0, 10, 10), R(10, 0, 20, 10)}));

    ThreadHandle worker = m_handler->GetWorkerHandle();
    Put(kThreadCommandQuit);
    EXPECT_EQ(Reply().GetCommand(), kThreadCommandQuit);
    EXPECT_TRUE(m_handler->WaitForFinished(5000));
    WaitForThreadHandle(worker, 5000); // fails at once when the registry closed it already
    EXPECT_FALSE(m_handler->IsWorkerRunning());
    m_handler->StopWorker();
    EXPECT_EQ(m_handler->GetWorkerHandle(), nullptr);
}

TEST_F(BufferHandlerTest, BusyWhileRenderingEvenWithoutADirtyArea) {
    m_handler->StartWorker();
    EXPECT_FALSE(m_handler->HasDirtyArea());
    m_renderer.Hold(true);
    Put(kThreadCommandUpdateRect, R(0, 0, 10, 10)); // past the handler: no dirty area
    m_renderer.WaitInside();
    EXPECT_TRUE(m_handler->GetDirtyArea().IsEmpty());
    EXPECT_TRUE(m_handler->HasDirtyArea());
    m_renderer.Hold(false);
    Reply();
    EXPECT_FALSE(m_handler->HasDirtyArea());
}

TEST_F(BufferHandlerTest, SchedulesRendersAndCollectsAreas) {
    m_handler->StartWorker();
    // Nothing requested yet: not active, so nothing counts as missing or is requested.
    EXPECT_FALSE(m_handler->IsMissingWholeImage());
    EXPECT_FALSE(m_handler->RequestWholeImageIfIdle());
    EXPECT_TRUE(m_renderer.Rendered().empty());

    EXPECT_FALSE(m_handler->RequestArea(R(0, 0, 50, 50), true));
    EXPECT_EQ(m_handler->GetDirtyArea(), R(0, 0, 50, 50));
    m_renderer.WaitAnswered(1);
    EXPECT_EQ(m_handler->ProcessReplies(), R(0, 0, 50, 50));
    EXPECT_EQ(m_handler->GetTotalValidBounds(), R(0, 0, 50, 50));
    EXPECT_TRUE(m_handler->IsMissingWholeImage());
    // Idle with nothing pending: the rest of the image was requested, cut to what is missing.
    EXPECT_EQ(m_handler->GetDirtyArea(), R(0, 0, 100, 100));
    m_renderer.WaitAnswered(2);
    EXPECT_EQ(m_handler->ProcessReplies(), R(0, 0, 100, 100));
    EXPECT_FALSE(m_handler->IsMissingWholeImage());
    EXPECT_TRUE(m_handler->RequestArea(R(20, 20, 30, 30), false));
    EXPECT_FALSE(m_handler->RequestWholeImageIfIdle()); // the whole image is there
    EXPECT_EQ(m_handler->ProcessReplies(), CXRect());     // nothing waiting
}

TEST_F(BufferHandlerTest, AnAreaInAGapIsNotAlreadyRendered) {
    m_handler->StartWorker();
    m_handler->GetDoneRegion()->AddRect(R(0, 0, 10, 10));
    m_handler->GetDoneRegion()->AddRect(R(20, 0, 30, 10));
    EXPECT_TRUE(m_handler->RequestArea(R(2, 2, 8, 8), true));
    EXPECT_FALSE(m_handler->RequestArea(R(12, 2, 18, 8), true));
    EXPECT_EQ(m_handler->GetDirtyArea(), R(12, 2, 18, 8));
    // A request that straddles the gap is cut to the part not rendered.
    m_renderer.WaitAnswered(1);
    m_handler->Flush(true);
    m_handler->GetDoneRegion()->Clear();
    m_handler->GetDoneRegion()->AddRect(R(0, 0, 10, 10));
    m_handler->AddArea(R(0, 0, 15, 10), false);
    EXPECT_EQ(m_handler->GetDirtyArea(), R(10, 0, 15, 10));
}

TEST_F(BufferHandlerTest, UrgentAreasPendingMergesAndFlush) {
    m_handler->StartWorker();
    m_handler->AddArea(R(0, 0, 20, 20), true); // rendered and waited for
    EXPECT_TRUE(m_handler->GetDoneRegion()->ContainsRect(R(0, 0, 20, 20)));
    EXPECT_TRUE(m_handler->GetDirtyArea().IsEmpty());

    m_renderer.Hold(true);
    m_handler->AddArea(R(50, 0, 60, 10), false);
    EXPECT_EQ(m_handler->GetDirtyArea(), R(50, 0, 60, 10));
    m_handler->AddArea(R(0, 50, 10, 60), false);  // busy: pending
    m_handler->AddArea(R(10, 50, 20, 60), false); // touching: merged into it
    m_handler->AddArea(R(80, 80, 90, 90), false); // far away: a pending area of its own
    EXPECT_EQ(m_handler->GetPendingAreas(), (std::vector<CXRect>{R(0, 50, 20, 60), R(80, 80, 90, 90)}));

    m_renderer.Hold(false);
    m_handler->Flush(true); // the cancel's answer comes after the finished render
    EXPECT_TRUE(m_handler->GetDirtyArea().IsEmpty());
    EXPECT_TRUE(m_handler->GetDoneRegion()->ContainsRect(R(50, 0, 60, 10)));
    EXPECT_FALSE(m_handler->HasDirtyArea());
}

// While the program ends a wait for the converter's answer ends on the quit that every read
// of the empty reply queue answers, instead of reading again until the answer comes.
TEST_F(BufferHandlerTest, AWaitForAnAnswerEndsWhileTheProgramEnds) {
    m_handler->StartWorker();
    m_renderer.Hold(true);
    m_handler->AddArea(R(50, 0, 60, 10), false);
    m_renderer.WaitInside();
    std::mutex lock;
    std::condition_variable changed;
    bool returned = false;
    SetAppQuitting(true);
    std::thread waiter([&] {
        m_handler->Flush(true); // cancels the held render and waits for the answer
        std::lock_guard guard(lock);
        returned = true;
        changed.notify_all();
    });
    bool returnedInTime;
    {
        std::unique_lock guard(lock);
        returnedInTime = changed.wait_for(guard, std::chrono::seconds(20), [&] { return returned; });
    }
    SetAppQuitting(false);
    m_renderer.Hold(false);
    waiter.join();
    EXPECT_TRUE(returnedInTime) << "the wait read on while the program ended";
}

TEST(BufferHandlerLifetime, AHandlerWhoseWorkerNeverStartedEndsIt) {
    CTestRenderer renderer;
    ThreadHandle worker;
    {
        CBufferHandlerPC handler(&renderer);
        worker = handler.GetWorkerHandle();
        ASSERT_NE(worker, nullptr);
    }
    EXPECT_TRUE(renderer.IsQuitRequested()); // the worker ran its loop to the quit
    EXPECT_NE(WaitForThreadHandle(worker, 0), eThreadWaitTimeout);
}

// The registry's stop at the program's end gives the worker up without ending it: it still
// counts as running, and the handler's end still brings its loop to the quit before the
// converter can go.
TEST(BufferHandlerLifetime, AWorkerTheRegistryGaveUpOnIsStillEndedByTheHandler) {
    CTestRenderer renderer;
    {
        CBufferHandlerPC handler(&renderer);
        handler.CreateQueues();
        handler.StartWorker();
        ASSERT_NE(handler.GetWorkerHandle(), nullptr);
        // A render answered: the worker is inside the converter's loop (a thread given up
        // before its routine began would never run it).
        CThreadMessage request(kThreadCommandUpdateRect);
        request.SetRect(0, 0, 0, 10, 10);
        handler.GetRequestQueue()->PutMessage(&request);
        renderer.WaitAnswered(1);
        GetThreadManager()->StopAllThreads();
        EXPECT_EQ(handler.GetWorkerHandle(), nullptr);
        EXPECT_TRUE(handler.IsWorkerRunning());
    }
    EXPECT_TRUE(renderer.IsQuitRequested());
}

namespace {

// The handler with its queues but no worker: the test scripts the worker's answers by
// putting them on the reply queue before the call that reads them, and reads back what the
// handler sent on the request queue.
class CScriptedHandler : public CBufferHandler {
public:
    explicit CScriptedHandler(CImageConverter* source) : CBufferHandler(source) {
        m_requests.Create();
        m_replies.Create();
        m_requestQueue = &m_requests;
        m_replyQueue = &m_replies;
        m_doneRegion = &m_done;
    }
    ~CScriptedHandler() override { m_doneRegion = nullptr; }

    CRegion* CreateRegion() override { return new CRegionPC; }
    // As the desktop handler: also busy while the converter is still inside a render.
    bool HasDirtyArea() override { return m_converterBusy || CBufferHandler::HasDirtyArea(); }
    void SetConverterBusy(bool busy) { m_converterBusy = busy; }

    void Answer(int command, const CXRect& rect = CXRect()) {
        CThreadMessage message(command);
        message.SetRect(0, rect.m_left, rect.m_top, rect.m_right, rect.m_bottom);
        m_replies.PutMessage(&message);
    }
    // What was sent since the last call: the command and the rectangle of each message.
    std::vector<std::pair<int, CXRect>> Sent() {
        std::vector<std::pair<int, CXRect>> sent;
        CThreadMessage message;
        while (m_requests.GetMessage(&message, false))
            sent.emplace_back(message.GetCommand(), message.GetRect());
        return sent;
    }

private:
    CThreadMessageQueuePC m_requests;
    CThreadMessageQueuePC m_replies;
    CRegionPC m_done;
    bool m_converterBusy = false;
};

class ScriptedHandlerTest : public ::testing::Test {
protected:
    ScriptedHandlerTest() : m_handler(&m_converter) {
        m_converter.SetDestination(R(0, 0, 100, 100), 400, nullptr, nullptr);
    }

    using Sent = std::vector<std::pair<int, CXRect>>;
    CImageConverterOffscreenPC m_converter{nullptr};
    CScriptedHandler m_handler;
};

} // namespace

TEST_F(ScriptedHandlerTest, ADoneAreaAnswersTrueAndSendsNothing) {
    m_handler.GetDoneRegion()->AddRect(R(0, 0, 50, 50));
    EXPECT_TRUE(m_handler.RequestArea(R(10, 10, 40, 40), true));
    EXPECT_TRUE(m_handler.IsActive());
    EXPECT_TRUE(m_handler.Sent().empty());
    EXPECT_FALSE(m_handler.HasPendingWork(true));
}

TEST_F(ScriptedHandlerTest, ASmallAreaInterruptsTheWholeImageAndGoesFirst) {
    m_handler.AddArea(R(0, 0, 100, 100), false);
    EXPECT_EQ(m_handler.Sent(), (Sent{{kThreadCommandUpdateRect, R(0, 0, 100, 100)}}));
    EXPECT_TRUE(m_handler.HasPendingWork(false)); // the whole image is the job

    m_handler.AddArea(R(0, 0, 90, 90), false); // 81 %: the running job covers it
    EXPECT_TRUE(m_handler.Sent().empty());
    EXPECT_TRUE(m_handler.GetPendingAreas().empty());
    EXPECT_EQ(m_handler.GetDirtyArea(), R(0, 0, 100, 100));

    // 10 %: the whole image is cancelled (the worker had finished a first strip) and the
    // small area is sent, cut to what is not yet done.
    m_handler.Answer(kThreadCommandCancel, R(0, 0, 100, 5));
    m_handler.AddArea(R(0, 0, 10, 100), false);
    EXPECT_EQ(m_handler.Sent(), (Sent{{kThreadCommandCancel, CXRect()}, {kThreadCommandUpdateRect, R(0, 5, 10, 100)}}));
    EXPECT_EQ(m_handler.GetDirtyArea(), R(0, 5, 10, 100));
    EXPECT_TRUE(m_handler.GetDoneRegion()->ContainsRect(R(0, 0, 100, 5)));
    EXPECT_FALSE(m_handler.HasPendingWork(false)); // a small job, nothing pending
    EXPECT_TRUE(m_handler.HasPendingWork(true));

    // An area inside a small running job is dropped.
    m_handler.AddArea(R(2, 10, 8, 20), false);
    EXPECT_TRUE(m_handler.Sent().empty());
    EXPECT_TRUE(m_handler.GetPendingAreas().empty());
}

TEST_F(ScriptedHandlerTest, PendingAreasMergeWhenTheirBoxWastesLittle) {
    m_handler.AddArea(R(50, 50, 60, 60), false); // the running job
    m_handler.AddArea(R(0, 0, 10, 10), false);
    m_handler.AddArea(R(12, 0, 22, 10), false);   // 220 < 1.3 x 200: merged
    m_handler.AddArea(R(100, 100, 110, 110), false); // apart
    m_handler.AddArea(R(2, 2, 8, 8), false);       // inside a pending area
    EXPECT_EQ(m_handler.GetPendingAreas(), (std::vector<CXRect>{R(0, 0, 22, 10), R(100, 100, 110, 110)}));
    m_handler.Sent();

    // The job's answer is counted as done, and the first pending area is sent next.
    m_handler.Answer(kThreadCommandUpdateRect, R(50, 50, 60, 60));
    EXPECT_EQ(m_handler.ProcessReplies(), R(50, 50, 60, 60));
    EXPECT_TRUE(m_handler.GetDoneRegion()->ContainsRect(R(50, 50, 60, 60)));
    EXPECT_EQ(m_handler.Sent(), (Sent{{kThreadCommandUpdateRect, R(0, 0, 22, 10)}}));
    EXPECT_EQ(m_handler.GetPendingAreas(), (std::vector<CXRect>{R(100, 100, 110, 110)}));
    // No answer yet: nothing taken, nothing sent.
    EXPECT_EQ(m_handler.ProcessReplies(), CXRect());
    EXPECT_TRUE(m_handler.Sent().empty());
}

TEST_F(ScriptedHandlerTest, AnIdleBusyHandlerRequestsTheRestAndResetForgets) {
    m_handler.RequestArea(R(0, 0, 100, 50), true);
    m_handler.Answer(kThreadCommandUpdateRect, R(0, 0, 100, 50));
    EXPECT_EQ(m_handler.ProcessReply(), R(0, 0, 100, 50));
    // Busy, idle and nothing pending: what is left of the image is requested.
    EXPECT_EQ(m_handler.Sent(), (Sent{{kThreadCommandUpdateRect, R(0, 0, 100, 50)},
                                      {kThreadCommandUpdateRect, R(0, 50, 100, 100)}}));

    m_handler.AddArea(R(0, 0, 10, 10), false); // done already: not pending
    m_handler.AddArea(R(0, 60, 10, 70), false); // inside the job
    EXPECT_TRUE(m_handler.GetPendingAreas().empty());

    // Reset cancels without counting the cancel's rectangle, then requests everything.
    m_handler.Answer(kThreadCommandCancel, R(0, 50, 100, 60));
    m_handler.Reset(true);
    EXPECT_EQ(m_handler.Sent(), (Sent{{kThreadCommandCancel, CXRect()}, {kThreadCommandUpdateRect, R(0, 0, 100, 100)}}));
    EXPECT_FALSE(m_handler.GetDoneRegion()->ContainsRect(R(0, 0, 10, 10)));
    EXPECT_TRUE(m_handler.IsActive());
    m_handler.Answer(kThreadCommandCancel);
    m_handler.Reset(false);
    EXPECT_FALSE(m_handler.IsActive());
    EXPECT_TRUE(m_handler.GetDirtyArea().IsEmpty());
}

TEST_F(ScriptedHandlerTest, AnIdleDirtyAreaSendsAtOnceWhileTheConverterFinishes) {
    // The converter is still inside its last render, but no job is set: areas are sent,
    // not kept pending (no answer would ever send them).
    m_handler.SetConverterBusy(true);
    m_handler.AddArea(R(0, 0, 10, 10), false);
    EXPECT_EQ(m_handler.Sent(), (Sent{{kThreadCommandUpdateRect, R(0, 0, 10, 10)}}));
    EXPECT_TRUE(m_handler.GetPendingAreas().empty());

    // Its answer leaves the handler idle with nothing pending: the rest is requested.
    m_handler.RequestArea(R(0, 0, 10, 10), false);
    m_handler.Answer(kThreadCommandUpdateRect, R(0, 0, 10, 10));
    EXPECT_EQ(m_handler.ProcessReply(), R(0, 0, 10, 10));
    EXPECT_EQ(m_handler.Sent(), (Sent{{kThreadCommandUpdateRect, R(0, 0, 100, 100)}}));
    EXPECT_EQ(m_handler.GetDirtyArea(), R(0, 0, 100, 100));
}
