// The unfinished-file journal against real runs: a child process (this test program again)
// makes temporaries beside final names and its private temporary folder, and is killed or
// kept alive; the sweep must remove exactly what a dead run left.
#include <cerrno>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/AtomicFileWrite.h"
#include "platform/TempFolder.h"
#include "platform/UnfinishedFiles.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildTest = "UnfinishedFilesChild.DISABLED_MakesTemporaries";

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The names in `folder` that follow the unfinished-file scheme.
std::vector<std::string> Unfinished(const fs::path& folder) {
    std::vector<std::string> names;
    for (const std::string& name : Names(folder))
        if (IsUnfinishedFileName(name))
            names.push_back(name);
    return names;
}

class UnfinishedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "unfinished.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(Target());
        fs::create_directories(State());
        fs::create_directories(Tmp());
        const char* state = std::getenv("XDG_STATE_HOME");
        m_savedState = state != nullptr ? state : "";
        m_hadState = state != nullptr;
        // The sweep looks at the journals of the children's state folder.
        ::setenv("XDG_STATE_HOME", State().c_str(), 1);
    }
    void TearDown() override {
        if (m_hadState)
            ::setenv("XDG_STATE_HOME", m_savedState.c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        fs::remove_all(m_root);
    }

    fs::path Target() const { return m_root / "pictures"; }
    fs::path State() const { return m_root / "state"; }
    fs::path Tmp() const { return m_root / "tmp"; }

    // Starts the child run; with `stay` it waits for its standard input to close, else it
    // kills itself once its files are made. Answers its id; `ready` is the pipe on which it
    // says it is done.
    pid_t StartChild(bool stay, int& ready, int& hold) {
        int out[2];
        int in[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(in), 0);
        std::vector<std::string> texts;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            // The child runs its one test, reporting nowhere.
            if (text.rfind("XDG_STATE_HOME=", 0) != 0 && text.rfind("TMPDIR=", 0) != 0 &&
                text.rfind("GTEST_", 0) != 0)
                texts.push_back(text);
        }
        texts.push_back("XDG_STATE_HOME=" + State().string());
        texts.push_back("TMPDIR=" + Tmp().string());
        texts.push_back("VANTREL_UNFINISHED_TARGET=" + Target().string());
        texts.push_back(std::string("VANTREL_UNFINISHED_STAY=") + (stay ? "1" : "0"));
        std::vector<char*> env;
        for (std::string& text : texts)
            env.push_back(text.data());
        env.push_back(nullptr);
        std::string self = fs::read_symlink("/proc/self/exe").string();
        std::string filter = std::string("--gtest_filter=") + kChildTest;
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        pid_t child = -1;
        EXPECT_EQ(posix_spawn(&child, self.c_str(), &actions, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ready = out[0];
        hold = in[1];
        return child;
    }

    // Waits for the child's word that its files are made.
    static bool WaitReady(int ready) {
        char c = 0;
        ssize_t got;
        do {
            got = ::read(ready, &c, 1);
        } while (got < 0 && errno == EINTR);
        return got == 1 && c == 'R';
    }

    static int Reap(pid_t child) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    // The child's private temporary folders below its TMPDIR (the test run's own folder
    // comes between).
    std::vector<fs::path> TempFolders() const {
        std::vector<fs::path> folders;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(Tmp(), error); it != fs::recursive_directory_iterator();
             it.increment(error))
            if (it->is_directory() && IsPrivateTempFolderName(it->path().filename().string()))
                folders.push_back(it->path());
        return folders;
    }

    fs::path m_root;
    std::string m_savedState;
    bool m_hadState = false;
};

// What the child does: one file left half-written beside "photo.tif" (which holds the
// user's old picture), one finished and renamed into place ("done.tif"), a numbered
// temporary in its private folder; then it says so on descriptor 3.
TEST(UnfinishedFilesChild, DISABLED_MakesTemporaries) {
    const char* target = std::getenv("VANTREL_UNFINISHED_TARGET");
    ASSERT_NE(target, nullptr);
    const std::string folder = target;
    const std::string partial = CreateSiblingTemporary(folder + "/photo.tif");
    ASSERT_FALSE(partial.empty());
    Put(partial, std::string(4096, 'p'));
    const std::string finished = CreateSiblingTemporary(folder + "/done.tif");
    Put(finished, "finished");
    ASSERT_TRUE(ReplaceWithTemporary(finished, folder + "/done.tif"));
    const std::string temp = GetProcessTempFolder();
    ASSERT_FALSE(temp.empty());
    Put(temp + "/QVTemp0", std::string(8192, 't'));
    ASSERT_EQ(::write(3, "R", 1), 1);
    if (std::string(std::getenv("VANTREL_UNFINISHED_STAY")) == "1") {
        char c;
        while (::read(0, &c, 1) > 0) {
        }
    }
    std::raise(SIGKILL);
}

TEST_F(UnfinishedFiles, AKilledRunsLeftoversGoAtTheNextStartAndNothingElse) {
    Put(Target() / "photo.tif", "the user's old picture");
    // A file of the user's that only looks like a temporary: no journal lists it.
    Put(Target() / ".mine.tif.vantrel-partial-ABC123", "the user's");
    // A journal that lists files of the user's under other names: never removed.
    fs::create_directories(State() / "Vantrel" / "Unfinished");
    const std::string forged = "+" + (Target() / "photo.tif").string() + std::string(1, '\0') + "+" +
                               Target().string() + std::string(1, '\0');
    Put(State() / "Vantrel" / "Unfinished" / "forged", forged);

    int ready = -1;
    int hold = -1;
    const pid_t child = StartChild(false, ready, hold);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(WaitReady(ready));
    const int status = Reap(child);
    ::close(ready);
    ::close(hold);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // What the killed run left: the partial file beside the picture, its temporary folder.
    ASSERT_EQ(Unfinished(Target()).size(), 2u) << "the killed run's temporary and the user's look-alike";
    ASSERT_EQ(TempFolders().size(), 1u);
    EXPECT_EQ(fs::file_size(TempFolders()[0] / "QVTemp0"), 8192u);

    EXPECT_EQ(RemoveFilesOfEndedRuns(), 2);
    EXPECT_EQ(Names(Target()), (std::vector<std::string>{".mine.tif.vantrel-partial-ABC123", "done.tif", "photo.tif"}));
    EXPECT_EQ(ReadAll(Target() / "photo.tif"), "the user's old picture");
    EXPECT_EQ(ReadAll(Target() / "done.tif"), "finished");
    EXPECT_TRUE(TempFolders().empty());
    EXPECT_TRUE(Names(State() / "Vantrel" / "Unfinished").empty()) << "the ended runs' journals go too";
    EXPECT_EQ(RemoveFilesOfEndedRuns(), 0);
}

TEST_F(UnfinishedFiles, ALiveRunsTemporariesAreLeftAlone) {
    int ready = -1;
    int hold = -1;
    const pid_t child = StartChild(true, ready, hold);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(WaitReady(ready));
    EXPECT_EQ(RemoveFilesOfEndedRuns(), 0);
    EXPECT_EQ(Unfinished(Target()).size(), 1u);
    EXPECT_EQ(TempFolders().size(), 1u);
    // This run's own temporaries are left too.
    const std::string own = CreateSiblingTemporary((Target() / "own.tif").string());
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(RemoveFilesOfEndedRuns(), 0);

    ::kill(child, SIGKILL);
    Reap(child);
    ::close(ready);
    ::close(hold);
    EXPECT_EQ(RemoveFilesOfEndedRuns(), 2);
    EXPECT_EQ(Unfinished(Target()), (std::vector<std::string>{fs::path(own).filename().string()}));
    RemoveTemporary(own);
    EXPECT_TRUE(Unfinished(Target()).empty());
}

TEST(UnfinishedFileNames, FollowTheSchemeAndStayValidNames) {
    EXPECT_EQ(UnfinishedNameBeside("/p/scan 1.tif", "Ab12Cd"), "/p/.scan 1.tif.vantrel-partial-Ab12Cd");
    EXPECT_EQ(UnfinishedNameBeside("x.jpg", "Ab12Cd"), ".x.jpg.vantrel-partial-Ab12Cd");
    // A long name is shortened to fit 255 bytes, never inside a UTF-8 character.
    std::string longName;
    for (int i = 0; i < 120; ++i)
        longName += "\xC3\xA9"; // é
    const std::string beside = UnfinishedNameBeside("/p/" + longName + ".tif", "Ab12Cd");
    const std::string name = beside.substr(3);
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(IsUnfinishedFileName(name));
    // What is kept of the final name is whole characters.
    const std::string kept = name.substr(1, name.size() - 1 - 23);
    ASSERT_EQ(kept.size() % 2, 0u) << name;
    for (std::size_t i = 0; i < kept.size(); i += 2)
        EXPECT_EQ(kept.substr(i, 2), "\xC3\xA9") << name;

    struct Case {
        const char* name;
        bool unfinished;
        bool folder;
    };
    const Case cases[] = {
        {".a.tif.vantrel-partial-Ab12Cd", true, false},
        {"a.tif.vantrel-partial-Ab12Cd", false, false}, // not hidden
        {".a.tif.vantrel-partial-Ab12C", false, false}, // suffix too short
        {".a.tif.vantrel-partial-Ab1-Cd", false, false},
        {".vantrel-partial-Ab12Cd", false, false},      // no final name
        {"a.tif", false, false},
        {"vantrel-Ab12Cd", false, true},
        {"vantrel-run-Ab12Cd", false, false},
        {"vantrel-Ab12C", false, false},
        {"Vantrel-Ab12Cd", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUnfinishedFileName(c.name), c.unfinished) << c.name;
        EXPECT_EQ(IsPrivateTempFolderName(c.name), c.folder) << c.name;
    }
}

} // namespace
