// Capture progress in the preview: the caption with the shots still waiting, one draw per
// position, the clearing at the end, and a paint pump at most every 85 ms of the clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <string>
#include <utility>
#include <vector>

#include "core/AppState.h"
#include "testing/ManualClock.h"
#include "ui/app/App.h"
#include "ui/app/AppCaptureWindowSide.h"
#include "ui/app/CaptureProgressInPreview.h"
#include "ui/frame/PreviewLinks.h"

namespace capture_progress_in_preview_test {

class CRecordingPreview : public ICaptureWindowSide {
public:
    void ShowCaptureProgress(const std::string& text, double fraction) override { shown.emplace_back(text, fraction); }
    void PumpEvents(int maxEvents) override { pumps.push_back(maxEvents); }
    std::vector<std::pair<std::string, double>> shown;
    std::vector<int> pumps;
};

TEST(CaptureProgressInPreview, CaptionCountsTheShotsWaitingBehindThisOne) {
    CRecordingPreview preview;
    CManualClock clock(1000);
    int queued = 3;
    CProgressInPreviewPC progress(&preview, &clock, [&queued] { return queued; });
    const std::string caption = CProgressInPreviewPC::GetCaption();
    EXPECT_EQ(caption, "Capturing image...");

    progress.Begin(200, nullptr);
    progress.SetPosition(50);
    progress.SetPosition(50); // the same position draws nothing
    queued = 1;
    progress.SetPosition(100);
    queued = -1; // no capture flow: the plain caption
    progress.SetPosition(150);
    progress.End();
    const std::vector<std::pair<std::string, double>> expected = {
        {caption + "(+2) ", 0.0}, {caption + "(+2) ", 0.25}, {caption, 0.5}, {caption, 0.75}, {"", -1.0}};
    EXPECT_EQ(preview.shown, expected);
    EXPECT_FALSE(progress.IsActive());

    // A new run shows position 0 again; nothing while the application quits.
    preview.shown.clear();
    SetAppQuitting(true);
    progress.Begin(10, nullptr);
    progress.SetPosition(5);
    progress.End();
    SetAppQuitting(false);
    EXPECT_TRUE(preview.shown.empty());
}

TEST(CaptureProgressInPreview, CancelQueryPumpsAtMostEvery85Milliseconds) {
    CRecordingPreview preview;
    CManualClock clock(1000);
    CProgressInPreviewPC progress(&preview, &clock, nullptr);
    EXPECT_FALSE(progress.IsCancelled()); // 1000 ms since the start: pumps
    clock.Advance(50);
    EXPECT_FALSE(progress.IsCancelled());
    clock.Advance(35); // 85 ms: still not
    EXPECT_FALSE(progress.IsCancelled());
    clock.Advance(1);
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_EQ(preview.pumps, (std::vector<int>{5, 5}));
}

TEST(CaptureProgressInPreview, TheApplicationsPumpDeliversPendingEventsWithoutAnApp) {
    CAppCaptureWindowSide windows(nullptr);
    EXPECT_EQ(windows.GetVersionText(), "");
    EXPECT_FALSE(windows.OpenInLinkedApp("/tmp/x.ruv", 0));
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    CManualClock clock(1000);
    CProgressInPreviewPC progress(&windows, &clock, nullptr);
    progress.IsCancelled();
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
        void AddSetupState(std::unique_ptr<CUndoCommand>) override {}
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
