// The XML key store and the user folders found through it and the XDG conventions. Each
// test gets its own configuration, data and home folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Registry.h"
#include "core/ShellFolders.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        for (const char* sub : {"config", "data", "home"})
            std::filesystem::create_directories(m_root + "/" + sub);
        Set("XDG_CONFIG_HOME", m_root + "/config");
        Set("XDG_DATA_HOME", m_root + "/data");
        Set("HOME", m_root + "/home");
        Set("XDG_PICTURES_DIR", "");
        unsetenv("XDG_PICTURES_DIR");
        SetMachineRegistryPath(m_root + "/machine.xml");
    }
    void TearDown() override {
        SetMachineRegistryPath("");
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second.first)
                setenv(it->first.c_str(), it->second.second.c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
        std::filesystem::remove_all(m_root);
    }
    void Set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, std::make_pair(old != nullptr, std::string(old ? old : "")));
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::string UserStore() const { return m_root + "/config/Vantrel/Registry.xml"; }

    std::string m_root;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

TEST_F(RegistryTest, WrittenValuesReadBackAndTheStoreHasItsLayout) {
    EXPECT_EQ(GetRegistryStorePath(eRegistryCurrentUser), UserStore());
    ASSERT_TRUE(WriteRegistryString("Software\\Torvenmark\\Vantrel", eRegistryCurrentUser, "Folder",
                                    u"/home/u/Bilder \u00DC"));
    ASSERT_TRUE(WriteRegistryString("software\\TORVENMARK\\vantrel\\", eRegistryCurrentUser, "", u"default"));
    ASSERT_TRUE(
        WriteRegistryString("Software\\Torvenmark\\Vantrel", eRegistryCurrentUser, "folder", u"a<&>b"));

    EXPECT_EQ(ReadFile(UserStore()),
              "<?xml version=\"1.0\"?>\n"
              "<registry>\n"
              "  <key name=\"Software\">\n"
              "    <key name=\"Torvenmark\">\n"
              "      <key name=\"Vantrel\">\n"
              "        <value name=\"Folder\" type=\"REG_SZ\">a&lt;&amp;&gt;b</value>\n"
              "        <value name=\"\" type=\"REG_SZ\">default</value>\n"
              "      </key>\n"
              "    </key>\n"
              "  </key>\n"
              "</registry>\n");

    std::u16string value = u"stale";
    EXPECT_TRUE(ReadRegistryString(eRegistryCurrentUser, "SOFTWARE\\Torvenmark\\Vantrel", value, "FOLDER"));
    EXPECT_EQ(value, u"a<&>b");
    EXPECT_TRUE(ReadRegistryString(eRegistryCurrentUser, "Software\\Torvenmark\\Vantrel", value, ""));
    EXPECT_EQ(value, u"default");
    EXPECT_FALSE(ReadRegistryString(eRegistryCurrentUser, "Software\\Torvenmark\\Vantrel", value, "Other"));
    EXPECT_EQ(value, u"");
    EXPECT_FALSE(ReadRegistryString(eRegistryLocalMachine, "Software\\Torvenmark\\Vantrel", value, ""));
    EXPECT_TRUE(RegistryKeyExists(eRegistryCurrentUser, "Software\\Torvenmark"));
    EXPECT_FALSE(RegistryKeyExists(eRegistryCurrentUser, "Software\\Other"));
}

TEST_F(RegistryTest, DamagedStoreIsNeitherReadNorOverwritten) {
    std::filesystem::create_directories(m_root + "/config/Vantrel");
    const std::string damaged = "<registry><key name=\"Software\">";
    std::ofstream(UserStore()) << damaged;
    std::u16string value;
    EXPECT_FALSE(ReadRegistryString(eRegistryCurrentUser, "Software", value, ""));
    EXPECT_FALSE(WriteRegistryString("Software", eRegistryCurrentUser, "x", u"y"));
    EXPECT_EQ(ReadFile(UserStore()), damaged);
}

TEST_F(RegistryTest, FileExtensionsAreRegisteredInTheUsersClasses) {
    EXPECT_FALSE(RegisterFileExtension(u"ruv", u"", u"Raw scan"));
    ASSERT_TRUE(RegisterFileExtension(u"ruv", u"Vantrel.Ruvo", u"Raw scan file"));
    std::u16string value;
    EXPECT_TRUE(ReadRegistryString(eRegistryClassesRoot, ".ruv", value, ""));
    EXPECT_EQ(value, u"Vantrel.Ruvo");
    EXPECT_TRUE(ReadRegistryString(eRegistryCurrentUser, "Software\\Classes\\Vantrel.Ruvo", value, ""));
    EXPECT_EQ(value, u"Raw scan file");

    // The machine's classes answer what the user's do not hold.
    std::ofstream(m_root + "/machine.xml") << "<registry><key name=\"SOFTWARE\"><key name=\"Classes\">"
                                              "<key name=\".tif\"><value name=\"\">TIFF</value></key>"
                                              "</key></key></registry>";
    EXPECT_TRUE(ReadRegistryString(eRegistryClassesRoot, ".TIF", value, ""));
    EXPECT_EQ(value, u"TIFF");
}

TEST_F(RegistryTest, ShellFoldersComeFromTheStoreOrTheXdgFolders) {
    const std::string pictures = m_root + "/home/Bilder";
    std::filesystem::create_directories(pictures);
    // No pictures folder known: the scratchpad lies in the home folder.
    EXPECT_EQ(GetShellFolder(u"My Pictures"), u"");
    EXPECT_EQ(GetScratchpadFolder(), std::filesystem::path(m_root + "/home/Scratchpad/").u16string());

    std::filesystem::create_directories(m_root + "/config");
    std::ofstream(m_root + "/config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                        "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    EXPECT_EQ(GetShellFolder(u"My Pictures"), std::filesystem::path(pictures).u16string());
    EXPECT_EQ(GetScratchpadFolder(), std::filesystem::path(pictures + "/Scratchpad/").u16string());

    // A stored folder that does not exist gives way to the XDG one; the variable wins over the file.
    ASSERT_TRUE(WriteRegistryString(kShellFolders, eRegistryCurrentUser, "My Pictures", u"/nowhere/at/all"));
    const std::string other = m_root + "/other";
    std::filesystem::create_directories(other);
    Set("XDG_PICTURES_DIR", other);
    EXPECT_EQ(GetShellFolder(u"My Pictures"), std::filesystem::path(other).u16string());
    ASSERT_TRUE(WriteRegistryString(kShellFolders, eRegistryCurrentUser, "My Pictures",
                                    std::filesystem::path(pictures).u16string()));
    EXPECT_EQ(GetShellFolder(u"My Pictures"), std::filesystem::path(pictures).u16string());
}

TEST_F(RegistryTest, AStoredFolderThatIsGoneGivesWayToTheExpandedUnexpandedForm) {
    constexpr const char* kUserShellFolders =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const std::string scans = m_root + "/home/Scans 100%";
    std::filesystem::create_directories(scans);
    ASSERT_TRUE(WriteRegistryString(kShellFolders, eRegistryCurrentUser, "My Pictures", u"/nowhere/at/all"));
    struct Case {
        const char16_t* stored;
        std::string expected; // empty: no folder, and no XDG folder either
    } cases[] = {
        {u"%HOME%/Scans 100%", scans},                   // a trailing % is text
        {u"%VANTREL_NOT_SET%/Scans 100%", ""},           // an unset name stays as written
        {u"%HOME%/Missing", ""},                          // the expanded folder must exist
        {u"", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteRegistryString(kUserShellFolders, eRegistryCurrentUser, "My Pictures", c.stored));
        EXPECT_EQ(GetShellFolder(u"My Pictures"), std::filesystem::path(c.expected).u16string())
            << std::filesystem::path(c.stored).string();
    }
    // The scratchpad follows the pictures folder found that way.
    ASSERT_TRUE(WriteRegistryString(kUserShellFolders, eRegistryCurrentUser, "My Pictures", u"%HOME%/Scans 100%"));
    EXPECT_EQ(GetScratchpadFolder(), std::filesystem::path(scans + "/Scratchpad/").u16string());
}

TEST_F(RegistryTest, AppDataFolderAndItsRepair) {
    EXPECT_EQ(GetAppDataFolder(), std::filesystem::path(m_root + "/data").u16string());

    // An empty stored value with the session's folder set: that folder, no repair.
    ASSERT_TRUE(WriteRegistryString(kShellFolders, eRegistryCurrentUser, "AppData", u""));
    EXPECT_EQ(GetAppDataFolder(), std::filesystem::path(m_root + "/data").u16string());
    std::u16string stored = u"x";
    EXPECT_TRUE(ReadRegistryString(eRegistryCurrentUser, kShellFolders, stored, "AppData"));
    EXPECT_EQ(stored, u"");

    // Without it, the folder below the home folder, which repairs the empty value.
    unsetenv("XDG_DATA_HOME");
    const std::string fallback = m_root + "/home/.local/share";
    std::filesystem::create_directories(fallback);
    EXPECT_EQ(GetAppDataFolder(), std::filesystem::path(fallback).u16string());
    EXPECT_TRUE(ReadRegistryString(eRegistryCurrentUser, kShellFolders, stored, "AppData"));
    EXPECT_EQ(stored, std::filesystem::path(fallback).u16string());
    EXPECT_EQ(GetAppDataFolder(), std::filesystem::path(fallback).u16string());
}

TEST_F(RegistryTest, StoredFacts) {
    std::u16string company;
    EXPECT_FALSE(GetDefaultCompanyName(company));
    ASSERT_TRUE(WriteRegistryString("Software\\Microsoft\\MS Setup (ACME)\\User Info", eRegistryCurrentUser,
                                    "DefCompany", u"QUORAX A/S"));
    EXPECT_TRUE(GetDefaultCompanyName(company));
    EXPECT_EQ(company, u"Torvenmark A/S");

    EXPECT_EQ(GetStartupFolder(), std::filesystem::path(m_root + "/config/autostart").u16string());
    EXPECT_FALSE(IsImageHostInstalled());
    EXPECT_EQ(GetImageHostPath(), u"");
    EXPECT_FALSE(IsCustomAppearanceScheme());
    ASSERT_TRUE(WriteRegistryString("Control Panel\\Appearance", eRegistryCurrentUser, "Current",
                                    u"Windows Standard"));
    EXPECT_FALSE(IsCustomAppearanceScheme());
    ASSERT_TRUE(WriteRegistryString("Control Panel\\Appearance", eRegistryCurrentUser, "Current", u"Dark"));
    EXPECT_TRUE(IsCustomAppearanceScheme());
}

// Without a system folder there is no drivers folder and nothing is installed in it; with one,
// the drivers folder lies below it and a QuickTime folder there counts as installed.
TEST_F(RegistryTest, DriversFolderAndQuickTimeFollowTheSystemFolder) {
    EXPECT_EQ(GetDriversFolder(), u"");
    EXPECT_FALSE(IsQuickTimeInstalled());
    const std::string system = m_root + "/windows/system32";
    std::filesystem::create_directories(system);
    SetSystemFolder(std::filesystem::path(system).u16string());
    EXPECT_EQ(GetDriversFolder(), std::filesystem::path(system + "/Drivers/").u16string());
    EXPECT_FALSE(IsQuickTimeInstalled());
    std::filesystem::create_directories(system + "/QuickTime");
    EXPECT_TRUE(IsQuickTimeInstalled());
    SetSystemFolder(u"");
    EXPECT_EQ(GetDriversFolder(), u"");
    EXPECT_FALSE(IsQuickTimeInstalled());
}

} // namespace
