// The plug-in installer program on temporary plug-in folders, and the setup bootstrap on
// temporary media trees whose packages are scripts that append to a marker file.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installers/InstallList.h"
#include "installers/SetupBootstrap.h"
#include "platform/ProcessSpawn.h"
#include "testing/run/TestPaths.h"

using vantrel::testing::TestPath;

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a program with an argument vector; its exit status, or -1.
int RunProgram(const std::vector<std::string>& argv) {
    pid_t child = 0;
    if (SpawnProcess(argv, &child) != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct SRun {
    int status = -1; // the exit code, or 128 + the signal that ended the program
    std::string out;
    std::string err;
};

// Runs a program without a display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset), as
// from a plain terminal or a script, with what it prints.
SRun RunWithoutDisplay(const std::vector<std::string>& argv, const fs::path& folder) {
    const fs::path out = folder / "out.txt";
    const fs::path err = folder / "err.txt";
    SRun run;
    const pid_t child = fork();
    if (child == 0) {
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr))
            _exit(127);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(out);
    run.err = ReadText(err);
    return run;
}

bool HaveProgram(const char* name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

class InstallersTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("installers-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    int Install(const std::string& listText) {
        WriteText(dir_ / "InstallList.txt", listText);
        return RunProgram({TestPath("VANTREL_INSTALLER_PROGRAM"), (dir_ / "InstallList.txt").string()});
    }
    std::string Line(const std::string& source, const std::string& host) {
        const std::string t = dir_.string();
        return "\"" + t + "/" + source + "\" \"" + t + "/" + host + "/Plug-ins/File Formats/a.so\"\n";
    }

    fs::path dir_;
};

TEST_F(InstallersTest, InstallerMovesThePlugInIntoVantrelFormats) {
    WriteText(dir_ / "src/a.so", "plug-in bytes\n");
    WriteText(dir_ / "PS/Plug-ins/File Formats/a.so", "old");
    WriteText(dir_ / "PS/Plug-ins/Formats/a.so", "older");
    WriteText(dir_ / "PS/Plug-ins/File Formats/keep.so", "other plug-in");
    EXPECT_EQ(Install("   " + Line("src/a.so", "PS")), 0);
    EXPECT_FALSE(fs::exists(dir_ / "PS/Plug-ins/File Formats/a.so"));
    EXPECT_FALSE(fs::exists(dir_ / "PS/Plug-ins/Formats/a.so"));
    EXPECT_TRUE(fs::exists(dir_ / "PS/Plug-ins/File Formats/keep.so"));
    EXPECT_EQ(ReadText(dir_ / "PS/Plug-ins/Vantrel Formats/a.so"), "plug-in bytes\n");
    // Installing again overwrites the copy.
    WriteText(dir_ / "src/a.so", "newer");
    EXPECT_EQ(Install(Line("src/a.so", "PS")), 0);
    EXPECT_EQ(ReadText(dir_ / "PS/Plug-ins/Vantrel Formats/a.so"), "newer");
}

TEST_F(InstallersTest, InstallerExitCodeIsTheLastLinesFailure) {
    WriteText(dir_ / "src/a.so", "x");
    fs::create_directories(dir_ / "PS1/Plug-ins");
    fs::create_directories(dir_ / "PS2/Plug-ins");
    struct Case {
        const char* what;
        std::string list;
        int exitCode;
    } cases[] = {
        {"first fails", Line("missing.so", "PS1") + Line("src/a.so", "PS2"), 0},
        {"last fails", Line("src/a.so", "PS1") + Line("missing.so", "PS2"), ENOENT},
        {"no quotes", "nothing to do here\n", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Install(c.list), c.exitCode) << c.what;
}

// The two programs as a person meets them in a terminal: --help explains and succeeds, a
// missing list is an error with its reason, and no display ends the wizard with a message, not
// a core dump.
TEST_F(InstallersTest, ProgramsExplainThemselvesAndReportWhatStopsThem) {
    const std::string missing = (dir_ / "no-list.txt").string();
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        int status;
        const char* out;
        const char* err;
    } cases[] = {
        {"installer --help",
         {TestPath("VANTREL_INSTALLER_PROGRAM"), "--help"},
         0,
         "Usage: InstallRuvoPhotoshopPlugin LIST\n",
         ""},
        {"installer -h",
         {TestPath("VANTREL_INSTALLER_PROGRAM"), "-h"},
         0,
         "Usage: InstallRuvoPhotoshopPlugin LIST\n",
         ""},
        {"installer without a list",
         {TestPath("VANTREL_INSTALLER_PROGRAM")},
         2,
         "",
         "Usage: InstallRuvoPhotoshopPlugin LIST\n"},
        {"installer, missing list",
         {TestPath("VANTREL_INSTALLER_PROGRAM"), missing},
         ENOENT,
         "",
         "cannot read the list "},
        {"wizard --help",
         {TestPath("VANTREL_SETUPWIZARD_PROGRAM"), "--help"},
         0,
         "Usage: setupwizard [--help]\n",
         ""},
        {"wizard without a display", {TestPath("VANTREL_SETUPWIZARD_PROGRAM")}, 1, "", "setupwizard: "},
    };
    for (const Case& c : cases) {
        const SRun run = RunWithoutDisplay(c.argv, dir_);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        if (*c.out)
            EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << c.what << ": " << run.out;
        else
            EXPECT_EQ(run.out, "") << c.what;
        if (*c.err)
            EXPECT_NE(run.err.find(c.err), std::string::npos) << c.what << ": " << run.err;
        else
            EXPECT_EQ(run.err, "") << c.what;
    }
    const SRun run = RunWithoutDisplay({TestPath("VANTREL_INSTALLER_PROGRAM"), missing}, dir_);
    EXPECT_NE(run.err.find(missing), std::string::npos) << "the error names the list: " << run.err;
    EXPECT_NE(run.err.find(std::strerror(ENOENT)), std::string::npos) << "and its reason: " << run.err;
}

TEST_F(InstallersTest, AFolderInTheWayGivesItsErrorAndTheCopyIsStillMade) {
    WriteText(dir_ / "src/a.so", "bytes");
    WriteText(dir_ / "PS/Plug-ins/File Formats/a.so/inside", "x");
    EXPECT_EQ(Install(Line("src/a.so", "PS")), EISDIR);
    EXPECT_TRUE(fs::exists(dir_ / "PS/Plug-ins/File Formats/a.so/inside"));
    EXPECT_EQ(ReadText(dir_ / "PS/Plug-ins/Vantrel Formats/a.so"), "bytes");
}

TEST(InstallListParser, TakesTheTextsBetweenTheFirstFourQuotes) {
    std::string source, destination;
    EXPECT_TRUE(ParseInstallLine("  \"/a b/x.so\" junk \"C:\\P\\File Formats\\x.so\" \"more\"", source, destination));
    EXPECT_EQ(source, "/a b/x.so");
    EXPECT_EQ(destination, "C:\\P\\File Formats\\x.so");
    EXPECT_FALSE(ParseInstallLine("\"one\" \"two", source, destination));
    int result = -1;
    EXPECT_FALSE(InstallPluginLine("\"/x.so\" \"/P/File Formats/..\"", result));
    EXPECT_FALSE(InstallPluginLine("\"/x.so\" \"/P/File Formats/\"", result));
    EXPECT_FALSE(InstallPluginLine("\"\" \"/P/File Formats/x.so\"", result));
}

TEST(SetupBootstrapPattern, MatchesLikeTheFileSearch) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {{"vc_red.msi", "*.msi", true},   {"VC_RED.MSI", "*.msi", false}, {"a.msix", "*.msi", false},
                 {"x.exe", "*.msi;*.exe", true},  {"ab.msi", "a?.msi", true},     {"abc.msi", "a?.msi", false},
                 {".msi", "*.msi", true},         {"a", "*", true}};
    for (const Case& c : cases)
        EXPECT_EQ(MatchesNamePattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

class SetupBootstrapTest : public InstallersTest {
protected:
    void SetUp() override {
        InstallersTest::SetUp();
        Package("x86/vc_red.msi", "vc86");
        Package("x86/VC_RED.MSI", "caps");
        Package("x64/vc_red.msi", "vc64");
        Package("qv/Vantrel installer.exe", "inst");
        Package("qv/other.exe", "other");
        fs::create_directories(dir_ / "qv/folder.exe");
    }
    void Package(const std::string& name, const std::string& word, int exitCode = 0) {
        const fs::path path = dir_ / name;
        WriteText(path, "#!/bin/sh\necho " + word + " >> '" + (dir_ / "marker").string() + "'\nexit " +
                            std::to_string(exitCode) + "\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    std::string Marker() { return ReadText(dir_ / "marker"); }
};

TEST_F(SetupBootstrapTest, RunsThePackagesInOrderAfterConfirmation) {
    struct Case {
        bool confirmed, system64;
        const char* ran;
    } cases[] = {{true, true, "vc86\nvc64\ninst\n"}, {true, false, "vc86\ninst\n"}, {false, true, ""}};
    for (const Case& c : cases) {
        fs::remove(dir_ / "marker");
        EXPECT_EQ(RunSetupBootstrap(c.confirmed, (dir_ / "setupwizard").string(), c.system64), 0);
        EXPECT_EQ(Marker(), c.ran);
    }
}

TEST_F(SetupBootstrapTest, AFailedPackageGivesExitCode1AndTheOthersStillRun) {
    Package("x64/vc_red.msi", "vc64", 3);
    EXPECT_EQ(RunSetupBootstrap(true, (dir_ / "setupwizard").string(), true), 1);
    EXPECT_EQ(Marker(), "vc86\nvc64\ninst\n");
}

TEST_F(SetupBootstrapTest, OnlyTheFileNameMarksTheProductInstaller) {
    // The media folder's own name holds both words; the program in it does not.
    const fs::path media = dir_ / "vantrel installer.exe media";
    fs::create_directories(media / "qv");
    const fs::path path = media / "qv/tool.exe";
    WriteText(path, "#!/bin/sh\necho tool >> '" + (dir_ / "marker").string() + "'\n");
    fs::permissions(path, fs::perms::owner_all);
    EXPECT_EQ(RunSetupBootstrap(true, (media / "setupwizard").string(), false), 0);
    EXPECT_EQ(Marker(), "");
}

TEST_F(SetupBootstrapTest, TheProgramAnsweredWithReturnUnderXvfb) {
    if (!HaveProgram("xvfb-run") || !HaveProgram("xdotool"))
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const fs::path program = dir_ / "setupwizard";
    fs::copy_file(TestPath("VANTREL_SETUPWIZARD_PROGRAM"), program);
    // Without a window manager the dialog is focused directly, then answered with Return. A key
    // sent before the dialog takes input is lost, so Return goes again until the program ends.
    const char* script = "\"$1\" & p=$!; while kill -0 $p 2>/dev/null; do "
                         "xdotool search --name 'Vantrel Setup Wizard' windowfocus key Return 2>/dev/null; "
                         "sleep 0.5; done; wait $p";
    const int exitCode = RunProgram({"timeout", "120", "xvfb-run", "-a", "env", "QT_QPA_PLATFORM=xcb", "sh", "-c",
                                     script, "sh", program.string()});
    EXPECT_EQ(exitCode, 0);
    const std::string marker = Marker();
    EXPECT_TRUE(marker == "vc86\nvc64\ninst\n" || marker == "vc86\ninst\n") << marker;
    EXPECT_EQ(marker.find("vc64") != std::string::npos, IsSystem64Bit());
}

} // namespace
