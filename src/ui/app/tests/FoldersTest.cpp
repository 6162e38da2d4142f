// The program and preferences folders, the hidden-mode marker files, the shell handler
// marker of UserLinks.ini, free disk space and the linked application.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/FileSpec.h"
#include "core/ServiceLevel.h"
#include "core/WindowsVersion.h"
#include "platform/StringConversions.h"
#include "settings/DebugManager.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace folders_test {

namespace fs = std::filesystem;

fs::path TestFolder(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    fs::path folder = fs::path(tmp ? tmp : "/tmp") / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

CFileSpec FolderSpec(const fs::path& folder) {
    CFileSpec spec;
    spec.SetPath(folder.string() + "/");
    return spec;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a shell command and gives its standard output.
std::string Capture(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

bool HasPython() {
    return std::system("python3 -c 'import configparser' >/dev/null 2>&1") == 0;
}

// The file specifications join their parts with the separator the program's start-up sets;
// the tests below make no start of their own, and alone (or first after a shuffle) no test ran
// one before them.
void UseTheStartUpsSeparator() { CFileSpec::SetWindowsSeparator(); }

TEST(ProgramFolder, OnlyALastDllsFolderIsRemoved) {
    struct Case {
        const char16_t* module;
        const char16_t* folder;
    } cases[] = {
        {u"/opt/v/DLLS/libVantrel.so", u"/opt/v/"},
        {u"/opt/v/libVantrel.so", u"/opt/v/"},
        {u"/opt/v/dlls/libVantrel.so", u"/opt/v/"},
        {u"/srv/DLLSdata/v/DLLS/libVantrel.so", u"/srv/DLLSdata/v/"},
        {u"/opt/DLLS/v/libVantrel.so", u"/opt/DLLS/v/"},
        {u"/opt/v/MyDLLS/libVantrel.so", u"/opt/v/MyDLLS/"},
        {u"/DLLS/libVantrel.so", u"/"},
        {u"libVantrel.so", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgramFolderFromModulePath(c.module), c.folder) << WideToUtf8String(c.module);
}

TEST(ProgramFolder, InitFindsTheModuleAndSetsTheProcessFolder) {
    UseTheStartUpsSeparator();
    CApp app;
    ASSERT_TRUE(app.InitProgramFolder());
    const std::u16string folder = app.GetProgramFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), u'/');
    EXPECT_TRUE(fs::is_regular_file(WideToUtf8String(app.GetModulePath())));
    EXPECT_EQ(GetAppFolderSpec().GetFullPath(), WideToUtf8String(folder));
}

TEST(PreferencesFolder, MadeBelowTheDataFolderOrTheProgramFolderWhenItCannotBe) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    const std::string savedData = data;
    const fs::path root = TestFolder("prefs-folder");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    fs::create_directories(root / "data");
    {
        CApp app;
        app.InitProgramFolder();
        EXPECT_TRUE(app.InitPreferencesFolder());
        EXPECT_EQ(WideToUtf8String(app.GetPreferencesFolder()), (root / "data" / "Vantrel").string() + "/");
        EXPECT_TRUE(fs::is_directory(root / "data" / "Vantrel"));
        EXPECT_EQ((fs::status(root / "data" / "Vantrel").permissions() & fs::perms::all), fs::perms::owner_all);

        // A data folder below a plain file cannot hold the folder, whoever runs the test.
        std::ofstream(root / "plain") << "x";
        ::setenv("XDG_DATA_HOME", (root / "plain" / "data").c_str(), 1);
        EXPECT_FALSE(app.InitPreferencesFolder());
        EXPECT_EQ(app.GetPreferencesFolder(), app.GetProgramFolder());
    }
    ::setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    fs::remove_all(root);
}

TEST(HiddenModes, MarkerFilesSetLevelMaskAndDebugMode) {
    struct Case {
        std::vector<const char*> markers;
        int level;
        int mask;
        bool debugMode;
        int value49, value18, value25;
    } cases[] = {
        {{"KT7Unseal4"}, 100, 239, true, 1, 1, 0},
        {{"KT7Unseal4", "BroadSlots"}, 100, 239, true, 1, 1, 0},
        {{"BroadSlots"}, 0, 8, false, 0, 0, 0},
        {{"Mensur5"}, 0, 0, true, 0, 0, 1},
        {{"KT7Unseal4", "Mensur5"}, 100, 239, true, 1, 1, 1},
        {{}, 0, 0, false, 0, 0, 0},
    };
    const fs::path folder = TestFolder("markers");
    for (const Case& c : cases) {
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove_all(entry.path());
        for (const char* marker : c.markers)
            std::ofstream(folder / marker) << "";
        SetServiceLevel(0);
        SetDebugMode(false);
        debugValue[49] = debugValue[18] = debugValue[25] = 0;
        ApplyHiddenModeMarkers(Utf8StringToWide(folder.string() + "/"));
        const std::string name = c.markers.empty() ? "none" : c.markers[0];
        EXPECT_EQ(GetServiceLevel(), c.level) << name;
        EXPECT_EQ(GetServiceAccessBits(), c.mask) << name;
        EXPECT_EQ(IsDebugMode(), c.debugMode) << name;
        EXPECT_EQ(debugValue[49], c.value49) << name;
        EXPECT_EQ(debugValue[18], c.value18) << name;
        EXPECT_EQ(debugValue[25], c.value25) << name;
    }

    // Only the user's own regular files count: a link or a folder of the name switches nothing.
    for (const auto& entry : fs::directory_iterator(folder))
        fs::remove_all(entry.path());
    std::ofstream(folder / "elsewhere") << "";
    fs::create_symlink(folder / "elsewhere", folder / "KT7Unseal4");
    fs::create_directory(folder / "Mensur5");
    SetServiceLevel(0);
    SetDebugMode(false);
    ApplyHiddenModeMarkers(Utf8StringToWide(folder.string() + "/"));
    EXPECT_EQ(GetServiceLevel(), 0);
    EXPECT_FALSE(IsDebugMode());
    SetServiceLevel(0);
    SetDebugMode(false);
    debugValue[49] = debugValue[18] = debugValue[25] = 0;
    fs::remove_all(folder);
}

TEST(ShellHandlers, MarkerIsWrittenOnlyIntoAnExistingUserLinks) {
    UseTheStartUpsSeparator();
    const fs::path folder = TestFolder("userlinks");
    const CFileSpec saved = GetPrefsFolderSpec();
    SetPrefsFolderSpec(FolderSpec(folder));
    const fs::path ini = folder / "UserLinks.ini";

    SetShellHandlersRegistered(3);
    EXPECT_FALSE(fs::exists(ini));
    EXPECT_EQ(GetShellHandlersRegistered(), 0);

    std::ofstream(ini) << "[Other]\r\nkey=1\r\n";
    SetShellHandlersRegistered(3);
    EXPECT_EQ(GetShellHandlersRegistered(), 3);
    if (HasPython()) {
        const std::string value = Capture(
            "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); c.optionxform=str; "
            "c.read(sys.argv[1]); print(c['kShellHandlersRegisteredSection']['kShellHandlersRegisteredKey'], "
            "c['Other']['key'])\" '" +
            ini.string() + "'");
        EXPECT_EQ(value, "3 1\n");
    }

    // A damaged file reads as no marker.
    std::ofstream(ini, std::ios::binary) << std::string("\0\xff[[\x01=\n\xfe", 9);
    EXPECT_EQ(GetShellHandlersRegistered(), 0);
    SetPrefsFolderSpec(saved);
    fs::remove_all(folder);
}

TEST(WindowsVersionTest, Windows2000OrLaterOnTheNTLineFrom5AndOnThe9xLineFrom98) {
    struct SCase {
        int platform, major, minor;
        bool later;
    };
    const SCase cases[] = {
        {ePlatformWindows95, 4, 0, false}, // Windows 95
        {ePlatformWindows95, 4, 10, true}, // Windows 98
        {ePlatformWindows95, 4, 90, true}, // Windows Me
        {ePlatformNT, 4, 0, false},        // NT 4
        {ePlatformNT, 5, 0, true},         // 2000
        {ePlatformNT, 6, 1, true},
        {ePlatformWin32s, 5, 0, false},
    };
    for (const SCase& c : cases) {
        CSystemVersionInfo info;
        info.m_platform = c.platform;
        info.m_major = c.major;
        info.m_minor = c.minor;
        EXPECT_EQ(IsWindows2000OrLaterFor(info), c.later) << c.platform << " " << c.major << "." << c.minor;
    }
    EXPECT_TRUE(IsWindows2000OrLater());
}

TEST(FreeDiskSpace, ConcurrentQueriesEachGetTheRealValue) {
    CApp app;
    const std::u16string path = Utf8StringToWide(fs::temp_directory_path().string());
    const std::uint64_t expected = fs::space(fs::temp_directory_path()).available;
    ASSERT_GT(expected, 0u);
    std::atomic<int> zeros{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (app.GetFreeDiskSpace(path) == 0)
                    ++zeros;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(zeros.load(), 0);
    // Other writers may change it a little meanwhile.
    const double measured = static_cast<double>(app.GetFreeDiskSpace(path));
    EXPECT_NEAR(measured, static_cast<double>(expected), static_cast<double>(expected) * 0.05);
    EXPECT_EQ(app.GetFreeDiskSpace(u""), 0u);
}

TEST(LinkedApp, StartsTheApplicationWithThePathAsOneArgument) {
    UseTheStartUpsSeparator();
    const fs::path folder = TestFolder("linked-app");
    const fs::path script = folder / "linked app.sh";
    const fs::path record = folder / "arguments.txt";
    // One line per start: the argument count and every argument in brackets.
    std::ofstream(script) << "#!/bin/sh\nline=\"$#\"; for a in \"$@\"; do line=\"$line [$a]\"; done\n"
                          << "printf '%s\\n' \"$line\" >> '" << record.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);

    const CFileSpec savedPrefs = GetPrefsFolderSpec();
    SetPrefsFolderSpec(FolderSpec(folder));
    CPreferencesPC* savedApp = GetAppPreferences();
    {
        CPreferencesPC preferences;
        CFileSpec application;
        application.SetPath(folder.string() + "/");
        application.SetName("linked app.sh");
        preferences.SetUseLink(false);
        SetAppPreferences(&preferences);
        CApp app;

        // No application set: nothing starts, even forced. Linking off: nothing unless forced.
        app.OpenInLinkedApp(u"/never/1.tif", true);
        preferences.SetLinkToApp(application);
        app.OpenInLinkedApp(u"/never/2.tif", false);
        const std::u16string path = u"/pics/a b \"c\"; rm -rf $HOME `id`.tif";
        app.OpenInLinkedApp(path, true);
        preferences.SetUseLink(true);
        app.OpenInLinkedApp(u"/pics/last.tif", false);
        std::string lines;
        for (int i = 0; i < 1000 && std::count(lines.begin(), lines.end(), '\n') < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            lines = ReadFile(record);
        }
        // The two starts may finish in either order.
        const std::string first = "1 [" + WideToUtf8String(path) + "]\n";
        const std::string second = "1 [/pics/last.tif]\n";
        EXPECT_TRUE(lines == first + second || lines == second + first) << lines;
        SetAppPreferences(savedApp);
    }
    SetPrefsFolderSpec(savedPrefs);
    fs::remove_all(folder);
}

}  // namespace folders_test
