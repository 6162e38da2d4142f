#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "platform/StringConversions.h"
#include "tables/LocationFolders.h"
#include "tasks/LocationManager.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::u16string Wide(const fs::path& path) {
    return Utf8StringToWide(path.string());
}

// A scratch folder with a preferences folder (which holds UserLinks.ini) and two folders
// to remember.
class LocationManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        m_root = fs::temp_directory_path() / "vantrel-location-tests" /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_root);
        fs::create_directories(m_root / "prefs");
        fs::create_directories(m_root / "scans");
        fs::create_directories(m_root / "profiles");
        CFileSpec prefs;
        prefs.SetPath((m_root / "prefs").string());
        SetPrefsFolderSpec(prefs);
        LocationFolders.clear();
    }
    void TearDown() override {
        LocationFolders.clear();
        SetPrefsFolderSpec(CFileSpec());
        fs::remove_all(m_root);
    }
    fs::path Ini() const { return m_root / "prefs" / "UserLinks.ini"; }
    std::u16string Folder(const char* name) const { return Wide(m_root / name) + u"/"; }

    fs::path m_root;
};

TEST_F(LocationManagerTest, RemembersTheFolderOfAPathWhileItExists) {
    CLocationManager manager;
    EXPECT_TRUE(manager.SetLocation(8, Folder("scans") + u"a.tif"));
    EXPECT_EQ(manager.GetLocation(8), Folder("scans"));
    EXPECT_EQ(manager.GetLocation(9), u"");

    // The rule looks at the whole text, parent folders included, so these paths are spelled
    // out rather than built on the scratch folder (whose parents may hold dots).
    struct Case {
        std::u16string path;
        std::u16string remembered;
    };
    const Case cases[] = {
        {u"/data/scans/", u"/data/scans/"},
        {u"/data/scans", u"/data/"}, // no separator at the end: its folder part
        {u"/data/scans/.", u"/data/scans/."},
        {u"/data/scans/..", u"/data/scans/.."},
        {u"/data/scans/x.y/.", u"/data/scans/x.y/"}, // the first dot is not at the end
        {u"/data/ci.run/scans/.", u"/data/ci.run/scans/"}, // nor is it with a dot in a parent
        {u"/data/ci..run/scans/..", u"/data/ci..run/scans/"},
        {u"/data/ci.run/scans/..", u"/data/ci.run/scans/.."}, // the first pair is at the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormaliseLocationPath(c.path), c.remembered) << WideToUtf8String(c.path);
    }

    // A folder that does not exist is refused, and the id forgets its earlier folder.
    EXPECT_FALSE(manager.SetLocation(8, Folder("missing") + u"a.tif"));
    EXPECT_EQ(manager.GetLocation(8), u"");
    EXPECT_EQ(LocationFolders.count(8), 0u);
    // An empty path changes nothing.
    EXPECT_TRUE(manager.SetLocation(13, Folder("profiles")));
    EXPECT_FALSE(manager.SetLocation(13, u""));
    EXPECT_EQ(manager.GetLocation(13), Folder("profiles"));
    // A folder deleted since is offered as empty.
    fs::remove_all(m_root / "profiles");
    EXPECT_EQ(manager.GetLocation(13), u"");
}

TEST_F(LocationManagerTest, FoldersComeBackAfterARestart) {
    WriteFile(Ini(), "[FolderLinks]\r\nScans=/x\r\n[BrowserDialogLocationsSection]\r\n99=" +
                         (m_root / "scans").string() + "/\r\n");
    {
        CLocationManager manager;
        ASSERT_TRUE(manager.SetLocation(14, Folder("scans")));
        ASSERT_TRUE(manager.SetLocation(8, Folder("profiles") + u"b.dng"));
        EXPECT_TRUE(manager.SaveLocations());
    } // destroying the manager empties the table
    EXPECT_TRUE(LocationFolders.empty());
    const std::string scans = (m_root / "scans").string() + "/";
    const std::string profiles = (m_root / "profiles").string() + "/";
    // In id order after the keys already there; other sections stay.
    EXPECT_EQ(ReadFile(Ini()), "[FolderLinks]\r\nScans=/x\r\n[BrowserDialogLocationsSection]\r\n99=" + scans +
                                   "\r\n8=" + profiles + "\r\n14=" + scans + "\r\n");

    CLocationManager manager;
    EXPECT_TRUE(manager.LoadLocations());
    EXPECT_EQ(manager.GetLocation(8), Folder("profiles"));
    EXPECT_EQ(manager.GetLocation(14), Folder("scans"));
    EXPECT_EQ(manager.GetLocation(99), Folder("scans"));
}

TEST_F(LocationManagerTest, LoadingTakesTheFirstKeyOfAnIdAndOnlyExistingFolders) {
    const std::string scans = (m_root / "scans").string();
    const std::string profiles = (m_root / "profiles").string();
    WriteFile(Ini(), "[BrowserDialogLocationsSection]\r\n07=" + scans + "/a.tif\r\n7=" + profiles +
                         "/\r\n20=" + (m_root / "missing").string() + "/\r\n21=\r\n4294967295=" + profiles +
                         "/\r\n");
    CLocationManager manager;
    ASSERT_TRUE(manager.SetLocation(3, Folder("scans")));
    EXPECT_TRUE(manager.LoadLocations());
    EXPECT_EQ(manager.GetLocation(7), Folder("scans"));
    EXPECT_EQ(manager.GetLocation(3), u""); // replaced by the file's table
    EXPECT_EQ(LocationFolders.count(20), 0u);
    EXPECT_EQ(LocationFolders.count(21), 0u);
    EXPECT_EQ(manager.GetLocation(4294967295u), Folder("profiles"));
}

TEST_F(LocationManagerTest, NothingIsWrittenOrReadWithoutFoldersOrPreferences) {
    WriteFile(Ini(), "[BrowserDialogLocationsSection]\r\n5=/nowhere/\r\n");
    const auto before = fs::last_write_time(Ini());
    CLocationManager manager;
    EXPECT_FALSE(manager.SaveLocations());
    EXPECT_EQ(ReadFile(Ini()), "[BrowserDialogLocationsSection]\r\n5=/nowhere/\r\n");
    EXPECT_EQ(fs::last_write_time(Ini()), before);

    ASSERT_TRUE(manager.SetLocation(2, Folder("scans")));
    SetPrefsFolderSpec(CFileSpec());
    EXPECT_FALSE(manager.SaveLocations());
    EXPECT_FALSE(manager.LoadLocations());
    EXPECT_EQ(manager.GetLocation(2), Folder("scans"));
}

TEST_F(LocationManagerTest, DamagedFileKeepsTheFoldersRemembered) {
    CLocationManager manager;
    ASSERT_TRUE(manager.SetLocation(2, Folder("scans")));
    for (const std::string& bytes :
         {std::string("\0\xff\xfe[Brow\r\n=\r\n[]]]\n", 18), std::string("[x\n7"), std::string()}) {
        WriteFile(Ini(), bytes);
        EXPECT_TRUE(manager.LoadLocations());
        EXPECT_EQ(manager.GetLocation(2), Folder("scans"));
    }
}

} // namespace
