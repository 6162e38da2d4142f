#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"

namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class DebugSettingsTests : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "vantrel-debugsettings";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_ini = m_folder / "QV.ini";
        SetDebugSettingsPath(m_ini.string());
        FreeDebugSettings();
    }
    void TearDown() override {
        FreeDebugSettings();
        SetDebugSettingsPath("QV.ini");
        fs::remove_all(m_folder);
    }
    CDebugSettings& Load(const std::string& text) {
        WriteText(m_ini, text);
        FreeDebugSettings();
        CDebugSettings* settings = GetDebugSettings();
        EXPECT_NE(settings, nullptr);
        return *settings;
    }
    fs::path m_folder;
    fs::path m_ini;
};

TEST_F(DebugSettingsTests, WithoutTheFileEverySettingKeepsItsDefault) {
    CDebugSettings* settings = GetDebugSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(GetDebugSettings(), settings);
    EXPECT_FALSE(settings->m_Loaded);
    EXPECT_TRUE(settings->m_ShowSplashDialog);
    EXPECT_FALSE(settings->m_LogEvent);
    EXPECT_TRUE(settings->m_UseSTIManager);
    EXPECT_TRUE(settings->m_PreviewSwitch1);
    EXPECT_TRUE(settings->m_DeviceSwitch);
    EXPECT_FALSE(settings->m_RunLocalServer);
    EXPECT_EQ(settings->m_ScannerDebugValue, 65536);
    EXPECT_EQ(settings->m_CameraDebugValue, 65536);
    EXPECT_EQ(settings->m_DebugMessageLevels, 0);
    EXPECT_STREQ(settings->m_DeviceDescription, "");
    EXPECT_FALSE(fs::exists(m_ini));
}

TEST_F(DebugSettingsTests, APresentFileTurnsMissingSwitchesOff) {
    CDebugSettings& settings = Load("[Memory]\r\nBitmapX=640\r\nBitmapY=480\r\n");
    EXPECT_TRUE(settings.m_Loaded);
    EXPECT_FALSE(settings.m_ShowSplashDialog);
    EXPECT_FALSE(settings.m_RunLocalServer); // follows the bitness answer, which is false here
    EXPECT_TRUE(settings.m_UseSTIManager);   // keeps its built-in default
    EXPECT_EQ(settings.m_BitmapX, 640);
    EXPECT_EQ(settings.m_BitmapY, 480);
    EXPECT_EQ(settings.m_ScannerDebugValue, 65536);
}

TEST_F(DebugSettingsTests, EachKeyReachesItsField) {
    struct Case {
        const char* file;
        std::function<std::int64_t(const CDebugSettings&)> field;
        std::int64_t expected;
    } cases[] = {
        {"[Debug]\nShowLogMessageDialog=1\n", [](auto& s) { return s.m_ShowLogMessageDialog; }, 1},
        {"[Debug]\nShowSplashDialog=7\n", [](auto& s) { return s.m_ShowSplashDialog; }, 1},
        {"[Debug]\nHardCoreDebugging=1\n", [](auto& s) { return s.m_HardCoreDebugging; }, 1},
        {"[Debug]\nShowNetworkActivityWindow=1\n", [](auto& s) { return s.m_ShowNetworkActivityWindow; }, 1},
        {"[Debug]\nShowDebugWindow=1\n", [](auto& s) { return s.m_ShowDebugWindow; }, 1},
        {"[Debug]\nDebugMessageLevels=1048575\n", [](auto& s) { return s.m_DebugMessageLevels; }, 1048575},
        {"[Debug]\nDebugMessageLevels=0x10\n", [](auto& s) { return s.m_DebugMessageLevels; }, 0},
        {"[debug]\nlogevent=1\n", [](auto& s) { return s.m_LogEvent; }, 1},
        {"[Debug]\nTraceEvent=1\n", [](auto& s) { return s.m_TraceEvent; }, 1},
        {"[Debug]\nReportEvent=-1\n", [](auto& s) { return s.m_ReportEvent; }, 1},
        {"[Debug]\nUseSTIManager=0\n", [](auto& s) { return s.m_UseSTIManager; }, 0},
        {"[Debug]\nSimulateWin98SE=1\n", [](auto& s) { return s.m_SimulateWin98SE; }, 1},
        {"[Debug]\nSCSIMask=1\n", [](auto& s) { return s.m_SCSIMask; }, 1},
        {"[Debug]\nRunLocalServer=1\n", [](auto& s) { return s.m_RunLocalServer; }, 1},
        {"[Debug]\nLoopPreview=1\nLoopFinalScan=1\n", [](auto& s) { return s.m_LoopFlags; }, 6},
        {"[Debug]\nLoopPreview=0\nLoopFinalScan=3\n", [](auto& s) { return s.m_LoopFlags; }, 4},
        {"[Debug]\nBitmapX=640\n", [](auto& s) { return s.m_BitmapX; }, 0}, // wrong section
        {"[Memory]\nBitmapY=-5\n", [](auto& s) { return s.m_BitmapY; }, -5},
        {"[Debug]\nLogEvent=yes\n", [](auto& s) { return s.m_LogEvent; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(c.field(Load(c.file)), c.expected);
    }
}

TEST_F(DebugSettingsTests, FoundUnderTheDataFolderWhenTheStoredPathNamesNoFile) {
    fs::path dataFolder = fs::path(std::getenv("XDG_DATA_HOME")) / "Vantrel";
    fs::create_directories(dataFolder);
    fs::path defaultIni = dataFolder / "QV.ini";
    WriteText(defaultIni, "[Debug]\nLogEvent=1\nDebugMessageLevels=16\n");
    SetDebugSettingsPath("");
    CDebugSettings* settings = GetDebugSettings();
    fs::remove(defaultIni);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->m_LogEvent);
    EXPECT_EQ(settings->m_DebugMessageLevels, 16);
    EXPECT_EQ(GetDebugSettingsPath(), defaultIni.string());
}

TEST_F(DebugSettingsTests, ResetRestoresTheDefaultsOfALoadedRecord) {
    CDebugSettings& settings = Load("[Debug]\nLogEvent=1\nLoopPreview=1\n");
    std::snprintf(settings.m_TransportName, sizeof(settings.m_TransportName), "ASPI");
    ResetDebugSettings();
    EXPECT_FALSE(settings.m_LogEvent);
    EXPECT_EQ(settings.m_LoopFlags, 0);
    EXPECT_TRUE(settings.m_ShowSplashDialog);
    EXPECT_STREQ(settings.m_TransportName, "");
    EXPECT_FALSE(settings.m_Loaded);
    // The drawing switches: clamped sources and heap buffers on (not Windows 9x here), the
    // rest off; both transports' largest transfer 64 KiB.
    EXPECT_TRUE(settings.m_ClampDrawSource);
    EXPECT_TRUE(settings.m_HeapImageBuffers);
    EXPECT_FALSE(settings.m_AlwaysResizeOffscreen || settings.m_BandedDraw || settings.m_BottomUpDIBs);
    EXPECT_EQ(settings.m_AspiMaxTransfer, 0x10000u);
    EXPECT_EQ(settings.m_IoctlMaxTransfer, 0x10000u);
}

TEST(DesktopSize, SeveralMonitorsTakeTheLargerOfEachSide) {
    struct Case {
        CScreenMetrics metrics;
        int width, height;
    } cases[] = {
        {{1280, 1024, 0, 0, 2560, 1024, 2}, 2560, 1024},
        {{1920, 1080, 0, -1024, 1920, 2104, 2}, 1920, 2104},
        {{1280, 1024, 0, 0, 2560, 1024, 1}, 1280, 1024},
    };
    for (const Case& c : cases) {
        int width = 0, height = 0;
        ComputeDesktopSize(c.metrics, width, height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST(ModuleFolder, IsTheFolderOfTheProgramWithATrailingSeparator) {
    std::string folder = GetModuleFolder(nullptr);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(GetModuleFolder(reinterpret_cast<const void*>(&GetModuleFolder)), folder);
}

class UserIniTests : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedSeparator = GetFileSpecSeparator();
        SetFileSpecSeparator('/');
        m_folder = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "vantrel-userini";
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        CFileSpec prefs;
        prefs.SetPath(m_folder.string());
        SetPrefsFolderSpec(prefs);
        m_ini = m_folder / "UserLinks.ini";
    }
    void TearDown() override {
        SetPrefsFolderSpec(CFileSpec());
        SetFileSpecSeparator(m_savedSeparator);
        fs::remove_all(m_folder);
    }
    char m_savedSeparator = '/';
    fs::path m_folder;
    fs::path m_ini;
};

TEST_F(UserIniTests, AMissingFileGivesTheDefaultsAndIsNotCreated) {
    EXPECT_EQ(GetUserLinksIniPath(), m_ini.string());
    EXPECT_EQ(ReadUserIniInt("Links", "Count", 17), 17);
    EXPECT_EQ(ReadUserIniString("fallback", "Links", "Name"), "fallback");
    EXPECT_EQ(WriteUserIniInt("Links", "Count", 3), 0);
    EXPECT_EQ(WriteUserIniString("x", "Links", "Name"), 0);
    EXPECT_FALSE(fs::exists(m_ini));
}

TEST_F(UserIniTests, ValuesAreReadAndWrittenInTheExistingFile) {
    WriteText(m_ini, "[Links]\r\nCount=12\r\nName=first\r\n");
    EXPECT_EQ(ReadUserIniInt("Links", "Count", 0), 12);
    EXPECT_EQ(ReadUserIniString("", "links", "NAME"), "first");
    EXPECT_EQ(WriteUserIniInt("Links", "Count", 13), 1);
    EXPECT_EQ(WriteUserIniString("second", "Other", "Name"), 1);
    EXPECT_EQ(ReadBytes(m_ini), "[Links]\r\nCount=13\r\nName=first\r\n[Other]\r\nName=second\r\n");
    struct Case {
        const char* section;
        const char* key;
    } refused[] = {{nullptr, "Count"}, {"", "Count"}, {"Links", nullptr}, {"Links", ""}};
    for (const Case& c : refused) {
        EXPECT_EQ(ReadUserIniInt(c.section, c.key, -7), -7);
        EXPECT_EQ(ReadUserIniString("d", c.section, c.key), "d");
        EXPECT_EQ(WriteUserIniInt(c.section, c.key, 1), 0);
    }
    EXPECT_EQ(ReadBytes(m_ini), "[Links]\r\nCount=13\r\nName=first\r\n[Other]\r\nName=second\r\n");
}

TEST_F(DebugSettingsTests, TheEventLogSwitchFollowsLogEventAndItsRunTimeChanges) {
    const std::pair<const char*, bool> cases[] = {
        {"[Debug]\nLogEvent=1\n", true}, {"[Debug]\nLogEvent=2\n", true},
        {"[Debug]\nLogEvent=0\n", false}, {"[Debug]\nTraceEvent=1\n", false}};
    for (const auto& [text, on] : cases) {
        Load(text);
        EXPECT_EQ(IsDeviceLoggingEnabled(), on) << text;
    }
    GetDebugSettings()->m_LogEvent = true; // a debug window switches it on
    EXPECT_TRUE(IsDeviceLoggingEnabled());
    fs::remove(m_ini);
    FreeDebugSettings();
    EXPECT_FALSE(IsDeviceLoggingEnabled()); // no QV.ini at all
}

} // namespace
