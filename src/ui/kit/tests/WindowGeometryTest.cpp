#include <gtest/gtest.h>

#include <QComboBox>
#include <QWidget>

#include "ui/kit/SystemUtilities.h"
#include "ui/kit/WindowGeometry.h"

TEST(WindowGeometry, PointsInTheClientAreaIncludeTheRightAndBottomEdges) {
    QWidget window;
    window.setGeometry(100, 100, 200, 150);
    window.show();
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    EXPECT_TRUE(IsPointInClientRect(&window, origin + QPoint(200, 75)));
    EXPECT_TRUE(IsPointInClientRect(&window, origin + QPoint(200, 150)));
    EXPECT_FALSE(IsPointInClientRect(&window, origin + QPoint(201, 75)));
    EXPECT_FALSE(IsPointInClientRect(&window, origin + QPoint(100, -500)));
    EXPECT_FALSE(IsPointInClientRect(nullptr, origin));
    EXPECT_EQ(GetTextExtentInWindow(nullptr, QString()), QSize(18, 18));
    EXPECT_EQ(GetTextExtentInWindow(&window, QString()), GetTextExtentInWindow(&window, QStringLiteral("Hello World")));
}

TEST(WindowGeometry, ResizeClientReachesTheWantedClientArea) {
    QWidget parent;
    parent.resize(400, 400);
    QWidget child(&parent);
    ResizeClient(&child, CRect(10, 20, 110, 70));
    EXPECT_EQ(child.geometry(), QRect(10, 20, 100, 50));
    // A window held at a minimum stops trying after its rounds.
    child.setMinimumSize(200, 200);
    ResizeClient(&child, CRect(0, 0, 50, 50));
    EXPECT_EQ(child.size(), QSize(200, 200));
    EXPECT_EQ(GetWindowRectInParent(&child), CRect(0, 0, 200, 200));
}

TEST(WindowGeometry, PreservedComboSelectionFallsBackToTheFirstItem) {
    QComboBox combo;
    for (int i = 0; i < 9; ++i)
        combo.addItem(QString::number(i));
    combo.setCurrentIndex(7);
    {
        CPreserveComboItem keep(&combo);
        combo.clear();
        combo.addItems({"a", "b", "c"});
        combo.setCurrentIndex(2);
    }
    EXPECT_EQ(combo.currentIndex(), 0);
    {
        CPreserveComboItem keep(&combo);
        combo.setCurrentIndex(1);
        keep.Capture();
        combo.setCurrentIndex(2);
    }
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(ReadComboItems(&combo), (QStringList{"a", "b", "c"}));
}

TEST(SystemUtilities, FitWindowToParent) {
    QWidget parent;
    parent.resize(300, 200);
    QWidget child(&parent);
    child.setGeometry(40, 30, 50, 60);
    FitWindowToParent(&child, false, 5, 99); // the vertical margin is not used
    EXPECT_EQ(child.geometry(), QRect(5, 30, 290, 60));
    FitWindowToParent(&child, true, 5, 10);
    EXPECT_EQ(child.geometry(), QRect(5, 10, 290, 180));
    FitWindowToParent(nullptr, true, 0, 0);
    QWidget orphan;
    orphan.setGeometry(1, 2, 3, 4);
    FitWindowToParent(&orphan, true, 0, 0);
    EXPECT_EQ(orphan.geometry(), QRect(1, 2, 3, 4));
}

TEST(SystemUtilities, ThreadsAndPowerCommands) {
    EXPECT_FALSE(SuspendThreadByHandle(nullptr));
    EXPECT_FALSE(SuspendThreadByHandle(reinterpret_cast<void*>(static_cast<std::intptr_t>(-1))));
    EXPECT_FALSE(ResumeThreadByHandle(nullptr));

    std::vector<std::vector<std::string>> commands;
    SetPowerCommandRunner([&](const std::vector<std::string>& argv) {
        commands.push_back(argv);
        return 0;
    });
    const bool canAsk = EnableShutdownPrivilege();
    EXPECT_EQ(RestartWindows(), canAsk);
    EXPECT_EQ(ShutDownWindows(), canAsk);
    if (canAsk) {
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0].back(), "reboot");
        EXPECT_EQ(commands[1].back(), "poweroff");
    } else {
        EXPECT_TRUE(commands.empty()); // nothing is asked without a way to ask
    }
    SetPowerCommandRunner(nullptr);
}
