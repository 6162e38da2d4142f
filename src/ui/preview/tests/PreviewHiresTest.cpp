// The preview's high-resolution path: the mode's refusal on systems without it, the capture
// rectangle's minimum width, the waiting flag and the restart of an awaited result.
#include <gtest/gtest.h>

#include <memory>

#include "core/DebugSettings.h"
#include "core/WindowsVersion.h"
#include "ui/preview/Preview.h"
#include "ui/preview/tests/PreviewTestSupport.h"

namespace {

class CCaptureControls : public IPreviewWindowControls {
public:
    bool RenderCapture(const CRect& rect, int a, int b, CImageDIB&) override {
        m_rects.push_back(rect);
        m_args.emplace_back(a, b);
        return true;
    }
    std::vector<CRect> m_rects;
    std::vector<std::pair<int, int>> m_args;
};

// Restores the system version the process found.
struct CVersionPin {
    CVersionPin(const char* name, int id) { SetWindowsVersionCache(name, id); }
    ~CVersionPin() { ResetWindowsVersionCache(); }
};

TEST(PreviewHiresTest, TheModeIsRefusedOnSystemsWithoutThePath) {
    CFakePreviewWindow window;
    CPreview view(&window);
    {
        CVersionPin pin("Windows 98 SE", 6);
        view.SetHiresMode(true);
        EXPECT_FALSE(view.IsHiresMode());
    }
    CVersionPin pin("Windows 10", 10);
    // The debug settings' simulation of the old system refuses it too.
    CDebugSettings* debug = GetDebugSettings();
    debug->m_SimulateWin98SE = true;
    view.SetHiresMode(true);
    EXPECT_FALSE(view.IsHiresMode());
    debug->m_SimulateWin98SE = false;
    view.SetHiresMode(true);
    EXPECT_TRUE(view.IsHiresMode());
    view.SetHiresMode(false);
    EXPECT_FALSE(view.IsHiresMode());
}

TEST(PreviewHiresTest, ACaptureRectangleIsRenderedAtLeastSixteenPixelsWide) {
    CFakePreviewWindow window;
    CPreview view(&window);
    CCaptureControls controls;
    CPreviewNeighbours neighbours;
    neighbours.windowControls = &controls;
    view.SetNeighbours(neighbours);
    struct Case {
        CRect rect;
        int left, right;
    };
    const Case cases[] = {{CRect(3, 10, 8, 30), 3, 19}, {CRect(40, 10, 45, 30), 29, 45}, {CRect(40, 10, 80, 30), 40, 80}};
    for (const Case& c : cases) {
        ASSERT_TRUE(view.RenderCaptureRect(c.rect, 7, 9));
        EXPECT_EQ(controls.m_rects.back(), CRect(c.left, 10, c.right, 30)) << c.rect.left;
    }
    EXPECT_EQ(controls.m_args.back(), std::make_pair(7, 9));
}

TEST(PreviewHiresTest, TheWaitingFlagNeedsTheActivePathUnlessForced) {
    CFakePreviewWindow window;
    CPreview view(&window);
    EXPECT_FALSE(view.SetWaitHiresResult(true, false));
    EXPECT_FALSE(view.IsWaitingForHiresResult());
    EXPECT_TRUE(view.SetWaitHiresResult(true, true));
    EXPECT_TRUE(view.IsWaitingForHiresResult());
    // Off the path nothing is restarted.
    EXPECT_FALSE(view.NeedHiresUpdate());
    EXPECT_FALSE(view.CheckOffscreen());
    EXPECT_TRUE(view.SetWaitHiresResult(false, false));
    EXPECT_FALSE(view.IsWaitingForHiresResult());
}

} // namespace
