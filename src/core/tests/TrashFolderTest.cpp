// Moving files to the Trash and back, in a sandbox: the home trash lives under a temporary
// XDG_DATA_HOME and the mount list is the test's own, so no real Trash is ever reached.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/RecycleBin.h"
#include "core/StringConversions.h"
#include "core/TrashFolder.h"

namespace {

namespace fs = std::filesystem;

std::string ReadTrashTestFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteTrashTestFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string TrashTestDate(std::time_t when) {
    std::tm local {};
    ::localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The NUL-separated list the shell operation takes.
std::u16string TrashTestList(const std::vector<fs::path>& paths) {
    std::u16string list;
    for (const fs::path& path : paths) {
        list += Utf8StringToWide(path.string());
        list += u'\0';
    }
    return list;
}

class TrashSandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "trash-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_base = pattern;
        m_work = m_base / "work";
        fs::create_directories(m_work);
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            m_oldDataHome = old;
        ::setenv("XDG_DATA_HOME", (m_base / "data").c_str(), 1);
        m_home = m_base / "data" / "Trash";
        SetTrashMountLister([this] { return m_mounts; });
    }
    void TearDown() override {
        SetTrashMountLister(nullptr);
        ::setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
        fs::remove_all(m_base);
    }
    fs::path Make(const std::string& name, const std::string& content) {
        WriteTrashTestFile(m_work / name, content);
        return m_work / name;
    }

    fs::path m_base;
    fs::path m_work;
    fs::path m_home;
    std::string m_oldDataHome;
    std::vector<std::string> m_mounts;
};

TEST(TrashInfoText, IsWrittenByteForByteWithThePathPercentEncoded) {
    std::tm when {};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 5;
    when.tm_min = 6;
    when.tm_sec = 7;
    EXPECT_EQ(FormatTrashInfo("/tmp/x/b c%ü.tif", when),
              "[Trash Info]\nPath=/tmp/x/b%20c%25%C3%BC.tif\nDeletionDate=2026-03-04T05:06:07\n");
}

TEST(TrashInfoText, ReaderTakesOnlyAbsolutePlainPaths) {
    struct Case {
        const char* text;
        const char* path; // null: the file does not read
    };
    const Case cases[] = {
        {"[Trash Info]\nPath=/a/b%20c.tif\nDeletionDate=2026-01-01T00:00:00\n", "/a/b c.tif"},
        {"[Trash Info]\r\nDeletionDate=x\r\nPath=/a/%C3%BC\r\n", "/a/\xC3\xBC"},
        {"# note\n[Trash Info]\nPath=/a/.hidden/x..y\n", "/a/.hidden/x..y"},
        {"[Trash Info]\nDeletionDate=2026-01-01T00:00:00\n", nullptr},
        {"Path=/a/b\n", nullptr},
        {"[Other]\nPath=/a/b\n[Trash Info]\n", nullptr},
        {"[Trash Info]\nPath=a/b\n", nullptr},
        {"[Trash Info]\nPath=/a/../etc/passwd\n", nullptr},
        {"[Trash Info]\nPath=/a/%2E%2E/b\n", nullptr},
        {"[Trash Info]\nPath=/a/./b\n", nullptr},
        {"[Trash Info]\nPath=/a/b%2\n", nullptr},
        {"[Trash Info]\nPath=/a/b%zz\n", nullptr},
        {"[Trash Info]\nPath=/a/b%00c\n", nullptr},
        {"[Trash Info]\nPath=/\n", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string path = "untouched";
        const bool read = ParseTrashInfo(c.text, path);
        EXPECT_EQ(read, c.path != nullptr) << c.text;
        EXPECT_EQ(path, c.path ? c.path : "untouched") << c.text;
    }
}

TEST_F(TrashSandboxTest, MovesEveryListedFileAndWritesItsInfo) {
    const fs::path a = Make("a.tif", "first");
    const fs::path b = Make("b c.tif", "second");
    const std::u16string list = TrashTestList({a, b});
    CShellFileOperation operation;
    operation.m_flags = kImageDeletionFlags | FOF_SILENT;
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(MoveFilesToRecycleBin(&operation, list.data(), list.size()), 0);
    const std::time_t after = std::time(nullptr);

    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(ReadTrashTestFile(m_home / "files" / "a.tif"), "first");
    EXPECT_EQ(ReadTrashTestFile(m_home / "files" / "b c.tif"), "second");
    const std::string info = ReadTrashTestFile(m_home / "info" / "b c.tif.trashinfo");
    const std::string lead = "[Trash Info]\nPath=" + m_work.string() + "/b%20c.tif\nDeletionDate=";
    ASSERT_EQ(info.substr(0, lead.size()), lead);
    const std::string date = info.substr(lead.size());
    EXPECT_TRUE(date == TrashTestDate(before) + "\n" || date == TrashTestDate(after) + "\n") << date;
    // The folders are the user's alone.
    struct stat folder {};
    ASSERT_EQ(::stat((m_home / "files").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // The record became a deletion with undo and rename on collision, never silent.
    EXPECT_EQ(operation.m_function, FO_DELETE);
    EXPECT_EQ(operation.m_flags, kImageDeletionFlags | FOF_RENAMEONCOLLISION);
    EXPECT_EQ(operation.m_progressTitle, u"Moving files to recycle bin");
    EXPECT_EQ(operation.m_from, nullptr);
    EXPECT_FALSE(operation.m_anyOperationsAborted);

    // Another "a.tif" gets a name of its own; the first stays.
    const fs::path again = Make("a.tif", "third");
    const std::u16string second = TrashTestList({again});
    ASSERT_EQ(MoveFilesToRecycleBin(nullptr, second.data(), second.size()), 0);
    EXPECT_EQ(ReadTrashTestFile(m_home / "files" / "a.tif"), "first");
    EXPECT_EQ(ReadTrashTestFile(m_home / "files" / "a.2.tif"), "third");
    EXPECT_NE(ReadTrashTestFile(m_home / "info" / "a.2.tif.trashinfo").find("\nPath=" + m_work.string() + "/a.tif\n"),
              std::string::npos);
}

TEST_F(TrashSandboxTest, RefusesAnEmptyListAndReportsAFileThatIsNotThere) {
    const fs::path a = Make("a.tif", "first");
    const std::u16string list = TrashTestList({m_work / "missing.tif", a});
    EXPECT_EQ(MoveFilesToRecycleBin(nullptr, nullptr, list.size()), -1);
    EXPECT_EQ(MoveFilesToRecycleBin(nullptr, list.data(), 0), -1);
    EXPECT_TRUE(fs::exists(a));
    EXPECT_FALSE(fs::exists(m_home / "files"));

    CShellFileOperation operation;
    EXPECT_EQ(MoveFilesToRecycleBin(&operation, list.data(), list.size()), ENOENT);
    EXPECT_TRUE(operation.m_anyOperationsAborted);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(m_home / "files" / "a.tif"));
    EXPECT_FALSE(fs::exists(m_home / "info" / "missing.tif.trashinfo"));
}

TEST_F(TrashSandboxTest, TheDesktopListsWhatWasMoved) {
    const fs::path a = Make("a.tif", "first");
    const fs::path b = Make("b c.tif", "second");
    const std::u16string list = TrashTestList({a, b});
    ASSERT_EQ(MoveFilesToRecycleBin(nullptr, list.data(), list.size()), 0);
    std::FILE* pipe = ::popen("gio list trash:// 2>&1", "r");
    if (!pipe)
        GTEST_SKIP() << "no shell";
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    const int status = ::pclose(pipe);
    if (status != 0)
        GTEST_SKIP() << "gio cannot list the Trash here: " << output;
    EXPECT_NE(output.find("a.tif"), std::string::npos) << output;
    EXPECT_NE(output.find("b%20c.tif"), std::string::npos) << output;
}

TEST_F(TrashSandboxTest, RestoreTakesEachItemBackOnceAndLeavesTakenPaths) {
    const fs::path a = Make("a.tif", "first");
    const fs::path b = Make("sub/b c.tif", "second");
    const std::u16string list = TrashTestList({a, b});
    ASSERT_EQ(MoveFilesToRecycleBin(nullptr, list.data(), list.size()), 0);
    fs::remove_all(m_work / "sub");
    Make("a.tif", "new owner");

    const std::vector<CTrashItem> items = ListTrashItems();
    ASSERT_EQ(items.size(), 2u);
    int restored = 0;
    for (const CTrashItem& item : items)
        restored += RestoreTrashItem(item) ? 1 : 0;
    EXPECT_EQ(restored, 1);
    // The missing folder is made again; the taken path keeps its new file.
    EXPECT_EQ(ReadTrashTestFile(b), "second");
    EXPECT_FALSE(fs::exists(m_home / "info" / "b c.tif.trashinfo"));
    EXPECT_EQ(ReadTrashTestFile(a), "new owner");
    EXPECT_EQ(ReadTrashTestFile(m_home / "files" / "a.tif"), "first");
    EXPECT_TRUE(fs::exists(m_home / "info" / "a.tif.trashinfo"));
    // Restoring the same item again finds nothing to move.
    for (const CTrashItem& item : items)
        EXPECT_FALSE(RestoreTrashItem(item));
}

TEST_F(TrashSandboxTest, ItemsWithDamagedInfoFilesStayWhereTheyAre) {
    const char* damaged[] = {
        "[Trash Info]\nDeletionDate=2026-01-01T00:00:00\n",
        "[Trash Info]\nPath=relative.tif\n",
        "[Trash Info]\nPath=/x/../x.tif\n",
        "[Trash Info]\nPath=/x/bad%G1.tif\n",
    };
    int index = 0;
    for (const char* text : damaged) {
        const std::string name = "d" + std::to_string(index++) + ".tif";
        WriteTrashTestFile(m_home / "files" / name, "kept");
        WriteTrashTestFile(m_home / "info" / (name + ".trashinfo"), text);
    }
    // A good item beside them, and an info file without its file.
    WriteTrashTestFile(m_home / "files" / "good.tif", "good");
    WriteTrashTestFile(m_home / "info" / "good.tif.trashinfo",
                       "[Trash Info]\nPath=" + EncodeTrashPath((m_work / "good.tif").string()) + "\n");
    WriteTrashTestFile(m_home / "info" / "gone.tif.trashinfo",
                       "[Trash Info]\nPath=" + EncodeTrashPath((m_work / "gone.tif").string()) + "\n");

    const std::vector<CTrashItem> items = ListTrashItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].m_name, "good.tif");
    EXPECT_TRUE(RestoreTrashItem(items[0]));
    EXPECT_EQ(ReadTrashTestFile(m_work / "good.tif"), "good");
    for (int i = 0; i < index; ++i)
        EXPECT_EQ(ReadTrashTestFile(m_home / "files" / ("d" + std::to_string(i) + ".tif")), "kept");
    EXPECT_TRUE(fs::exists(m_home / "info" / "gone.tif.trashinfo"));
}

TEST_F(TrashSandboxTest, AFileSystemTrashRestoresOnlyBelowItsMountPoint) {
    // A mount point of the test's own list with its user trash.
    const fs::path mount = m_base / "mnt";
    const fs::path root = mount / (".Trash-" + std::to_string(::getuid()));
    m_mounts = {mount.string()};
    WriteTrashTestFile(root / "files" / "inside.tif", "inside");
    WriteTrashTestFile(root / "info" / "inside.tif.trashinfo",
                       "[Trash Info]\nPath=" + EncodeTrashPath((mount / "photos" / "inside.tif").string()) + "\n");
    WriteTrashTestFile(root / "files" / "outside.tif", "outside");
    WriteTrashTestFile(root / "info" / "outside.tif.trashinfo",
                       "[Trash Info]\nPath=" + EncodeTrashPath((m_work / "outside.tif").string()) + "\n");
    const std::vector<CTrashItem> items = ListTrashItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].m_name, "inside.tif");
    EXPECT_EQ(items[0].m_location.m_mountPoint, mount.string());
    EXPECT_TRUE(RestoreTrashItem(items[0]));
    EXPECT_EQ(ReadTrashTestFile(mount / "photos" / "inside.tif"), "inside");
    EXPECT_FALSE(fs::exists(m_work / "outside.tif"));
}

TEST_F(TrashSandboxTest, EmptyClearsTheHomeTrashAndTheUsersFileSystemTrashes) {
    const fs::path a = Make("a.tif", "first");
    const fs::path folder = m_work / "folder";
    WriteTrashTestFile(folder / "inner" / "x.tif", "x");
    const std::u16string list = TrashTestList({a, folder});
    ASSERT_EQ(MoveFilesToRecycleBin(nullptr, list.data(), list.size()), 0);
    EXPECT_TRUE(fs::exists(m_home / "files" / "folder" / "inner" / "x.tif"));

    const std::string uid = std::to_string(::getuid());
    const fs::path mount = m_base / "mnt";
    WriteTrashTestFile(mount / (".Trash-" + uid) / "files" / "m.tif", "m");
    WriteTrashTestFile(mount / (".Trash-" + uid) / "info" / "m.tif.trashinfo", "[Trash Info]\n");
    // A trash folder that is a link is not this user's trash: what it points to stays.
    const fs::path other = m_base / "other";
    WriteTrashTestFile(other / "files" / "o.tif", "o");
    const fs::path linked = m_base / "linked";
    fs::create_directories(linked);
    fs::create_directory_symlink(other, linked / (".Trash-" + uid));
    // So is a files/ folder that is a link.
    const fs::path outside = m_base / "outside";
    WriteTrashTestFile(outside / "kept.tif", "kept");
    const fs::path inner = m_base / "inner" / (".Trash-" + uid);
    fs::create_directories(inner / "info");
    fs::create_directory_symlink(outside, inner / "files");
    m_mounts = {mount.string(), linked.string(), inner.parent_path().string()};

    EXPECT_TRUE(EmptyTrash());
    EXPECT_TRUE(fs::exists(outside / "kept.tif"));
    EXPECT_TRUE(fs::is_empty(m_home / "files"));
    EXPECT_TRUE(fs::is_empty(m_home / "info"));
    EXPECT_TRUE(fs::is_empty(mount / (".Trash-" + uid) / "files"));
    EXPECT_TRUE(fs::is_empty(mount / (".Trash-" + uid) / "info"));
    EXPECT_TRUE(fs::exists(other / "files" / "o.tif"));
}

// A real second file system when the machine has one the test may write to.
TEST_F(TrashSandboxTest, AFileOnAnotherFileSystemGoesToThatFileSystemsTrash) {
    fs::create_directories(m_home.parent_path());
    struct stat home {};
    ASSERT_EQ(::stat(m_home.parent_path().c_str(), &home), 0);
    fs::path place;
    for (const char* candidate : {"/dev/shm", "/run/user", "/tmp", "/var/tmp"}) {
        struct stat info {};
        if (::stat(candidate, &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev != home.st_dev &&
            ::access(candidate, W_OK) == 0) {
            place = candidate;
            break;
        }
    }
    if (place.empty())
        GTEST_SKIP() << "no writable folder on another file system";
    std::string pattern = (place / "vantrel-trash-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        GTEST_SKIP() << "cannot make a folder in " << place;
    const fs::path folder = pattern;
    const fs::path file = folder / "far away.tif";
    WriteTrashTestFile(file, "far");
    // Where the file system is mounted: the highest folder above the file on its device.
    fs::path mount = folder;
    struct stat folderInfo {};
    ::stat(folder.c_str(), &folderInfo);
    for (;;) {
        struct stat parent {};
        if (mount == mount.root_path() || ::stat(mount.parent_path().c_str(), &parent) != 0 ||
            parent.st_dev != folderInfo.st_dev)
            break;
        mount = mount.parent_path();
    }
    const fs::path root = mount / (".Trash-" + std::to_string(::getuid()));
    const bool rootExisted = fs::exists(root);
    m_mounts = {mount.string()};

    std::string name;
    const int moved = MoveToTrash(file.string(), &name);
    if (moved == EACCES) {
        fs::remove_all(folder);
        GTEST_SKIP() << "cannot make the trash folder " << root;
    }
    ASSERT_EQ(moved, 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(ReadTrashTestFile(root / "files" / name), "far");
    EXPECT_NE(ReadTrashTestFile(root / "info" / (name + ".trashinfo")).find("\nPath=" + folder.string() + "/far%20away.tif\n"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(m_home / "files" / name));
    for (const CTrashItem& item : ListTrashItems()) {
        if (item.m_name == name && item.m_originalPath == file.string()) {
            EXPECT_TRUE(RestoreTrashItem(item));
        }
    }
    EXPECT_EQ(ReadTrashTestFile(file), "far");
    fs::remove_all(folder);
    if (!rootExisted)
        fs::remove_all(root);
}

} // namespace
