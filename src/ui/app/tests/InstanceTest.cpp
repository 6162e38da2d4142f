// One instance per user: the lock in the private runtime folder, the hand-over socket spoken
// by real socket clients, and a second start of the real program that hands its file to
// this test process's running instance.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>

#include "AppTestSupport.h"
#include "core/AppState.h"
#include "core/IniFile.h"
#include "core/MessageBox.h"
#include "platform/HostLock.h"
#include "settings/MessageFactory.h"
#include "testing/run/TestPaths.h"
#include "ui/app/App.h"
#include "ui/app/SingleInstance.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/ProgressPC.h"

using vantrel::testing::TestPath;

// Everything of this file in a namespace of its own: the test files compile together.
namespace instance_test {

namespace fs = std::filesystem;

const fs::path kProgram = fs::path(TestPath("VANTREL_BIN_FOLDER")) / "vantrel";

class CFakePreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned message, std::uintptr_t, std::intptr_t) override { m_posted.push_back(message); }
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return -1; }
    std::vector<unsigned> m_posted;
};

using CFakePreviewView = CFakePreviewViewOf<CFakePreviewWindow>;

// Processes events until the condition holds or the time is up.
template <typename Condition>
bool WaitFor(Condition condition, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A raw client of the hand-over socket.
int Connect() {
    return ConnectToRunningInstance(GetShellOpenSocketPath());
}

std::string ReadIniValue(const fs::path& ini, const char* section, const char* key) {
    OzkIniFile file(ini.string().c_str(), false);
    if (!file.Load(nullptr))
        return "<unreadable>";
    return file.GetString(section, key, "<absent>");
}

class InstanceTest : public testing::Test {
protected:
    void SetUp() override {
        m_prefs = PrepareTracingPreferences();
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        m_app->SetPreviewView(&m_view);
        CApp::SetStartUpStepHook([this](int) {
            SetMessageBoxPresenter(&m_recorder);
            return true;
        });
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
        SetCommandLinePath(std::u16string());
    }
    // Starts this process's instance (without running its loop).
    void StartFirst() {
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
    }
    std::vector<unsigned> StringIds() {
        std::vector<unsigned> ids;
        for (const CMessageBoxRequest& box : m_recorder.TakeShown())
            ids.push_back(box.m_stringId);
        return ids;
    }

    fs::path m_prefs;
    CTestDebugSink m_sink;
    CFakePreviewView m_view;
    CHeadlessMessageBoxPresenter m_recorder;
    std::unique_ptr<CApp> m_app;
};

TEST_F(InstanceTest, ASecondStartOfTheProgramHandsItsFileToTheRunningInstance) {
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    const int number = GetShellOpenMessageNumber();
    const fs::path ini = m_prefs / "UserLinks.ini";
    ASSERT_EQ(ReadIniValue(ini, kShellOpenBroadcastMsgIDSection, kShellOpenBroadcastMsgIDSectionKey),
              std::to_string(number));
    struct stat folder {};
    ASSERT_EQ(::stat(GetHostLockFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // B: the real program in another folder, with this process's data and runtime folders.
    const fs::path cwd = fs::temp_directory_path() / ("instance-b-" + std::to_string(::getpid()));
    fs::create_directories(cwd);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execl(kProgram.c_str(), kProgram.c_str(), "shot.ruv", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    int status = -1;
    bool ended = WaitFor([&] {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        return done == child;
    }, 60000);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the second start did not end (a box would keep it open)";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    ASSERT_TRUE(WaitFor([&] { return !m_view.m_window.m_posted.empty(); }));
    EXPECT_EQ(m_view.m_window.m_posted, std::vector<unsigned>{kOpenCommandLineFileMessage});
    const std::string expected = (cwd / "shot.ruv").lexically_normal().string();
    EXPECT_EQ(WideToUtf8String(GetCommandLinePath()), expected);
    EXPECT_EQ(ReadIniValue(ini, kShellOpenSection, kShellOpenSectionKey), expected);
    EXPECT_EQ(ReadIniValue(ini, kShellOpenBroadcastMsgIDSection, kShellOpenBroadcastMsgIDSectionKey),
              std::to_string(number));
    fs::remove_all(cwd);
}

// The file named on the command line is opened like a drop with the view's raw-as-overlay
// switch off for the call (a raw scan file becomes the current image); the switch comes
// back and the path is forgotten, already while the open runs: a message box of the open
// runs the event loop, and the open message arriving there finds nothing to open again.
TEST(CommandLineFile, IsOpenedWithRawScanFilesAsTheImageAndThePathForgotten) {
    class CDropView : public CFakePreviewView {
    public:
        bool OpenDroppedFile(const std::u16string& path) override {
            m_opened.push_back(path);
            m_overlayAtOpen.push_back(m_overlay);
            if (m_opened.size() == 1)
                OpenCommandLineFile();
            return true;
        }
        bool SetDropRawAsOverlay(bool overlay) override { return std::exchange(m_overlay, overlay); }
        std::vector<std::u16string> m_opened;
        std::vector<bool> m_overlayAtOpen;
        bool m_overlay = true;
    };
    CDropView view;
    CApp app;
    app.SetPreviewView(&view);
    SetCommandLinePath(u"/tmp/shot.ruv");
    OpenCommandLineFile();
    EXPECT_EQ(view.m_opened, std::vector<std::u16string>{u"/tmp/shot.ruv"});
    EXPECT_EQ(view.m_overlayAtOpen, std::vector<bool>{false});
    EXPECT_TRUE(view.m_overlay);
    EXPECT_TRUE(GetCommandLinePath().empty());
    app.SetPreviewView(nullptr);
}

TEST_F(InstanceTest, ALockWithoutAListenerOrAFolderOpenToOthersEndsTheStart) {
    {
        CHostLock other;
        ASSERT_EQ(other.Create(kSingleInstanceLockName), 0);
        SetCommandLinePath(u"/tmp/shot.ruv");
        EXPECT_EQ(m_app->Run(), 1);
        EXPECT_EQ(StringIds(), std::vector<unsigned>{41661});
    }
    const std::string folder = GetHostLockFolder();
    ASSERT_FALSE(folder.empty());
    ::chmod(folder.c_str(), 0755);
    m_app = std::make_unique<CApp>();
    m_app->SetDebugDescriptionWindow(&m_sink);
    EXPECT_EQ(m_app->Run(), 1);
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(StringIds(), std::vector<unsigned>{41662});
}

TEST_F(InstanceTest, TheListenerTakesOnlyWholeNumbersAndNeverWaitsForAPeer) {
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    const int number = GetShellOpenMessageNumber();
    ASSERT_TRUE(fs::exists(GetShellOpenSocketPath()));
    StoreShellOpenRequest(u"/tmp/film.ruv", number);

    // A peer that connects and says nothing does not hold up the next one.
    const int silent = Connect();
    ASSERT_GE(silent, 0);
    struct Case {
        std::string request;
        bool opens;
    };
    const Case cases[] = {
        {"abc\n", false},
        {std::to_string(number), false}, // unfinished: the peer closes before the line break
        {std::string(70, '1') + "\n", false},
        {std::to_string(number) + "\nmore", false},
        {"0\n", false},
        {std::to_string(number) + "\n", true},
    };
    for (const Case& c : cases) {
        m_view.m_window.m_posted.clear();
        const int fd = Connect();
        ASSERT_GE(fd, 0) << c.request;
        ASSERT_EQ(::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.request.size()));
        ::close(fd);
        const bool opened = WaitFor([&] { return !m_view.m_window.m_posted.empty(); }, c.opens ? 10000 : 300);
        EXPECT_EQ(opened, c.opens) << c.request;
    }
    EXPECT_EQ(WideToUtf8String(GetCommandLinePath()), "/tmp/film.ruv");
    ::close(silent);
}

TEST_F(InstanceTest, AStoredPathThatIsNotUtf8IsDropped) {
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    const fs::path ini = m_prefs / "UserLinks.ini";
    {
        OzkIniFile file(ini.string().c_str(), false);
        ASSERT_TRUE(file.Load(nullptr));
        file.SetString("/tmp/\xff\xfe.ruv", kShellOpenSection, kShellOpenSectionKey);
    }
    int number = 0;
    std::u16string path = u"x";
    ReadShellOpenRequest(number, path);
    EXPECT_EQ(number, GetShellOpenMessageNumber());
    EXPECT_TRUE(path.empty());
}

TEST_F(InstanceTest, AfterTheFirstInstanceWasKilledTheNextStartIsTheFirst) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl(kProgram.c_str(), kProgram.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    // The killed instance was listening: its socket file stays behind.
    bool listening = false;
    for (int i = 0; i < 3000 && !listening; ++i) {
        const int fd = Connect();
        listening = fd >= 0;
        if (fd >= 0)
            ::close(fd);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(listening);
    EXPECT_TRUE(fs::exists(GetShellOpenSocketPath()));

    ASSERT_NO_FATAL_FAILURE(StartFirst());
    const int fd = Connect();
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        ::close(fd);
    EXPECT_TRUE(m_recorder.TakeShown().empty());
}

TEST_F(InstanceTest, AFailedRegistrationStoresNoNumberAndNoPathSoNoHandOverIsTried) {
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    const fs::path ini = m_prefs / "UserLinks.ini";
    StoreShellOpenRequest(u"/tmp/kept.ruv", GetShellOpenMessageNumber());
    // A registered number keeps the stored path and renews the number.
    StoreShellOpenRegistration(GetShellOpenMessageNumber());
    EXPECT_EQ(ReadIniValue(ini, kShellOpenSection, kShellOpenSectionKey), "/tmp/kept.ruv");
    for (int failed : {0, -1}) {
        StoreShellOpenRequest(u"/tmp/kept.ruv", GetShellOpenMessageNumber());
        StoreShellOpenRegistration(failed);
        int number = 0;
        std::u16string path = u"x";
        ReadShellOpenRequest(number, path);
        EXPECT_EQ(number, -1) << failed;
        EXPECT_TRUE(path.empty()) << failed;
    }
    // A second start with a file then sends nothing over the connection.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    SetCommandLinePath(u"/tmp/film.ruv");
    EXPECT_TRUE(m_app->BroadcastShellOpen(pair[0]));
    char byte = 0;
    EXPECT_EQ(::recv(pair[1], &byte, 1, MSG_DONTWAIT), -1);
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace instance_test

namespace instance_test {

// Operations below the user interface (a back's diagnostics, a column calibration, a lens
// capture, a scanner's firmware load) ask the message catalogue for their progress window:
// after start-up it hands out the standard progress window.
TEST_F(InstanceTest, TheCatalogueHandsOutTheStandardProgressWindowAfterStartUp) {
    ASSERT_NO_FATAL_FAILURE(StartFirst());
    ASSERT_NE(GetMessageFactory(), nullptr);
    std::unique_ptr<CProgress> progress(GetMessageFactory()->CreateProgress());
    auto* window = dynamic_cast<CProgressPC*>(progress.get());
    ASSERT_NE(window, nullptr) << "the catalogue made no progress window";
    EXPECT_FALSE(window->isVisible());
    window->Begin(1000, "Writing");
    window->SetPosition(500);
    EXPECT_TRUE(window->isVisible());
    window->End();
}

} // namespace instance_test
