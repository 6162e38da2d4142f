// The log progress window: the row layout (icons by kind, thumbnail fitting, time text), the
// rows that commits add and Clear removes, entries without a window, entries from another
// thread and the size limits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "core/DateTime.h"
#include "settings/LogList.h"
#include "settings/PreferencesPC.h"
#include "settings/WindowState.h"
#include "ui/kit/Geometry.h"
#include "ui/kit/WindowPlacement.h"
#include "ui/service/LogProgressWindow.h"
#include "ui/service/tests/ServiceTestSupport.h"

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

// Showing restores a minimised window; a hidden one is only shown again.
TEST_F(LogProgressWindowTest, ShowingRestoresAMinimisedWindow) {
    CLogProgressWindow* window = GetLogWindow();
    window->showMinimized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->isMinimized());
    ShowLogWindow();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    window->hide();
    ShowLogWindow();
    EXPECT_TRUE(window->isVisible());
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

// Clear keeps its size 6 pixels below the top and 6 from the right edge; the list spans the
// width (a pixel beyond each side) from 12 pixels below Clear to 6 above the bottom, however
// the window is sized.
TEST_F(LogProgressWindowTest, ClearStaysTopRightAndTheListTakesTheRest) {
    CLogProgressWindow* window = GetLogWindow();
    QPushButton* clear = window->GetClearButton();
    const QSize button = clear->size();
    ShowLogWindow();
    for (const QSize size : {QSize(500, 360), QSize(260, 140)}) {
        window->resize(size);
        QCoreApplication::processEvents();
        EXPECT_EQ(clear->geometry(), QRect(QPoint(size.width() - 6 - button.width(), 6), button)) << size.width();
        EXPECT_EQ(window->GetList()->geometry(),
                  QRect(-1, button.height() + 12, size.width() + 2, size.height() - 6 - (button.height() + 12)))
            << size.width();
    }
}

// The main menu's Close Window key pressed on the window's Clear button is the window's own
// command: it hides and the main window comes to the top; the main window's command does not
// run.
TEST_F(LogProgressWindowTest, CtrlWOnItsButtonRunsTheWindowsCloseWindowCommand) {
    CServiceTestMainWindow main(CLogProgressWindow::kCloseCommand);
    CLogProgressWindow* window = GetLogWindow();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QPushButton* clear = window->GetClearButton();
    clear->setEnabled(true);
    clear->setFocus();
    QTest::keyClick(clear, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000))
        << "the window's own close-window command did not run";
    EXPECT_TRUE(main.m_ranOnFrame.empty()) << "the key ran the main window's command instead of the window's";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &main.m_frame; }, 2000))
        << "the main window did not come to the top";
    EXPECT_EQ(GetLogWindow(), window) << "closing only hides the window";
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
    // Moved by its frame, as a person drags it: the frame is what is stored.
    MoveWindowFrame(window, 200, 150);
    DestroyLogWindow();
    const CWindowState kept = preferences.GetWindowState(CLogProgressWindow::kPlacementEntry);
    EXPECT_EQ(kept.m_left, 200);
    EXPECT_EQ(kept.m_top, 150);
    SetAppPreferences(saved);
}

// The window on a real (virtual) display: run by the xvfb test only. Three entries are shown
// and the screen's own pixels are compared with the row layout: 36-pixel rows in alternating
// fill, the thumbnails in their boxes, the icon of a row without one in the thumbnail's place,
// the newest row framed as selected and the list at its top.
TEST_F(LogProgressWindowTest, RealWindowShowsThreeRowsAsLaidOut) {
    if (!std::getenv("VANTREL_REAL_WINDOW"))
        GTEST_SKIP() << "needs a display";
    CLogProgressWindow* window = GetLogWindow();
    window->setGeometry(60, 60, 420, 220);
    ShowLogWindow();
    // Red above, green below: the picture is drawn the right way up.
    std::vector<std::uint8_t> red(64 * 32 * 3);
    for (std::size_t i = 0; i < red.size(); i += 3)
        red[i + (i < red.size() / 2 ? 0 : 1)] = 255;
    std::vector<std::uint8_t> blue(20 * 20 * 3);
    for (std::size_t i = 2; i < blue.size(); i += 3)
        blue[i] = 255;
    BeginLogEntry(0, "first.tif", nullptr, 64, 32, red.data());
    CommitLogEntry();
    BeginLogEntry(4, "no thumbnail", nullptr, 0, 32, nullptr);
    CommitLogEntry();
    BeginLogEntry(1, "third.tif", nullptr, 20, 20, blue.data());
    SetLogEntryText("second line", 1);
    CommitLogEntry();

    QElapsedTimer waited;
    waited.start();
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(window->windowHandle() && window->windowHandle()->isExposed());
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // What the X server shows, not what the widget would paint into a buffer.
    const QImage shot = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const char* folder = std::getenv("TMPDIR");
    shot.save(QString::fromUtf8(folder ? folder : "/tmp") + QStringLiteral("/log-window.png"));
    ASSERT_FALSE(shot.isNull());

    QListWidget* list = window->GetList();
    ASSERT_EQ(list->count(), 3);
    QWidget* viewport = list->viewport();
    const auto at = [&](int x, int y) { return shot.pixel(viewport->mapTo(window, QPoint(x, y))); };
    const QRgb fill = qRgb(237, 243, 254);
    const QRgb white = qRgb(255, 255, 255);
    const int width = viewport->width();
    ASSERT_GE(width, 300);
    // Row backgrounds at the top pixel line of each row, right of the thumbnails.
    EXPECT_EQ(at(150, 1), fill);
    EXPECT_EQ(at(150, 36 + 1), white);
    // Row 2 is selected: framed in the highlight colour and filled with it lightened.
    const QColor highlight = QApplication::palette().color(QPalette::Highlight);
    EXPECT_EQ(at(150, 72), highlight.rgb());
    EXPECT_EQ(at(150, 72 + 2), LightenColor(0.85, highlight).rgb());
    EXPECT_NE(at(150, 0), list->palette().color(QPalette::Highlight).rgb());
    // Row 0: the 64 x 32 thumbnail fills 32 x 16 pixels 7 below the box's top (39, 3).
    EXPECT_EQ(at(39, 3 + 7), qRgb(255, 0, 0));
    EXPECT_EQ(at(39 + 16, 3 + 7 + 7), qRgb(255, 0, 0));
    EXPECT_EQ(at(39 + 16, 3 + 7 + 8), qRgb(0, 255, 0));
    EXPECT_EQ(at(39 + 31, 3 + 7 + 15), qRgb(0, 255, 0));
    EXPECT_EQ(at(39 + 16, 3 + 5), fill);
    EXPECT_EQ(at(39 + 16, 3 + 7 + 17), fill);
    // Row 1 has no thumbnail: its icon is drawn 38 pixels further right and its usual place
    // stays plain.
    EXPECT_EQ(at(16, 36 + 18), white);
    EXPECT_NE(at(39 + 16, 36 + 18), white);
    // Row 2: a square thumbnail fills the 32 x 30 box.
    EXPECT_EQ(at(39 + 1, 72 + 3 + 1), qRgb(0, 0, 255));
    EXPECT_EQ(at(39 + 30, 72 + 3 + 28), qRgb(0, 0, 255));
    // Each row's text and time are drawn: dark pixels in the text column and in the last
    // 56 pixels.
    const auto hasInk = [&](int left, int right, int top) {
        for (int y = top + 4; y < top + 32; ++y)
            for (int x = left; x < right; ++x)
                if (qGray(at(x, y)) < 128)
                    return true;
        return false;
    };
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(hasInk(80, 160, row * 36)) << row;
        EXPECT_TRUE(hasInk(width - 56, width, row * 36)) << row;
    }
    // The list shows its top.
    EXPECT_EQ(list->indexAt(QPoint(2, 2)).row(), 0);
}

// A log window made without a clock of its own stamps its entries with the machine's local
// time, to the second (in a zone five hours off universal time, so that either shows).
TEST(LogWindowClock, EntriesOfTheLogWindowCarryTheLocalTime) {
    const char* zone = std::getenv("TZ");
    const std::optional<std::string> savedZone = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
    setenv("TZ", "VTT-5", 1);
    tzset();
    CreateLogWindow(nullptr, nullptr);
    ASSERT_NE(GetLogWindow(), nullptr);
    const CDateTime before = CDateTime::Now();
    BeginLogEntry(0, "now", nullptr, 0, 0, nullptr);
    CommitLogEntry();
    const CDateTime after = CDateTime::Now();
    CLogList& entries = GetLogWindow()->GetList()->GetEntries();
    ASSERT_EQ(entries.GetCount(), 1u);
    const CDateTime stamped = entries.GetEntry(0).m_time;
    EXPECT_FALSE(stamped < before);
    EXPECT_FALSE(after < stamped);
    DestroyLogWindow();
    if (savedZone)
        setenv("TZ", savedZone->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace log_progress_window_test
