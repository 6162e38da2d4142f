// Moving files to the Trash and back, in a sandbox: the home trash lives under a temporary
// XDG_DATA_HOME and the mount list is the test's own, so no real Trash is ever reached.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/RecycleBin.h"
#include "platform/StringConversions.h"
#include "core/TrashFolder.h"
#include "imagefiles/tests/TiffTestSupport.h"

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

TEST(TrashInfoText, ReaderTakesPlainPathsAbsoluteOrRelative) {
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
        {"[Trash Info]\nPath=a/b%20c\n", "a/b c"},
        {"[Trash Info]\nPath=../b\n", nullptr},
        {"[Trash Info]\nPath=a/../../b\n", nullptr},
        {"[Trash Info]\nPath=./b\n", nullptr},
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
        "[Trash Info]\nPath=../relative.tif\n",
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
    // Relative paths start from the mount point, as other programs write them.
    WriteTrashTestFile(root / "files" / "relative.tif", "relative");
    WriteTrashTestFile(root / "info" / "relative.tif.trashinfo", "[Trash Info]\nPath=photos/two%20words.tif\n");
    const std::vector<CTrashItem> items = ListTrashItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].m_name, "inside.tif");
    EXPECT_EQ(items[1].m_name, "relative.tif");
    EXPECT_EQ(items[1].m_originalPath, (mount / "photos" / "two words.tif").string());
    for (const CTrashItem& item : items) {
        EXPECT_EQ(item.m_location.m_mountPoint, mount.string());
        EXPECT_TRUE(RestoreTrashItem(item));
    }
    EXPECT_EQ(ReadTrashTestFile(mount / "photos" / "inside.tif"), "inside");
    EXPECT_EQ(ReadTrashTestFile(mount / "photos" / "two words.tif"), "relative");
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

// Runs `body` in a child process that has a file system of its own: a tmpfs mounted at
// `point` in a private mount namespace (as root, or as root of a new user namespace that maps
// the user to itself), so nothing outside the child ever sees it. The child's report is ""
// when everything held, else what went wrong; nullopt when no file system could be mounted.
std::optional<std::string> RunOnOwnFileSystem(const fs::path& point, const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0)
        return std::nullopt;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const auto write = [](const std::string& path, const std::string& text) {
            std::ofstream file(path);
            file << text;
            file.close();
            return !file.fail();
        };
        bool own = ::unshare(CLONE_NEWNS) == 0;
        if (!own && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            own = write("/proc/self/setgroups", "deny") &&
                  write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
                  write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
        }
        // Private first, so that the mount never spreads to the parent's namespace.
        if (!own || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("vantrel-test", point.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") != 0)
            ::_exit(77);
        const std::string text = body();
        const ssize_t written = ::write(report[1], text.data(), text.size());
        ::_exit(written == ssize_t(text.size()) ? 0 : 1);
    }
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        return std::nullopt;
    }
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += " (the child ended with status " + std::to_string(status) + ")";
    return text;
}

// What the desktop's own tools read in an info file: the raw "Path=" value and the path it
// names from the folder given.
constexpr const char* kReadTrashInfo = R"(import configparser, os, sys, urllib.parse
info = configparser.ConfigParser(interpolation=None)
info.optionxform = str
info.read(sys.argv[1], encoding="utf-8")
path = info["Trash Info"]["Path"]
print(path)
print(os.path.join(sys.argv[2], urllib.parse.unquote(path)))
)";
// An info file as another program writes it in a file system's trash: the path relative.
constexpr const char* kWriteTrashInfo = R"(import sys, urllib.parse
with open(sys.argv[1], "w", encoding="utf-8") as info:
    info.write("[Trash Info]\nPath=%s\nDeletionDate=2026-12-19T10:00:00\n" % urllib.parse.quote(sys.argv[2]))
)";

// A file of another file system goes to that file system's trash with its path recorded
// from the mount point; an item another program put there the same way lists and restores.
TEST_F(TrashSandboxTest, AFileOnAnotherFileSystemIsRecordedFromItsMountPoint) {
    if (!tifftest::HasTool("python3"))
        GTEST_SKIP() << "no python3";
    const fs::path disk = m_base / "disk";
    fs::create_directories(disk);
    fs::create_directories(m_home);
    m_mounts = {disk.string()};
    const std::optional<std::string> report = RunOnOwnFileSystem(disk, [&]() -> std::string {
        struct stat home {}, mounted {};
        if (::stat(m_home.c_str(), &home) != 0 || ::stat(disk.c_str(), &mounted) != 0 || home.st_dev == mounted.st_dev)
            return "the disk is not a file system of its own";
        const fs::path file = disk / "photos" / "far away.tif";
        WriteTrashTestFile(file, "far");
        std::string name;
        if (const int moved = MoveToTrash(file.string(), &name); moved != 0)
            return "MoveToTrash: " + std::to_string(moved);
        const fs::path root = disk / (".Trash-" + std::to_string(::getuid()));
        if (fs::exists(file) || ReadTrashTestFile(root / "files" / name) != "far" || fs::exists(m_home / "files" / name))
            return "the file is not in the disk's trash";
        const std::string info = (root / "info" / (name + ".trashinfo")).string();
        const std::string read = tifftest::RunTool({"python3", "-c", kReadTrashInfo, info, disk.string()});
        if (read != "photos/far%20away.tif\n" + file.string() + "\n")
            return "python3 reads: " + read;

        // Another program's item: its path relative to the mount point.
        WriteTrashTestFile(root / "files" / "other.tif", "other");
        tifftest::RunTool({"python3", "-c", kWriteTrashInfo, (root / "info" / "other.tif.trashinfo").string(),
                           "photos/other one.tif"});
        std::vector<std::string> listed;
        for (const CTrashItem& item : ListTrashItems()) {
            listed.push_back(item.m_name + "=" + item.m_originalPath);
            if (!RestoreTrashItem(item))
                return "cannot restore " + item.m_name;
        }
        const std::vector<std::string> expected = {name + "=" + file.string(),
                                                   "other.tif=" + (disk / "photos" / "other one.tif").string()};
        if (listed != expected) {
            std::string text = "listed:";
            for (const std::string& line : listed)
                text += " " + line;
            return text;
        }
        if (ReadTrashTestFile(file) != "far" || ReadTrashTestFile(disk / "photos" / "other one.tif") != "other")
            return "the items did not come back";
        return "";
    });
    if (!report)
        GTEST_SKIP() << "this machine does not let the test mount a file system of its own";
    EXPECT_EQ(*report, "");
    EXPECT_FALSE(fs::exists(disk / "photos")); // the child's file system went with it
}

} // namespace
