#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "tasks/ThreadManager.h"
#include "tasks/tests/TaskTestSupport.h"

namespace {

// What a worker of these tests does, and what the registry told its owner.
struct CWorkerState {
    CLatch release; // the worker returns once it is open
    CLatch started; // opened by the worker when its routine runs
    std::atomic<int> removals{0};
    std::atomic<bool> exitItself{false}; // the worker calls ExitManagedThread at its end
    ThreadHandle handle = nullptr;
};

std::uint32_t Worker(void* param) {
    auto* state = static_cast<CWorkerState*>(param);
    state->started.Open();
    state->release.Wait(60000);
    if (state->exitItself)
        ExitManagedThread(0, false);
    return 7;
}

int OnRemove(void* param, ThreadHandle*) {
    ++static_cast<CWorkerState*>(param)->removals;
    return 0;
}

CWorkerThread* Start(CWorkerState& state, std::uint32_t flags = 0) {
    return StartManagedThread(&state.handle, "ThreadManagerTest", Worker, OnRemove, &state, -1, flags);
}

// The registry's count of records, or 0 without a registry.
int RegistryCount() {
    return GetThreadManager() ? GetThreadManager()->GetCount() : 0;
}

} // namespace

TEST(ThreadManager, WaitForAnEndedThreadRemovesItOnceAndLeavesTheHandleOpen) {
    CWorkerState state;
    ASSERT_NE(Start(state), nullptr);
    ASSERT_NE(state.handle, nullptr);
    state.release.Open();
    ASSERT_TRUE(WaitForManagedThread(&state.handle, kWaitInfinite));
    EXPECT_EQ(state.removals, 1);
    std::uint32_t exitCode = 0;
    ASSERT_TRUE(GetThreadExitCode(state.handle, &exitCode));
    EXPECT_EQ(exitCode, 7u);
    // Unregistered by the first wait.
    EXPECT_FALSE(WaitForManagedThread(&state.handle, 0));
    // Not registered any more: the stop closes the handle itself.
    EXPECT_EQ(StopManagedThread(&state.handle), 0);
    EXPECT_EQ(state.handle, nullptr);
    EXPECT_EQ(state.removals, 1);
}

TEST(ThreadManager, StopReleasesARegisteredThreadWithoutWaiting) {
    CWorkerState state;
    ASSERT_NE(Start(state), nullptr);
    ThreadHandle observer = DuplicateThreadHandle(state.handle);
    EXPECT_NE(StopManagedThread(&state.handle), 0);
    EXPECT_EQ(state.handle, nullptr);
    EXPECT_EQ(state.removals, 1);
    // The thread itself was neither waited for nor stopped.
    std::uint32_t exitCode = 0;
    ASSERT_TRUE(GetThreadExitCode(observer, &exitCode));
    EXPECT_EQ(exitCode, kStillActive);
    state.release.Open();
    EXPECT_EQ(WaitForThreadHandle(observer, kWaitInfinite), eThreadWaitEnded);
    CloseThreadHandle(observer);
    EXPECT_EQ(state.removals, 1);

    ThreadHandle none = nullptr;
    EXPECT_EQ(StopManagedThread(&none), 0);
}

TEST(ThreadManager, AThreadThatOverrunsItsWaitIsAbandonedWithExitCode259) {
    CWorkerState state;
    ASSERT_NE(Start(state), nullptr);
    ASSERT_TRUE(state.started.Wait());
    ThreadHandle observer = DuplicateThreadHandle(state.handle);
    auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitForManagedThread(&state.handle, 50));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(state.removals, 1);
    std::uint32_t exitCode = 0;
    ASSERT_TRUE(GetThreadExitCode(observer, &exitCode));
    EXPECT_EQ(exitCode, kStillActive);
    EXPECT_TRUE(IsThreadAbandoned(observer));
    // Abandoned, not killed: it still ends by itself.
    state.release.Open();
    EXPECT_EQ(WaitForThreadHandle(observer, kWaitInfinite), eThreadWaitEnded);
    CloseThreadHandle(observer);
    EXPECT_EQ(state.removals, 1);
}

TEST(ThreadManager, ASuspendedThreadGivenUpNeverRunsItsRoutine) {
    CWorkerState state;
    state.release.Open();
    ASSERT_NE(Start(state, kCreateSuspended), nullptr);
    ThreadHandle observer = DuplicateThreadHandle(state.handle);
    EXPECT_TRUE(WaitForManagedThread(&state.handle, 0));
    EXPECT_EQ(WaitForThreadHandle(observer, kWaitInfinite), eThreadWaitEnded);
    EXPECT_FALSE(state.started.IsOpen());
    CloseThreadHandle(observer);
}

TEST(ThreadManager, AWorkerLeavingByItselfCallsTheCallbackOnce) {
    CWorkerState state;
    state.exitItself = true;
    ASSERT_NE(Start(state), nullptr);
    ThreadHandle observer = DuplicateThreadHandle(state.handle);
    state.release.Open();
    EXPECT_EQ(WaitForThreadHandle(observer, kWaitInfinite), eThreadWaitEnded);
    EXPECT_EQ(state.removals, 1);
    // Its owner finds nothing registered any more.
    EXPECT_FALSE(WaitForManagedThread(&state.handle, 0));
    EXPECT_EQ(StopManagedThread(&state.handle), 0);
    EXPECT_EQ(state.removals, 1);
    CloseThreadHandle(observer);
}

TEST(ThreadManager, AStartThatFailsShowsTheErrorAndLeavesTheHandleNull) {
    GetHeadlessMessageBoxPresenter().TakeShown();
    ThreadHandle handle = reinterpret_cast<ThreadHandle>(0x1234);
    EXPECT_EQ(StartManagedThread(&handle, "NoRoutine", nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(handle, nullptr);
    auto shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(WideToUtf8String(shown[0].m_text),
              "Unable to create thread info:NoRoutine - error 22 in File:CThreadManager.cpp Line:555");
    EXPECT_EQ(shown[0].m_type, MB_ICONERROR);
}

TEST(ThreadManager, StopAllAbandonsAWorkerThatIgnoresItsStopAtOnce) {
    CWorkerState stubborn;
    CWorkerState quick;
    quick.release.Open();
    int before = RegistryCount();
    ASSERT_NE(Start(stubborn), nullptr);
    ASSERT_NE(Start(quick), nullptr);
    ASSERT_TRUE(stubborn.started.Wait());
    ThreadHandle observer = DuplicateThreadHandle(stubborn.handle);
    // The quick worker may still be on its way when it is given up: the test waits for it
    // before its state goes.
    ThreadHandle quickObserver = DuplicateThreadHandle(quick.handle);
    ASSERT_EQ(RegistryCount(), before + 2);
    // The stop returns while the stubborn worker still waits for its release: it did not wait
    // for it (were it to, the stop would hang until the release below, which comes only after).
    auto stop = std::async(std::launch::async, [] { GetThreadManager()->StopAllThreads(); });
    const bool returned = stop.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    EXPECT_EQ(WaitForThreadHandle(observer, 0), eThreadWaitTimeout);
    if (!returned)
        stubborn.release.Open();
    ASSERT_TRUE(returned);
    EXPECT_EQ(RegistryCount(), 0);
    EXPECT_EQ(stubborn.removals, 1);
    EXPECT_EQ(quick.removals, 1);
    EXPECT_TRUE(IsThreadAbandoned(observer));
    stubborn.release.Open();
    EXPECT_EQ(WaitForThreadHandle(observer, kWaitInfinite), eThreadWaitEnded);
    CloseThreadHandle(observer);
    EXPECT_EQ(WaitForThreadHandle(quickObserver, kWaitInfinite), eThreadWaitEnded);
    CloseThreadHandle(quickObserver);
    StopManagedThread(&stubborn.handle);
    StopManagedThread(&quick.handle);
}
