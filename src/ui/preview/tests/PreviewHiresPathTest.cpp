// The high-resolution path over the real buffer handler and its worker: a renderer that fills
// what it is asked for with a known pattern, driven by the view's idle check until the
// visible area is in the visible picture.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QScrollBar>

#include "ui/preview/BufferHandlerPC.h"
#include "ui/preview/ImageConverterOffscreenPC.h"
#include "core/DebugSettings.h"
#include "core/ThreadMessage.h"
#include "core/ThreadMessageQueue.h"
#include "core/WindowsVersion.h"
#include "tasks/ThreadManager.h"
#include "ui/preview/Preview.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

// Fills the rendered rectangle of its destination with the generated pixels of its image
// coordinates and answers it.
class CPatternRenderer : public CImageConverterOffscreenPC {
public:
    CPatternRenderer() : CImageConverterOffscreenPC(nullptr) {}
    void RenderLines(const CXRect& rect) override {
        {
            CRenderScope scope(this);
            const CXRect image = GetImageRect();
            for (int y = std::max(rect.m_top, image.m_top); y < std::min(rect.m_bottom, image.m_bottom); ++y)
                for (int x = std::max(rect.m_left, image.m_left); x < std::min(rect.m_right, image.m_right); ++x)
                    GeneratedPixel(x, y,
                                   m_destination + static_cast<std::size_t>(y - image.m_top) * m_rowBytes +
                                       static_cast<std::size_t>(x - image.m_left) * 4);
        }
        CThreadMessage done(rect.GetStoredVersion(), rect.m_left, rect.m_top, rect.m_right, rect.m_bottom);
        GetReplyQueue()->PutMessage(&done);
        std::lock_guard lock(m_lock);
        ++m_answered;
        m_changed.notify_all();
    }
    // False when no answer came at all (a failsafe, not a timing).
    bool WaitAnswered(int count) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_answered >= count; });
    }
    int Answered() {
        std::lock_guard lock(m_lock);
        return m_answered;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_answered = 0;
};

// The pattern renderer over an image of width x height and the real buffer handler with its
// worker, given to the view as its full-resolution objects.
struct CHiresObjects {
    std::shared_ptr<CPatternRenderer> renderer;
    std::shared_ptr<CBufferHandlerPC> handler;
};
CHiresObjects GiveHiresObjects(CPreview& view, int width, int height) {
    auto renderer = std::make_shared<CPatternRenderer>();
    renderer->SetSource(CXRect(0, 0, width, height), nullptr);
    auto handler = std::make_shared<CBufferHandlerPC>(renderer.get());
    handler->CreateQueues();
    handler->StartWorker();
    view.SetHiresObjects(renderer, handler);
    view.m_szHiresSource = QSize(width, height);
    return {renderer, handler};
}

class PreviewHiresPathTest : public ::testing::TestWithParam<bool> {};

// Rendering straight into the visible picture, or into the shadow that is swapped in.
TEST_P(PreviewHiresPathTest, TheIdleCheckDrawsTheVisibleAreaAtFullResolution) {
    const bool shadow = GetParam();
    SetWindowsVersionCache("Windows 10", 10);
    CFakePreviewWindow window;
    CPreview view(&window);
    view.resize(200, 150);
    view.show();
    auto [renderer, handler] = GiveHiresObjects(view, 800, 600);
    view.SetOffscreenRect(CRect(0, 0, 200, 150));
    view.SetScrollSizes(800, 600);
    view.m_rcImage = CRect(0, 0, 800, 600);
    view.SetHiresMode(true);
    ASSERT_TRUE(view.IsHiresActive());
    view.UpdateHiresDestination();
    EXPECT_TRUE(view.IsWaitingForHiresResult());
    ASSERT_EQ(view.GetImageDIB().GetWidth(), 800);
    if (shadow) {
        ASSERT_TRUE(view.SwapHiresImages(true, false));
        ASSERT_TRUE(renderer->m_shadowBuffer);
        ASSERT_EQ(view.GetShadowImageDIB().GetWidth(), 800);
    }

    // Scrolled into the middle; idle rounds until what is visible has been drawn.
    view.horizontalScrollBar()->setValue(300);
    view.verticalScrollBar()->setValue(200);
    const CRect visible = view.GetVisibleRect();
    ASSERT_EQ(visible.left, 300);
    ASSERT_EQ(visible.top, 200);
    ASSERT_GT(visible.Width(), 100);
    bool drawn = false;
    for (int round = 0; round < 200 && !(drawn && view.IsRectValid(visible)); ++round) {
        const int answered = renderer->Answered();
        if (view.CheckOffscreen()) {
            drawn = true;
            continue;
        }
        if (!renderer->WaitAnswered(answered + 1))
            break;
    }
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(view.IsRectValid(visible));
    EXPECT_FALSE(view.IsWaitingForHiresResult());
    const CPreviewImageDIB& picture = view.GetImageDIB();
    int wrong = 0;
    for (int y = visible.top; y < visible.bottom; ++y)
        for (int x = visible.left; x < visible.right; ++x) {
            std::uint8_t expected[4];
            GeneratedPixel(x, y, expected);
            const std::uint8_t* p = picture.GetPixels() + static_cast<std::size_t>(y) * picture.GetRowBytes() + x * 4;
            wrong += p[0] != expected[0] || p[1] != expected[1] || p[2] != expected[2];
        }
    EXPECT_EQ(wrong, 0);
    view.SetHiresObjects(nullptr, nullptr);
    handler.reset();
    ResetWindowsVersionCache();
}

// A detail window that records how the finished full-resolution picture reaches it.
class CRecordingDetailWindow : public CFakeDetailWindow {
public:
    void UpdateFeedbackAll(int, int, int) override { ++m_feedbackAll; }
    void UpdateCorrected_TS(int first, int flag) override { m_corrected.push_back({first, flag}); }
    int RestartCancelledViews() override {
        ++m_restartAsks;
        return m_restarted;
    }
    int m_feedbackAll = 0;
    int m_restartAsks = 0;
    int m_restarted = 0;
    std::vector<std::pair<int, int>> m_corrected;
};

// Once the renderer has nothing left to do, the detail views whose update was cancelled start
// again, and only when none did are all of them re-corrected (with their threads restarted);
// no view reads its region again for the finished picture.
TEST(PreviewHiresDetailTest, AFinishedPictureRestartsCancelledDetailViewsOrReCorrectsThem) {
    SetWindowsVersionCache("Windows 10", 10);
    for (const int restarted : {0, 2}) {
        CFakePreviewWindow window;
        CPreview view(&window);
        CRecordingDetailWindow detail;
        detail.m_restarted = restarted;
        CPreviewNeighbours neighbours;
        neighbours.detailWindow = &detail;
        view.SetNeighbours(neighbours);
        // The view shows the whole image: the visible area is all there is to render.
        view.resize(440, 340);
        view.show();
        auto [renderer, handler] = GiveHiresObjects(view, 400, 300);
        view.SetOffscreenRect(CRect(0, 0, 200, 150));
        view.SetScrollSizes(400, 300);
        view.m_rcImage = CRect(0, 0, 400, 300);
        view.SetHiresMode(true);
        ASSERT_TRUE(view.IsHiresActive());
        view.UpdateHiresDestination();
        for (int round = 0; round < 400 && detail.m_restartAsks == 0; ++round) {
            const int answered = renderer->Answered();
            if (!view.CheckOffscreen() && !renderer->WaitAnswered(answered + 1))
                break;
        }
        ASSERT_GE(detail.m_restartAsks, 1) << restarted;
        EXPECT_EQ(detail.m_feedbackAll, 0);
        if (restarted == 0) {
            ASSERT_FALSE(detail.m_corrected.empty());
            EXPECT_EQ(detail.m_corrected.back(), std::make_pair(0, 1));
        } else {
            EXPECT_TRUE(detail.m_corrected.empty());
        }
        view.SetHiresObjects(nullptr, nullptr);
        handler.reset();
    }
    ResetWindowsVersionCache();
}

// A zoom command that takes the view onto the full-resolution path sizes the picture and sets
// the renderer's destination at once: before any idle pass the picture waits for its result,
// and the visible area it asks for is the renderer's.
TEST(PreviewHiresZoomTest, AZoomOntoTheFullResolutionPathSetsTheRenderersDestinationAtOnce) {
    SetWindowsVersionCache("Windows 10", 10);
    CFakePreviewWindow window;
    CPreview view(&window);
    view.resize(200, 150);
    view.show();
    auto [renderer, handler] = GiveHiresObjects(view, 800, 600);
    view.m_szImage = QSize(800, 600);
    view.SetOffscreenRect(CRect(0, 0, 200, 150));
    CPreview::ResetFirstZoom();
    view.SetZoom(250);
    view.SetHiresMode(true);
    ASSERT_FALSE(view.IsHiresActive());
    const CXRect before = renderer->GetImageRect();
    view.ZoomTo100();
    ASSERT_TRUE(view.IsHiresActive());
    EXPECT_TRUE(view.IsWaitingForHiresResult());
    EXPECT_EQ(view.GetImageDIB().GetWidth(), 800);
    const CXRect after = renderer->GetImageRect();
    EXPECT_FALSE(after.m_left == before.m_left && after.m_right == before.m_right && after.m_top == before.m_top &&
                 after.m_bottom == before.m_bottom);
    EXPECT_EQ(after.m_right - after.m_left, 800);
    view.SetHiresObjects(nullptr, nullptr);
    handler.reset();
    ResetWindowsVersionCache();
}

// The debug settings' always-resize switch: a zoom on the full-resolution path rescales the
// off-screen picture even when its size stays, which replaces its content and restarts the
// renderer (what it had drawn no longer counts); without the switch the same zoom keeps it.
TEST(PreviewHiresZoomTest, TheAlwaysResizeSwitchMakesEveryZoomRestartTheRenderer) {
    CDebugSettings* debug = GetDebugSettings();
    ASSERT_NE(debug, nullptr);
    const bool saved = debug->m_AlwaysResizeOffscreen;
    SetWindowsVersionCache("Windows 10", 10);
    CFakePreviewWindow window;
    CPreview view(&window);
    view.resize(200, 150);
    view.show();
    auto [renderer, handler] = GiveHiresObjects(view, 800, 600);
    view.m_szImage = QSize(800, 600);
    view.m_bHasImage = true;
    view.SetOffscreenRect(CRect(0, 0, 200, 150));
    CPreview::ResetFirstZoom();
    view.SetZoom(250);
    view.SetHiresMode(true);
    view.ZoomTo100();
    ASSERT_TRUE(view.IsHiresActive());
    for (bool always : {false, true}) {
        const CRect visible = view.GetVisibleRect();
        for (int round = 0; round < 200 && !view.IsRectValid(visible); ++round) {
            const int answered = renderer->Answered();
            if (!view.CheckOffscreen() && !renderer->WaitAnswered(answered + 1))
                break;
        }
        ASSERT_FALSE(handler->GetTotalValidBounds().IsEmpty()) << always;
        debug->m_AlwaysResizeOffscreen = always;
        view.m_bForceZoom = true;
        view.SetZoom(1000);
        debug->m_AlwaysResizeOffscreen = saved;
        EXPECT_EQ(handler->GetTotalValidBounds().IsEmpty(), always) << always;
    }
    view.SetHiresObjects(nullptr, nullptr);
    handler.reset();
    ResetWindowsVersionCache();
}

// An update requested while the full-resolution picture is shown renders into the picture's
// shadow copy, so that the shown picture stays whole; each finished area is brought into view
// and the idle check ends with the renderer back on the shown picture. A request while the
// picture still waits for its first result renders straight into it.
TEST(PreviewHiresUpdateTest, AnUpdateOfAShownPictureRendersIntoItsShadowUntilTheAreaIsDone) {
    SetWindowsVersionCache("Windows 10", 10);
    CFakePreviewWindow window;
    CPreview view(&window);
    view.resize(200, 150);
    view.show();
    auto [renderer, handler] = GiveHiresObjects(view, 800, 600);
    view.SetOffscreenRect(CRect(0, 0, 200, 150));
    view.SetScrollSizes(800, 600);
    view.m_rcImage = CRect(0, 0, 800, 600);
    view.m_bHasImage = true;
    view.SetHiresMode(true);
    ASSERT_TRUE(view.IsHiresActive());
    view.UpdateHiresDestination();
    ASSERT_TRUE(view.IsWaitingForHiresResult());
    auto idle = [&, renderer = renderer] {
        const CRect visible = view.GetVisibleRect();
        bool drawn = false;
        for (int round = 0; round < 200 && !(drawn && view.IsRectValid(visible)); ++round) {
            const int answered = renderer->Answered();
            if (view.CheckOffscreen()) {
                drawn = true;
                continue;
            }
            if (!renderer->WaitAnswered(answered + 1))
                break;
        }
        return drawn && view.IsRectValid(visible);
    };
    ASSERT_TRUE(idle());
    ASSERT_FALSE(view.IsWaitingForHiresResult());

    view.RequestUpdate(0, 0);
    EXPECT_TRUE(renderer->m_shadowBuffer) << "the shown picture is rendered into";
    ASSERT_EQ(view.GetShadowImageDIB().GetWidth(), view.GetImageDIB().GetWidth());
    ASSERT_TRUE(idle());
    EXPECT_FALSE(renderer->m_shadowBuffer);
    const CRect visible = view.GetVisibleRect();
    const CPreviewImageDIB& picture = view.GetImageDIB();
    int wrong = 0;
    for (int y = visible.top; y < visible.bottom; ++y)
        for (int x = visible.left; x < visible.right; ++x) {
            std::uint8_t expected[4];
            GeneratedPixel(x, y, expected);
            const std::uint8_t* p = picture.GetPixels() + static_cast<std::size_t>(y) * picture.GetRowBytes() + x * 4;
            wrong += p[0] != expected[0] || p[1] != expected[1] || p[2] != expected[2];
        }
    EXPECT_EQ(wrong, 0);

    // Waiting for a first result (a new destination): the shadow's content comes back into
    // the shown picture and the renderer writes straight into it.
    ASSERT_TRUE(view.SwapHiresImages(true, false));
    view.SetWaitHiresResult(true, true);
    view.RequestUpdate(0, 0);
    EXPECT_FALSE(renderer->m_shadowBuffer);
    view.SetHiresObjects(nullptr, nullptr);
    handler.reset();
    ResetWindowsVersionCache();
}

// A renderer that stays inside its render until the test lets it go.
class CStuckRenderer : public CImageConverterOffscreenPC {
public:
    CStuckRenderer() : CImageConverterOffscreenPC(nullptr) {}
    void RenderLines(const CXRect&) override {
        CRenderScope scope(this);
        std::unique_lock lock(m_lock);
        m_inside = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }
    bool WaitInside() {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_inside; });
    }
    void Release() {
        std::lock_guard lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_inside = false;
    bool m_released = false;
};

// The view's end gives the buffer worker a quit and waits for its finished event; a worker
// that does not end in time is stopped through the thread registry, so that no registered
// thread is left behind, and it keeps its converter until it comes out of its render.
TEST(PreviewHiresTeardownTest, AWorkerStuckInARenderIsStoppedThroughTheRegistry) {
    auto renderer = std::make_shared<CStuckRenderer>();
    renderer->SetSource(CXRect(0, 0, 64, 48), nullptr);
    {
        CFakePreviewWindow window;
        auto view = std::make_unique<CPreview>(&window);
        auto handler = std::make_shared<CBufferHandlerPC>(renderer.get());
        handler->CreateQueues();
        handler->StartWorker();
        view->SetHiresObjects(renderer, handler);
        CThreadMessage area(0, 0, 0, 64, 48);
        handler->GetRequestQueue()->PutMessage(&area);
        ASSERT_TRUE(renderer->WaitInside());
        ASSERT_NE(GetThreadManager(), nullptr);
        EXPECT_EQ(GetThreadManager()->GetCount(), 1);
        handler.reset();
        view.reset();
        EXPECT_EQ(GetThreadManager()->GetCount(), 0);
    }
    renderer->Release();
}

// A converter that notes, when it is freed, how many threads the registry still holds.
class CCountingConverter : public CImageConverterOffscreenPC {
public:
    explicit CCountingConverter(int* threadsAtEnd) : CImageConverterOffscreenPC(nullptr), m_threadsAtEnd(threadsAtEnd) {}
    ~CCountingConverter() override { *m_threadsAtEnd = GetThreadManager()->GetCount(); }

private:
    int* m_threadsAtEnd;
};

// Objects put in place of a converter whose worker runs: the worker has ended (and left the
// registry) before the converter it reads is freed, whether the place is taken by new ones
// or emptied.
TEST(PreviewHiresTeardownTest, ReplacedObjectsEndTheirWorkerBeforeItsConverterIsFreed) {
    for (const bool replaced : {true, false}) {
        SCOPED_TRACE(replaced);
        CFakePreviewWindow window;
        auto view = std::make_unique<CPreview>(&window);
        int threadsAtEnd = -1;
        int before = 0;
        {
            auto converter = std::make_shared<CCountingConverter>(&threadsAtEnd);
            converter->SetSource(CXRect(0, 0, 64, 48), nullptr);
            auto handler = std::make_shared<CBufferHandlerPC>(converter.get());
            handler->CreateQueues();
            handler->StartWorker();
            // The registry is made with its first thread.
            ASSERT_NE(GetThreadManager(), nullptr);
            before = GetThreadManager()->GetCount() - 1;
            view->SetHiresObjects(std::move(converter), std::move(handler));
        }
        if (replaced) {
            // The new handler's worker is registered at once (held until its start).
            auto next = std::make_shared<CImageConverterOffscreenPC>(nullptr);
            view->SetHiresObjects(next, std::make_shared<CBufferHandlerPC>(next.get()));
            EXPECT_EQ(threadsAtEnd, before + 1) << "the old worker was still registered";
        } else {
            view->SetHiresObjects(nullptr, nullptr);
            EXPECT_EQ(threadsAtEnd, before) << "the worker was still registered";
        }
        view.reset();
        EXPECT_EQ(GetThreadManager()->GetCount(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, PreviewHiresPathTest, ::testing::Bool());

} // namespace
