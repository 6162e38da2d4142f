#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/AtomicFileWrite.h"

namespace {

namespace fs = std::filesystem;

class AtomicFileWrite : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "atomicwrite.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static void Put(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    int EntryCount() const { return static_cast<int>(std::distance(fs::directory_iterator(m_folder), {})); }

    fs::path m_folder;
};

TEST_F(AtomicFileWrite, ReplacesContentsAndKeepsPermissions) {
    const fs::path file = m_folder / "a.ini";
    Put(file, "old contents that are longer");
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(file.string(), std::string("new\r\n\0x", 7)));
    EXPECT_EQ(Contents(file), std::string("new\r\n\0x", 7));
    struct stat info {};
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(EntryCount(), 1) << "no temporary file is left beside it";

    ASSERT_TRUE(WriteFileAtomically((m_folder / "new.ini").string(), "x"));
    EXPECT_EQ(Contents(m_folder / "new.ini"), "x");
}

TEST_F(AtomicFileWrite, WritesThroughASymbolicLink) {
    const fs::path target = m_folder / "target.ini";
    const fs::path link = m_folder / "link.ini";
    Put(target, "old");
    fs::create_symlink(target, link);
    ASSERT_TRUE(WriteFileAtomically(link.string(), "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Contents(target), "new");
    // A link whose file does not exist yet gets it.
    const fs::path dangling = m_folder / "dangling.ini";
    fs::create_symlink("later.ini", dangling);
    ASSERT_TRUE(WriteFileAtomically(dangling.string(), "later"));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(Contents(m_folder / "later.ini"), "later");
}

// A stream's temporary goes beside the file at the end of the links, in that file's folder
// (the rename stays on one file system), and takes that file's place; the links stay. A
// dangling link gets its file; a loop is refused.
TEST_F(AtomicFileWrite, ASiblingTemporaryReplacesTheFileALinkPointsToAndKeepsTheLinks) {
    fs::create_directory(m_folder / "real");
    const fs::path file = m_folder / "real" / "scan.ruv";
    Put(file, "old");
    ::chmod(file.c_str(), 0640);
    // A relative link to a relative link in another folder.
    fs::create_symlink("real/scan.ruv", m_folder / "inner.ruv");
    fs::create_symlink("../inner.ruv", m_folder / "real" / "outer.ruv");
    const fs::path link = m_folder / "real" / "outer.ruv";

    const std::string temporary = CreateSiblingTemporary(link.string());
    ASSERT_FALSE(temporary.empty());
    EXPECT_TRUE(fs::equivalent(fs::path(temporary).parent_path(), m_folder / "real")) << temporary;
    EXPECT_EQ(fs::path(temporary).filename().string().rfind(".scan.ruv.vantrel-partial-", 0), 0u) << temporary;
    Put(temporary, "new");
    ASSERT_TRUE(ReplaceWithTemporary(temporary, link.string()));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(m_folder / "inner.ruv"));
    EXPECT_EQ(fs::read_symlink(link), "../inner.ruv");
    EXPECT_EQ(Contents(file), "new");
    struct stat info {};
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists(temporary));

    const fs::path dangling = m_folder / "dangling.ruv";
    fs::create_symlink("made.ruv", dangling);
    const std::string made = CreateSiblingTemporary(dangling.string());
    Put(made, "made");
    ASSERT_TRUE(ReplaceWithTemporary(made, dangling.string()));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(Contents(m_folder / "made.ruv"), "made");

    fs::create_symlink("loop-b", m_folder / "loop-a");
    fs::create_symlink("loop-a", m_folder / "loop-b");
    EXPECT_TRUE(CreateSiblingTemporary((m_folder / "loop-a").string()).empty());
    EXPECT_FALSE(WriteFileAtomically((m_folder / "loop-a").string(), "x"));
}

TEST_F(AtomicFileWrite, FailureHalfWayLeavesTheOldFile) {
    const fs::path file = m_folder / "a.ini";
    Put(file, "precious");
    // A file-size limit makes the write fail after the first bytes, even for root.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool written = WriteFileAtomically(file.string(), std::string(4096, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(Contents(file), "precious");
    EXPECT_EQ(EntryCount(), 1) << "the half-written file is removed";
}

TEST_F(AtomicFileWrite, ASiblingTemporaryIsHiddenPrivateAndTakesTheOldFilesPlaceWhole) {
    const fs::path file = m_folder / "scan.tif";
    Put(file, "old picture");
    ::chmod(file.c_str(), 0444);
    const std::string temporary = CreateSiblingTemporary(file.string());
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(fs::path(temporary).parent_path(), m_folder);
    EXPECT_EQ(fs::path(temporary).filename().string().rfind(".scan.tif.vantrel-partial-", 0), 0u) << temporary;
    struct stat info {};
    ::stat(temporary.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "writable while it is written, by its owner only";
    Put(temporary, "new picture");
    EXPECT_EQ(Contents(file), "old picture") << "the old file stays until the new one is whole";

    ASSERT_TRUE(ReplaceWithTemporary(temporary, file.string()));
    EXPECT_EQ(Contents(file), "new picture");
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0444u) << "the replaced file's permission bits";
    EXPECT_EQ(EntryCount(), 1);

    // Removed unfinished: the target as it was.
    const std::string dropped = CreateSiblingTemporary(file.string());
    Put(dropped, "half");
    RemoveTemporary(dropped);
    EXPECT_EQ(Contents(file), "new picture");
    EXPECT_EQ(EntryCount(), 1);
}

TEST_F(AtomicFileWrite, MissingFolderFails) {
    EXPECT_FALSE(WriteFileAtomically((m_folder / "no" / "a.ini").string(), "x"));
    EXPECT_FALSE(WriteFileAtomically("", "x"));
}

} // namespace
