// The full-image poll between messages (one report per failure, never a second box while one
// is open, the progress and its state bit cleared, the hires result kept or not, the thumbnail
// of a completed file ended) and the progress pane's text and value.
#include <gtest/gtest.h>

#include <QProgressBar>

#include "core/ResourceText.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/SbEx.h"
#include "ui/kit/Rect.h"
#include "ui/preview/Preview.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/tests/ShownFileTestSupport.h"

namespace full_image_progress_test {

constexpr std::uint32_t kFullImagePending = 0x2000000;

// A flow whose full-image poll answers a scripted code.
class CPollingFlow : public IPreviewCaptureFlow {
public:
    int GetFileKind() override { return kCaptureFileCamera; }
    void SetFileKind(int) override {}
    int RunScannerPreview(int) override { return 0; }
    int CaptureShot(bool) override { return 0; }
    int PollFullImageState() override {
        ++m_polls;
        return m_code;
    }
    CFileSpec GetCurrentFileSpec() override { return m_current; }
    CFileSpec GetCompletedFullImageFile() override { return m_completed; }
    int m_code = 0;
    int m_polls = 0;
    CFileSpec m_current;
    CFileSpec m_completed;
};

class FullImageProgressTest : public testing::Test {
protected:
    void SetUp() override {
        m_window = m_rig.MakeWindow();
        m_window->m_showMessage = [this](const QString& text) { m_shown.push_back(text.toStdString()); };
        auto flow = std::make_unique<CPollingFlow>();
        m_flow = flow.get();
        m_window->SetCaptureFlow(std::move(flow));
        // The panes' controls, as the frame makes them once its layout is known.
        if (CSbEx* status = m_rig.m_frame.GetStatusBar()) {
            status->SetupPanes(200, true);
            m_bar = status->GetTaskBar();
        }
    }
    void ShowSomeProgress() {
        m_window->m_StateFlags |= kFullImagePending;
        m_window->ShowProgress(QStringLiteral("Developing "), 0.5);
    }
    bool ProgressShown() const { return m_bar && m_bar->isVisibleTo(m_bar->parentWidget()); }

    CWindowRig m_rig;
    std::unique_ptr<CPreviewWindow> m_window;
    CPollingFlow* m_flow = nullptr;
    QProgressBar* m_bar = nullptr;
    std::vector<std::string> m_shown;
};

TEST_F(FullImageProgressTest, EveryEndedFullImageIsReportedOnceAndClearsTheProgress) {
    ASSERT_NE(m_bar, nullptr);
    const struct {
        int code;
        const char* box; // null: no box
    } cases[] = {
        {5, "Create full image error code: 5"},
        {10, "Unable to load image!"},
        {11, "Image cancelled!."},
        {3, "Image error!"},
        {7, "Not enough disk space!"},
        {9, nullptr},
        {2, nullptr},
    };
    for (const auto& c : cases) {
        ShowSomeProgress();
        ASSERT_TRUE(ProgressShown());
        m_shown.clear();
        m_flow->m_code = c.code;
        EXPECT_EQ(m_window->CheckFullReady(), c.code);
        if (c.box) {
            ASSERT_EQ(m_shown.size(), 1u) << c.code;
            EXPECT_EQ(m_shown.front(), c.box);
        } else {
            EXPECT_TRUE(m_shown.empty()) << c.code;
        }
        EXPECT_EQ(m_window->m_StateFlags & kFullImagePending, 0u) << c.code;
        EXPECT_FALSE(ProgressShown()) << c.code;
    }
    m_flow->m_code = 0;
    EXPECT_EQ(m_window->CheckFullReady(), 0);
}

TEST_F(FullImageProgressTest, AnIdlePassWhileTheBoxIsOpenShowsNoSecondOne) {
    m_flow->m_code = 5;
    int inner = -1;
    m_window->m_showMessage = [&](const QString& text) {
        m_shown.push_back(text.toStdString());
        // The idle processing runs while the box is open.
        inner = m_window->CheckFullReady();
    };
    EXPECT_EQ(m_window->CheckFullReady(), 5);
    EXPECT_EQ(inner, 5);
    EXPECT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_flow->m_polls, 2);
}

TEST_F(FullImageProgressTest, AQuietEndKeepsTheStateBitAndImagingDefersThePoll) {
    ShowSomeProgress();
    m_flow->m_code = 12;
    EXPECT_EQ(m_window->CheckFullReady(), 12);
    EXPECT_FALSE(ProgressShown());
    EXPECT_NE(m_window->m_StateFlags & kFullImagePending, 0u);
    EXPECT_TRUE(m_shown.empty());

    const int polls = m_flow->m_polls;
    {
        CImagingScope imaging;
        EXPECT_EQ(m_window->CheckFullReady(), 0);
    }
    EXPECT_EQ(m_flow->m_polls, polls);

    // The application's idle tick is the road that polls: a failure reaches its box there.
    m_flow->m_code = 5;
    m_window->OnIdleTick(false);
    EXPECT_EQ(m_flow->m_polls, polls + 1);
    EXPECT_EQ(m_shown, (std::vector<std::string>{"Create full image error code: 5"}));
    EXPECT_EQ(m_window->m_StateFlags & kFullImagePending, 0u);
}

TEST_F(FullImageProgressTest, ProgressTextNamesTheFileOrThePreview) {
    ASSERT_NE(m_bar, nullptr);
    m_flow->m_current = CFileSpec(std::string("*temp*"));
    m_window->ShowProgress(QString(), 0.125);
    const QString prefix = QString::fromStdU16String(LoadResourceText("", 41545));
    EXPECT_EQ(m_bar->format(), prefix + " 13% : Preview");
    EXPECT_EQ(m_bar->value(), 13);
    EXPECT_EQ(m_bar->maximum(), 100);

    CFileSpec file;
    file.SetPath("/captures/");
    file.SetName("Shot 007.ruv");
    m_flow->m_current = file;
    m_window->ShowProgress(QString(), 0.505);
    EXPECT_EQ(m_bar->format(), prefix + " 51% : Shot 007");
    m_window->ShowProgress(QStringLiteral("Developing "), 1.0);
    EXPECT_EQ(m_bar->format(), "Developing 100%");
    EXPECT_EQ(m_bar->value(), 100);

    m_window->m_StateFlags |= kFullImagePending;
    m_window->ShowProgress(QString(), -1);
    EXPECT_EQ(m_window->m_StateFlags & kFullImagePending, 0u);
    EXPECT_FALSE(ProgressShown());
}

TEST(FullImageHiresResult, IsKeptUnlessThePictureIsClearlyAnotherSize) {
    const struct {
        CRect image;
        bool kept;
    } cases[] = {
        {{0, 0, 400, 300}, true},  // the target's bounds
        {{0, 0, 404, 360}, true},  // widths 4 apart
        {{0, 0, 480, 296}, true},  // heights 4 apart
        {{0, 0, 405, 305}, false}, // both 5 apart
        {{0, 0, 200, 100}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeepsHiresResult(c.image, CRect(0, 0, 400, 300)), c.kept) << c.image.Width() << "x" << c.image.Height();
}

TEST_F(FullImageProgressTest, AReadyHiresResultOfAnotherSizeIsNotAwaited) {
    CPreview* preview = m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    // Without a renderer the target is empty: a picture with pixels is clearly another size.
    ASSERT_TRUE(preview->GetImageDIB().Create(32, 64, 48));
    m_flow->m_code = 14;
    EXPECT_EQ(m_window->CheckFullReady(), 14);
    EXPECT_FALSE(preview->IsWaitingForHiresResult());
}

TEST_F(FullImageProgressTest, ACompletedFullImageOfTheShownFileEndsItsThumbnail) {
    CPreview* preview = m_window->GetPreview();
    ASSERT_NE(preview, nullptr);
    m_flow->m_current = SpecOfPath("/captures/shown.ruv");
    for (const auto& [completed, thumbnailAfter] :
         {std::pair{"/captures/other.ruv", true}, std::pair{"/captures/shown.ruv", false}}) {
        preview->SetThumbnailShown(true, false);
        m_flow->m_completed = SpecOfPath(completed);
        m_flow->m_code = 2;
        EXPECT_EQ(m_window->CheckFullReady(), 2);
        EXPECT_EQ(preview->IsThumbnailShown(), thumbnailAfter) << completed;
    }
}

} // namespace full_image_progress_test
