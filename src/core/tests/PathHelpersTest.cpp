// Splitting, joining and testing paths, creating folder levels, file specifications from
// paths, file-name validation, permissions, and the extension helpers on UTF-8 names.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "core/FileSpec.h"
#include "core/PathHelpers.h"

namespace {

std::u16string U(const std::string& text) {
    return std::filesystem::path(text).u16string();
}

TEST(PathHelpersTest, Splitting) {
    struct Case {
        const char16_t* path;
        const char16_t* dir;
        const char16_t* title;
        const char16_t* extension;
        const char16_t* lastFolder;
    };
    const Case cases[] = {
        {u"/home/u/scan.ruv", u"/home/u/", u"scan", u".ruv", u"u"},
        {u"/home/u/Scans/", u"/home/u/Scans/", u"", u"", u"Scans"},
        {u"scan.tar.gz", u"", u"scan.tar", u".gz", u""},
        {u"/a.b/file", u"/a.b/", u"file", u"", u"a.b"},
        {u"/.profile", u"/", u"", u".profile", u""},
        {u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        const std::u16string path = c.path;
        SCOPED_TRACE(std::filesystem::path(path).string());
        EXPECT_EQ(GetDriveFromPath(path), u"");
        EXPECT_EQ(GetDirFromPath(path), c.dir);
        EXPECT_EQ(GetFolderFromPath(path), c.dir);
        EXPECT_EQ(GetFileTitleFromPath(path), c.title);
        EXPECT_EQ(GetExtensionFromPath(path), c.extension);
        EXPECT_EQ(GetFileNameFromPath(path, true), std::u16string(c.title) + c.extension);
        EXPECT_EQ(GetFileNameFromPath(path, false), c.title);
        EXPECT_EQ(GetLastFolderName(path), c.lastFolder);
        EXPECT_EQ(GetParentFolderName(path), c.lastFolder);
    }
    EXPECT_EQ(GetParentFolderName(u"/share//x.tif"), u"/share//");
    EXPECT_EQ(GetTextAfterLastDot(u"a.b.tif"), u"tif");
    EXPECT_EQ(GetTextAfterLastDot(u"noext"), u"");
    EXPECT_EQ(ExpandShortPath(u"/PROGRA~1/x"), u"/PROGRA~1/x");
}

TEST(PathHelpersTest, JoiningAndPathKinds) {
    EXPECT_EQ(AppendFolder(u"/data", u"Logs"), u"/data/Logs/");
    EXPECT_EQ(AppendFolder(u"/data/", u""), u"/data/");
    EXPECT_EQ(AppendFolder(u"/data/", u"/"), u"/data/");
    EXPECT_EQ(AppendFolder(u"/data", u"/Logs/"), u"/data/Logs/");
    EXPECT_EQ(AppendFolder(u"", u"Logs"), u"");

    EXPECT_TRUE(IsFolderPath(u"/x/"));
    EXPECT_TRUE(IsFolderPath(u"/x/.."));
    EXPECT_FALSE(IsFolderPath(u"/x/file.txt"));
    EXPECT_FALSE(IsFilePath(u""));
    EXPECT_TRUE(IsFilePath(u"/x/file.txt"));

    EXPECT_TRUE(EndsWithNoCase(u"scan.RUV.ruv", u".ruv"));
    EXPECT_TRUE(IsRuvoFileName(u"SCAN.RUV"));
    EXPECT_FALSE(EndsWithNoCase(u"scan", u"scan.ruv"));
    EXPECT_FALSE(EndsWithNoCase(u"scan", u""));
}

TEST(PathHelpersTest, ExtensionHelpers) {
    EXPECT_EQ(RemoveExtension("photo.tif"), "photo");
    EXPECT_EQ(RemoveExtension("photo.jpeg"), "photo.jpeg");
    EXPECT_EQ(GetExtension3("photo.tif"), "tif");
    EXPECT_EQ(GetExtension3("photo.jpeg"), "");
    const std::pair<const char*, const char*> replaced[][2] = {
        {{"report.xml.xml", "xml"}, {"report.xml", ""}},
        {{"report.txt..", ".xml"}, {"report.txt.xml", ""}},
        {{"report.xml..xml", "xml"}, {"report.xml", ""}},
        {{"report", "set"}, {"report.set", ""}},
    };
    for (const auto& c : replaced)
        EXPECT_EQ(ReplaceExtension(c[0].first, c[0].second), c[1].first) << c[0].first;
    EXPECT_EQ(StripExtensions("a.b.c", ""), "a");
    EXPECT_EQ(StripExtensions("abc", ""), "abc");

    const std::tuple<const char*, const char*, int, int> numbers[] = {
        {"Job_012", "Job", 7, 12},           {"Job12", "Job", 7, 7},     {"Job_0123x", "Job", 200, 200},
        {"Job_0123x", "Job", 5, 123},        {"Other_999", "Job", 1, 1}, {"Job_12a", "Job", 1, 1},
        {"Job_99999999999999", "Job", 3, 3},
    };
    for (const auto& [name, prefix, start, expected] : numbers) {
        int maximum = start;
        UpdateMaxNumberSuffix(name, prefix, maximum);
        EXPECT_EQ(maximum, expected) << name;
    }
}

TEST(PathHelpersTest, ValidateFileNameNamesTheNameAndTheForbiddenCharacters) {
    std::u16string message = u"stale";
    EXPECT_TRUE(ValidateFileName(u"scan 01.tif", message));
    EXPECT_EQ(message, u"");
    EXPECT_FALSE(ValidateFileName(u"a:b", message));
    EXPECT_EQ(message, u"a:b contains illegal character(s) e.g. one or more of the following characters: "
                       u"\\/:*?<>|");
    EXPECT_FALSE(ValidateFileName(u"dir/file", message));
    EXPECT_EQ(message.rfind(u"dir/file ", 0), 0u);
    EXPECT_FALSE(ValidateFileName(u"", message));
    EXPECT_EQ(message, u"Empty");
}

class PathFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/paths-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }
    std::string m_root;
};

TEST_F(PathFilesTest, CreateFolderPathMakesEveryFolderLevelButNotTheFile) {
    CreateFolderPath(U(m_root + "/x/y z/w/file.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(m_root + "/x/y z/w"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/x/y z/w/file.txt"));
    EXPECT_TRUE(PathExists(U(m_root + "/x/y z"), true));
    EXPECT_TRUE(PathExists(U(m_root + "/x/y z/"), false));

    std::ofstream(m_root + "/plain") << "x";
    EXPECT_TRUE(PathExists(U(m_root + "/plain"), false));
    EXPECT_FALSE(PathExists(U(m_root + "/plain"), true));
    EXPECT_FALSE(PathExists(u"", false));
    EXPECT_EQ(GetPathDriveType(U(m_root + "/missing")), 0);
    EXPECT_STREQ(DriveTypeName(U(m_root + "/missing")), "DRIVE_UNKNOWN");
    EXPECT_NE(GetPathDriveType(U(m_root)), 0);
}

TEST_F(PathFilesTest, MakeFileWritable) {
    const std::string file = m_root + "/locked.tif";
    std::ofstream(file) << "x";
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    EXPECT_EQ(MakeFileWritable(U(file)), 0);
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(MakeFileWritable(U(m_root + "/missing")), ENOENT);
    EXPECT_EQ(MakeFileWritable(u""), -1);
}

TEST_F(PathFilesTest, OpenWithShellRefusesEmptyAndMissingPaths) {
    EXPECT_EQ(OpenWithShell(u""), 2);
    EXPECT_EQ(OpenWithShell(U(m_root + "/missing.tif")), 2);
}

TEST(PathHelpersTest, FileSpecFromPath) {
    CFileSpec spec(std::string("old"));
    spec.SetPath("/old");
    SetFileSpecFromPath(u"", spec);
    EXPECT_EQ(spec.GetName(), "old");

    SetFileSpecFromPath(u"/home/u/Scans/scan \u00E9.ruv", spec);
    EXPECT_EQ(spec.GetName(), "scan \xC3\xA9.ruv");
    EXPECT_EQ(spec.GetPath(), "/home/u/Scans/");

    SetFileSpecFromPath(u"/home/u/Scans/", spec);
    EXPECT_EQ(spec.GetName(), "");
    EXPECT_EQ(spec.GetPath(), "/home/u/Scans/");

    SetFileSpecFromPath(u"/d/" + std::u16string(300, u'n'), spec);
    EXPECT_EQ(spec.GetName().size(), 255u);
}

} // namespace
