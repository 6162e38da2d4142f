#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>

#include "color/ICMColorManager.h"
#include "color/tests/ColorTestProfiles.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/ScannerTIFF.h"
#include "tasks/ThreadManager.h"
#include "ui/kit/ImageDIB.h"
#include "ui/preview/GifAnimation.h"
#include "ui/preview/DetailView.h"
#include "ui/preview/tests/DetailViewTestSupport.h"

namespace detail_view_thread_test {

using namespace detail_view_support;

using Message = std::pair<unsigned, std::intptr_t>;

int RegisteredThreads() {
    CThreadManager* manager = GetThreadManager();
    return manager != nullptr ? manager->GetCount() : 0;
}

// Views whose updates run on their feedback threads: the preview shows a capture file without
// image data, which is what sends every update to a thread.
struct CThreadFixture : public ::testing::Test {
    void SetUp() override {
        TDetailView::SetThreadedDetail(true);
        TDetailView::SetDetailBufferSize(200, 0);
        host.m_data = &data;
        host.m_imageDataEmpty = true;
        threadsBefore = RegisteredThreads();
    }
    void TearDown() override {
        for (auto& view : views)
            if (view)
                view->KillFeedbackThread(0, true);
        views = {};
        EXPECT_EQ(RegisteredThreads(), threadsBefore);
        TDetailView::SetThreadedDetail(true);
    }
    CRecordingDetailView& MakeView(int index) {
        auto& view = views.at(static_cast<std::size_t>(index));
        view = std::make_unique<CRecordingDetailView>();
        view->resize(120 + TDetailView::GetFrameWidth(), 90 + TDetailView::GetFrameHeight());
        view->Attach(index);
        view->SetCentre(0.2 + 0.2 * index, 0.5);
        host.m_views.push_back(view.get());
        return *view;
    }

    CFakeDetailHost host;
    CGeneratedImageData data;
    std::array<std::unique_ptr<CRecordingDetailView>, 5> views;
    int threadsBefore = 0;
};

TEST_F(CThreadFixture, NewStartCancelsTheRunningUpdateAndRestoresTheViewsState) {
    CRecordingDetailView& view = MakeView(0);
    host.HoldNextReads(1, &view);
    EXPECT_EQ(view.UpdateFeedback(1, nullptr, 2), 0);
    ASSERT_TRUE(host.WaitUntilHeld());
    EXPECT_EQ(view.m_ThreadResult.load(), kDetailThreadStarted);
    EXPECT_EQ(view.m_LastResult.load(), kDetailThreadStarted);
    EXPECT_NE(host.GetLastReadThread(), std::this_thread::get_id());

    // The restart waits for the cancelled thread's end before its own thread runs.
    view.BeginFeedbackThread(nullptr, 2);
    ASSERT_TRUE(ProcessUntil([&] { return view.m_messages.size() >= 2; }));
    EXPECT_EQ(view.m_messages[0], Message(cmdCancelledUpdatePreview, 1));
    EXPECT_EQ(view.m_messages[1], Message(cmdFinishUpdatePreview, -1));
    EXPECT_EQ(view.m_LastResult.load(), cmdFinishUpdatePreview);
    EXPECT_EQ(view.GetCancelRequests(), 0);
    EXPECT_EQ(view.GetKillWaiters(), 0);
    EXPECT_TRUE(view.IsImageValid());
    // The finished render reached the view's own picture.
    CImageDIB* image = view.GetImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), view.GetRenderWidth());
}

TEST_F(CThreadFixture, KillWithoutCancelWaitsForTheNormalEnd) {
    CRecordingDetailView& view = MakeView(1);
    host.HoldNextReads(1, &view);
    view.UpdateFeedback(1, nullptr, 2);
    ASSERT_TRUE(host.WaitUntilHeld());
    int cancelsSeen = -1;
    std::thread releaser([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (view.GetKillWaiters() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        cancelsSeen = view.GetCancelRequests();
        host.Release();
    });
    EXPECT_EQ(view.KillFeedbackThread(0, false), 1);
    releaser.join();
    EXPECT_EQ(cancelsSeen, 0);
    EXPECT_EQ(view.GetCancelRequests(), 0);
    EXPECT_EQ(view.GetKillWaiters(), 0);
    EXPECT_FALSE(view.HasFeedbackThread());
    ASSERT_TRUE(ProcessUntil([&] { return !view.m_messages.empty(); }));
    EXPECT_EQ(view.m_messages[0], Message(cmdFinishUpdatePreview, -1));
}

TEST_F(CThreadFixture, ThreadStartedWithThreadedModeOffPostsNothingAndIsReapedByTheNextKill) {
    CRecordingDetailView& view = MakeView(2);
    TDetailView::SetThreadedDetail(false);
    view.UpdateFeedback(1, nullptr, 2);
    EXPECT_TRUE(view.HasFeedbackThread());
    ASSERT_TRUE(view.WaitForRoutineEnd(20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.m_messages.empty());
    EXPECT_EQ(host.GetReads(), 0);
    EXPECT_EQ(view.KillFeedbackThread(0, true), 1);
    EXPECT_FALSE(view.HasFeedbackThread());
    EXPECT_FALSE(view.HasFeedbackEvent());
    EXPECT_EQ(RegisteredThreads(), threadsBefore);
}

TEST_F(CThreadFixture, SuspendGuardRendersDirectlyAndKillsNoThread) {
    QWidget window;
    host.m_window = &window;
    CRecordingDetailView& waiting = MakeView(0);
    CRecordingDetailView& direct = MakeView(1);
    // A thread that has not begun its update yet.
    TDetailView::SetThreadedDetail(false);
    waiting.UpdateFeedback(1, nullptr, 2);
    ASSERT_TRUE(waiting.WaitForRoutineEnd(20000));
    TDetailView::SetThreadedDetail(true);
    {
        CSuspendDetailThread guard;
        EXPECT_FALSE(TDetailView::IsThreadedDetail());
        EXPECT_EQ(guard.GetPausedViews(), std::vector<std::int16_t>{0});
        host.m_imageDataEmpty = false;
        EXPECT_EQ(direct.UpdateFeedback(-1, nullptr, 2), -1);
        EXPECT_EQ(host.GetLastReadThread(), std::this_thread::get_id());
        EXPECT_TRUE(waiting.HasFeedbackThread());
    }
    EXPECT_TRUE(TDetailView::IsThreadedDetail());
}

TEST_F(CThreadFixture, CancelledThreadKeepsThePreviousPictureAndShowsBusy) {
    QWidget window;
    host.m_window = &window;
    host.m_windowVisible = true;
    host.m_miscIniPath = WriteBusyGif(QDir::temp().filePath(QStringLiteral("vantrel_busy_thread")));
    CRecordingDetailView& view = MakeView(3);
    view.setParent(&window);
    view.UpdateFeedback(1, nullptr, 2);
    ASSERT_TRUE(ProcessUntil([&] { return view.m_messages.size() == 1; }));
    ASSERT_EQ(view.m_messages[0].first, cmdFinishUpdatePreview);
    CImageDIB* image = view.GetImage();
    const std::vector<std::uint8_t> before(image->GetPixels(), image->GetPixels() + image->GetUsedBytes());

    host.HoldNextReads(1, &view);
    view.SetCentre(0.9, 0.9);
    view.UpdateFeedback(1, nullptr, 2);
    ASSERT_TRUE(host.WaitUntilHeld());
    view.KillFeedbackThread(0, true);
    ASSERT_TRUE(ProcessUntil([&] { return view.m_messages.size() == 2; }));
    EXPECT_EQ(view.m_messages[1], Message(cmdCancelledUpdatePreview, 1));
    const std::vector<std::uint8_t> after(image->GetPixels(), image->GetPixels() + image->GetUsedBytes());
    EXPECT_EQ(after, before);
    ASSERT_NE(view.GetBusyIndicator(), nullptr);
    EXPECT_TRUE(view.GetBusyIndicator()->isVisibleTo(&window));
    view.setParent(nullptr);
}

TEST_F(CThreadFixture, ASourceErrorOnTheThreadIsShownByTheWindowSideWithItsNumber) {
    QWidget window;
    host.m_window = &window;
    host.m_windowVisible = true;
    CRecordingDetailView& view = MakeView(2);
    view.setParent(&window);
    host.m_readResult = 7;
    view.UpdateFeedback(1, nullptr, 2);
    ASSERT_TRUE(ProcessUntil([&] { return view.m_messages.size() == 1; }));
    EXPECT_EQ(view.m_messages[0], Message(cmdCancelledUpdatePreview, 7));
    EXPECT_EQ(host.m_errors, std::vector<int>{7});
    EXPECT_FALSE(view.IsImageValid());
    view.setParent(nullptr);
}

TEST_F(CThreadFixture, FourViewsInStepClearTheIcmFlagAndTheFifthStartsAgain) {
    CICMColorManager manager;
    data.SetColorManager(&manager);
    TDetailView::ResetColorSync();
    host.m_icmChanged = true;
    for (int index = 0; index < 4; ++index) {
        MakeView(index).PrepareThreadContext(nullptr);
        EXPECT_EQ(host.m_icmClears, index == 3 ? 1 : 0) << index;
    }
    EXPECT_EQ(TDetailView::GetColorSyncSet(), 0xF);
    host.m_icmChanged = true;
    views[1]->PrepareThreadContext(nullptr);
    EXPECT_EQ(TDetailView::GetColorSyncSet(), 0x2);
    EXPECT_EQ(host.m_icmClears, 1);
    // Without a change nothing is synchronised.
    host.m_icmChanged = false;
    views[2]->PrepareThreadContext(nullptr);
    EXPECT_EQ(TDetailView::GetColorSyncSet(), 0x2);
    for (auto& view : views)
        if (view)
            view->KillFeedbackThread(0, true);
    views = {};
    data.SetColorManager(nullptr);
}

// A thread's own colour manager takes the application manager's device profile, so that the
// device placeholder resolves to the same profile on the feedback thread.
TEST_F(CThreadFixture, TheThreadColourManagerTakesTheDeviceProfile) {
    colortest::SaveSRGB("Studio Scanner.icm", cmsSigInputClass, "Studio Scanner");
    CICMColorManager manager;
    CFileSpec device;
    device.SetName("Studio Scanner");
    manager.SetDeviceProfileSpec(device);
    data.SetColorManager(&manager);
    TDetailView::ResetColorSync();
    host.m_icmChanged = true;
    CRecordingDetailView& view = MakeView(0);
    view.PrepareThreadContext(nullptr);
    CImageData* thread = view.GetThreadParam().GetThreadImageData();
    ASSERT_NE(thread, nullptr);
    ASSERT_NE(thread->GetColorManager(), nullptr);
    ASSERT_NE(thread->GetColorManager(), &manager);
    EXPECT_EQ(thread->GetColorManager()->GetDeviceProfile().GetName(), "Studio Scanner");
    view.KillFeedbackThread(0, true);
    views = {};
    data.SetColorManager(nullptr);
}

// The thread's image data takes the application image data's two flags with each
// preparation: whether the camera pixel correction is enabled and whether film repair is
// allowed.
TEST_F(CThreadFixture, TheThreadDataTakesTheApplicationDatasTwoFlags) {
    CRecordingDetailView& view = MakeView(0);
    for (const bool set : {true, false}) {
        SCOPED_TRACE(set);
        data.SetCameraPixelCorrectionEnabled(set);
        data.SetFilmRepairAllowed(!set);
        view.PrepareThreadContext(nullptr);
        CImageData* thread = view.GetThreadParam().GetThreadImageData();
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(thread->IsCameraPixelCorrectionEnabled(), set);
        EXPECT_EQ(thread->IsFilmRepairAllowed(), !set);
    }
    data.SetCameraPixelCorrectionEnabled(false);
    data.SetFilmRepairAllowed(true);
}

// When the application reads from a file, the thread's file scanner becomes a copy of it:
// the settings and the file spec, bound to the thread's own description, with no file open.
TEST_F(CThreadFixture, TheThreadsFileScannerCopiesTheApplicationsFileScanner) {
    CImageDescription description;
    description.m_resolution = 300;
    description.m_zoom = 100.0f;
    CImageCorrection correction;
    CImageDataPC app;
    app.SetDescription(&description);
    app.SetCorrection(&correction);
    app.SetSource(CImageData::kSourceFile);
    CScannerTIFF* appFile = app.GetFileSource();
    ASSERT_NE(appFile, nullptr);
    ASSERT_EQ(app.GetCurrentSource(), static_cast<CScanner*>(appFile));
    EXPECT_FALSE(appFile->SetFile(CFileSpec("/nonexistent/replayed scan.tif")));
    appFile->SetResolutionOverride(1234.0f);
    appFile->SetNoiseFactor(0.75f);
    host.m_data = &app;
    CRecordingDetailView& view = MakeView(0);
    view.PrepareThreadContext(nullptr);
    CImageData* thread = view.GetThreadParam().GetThreadImageData();
    ASSERT_NE(thread, nullptr);
    CScannerTIFF* threadFile = thread->GetFileSource();
    ASSERT_NE(threadFile, nullptr);
    ASSERT_NE(threadFile, appFile);
    EXPECT_EQ(threadFile->GetOpticalResolution(), 1234.0f);
    EXPECT_EQ(threadFile->GetNoiseFactor(), 0.75f);
    EXPECT_EQ(threadFile->GetFileSpec(), appFile->GetFileSpec());
    EXPECT_EQ(threadFile->GetDescription(), thread->GetDescription());
    EXPECT_FALSE(threadFile->IsOpen());
    view.KillFeedbackThread(0, true);
    views = {};
    host.m_data = &data;
    app.SetDescription(nullptr);
    app.SetCorrection(nullptr);
}

TEST_F(CThreadFixture, StartAndCancelStormsOfFourViewsEndClean) {
    for (int index = 0; index < 4; ++index)
        MakeView(index);
    for (int round = 0; round < 15; ++round) {
        for (int index = 0; index < 4; ++index) {
            views[static_cast<std::size_t>(index)]->BeginFeedbackThread(nullptr, round % 3 == 2 ? 1 : 2);
            if (round % 4 == 3)
                views[static_cast<std::size_t>(index)]->KillFeedbackThread(0, true);
        }
        QCoreApplication::processEvents();
    }
    for (int index = 0; index < 4; ++index)
        views[static_cast<std::size_t>(index)]->KillFeedbackThread(0, true);
    QCoreApplication::processEvents();
    for (int index = 0; index < 4; ++index) {
        CRecordingDetailView& view = *views[static_cast<std::size_t>(index)];
        EXPECT_FALSE(view.HasFeedbackThread()) << index;
        EXPECT_EQ(view.GetCancelRequests(), 0);
        EXPECT_EQ(view.GetKillWaiters(), 0);
        EXPECT_TRUE(view.WaitForRoutineEnd(0));
    }
    EXPECT_EQ(RegisteredThreads(), threadsBefore);
}

} // namespace detail_view_thread_test
