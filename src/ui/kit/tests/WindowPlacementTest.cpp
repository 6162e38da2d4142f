#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include <QDialog>
#include <QGuiApplication>
#include <QTest>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "core/DebugSettings.h"
#include "core/KeyCoderPC.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "settings/Preferences.h"
#include "settings/PreferencesPC.h"
#include "testing/TempPrefsFolder.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/WindowPlacement.h"

namespace {

CScreenMetrics g_metrics;

CScreenMetrics FakeMetrics() {
    return g_metrics;
}

void UseScreens(int monitors, int primaryWidth, int primaryHeight, int virtualWidth, int virtualHeight) {
    g_metrics = CScreenMetrics();
    g_metrics.m_primaryWidth = primaryWidth;
    g_metrics.m_primaryHeight = primaryHeight;
    g_metrics.m_virtualWidth = virtualWidth;
    g_metrics.m_virtualHeight = virtualHeight;
    g_metrics.m_monitorCount = monitors;
    SetScreenMetricsProvider(&FakeMetrics);
    RefreshPlacementMetrics();
}

CWindowState State(int left, int top, int right, int bottom, bool visible) {
    CWindowState state;
    state.m_left = left;
    state.m_top = top;
    state.m_right = right;
    state.m_bottom = bottom;
    state.m_visible = visible ? 1 : 0;
    return state;
}

class WindowPlacementTest : public testing::Test {
protected:
    void SetUp() override {
        UseScreens(1, 1920, 1080, 1920, 1080);
        m_window.setGeometry(100, 120, 300, 200);
        m_window.show();
    }
    void TearDown() override {
        SetScreenMetricsProvider(nullptr);
        RefreshPlacementMetrics();
    }
    // Where CenterWindow puts a window of the given size: the middle of the primary screen.
    static QPoint CentredAt(QSize size) {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        return QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }

    QWidget m_window;
};

} // namespace

TEST_F(WindowPlacementTest, EmptyStateOnOneScreenHidesAndDisablesInPlace) {
    const QRect before = m_window.frameGeometry();
    EXPECT_FALSE(RestoreWindowStateFrom(State(0, 0, 0, 0, false), &m_window, true, false));
    EXPECT_EQ(m_window.frameGeometry(), before);
    EXPECT_FALSE(m_window.isVisible());
    EXPECT_FALSE(m_window.isEnabled());
}

TEST_F(WindowPlacementTest, StatesPlaceTheWindowOnTheScreen) {
    struct Case {
        const char* name;
        CWindowState state;
        bool applySize;
        QRect expected;
    };
    const Case cases[] = {
        {"stored as it was", State(40, 50, 640, 450, true), true, QRect(40, 50, 600, 400)},
        {"size kept without applySize", State(40, 50, 640, 450, true), false, QRect(40, 50, 300, 200)},
        // Beyond the working width minus 10: half the primary width.
        {"left beyond the screen", State(3000, 100, 3400, 400, true), true, QRect(960, 100, 400, 300)},
        {"top beyond the screen", State(30, 1075, 330, 1275, true), true, QRect(30, 540, 300, 200)},
    };
    for (const Case& c : cases) {
        // A whole window (frame included) of 300 x 200 at (100, 120).
        m_window.setGeometry(100, 120, 300, 200);
        const QSize frameExtra = m_window.frameGeometry().size() - m_window.size();
        m_window.resize(QSize(300, 200) - frameExtra);
        EXPECT_FALSE(RestoreWindowStateFrom(c.state, &m_window, c.applySize, false)) << c.name;
        EXPECT_EQ(m_window.frameGeometry(), c.expected) << c.name;
        EXPECT_TRUE(m_window.isVisible()) << c.name;
        EXPECT_TRUE(m_window.isEnabled()) << c.name;
    }
}

TEST_F(WindowPlacementTest, TooSmallOrFreshStatesAreCentredAtTheCurrentSize) {
    // A width of 20 counts as too small; the stored size is not applied, also with applySize.
    const QSize size = m_window.frameGeometry().size();
    for (const bool applySize : {false, true}) {
        m_window.move(5, 5);
        RestoreWindowStateFrom(State(40, 50, 60, 450, true), &m_window, applySize, false);
        EXPECT_EQ(m_window.frameGeometry().size(), size) << applySize;
        EXPECT_EQ(m_window.pos(), CentredAt(size)) << applySize;
    }
    // A sound state is centred too while the preferences started fresh in this run.
    m_window.move(5, 5);
    RestoreWindowStateFrom(State(40, 50, 640, 450, true), &m_window, true, true);
    EXPECT_EQ(m_window.frameGeometry().size(), size);
    EXPECT_EQ(m_window.pos(), CentredAt(size));
}

// On a 1600 x 1000 screen (the test run with that screen) a stored 20 x 400 state brings a
// 640 x 480 window back at its size, in the middle.
TEST_F(WindowPlacementTest, TooSmallStateOnA1600By1000Screen) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (area != QRect(0, 0, 1600, 1000))
        GTEST_SKIP() << "runs with a 1600 x 1000 screen";
    UseScreens(1, 1600, 1000, 1600, 1000);
    m_window.setGeometry(100, 120, 640, 480);
    const QSize frameExtra = m_window.frameGeometry().size() - m_window.size();
    m_window.resize(QSize(640, 480) - frameExtra);
    RestoreWindowStateFrom(State(100, 100, 120, 500, true), &m_window, true, false);
    EXPECT_EQ(m_window.frameGeometry(), QRect(480, 260, 640, 480));
}

// A window centred over a parent near the screen's corner, or larger than the parent, stays
// inside the work area; one larger than the area keeps its left and top edges on it.
TEST_F(WindowPlacementTest, ACentredWindowStaysInsideTheWorkArea) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget parent;
    parent.setGeometry(area.right() - 200, area.bottom() - 150, 200, 150);
    const struct {
        QSize size;
        QPoint expected;
    } cases[] = {
        {{100, 50}, {area.right() - 200 + 50, area.bottom() - 150 + 50}}, // fits: over the parent's centre
        {{400, 300}, {area.right() + 1 - 400, area.bottom() + 1 - 300}},
        {{area.width() + 100, 80}, {area.x(), area.bottom() - 150 + 35}},
    };
    for (const auto& c : cases) {
        QWidget window(&parent, Qt::Dialog);
        window.resize(c.size);
        CenterWindow(&window);
        EXPECT_EQ(window.pos(), c.expected) << c.size.width();
    }
}

TEST_F(WindowPlacementTest, CollapsedStatesAnswerTrueOnlyWhenPlaced) {
    EXPECT_TRUE(RestoreWindowStateFrom(State(70, 80, 470, 81, true), &m_window, false, false));
    EXPECT_EQ(m_window.pos(), QPoint(70, 80));
    EXPECT_FALSE(RestoreWindowStateFrom(State(0, 80, 470, 81, true), &m_window, false, false));
}

TEST_F(WindowPlacementTest, TwoScreensKeepARectangleWithOneCornerOnScreen) {
    UseScreens(2, 1920, 1080, 3840, 1080);
    // Only the bottom-left corner (3700, 300) lies in the working area 3840 x 1080.
    RestoreWindowStateFrom(State(3700, -200, 3900, 300, true), &m_window, true, false);
    EXPECT_EQ(m_window.frameGeometry(), QRect(3700, -200, 200, 500));
    // No corner on any screen: centred at the current size.
    RestoreWindowStateFrom(State(4000, -900, 4300, -600, true), &m_window, true, false);
    EXPECT_EQ(m_window.pos(), CentredAt(QSize(200, 500)));
    EXPECT_EQ(m_window.frameGeometry().size(), QSize(200, 500));
}

// A window shown with its title bar off the work area is moved back so that the title bar can
// be grabbed: its top inside the area and enough of it across; a window on the area stays.
TEST_F(WindowPlacementTest, ATitleBarOffTheWorkAreaIsBroughtBackOntoIt) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct Case {
        const char* name;
        QPoint at;
    } cases[] = {
        {"above", {area.left() + 50, area.top() - 150}},
        {"left", {area.left() - 280, area.top() + 60}},
        {"right", {area.right() + 40, area.top() + 60}},
        {"below", {area.left() + 50, area.bottom() + 200}},
        {"above and left", {area.left() - 2000, area.top() - 900}},
        {"on the area", {area.left() + 50, area.top() + 60}},
    };
    // One window a case, all checked after one wait.
    std::vector<std::unique_ptr<QWidget>> windows;
    for (const Case& c : cases) {
        windows.push_back(std::make_unique<QWidget>());
        windows.back()->setGeometry(QRect(c.at, QSize(300, 200)));
        windows.back()->show();
        windows.back()->move(c.at);
        KeepTitleBarOnScreen(windows.back().get());
    }
    QTest::qWait(450);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const QRect frame = windows[i]->frameGeometry();
        EXPECT_GE(frame.top(), area.top()) << c.name;
        EXPECT_LE(frame.top(), area.bottom() - 20) << c.name;
        // At least 80 pixels of the title bar lie across the area.
        EXPECT_GE(std::min(frame.right(), area.right()) - std::max(frame.left(), area.left()), 80) << c.name;
        if (area.contains(QRect(c.at, frame.size()))) {
            EXPECT_EQ(frame.topLeft(), c.at) << c.name;
        }
    }
    // A restored state that keeps a corner on a screen but the title bar above it is moved too.
    UseScreens(2, 1920, 1080, 3840, 1080);
    RestoreWindowStateFrom(State(area.left() + 60, area.top() - 200, area.left() + 360, area.top() + 300, true),
                           &m_window, true, false);
    QTest::qWait(450);
    EXPECT_EQ(m_window.frameGeometry().topLeft(), QPoint(area.left() + 60, area.top()));
    // A maximised window is left to the window manager.
    m_window.move(area.left() + 60, area.top() - 200);
    m_window.showMaximized();
    KeepTitleBarOnScreen(&m_window);
    QTest::qWait(450);
    EXPECT_TRUE(m_window.isMaximized());
    EXPECT_EQ(m_window.frameGeometry(), QGuiApplication::primaryScreen()->availableGeometry());
    m_window.showNormal();
}

// Any dialog the program shows is brought back the same way, without being asked: the device
// list placed at 0, 0 had its title bar above the screen under a window manager.
TEST_F(WindowPlacementTest, ADialogShownOffTheWorkAreaIsBroughtBackWithoutBeingAsked) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    SetAppMainWindow(&main);
    QDialog dialog;
    dialog.setGeometry(area.left() + 40, area.top() - 30, 300, 200);
    dialog.show();
    const int left = dialog.frameGeometry().left();
    QTest::qWait(450);
    EXPECT_EQ(dialog.frameGeometry().topLeft(), QPoint(left, area.top()));
    SetAppMainWindow(nullptr);
}

// A tool window shown back where it stood is not moved "onto the screen" from where the window
// system reports it while a busy window manager frames it (its inside at the screen's corner,
// the title bar above the screen): that move, done after the window manager had put it back,
// left the live video window at the corner.
TEST_F(WindowPlacementTest, AWindowShownBackWhereItStoodIsNotMovedToTheCornerWhileItIsFramed) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QDialog dialog;
    dialog.setGeometry(area.left() + 200, area.top() + 150, 300, 200);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.windowHandle()->frameMargins().isNull(); }, 5000))
        << "the platform draws no frame";
    dialog.hide();
    NoteFramePlace(&dialog);
    ShowInPlace(&dialog);
    const QMargins margins = dialog.windowHandle()->frameMargins();
    const QPoint reported = area.topLeft() - QPoint(margins.left(), margins.top());
    dialog.windowHandle()->setFramePosition(reported);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.frameGeometry().topLeft() == reported; }, 5000));
    KeepTitleBarOnScreen(&dialog);
    QTest::qWait(450);
    EXPECT_EQ(dialog.frameGeometry().topLeft(), reported) << "the program moved the window";
}

// A window placed while still hidden has no frame yet: once it shows framed, its frame (not
// its inside) is where the stored state says, so that a place stored at the exit comes back
// the same and does not creep by the title bar's height each run.
TEST_F(WindowPlacementTest, AWindowPlacedWhileHiddenShowsWithItsFrameAtThePlace) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint place(area.left() + 120, area.top() + 90);
    QDialog dialog;
    dialog.resize(300, 200);
    RestoreWindowStateFrom(State(place.x(), place.y(), place.x() + 300, place.y() + 200, true), &dialog, false,
                           false);
    ASSERT_TRUE(dialog.isVisible());
    QTest::qWait(450);
    ASSERT_NE(dialog.frameGeometry(), dialog.geometry()) << "the platform draws no frame";
    EXPECT_EQ(dialog.frameGeometry().topLeft(), place);
}

// A place asked for before the window is framed holds the window's side a disclosure set in
// the meantime: the frame comes round the inside the window has when it shows (without the
// stored size the whole inside; with it, the side the disclosure did not touch is the stored
// one less the frame). The gradation window came back with its closed section open.
TEST_F(WindowPlacementTest, ASideSetBeforeTheFrameComesIsKept) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint place(area.left() + 150, area.top() + 110);
    for (const bool applySize : {false, true}) {
        QDialog dialog;
        dialog.resize(300, 200);
        RestoreWindowStateFrom(State(place.x(), place.y(), place.x() + 420, place.y() + 330, false), &dialog,
                               applySize, false);
        dialog.resize(dialog.width(), 120);
        dialog.show();
        // Until the frame stands at the place and the place no longer waits on the window.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.frameGeometry().topLeft() == place &&
                                                 !dialog.property("vantrelFramePlace").isValid(); }, 5000))
            << applySize << ": the frame is at " << dialog.frameGeometry().x() << ", " << dialog.frameGeometry().y();
        ASSERT_NE(dialog.frameGeometry(), dialog.geometry()) << "the platform draws no frame";
        const int frameWidth = dialog.frameGeometry().width() - dialog.width();
        EXPECT_EQ(dialog.size(), QSize(applySize ? 420 - frameWidth : 300, 120)) << applySize;
    }
}

// A window placed but not shown yet is stored where it was placed: the frame it will have is
// not added to it again, which moved a hidden window up by its title bar on every start.
TEST_F(WindowPlacementTest, AWindowPlacedButNotShownIsStoredAsPlaced) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect stored(area.left() + 130, area.top() + 90, 420, 330);
    // The frame the shown window has round it, as the hidden one will get.
    const QSize frameExtra = m_window.frameGeometry().size() - m_window.size();
    ASSERT_FALSE(frameExtra.isNull()) << "the platform draws no frame";
    CPreferences preferences;
    for (const bool applySize : {false, true}) {
        QDialog dialog;
        dialog.resize(300, 200);
        RestoreWindowStateFrom(State(stored.left(), stored.top(), stored.left() + stored.width(),
                                     stored.top() + stored.height(), false),
                               &dialog, applySize, false);
        StoreWindowState(&dialog, &preferences, 4, false);
        const CWindowState state = preferences.GetWindowState(4);
        EXPECT_EQ(QRect(state.m_left, state.m_top, state.m_right - state.m_left, state.m_bottom - state.m_top),
                  QRect(stored.topLeft(), applySize ? stored.size() : QSize(300, 200) + frameExtra))
            << applySize;
        EXPECT_EQ(state.m_visible, 0);
    }
}

// The stored rectangle is the frame's: a window sized from it while hidden, before it has a
// frame, shows with its frame (not its inside) of the stored size, and a window stored and
// placed again comes back the same; the icon viewer grew by its frame on every start.
TEST_F(WindowPlacementTest, AWindowSizedWhileHiddenKeepsItsFramesSizeAcrossAStart) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect stored(area.left() + 140, area.top() + 70, 760, 599);
    CPreferences preferences;
    QRect shown;
    for (int start = 0; start < 2; ++start) {
        QDialog dialog;
        dialog.resize(200, 100);
        RestoreWindowStateFrom(start == 0 ? State(stored.left(), stored.top(), stored.left() + stored.width(),
                                                  stored.top() + stored.height(), true)
                                          : preferences.GetWindowState(4),
                               &dialog, true, false);
        ASSERT_TRUE(dialog.isVisible());
        QTest::qWait(450);
        ASSERT_NE(dialog.frameGeometry(), dialog.geometry()) << "the platform draws no frame";
        EXPECT_EQ(dialog.frameGeometry(), stored) << "start " << start;
        StoreWindowState(&dialog, &preferences, 4, false);
    }
}

TEST_F(WindowPlacementTest, MaximisedStateComesBackMaximised) {
    UseScreens(2, 1920, 1080, 3840, 1080);
    CWindowState state = State(2000, 40, CWindowState::kMaximizedMarker, CWindowState::kMaximizedMarker, true);
    m_window.hide();
    RestoreWindowStateFrom(state, &m_window, true, false);
    EXPECT_TRUE(m_window.isVisible());
    EXPECT_TRUE(m_window.isMaximized());
    EXPECT_TRUE(m_window.isEnabled());
}

TEST_F(WindowPlacementTest, StoreRecordsRectangleMarkersAndVisibility) {
    CPreferences preferences;
    m_window.setGeometry(50, 60, 300, 200);
    // The stored rectangle is the whole window's, frame included.
    const QRect frame = m_window.frameGeometry();
    StoreWindowState(&m_window, &preferences, 4, false);
    CWindowState state = preferences.GetWindowState(4);
    EXPECT_EQ(state, CXRect(frame.x(), frame.y(), frame.x() + frame.width(), frame.y() + frame.height()));
    EXPECT_EQ(state.m_visible, 1);

    StoreWindowState(&m_window, &preferences, 4, true);
    EXPECT_EQ(preferences.GetWindowState(4).m_bottom, frame.y() + 1);
    EXPECT_TRUE(preferences.GetWindowState(4).IsCollapsed());

    m_window.hide();
    StoreWindowState(&m_window, &preferences, 4, false);
    EXPECT_EQ(preferences.GetWindowState(4).m_visible, 0);

    m_window.showMaximized();
    StoreWindowState(&m_window, &preferences, 5, false);
    EXPECT_TRUE(preferences.GetWindowState(5).IsMaximized());

    // A stored state places the window where it was stored.
    QWidget other;
    other.resize(10, 10);
    SetWindowPlacement(6, 30, 40, 500, 300, true, &preferences);
    EXPECT_EQ(preferences.GetWindowState(6), CXRect(30, 40, 530, 340));
    other.show();
    RestoreWindowState(6, &preferences, &other, true);
    EXPECT_EQ(other.frameGeometry(), QRect(30, 40, 500, 300));

    EXPECT_EQ(ClearWindowState(6, &preferences), 1);
    EXPECT_EQ(preferences.GetWindowState(6), CXRect(0, 0, 0, 0));
    EXPECT_EQ(preferences.GetWindowState(6).m_visible, 0);
}

// Whether this run's preferences were read from Pref.xml is decided by the first preferences
// object of the process, so each start runs in a freshly started copy of this test program:
// without any preferences file a stored place is not used and the window is centred; with a
// keyed file the window goes where it was stored.
TEST_F(WindowPlacementTest, AStartWithoutPreferenceFilesCentresRestoredWindows) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool keyedFile : {false, true}) {
        EXPECT_EXIT(
            {
                int faults = 0;
                {
                    CTempPrefsFolder folder("placement");
                    SetStreamFactory(new CStreamFactoryPC);
                    if (keyedFile) {
                        CPreferences record;
                        CKeyCoderPC coder((folder.Path() / "Pref.xml").string(), false);
                        record.Encode(&coder);
                    }
                    CPreferencesPC preferences;
                    if (CPreferencesPC::IsFreshPreferences() == keyedFile)
                        faults |= 1;
                    SetWindowPlacement(7, 40, 50, 600, 400, true, &preferences);
                    QWidget window;
                    window.setGeometry(100, 120, 300, 200);
                    window.show();
                    const QSize size = window.frameGeometry().size();
                    RestoreWindowState(7, &preferences, &window, true);
                    const QRect expected = keyedFile ? QRect(40, 50, 600, 400) : QRect(CentredAt(size), size);
                    if (window.frameGeometry() != expected)
                        faults |= 2;
                    std::fprintf(stderr, "fresh %d, window at %d,%d %dx%d\n", CPreferencesPC::IsFreshPreferences(),
                                 window.frameGeometry().x(), window.frameGeometry().y(),
                                 window.frameGeometry().width(), window.frameGeometry().height());
                    SetStreamFactory(nullptr);
                }
                std::exit(faults);
            },
            ::testing::ExitedWithCode(0), "")
            << (keyedFile ? "with Pref.xml" : "without preference files");
    }
}
