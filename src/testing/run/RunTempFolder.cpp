// Every test program works in a temporary folder of its own run: at start a fresh folder is
// made in the one TMPDIR names (or /tmp) and TMPDIR points to it, so that two runs on one
// machine never share a file name, whatever fixed names their tests choose. A run that passed
// removes the folder; a failed run keeps it, with what its tests wrote, for a look. A program
// started outside ctest also takes its per-user folders from there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace {

class CRunTempFolder {
public:
    CRunTempFolder() {
        // The test registry is made first, so that it is destroyed after this folder, which
        // asks it at exit whether the run failed (whatever the order the program's files
        // were linked in).
        testing::UnitTest::GetInstance();
        const char* base = std::getenv("TMPDIR");
        const std::string root = base && *base ? base : "/tmp";
        // The per-user folders ctest names are made when the build is configured; a machine
        // that has emptied its temporary folder since (a restart) would have lost them.
        std::error_code missing;
        std::filesystem::create_directories(root, missing);
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            if (const char* given = std::getenv(variable); given != nullptr && *given != '\0')
                std::filesystem::create_directories(given, missing);
        // The runtime folder is the user's alone.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0' &&
                                                                   std::filesystem::create_directories(runtime, missing))
            std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, missing);
        std::string folder = root + "/vantrel-run-XXXXXX";
        if (!::mkdtemp(folder.data()))
            return; // the tests keep the folder they were given
        m_folder = folder;
        ::setenv("TMPDIR", m_folder.c_str(), 1);
        // A program started by hand rather than by ctest has no per-user folders of its own:
        // it gets them here, so that its tests never read or write the real ones.
        for (const auto& [variable, name] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                             std::pair{"XDG_CACHE_HOME", "cache"}}) {
            const char* given = std::getenv(variable);
            if (given != nullptr && *given != '\0')
                continue;
            const std::string own = m_folder + "/" + name;
            std::error_code error;
            std::filesystem::create_directories(own, error);
            ::setenv(variable, own.c_str(), 1);
        }
    }
    ~CRunTempFolder() {
        // A forked child that exits normally leaves the folder to its parent.
        if (m_folder.empty() || ::getpid() != m_owner || testing::UnitTest::GetInstance()->Failed())
            return;
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    CRunTempFolder(const CRunTempFolder&) = delete;
    CRunTempFolder& operator=(const CRunTempFolder&) = delete;

private:
    std::string m_folder;
    pid_t m_owner = ::getpid();
};

const CRunTempFolder g_runTempFolder;

} // namespace
