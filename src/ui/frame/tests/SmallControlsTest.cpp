// The notifying spin control, the drag ghost frame and the message boxes that hand the
// foreground back.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include "core/MessageBox.h"
#include "ui/frame/DragGhostImage.h"
#include "ui/frame/MessageDialogs.h"
#include "ui/frame/NotifySpinButtonCtrl.h"
#include "ui/kit/QtPlatform.h"
#include "FrameTestSupport.h"

namespace {

constexpr QPoint kLowerHalf(8, 18);
constexpr QPoint kUpperHalf(8, 3);

} // namespace

TEST(NotifySpinButtonCtrl, OneMessagePerClickWithTheWholeDifference) {
    CMessageSink parent;
    auto* spin = new CNotifySpinButtonCtrl(&parent);
    spin->resize(16, 22);
    EXPECT_EQ(spin->GetPressPos(), -1);

    // A release without a press after construction: -1 minus the position.
    spin->SetPos32(5);
    QTest::mouseRelease(spin, Qt::LeftButton, {}, kLowerHalf);
    auto messages = parent.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, 1124u);
    EXPECT_EQ(messages[0].wParam, reinterpret_cast<std::uintptr_t>(spin));
    EXPECT_EQ(messages[0].lParam, -1 - 5);

    // Pressed at 10, moved down by the press and its repeats to 7, released there.
    spin->SetPos32(10);
    QTest::mousePress(spin, Qt::LeftButton, {}, kLowerHalf);
    EXPECT_EQ(spin->GetPos32(), 9);
    EXPECT_TRUE(spin->IsRepeating());
    spin->SetPos32(7);
    EXPECT_TRUE(parent.Take().empty());
    QTest::mouseRelease(spin, Qt::LeftButton, {}, kLowerHalf);
    messages = parent.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].lParam, 3);
    EXPECT_FALSE(spin->IsRepeating());

    // Held on the upper half: the repeats add up into the one message at release.
    QTest::mousePress(spin, Qt::LeftButton, {}, kUpperHalf);
    ASSERT_TRUE(QTest::qWaitFor([&] { return spin->GetPos32() >= 10; }, 5000));
    QTest::mouseRelease(spin, Qt::LeftButton, {}, kUpperHalf);
    messages = parent.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].lParam, 7 - spin->GetPos32());

    // At the end of the range a click still reports, with 0.
    spin->SetRange32(0, 10);
    spin->SetPos32(10);
    QTest::mouseClick(spin, Qt::LeftButton, {}, kUpperHalf);
    messages = parent.Take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].lParam, 0);
}

TEST(NotifySpinButtonCtrl, WithoutParentNothingIsSentOrUpdated) {
    CNotifySpinButtonCtrl spin;
    spin.resize(16, 22);
    spin.SetPos32(4);
    QTest::mousePress(&spin, Qt::LeftButton, {}, kLowerHalf);
    EXPECT_EQ(spin.GetPressPos(), 4);
    QTest::mouseRelease(&spin, Qt::LeftButton, {}, kLowerHalf);
    EXPECT_EQ(spin.GetPressPos(), 4); // the release changed nothing
    EXPECT_EQ(spin.GetPos32(), 3);
}

TEST(DragGhostImage, FillImageDrawsTheFrameOverGrey) {
    CDragGhostImage ghost;
    std::uint8_t buffer[4 * 3 * 4];
    auto pixel = [&](int x, int y) { return buffer + (y * 4 + x) * 4; };
    auto all = [&](int x, int y, std::uint8_t value) {
        const std::uint8_t* p = pixel(x, y);
        return p[0] == value && p[1] == value && p[2] == value && p[3] == value;
    };
    ghost.FillImage(buffer, 4, 3, true, true, 0xFFFFFF, 1);
    int frame = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            frame += all(x, y, 255) ? 1 : 0;
    EXPECT_EQ(frame, 10);
    EXPECT_TRUE(all(1, 1, 211));
    EXPECT_TRUE(all(2, 1, 211));

    ghost.FillImage(buffer, 4, 3, false, true, 0xFFFFFF, 1);
    EXPECT_TRUE(all(3, 1, 211));
    EXPECT_TRUE(all(0, 1, 255));

    // A coloured frame: blue, green, red, and the fourth byte stays grey.
    ghost.FillImage(buffer, 4, 3, true, false, 0x0080FF, 1);
    const std::uint8_t* corner = pixel(0, 0);
    EXPECT_EQ((std::vector<int>{corner[0], corner[1], corner[2], corner[3]}),
              (std::vector<int>{0, 128, 255, 211}));
    EXPECT_TRUE(all(1, 2, 211)); // no bottom edge
}

TEST(DragGhostImage, ShowAtKeepsTheFrameInsideAndCutsItAtTheImage) {
    QWidget lock;
    lock.resize(100, 100);
    CDragGhostImage ghost;
    const CRect clip(0, 0, 100, 100);
    ghost.SetFrameRect(CRect(90, 10, 130, 50));
    ASSERT_EQ(ghost.ShowAt(&lock, 95, 20, clip, clip), 1);
    EXPECT_EQ(ghost.m_rcLast, CRect(60, 10, 100, 50));
    EXPECT_EQ(ghost.m_ptDrag, QPoint(80, 30));
    EXPECT_EQ(ghost.m_ptHotSpot, QPoint(20, 20));
    ASSERT_NE(ghost.GetGhostWidget(), nullptr);
    EXPECT_TRUE(ghost.GetGhostWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(ghost.GetGhostWidget()->geometry(), QRect(60, 10, 40, 40));
    EXPECT_EQ(ghost.GetImage().pixel(39, 20), 0xFFFFFFFFu); // right edge drawn

    // The image ends at 90 inside the view: the frame is cut there and left open.
    ghost.m_bDragging = true;
    ASSERT_EQ(ghost.ShowAt(&lock, 80, 30, clip, CRect(0, 0, 90, 100)), 1);
    EXPECT_EQ(ghost.m_rcLast, CRect(60, 10, 90, 50));
    EXPECT_EQ(ghost.GetImage().width(), 30);
    EXPECT_EQ(qGray(ghost.GetImage().pixel(29, 20)), 211);
    EXPECT_EQ(ghost.GetBuildCount(), 2);

    // One pixel more only moves the shown picture.
    ghost.SetFrameRect(CRect(89, 10, 130, 50));
    EXPECT_TRUE(ghost.HasImage());
    ASSERT_EQ(ghost.ShowAt(&lock, 0, 0, clip, CRect(0, 0, 90, 100)), 1);
    EXPECT_EQ(ghost.GetBuildCount(), 2);
    EXPECT_EQ(ghost.m_rcLast, CRect(59, 10, 90, 50));
    EXPECT_EQ(ghost.m_ptDrag, QPoint(79, 30));
    EXPECT_EQ(ghost.GetGhostWidget()->pos(), QPoint(79, 30) - ghost.m_ptHotSpot);

    // A frame 0 wide resets everything.
    ghost.SetFrameRect(CRect(10, 10, 10, 50));
    EXPECT_EQ(ghost.ShowAt(&lock, 10, 30, clip, clip), 0);
    EXPECT_FALSE(ghost.HasImage());
    EXPECT_EQ(ghost.GetGhostWidget(), nullptr);
    EXPECT_EQ(ghost.m_ptDrag, QPoint(-100000, -100000));
    EXPECT_EQ(ghost.ShowAt(nullptr, 0, 0, clip, clip), 0);
}

TEST(DragGhostImage, PositionsAndFrameComparisons) {
    CDragGhostImage ghost;
    EXPECT_EQ(ghost.GetHotSpot(41, 7), QPoint(20, 3));
    EXPECT_TRUE(ghost.SetPosition(QPoint(3, 4)));
    EXPECT_FALSE(ghost.SetPosition(QPoint(3, 4)));
    ghost.SetFrameRect(CRect(0, 0, 40, 40));
    EXPECT_FALSE(ghost.DiffersFrom(CRect(1, 1, 42, 41), false));
    EXPECT_TRUE(ghost.DiffersFrom(CRect(5, 0, 45, 40), true));
    EXPECT_TRUE(ghost.DiffersFrom(CRect(0, 0, 42, 40), false));
    EXPECT_EQ(ghost.DragLeave(nullptr), 0);
}

namespace {

// Answers every box at once after another window took the foreground, as a real box does.
class CForegroundTakingPresenter : public CHeadlessMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        m_requests.push_back(request);
        // The box takes the foreground while it is up.
        m_thief->activateWindow();
        m_thiefWasInFront = QTest::qWaitFor([&] { return QApplication::activeWindow() == m_thief; }, 5000);
        return m_answer;
    }
    bool IsValidWindow(WindowHandle window) override { return window != nullptr; }
    QWidget* m_thief = nullptr;
    bool m_thiefWasInFront = false;
    int m_answer = IDOK;
    std::vector<CMessageBoxRequest> m_requests;
};

} // namespace

TEST(MessageDialogs, BoxesHandTheForegroundBack) {
    QWidget former;
    QWidget thief;
    former.show();
    thief.show();
    former.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &former; }, 5000));
    CForegroundTakingPresenter presenter;
    presenter.m_thief = &thief;
    SetMessageBoxPresenter(&presenter);

    auto formerInFront = [&] {
        return QTest::qWaitFor([&] { return QApplication::activeWindow() == &former; }, 5000);
    };
    EXPECT_TRUE(ConfirmOkCancelKeepForeground(QStringLiteral("Go on?")));
    EXPECT_TRUE(presenter.m_thiefWasInFront);
    EXPECT_TRUE(formerInFront());
    presenter.m_answer = IDCANCEL;
    EXPECT_FALSE(ConfirmOkCancelKeepForeground(QStringLiteral("Go on?"), &thief));
    EXPECT_TRUE(formerInFront());
    presenter.m_answer = IDYES;
    EXPECT_TRUE(ConfirmYesNoKeepForeground(QStringLiteral("Rebuild?")));
    EXPECT_TRUE(formerInFront());
    presenter.m_answer = IDNO;
    EXPECT_FALSE(ConfirmYesNoKeepForeground(QStringLiteral("Rebuild?")));
    EXPECT_TRUE(formerInFront());
    ShowMessageKeepForeground(nullptr, QStringLiteral("Changed."));
    EXPECT_TRUE(formerInFront());
    SetMessageBoxPresenter(nullptr);

    ASSERT_EQ(presenter.m_requests.size(), 5u);
    EXPECT_EQ(presenter.m_requests[0].m_type, MB_OKCANCEL);
    EXPECT_TRUE(presenter.m_requests[0].m_parent == nullptr);
    EXPECT_EQ(presenter.m_requests[1].m_parent, ToWindowHandle(&thief));
    EXPECT_EQ(presenter.m_requests[2].m_type, MB_YESNO);
    EXPECT_EQ(presenter.m_requests[4].m_type, MB_OK);
    EXPECT_EQ(presenter.m_requests[4].m_text, u"Changed.");
}
