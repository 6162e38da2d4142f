// The crash handler: a helper program crashes on purpose and its report is read back from
// the crash log; the log's line writers work in-process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/CrashSignals.h"
#include "settings/StackHandler.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

extern char** environ;

namespace {

namespace fs = std::filesystem;

class CrashLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/crashlog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_log = (m_folder / kCrashLogName).string();
        m_errors = m_folder.string() + "-stderr";
    }
    void TearDown() override {
        ShutdownCrashHandler();
        fs::remove_all(m_folder);
        fs::remove(m_errors);
    }

    // Runs the helper in the test folder; the signal that ended it, or -1 when it exited.
    int Crash(const char* mode) {
        std::string helper = TestPath("VANTREL_CRASH_HELPER");
        std::string log = m_log;
        std::string modeText = mode;
        char* argv[] = {helper.data(), log.data(), modeText.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, m_folder.c_str());
        std::string errors = m_errors;
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t child = 0;
        int error = posix_spawn(&child, helper.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0)
            return -2;
        int status = 0;
        if (waitpid(child, &status, 0) != child)
            return -2;
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }

    std::string Log() const {
        std::ifstream in(m_log, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static bool HaveAddr2Line() { return access("/usr/bin/addr2line", X_OK) == 0; }

    // What the helper wrote to its standard error: it announces any allocation made by the
    // crash report there.
    std::string Errors() const {
        std::ifstream in(m_errors);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_folder;
    std::string m_log;
    std::string m_errors;
};

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

const std::string kSeparator = "\r\n" + std::string(50, '*') + "\r\n";

} // namespace

TEST_F(CrashLogTest, ASegfaultAppendsAFullReport) {
    ASSERT_EQ(Crash("segv"), SIGSEGV);
    std::string log = Log();
    ASSERT_EQ(log.rfind(kSeparator, 0), 0u) << log;
    // The sections in their order, CR LF line ends throughout.
    std::regex report("\r\n\\*{50}\r\n"
                      "Time: \\d\\d:\\d\\d:\\d\\d\r\n"
                      "OS Platform: [^\r\n]+ Version: MajorVersion:\\d+ MinorVersion:\\d+ dwBuild:\\d+\r\n"
                      "Application version: 9, 8, 7654, 3\r\n"
                      "Application Path: [^\r\n]+/\r\n\r\n"
                      "Hardware information:\r\nOEM ID: \\d+ Number of Processors: \\d+\r\n"
                      "Page size: \\d+ Processor Type: \\d+\r\n"
                      "Minimum app address: [0-9a-f]+ Maximum app address: [0-9a-f]+\r\n"
                      "Active processor mask: \\d+\r\n\r\n"
                      "Memory footprint info:\r\n\r\n\\d+ percent of memory is in use.\r\n"
                      "(There are +\\d+ (total|free) Kbytes of [a-z ]+.\r\n){7}\r\n"
                      "\r\nFault reason:\r\n\r\n"
                      "SIGSEGV \\(Segmentation fault\\), code 1 \\(SEGV_MAPERR\\), fault address 0x0{16}, at "
                      "vantrel_crash_helper\\+0x[0-9a-f]+\r\n"
                      "\r\nRegister Infomation:\r\n\r\n"
                      "RAX=[0-9a-f]{16}  RBX=[0-9a-f]{16}  RCX=[0-9a-f]{16}  RDX=[0-9a-f]{16}\r\n"
                      "(.*\r\n){4}\r\n"
                      "\r\nStack trace:\r\n\r\n"
                      "0x[0-9a-f]{16} vantrel_crash_helper\\+0x[0-9a-f]+[^\r\n]*\r\n"
                      "(0x[0-9a-f]{16} [^\r\n]+\r\n)+");
    EXPECT_TRUE(std::regex_match(log, report)) << log;
    if (HaveAddr2Line()) {
        // The first stack line is the crashing function, resolved with its source line.
        std::size_t stack = log.find("Stack trace:");
        std::string firstFrame = log.substr(stack, log.find("\r\n", stack + 16) - stack);
        EXPECT_NE(log.find("VantrelCrashHelperSegfault at ", stack), std::string::npos) << log.substr(stack);
        EXPECT_NE(log.find("CrashHelper.cpp:", stack), std::string::npos);
        EXPECT_NE(log.find(" main at ", stack), std::string::npos);
    }
    EXPECT_EQ(Errors().find("allocation during the crash report"), std::string::npos) << Errors();
    // Nothing else was left in the folder: no core file.
    for (const auto& entry : fs::directory_iterator(m_folder))
        EXPECT_EQ(entry.path().filename(), kCrashLogName);
}

TEST_F(CrashLogTest, CrashesOnOtherThreadsAndAbortsAppend) {
    ASSERT_EQ(Crash("thread"), SIGSEGV);
    ASSERT_EQ(Crash("abort"), SIGABRT);
    ASSERT_EQ(Crash("fpe"), SIGFPE);
    std::string log = Log();
    EXPECT_EQ(Count(log, kSeparator), 3);
    EXPECT_EQ(Count(log, "\r\nStack trace:\r\n"), 3);
    EXPECT_NE(log.find("SIGABRT (Aborted), code -6 (SI_TKILL), sent by process"), std::string::npos) << log;
    EXPECT_NE(log.find("SIGFPE (Arithmetic exception), code 1 (FPE_INTDIV)"), std::string::npos) << log;
    if (HaveAddr2Line()) {
        std::size_t second = log.find(kSeparator, 1);
        ASSERT_NE(second, std::string::npos);
        EXPECT_LT(log.find("VantrelCrashHelperSegfault at "), second);
        EXPECT_NE(log.find("VantrelCrashHelperDivide at "), std::string::npos);
    }
    EXPECT_EQ(Errors().find("allocation during the crash report"), std::string::npos) << Errors();
    // The next start finds the log.
    CStackHandler next(m_log.c_str());
    EXPECT_TRUE(next.FileExist());
}

TEST_F(CrashLogTest, LineWritersAndOptions) {
    CStackHandler* handler = CStackHandler::GetInstance(m_log.c_str());
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(CStackHandler::GetInstance("other"), handler);
    EXPECT_FALSE(handler->FileExist());
    EXPECT_FALSE(handler->FileExist("/nonexistent"));
    handler->WriteLine(u"first");
    handler->WriteLine("second");
    handler->WriteReportInfo(u"user remark");
    handler->WriteReportInfo(u"");
    EXPECT_EQ(Log(), "first\r\nsecond\r\n"
                     "\r\nReport Information:\r\n\r\nuser remark\r\n\r\n\r\n"
                     "\r\nReport Information:\r\n\r\n");
    EXPECT_TRUE(handler->FileExist());
    EXPECT_TRUE(handler->FileExist("/nonexistent")); // falls back to the crash log

    handler->m_stackSection = 0;
    handler->m_stackOptions = 3;
    EXPECT_TRUE(InstallCrashFilter());
    EXPECT_EQ(handler->m_stackSection, 1u);
    EXPECT_EQ(handler->m_stackOptions, 15u);
    EXPECT_TRUE(IsCrashFilterInstalled());
    EXPECT_EQ(GetStackHandlerInfo(), "m_hmodule:1 m_hmodule_instances:1");
    ShutdownCrashHandler();
    EXPECT_FALSE(IsCrashFilterInstalled());
    EXPECT_EQ(CStackHandler::GetInstance(), nullptr);
    EXPECT_FALSE(GetAppFolder().empty());

    // An empty path writes nothing anywhere.
    CStackHandler empty("");
    EXPECT_FALSE(empty.WriteHeader());
    empty.WriteLine("dropped");
    EXPECT_FALSE(empty.FileExist());
}

TEST(CrashLogPath, LivesInThePerUserDataFolder) {
    std::string path = GetDefaultCrashLogPath();
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(path, std::string(data) + "/Vantrel/qvbomblog.txt");
    EXPECT_TRUE(fs::is_directory(fs::path(path).parent_path()));
}
