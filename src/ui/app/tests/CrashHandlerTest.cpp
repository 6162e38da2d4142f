// The crash handler's set-up with its step log (only with Ctrl held at start) and the
// desktop debug manager, which announces each kept line to its window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>

#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "core/TraceLog.h"
#include "core/WindowMessagePoster.h"
#include "settings/StackHandler.h"
#include "ui/app/App.h"
#include "ui/app/DebugManagerPC.h"
#include "AppTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace crash_handler_test {

class CCrashHandlerCtrlKey : public IKeyStateSource {
public:
    CCrashHandlerCtrlKey() { SetKeyStateSource(this); }
    ~CCrashHandlerCtrlKey() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key == eHeldKeyCtrl; }
};

// The log folder is made again when an earlier test removed the data folder it lies in.
std::string EnsuredLogFolder() {
    std::error_code error;
    std::filesystem::create_directories(GetLogFolder(), error);
    return GetLogFolder();
}

std::string UIDebugLogPath() {
    return EnsuredLogFolder() + "UIDebug.txt";
}

// The log is UTF-16LE; its lines here are ASCII.
std::string ReadCrashHandlerFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    std::string text;
    for (char c : bytes.str())
        if (c != '\0')
            text += c;
    return text;
}

// A start-up with or without Ctrl held; the step log's text afterwards.
std::string StartUpWithCtrl(bool ctrl) {
    std::filesystem::remove(UIDebugLogPath());
    PrepareTracingPreferences();
    std::unique_ptr<CCrashHandlerCtrlKey> key;
    if (ctrl)
        key = std::make_unique<CCrashHandlerCtrlKey>();
    CHeadlessMessageBoxPresenter presenter;
    CTestDebugSink sink;
    auto app = std::make_unique<CApp>();
    app->SetDebugDescriptionWindow(&sink);
    CApp::SetStartUpStepHook([&presenter](int) {
        SetMessageBoxPresenter(&presenter);
        return true;
    });
    EXPECT_TRUE(app->InitInstance());
    EXPECT_TRUE(app->StartUp());
    CApp::SetStartUpStepHook(nullptr);
    key.reset();
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetMessageBoxPresenter(nullptr);
    return std::filesystem::exists(UIDebugLogPath()) ? ReadCrashHandlerFile(UIDebugLogPath()) : std::string("<none>");
}

TEST(CrashHandler, TheStepLogIsWrittenOnlyWithCtrlHeldAtStart) {
    EXPECT_EQ(StartUpWithCtrl(false), "<none>");
    const std::string log = StartUpWithCtrl(true);
    const std::size_t first = log.find("1.passed CStackHandler::GetInstance()");
    const std::size_t second = log.find("2.passed FileExist!");
    const std::size_t third = log.find("3.passed pStackHandler->ValidLibrary()");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    ASSERT_NE(third, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    std::filesystem::remove(UIDebugLogPath());
}

TEST(CrashHandler, EachDebugManagerLineIsAnnouncedToItsWindow) {
    CQueuedWindowMessagePoster poster;
    CWindowMessagePoster* previous = &GetWindowMessagePoster();
    SetWindowMessagePoster(&poster);
    CDebugManagerPC manager;
    manager.AddLogLine(u"before a window");
    EXPECT_TRUE(poster.TakePosted().empty());
    int window = 0;
    manager.SetNotifyWindow(&window);
    manager.AddLogLine(u"a line");
    const std::vector<CPostedWindowMessage> posted = poster.TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].m_window, &window);
    EXPECT_EQ(posted[0].m_message, 30342u);
    SetWindowMessagePoster(previous == &GetHeadlessWindowMessagePoster() ? nullptr : previous);
}

TEST(CrashHandler, TheApplicationNamesTheCrashLogWhenItIsMade) {
    CStackHandler::SetCrashLogName("other.txt");
    EXPECT_EQ(GetDefaultCrashLogPath().substr(GetDefaultCrashLogPath().size() - 9), "other.txt");
    {
        CApp app;
    }
    EXPECT_EQ(CStackHandler::GetCrashLogName(), "qvbomblog.txt");
    const std::string path = GetDefaultCrashLogPath();
    EXPECT_EQ(path.substr(path.size() - 13), "qvbomblog.txt");
}

TEST(CrashHandler, TheUsersNotesOfThePostMortemDialogGoIntoTheCrashLog) {
    CApp app;
    ASSERT_TRUE(app.InitProgramFolder());
    CStackHandler* handler = CStackHandler::GetInstance((EnsuredLogFolder() + kCrashLogName).c_str());
    ASSERT_NE(handler, nullptr);
    const std::string log = handler->GetCrashLogPath();
    const bool existed = std::filesystem::exists(log);
    const std::string before = existed ? ReadCrashHandlerFile(log) : std::string();
    std::vector<std::u16string> products;
    app.SetPostMortemRunner([&](const std::u16string& product, const std::u16string&, CApp::SPostMortemAnswer& answer) {
        products.push_back(product);
        answer.userText = products.size() == 1 ? u"first note" : u"second note";
        answer.description = u"while scanning";
        answer.firstOption = products.size() == 1; // the first time the user chose an option
        return true;
    });
    app.InitStackHandler();
    app.InitStackHandler();
    ASSERT_EQ(products.size(), 2u);
    const std::string after = ReadCrashHandlerFile(log);
    EXPECT_EQ(after.find("first note", before.size()), std::string::npos);
    EXPECT_NE(after.find("User: second note", before.size()), std::string::npos) << after;
    EXPECT_NE(after.find("while scanning", before.size()), std::string::npos);
    if (!existed)
        std::filesystem::remove(log);
}

} // namespace crash_handler_test
