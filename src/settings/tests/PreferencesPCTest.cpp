// The desktop preferences object: which file it loads, the version check, the files it
// writes, the machine's defaults, and UserLinks.ini with its folder links and image lists.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ScratchFolders.h"
#include "core/KeyCoderPC.h"
#include "core/Stream.h"
#include "core/StreamPC.h"
#include "platform/StringConversions.h"
#include "film/FrameManager.h"
#include "settings/MessageFactory.h"
#include "settings/PreferencesPC.h"

namespace {

using namespace scratch;

std::string BinaryBytes(CPreferences& preferences) {
    std::unique_ptr<CStream> stream(CStreamPC::CreateMemoryStream(4096));
    preferences.WriteToStream(stream.get());
    std::string bytes(static_cast<std::size_t>(stream->GetLength()), '\0');
    stream->Seek(0);
    stream->Read(bytes.data(), stream->GetLength());
    return bytes;
}

class RecordingFeedback : public CPreferencesFeedback {
public:
    void Beep() override { ++beeps; }
    void ShowStartupStatus(const std::u16string& text, int milliseconds) override {
        messages.push_back(WideToUtf8String(text));
        lastMilliseconds = milliseconds;
    }
    int beeps = 0;
    int lastMilliseconds = 0;
    std::vector<std::string> messages;
};

// The [section] of an ini text, one entry per line, without line ends.
std::vector<std::string> Section(const std::string& text, const std::string& name) {
    std::vector<std::string> lines;
    bool inside = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        if (!line.empty() && line.front() == '[') {
            inside = line == "[" + name + "]";
            continue;
        }
        if (inside && !line.empty())
            lines.push_back(line);
    }
    return lines;
}

class PreferencesFilesTest : public ScratchFoldersTest {
protected:
    void SetUp() override {
        ScratchFoldersTest::SetUp();
        fs::create_directories(m_root / "icc");
        SetColorProfileFolders({(m_root / "icc").string()});
        SetPreferencesFeedback(&m_feedback);
    }
    void TearDown() override {
        SetPreferencesFeedback(nullptr);
        SetColorProfileFolders({});
        ScratchFoldersTest::TearDown();
    }

    // The icon size travels in both forms.
    void WriteBinaryPrefs(std::int32_t iconSize, std::uint8_t version = 37) {
        CPreferences record;
        record.SetIconSize(iconSize);
        std::string bytes = BinaryBytes(record);
        bytes[0] = static_cast<char>(version);
        WriteFile(Prefs() / "Pref.prf", bytes);
    }
    void WriteKeyedPrefs(std::int32_t iconSize, const std::string& copyright = "", int version = 37) {
        CPreferences record;
        record.SetIconSize(iconSize);
        record.SetCopyright(copyright);
        {
            CKeyCoderPC coder((Prefs() / "Pref.xml").string(), false);
            record.Encode(&coder);
        }
        std::string text = ReadFile(Prefs() / "Pref.xml");
        const std::string stored = "<key>streamableVersion</key>\n    <integer>37</integer>";
        const std::size_t at = text.find(stored);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, stored.size(),
                     "<key>streamableVersion</key>\n    <integer>" + std::to_string(version) + "</integer>");
        WriteFile(Prefs() / "Pref.xml", text);
    }
    std::string UserLinks() const { return ReadFile(Prefs() / "UserLinks.ini"); }

    RecordingFeedback m_feedback;
};

TEST_F(PreferencesFilesTest, KeyedFileIsReadFirstAndTheBinaryOneOnlyWithoutIt) {
    WriteBinaryPrefs(11);
    WriteKeyedPrefs(22, "QUORAX A/S");
    {
        CPreferencesPC preferences;
        EXPECT_EQ(preferences.GetIconSize(), 22);
        EXPECT_STREQ(preferences.GetCopyright(), "Torvenmark A/S");
        EXPECT_FALSE(preferences.IsKeepingNewerFiles());
    }
    // A damaged keyed file, and one without "streamableVersion", fall back to Pref.prf.
    for (const std::string& keyed : {std::string("<plist><dict><key>IconSize"),
                                     std::string("<plist version=\"1.0\">\n<dict>\n<key>IconSize</key>\n"
                                                 "<integer>33</integer>\n</dict>\n</plist>\n")}) {
        WriteFile(Prefs() / "Pref.xml", keyed);
        CPreferencesPC preferences;
        EXPECT_EQ(preferences.GetIconSize(), 11);
    }
    EXPECT_EQ(m_feedback.beeps, 0);
}

TEST_F(PreferencesFilesTest, FirstStartWritesDefaultsAndTheLinksFile) {
    {
        CPreferencesPC preferences;
        std::string name;
        bool user = true;
        preferences.GetCurrentSetup(name, user);
        EXPECT_EQ(name, "KVOLTUP_DEFAULT_NONAME_SETUP");
        EXPECT_FALSE(user);
        ASSERT_TRUE(fs::exists(Prefs() / "Pref.prf"));
        // The file holds exactly what the object writes.
        EXPECT_EQ(ReadFile(Prefs() / "Pref.prf"), BinaryBytes(preferences));
        EXPECT_FALSE(fs::exists(Prefs() / "Pref.xml"));

        const std::string prefs = Prefs().string() + "/";
        EXPECT_EQ(Section(UserLinks(), "Links"),
                  (std::vector<std::string>{"BatchPresetsRootFolder=" + prefs + "Batch Presets/",
                                            "DeviceRootFolder=" + prefs + "Devices/",
                                            "SettingsRootFolder=" + (m_root / "app").string() + "/Settings/",
                                            "PrefsRootFolder=" + prefs}));
        EXPECT_TRUE(preferences.GetCropMaskTransparency());
        EXPECT_EQ(preferences.GetDeviceRootFolder(), prefs + "Devices/");
    }
    EXPECT_EQ(Section(UserLinks(), "Misc"), std::vector<std::string>{"CropMaskTransperency=1"});
}

TEST_F(PreferencesFilesTest, WritingStoresAllThreeFilesFromTheObject) {
    SetFrameManager(new CFrameManager(FolderSpec(Prefs())));
    {
        CPreferencesPC preferences;
        preferences.SetIconSize(77);
        preferences.SetCopyright("Studio North");
        preferences.WritePreferenceFiles();
        EXPECT_EQ(ReadFile(Prefs() / "Pref.prf"), BinaryBytes(preferences));
        std::unique_ptr<CStream> frames(CStreamPC::CreateMemoryStream(4096));
        GetFrameManager()->WriteToStream(frames.get());
        std::string frameBytes(static_cast<std::size_t>(frames->GetLength()), '\0');
        frames->Seek(0);
        frames->Read(frameBytes.data(), frames->GetLength());
        EXPECT_EQ(ReadFile(Prefs() / "FramesPref.prf"), frameBytes);
        EXPECT_TRUE(fs::exists(Prefs() / "Pref.xml"));
        // Every preference file is private to its owner, whatever the process's mask lets
        // through.
        for (const char* name : {"Pref.prf", "FramesPref.prf", "Pref.xml"}) {
            EXPECT_EQ(fs::status(Prefs() / name).permissions(), fs::perms::owner_read | fs::perms::owner_write)
                << name;
        }
    }
    delete GetFrameManager();
    SetFrameManager(nullptr);

    fs::remove(Prefs() / "Pref.prf");
    CPreferencesPC reloaded;
    EXPECT_EQ(reloaded.GetIconSize(), 77);
    EXPECT_STREQ(reloaded.GetCopyright(), "Studio North");
    EXPECT_FALSE(fs::exists(Prefs() / "Pref.prf"));
}

TEST_F(PreferencesFilesTest, FilesAreWrittenInTheirOrderAndEachReplacedWhole) {
    SetFrameManager(new CFrameManager(FolderSpec(Prefs())));
    CPreferencesPC preferences;
    WriteKeyedPrefs(5);
    // Every file arrives by a rename of a completely written new file; the kernel reports the
    // names in the order they arrive.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, Prefs().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    preferences.WritePreferenceFiles();
    std::vector<std::string> arrived;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t length; (length = read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0)
                arrived.push_back(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    delete GetFrameManager();
    SetFrameManager(nullptr);
    EXPECT_EQ(arrived, (std::vector<std::string>{"FramesPref.prf", "Pref.prf", "Pref.xml"}));
}

TEST_F(PreferencesFilesTest, NewerFilesStayOnDiskAndTheRunUsesDefaults) {
    WriteBinaryPrefs(11, 38);
    const std::string binary = ReadFile(Prefs() / "Pref.prf");
    {
        CPreferencesPC preferences;
        EXPECT_TRUE(preferences.IsKeepingNewerFiles());
        EXPECT_EQ(preferences.GetIconSize(), CPreferences().GetIconSize());
        std::string name;
        bool user = true;
        preferences.GetCurrentSetup(name, user);
        EXPECT_EQ(name, "KVOLTUP_DEFAULT_NONAME_SETUP");
        EXPECT_EQ(m_feedback.beeps, 1);
        ASSERT_EQ(m_feedback.messages.size(), 1u);
        EXPECT_NE(m_feedback.messages[0].find("newer version"), std::string::npos);
        EXPECT_EQ(m_feedback.lastMilliseconds, 2000);
        preferences.WritePreferenceFiles();
    }
    EXPECT_EQ(ReadFile(Prefs() / "Pref.prf"), binary);
    EXPECT_FALSE(fs::exists(Prefs() / "Pref.xml"));

    WriteKeyedPrefs(22, "", 38);
    const std::string keyed = ReadFile(Prefs() / "Pref.xml");
    {
        CPreferencesPC preferences;
        EXPECT_TRUE(preferences.IsKeepingNewerFiles());
        EXPECT_EQ(preferences.GetIconSize(), CPreferences().GetIconSize());
        preferences.WritePreferenceFiles();
    }
    EXPECT_EQ(ReadFile(Prefs() / "Pref.xml"), keyed);
    EXPECT_EQ(ReadFile(Prefs() / "Pref.prf"), binary);
}

TEST_F(PreferencesFilesTest, DefaultOutputProfileNames) {
    CPreferencesPC preferences;
    EXPECT_EQ(preferences.GetDefaultOutProfileSpec(2).GetName(), "Torvenmark 330Skel 30K75");
    EXPECT_EQ(preferences.GetDefaultOutProfileSpec(3).GetName(), "Torvenmark Gray");
    EXPECT_EQ(preferences.GetDefaultOutProfileSpec(1).GetName(), "Adobe RGB (1998)");
    EXPECT_EQ(preferences.GetDefaultOutProfileSpec(0).GetName(), "");
    EXPECT_EQ(preferences.GetDefaultOutProfileSpec(4).GetName(), "");
    CFileSpec named;
    named.SetName("Press.icc");
    preferences.SetDefaultOutProfile(2, named);
    EXPECT_EQ(preferences.GetDefaultOutProfileSpec(2).GetName(), "Press.icc");
    EXPECT_FALSE(FindSrgbProfile());
}

TEST_F(PreferencesFilesTest, AdobeRgbProfileIsConfirmedByTheColourEngine) {
    // The first candidate is no profile at all; the third is a real one, with its extension
    // in upper case.
    WriteFile(m_root / "icc" / "Adobe RGB (1998).icc", "not a profile");
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(profile, (m_root / "icc" / "AdobeRGB1998.icc").c_str()));
    ASSERT_TRUE(cmsSaveProfileToFile(profile, (m_root / "icc" / "sRGB Color Space Profile.icc").c_str()));
    cmsCloseProfile(profile);

    CPreferencesPC preferences;
    EXPECT_EQ(preferences.GetDefaultOutProfileSpec(1).GetName(), "AdobeRGB1998");
    CFileSpec spec;
    ASSERT_TRUE(FindAdobeRgbProfile(&spec));
    EXPECT_EQ(spec.GetFullPath(), (m_root / "icc" / "AdobeRGB1998.icc").string());
    ASSERT_TRUE(FindSrgbProfile(&spec));
    EXPECT_EQ(spec.GetName(), "sRGB Color Space Profile.icc");
}

TEST_F(PreferencesFilesTest, AdobeRgbProfileUnderItsLinuxName) {
    // A folder holding only the free Adobe-RGB-compatible profile gives the RGB default that
    // name; a profile under one of the other names comes first.
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(profile, (m_root / "icc" / "compatibleWithAdobeRGB1998.icc").c_str()));
    {
        CPreferencesPC preferences;
        EXPECT_EQ(preferences.GetDefaultOutProfileSpec(1).GetName(), "compatibleWithAdobeRGB1998");
    }
    ASSERT_TRUE(cmsSaveProfileToFile(profile, (m_root / "icc" / "AdobeRGB1998.icm").c_str()));
    cmsCloseProfile(profile);
    SetColorProfileFolders({(m_root / "icc").string()});
    CFileSpec spec;
    ASSERT_TRUE(FindAdobeRgbProfile(&spec));
    EXPECT_EQ(spec.GetName(), "AdobeRGB1998.icm");
}

TEST_F(PreferencesFilesTest, SrgbProfileUnderItsLinuxName) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(profile, (m_root / "icc" / "sRGB.icc").c_str()));
    SetColorProfileFolders({(m_root / "icc").string()});
    CFileSpec spec;
    ASSERT_TRUE(FindSrgbProfile(&spec));
    EXPECT_EQ(spec.GetName(), "sRGB.icc");
    // A profile under one of the other names comes first.
    ASSERT_TRUE(cmsSaveProfileToFile(profile, (m_root / "icc" / "sRGB Color Space Profile.icc").c_str()));
    cmsCloseProfile(profile);
    SetColorProfileFolders({(m_root / "icc").string()});
    ASSERT_TRUE(FindSrgbProfile(&spec));
    EXPECT_EQ(spec.GetName(), "sRGB Color Space Profile.icc");
}

TEST_F(PreferencesFilesTest, UserLinksPathNeedsThePreferencesFolder) {
    EXPECT_EQ(BuildUserLinksIniPath(), Prefs().string() + "/UserLinks.ini");
    EXPECT_EQ(BuildUserLinksIniPathIfReady(), "");
    {
        CPreferencesPC preferences;
        SetAppPreferences(&preferences);
        EXPECT_EQ(BuildUserLinksIniPathIfReady(), Prefs().string() + "/UserLinks.ini");
    }
    EXPECT_EQ(GetAppPreferences(), nullptr);
    SetPrefsFolderSpec(CFileSpec());
    EXPECT_EQ(BuildUserLinksIniPath(), "");
}

class ImageLocationsTest : public PreferencesFilesTest {
protected:
    std::string Recent(int number) { return Folder(std::string("r").append(std::to_string(number))); }
    std::string Folder(const std::string& name) {
        const fs::path path = m_root / "images" / name;
        fs::create_directories(path);
        return path.string();
    }
};

TEST_F(ImageLocationsTest, ASixthRecentFolderPushesOutTheOldest) {
    {
        CPreferencesPC preferences;
        for (int i = 1; i <= 6; ++i)
            EXPECT_TRUE(preferences.AddRecentImageLocation(Recent(i), false));
        EXPECT_EQ(preferences.GetRecentImageLocations(false).front(), Folder("r2"));
        EXPECT_FALSE(preferences.IsRecentImageLocation(Folder("r1"), false));
        EXPECT_TRUE(preferences.AddRecentImageLocation(Folder("hw"), true));
        EXPECT_EQ(preferences.GetRecentHWImageLocationCount(), 1);
    }
    std::vector<std::string> expected;
    for (int i = 2; i <= 6; ++i)
        expected.push_back(std::string("Loc").append(std::to_string(i - 2)).append("=").append(Recent(i)));
    EXPECT_EQ(Section(UserLinks(), "RecentImageLocation"), expected);
    EXPECT_EQ(Section(UserLinks(), "RecentHWImageLocation"),
              std::vector<std::string>{"Loc0=" + Folder("hw")});

    CPreferencesPC reloaded;
    EXPECT_EQ(reloaded.GetRecentImageLocations(false).size(), 5u);
    EXPECT_TRUE(reloaded.IsRecentImageLocation(Folder("r6"), false));
    EXPECT_TRUE(reloaded.IsRecentImageLocation(Folder("hw"), true));
    EXPECT_FALSE(reloaded.IsRecentImageLocation(Folder("hw"), false));
}

TEST_F(ImageLocationsTest, RemovedFavoritesDoNotReturn) {
    {
        CPreferencesPC preferences;
        for (const char* name : {"f1", "f2", "f3"})
            EXPECT_TRUE(preferences.AddFavoriteImageLocation(Folder(name), false));
        EXPECT_TRUE(preferences.AddFavoriteImageLocation(Folder("h1"), true));
    }
    {
        CPreferencesPC preferences;
        EXPECT_EQ(preferences.GetFavoriteImageLocationCount(false), 3);
        EXPECT_TRUE(preferences.RemoveFavoriteImageLocation(Folder("f1"), false));
        EXPECT_TRUE(preferences.RemoveFavoriteImageLocation(Folder("f3"), false));
        EXPECT_FALSE(preferences.RemoveFavoriteImageLocation(Folder("f3"), false));
        EXPECT_TRUE(preferences.RemoveFavoriteImageLocation(Folder("h1"), true));
    }
    EXPECT_EQ(Section(UserLinks(), "FavoriteImageLocation"),
              std::vector<std::string>{"Loc0=" + Folder("f2")});
    EXPECT_TRUE(Section(UserLinks(), "FavoriteHWImageLocation").empty());
    CPreferencesPC preferences;
    EXPECT_EQ(preferences.GetFavoriteImageLocations(false), std::vector<std::string>{Folder("f2")});
    EXPECT_EQ(preferences.GetFavoriteImageLocationCount(true), 0);
}

TEST_F(ImageLocationsTest, FoldersCompareWithoutCaseAndMustExist) {
    CPreferencesPC preferences;
    const std::string folder = Folder("Shoot");
    EXPECT_TRUE(preferences.AddFavoriteImageLocation(folder, false));
    std::string other = folder;
    other.replace(other.size() - 5, 5, "SHOOT");
    EXPECT_FALSE(preferences.AddFavoriteImageLocation(other, false));
    EXPECT_EQ(CPreferencesPC::FindImageLocation(other, preferences.GetFavoriteImageLocations(false)), 0);
    EXPECT_EQ(CPreferencesPC::FindImageLocation(folder, {}), -1);
    EXPECT_FALSE(preferences.AddRecentImageLocation((m_root / "missing").string(), false));
    EXPECT_FALSE(preferences.RemoveRecentImageLocation(folder, false));
    EXPECT_TRUE(preferences.IsFavoriteImageLocation(folder, false));
    fs::remove_all(folder);
    EXPECT_FALSE(preferences.IsFavoriteImageLocation(folder, false));
}

TEST_F(ImageLocationsTest, LinksFromTheFileAndTheirFallbacks) {
    const std::string prefs = Prefs().string() + "/";
    const std::string batch = Folder("batch");
    const struct {
        std::string device;
        std::string expected;
    } cases[] = {
        {Folder("devices"), Folder("devices") + "/"},
        // Not made yet, but the folder holding it exists.
        {(m_root / "images" / "later").string() + "/", (m_root / "images" / "later").string() + "/"},
        {(m_root / "nowhere" / "later").string(), prefs + "Devices/"},
        {"", prefs + "Devices/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        WriteFile(Prefs() / "UserLinks.ini", "[Links]\r\nBatchPresetsRootFolder=" + batch +
                                                 "\r\nDeviceRootFolder=" + c.device +
                                                 "\r\nSettingsRootFolder=/no/such/folder\r\n"
                                                 "[Misc]\r\nCropMaskTransperency=0\r\n"
                                                 "[DefaultHWImageLocation]\r\nDefaultHWImageLocationKey=" +
                                                 batch + "\r\n");
        {
            CPreferencesPC preferences;
            EXPECT_EQ(preferences.GetDeviceRootFolder(), c.expected);
            EXPECT_EQ(preferences.GetBatchPresetsRootFolder(), batch + "/");
            EXPECT_EQ(preferences.GetSettingsRootFolder(), (m_root / "app").string() + "/Settings/");
            EXPECT_EQ(preferences.GetPrefsRootFolder(), prefs);
            EXPECT_FALSE(preferences.GetCropMaskTransparency());
            EXPECT_EQ(preferences.GetDefaultHWImageLocationSpec().GetFullPath(), batch);
        }
        // Shut-down writes the default links back; a device folder that exists is kept.
        const std::vector<std::string> links = Section(UserLinks(), "Links");
        ASSERT_EQ(links.size(), 4u);
        EXPECT_EQ(links[0], "BatchPresetsRootFolder=" + prefs + "Batch Presets/");
        EXPECT_EQ(links[2], "SettingsRootFolder=" + (m_root / "app").string() + "/Settings/");
        if (c.device == Folder("devices"))
            EXPECT_EQ(links[1], "DeviceRootFolder=" + c.expected);
        else
            EXPECT_EQ(links[1], "DeviceRootFolder=" + prefs + "Devices/");
        EXPECT_EQ(Section(UserLinks(), "Misc"), std::vector<std::string>{"CropMaskTransperency=0"});
    }
}

TEST_F(ImageLocationsTest, TheDeviceFolderTakesTheCataloguesName) {
    // A language pack names the device folder; the setups and batch presets keep their names.
    class CGermanFactory : public CMessageFactory {
    public:
        int ShowError(const std::string&) override { return 0; }
        bool AskYesNo(const std::string&) override { return false; }
        CProgress* CreateProgress() override { return nullptr; }
        std::u16string GetMessageW(std::int16_t section, int number) override {
            return section == 6 && number == 1 ? u"Ger\u00E4te" : u"";
        }
    } factory;
    const std::string prefs = Prefs().string() + "/";
    WriteFile(Prefs() / "UserLinks.ini", "[Links]\r\nBatchPresetsRootFolder=\r\nDeviceRootFolder=\r\n"
                                         "SettingsRootFolder=\r\n");
    SetMessageFactory(&factory);
    {
        CPreferencesPC preferences;
        EXPECT_EQ(preferences.GetDeviceRootFolder(), prefs + "Ger\xC3\xA4te/");
        EXPECT_EQ(preferences.GetSettingsRootFolder(), (m_root / "app").string() + "/Settings/");
        EXPECT_EQ(preferences.GetBatchPresetsRootFolder(), prefs + "Batch Presets/");
    }
    SetMessageFactory(nullptr);
}

TEST_F(ImageLocationsTest, FileLoadsInPythonConfigparser) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not installed";
    {
        CPreferencesPC preferences;
        for (int i = 1; i <= 6; ++i)
            preferences.AddRecentImageLocation(Recent(i), false);
        preferences.AddFavoriteImageLocation(Folder("fav"), true);
    }
    const std::string script =
        "import configparser, sys\n"
        "c = configparser.ConfigParser(strict=False, interpolation=None)\n"
        "c.optionxform = str\n"
        "c.read(sys.argv[1], encoding='utf-8')\n"
        "r = c['RecentImageLocation']\n"
        "assert list(r.keys()) == ['Loc0', 'Loc1', 'Loc2', 'Loc3', 'Loc4'], list(r.keys())\n"
        "assert r['Loc0'].endswith('/r2') and r['Loc4'].endswith('/r6')\n"
        "assert list(c['Links'].keys()) == ['BatchPresetsRootFolder', 'DeviceRootFolder', "
        "'SettingsRootFolder', 'PrefsRootFolder']\n"
        "assert c['FavoriteHWImageLocation']['Loc0'].endswith('/fav')\n";
    WriteFile(m_root / "check.py", script);
    const std::string command =
        "python3 '" + (m_root / "check.py").string() + "' '" + (Prefs() / "UserLinks.ini").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace

TEST_F(ImageLocationsTest, StoredLocationsThatAreNotUtf8TooLongOrNoFoldersAreDropped) {
    { CPreferencesPC preferences; } // writes the file with its sections
    const std::string good = Folder("good");
    // Each of these exists on disk, so only its form rules it out.
    const std::string latin1 = (m_root / "images").string() + "/caf\xE9";
    fs::create_directories(latin1);
    std::string deep = (m_root / "images").string();
    while (deep.size() <= 270)
        deep += "/" + std::string(40, 'd');
    fs::create_directories(deep);
    const std::string file = (m_root / "images" / "plain.txt").string();
    std::ofstream(file) << "x";
    {
        std::ofstream ini(Prefs() / "UserLinks.ini", std::ios::app);
        ini << "[FavoriteImageLocation]\nLoc0=" << latin1 << "\nLoc1=" << deep << "\nLoc2=" << file
            << "\nLoc3=" << good << "\n";
    }
    CPreferencesPC preferences;
    EXPECT_EQ(preferences.GetFavoriteImageLocations(false), std::vector<std::string>{good});
}
