// Under a window manager, the program's parentless tool windows and boxes stay above the main
// window when the main window is clicked: they are transient for it. The test runs a window
// manager of its own on the virtual display (ctest's ui_kit_xvfb) and reads its stacking order.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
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

} // namespace

TEST(RealWindowManager, ToolWindowsStayAboveTheClickedMainWindowAndStoredPlacesAreTheFrames) {
    if (!std::getenv("VANTREL_REAL_WINDOW") || QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run through xvfb-run)";
    if (!HasTool("openbox") || !HasTool("xprop") || !HasTool("xdotool"))
        GTEST_SKIP() << "needs openbox, xprop and xdotool";
    if (CWindowManager::Running())
        GTEST_SKIP() << "the display has a window manager already";
    CWindowManager manager;
    ASSERT_TRUE(CWindowManager::Running());

    QMainWindow main;
    main.setWindowTitle(QStringLiteral("stacking main"));
    main.setGeometry(100, 100, 600, 400);
    SetAppMainWindow(&main);
    // A window manager that has only just started may miss the first map of a window while
    // it sets itself up: the window is mapped again until it is managed.
    bool exposed = false;
    for (int attempt = 0; attempt < 4 && !exposed; ++attempt) {
        main.hide();
        main.show();
        exposed = QTest::qWaitForWindowExposed(&main, 5000);
    }
    ASSERT_TRUE(exposed);
    main.activateWindow();
    QTest::qWait(200);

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
    QTest::qWait(300);

    const std::vector<unsigned long> order = StackingOrder();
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
    WaitUntil([&] { return stored.frameGeometry() != stored.geometry() && stored.frameGeometry().topLeft() == place; });
    QTest::qWait(500);
    ASSERT_NE(stored.frameGeometry(), stored.geometry()) << "the window manager put no frame round it";
    EXPECT_EQ(stored.frameGeometry().topLeft(), place);
    EXPECT_GE(atOrigin.frameGeometry().top(), 0);
    SetAppMainWindow(nullptr);
}

