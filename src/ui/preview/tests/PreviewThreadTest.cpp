// The update thread: one render at a time, cancelled renders that paint nothing, the
// synchronous request, the finish copy into the visible picture and the teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "color/ICMColorManager.h"
#include "core/MessageBox.h"
#include "tasks/ThreadManager.h"
#include "ui/app/App.h"
#include "ui/kit/QtPlatform.h"
#include "ui/preview/Preview.h"
#include "ui/preview/tests/PreviewTestSupport.h"
#include "ui/preview/tests/SourcedImageData.h"

namespace {

// Records the end messages the view receives.
class CMessageRecorder : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == CWindowMessageEvent::EventType()) {
            auto* message = static_cast<CWindowMessageEvent*>(event);
            m_messages.push_back({message->m_message, message->m_lParam});
        }
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return false;
    }
    struct Message {
        unsigned number;
        std::intptr_t lParam;
    };
    std::vector<Message> m_messages;
    int m_paints = 0;
};

int RegisteredThreads() {
    CThreadManager* manager = GetThreadManager();
    return manager ? manager->GetCount() : 0;
}

// True when the picture holds the generated render of width x height.
bool HoldsGeneratedPicture(const CImageDIB& dib, int width, int height) {
    if (dib.GetBounds() != CRect(0, 0, width, height) || !dib.HasPixels())
        return false;
    std::uint8_t expected[4];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            GeneratedPixel(x, y, expected);
            if (std::memcmp(dib.GetPixels() + (static_cast<std::size_t>(y) * width + x) * 4, expected, 4) != 0)
                return false;
        }
    return true;
}

struct PreviewRig {
    PreviewRig() : view(&window) {
        window.m_data = &data;
        neighbours.statusPane = &pane;
        view.SetNeighbours(neighbours);
        view.m_bHasImage = true;
        EXPECT_TRUE(view.SetDimensions(64, 48));
        view.installEventFilter(&recorder);
    }
    CFakeImageData data;
    CFakePreviewWindow window;
    CRecordingStatusPane pane;
    CPreviewNeighbours neighbours;
    CMessageRecorder recorder;
    CPreview view;
};

TEST(PreviewThreadTest, ASecondRequestCancelsTheFirstAndWaitsForIt) {
    PreviewRig rig;
    rig.data.m_holdLine = 10;
    rig.view.RequestUpdate(0, 0);
    rig.data.WaitUntilHeld();
    const ThreadHandle first = rig.view.GetUpdateThreadHandle();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RegisteredThreads(), 1);
    EXPECT_TRUE(rig.view.GetDoNotDraw());

    rig.view.RequestUpdate(0, 0);
    // The first render was cancelled and had ended before the second started.
    EXPECT_EQ(rig.data.GetCancelledRenders(), 1);
    EXPECT_NE(rig.view.GetUpdateThreadHandle(), first);
    EXPECT_LE(RegisteredThreads(), 1);
    rig.data.Release();
    EXPECT_TRUE(rig.view.YieldUntilUpdateThreadFinished());
    EXPECT_EQ(rig.data.GetRenders(), 2);
    EXPECT_TRUE(HoldsGeneratedPicture(rig.view.m_ImageDIB, 64, 48));
    EXPECT_TRUE(HoldsGeneratedPicture(rig.view.m_ShadowImageDIB, 64, 48));
    // The first thread's cancel message was settled by the kill: only the finish counted.
    rig.view.KillUpdate(kWaitInfinite);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(RegisteredThreads(), 0);
}

TEST(PreviewThreadTest, AKillDuringTheRenderPostsTheCancelAndPaintsNothing) {
    PreviewRig rig;
    rig.view.resize(200, 150);
    rig.view.show();
    rig.view.viewport()->installEventFilter(&rig.recorder);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    rig.recorder.m_paints = 0;
    rig.data.m_holdLine = 5;
    rig.view.RequestUpdate(0, 0);
    rig.data.WaitUntilHeld();
    rig.view.KillUpdate(kWaitInfinite);
    EXPECT_TRUE(rig.data.IsCancelled());
    EXPECT_EQ(rig.view.GetUpdateThreadHandle(), nullptr);
    QCoreApplication::sendPostedEvents(&rig.view);
    ASSERT_EQ(rig.recorder.m_messages.size(), 1u);
    EXPECT_EQ(rig.recorder.m_messages[0].number, kPreviewRenderCancelledMessage);
    EXPECT_EQ(rig.recorder.m_messages[0].lParam, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.recorder.m_paints, 0);
    EXPECT_FALSE(rig.view.GetDoNotDraw());
    EXPECT_FALSE(rig.view.IsUpdateRunning());
    // The half-rendered shadow never reached the visible picture.
    std::vector<std::uint8_t> grey(64 * 48 * 4, CImageDIB::kNewPixelByte);
    EXPECT_EQ(std::memcmp(rig.view.m_ImageDIB.GetPixels(), grey.data(), grey.size()), 0);
}

TEST(PreviewThreadTest, YieldAnswersFalseAfterACancel) {
    PreviewRig rig;
    rig.data.m_holdLine = 5;
    rig.view.RequestUpdate(0, 0);
    rig.data.WaitUntilHeld();
    rig.data.SetCancelled(true);
    EXPECT_FALSE(rig.view.YieldUntilUpdateThreadFinished());
    EXPECT_FALSE(rig.view.GetDoNotDraw());
}

// Records where the pixel read-out was shown.
class CReadoutRecorder : public CFakeColorInfo {
public:
    void UpdateReadout(QPoint position, QSize, const std::uint16_t*, const std::uint16_t*) override {
        m_positions.push_back(position);
    }
    std::vector<QPoint> m_positions;
};

TEST(PreviewThreadTest, AFinishedRenderShowsTheReadOutUnderTheCursorAgainAndACancelledOneDoesNot) {
    PreviewRig rig;
    CReadoutRecorder info;
    rig.neighbours.colorInfo = &info;
    rig.view.SetNeighbours(rig.neighbours);
    const QPoint last(rig.view.m_rcImage.left + 5, rig.view.m_rcImage.top + 7);
    rig.view.m_ptLastPixel = last;

    rig.data.m_holdLine = 5;
    rig.view.RequestUpdate(0, 0);
    rig.data.WaitUntilHeld();
    rig.data.SetCancelled(true);
    EXPECT_FALSE(rig.view.YieldUntilUpdateThreadFinished());
    EXPECT_TRUE(info.m_positions.empty());

    rig.data.m_holdLine = -1;
    rig.data.SetCancelled(false);
    rig.view.RequestUpdate(kSynchronousUpdateCode, 0);
    ASSERT_EQ(info.m_positions.size(), 1u);
    EXPECT_EQ(info.m_positions[0], QPoint(5, 7));
    EXPECT_EQ(rig.view.m_ptLastPixel, last);
}

TEST(PreviewThreadTest, ASynchronousRequestReturnsAfterTheRenderWithThePaneCleared) {
    PreviewRig rig;
    rig.data.SetSetupIndex(0);
    rig.view.RequestUpdate(kSynchronousUpdateCode, 0);
    EXPECT_EQ(rig.data.GetRenders(), 1);
    EXPECT_TRUE(HoldsGeneratedPicture(rig.view.m_ImageDIB, 64, 48));
    EXPECT_TRUE(rig.pane.m_pane2.empty());
    ASSERT_GE(rig.pane.m_calls.size(), 3u);
    EXPECT_EQ(rig.pane.m_calls.front(), "begin 2");
    EXPECT_EQ(rig.pane.m_calls.back(), "end 2");
    EXPECT_TRUE(rig.view.YieldUntilUpdateThreadFinished());
    EXPECT_FALSE(rig.view.GetDoNotDraw());
    EXPECT_EQ(rig.view.GetUndoCount(), 1);
    EXPECT_EQ(rig.window.m_gammaRestores, 1);
    // The new-image count went to 1 with the request and back with the finish... of the
    // next request; a finished render counts it down.
    EXPECT_EQ(rig.view.m_nNewImageCount, 1);
}

TEST(PreviewThreadTest, TheFinishResizesBothPicturesToTheShadowFirst) {
    PreviewRig rig;
    rig.view.RequestUpdate(0, 0);
    rig.data.WaitForEnds(1);
    rig.view.WaitForUpdateThreadToDie(kWaitInfinite);
    // The view was made smaller after the render but before its end message was handled.
    ASSERT_TRUE(rig.view.m_ImageDIB.SetSize(32, 24));
    ASSERT_TRUE(rig.view.m_ShadowImageDIB.SetSize(32, 24));
    EXPECT_TRUE(rig.view.YieldUntilUpdateThreadFinished());
    EXPECT_TRUE(HoldsGeneratedPicture(rig.view.m_ImageDIB, 64, 48));
    EXPECT_TRUE(HoldsGeneratedPicture(rig.view.m_ShadowImageDIB, 64, 48));
}

// A converter whose destination the test can read.
class CDestinationConverter : public CImageConverterOffscreenPC {
public:
    CDestinationConverter() : CImageConverterOffscreenPC(nullptr) { SetSource(CXRect(0, 0, 64, 48), nullptr); }
    const std::uint8_t* GetDestination() const { return m_destination; }
};

// A render that ends while the window asks for the high-resolution follow-up hands over to
// the finer path: the renderer writes into the shadow copy of the fresh picture, so the view
// keeps showing the low-resolution result until finer areas are ready.
TEST(PreviewThreadTest, AFinishedRenderHandsOverToHighResolutionThroughTheShadowCopy) {
    PreviewRig rig;
    rig.view.RequestUpdate(0, 0);
    rig.data.WaitForEnds(1);
    rig.view.WaitForUpdateThreadToDie(kWaitInfinite);
    auto converter = std::make_shared<CDestinationConverter>();
    auto handler = std::make_shared<CRecordingBufferHandler>();
    rig.view.SetHiresObjects(converter, handler);
    rig.view.SetScrollSizes(640, 480);
    rig.view.SetOffscreenRect(CRect(0, 0, 64, 48));
    rig.view.m_bHiresMode = true;
    ASSERT_TRUE(rig.view.IsHiresActive());
    rig.window.m_state = kStateHiresFollowUp;

    EXPECT_TRUE(rig.view.YieldUntilUpdateThreadFinished());
    EXPECT_TRUE(rig.view.m_bShowLowresResult);
    EXPECT_TRUE(rig.view.m_bHiresMode);
    EXPECT_TRUE(converter->m_shadowBuffer);
    EXPECT_EQ(converter->GetDestination(), rig.view.m_ShadowImageDIB.GetPixels());
    EXPECT_TRUE(HoldsGeneratedPicture(rig.view.m_ShadowImageDIB, 64, 48));
    EXPECT_TRUE(HoldsGeneratedPicture(rig.view.m_ImageDIB, 64, 48));
    rig.view.SetHiresObjects(nullptr, nullptr);
}

TEST(PreviewThreadTest, TheFinishChangesTheWindowsStateBitsThroughTheApplication) {
    // The idle test of the monitor profile poll reads the state on its own thread: it sees the
    // finished render's cleared busy bit at once, without waiting for an idle round.
    auto idleElsewhere = [] {
        bool idle = false;
        std::thread([&] { idle = CApp::IsUIIdle(); }).join();
        return idle;
    };
    CApp app;
    PreviewRig rig;
    app.SetPreviewView(&rig.view);
    app.SetPreviewStateBits(kStateRefreshBusy | kStateHoldsCrop, true);
    ASSERT_FALSE(idleElsewhere());
    rig.view.RequestUpdate(0, 0);
    rig.data.WaitForEnds(1);
    EXPECT_TRUE(rig.view.YieldUntilUpdateThreadFinished());
    // Busy and refresh-in-progress cleared, the window's other bits kept.
    EXPECT_EQ(rig.window.m_state, kStateHoldsCrop);
    EXPECT_TRUE(idleElsewhere());
    EXPECT_FALSE(app.TestPreviewStateBits(kStateRefreshBusy | kStateRefreshInProgress));
    app.SetPreviewView(nullptr);
}

TEST(PreviewThreadTest, SuspendedRendersRecordNothing) {
    PreviewRig rig;
    rig.data.SetSetupIndex(0);
    for (std::uint32_t bit : {kStateSuspendRenders, kStateHiresFollowUp}) {
        rig.window.m_state = bit;
        rig.view.RequestUpdate(0, 0);
        EXPECT_EQ(rig.data.GetRenders(), 0);
        EXPECT_EQ(rig.view.GetUndoCount(), 0);
        EXPECT_TRUE(rig.pane.m_calls.empty());
        EXPECT_EQ(rig.view.GetUpdateThreadHandle(), nullptr);
    }
}

TEST(PreviewThreadTest, NoRenderStartsWithoutADestination) {
    GetHeadlessMessageBoxPresenter().TakeShown();
    CFakeImageData data;
    CFakePreviewWindow window;
    window.m_data = &data;
    CPreview view(&window);
    view.m_bHasImage = true;
    view.RequestUpdate(0, 0);
    EXPECT_EQ(view.GetUpdateThreadHandle(), nullptr);
    EXPECT_TRUE(view.YieldUntilUpdateThreadFinished());
    EXPECT_EQ(data.GetRenders(), 0);
    EXPECT_FALSE(view.IsUpdateRunning());
    bool boxShown = false;
    for (const CMessageBoxRequest& box : GetHeadlessMessageBoxPresenter().TakeShown())
        boxShown |= box.m_text.find(u"4.Shadow buffering is OFF!") != std::u16string::npos;
    EXPECT_TRUE(boxShown);
}

TEST(PreviewThreadTest, AStormOfRequestsAndKillsLeavesAtMostOneThread) {
    PreviewRig rig;
    for (int i = 0; i < 200; ++i) {
        if (i % 3 == 2)
            rig.view.KillUpdate(kWaitInfinite);
        else
            rig.view.RequestUpdate(0, 0);
        ASSERT_LE(RegisteredThreads(), 1) << i;
        if (i % 7 == 0)
            QCoreApplication::processEvents();
    }
    rig.view.KillUpdate(kWaitInfinite);
    QCoreApplication::processEvents();
    EXPECT_EQ(RegisteredThreads(), 0);
    EXPECT_EQ(rig.view.GetUpdateThreadHandle(), nullptr);
    EXPECT_FALSE(rig.view.IsUpdateRunning());
}

// A view whose image data is about to be made anew (the user interface rebuilt while the old
// view waits for its deletion) stops its render and never cancels the image data that comes
// after it.
TEST(PreviewThreadTest, AViewThatReleasedItsImageDataLeavesTheNextOneAlone) {
    CFakeImageData data;
    data.m_holdLine = 3;
    CFakePreviewWindow window;
    window.m_data = &data;
    auto view = std::make_unique<CPreview>(&window);
    view->m_bHasImage = true;
    ASSERT_TRUE(view->SetDimensions(64, 48));
    view->RequestUpdate(0, 0);
    data.WaitUntilHeld();
    view->ReleaseImageData();
    EXPECT_EQ(RegisteredThreads(), 0);
    EXPECT_EQ(data.GetCancelledRenders(), 1);

    CFakeImageData next;
    window.m_data = &next;
    view->KillUpdate(kWaitInfinite);
    view.reset();
    EXPECT_FALSE(next.IsCancelled());
    QCoreApplication::processEvents();
}

TEST(PreviewThreadTest, ATeardownMidRenderLeavesNoRegisteredThread) {
    CFakeImageData data;
    data.m_holdLine = 3;
    CFakePreviewWindow window;
    window.m_data = &data;
    auto view = std::make_unique<CPreview>(&window);
    view->m_bHasImage = true;
    ASSERT_TRUE(view->SetDimensions(64, 48));
    view->RequestUpdate(0, 0);
    data.WaitUntilHeld();
    view.reset();
    EXPECT_EQ(RegisteredThreads(), 0);
    EXPECT_EQ(data.GetCancelledRenders(), 1);
    // The thread's end message went nowhere.
    QCoreApplication::processEvents();
}

TEST(PreviewThreadTest, TheRenderHoldsTheColourManagerOnlyWhileItRuns) {
    CICMColorManager manager;
    PreviewRig rig;
    rig.view.SetColorManager(&manager);
    rig.data.m_holdLine = 2;
    rig.view.RequestUpdate(0, 0);
    rig.data.WaitUntilHeld();
    EXPECT_EQ(manager.GetUseCount(), 1);
    rig.data.Release();
    EXPECT_TRUE(rig.view.YieldUntilUpdateThreadFinished());
    rig.view.KillUpdate(kWaitInfinite);
    EXPECT_EQ(manager.GetUseCount(), 0);
    EXPECT_FALSE(manager.IsLocked());
    // A release with no hold changes nothing.
    manager.ReleaseUse();
    EXPECT_EQ(manager.GetUseCount(), 0);
}

// A film scanner that counts the answers about its preview it gives to a thread other than the
// one that made it. Its preview is its preview request's size; the frame's size comes from the
// frame list, which the user interface thread rebuilds and sorts while a render may run.
class CThreadNotingScanner : public CScanner {
public:
    int GetScannerType() override { return kTypeSCSI; }
    std::uint32_t GetLineWidth() override { return Noted(0u); }
    std::uint32_t GetLineCount() override { return Noted(0u); }
    float GetMaxWidth() override { return Noted(0.0f); }
    float GetMaxLength(int, int) override { return Noted(0.0f); }
    std::uint16_t GetPreviewWidth() override { return Noted(m_previewWidth); }
    std::uint16_t GetPreviewHeight() override { return Noted(m_previewHeight); }
    float GetFrameWidth(bool, CImageDescription*) override { return Noted(2.4f); }
    float GetFrameHeight() override { return Noted(3.6f); }
    float GetSpeedFactor() override { return Noted(10.0f); }
    double GetPreviewResolution() override { return Noted(CScanner::GetPreviewResolution()); }

    std::uint16_t m_previewWidth = 40;
    std::uint16_t m_previewHeight = 30;
    std::atomic<int> m_foreignAnswers{0};

private:
    template <class T>
    T Noted(T answer) {
        if (std::this_thread::get_id() != m_owner)
            ++m_foreignAnswers;
        return answer;
    }
    std::thread::id m_owner = std::this_thread::get_id();
};

// The film scanner as both the device and the current source, with a preview store; every
// pixel it places is drawn in one marking colour.
class CFilmScannerData : public TSourcedImageData<CThreadNotingScanner> {
public:
    static constexpr std::uint8_t kMark = 0x77;
    CFilmScannerData() {
        m_deviceScanner = &m_scanner;
        AllocatePreviewBuffer();
    }
    ~CFilmScannerData() override { m_deviceScanner = nullptr; }
    std::uint8_t* PackPixel(std::uint8_t* destination, std::uint8_t, std::uint8_t, std::uint8_t) override {
        std::memset(destination, kMark, 4);
        return destination + 4;
    }
};

// The pixels of the picture in the marking colour.
int MarkedPixels(const CImageDIB& picture) {
    int marked = 0;
    const std::uint8_t* pixels = picture.GetPixels();
    for (std::size_t i = 0; i + 4 <= picture.GetUsedBytes(); i += 4)
        marked += pixels[i] == CFilmScannerData::kMark && pixels[i + 1] == CFilmScannerData::kMark &&
                  pixels[i + 2] == CFilmScannerData::kMark && pixels[i + 3] == CFilmScannerData::kMark;
    return marked;
}

// The render takes the source's preview size, speed and preview resolution, and the
// description's quarter turn, when it is started: the update thread asks the scanner (and so
// the frame list) nothing, and the size it renders is the one taken, checked against the
// picture (64 x 48) turned as the description was.
TEST(PreviewThreadTest, TheRenderAsksTheScannerNothingAndRendersTheSizeTakenAtItsStart) {
    struct SCase {
        std::uint16_t width;
        std::uint16_t height;
        std::int16_t rotation;
        bool rendered;
    };
    const SCase cases[] = {
        {40, 30, 0, true}, {40, 60, 0, false}, {40, 60, 90, true}, {60, 40, 270, false}, {64, 48, 180, true},
    };
    for (const SCase& c : cases) {
        CFilmScannerData data;
        data.m_scanner.m_previewWidth = c.width;
        data.m_scanner.m_previewHeight = c.height;
        data.m_description.m_rotation = c.rotation;
        CFakePreviewWindow window;
        window.m_data = &data;
        CRecordingStatusPane pane;
        CPreviewNeighbours neighbours;
        neighbours.statusPane = &pane;
        CPreview view(&window);
        view.SetNeighbours(neighbours);
        view.m_bHasImage = true;
        ASSERT_TRUE(view.SetDimensions(64, 48));
        view.RequestUpdate(0, 0);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " turned " +
                                 std::to_string(c.rotation);
        EXPECT_EQ(view.YieldUntilUpdateThreadFinished(), c.rendered) << what;
        view.KillUpdate(kWaitInfinite);
        EXPECT_EQ(MarkedPixels(view.m_ImageDIB), c.rendered ? c.width * c.height : 0) << what;
        EXPECT_EQ(data.m_scanner.m_foreignAnswers.load(), 0) << what;
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(RegisteredThreads(), 0);
}

} // namespace
