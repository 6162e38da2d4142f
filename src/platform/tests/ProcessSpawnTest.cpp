// Programs are started with their argument vector as given: no shell ever reads a path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/ProcessSpawn.h"
#include "platform/RebootService.h"

namespace {

class ProcessSpawnTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/spawn-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // A stand-in for xdg-open that writes each argument on a line of its own.
        const std::string script = m_root + "/xdg-open";
        std::ofstream(script)
            << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$SPAWN_OUT\"\n";
        chmod(script.c_str(), 0700);
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        setenv("PATH", (m_root + ":" + m_oldPath).c_str(), 1);
        setenv("SPAWN_OUT", (m_root + "/out").c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_oldPath.c_str(), 1);
        unsetenv("SPAWN_OUT");
        std::filesystem::remove_all(m_root);
    }
    std::string Output() {
        std::ifstream file(m_root + "/out");
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static int Wait(pid_t child) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }
    std::string m_root;
    std::string m_oldPath;
};

TEST_F(ProcessSpawnTest, XdgOpenGetsThePathAsOneArgument) {
    const std::string hostile = m_root + "/a b; touch $(echo pwned) `id` \"q\".tif";
    pid_t child = 0;
    ASSERT_EQ(StartXdgOpen(hostile, &child), 0);
    EXPECT_EQ(Wait(child), 0);
    EXPECT_EQ(Output(), hostile + "\n");
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/pwned"));

    // A leading '-' is not read as an option.
    ASSERT_EQ(StartXdgOpen("-version.tif", &child), 0);
    Wait(child);
    EXPECT_EQ(Output(), "./-version.tif\n");
}

TEST_F(ProcessSpawnTest, MissingProgramAndEmptyVector) {
    pid_t child = 0;
    EXPECT_EQ(SpawnProcess({"vantrel-no-such-program"}, &child), ENOENT);
    EXPECT_EQ(SpawnProcess({}, &child), EINVAL);
    EXPECT_EQ(StartXdgOpen("", &child), ENOENT);
}

} // namespace

TEST_F(ProcessSpawnTest, AWorkingFolderIsEnteredBeforeTheProgramStarts) {
    const std::string folder = m_root + "/work dir";
    std::filesystem::create_directory(folder);
    const std::string script = m_root + "/where";
    std::ofstream(script) << "#!/bin/sh\npwd > \"$SPAWN_OUT\"\nexit 3\n";
    chmod(script.c_str(), 0700);
    pid_t child = 0;
    ASSERT_EQ(SpawnProcessIn({script}, folder, &child), 0);
    const int status = Wait(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(Output(), folder + "\n");
    // A folder that cannot be entered fails the start.
    EXPECT_EQ(SpawnProcessIn({script}, m_root + "/missing", &child), ENOENT);
}

// Restart and power-off go to the service manager found at its fixed places, never through a
// search of PATH; without one nothing is asked.
TEST_F(ProcessSpawnTest, PowerRequestsGoToTheServiceManagerAtItsPlace) {
    std::vector<std::vector<std::string>> requests;
    SetRebootRunner([&](const std::vector<std::string>& argv) { return requests.push_back(argv), 0; });
    const std::string manager = m_root + "/systemctl";
    std::ofstream(manager) << "#!/bin/sh\n";
    SetServiceManagerPaths({m_root + "/missing", manager});
    EXPECT_TRUE(EnableShutdownPrivilege());
    EXPECT_TRUE(RestartWindows());
    EXPECT_TRUE(ShutDownWindows());
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], (std::vector<std::string>{manager, "reboot"}));
    EXPECT_EQ(requests[1], (std::vector<std::string>{manager, "poweroff"}));

    // A refusal is a failure; no service manager: false, and nothing asked.
    SetRebootRunner([&](const std::vector<std::string>& argv) { return requests.push_back(argv), 1; });
    EXPECT_FALSE(RestartWindows());
    EXPECT_EQ(requests.size(), 3u);
    SetServiceManagerPaths({m_root + "/missing", m_root});
    EXPECT_FALSE(EnableShutdownPrivilege());
    EXPECT_FALSE(RestartWindows());
    EXPECT_FALSE(ShutDownWindows());
    EXPECT_EQ(requests.size(), 3u);
    SetServiceManagerPaths({});
    SetRebootRunner({});
}
