// CPath: splitting paths, folder parts and the parsing of command-line arguments.
#include <gtest/gtest.h>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Path.h"

namespace {

TEST(PathTest, SplitsPathsIntoTheirParts) {
    const struct {
        const char* text;
        bool isFolder;
        const char* folder;
        const char* title;
        const char* extension;
        bool relative;
        std::vector<std::string> parts;
    } cases[] = {
        {"/Data/Shots/img.TIF", false, "/Data/Shots/", "img", "TIF", false, {"Data", "Shots"}},
        {"/Data/Shots/img.TIF", true, "/Data/Shots/img.TIF/", "", "", false, {"Data", "Shots", "img.TIF"}},
        {"dir/sub/file", false, "dir/sub/", "file", "", true, {"dir", "sub"}},
        {"\"/a b/c.d.txt\"", false, "/a b/", "c.d", "txt", false, {"a b"}},
        {"/x/.hidden", false, "/x/", "", "", false, {"x"}},
        {"", false, "", "", "", false, {}},
    };
    for (const auto& c : cases) {
        CPath path(c.text, c.isFolder);
        EXPECT_EQ(path.GetFolder(), c.folder) << c.text;
        EXPECT_EQ(path.GetTitle(), c.title) << c.text;
        EXPECT_EQ(path.GetExtension(), c.extension) << c.text;
        EXPECT_EQ(path.IsRelative(), c.relative) << c.text;
        EXPECT_FALSE(path.HasDrive());
        ASSERT_EQ(path.GetFolderPartCount(), static_cast<int>(c.parts.size())) << c.text;
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            EXPECT_EQ(path.GetFolderPart(static_cast<int>(i)), c.parts[i]) << c.text;
        }
        EXPECT_EQ(path.GetFolderPart(-1), c.folder);
        EXPECT_EQ(path.GetFolderPart(99), "");
    }
    CPath file("/Data/Shots/img.TIF", false);
    EXPECT_EQ(file.GetFullPath(), "/Data/Shots/img.TIF");
    EXPECT_EQ(file.GetFileName(), "img.TIF");
    EXPECT_EQ(file.GetExtensionWithDot(), ".TIF");
    EXPECT_STREQ(file.c_str(), "/Data/Shots/img.TIF");
    EXPECT_EQ(file.GetRelativePath("/Data"), "Shots/img.TIF");
    EXPECT_EQ(file.GetRelativePath("/Data/Other/"), "../Shots/img.TIF");
    EXPECT_EQ(CPath("sub/../x/f.txt", false).MakeAbsolute("/base"), "/base/x/f.txt");
    EXPECT_EQ(file.MakeAbsolute("/base"), "");
}

TEST(PathTest, ParsesCommandLineArguments) {
    CPath line;
    line.SetPath("\"/opt/my app/vantrel\" /Scan \"C:/my file.tif\" -quiet value /flag", false, true);
    EXPECT_EQ(line.GetFullPath(), "/opt/my app/vantrel");
    ASSERT_EQ(line.GetArgumentCount(), 3);
    const auto* scan = line.GetArgument(0);
    EXPECT_EQ(scan->m_switchChar, '/');
    EXPECT_EQ(scan->m_switchName, "Scan");
    EXPECT_EQ(scan->m_value, "C:/my file.tif");
    EXPECT_EQ(line.GetArgument(1)->m_switchChar, '-');
    EXPECT_EQ(line.GetArgument(1)->m_value, "value");
    EXPECT_EQ(line.GetArgument(2)->m_switchName, "flag");
    EXPECT_EQ(line.GetArgument(2)->m_value, "");

    EXPECT_EQ(line.FindArgument("-SCAN"), 0);
    EXPECT_EQ(line.FindArgument("/-"), -1);
    line.SetArgument("/quiet", "two words");
    line.SetArgument("-new", "1");
    line.RemoveArgument(2);
    EXPECT_EQ(line.GetArgumentText(), "/Scan \"C:/my file.tif\" -quiet \"two words\" -new 1");

    // A value without a switch, a switch followed by a switch, and an unterminated quote.
    CPath other;
    other.SetArgumentText("plain /a /b x /c \"open end");
    ASSERT_EQ(other.GetArgumentCount(), 4);
    EXPECT_EQ(other.GetArgument(0)->m_switchName, "");
    EXPECT_EQ(other.GetArgument(0)->m_value, "plain");
    EXPECT_EQ(other.GetArgument(1)->m_switchName, "a");
    EXPECT_EQ(other.GetArgument(1)->m_value, "");
    EXPECT_EQ(other.GetArgument(2)->m_value, "x");
    EXPECT_EQ(other.GetArgument(3)->m_switchName, "c");
}

TEST(PathTest, FileInformationOfFilesAndFolders) {
    const std::string folder = ::testing::TempDir();
    CPath asFile(folder, false);
    EXPECT_FALSE(asFile.ReadFileInformation()); // a folder gives nothing
    std::time_t time = 1;
    asFile.GetLastWriteTime(time);
    EXPECT_EQ(time, 0);

    const std::string name = folder + "/path-info-" + std::to_string(::getpid()) + ".bin";
    {
        FILE* file = std::fopen(name.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite("12345", 1, 5, file);
        std::fclose(file);
    }
    CPath path(name, false);
    std::uint64_t size = 0;
    EXPECT_TRUE(path.GetFileSize(size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(path.GetLastWriteTime(time));
    EXPECT_NEAR(static_cast<double>(time), static_cast<double>(std::time(nullptr)), 600.0);
    EXPECT_TRUE(path.FileExists());
    EXPECT_TRUE(path.FolderExists());
    std::remove(name.c_str());
    EXPECT_FALSE(path.FileExists());
    EXPECT_EQ(AddTrailingBackslash("a"), "a/");
    EXPECT_EQ(AddTrailingBackslash(""), "");
    EXPECT_EQ(RemoveTrailingSeparator("a/"), "a");
}

} // namespace
