// The application's side of the window switcher: made once through its factory, shown, then
// advanced while visible, and hidden.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/app/App.h"
#include "ui/kit/AppWindows.h"
#include "ui/service/LogProgressWindow.h"

namespace window_switcher_host_test {

struct CFakeSwitcher : QWidget, IWindowSwitcherLink {
    QWidget* GetWindow() override { return this; }
    void SelectNextRow() override { ++*m_nextRows; }
    int* m_nextRows = nullptr;
};

TEST(WindowSwitcherHostTest, MadeOnceShownThenAdvancedAndHidden) {
    CApp app;
    app.ShowWindowSwitcher(); // no factory: nothing
    EXPECT_FALSE(app.IsWindowSwitcherVisible());
    int made = 0, nextRows = 0, ghostsCleared = 0;
    SetClearPreviewDragGhostHook([&] { return ++ghostsCleared > 0; });
    app.SetWindowSwitcherFactory([&]() -> std::unique_ptr<IWindowSwitcherLink> {
        ++made;
        auto switcher = std::make_unique<CFakeSwitcher>();
        switcher->m_nextRows = &nextRows;
        return switcher;
    });
    app.ShowWindowSwitcher();
    EXPECT_TRUE(app.IsWindowSwitcherVisible());
    EXPECT_EQ(nextRows, 0);
    // Made centred on the screen; each show or advance first clears the preview's drag ghost.
    const QWidget* window = app.GetWindowSwitcher()->GetWindow();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 4);
    EXPECT_EQ(ghostsCleared, 1);
    app.ShowWindowSwitcher();
    EXPECT_EQ(nextRows, 1);
    EXPECT_EQ(ghostsCleared, 2);
    SetClearPreviewDragGhostHook(nullptr);
    app.HideWindowSwitcher();
    EXPECT_FALSE(app.IsWindowSwitcherVisible());
    app.ShowWindowSwitcher();
    EXPECT_TRUE(app.IsWindowSwitcherVisible());
    EXPECT_EQ(made, 1);
    // Without tool windows nothing is added to the list, and the log window is not made while
    // its command is disabled (no preview window).
    InstallLogProgressWindow(app);
    std::vector<QWidget*> listed{app.GetWindowSwitcher()->GetWindow()};
    std::vector<int> commands{-1};
    app.AddApplicationToolWindows(listed, commands);
    EXPECT_EQ(listed.size(), 1u);
    EXPECT_EQ(commands, std::vector<int>{-1});
    EXPECT_EQ(GetLogWindow(), nullptr);
}

} // namespace window_switcher_host_test
