// The XDG folders that stand in for the shell folders: base folders from the environment or
// below the home folder, and user folders from XDG_<NAME>_DIR or user-dirs.dirs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/XdgFolders.h"

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class CEnvironment {
public:
    ~CEnvironment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class XdgFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/xdg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_environment.Set("HOME", (m_root + "/home/").c_str());
        m_environment.Set("XDG_CONFIG_HOME", (m_root + "/config").c_str());
        m_environment.Set("XDG_PICTURES_DIR", nullptr);
        m_environment.Set("XDG_DOCUMENTS_DIR", nullptr);
        std::filesystem::create_directories(m_root + "/config");
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    void WriteUserDirs(const std::string& text) { std::ofstream(m_root + "/config/user-dirs.dirs") << text; }

    CEnvironment m_environment;
    std::string m_root;
};

TEST_F(XdgFoldersTest, BaseFoldersTakeOnlyAbsoluteVariablesElseTheHomeFolder) {
    const std::string home = m_root + "/home";
    EXPECT_EQ(GetHomeFolder(), home); // trailing separator dropped
    m_environment.Set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(GetXdgDataHome(), home + "/.local/share");
    m_environment.Set("XDG_DATA_HOME", (m_root + "/data//").c_str());
    EXPECT_EQ(GetXdgDataHome(), m_root + "/data");
    m_environment.Set("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(GetXdgCacheHome(), home + "/.cache");
    EXPECT_EQ(GetXdgConfigHome(), m_root + "/config");
}

TEST_F(XdgFoldersTest, UserFoldersFromTheVariableOrTheUserDirsFile) {
    WriteUserDirs("# written by the desktop\n"
                  "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                  "XDG_PICTURES_DIR=\"$HOME/My \\\"Best\\\" \\$HOME\"\n"
                  "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                  "XDG_MUSIC_DIR=\"Music\"\n"
                  "XDG_VIDEOS_DIR=\"\\$HOME/Videos\"\n");
    const std::string home = m_root + "/home";
    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {
        {"DESKTOP", home + "/Desktop"},
        // Escaped quotes and dollar signs stand for themselves.
        {"PICTURES", home + "/My \"Best\" $HOME"},
        {"DOCUMENTS", "/srv/docs"},
        {"MUSIC", ""},  // not an absolute folder
        {"VIDEOS", ""}, // an escaped $HOME is no home folder
        {"TEMPLATES", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetXdgUserDir(c.name), c.expected) << c.name;

    // The session's variable wins over the file, but only with an absolute folder.
    m_environment.Set("XDG_PICTURES_DIR", "/media/pictures");
    EXPECT_EQ(GetXdgUserDir("PICTURES"), "/media/pictures");
    m_environment.Set("XDG_PICTURES_DIR", "pictures");
    EXPECT_EQ(GetXdgUserDir("PICTURES"), home + "/My \"Best\" $HOME");
}

} // namespace
