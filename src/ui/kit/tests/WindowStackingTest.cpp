// Under a window manager, the program's parentless tool windows and boxes stay above the main
// window when the main window is clicked: they are transient for it; and a tool window hidden
// and shown again comes back where its frame stood. The tests run a window manager of their
// own on the virtual display (ctest's ui_kit_xvfb) and read its stacking order and the frames'
// places.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHideEvent>
#include <QMainWindow>
#include <QTest>
#include <QWindow>

#include "settings/Preferences.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/WindowPlacement.h"

namespace {

std::string Capture(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

bool HasTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The window manager's stacking order, bottom first, as X window ids.
std::vector<unsigned long> StackingOrder() {
    const std::string line = Capture("xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null");
    std::vector<unsigned long> ids;
    for (std::size_t at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2))
        ids.push_back(std::stoul(line.substr(at), nullptr, 16));
    return ids;
}

// The window the window manager has made the active one (_NET_ACTIVE_WINDOW), as an X id.
unsigned long ActiveWindow() {
    const std::string line = Capture("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
    const std::size_t at = line.find("0x");
    return at == std::string::npos ? 0 : std::stoul(line.substr(at), nullptr, 16);
}

int StackPosition(const std::vector<unsigned long>& order, const QWidget& window) {
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == static_cast<unsigned long>(window.winId()))
            return static_cast<int>(i);
    return -1;
}

// A window manager started for the test and ended with it.
class CWindowManager {
public:
    CWindowManager() {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Running once it has put its check window on the root window (a loaded machine may
        // take a while to start it).
        for (int i = 0; i < 600 && !Running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~CWindowManager() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            // Its check window's mark outlives it; the next test starts a manager of its own.
            std::system("xprop -root -remove _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1");
        }
    }
    static bool Running() {
        return Capture("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
    }

private:
    pid_t m_pid = -1;
};

// Waits for what the window manager does; a busy one may take seconds.
void WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000)
        QTest::qWait(30);
}

// The top-left corner of the frame round the window, as the X server and the window manager
// have it: the inside's place less the frame's extents (none while the window is not mapped
// or not framed).
std::optional<QPoint> FrameCorner(const QWidget& window) {
    const std::string id = std::to_string(window.winId());
    const std::string info = Capture("xwininfo -id " + id + " 2>/dev/null");
    const std::string extents = Capture("xprop -id " + id + " _NET_FRAME_EXTENTS 2>/dev/null");
    const std::size_t equals = extents.find(" = ");
    if (info.find("IsViewable") == std::string::npos || equals == std::string::npos)
        return std::nullopt;
    const auto field = [&](const char* name) {
        const std::size_t at = info.find(name);
        return at == std::string::npos ? 0 : std::stoi(info.substr(at + std::strlen(name)));
    };
    // Left, right, top, bottom.
    int left = 0;
    int right = 0;
    int top = 0;
    if (std::sscanf(extents.c_str() + equals + 3, "%d, %d, %d", &left, &right, &top) != 3)
        return std::nullopt;
    return QPoint(field("Absolute upper-left X:") - left, field("Absolute upper-left Y:") - top);
}

// Moved as a person moves it, by another client of the window manager: the program asks
// nothing.
void MoveFromOutside(const QWidget& window, int x, int y) {
    std::system(("xdotool windowmove " + std::to_string(window.winId()) + " " + std::to_string(x) + " " +
                 std::to_string(y))
                    .c_str());
}

// The frame's corner once it has stood still for a few looks (the window manager may move a
// window once or twice after framing it).
std::optional<QPoint> SettledFrameCorner(const QWidget& window) {
    std::optional<QPoint> last;
    int still = 0;
    WaitUntil([&] {
        const std::optional<QPoint> now = FrameCorner(window);
        still = now && now == last ? still + 1 : 0;
        last = now;
        return still >= 5;
    });
    return last;
}

// A tool window notes its frame's place as it hides, as the program's tool windows do.
class CNotingTool : public QDialog {
public:
    CNotingTool() : QDialog(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {}

protected:
    void hideEvent(QHideEvent* event) override {
        NoteFramePlace(this);
        QDialog::hideEvent(event);
    }
};

// A window manager that has only just started may miss the first map of a window while it
// sets itself up: the window is mapped again until it is managed.
bool ShowUntilManaged(QWidget& window) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        window.hide();
        window.show();
        if (QTest::qWaitForWindowExposed(&window, 5000))
            return true;
    }
    return false;
}

} // namespace

// Each test runs a window manager of its own on the virtual display.
class RealWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("VANTREL_REAL_WINDOW") || QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run through xvfb-run)";
        if (!HasTool("openbox") || !HasTool("xprop") || !HasTool("xwininfo") || !HasTool("xdotool"))
            GTEST_SKIP() << "needs openbox, xprop, xwininfo and xdotool";
        if (CWindowManager::Running())
            GTEST_SKIP() << "the display has a window manager already";
        m_manager.emplace();
        ASSERT_TRUE(CWindowManager::Running());
    }

    std::optional<CWindowManager> m_manager;
};

TEST_F(RealWindowManager, ToolWindowsStayAboveTheClickedMainWindowAndStoredPlacesAreTheFrames) {
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("stacking main"));
    main.setGeometry(100, 100, 600, 400);
    SetAppMainWindow(&main);
    ASSERT_TRUE(ShowUntilManaged(main));
    main.activateWindow();
    WaitUntil([&] { return QApplication::activeWindow() == &main; });

    // A tool window and a box as the program makes them: top-level, without a parent widget.
    QDialog tool(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    tool.setWindowTitle(QStringLiteral("stacking tool"));
    tool.setGeometry(150, 150, 200, 150);
    tool.show();
    QDialog box;
    box.setWindowTitle(QStringLiteral("stacking box"));
    box.setGeometry(450, 150, 200, 100);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool, 20000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, 20000));
    EXPECT_EQ(tool.windowHandle()->transientParent(), main.windowHandle());
    EXPECT_EQ(box.windowHandle()->transientParent(), main.windowHandle());

    // A real click on a free part of the main window: the window manager raises it.
    const QPoint free = main.mapToGlobal(QPoint(500, 350));
    std::system(("xdotool mousemove " + std::to_string(free.x()) + " " + std::to_string(free.y()) + " click 1")
                    .c_str());
    WaitUntil([&] { return QApplication::activeWindow() == &main; });
    // The order once the window manager has made the main window the active one and raised it
    // with the windows kept above it: the same at two looks in a row.
    std::vector<unsigned long> order;
    WaitUntil([&] {
        const std::vector<unsigned long> before = order;
        order = StackingOrder();
        return ActiveWindow() == static_cast<unsigned long>(main.winId()) && order == before;
    });
    const int mainAt = StackPosition(order, main);
    ASSERT_GE(mainAt, 0) << "main window not in the stacking list";
    EXPECT_GT(StackPosition(order, tool), mainAt) << "the tool window went behind the main window";
    EXPECT_GT(StackPosition(order, box), mainAt) << "the box went behind the main window";

    // A window placed while hidden has no frame yet: once it shows, its frame is at the
    // stored place (not its inside, which the frame would push down by the title bar's
    // height each run), and a window put at 0, 0 has its title bar on the screen.
    const QPoint place(300, 200);
    CWindowState state;
    state.m_left = place.x();
    state.m_top = place.y();
    state.m_right = place.x() + 250;
    state.m_bottom = place.y() + 180;
    state.m_visible = 1;
    QDialog stored;
    stored.resize(250, 180);
    // Made already, as the program's tool windows are before they are placed.
    stored.winId();
    RestoreWindowStateFrom(state, &stored, false, false);
    QDialog atOrigin;
    atOrigin.setGeometry(0, 0, 200, 120);
    atOrigin.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&stored, 20000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&atOrigin, 20000));
    // The window manager frames the windows and may move them once or twice after: their
    // frames as the X server has them once they stand still, and the program's idea of the
    // frame once it has heard of it.
    const std::optional<QPoint> framed = SettledFrameCorner(stored);
    const std::optional<QPoint> originFramed = SettledFrameCorner(atOrigin);
    ASSERT_TRUE(framed) << "the window manager put no frame round it";
    ASSERT_TRUE(originFramed) << "the window manager put no frame round the window at 0, 0";
    EXPECT_EQ(*framed, place) << "framed at " << framed->x() << ", " << framed->y();
    WaitUntil([&] { return stored.frameGeometry() != stored.geometry() && stored.frameGeometry().topLeft() == *framed; });
    ASSERT_NE(stored.frameGeometry(), stored.geometry()) << "the frame round it never reached the program";
    EXPECT_EQ(stored.frameGeometry().topLeft(), place);
    EXPECT_GE(originFramed->y(), 0);
    EXPECT_GE(atOrigin.frameGeometry().top(), 0);
    SetAppMainWindow(nullptr);
}


// A tool window the program never placed, moved by the person and closed, is shown again with
// its frame where it stood: mapped anew, a dialog never given a place is centred again by the
// show, and a window manager places it as it likes. Only asked at the show, not held: a move
// right after it wins.
TEST_F(RealWindowManager, AToolWindowShownAgainComesBackWhereItsFrameStood) {
    CNotingTool tool;
    tool.setWindowTitle(QStringLiteral("placed tool"));
    tool.resize(240, 160);
    ASSERT_TRUE(ShowUntilManaged(tool));
    ASSERT_TRUE(SettledFrameCorner(tool));
    MoveFromOutside(tool, 420, 300);
    WaitUntil([&] { return FrameCorner(tool) && std::abs(FrameCorner(tool)->x() - 420) < 40; });
    const std::optional<QPoint> stood = SettledFrameCorner(tool);
    ASSERT_TRUE(stood);
    ASSERT_LT(std::abs(stood->x() - 420), 40) << "the window manager did not take the move";
    // Qt has heard of the move before the window hides, as it has after a person's drag.
    WaitUntil([&] { return tool.windowHandle()->framePosition() == *stood; });

    tool.hide();
    WaitUntil([&] { return !FrameCorner(tool); });
    ShowInPlace(&tool);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tool, 20000));
    const std::optional<QPoint> back = SettledFrameCorner(tool);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *stood) << "shown again at " << back->x() << ", " << back->y();

    // Moved at once after the show, it stays where it was moved.
    tool.hide();
    WaitUntil([&] { return !FrameCorner(tool); });
    ShowInPlace(&tool);
    MoveFromOutside(tool, 150, 350);
    const std::optional<QPoint> moved = SettledFrameCorner(tool);
    ASSERT_TRUE(moved);
    EXPECT_LT(std::abs(moved->x() - 150), 40) << "the move after the show went back to " << moved->x();
    EXPECT_LT(std::abs(moved->y() - 350), 40) << "the move after the show went back to " << moved->y();
}
