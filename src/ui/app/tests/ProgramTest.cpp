// The built program: libVantrel.so exports exactly its five entry points, and build/bin/vantrel
// starts, shows its main window and ends with status 0 on SIGTERM, leaving no temporary
// folder. The window test runs on a virtual display (ctest's ui_app_xvfb), the rest off-screen.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include "platform/HostLock.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

// Everything of this file in a namespace of its own: the test files compile together.
namespace program_test {

namespace fs = std::filesystem;

const fs::path kProgram = fs::path(TestPath("VANTREL_BIN_FOLDER")) / "vantrel";
const fs::path kLibrary = fs::path(TestPath("VANTREL_BIN_FOLDER")) / "libVantrel.so";

std::string Capture(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int result = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

bool HasTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// One run of the program with its own temporary, data and runtime folders.
class CProgramRun {
public:
    explicit CProgramRun(const std::string& name) {
        const char* tmp = std::getenv("TMPDIR");
        m_root = fs::path(tmp ? tmp : "/tmp") / (name + "-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        for (const char* sub : {"tmp", "data", "config", "run"})
            fs::create_directories(m_root / sub);
        fs::permissions(m_root / "run", fs::perms::owner_all);
    }
    ~CProgramRun() {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        fs::remove_all(m_root);
    }

    void Start() {
        m_child = ::fork();
        if (m_child == 0) {
            ::setenv("TMPDIR", (m_root / "tmp").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
            ::execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    // Waits until the host holds its lock: the signals are blocked from then on.
    bool WaitUntilLoaded() {
        const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
        ::setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        bool held = false;
        for (int i = 0; i < 3000 && !held; ++i) {
            held = IsHostLockHeld("VantrelHostMutex");
            if (!held)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (saved.empty())
            ::unsetenv("XDG_RUNTIME_DIR");
        else
            ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        return held;
    }

    // Sends the signal and waits for the end; the exit status, or -1 for an abnormal end. A
    // program that does not end within two minutes (a modal box waiting for a click) is
    // killed and answers -2, so no test waits for ever.
    int Stop(int signal) {
        ::kill(m_child, signal);
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 12000 && ended == 0; ++i) {
            ended = ::waitpid(m_child, &status, WNOHANG);
            if (ended == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
            m_child = -1;
            return -2;
        }
        m_child = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> LeftInTemp() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root / "tmp"))
            names.push_back(entry.path().filename().string());
        return names;
    }

    pid_t m_child = -1;
    fs::path m_root;
};

TEST(Library, ExportsExactlyTheFiveEntryPoints) {
    if (!HasTool("nm"))
        GTEST_SKIP() << "nm is not installed";
    int status = 0;
    const std::string listing = Capture("nm -D --defined-only '" + kLibrary.string() + "'", &status);
    ASSERT_EQ(status, 0) << listing;
    std::set<std::string> defined;
    std::set<std::string> text;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, std::regex("[0-9a-f]* *([A-Za-z]) (\\S+)")))
            continue;
        defined.insert(match[2]);
        if (match[1] == "T")
            text.insert(match[2]);
    }
    const std::set<std::string> entries{"SetVMBaseAddress", "SetCmdLineArg", "OLEInitialiseVantrelDLL",
                                        "RunVantrelDLL", "OLEUnInitialiseVantrelDLL"};
    EXPECT_EQ(text, entries);
    EXPECT_EQ(defined, entries);
}

TEST(Program, StartsOffscreenAndEndsWithStatus0OnSigterm) {
    CProgramRun run("program-offscreen");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    run.Start();
    ASSERT_TRUE(run.WaitUntilLoaded());
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    EXPECT_TRUE(run.LeftInTemp().empty());
}

TEST(Program, CtrlCEndsItWithStatus0) {
    CProgramRun run("program-ctrl-c");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    run.Start();
    ASSERT_TRUE(run.WaitUntilLoaded());
    // Also a signal that comes in the middle of start-up closes the window once it is up.
    EXPECT_EQ(run.Stop(SIGINT), 0);
}

TEST(RealProgram, OpensItsMainWindowOnTheDisplay) {
    if (!std::getenv("VANTREL_REAL_WINDOW"))
        GTEST_SKIP() << "runs under xvfb-run (ctest ui_app_xvfb)";
    if (!HasTool("xwininfo"))
        GTEST_SKIP() << "xwininfo is not installed";
    CProgramRun run("program-xvfb");
    run.Start();
    ASSERT_TRUE(run.WaitUntilLoaded());

    std::string info;
    int status = 1;
    for (int i = 0; i < 600 && status != 0; ++i) {
        info = Capture("xwininfo -name Vantrel 2>/dev/null", &status);
        if (status != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(status, 0) << "no window named Vantrel";
    std::smatch width;
    std::smatch height;
    ASSERT_TRUE(std::regex_search(info, width, std::regex("Width: ([0-9]+)")));
    ASSERT_TRUE(std::regex_search(info, height, std::regex("Height: ([0-9]+)")));
    EXPECT_GE(std::stoi(width[1]), 200);
    EXPECT_GE(std::stoi(height[1]), 200);

    // What the display shows, written as PNG and read back: the window is drawn (more than
    // one colour). The first frames may still be coming; wait for them.
    const fs::path png = run.m_root / "screen.png";
    std::set<QRgb> colours;
    for (int i = 0; i < 100 && colours.size() < 2; ++i) {
        QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        ASSERT_TRUE(screen.save(QString::fromStdString(png.string()), "PNG"));
        QImage image(QString::fromStdString(png.string()));
        ASSERT_FALSE(image.isNull());
        colours.clear();
        for (int y = 0; y < image.height() && colours.size() < 2; y += 4) {
            for (int x = 0; x < image.width() && colours.size() < 2; x += 4)
                colours.insert(image.pixel(x, y));
        }
        if (colours.size() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(colours.size(), 2u);
    fs::remove(png);

    EXPECT_EQ(run.Stop(SIGTERM), 0);
    EXPECT_TRUE(run.LeftInTemp().empty());
}

}  // namespace program_test
