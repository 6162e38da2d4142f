// The host program run for real against a recording stand-in of the main library copied
// beside it: the entry points in their order, the lock held while the library runs, the
// exit status, and the command-line path handed over.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/HostLoader.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace fs = std::filesystem;

namespace {

class HostProgram : public testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        m_folder = fs::path(tmp ? tmp : "/tmp") / ("host-" + std::to_string(::getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        fs::copy_file(TestPath("VANTREL_HOST_PROGRAM"), m_folder / "vantrel");
        fs::copy_file(TestPath("VANTREL_HOST_STUB"), m_folder / kMainLibraryName);
        m_log = m_folder / "calls.txt";
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // Runs the copied host in its folder with the arguments and extra environment; the exit
    // status, or -1 when it did not exit normally.
    int Run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (::chdir(m_folder.c_str()) != 0 || !std::freopen("stdout.txt", "w", stdout))
                ::_exit(120);
            ::setenv("VANTREL_STUB_LOG", m_log.c_str(), 1);
            for (const std::string& entry : environment)
                ::putenv(const_cast<char*>(entry.c_str()));
            std::vector<char*> argv{const_cast<char*>("./vantrel")};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv("./vantrel", argv.data());
            ::_exit(121);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Printed() const {
        std::ifstream in(m_folder / "stdout.txt");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<std::string> Calls() const {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    fs::path m_folder;
    fs::path m_log;
};

} // namespace

TEST_F(HostProgram, CallsTheEntryPointsInOrderWithTheLockHeld) {
    EXPECT_EQ(Run({"shot.ruv"}, {}), 0);
    const std::string absolute = (fs::canonical(m_folder) / "shot.ruv").string();
    const std::vector<std::string> expected{"SetVMBaseAddress(null)",
                                            "SetCmdLineArg(" + absolute + ")",
                                            "OLEInitialiseVantrelDLL",
                                            "RunVantrelDLL(VantrelHostMutex, held)",
                                            "OLEUnInitialiseVantrelDLL",
                                            "unload"};
    EXPECT_EQ(Calls(), expected);
}

TEST_F(HostProgram, ExitStatusIsTheLibrarysResultOr2ForAnException) {
    struct Case {
        const char* environment;
        int status;
    } cases[] = {{"VANTREL_STUB_RESULT=7", 7}, {"VANTREL_STUB_RESULT=1", 1}, {"VANTREL_STUB_THROW=1", 2}};
    for (const Case& c : cases) {
        fs::remove(m_log);
        EXPECT_EQ(Run({}, {c.environment}), c.status) << c.environment;
        const std::vector<std::string> calls = Calls();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[1], "SetCmdLineArg(null)");
        // The library is shut down and unloaded also after an exception.
        EXPECT_EQ(calls[calls.size() - 2], "OLEUnInitialiseVantrelDLL") << c.environment;
        EXPECT_EQ(calls.back(), "unload");
    }
}

TEST_F(HostProgram, APathThatIsNotUtf8IsLeftOut) {
    EXPECT_EQ(Run({"bad\xff\xfe.ruv"}, {}), 0);
    const std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], "SetCmdLineArg(null)");
}

TEST_F(HostProgram, OptionsAreNeverTakenForTheFileToOpen) {
    // Only the simulated library is there: "--simulated" must choose it.
    fs::rename(m_folder / kMainLibraryName, m_folder / kSimulatedLibraryName);
    const std::string shot = (fs::canonical(m_folder) / "shot.ruv").string();
    const std::string dashed = (fs::canonical(m_folder) / "-shot.ruv").string();
    struct Case {
        std::vector<std::string> arguments;
        std::string handedOver;
    } cases[] = {{{"--simulated"}, "null"},
                 {{"--simulated", "--unknown", "shot.ruv"}, shot},
                 {{"shot.ruv", "--simulated"}, shot},
                 {{"--simulated", "--", "-shot.ruv"}, dashed}};
    for (const Case& c : cases) {
        fs::remove(m_log);
        EXPECT_EQ(Run(c.arguments, {}), 0) << c.arguments.back();
        const std::vector<std::string> calls = Calls();
        ASSERT_GE(calls.size(), 2u) << c.arguments.back();
        EXPECT_EQ(calls[1], "SetCmdLineArg(" + c.handedOver + ")") << c.arguments.back();
    }
    EXPECT_EQ(Run({"--simulated", "--film"}, {}), 2);
}

TEST_F(HostProgram, HelpPrintsTheOptionsAndRunsNothing) {
    for (const char* option : {"--help", "-h"}) {
        fs::remove(m_log);
        EXPECT_EQ(Run({"--simulated", option, "shot.ruv"}, {}), 0) << option;
        EXPECT_TRUE(Calls().empty()) << option;
        const std::string printed = Printed();
        EXPECT_EQ(printed.rfind("Usage: vantrel ", 0), 0u) << printed;
        for (const char* named : {"--simulated", "--film FILE", "--help"})
            EXPECT_NE(printed.find(named), std::string::npos) << named;
    }
    // An option the host does not know still starts the program.
    EXPECT_EQ(Run({"--unknown"}, {}), 0);
    EXPECT_FALSE(Calls().empty());
    EXPECT_EQ(Printed(), "");
}

TEST_F(HostProgram, AMissingLibraryEndsWithStatus1) {
    fs::remove(m_folder / kMainLibraryName);
    EXPECT_EQ(Run({}, {}), 1);
    EXPECT_TRUE(Calls().empty());
}

TEST(HostPath, CommandLinePathsBecomeAbsoluteUtf16) {
    std::u16string wide;
    ASSERT_TRUE(MakeCommandLinePath("/a/b/Bild\xc3\xa4.ruv", wide));
    EXPECT_EQ(wide, u"/a/b/Bild\u00e4.ruv");
    ASSERT_TRUE(MakeCommandLinePath("x/../y.ruv", wide));
    EXPECT_EQ(wide, (fs::current_path() / "y.ruv").u16string());
    // Overlong forms, surrogates and cut sequences are refused.
    for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "ab\xe2\x82", "\xf4\x90\x80\x80"})
        EXPECT_FALSE(MakeCommandLinePath(bad, wide)) << bad;
}
