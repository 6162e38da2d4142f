// The log progress window: the row layout (icons by kind, thumbnail fitting, time text), the
// rows that commits add and Clear removes, entries without a window, entries from another
// thread and the size limits.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include "settings/LogList.h"
#include "settings/PreferencesPC.h"
#include "settings/WindowState.h"
#include "ui/service/LogProgressWindow.h"

namespace log_progress_window_test {

// The entries' clock, fixed at 09:05:03.
class CFixedClockLog : public CLogList {
public:
    CDateTime Now() override {
        CDateTime time;
        time.SetHour(9);
        time.SetMinute(5);
        time.SetSecond(3);
        return time;
    }
};

class LogProgressWindowTest : public testing::Test {
protected:
    void SetUp() override { CreateLogWindow(nullptr, nullptr, std::make_unique<CFixedClockLog>()); }
    void TearDown() override { DestroyLogWindow(); }
    static void Log(int kind, const char* text) {
        BeginLogEntry(kind, text, nullptr, 0, 0, nullptr);
        CommitLogEntry();
    }
    static std::vector<int> Selected() {
        std::vector<int> rows;
        QListWidget* list = GetLogWindow()->GetList();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected())
                rows.push_back(i);
        return rows;
    }
};

TEST(LogRowLayout, IconsThumbnailsAndTimeFollowTheRowRules) {
    const int expected[] = {595, 2059, 2060, 2061, 445, 597, 442, 442};
    for (int kind = 0; kind < 8; ++kind)
        EXPECT_EQ(LogKindIconId(kind), expected[kind]) << kind;
    EXPECT_EQ(LogKindIconId(-1), 442);
    EXPECT_EQ(LogTimeText(9, 5, 3), QStringLiteral("09:05:03"));

    const QRect row(0, 0, 400, CLogListView::kRowHeight);
    // A 64 x 32 thumbnail: 32 x 16 pixels, 7 below the top of the 32 x 30 box.
    const SLogRowLayout wide = ComputeLogRowLayout(row, 64, 32, true);
    EXPECT_EQ(wide.icon, QRect(1, 3, 32, 32));
    EXPECT_EQ(wide.thumbnail, QRect(39, 3 + 7, 32, 16));
    // A square one fills the box; a tall one is narrowed.
    EXPECT_EQ(ComputeLogRowLayout(row, 20, 20, true).thumbnail, QRect(39, 3, 32, 30));
    EXPECT_EQ(ComputeLogRowLayout(row, 15, 30, true).thumbnail, QRect(39 + 8, 3, 16, 30));
    // Without a thumbnail (pixels of width 0) the icon sits in the thumbnail's place.
    const SLogRowLayout none = ComputeLogRowLayout(row, 0, 32, false);
    EXPECT_TRUE(none.thumbnail.isNull());
    EXPECT_EQ(none.icon, QRect(1 + 38, 3, 32, 32));
    EXPECT_EQ(none.time, QRect(401 - 56, 0, 56, CLogListView::kRowHeight));
}

TEST_F(LogProgressWindowTest, CommitsAddRowsSelectTheLastAndShowTheTop) {
    CLogProgressWindow* window = GetLogWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->GetClearButton()->isEnabled());
    window->resize(420, 120);
    ShowLogWindow();
    for (int i = 0; i < 8; ++i)
        Log(i % 6, "file");
    QListWidget* list = window->GetList();
    list->scrollToBottom();
    Log(0, "last");
    EXPECT_EQ(list->count(), 9);
    EXPECT_EQ(Selected(), std::vector<int>{8});
    EXPECT_EQ(list->indexAt(QPoint(2, 2)).row(), 0);
    EXPECT_TRUE(window->GetClearButton()->isEnabled());
    const LogListEntry entry = window->GetList()->GetEntries().GetEntry(8);
    EXPECT_EQ(entry.m_text, "last");
    EXPECT_EQ(LogTimeText(entry.m_time.GetHour(), entry.m_time.GetMinute(), entry.m_time.GetSecond()),
              QStringLiteral("09:05:03"));

    window->OnClear();
    Log(4, "after clear");
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(window->GetList()->GetEntries().GetCount(), 1u);
    // Showing again makes no second window.
    ShowLogWindow();
    EXPECT_EQ(GetLogWindow(), window);
}

TEST_F(LogProgressWindowTest, EntriesWithoutAWindowAreLostAndOthersThreadsAreQueued) {
    DestroyLogWindow();
    Log(0, "nobody sees this");
    CreateLogWindow(nullptr, nullptr, std::make_unique<CFixedClockLog>());
    EXPECT_EQ(GetLogWindow()->GetList()->count(), 0);

    std::thread worker([] {
        const std::uint8_t pixels[2 * 1 * 3] = {1, 2, 3, 4, 5, 6};
        BeginLogEntry(1, "from the worker", nullptr, 2, 1, pixels);
        SetLogEntryText("second line", 1);
        CommitLogEntry();
    });
    worker.join();
    // Nothing was touched off the user-interface thread; the queued calls run here.
    EXPECT_EQ(GetLogWindow()->GetList()->count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(GetLogWindow()->GetList()->count(), 1);
    const LogListEntry entry = GetLogWindow()->GetList()->GetEntries().GetEntry(0);
    EXPECT_EQ(entry.m_secondText, "second line");
    ASSERT_TRUE(entry.m_picture);
    EXPECT_EQ(*entry.m_picture, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(LogProgressWindowTest, TheWindowKeepsItsSizeLimits) {
    CLogProgressWindow* window = GetLogWindow();
    EXPECT_EQ(window->minimumSize(), QSize(200, 100));
    QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(window->maximumHeight(), std::max(screen->geometry().height(), screen->virtualGeometry().height()) - 40);
}

TEST(LogWindowPlacement, TheWindowOpensAtEntry22HiddenAndStoresItsPlaceThereWhenItGoes) {
    DestroyLogWindow();
    CPreferencesPC preferences;
    CPreferencesPC* saved = GetAppPreferences();
    SetAppPreferences(&preferences);
    CWindowState stored;
    stored.m_left = 120;
    stored.m_top = 90;
    stored.m_right = 120 + 500;
    stored.m_bottom = 90 + 320;
    stored.m_visible = 1;
    preferences.SetWindowState(CLogProgressWindow::kPlacementEntry, stored);
    CreateLogWindow(nullptr, nullptr, std::make_unique<CFixedClockLog>());
    CLogProgressWindow* window = GetLogWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible()) << "placed, not shown";
    // While the preferences were not read from their keyed file every placed window is
    // centred; otherwise it takes the stored rectangle.
    if (!CPreferencesPC::IsFreshPreferences()) {
        EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(120, 90));
        EXPECT_EQ(window->frameGeometry().size(), QSize(500, 320));
    }
    window->move(200, 150);
    DestroyLogWindow();
    const CWindowState kept = preferences.GetWindowState(CLogProgressWindow::kPlacementEntry);
    EXPECT_EQ(kept.m_left, 200);
    EXPECT_EQ(kept.m_top, 150);
    SetAppPreferences(saved);
}

} // namespace log_progress_window_test
