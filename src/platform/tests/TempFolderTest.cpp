#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The folder as the test saw $TMPDIR; CTest points it at a scratch folder.
std::string TmpBase() {
    const char* base = std::getenv("TMPDIR");
    return (base != nullptr && *base != '\0') ? base : "/tmp";
}

TEST(TempFolder, IsAPrivateFolderUnderTmpdirAndStaysTheSame) {
    const std::string folder = GetProcessTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::canonical(fs::path(folder).parent_path()), fs::canonical(TmpBase()));
    EXPECT_NE(folder.back(), '/');

    struct stat info {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, geteuid());

    EXPECT_EQ(GetProcessTempFolder(), folder);
}

TEST(TempFolder, IsMadeAgainWhenItDisappearsOrIsReplacedByALink) {
    const std::string first = GetProcessTempFolder();
    ASSERT_FALSE(first.empty());
    fs::remove_all(first);
    const std::string second = GetProcessTempFolder();
    ASSERT_FALSE(second.empty());
    EXPECT_TRUE(fs::is_directory(second));

    // Someone puts a link where the folder was: it must not be used.
    const fs::path elsewhere = fs::path(TmpBase()) / ("elsewhere-" + std::to_string(getpid()));
    fs::create_directories(elsewhere);
    fs::remove_all(second);
    fs::create_directory_symlink(elsewhere, second);
    const std::string third = GetProcessTempFolder();
    EXPECT_NE(third, second);
    EXPECT_FALSE(fs::is_symlink(third));
    fs::remove(second);
    fs::remove_all(elsewhere);
}

TEST(TempFolder, RemovedOnlyWhenEmpty) {
    const std::string folder = GetProcessTempFolder();
    ASSERT_FALSE(folder.empty());
    std::ofstream(folder + "/left-over") << "x";
    RemoveProcessTempFolderIfEmpty();
    EXPECT_TRUE(fs::exists(folder + "/left-over"));
    EXPECT_EQ(GetProcessTempFolder(), folder);

    fs::remove(folder + "/left-over");
    RemoveProcessTempFolderIfEmpty();
    EXPECT_FALSE(fs::exists(folder));
    const std::string next = GetProcessTempFolder();
    EXPECT_TRUE(fs::is_directory(next));
    RemoveProcessTempFolderIfEmpty();
}

} // namespace

TEST(TempFolder, EachRunOfATestProgramWorksInAFreshFolderOfItsOwn) {
    const fs::path run = TmpBase();
    EXPECT_EQ(run.filename().string().rfind("vantrel-run-", 0), 0u) << run;
    struct stat info {};
    ASSERT_EQ(lstat(run.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(fs::temp_directory_path(), run);
}
