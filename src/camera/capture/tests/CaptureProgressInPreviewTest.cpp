// Capture progress in the preview: the caption with the shots still waiting, one draw per
// position, the clearing at the end, and a paint pump at most every 85 ms of the clock.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "camera/capture/CaptureProgressInPreview.h"
#include "camera/capture/CaptureWindowSide.h"
#include "core/AppState.h"
#include "testing/ManualClock.h"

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

} // namespace capture_progress_in_preview_test
