// The viewer's keys over a grid of 7 icons in 3 columns (the last row holds one icon).
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "BrowserTestSupport.h"

namespace {
constexpr unsigned kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kHome = 0x24, kEnd = 0x23;

struct CKeysRig : CViewerRig {
    explicit CKeysRig(int entries = 7) : CViewerRig(300, 800, entries) {}
    // Selects the icon alone by a plain click (it becomes the anchor and the last click).
    void Start(int index) { viewer->OnLButtonDown(0, Centre(index)); }
    bool Key(unsigned key, bool ctrl = false, bool shift = false) {
        Hold(ctrl, shift);
        const bool handled = viewer->OnKeyDown(key, 1, 0);
        Hold(false, false);
        return handled;
    }
};
using V = std::vector<int>;
} // namespace

TEST(IconViewerKeys, ArrowsStepAndWrapOverTheGrid) {
    struct Case {
        int from;
        unsigned key;
        int to;
    };
    for (const Case c : {Case{0, kLeft, 6}, Case{6, kRight, 0}, Case{3, kRight, 4}, Case{5, kDown, 2},
                         Case{1, kDown, 4}, Case{2, kUp, 5}, Case{0, kUp, 6}, Case{4, kUp, 1},
                         Case{6, kDown, 0}, Case{4, kHome, 0}, Case{2, kEnd, 6}}) {
        CKeysRig rig;
        ASSERT_EQ(rig.viewer->GetColumns(), 3);
        ASSERT_EQ(rig.viewer->GetRows(), 3);
        rig.Start(c.from);
        EXPECT_TRUE(rig.Key(c.key));
        EXPECT_EQ(rig.Selected(), V{c.to}) << c.from << " key " << c.key;
        EXPECT_EQ(rig.viewer->GetAnchorIndex(), c.to) << c.from << " key " << c.key;
    }
}

TEST(IconViewerKeys, ShiftExtendsAndStepsBackByToggling) {
    CKeysRig rig;
    rig.Start(2);
    rig.Key(kRight, false, true);
    EXPECT_EQ(rig.Selected(), (V{2, 3}));
    rig.Key(kRight, false, true);
    EXPECT_EQ(rig.Selected(), (V{2, 3, 4}));
    rig.Key(kLeft, false, true);
    rig.Key(kLeft, false, true);
    EXPECT_EQ(rig.Selected(), V{2});
    // At the first icon Shift+Left keeps the selection and sets the anchor to 0.
    rig.Start(0);
    rig.Key(kLeft, false, true);
    EXPECT_EQ(rig.Selected(), V{0});
    EXPECT_EQ(rig.viewer->GetAnchorIndex(), 0);
    // Home without Shift clears only the first selected image.
    rig.Select({3, 5});
    rig.viewer->SetAnchorIndex(5);
    rig.Key(kHome);
    EXPECT_EQ(rig.Selected(), (V{0, 5}));
}

TEST(IconViewerKeys, NoStartImageSelectsTheFirstIcon) {
    CKeysRig rig;
    rig.viewer->SetAnchorIndex(-1);
    rig.Key(kDown);
    EXPECT_EQ(rig.Selected(), V{0});
    EXPECT_EQ(rig.viewer->GetAnchorIndex(), 0);
}

TEST(IconViewerKeys, LettersDigitsAndTheSelectionKeys) {
    CKeysRig rig;
    rig.Select({1, 4});
    for (int level : {1, 2, 0}) {
        EXPECT_TRUE(rig.Key('A'));
        EXPECT_EQ(rig.list.entries[1].level, level);
        EXPECT_EQ(rig.list.entries[4].level, level);
    }
    EXPECT_EQ(rig.list.entries[0].level, 0);
    EXPECT_TRUE(rig.Key('A', false, true));
    EXPECT_EQ(rig.Selected(), (V{1, 4}));
    EXPECT_EQ(rig.list.entries[1].level, 0);
    EXPECT_TRUE(rig.Key('A', true, false));
    EXPECT_EQ(rig.Selected(), (V{0, 1, 2, 3, 4, 5, 6}));

    rig.Select({2});
    EXPECT_TRUE(rig.Key('3'));
    EXPECT_EQ(rig.list.entries[2].level, 2);
    EXPECT_FALSE(rig.Key('1', true, true));
    EXPECT_EQ(rig.list.entries[2].level, 2);
    EXPECT_TRUE(rig.Key('1', true, false));
    EXPECT_EQ(rig.list.entries[2].level, 0);
    rig.Key('2');
    EXPECT_TRUE(rig.Key('1', false, true));
    EXPECT_EQ(rig.list.entries[2].level, 0);
    // Keys the viewer does not name go to the default processing.
    EXPECT_FALSE(rig.Key('Q'));
}

TEST(IconViewerKeys, SingleIconIgnoresMovesAndDisabledDeleteOnlyFocuses) {
    CKeysRig one(1);
    one.Start(0);
    for (unsigned key : {kLeft, kRight, kUp, kDown, kHome, kEnd}) {
        EXPECT_TRUE(one.Key(key));
        EXPECT_EQ(one.Selected(), V{0});
    }

    CKeysRig rig;
    rig.Select({2});
    int dialogs = 0;
    GetBrowserContext().runRecycleDialog = [&](CIconViewer*, QWidget*, bool, int& mode) {
        ++dialogs;
        mode = 2;
        return true;
    };
    EnableDlgItem(1004, &rig.parent, false);
    EXPECT_TRUE(rig.Key(0x2E));
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(rig.view.m_window.m_sent.empty());
    EnableDlgItem(1004, &rig.parent, true);
    EXPECT_TRUE(rig.Key(0x2E));
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(rig.view.m_window.m_sent.size(), 1u);
    EXPECT_EQ(rig.view.m_window.m_sent[0].message, 30321u);
}

TEST(IconViewerKeys, QtKeysReachTheTableAndPageKeysScrollOneRow) {
    CKeysRig rig(40);
    rig.parent.resize(300, 400);
    rig.viewer->SettleLayout();
    rig.Start(4);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(rig.viewer, &right);
    EXPECT_EQ(rig.Selected(), V{5});
    QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    const int before = rig.viewer->GetScrollY();
    QCoreApplication::sendEvent(rig.viewer, &down);
    EXPECT_EQ(rig.viewer->GetScrollY(), before + rig.viewer->GetCellHeight() + rig.viewer->GetGap());
}
