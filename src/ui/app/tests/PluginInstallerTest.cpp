// The plug-in copies checked against the image host's folders of a seeded machine store,
// InstallList.txt byte for byte, and the installer (a stub program) run with the user's
// consent.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/Registry.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "ui/app/PluginInstallerPC.h"
#include "testing/run/TestPaths.h"
#include "PeripheryTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace plugin_installer_test {

namespace fs = std::filesystem;

constexpr const char* kKey32 = "SOFTWARE\\WOW6432Node\\Adobe\\Photoshop\\";
constexpr const char* kKey64 = "SOFTWARE\\Adobe\\Photoshop\\";

CFileSpec FolderSpec(const std::string& folder) {
    CFileSpec spec;
    spec.SetPath(folder);
    return spec;
}

// Answers the boxes from a list (then OK) and keeps what was shown.
class CScriptedPresenter : public CHeadlessMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        m_boxes.push_back(request);
        if (m_answers.empty())
            return IDOK;
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    std::deque<int> m_answers;
    std::vector<CMessageBoxRequest> m_boxes;
};

class PluginInstallerTest : public testing::Test {
protected:
    void SetUp() override {
        m_savedApp = GetAppFolderSpec();
        m_savedPrefs = GetPrefsFolderSpec();
        m_program = m_folder.MakeFolder("program") + "/";
        m_prefs = m_folder.MakeFolder("prefs") + "/";
        SetAppFolderSpec(FolderSpec(m_program));
        SetPrefsFolderSpec(FolderSpec(m_prefs));
        m_source = m_folder.MakeFile("program/Plugins/Ruvo.8bi", "plug-in");
        m_root = m_folder.MakeFolder("h/Plug-ins");
        SetMessageBoxPresenter(&m_presenter);
        // The log folder is made again when an earlier test removed the data folder it lies in.
        std::error_code error;
        std::filesystem::create_directories(GetLogFolder(), error);
    }
    void TearDown() override {
        SetMessageBoxPresenter(nullptr);
        SetAppFolderSpec(m_savedApp);
        SetPrefsFolderSpec(m_savedPrefs);
    }
    void SeedVersion(const char* view, const char* version, const std::string& pluginPath) {
        WriteRegistryString(std::string(view) + version, eRegistryLocalMachine, "PluginPath",
                            Utf8StringToWide(pluginPath));
    }
    std::string List() const { return ReadWholeFile(m_prefs + kPluginInstallListName); }
    std::string Line(const std::string& target) const {
        return "\"" + m_program + "Plugins/Ruvo.8bi\" \"" + target + "\"\r\n";
    }
    void SetTime(const std::string& path, std::chrono::seconds offset) {
        fs::last_write_time(path, m_when + offset);
    }

    CPeripheryFolder m_folder;
    CScriptedPresenter m_presenter;
    CFileSpec m_savedApp, m_savedPrefs;
    std::string m_program, m_prefs, m_source, m_root;
    fs::file_time_type m_when = fs::file_time_type::clock::now() - std::chrono::hours(3);
};

TEST_F(PluginInstallerTest, AMissingCopyIsListedAndInstalledAfterConsent) {
    SeedVersion(kKey32, "7.0", m_root);
    const std::string record = m_folder.Path("installer.txt");
    m_folder.MakeStub(std::string("program/") + kPluginInstallerName, record, 0);
    CPluginInstallerPC installer(m_program + "Plugins");
    EXPECT_EQ(installer.InstallPlugins(), 0);
    EXPECT_EQ(List(), Line(m_root + "/Vantrel Formats/Ruvo.8bi"));
    EXPECT_TRUE(fs::is_directory(m_root + "/Vantrel Formats"));
    // Started in the preferences folder with the list's name as its one argument.
    EXPECT_EQ(ReadLines(record), (std::vector<std::string>{m_folder.Path("prefs") + "|InstallList.txt"}));
    ASSERT_EQ(m_presenter.m_boxes.size(), 2u);
    EXPECT_EQ(m_presenter.m_boxes[0].m_type, MB_OKCANCEL | MB_ICONINFORMATION);
    EXPECT_EQ(m_presenter.m_boxes[1].m_type, MB_ICONINFORMATION);
}

TEST_F(PluginInstallerTest, TheBuiltInstallerInTheProgramFolderCopiesThePlugin) {
    // The installer program as the build puts it beside the program, under the name the step
    // starts in the program folder: an old copy in "File Formats" goes, the plug-in lands in "Vantrel Formats"
    // byte for byte.
    SeedVersion(kKey32, "7.0", m_root);
    const std::string old = m_folder.MakeFile("h/Plug-ins/File Formats/Ruvo.8bi", "old copy");
    const std::string installer = m_program + kPluginInstallerName;
    fs::copy_file(fs::path(vantrel::testing::TestPath("VANTREL_BIN_FOLDER")) / kPluginInstallerName, installer);
    fs::permissions(installer, fs::perms::owner_all);
    CPluginInstallerPC step(m_program + "Plugins");
    EXPECT_EQ(step.InstallPlugins(), 0);
    EXPECT_EQ(ReadWholeFile(m_root + "/Vantrel Formats/Ruvo.8bi"), "plug-in");
    EXPECT_FALSE(fs::exists(old));
    ASSERT_EQ(m_presenter.m_boxes.size(), 2u);
    EXPECT_EQ(m_presenter.m_boxes[1].m_type, MB_ICONINFORMATION);
}

TEST_F(PluginInstallerTest, ModificationTimesDecideToTheSecond) {
    SeedVersion(kKey32, "7.0", m_root);
    const std::string target = m_folder.MakeFile("h/Plug-ins/Vantrel Formats/Ruvo.8bi", "old");
    SetTime(m_source, std::chrono::seconds(0));
    const struct {
        std::chrono::milliseconds offset;
        bool listed;
    } cases[] = {{std::chrono::milliseconds(0), false}, {std::chrono::milliseconds(1000), true}};
    for (const auto& c : cases) {
        fs::last_write_time(target, m_when + c.offset);
        CPluginInstallerPC installer(m_program + "Plugins");
        std::FILE* list = std::fopen((m_prefs + kPluginInstallListName).c_str(), "wb");
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(installer.WritePluginPairs(list, true), c.listed);
        std::fclose(list);
        EXPECT_EQ(List(), c.listed ? Line(target) : "") << c.offset.count();
    }
}

TEST_F(PluginInstallerTest, TargetFoldersOfThePluginRoot) {
    // "Vantrel Formats" cannot be made (a file has its name): "Formats" is taken.
    m_folder.MakeFile("h/Plug-ins/Vantrel Formats", "in the way");
    m_folder.MakeFolder("h/Plug-ins/Formats");
    SeedVersion(kKey32, "7.0", m_root);
    // Two versions sharing one folder list it twice; one holding only the host's own
    // plug-ins yields nothing.
    SeedVersion(kKey32, "8.0", m_root);
    const std::string other = m_folder.MakeFile("other/Plug-ins/Vantrel Formats", "in the way");
    m_folder.MakeFile("other/Plug-ins/Adobe Photoshop Only/x.8bi");
    SeedVersion(kKey32, "9.0", m_folder.Path("other/Plug-ins"));
    CPluginInstallerPC installer(m_program + "Plugins");
    installer.FindHostPluginFolders(true);
    EXPECT_EQ(installer.GetTargetFolders(),
              (std::vector<std::string>{m_root + "/Formats/", m_root + "/Formats/"}));
}

TEST_F(PluginInstallerTest, ASharingViolationAsksAgainAndOkLaunchesAgain) {
    SeedVersion(kKey32, "7.0", m_root);
    const std::string record = m_folder.Path("installer.txt");
    const std::string marker = m_folder.Path("second");
    const std::string path = m_folder.MakeFile(std::string("program/") + kPluginInstallerName,
                                               "#!/bin/sh\necho run >> '" + record + "'\nif [ -f '" + marker +
                                                   "' ]; then exit 0; fi\ntouch '" + marker + "'\nexit 32\n");
    ::chmod(path.c_str(), 0755);
    m_presenter.m_answers = {IDOK, IDOK};
    CPluginInstallerPC installer(m_program + "Plugins");
    EXPECT_EQ(installer.InstallPlugins(), 0);
    EXPECT_EQ(ReadLines(record).size(), 2u);
    ASSERT_EQ(m_presenter.m_boxes.size(), 3u);
    EXPECT_EQ(m_presenter.m_boxes[1].m_type, MB_OKCANCEL | MB_ICONWARNING);
    EXPECT_NE(WideToUtf8String(m_presenter.m_boxes[1].m_text).find(" 32"), std::string::npos);

    // Cancel on the warning stops with the installer's result.
    fs::remove(marker);
    fs::remove(record);
    m_presenter.m_boxes.clear();
    m_presenter.m_answers = {IDOK, IDCANCEL};
    EXPECT_EQ(installer.InstallPlugins(), 32);
    EXPECT_EQ(ReadLines(record).size(), 1u);
}

TEST_F(PluginInstallerTest, DecliningOrAMissingInstaller) {
    SeedVersion(kKey32, "7.0", m_root);
    m_presenter.m_answers = {IDCANCEL};
    CPluginInstallerPC installer(m_program + "Plugins");
    EXPECT_EQ(installer.InstallPlugins(), 0);
    EXPECT_EQ(m_presenter.m_boxes.size(), 1u);
    // Without the installer the launch's error code is the result.
    m_presenter.m_boxes.clear();
    EXPECT_EQ(installer.InstallPlugins(), 2);
    ASSERT_EQ(m_presenter.m_boxes.size(), 2u);
    EXPECT_EQ(m_presenter.m_boxes[1].m_type, MB_ICONWARNING);
}

TEST_F(PluginInstallerTest, NoImageHostMeansNoLineNoMessageAndOneLogLinePerPass) {
    // The log's lines are UTF-16LE: counted in the text without its zero bytes.
    const std::string log = GetLogFolder() + kPluginLogName;
    auto count = [&] {
        std::string text = ReadWholeFile(log);
        std::erase(text, '\0');
        std::size_t found = 0;
        for (std::size_t at = text.find("Found no Adobe Photoshop installed on this machine"); at != std::string::npos;
             at = text.find("Found no Adobe Photoshop installed on this machine", at + 1))
            ++found;
        return found;
    };
    const std::size_t before = count();
    CPluginInstallerPC installer(m_program + "Plugins");
    EXPECT_EQ(installer.InstallPlugins(), 0);
    EXPECT_EQ(List(), "");
    EXPECT_TRUE(m_presenter.m_boxes.empty());
    EXPECT_EQ(count(), before + 2);
    // The 64-bit view is read for the 64-bit copies.
    SeedVersion(kKey64, "16.0", m_root);
    m_folder.MakeFile("program/PluginsX64/Ruvox64.8bi", "64");
    std::FILE* list = std::fopen((m_prefs + kPluginInstallListName).c_str(), "wb");
    EXPECT_TRUE(installer.WritePluginPairs(list, false));
    std::fclose(list);
    EXPECT_EQ(List(), "\"" + m_program + "PluginsX64/Ruvox64.8bi\" \"" + m_root + "/Vantrel Formats/Ruvox64.8bi\"\r\n");
}

TEST_F(PluginInstallerTest, WithoutAPreferencesFolderNoListIsWrittenAnywhere) {
    SeedVersion(kKey32, "7.0", m_root);
    SetPrefsFolderSpec(CFileSpec());
    // Run in a folder of the test's own, where a bare name would land.
    const fs::path saved = fs::current_path();
    const std::string working = m_folder.MakeFolder("work");
    fs::current_path(working);
    CPluginInstallerPC installer(m_program + "Plugins");
    const int result = installer.InstallPlugins();
    fs::current_path(saved);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(fs::is_empty(working));
    EXPECT_FALSE(fs::exists(m_prefs + kPluginInstallListName));
    EXPECT_TRUE(m_presenter.m_boxes.empty());
}

TEST(FormatFileTime, LocalTimeInWords) {
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatFileTime(0), "Thursday, January 01, 1970 00:00:00");
}

}  // namespace plugin_installer_test
