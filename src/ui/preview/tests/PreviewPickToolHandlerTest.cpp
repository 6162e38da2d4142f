// The preview pick tool over a recording host: where a click places the selected detail view
// (clamped pixel, unclamped fractions), when a click moves nothing, Alt's reach, and the
// ghost frame's moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "ui/preview/PreviewPickToolHandler.h"

namespace {

class CRecordingPickHost : public IPreviewPickHost {
public:
    bool IsAppClosing() override { return false; }
    bool HasPreview() override { return true; }
    bool HasDetailWindow() override { return m_detailWindow; }
    bool PreviewHasImage() override { return true; }
    CRect GetPreviewImageRect() override { return CRect(0, 0, 400, 300); }
    QPoint GetScrollPosition() override { return m_scroll; }
    CRect GetVisibleImageArea() override { return CRect(0, 0, 400, 300); }
    CRect GetClientRect() override { return CRect(0, 0, 600, 400); }
    bool IsCursorOverPreviewImage() override { return m_overImage; }
    QPoint GetCursorPosition() override { return m_cursor; }
    bool IsPreviewBusy() override { return false; }
    bool IsAppIdle() override { return true; }
    bool IsAltHeld() override { return m_alt; }
    bool IsShowingScannerPreview() override { return m_scannerPreview; }
    QWidget* GetGhostWindow() override { return &m_window; }
    // A 40 x 30 view centred on the point.
    CRect DetailRectAt(QPoint point) override {
        m_rectPoints.push_back(point);
        return CRect(point.x() - 20, point.y() - 15, point.x() + 20, point.y() + 15);
    }
    void UnlockAllViews() override { m_calls.push_back("unlock all"); }
    bool IsSelectedViewMovable() override { return true; }
    void CentreSelectedViewAt(double fx, double fy) override {
        m_calls.push_back("centre");
        m_fx = fx;
        m_fy = fy;
    }
    void PlaceViews(bool all) override { m_calls.push_back(all ? "place all" : "place selected"); }
    void DeselectAll() override { m_calls.push_back("deselect"); }
    void EndPreviewPick() override { m_calls.push_back("end pick"); }
    void FocusPreview() override { m_calls.push_back("focus preview"); }
    void FocusDetailWindow() override { m_calls.push_back("focus detail"); }
    void MarkPickClick() override { m_calls.push_back("pick click"); }

    QWidget m_window;
    QPoint m_scroll{0, 0};
    QPoint m_cursor{0, 0};
    bool m_overImage = true;
    bool m_alt = false;
    bool m_scannerPreview = false;
    bool m_detailWindow = true;
    std::vector<QPoint> m_rectPoints;
    std::vector<std::string> m_calls;
    double m_fx = -1;
    double m_fy = -1;
};

class PreviewPickToolHandler : public testing::Test {
protected:
    PreviewPickToolHandler() : m_tool(QCursor(Qt::CrossCursor), &m_host.m_window, &m_host) {
        m_host.m_window.resize(600, 400);
    }
    CRecordingPickHost m_host;
    CPreviewPickToolHandler m_tool;
};

using Calls = std::vector<std::string>;

} // namespace

TEST_F(PreviewPickToolHandler, ClickBeyondTheImagePlacesAtTheLastPixelWithUnclampedFractions) {
    m_tool.OnMouseMove(0, QPoint(390, 290));
    ASSERT_TRUE(m_tool.IsGhostShowing());
    m_host.m_calls.clear();
    m_host.m_rectPoints.clear();

    EXPECT_TRUE(m_tool.OnLButtonDown(0, QPoint(450, 320)));

    ASSERT_EQ(m_host.m_rectPoints.size(), 1u);
    EXPECT_EQ(m_host.m_rectPoints[0], QPoint(399, 299));
    EXPECT_DOUBLE_EQ(m_host.m_fx, 1.125);
    EXPECT_NEAR(m_host.m_fy, 1.0667, 1e-4);
    EXPECT_EQ(m_host.m_calls, (Calls{"centre", "place selected", "focus detail", "pick click"}));
    EXPECT_FALSE(m_tool.IsGhostShowing());
    EXPECT_TRUE(m_tool.HasMoved());
}

TEST_F(PreviewPickToolHandler, ScrollPositionIsAddedBeforeClampingAndTheFractions) {
    m_host.m_scroll = QPoint(100, 50);
    m_tool.OnMouseMove(0, QPoint(20, 30));
    m_host.m_rectPoints.clear();
    m_tool.OnLButtonDown(0, QPoint(100, 100));
    ASSERT_EQ(m_host.m_rectPoints.size(), 1u);
    EXPECT_EQ(m_host.m_rectPoints[0], QPoint(200, 150));
    EXPECT_DOUBLE_EQ(m_host.m_fx, 0.5);
    EXPECT_DOUBLE_EQ(m_host.m_fy, 0.5);
}

TEST_F(PreviewPickToolHandler, SecondClickAtTheSamePlaceMovesNothing) {
    m_tool.OnMouseMove(0, QPoint(120, 130));
    m_tool.OnLButtonDown(0, QPoint(121, 131));
    // The pointer comes back over the image: the ghost shows again at the same place.
    m_tool.OnMouseMove(0, QPoint(122, 132));
    ASSERT_TRUE(m_tool.IsGhostShowing());
    m_host.m_calls.clear();

    m_tool.OnLButtonDown(0, QPoint(121, 131));

    EXPECT_EQ(m_host.m_calls, (Calls{"focus detail", "pick click"}));
}

TEST_F(PreviewPickToolHandler, ClickWithoutAShowingGhostMovesNoView) {
    m_tool.OnLButtonDown(0, QPoint(50, 60));
    EXPECT_EQ(m_host.m_calls, (Calls{"focus detail", "pick click"}));
    EXPECT_TRUE(m_host.m_rectPoints.empty());
}

TEST_F(PreviewPickToolHandler, AltReachesEveryViewExceptOverAScannerPreview) {
    struct Case {
        bool alt;
        bool scannerPreview;
        Calls expected;
    };
    const Case cases[] = {
        {true, false, {"unlock all", "centre", "place all", "focus detail", "pick click"}},
        {true, true, {"centre", "place selected", "focus detail", "pick click"}},
        {false, false, {"centre", "place selected", "focus detail", "pick click"}},
    };
    int x = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alt " << c.alt << " scanner preview " << c.scannerPreview);
        x += 17; // a new place each time, so that the click moves
        m_host.m_alt = c.alt;
        m_host.m_scannerPreview = c.scannerPreview;
        m_tool.OnMouseMove(0, QPoint(x, 100));
        ASSERT_TRUE(m_tool.IsGhostShowing());
        m_host.m_calls.clear();
        m_tool.OnLButtonDown(0, QPoint(x, 100));
        EXPECT_EQ(m_host.m_calls, c.expected);
    }
}

TEST_F(PreviewPickToolHandler, WithoutDetailWindowTheClickOnlyFocusesThePreview) {
    m_host.m_detailWindow = false;
    EXPECT_FALSE(m_tool.OnLButtonDown(0, QPoint(10, 10)));
    EXPECT_EQ(m_host.m_calls, (Calls{"focus preview"}));
}

TEST_F(PreviewPickToolHandler, SyntheticMoveShowsTheGhostOutsideTheVisibleImage) {
    m_host.m_overImage = false;
    EXPECT_FALSE(m_tool.OnMouseMove(0, QPoint(300, 200)));
    EXPECT_FALSE(m_tool.IsGhostShowing());
    EXPECT_EQ(m_tool.GetGhost().GetGhostWidget(), nullptr);

    EXPECT_TRUE(m_tool.OnMouseMove(static_cast<unsigned>(CPreviewPickToolHandler::kSyntheticMove), QPoint(300, 200)));
    ASSERT_TRUE(m_tool.IsGhostShowing());
    QWidget* ghost = m_tool.GetGhost().GetGhostWidget();
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->parentWidget(), &m_host.m_window);
        EXPECT_EQ(ghost->geometry(), QRect(280, 185, 40, 30));
    // The same point again changes nothing.
    EXPECT_FALSE(m_tool.OnMouseMove(static_cast<unsigned>(CPreviewPickToolHandler::kSyntheticMove), QPoint(300, 200)));
}

TEST_F(PreviewPickToolHandler, EventAndDeactivateHideTheGhost) {
    m_tool.OnMouseMove(0, QPoint(100, 100));
    ASSERT_NE(m_tool.GetGhost().GetGhostWidget(), nullptr);
    m_tool.OnEvent(0, 0, 0);
    EXPECT_EQ(m_tool.GetGhost().GetGhostWidget(), nullptr);
    EXPECT_FALSE(m_tool.IsGhostShowing());

    m_tool.OnMouseMove(0, QPoint(140, 100));
    m_host.m_calls.clear();
    m_tool.Deactivate(0);
    EXPECT_EQ(m_tool.GetGhost().GetGhostWidget(), nullptr);
    EXPECT_EQ(m_host.m_calls, (Calls{"end pick", "deselect"}));
}

TEST_F(PreviewPickToolHandler, SetCursorStartsTheGhostOverTheImageOnly) {
    m_host.m_cursor = QPoint(150, 120);
    m_host.m_overImage = false;
    m_tool.OnSetCursor(&m_host.m_window, true);
    EXPECT_FALSE(m_tool.IsGhostShowing());
    m_host.m_overImage = true;
    EXPECT_TRUE(m_tool.OnSetCursor(&m_host.m_window, true));
    EXPECT_TRUE(m_tool.IsGhostShowing());
    ASSERT_NE(m_tool.GetGhost().GetGhostWidget(), nullptr);
    EXPECT_EQ(m_tool.GetGhost().GetGhostWidget()->geometry(), QRect(130, 105, 40, 30));
}

TEST_F(PreviewPickToolHandler, MovingWithAFrameOfTheSameSizeOnlyMovesTheShownGhost) {
    // The ghost is built at the first move; later moves of the same-sized frame move that
    // picture instead of building and showing a new one each time.
    ASSERT_TRUE(m_tool.OnMouseMove(0, QPoint(100, 100)));
    QPointer<QWidget> first = m_tool.GetGhost().GetGhostWidget();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(m_tool.GetGhost().m_bDragging);
    for (int x = 110; x <= 150; x += 10)
        m_tool.OnMouseMove(0, QPoint(x, 120));
    EXPECT_EQ(m_tool.GetGhost().GetBuildCount(), 1);
    EXPECT_EQ(m_tool.GetGhost().GetGhostWidget(), first.data());
    EXPECT_EQ(first->geometry(), QRect(130, 105, 40, 30));
    // The end of the pick forgets the drag: the next showing builds afresh.
    m_tool.OnEvent(0, 0, 0);
    EXPECT_FALSE(m_tool.GetGhost().m_bDragging);
}
