// The window switcher over real top-level widgets and a recording application host: the rows
// and their fonts, camera mode, the wrap of Tab, and what hiding activates.
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include <QKeyEvent>

#include "ui/app/App.h"
#include "ui/service/WindowSwitcher.h"

namespace window_switcher_test {

struct CFakeHost : IWindowSwitcherHost {
    std::vector<std::pair<QWidget*, int>> tools;
    bool camera = false;
    std::vector<int> posted;
    int hides = 0;
    void AddApplicationToolWindows(std::vector<QWidget*>& listed, std::vector<int>& commands) override {
        for (const auto& [window, command] : tools)
            if (std::find(listed.begin(), listed.end(), window) == listed.end()) {
                listed.push_back(window);
                commands.push_back(command);
            }
    }
    bool IsCameraMode() override { return camera; }
    QIcon GetMainWindowIcon() override { return {}; }
    void PostCommand(int command) override { posted.push_back(command); }
    void HideSwitcher() override { ++hides; }
};

class WindowSwitcherTest : public ::testing::Test {
protected:
    WindowSwitcherTest() : m_switcher(&m_host) {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                widget->hide();
        m_frame.setWindowTitle(QStringLiteral("Vantrel - scan.ruv"));
        m_frame.show();
        m_gradation.setWindowTitle(QStringLiteral("Gradation"));
        m_host.tools = {{&m_gradation, 32984}};
    }
    std::vector<std::pair<QString, int>> Rows() {
        std::vector<std::pair<QString, int>> rows;
        for (int i = 0; i < m_switcher.GetList()->count(); ++i) {
            const QFont font = m_switcher.GetList()->item(i)->font();
            rows.emplace_back(m_switcher.GetList()->item(i)->text(), font.italic() ? -1 : font.weight());
        }
        return rows;
    }
    CFakeHost m_host;
    QWidget m_frame;
    QDialog m_gradation;
    CEnumOpenAppWindows m_switcher;
};

TEST_F(WindowSwitcherTest, ListsVisibleWindowsThenClosedToolsAndMissingEntries) {
    m_switcher.show();
    using CRows = std::vector<std::pair<QString, int>>;
    EXPECT_EQ(Rows(), (CRows{{QStringLiteral("Vantrel - scan.ruv"), 600},
                           {QStringLiteral("Gradation  (Closed)"), -1},
                           {QStringLiteral("Custom Frames  (Closed)"), -1},
                           {QStringLiteral("Setup Menu  (Closed)"), -1}}));
    EXPECT_EQ(m_switcher.GetCommandIds(), (std::vector<int>{-1, 32984, 33333, 33334}));
    EXPECT_EQ(m_switcher.GetList()->currentRow(), 0);
    m_switcher.hide();
    EXPECT_EQ(m_switcher.GetActivatedWindow(), &m_frame);
    EXPECT_TRUE(m_host.posted.empty());

    m_host.camera = true;
    m_switcher.show();
    EXPECT_EQ(Rows().size(), 2u);
    m_switcher.hide();

    m_host.camera = false;
    QWidget setupMenu;
    setupMenu.setWindowTitle(QStringLiteral("setup menu"));
    setupMenu.show();
    m_switcher.show();
    EXPECT_EQ(Rows(), (CRows{{QStringLiteral("Vantrel - scan.ruv"), 600},
                           {QStringLiteral("setup menu"), 600},
                           {QStringLiteral("Gradation  (Closed)"), -1},
                           {QStringLiteral("Custom Frames  (Closed)"), -1}}));
    m_switcher.hide();
}

// More rows than the list shows: the vertical scroll bar takes its room, and the rows, whose
// texts end in an ellipsis, still do not scroll sideways.
TEST_F(WindowSwitcherTest, ManyRowsLeaveNoSidewaysScrollBar) {
    std::vector<std::unique_ptr<QDialog>> tools;
    for (int i = 0; i < 20; ++i) {
        tools.push_back(std::make_unique<QDialog>());
        tools.back()->setWindowTitle(QStringLiteral("Tool %1").arg(i));
        m_host.tools.emplace_back(tools.back().get(), 32000 + i);
    }
    m_switcher.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_switcher));
    QTest::qWait(50);
    ASSERT_TRUE(m_switcher.GetList()->verticalScrollBar()->isVisible());
    EXPECT_FALSE(m_switcher.GetList()->horizontalScrollBar()->isVisible());
    m_switcher.hide();
}

TEST_F(WindowSwitcherTest, TabWrapsAndHidingOpensClosedEntriesThroughTheirCommands) {
    m_switcher.show();
    for (int i = 0; i < 3; ++i)
        m_switcher.SelectNextRow();
    EXPECT_EQ(m_switcher.GetList()->currentRow(), 3);
    m_switcher.SelectNextRow();
    EXPECT_EQ(m_switcher.GetList()->currentRow(), 0);
    m_switcher.SelectNextRow();
    m_switcher.SelectNextRow();
    m_switcher.hide(); // "Custom Frames"
    EXPECT_EQ(m_host.posted, std::vector<int>{33333});
    EXPECT_EQ(m_switcher.GetActivatedWindow(), nullptr);

    m_switcher.show();
    m_switcher.SelectNextRow();
    m_switcher.hide(); // the hidden gradation window
    EXPECT_EQ(m_host.posted, (std::vector<int>{33333, 32984}));
    EXPECT_FALSE(m_gradation.isVisible());
}

TEST_F(WindowSwitcherTest, RowsAreFilledAndAClickHidesThroughTheApplication) {
    m_switcher.show();
    CEnumOpenAppWindowsView* list = m_switcher.GetList();
    ASSERT_EQ(list->visualItemRect(list->item(1)).height(), 16);
    const QImage image = list->viewport()->grab().toImage();
    const QRect unselected = list->visualItemRect(list->item(2));
    EXPECT_EQ(image.pixelColor(unselected.right() - 2, unselected.center().y()), QColor(237, 243, 254));
    const QRect selected = list->visualItemRect(list->item(0));
    EXPECT_NE(image.pixelColor(selected.right() - 2, selected.center().y()), QColor(237, 243, 254));
    // Text starts 50 pixels in: the first columns of an unselected row hold only the fill.
    for (int x = unselected.left() + 25; x < unselected.left() + 50; ++x)
        EXPECT_EQ(image.pixelColor(x, unselected.center().y()), QColor(237, 243, 254)) << x;
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
    EXPECT_EQ(list->currentRow(), 3);
    EXPECT_EQ(m_host.hides, 1);
}

TEST_F(WindowSwitcherTest, AWindowGoneMeanwhileFallsBackToItsCommand) {
    auto* extra = new QWidget;
    extra->setWindowTitle(QStringLiteral("Extra"));
    extra->show();
    m_switcher.show();
    m_switcher.SelectNextRow(); // "Extra", listed with -1
    ASSERT_EQ(m_switcher.GetList()->item(1)->text(), QStringLiteral("Extra"));
    delete extra;
    // Gone since the fill: the row shows no text.
    EXPECT_EQ(m_switcher.GetList()->item(1)->text(), QString());
    EXPECT_TRUE(m_switcher.GetList()->item(1)->font().italic());
    m_switcher.hide();
    EXPECT_TRUE(m_host.posted.empty());
    EXPECT_EQ(m_switcher.GetActivatedWindow(), nullptr);
}

} // namespace window_switcher_test

namespace window_switcher_test {

// Through the application's key handling: Ctrl+Tab shows, Ctrl+Tab again advances, releasing
// Ctrl hides and activates.
TEST(WindowSwitcherKeysTest, CtrlTabShowsAdvancesAndReleaseActivates) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            widget->hide();
    CApp app;
    InstallWindowSwitcher(app);
    QWidget first, second;
    first.setWindowTitle(QStringLiteral("First"));
    second.setWindowTitle(QStringLiteral("Second"));
    first.show();
    second.show();
    QKeyEvent ctrlTab(QEvent::KeyPress, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(app.PreTranslateMessage(&first, &ctrlTab));
    ASSERT_TRUE(app.IsWindowSwitcherVisible());
    auto* switcher = dynamic_cast<CEnumOpenAppWindows*>(app.GetWindowSwitcher());
    ASSERT_NE(switcher, nullptr);
    ASSERT_GE(switcher->GetList()->count(), 2);
    EXPECT_EQ(switcher->GetList()->item(0)->text(), QStringLiteral("First"));
    EXPECT_EQ(switcher->GetList()->item(1)->text(), QStringLiteral("Second"));
    EXPECT_TRUE(app.PreTranslateMessage(&first, &ctrlTab));
    EXPECT_EQ(switcher->GetList()->currentRow(), 1);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    app.PreTranslateMessage(&first, &release);
    EXPECT_FALSE(app.IsWindowSwitcherVisible());
    EXPECT_EQ(switcher->GetActivatedWindow(), &second);
    QCoreApplication::processEvents();
}

} // namespace window_switcher_test
