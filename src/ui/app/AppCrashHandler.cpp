// The crash handler's set-up at start-up: the stack handler for the crash log, its helper
// functions and the crash filter, with a step log in "UIDebug.txt" when Ctrl was held at
// start.
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/AppState.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "settings/StackHandler.h"
#include "ui/app/App.h"
#include "ui/frame/AboutDlg.h"

namespace {

constexpr const char* kUIDebugLogName = "UIDebug.txt";

// A line of the step log, only when Ctrl was held at start.
void CrashSetUpLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void CrashSetUpLog(const char* format, ...) {
    if (!WasCtrlDownAtStart())
        return;
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    const std::string path = GetLogFolder() + kUIDebugLogName;
    AppendLogLine(path.c_str(), "%s", text);
}

} // namespace

void CApp::InitStackHandler() {
    CStackHandler* handler = CStackHandler::GetInstance((GetLogFolder() + CStackHandler::GetCrashLogName()).c_str());
    if (handler == nullptr) {
        CrashSetUpLog("CStackHandler::GetInstance() FAILED");
        return;
    }
    CrashSetUpLog("1.passed CStackHandler::GetInstance()");
    const std::string folder = WideToUtf8String(GetProgramFolder());
    if (folder.empty()) {
        CrashSetUpLog("GetAppExeDir FAILED");
        return;
    }
    // The helper functions are built in: what must exist is the crash log's place.
    const std::string path = handler->GetCrashLogPath();
    CrashSetUpLog("%s", path.c_str());
    if (!handler->FileExist()) {
        CrashSetUpLog("1b.passed pStackHandler->FileExist(%s) - FAILED! HMM! Now try with PathExist", path.c_str());
        CrashSetUpLog("1c.PathExist(%s)", path.c_str());
        std::error_code error;
        const bool exists = std::filesystem::exists(std::filesystem::path(path).parent_path(), error);
        CrashSetUpLog("1d.passed PathExist returned:%d", exists ? 1 : 0);
        if (!exists) {
            CrashSetUpLog("fileExist FAILED");
            return;
        }
    }
    if (WasCtrlDownAtStart())
        SetStartupTextOfAboutWindow(QStringLiteral("2.passed FileExist!"));
    CrashSetUpLog("2.passed FileExist!");
    if (!handler->ValidLibrary()) {
        handler->InitLibrary(nullptr);
        if (!handler->ValidLibrary()) {
            CrashSetUpLog("2a.InitLibrary(%s) failed! LastError :%d", path.c_str(), 0);
            handler->InitLibrary(WideToUtf8String(GetPreferencesFolder()).c_str());
            if (!handler->ValidLibrary())
                CrashSetUpLog("InitLibrary(%s) 2b.validLibrary failed LastError :%d", path.c_str(), 0);
        }
        if (!handler->ValidLibrary()) {
            CrashSetUpLog("4.pStackHandler->ValidLibrary() FAILED");
            return;
        }
    }
    CrashSetUpLog("3.passed pStackHandler->ValidLibrary()");
    // From here a crash on any thread appends its report to the crash log.
    if (!InstallCrashFilter())
        CrashSetUpLog("InstallCrashFilter FAILED");
    SPostMortemAnswer answer;
    if (m_postMortemRunner && m_postMortemRunner(GetProductName(), GetProgramFolder(), answer) &&
        !answer.firstOption && !answer.secondOption && (!answer.userText.empty() || !answer.description.empty())) {
        handler->WriteLine(u"\nUser: " + answer.userText);
        handler->WriteReportInfo(answer.description);
    }
}
