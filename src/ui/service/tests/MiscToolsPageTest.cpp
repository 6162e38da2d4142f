// The tools page against recording application services, a scripted message box, a recording
// reboot runner and a UserLinks.ini of the test's own.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "core/AppState.h"
#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/Path.h"
#include "core/SystemHelpers.h"
#include "core/TraceLog.h"
#include "core/WindowsVersion.h"
#include "platform/RebootService.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/ProgressPC.h"
#include "ui/preview/DetailView.h"
#include "ui/service/MiscToolsPage.h"
#include "ui/service/tests/ServiceTestSupport.h"

namespace misc_tools_page_test {

namespace fs = std::filesystem;

struct CFakeTools : IMiscToolsServices {
    bool registered = false, registerResult = true, canImport = true;
    CPreferencesPC* preferences = nullptr;
    std::vector<std::string> folders; // answers of the folder dialog, in order
    std::vector<std::string> opened, imports, started;
    int quits = 0, registrations = 0;
    bool IsShuttingDown() override { return false; }
    bool AreViewersRegistered() override { return registered; }
    bool SetViewersRegistered(bool doRegister) override {
        ++registrations;
        if (registerResult)
            registered = doRegister;
        return registerResult;
    }
    void QuitApplication() override { ++quits; }
    CPreferencesPC* GetPreferences() override { return preferences; }
    bool CanImportDevices() override { return canImport; }
    void ImportDevicesFolder(const std::string& folder, CProgress* progress) override {
        imports.push_back(folder);
        // The import reports to the window that is open over the question.
        auto* window = dynamic_cast<CProgressPC*>(progress);
        importedOverOpenProgress.push_back(window && window->isEnabled() && !window->isHidden());
    }
    std::vector<bool> importedOverOpenProgress;
    bool ChooseFolder(int, const QString&, std::string& folder) override {
        if (folders.empty())
            return false;
        folder = folders.front();
        folders.erase(folders.begin());
        return true;
    }
    int OpenDocument(const std::string& path) override { return opened.push_back(path), 0; }
    int StartProgram(const std::vector<std::string>& argv) override { return started.push_back(argv.at(0)), 0; }
    void RepaintDetailWindow() override {}
    void EnableAppWindows(bool enable) override { events.push_back(enable ? "enable" : "disable"); }
    void CollectLanguagePresets() override { events.push_back("collect"); }
    void SavePreferences() override { events.push_back("save"); }
    std::vector<std::string> events;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class MiscToolsPageTest : public ::testing::Test {
protected:
    MiscToolsPageTest() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::temp_directory_path() / "vantrel-misc-tools" / info->name();
        fs::remove_all(m_root);
        fs::create_directories(m_root / "prefs");
        CFileSpec::SetWindowsSeparator();
        CFileSpec prefs;
        prefs.SetPath((m_root / "prefs").string() + "/");
        SetPrefsFolderSpec(prefs);
        m_savedMask = GetTraceMask();
        SetAutoDllCheck(false, 5000);
        auto tools = std::make_unique<CFakeTools>();
        m_tools = tools.get();
        m_tools->preferences = &m_preferences;
        m_services = std::move(tools);
    }
    ~MiscToolsPageTest() override {
        SetPrefsFolderSpec(CFileSpec());
        SetTraceMask(m_savedMask);
        SetAutoDllCheck(false, 5000);
        SetRebootRunner({});
        SetServiceManagerPaths({});
        ResetWindowsVersionCache();
        fs::remove_all(m_root);
    }
    CMiscToolsPropPage& Page() {
        if (!m_page) {
            m_page = std::make_unique<CMiscToolsPropPage>(std::move(m_services));
            m_page->GetWidget();
        }
        return *m_page;
    }
    fs::path UserLinks() const { return m_root / "prefs" / "UserLinks.ini"; }

    fs::path m_root;
    CServiceTestBoxes m_boxes;
    CPreferencesPC m_preferences;
    CFakeTools* m_tools = nullptr;
    std::unique_ptr<IMiscToolsServices> m_services;
    std::unique_ptr<CMiscToolsPropPage> m_page;
    std::uint32_t m_savedMask = 0;
};

TEST_F(MiscToolsPageTest, TimerPeriodRangeFollowsTheSystemVersion) {
    const struct {
        int version;
        int period;
        bool accepted;
    } cases[] = {{10, 2000, true}, {10, 10000, true}, {10, 1999, false}, {10, 10001, false},
                 {2, 3000, true},  {2, 2000, false},  {2, 10000, false}};
    for (const auto& c : cases) {
        SetWindowsVersionCache("test", c.version);
        m_boxes.m_asked.clear();
        static_cast<QLineEdit*>(Page().GetControl(CMiscToolsPropPage::kTimerPeriodEdit))->setText(QString::number(c.period));
        EXPECT_EQ(Page().OnKillActive(), c.accepted) << c.version << " " << c.period;
        EXPECT_EQ(m_boxes.m_asked.size(), c.accepted ? 0u : 1u);
        if (!c.accepted && !m_boxes.m_asked.empty()) {
            EXPECT_NE(m_boxes.m_asked[0].m_text.find(c.version == 10 ? u"10000" : u"3000"), std::u16string::npos);
        }
    }
}

TEST_F(MiscToolsPageTest, CheckComboOpensOnTheAutomaticStateAndCheckNowKeepsIt) {
    const struct {
        bool on;
        int interval;
        int item;
    } cases[] = {{false, 5000, 2}, {true, 60000, 6}, {true, 5000, 4}, {true, 10000, 5}, {true, 3600000, 7}};
    for (const auto& c : cases) {
        SetAutoDllCheck(c.on, c.interval);
        CMiscToolsPropPage page(std::make_unique<CFakeTools>());
        page.GetWidget();
        EXPECT_EQ(page.GetDllCheckCombo()->currentIndex(), c.item) << c.interval;
    }
    SetAutoDllCheck(true, 60000);
    CThemeComboBox* combo = Page().GetDllCheckCombo();
    combo->setCurrentIndex(0);
    Page().OnDllCheckSelected();
    EXPECT_EQ(combo->currentIndex(), 6);
    EXPECT_TRUE(IsAutoDllCheckOn());
    combo->setCurrentIndex(5);
    Page().OnDllCheckSelected();
    EXPECT_EQ(GetAutoDllCheckInterval(), 10000);
    combo->setCurrentIndex(2);
    Page().OnDllCheckSelected();
    EXPECT_FALSE(IsAutoDllCheckOn());
}

namespace {

// Stands in one library loaded where the program keeps the address space free.
std::string gLowLibrary;
void ProbeLowLibrary(std::vector<std::string>& paths, std::vector<std::string>& lines) {
    paths = {gLowLibrary};
    lines = {"      1  00500000               12288  " + gLowLibrary + "\r\n"};
}

} // namespace

TEST_F(MiscToolsPageTest, CheckNowAsksAndNamesTheLibrariesForPreloadingOnYes) {
    gLowLibrary = (m_root / "libLowLoaded.so").string();
    std::ofstream(gLowLibrary) << "x";
    SetFragmentingModulesProbe(&ProbeLowLibrary);
    for (int answer : {IDNO, IDYES}) {
        std::ofstream(UserLinks(), std::ios::binary) << "[Other]\r\nkeep=yes\r\n";
        m_boxes.m_asked.clear();
        m_boxes.m_answer = answer;
        CThemeComboBox* combo = Page().GetDllCheckCombo();
        combo->setCurrentIndex(0);
        Page().OnDllCheckSelected();
        ASSERT_EQ(m_boxes.m_asked.size(), 1u) << answer;
        EXPECT_EQ(m_boxes.m_asked[0].m_type & 0xF, MB_YESNO);
        const std::string ini = ReadText(UserLinks());
        EXPECT_EQ(ini.find("[PreloadDLLS]") != std::string::npos, answer == IDYES) << ini;
        EXPECT_EQ(ini.find(gLowLibrary + "=1") != std::string::npos, answer == IDYES) << ini;
    }
    SetFragmentingModulesProbe(nullptr);
}

TEST_F(MiscToolsPageTest, OkWithTheAutomaticCheckTurnsOnTheLibraryAnalysis) {
    CDebugSettings* settings = GetDebugSettings();
    ASSERT_NE(settings, nullptr);
    const CDebugSettings saved = *settings;
    settings->m_DebugMessageLevels = 0;
    settings->m_ShowLogMessageDialog = false;
    const bool savedLog = SetLogEvent(false);
    SetTraceMask(0);
    SetAutoDllCheck(true, 5000);
    Page().OnOK();
    EXPECT_EQ(GetTraceMask() & 0x10000u, 0x10000u);
    EXPECT_EQ(settings->m_DebugMessageLevels & 0x10000, 0x10000);
    EXPECT_TRUE(settings->m_LogEvent);
    EXPECT_TRUE(settings->m_ShowLogMessageDialog);
    SetAutoDllCheck(false, 5000);
    Page().OnOK();
    EXPECT_EQ(GetTraceMask() & 0x10000u, 0u);
    EXPECT_EQ(settings->m_DebugMessageLevels & 0x10000, 0x10000);
    *settings = saved;
    SetLogEvent(savedLog);
}

TEST_F(MiscToolsPageTest, PeriodicCheckRunsOnlyWhenSwitchedOnAndDue) {
    CDebugSettings* settings = GetDebugSettings();
    ASSERT_NE(settings, nullptr);
    const bool savedLog = SetLogEvent(true);
    SetTraceMask(0x10000);
    std::int64_t now = 1000000000;
    EXPECT_FALSE(RunPeriodicDllCheck(now)); // automatic check off
    SetAutoDllCheck(true, 5000);
    EXPECT_TRUE(RunPeriodicDllCheck(now));
    EXPECT_FALSE(RunPeriodicDllCheck(now + 5000));
    EXPECT_TRUE(RunPeriodicDllCheck(now + 5001));
    SetTraceMask(0);
    EXPECT_FALSE(RunPeriodicDllCheck(now + 20000));
    SetTraceMask(0x10000);
    SetLogEvent(false);
    EXPECT_FALSE(RunPeriodicDllCheck(now + 20000));
    SetLogEvent(savedLog);
}

TEST_F(MiscToolsPageTest, RemovesOnlyThePreloadSection) {
    ASSERT_EQ(GetUserLinksIniPath(), UserLinks().string());
    std::ofstream(UserLinks(), std::ios::binary)
        << "[Keep]\r\nA=1\r\n[preloaddlls]\r\nlib1=/x/y.so\r\n[Other]\r\nB=2\r\n";
    static_cast<QPushButton*>(Page().GetControl(CMiscToolsPropPage::kPreloadListButton))->click();
    const std::string text = ReadText(UserLinks());
    EXPECT_EQ(text.find("preloaddlls"), std::string::npos) << text;
    EXPECT_EQ(text.find("lib1"), std::string::npos);
    EXPECT_NE(text.find("[Keep]"), std::string::npos);
    EXPECT_NE(text.find("B=2"), std::string::npos);
}

TEST_F(MiscToolsPageTest, RemovesCvsFoldersAndLeavesTheLogForTheViewer) {
    const fs::path tree = m_root / "tree";
    for (const char* folder : {"a/CVS", "b/c/CVS", "CVS", "d/keep"})
        fs::create_directories(tree / folder);
    std::ofstream(tree / "d/keep/file.txt") << "x";
    m_tools->folders = {tree.string()};
    m_boxes.m_answer = IDYES;
    Page().OnRemoveCvs();
    for (const char* folder : {"a/CVS", "b/c/CVS", "CVS"})
        EXPECT_FALSE(fs::exists(tree / folder)) << folder;
    EXPECT_TRUE(fs::exists(tree / "d/keep/file.txt"));
    const std::string& log = Page().GetCvsLog();
    ASSERT_EQ(log.rfind("Removed following CVS directories:\r\n", 0), 0u) << log;
    int lines = 0;
    for (std::size_t at = 0; (at = log.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    EXPECT_EQ(lines, 4) << log;
    ASSERT_EQ(m_tools->opened.size(), 1u);
    const std::string file = m_tools->opened[0];
    EXPECT_EQ(file, Page().GetCvsLogFile());
    EXPECT_NE(file.find("/removedCVS"), std::string::npos);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_NE(ReadText(file).find("Removed following CVS directories:"), std::string::npos);
    fs::remove(file);

    fs::create_directories(m_root / "empty/x");
    m_tools->folders = {(m_root / "empty").string()};
    m_boxes.m_answer = IDNO;
    Page().OnRemoveCvs();
    EXPECT_EQ(Page().GetCvsLog(), "Removed following CVS directories:\r\n");
    EXPECT_EQ(m_tools->opened.size(), 1u);
}

TEST_F(MiscToolsPageTest, DevicesFolderChoice) {
    const fs::path base = m_root / "base";
    fs::create_directories(base);
    m_preferences.SetDeviceRootFolder((base / "Devices").string());
    // The current folder chosen again: no question, no import.
    m_tools->folders = {base.string()};
    m_boxes.m_answer = IDYES;
    Page().OnImportDevices();
    EXPECT_TRUE(m_boxes.m_asked.empty());
    EXPECT_TRUE(m_tools->imports.empty());
    // A path that is not UTF-8 is refused.
    m_tools->folders = {base.string() + "/\xff\xfe"};
    Page().OnImportDevices();
    ASSERT_EQ(m_boxes.m_asked.size(), 1u);
    EXPECT_EQ(m_boxes.m_asked[0].m_caption, u"Warning");
    EXPECT_EQ(m_boxes.m_asked[0].m_text.rfind(u"Illegal file path \"", 0), 0u);
    EXPECT_TRUE(m_tools->imports.empty());
    // Another folder: asked, imported, and the new folder becomes the preferences'.
    const fs::path other = m_root / "other";
    fs::create_directories(other);
    m_tools->folders = {other.string()};
    Page().OnImportDevices();
    const std::string expected = other.string() + "/Devices";
    EXPECT_EQ(m_tools->imports, std::vector<std::string>{expected});
    EXPECT_EQ(m_tools->importedOverOpenProgress, std::vector<bool>{true});
    EXPECT_EQ(m_preferences.GetDeviceRootFolder(), expected);
    EXPECT_EQ(static_cast<QLineEdit*>(Page().GetControl(CMiscToolsPropPage::kDevicesFolderEdit))->text().toStdString(),
              expected);
}

TEST_F(MiscToolsPageTest, ViewerRegistrationOffersTheReboot) {
    const struct {
        int systemctl, shutdown;
        std::size_t requests;
        int quits;
        bool failedMessage;
    } cases[] = {{0, 0, 1, 1, false}, {1, 0, 2, 1, false}, {1, 1, 2, 0, true}};
    // The service manager the restart asks is the one at its fixed place.
    const std::string manager = (m_root / "systemctl").string();
    std::ofstream(manager) << "#!/bin/sh\n";
    SetServiceManagerPaths({manager});
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> requests;
        SetRebootRunner([&](const std::vector<std::string>& argv) {
            requests.push_back(argv);
            return argv.at(0) == manager ? c.systemctl : c.shutdown;
        });
        auto tools = std::make_unique<CFakeTools>();
        CFakeTools* fake = tools.get();
        CMiscToolsPropPage page(std::move(tools));
        page.GetWidget();
        m_boxes.m_asked.clear();
        m_boxes.m_answer = IDYES;
        page.OnViewers();
        EXPECT_TRUE(fake->registered);
        EXPECT_EQ(static_cast<QPushButton*>(page.GetControl(2103))->text(),
                  QStringLiteral("Deregister Shell Ruvo file viewers..."));
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests[0], (std::vector<std::string>{manager, "reboot"}));
        if (c.requests > 1) {
            EXPECT_EQ(requests[1], (std::vector<std::string>{"shutdown", "-r", "now"}));
        }
        EXPECT_EQ(fake->quits, c.quits);
        ASSERT_EQ(m_boxes.m_asked.size(), c.failedMessage ? 2u : 1u);
        if (c.failedMessage) {
            EXPECT_EQ(m_boxes.m_asked[1].m_text, u"Rebooting failed!.\nYou need have administrator privileges");
        }
    }
    // A failed registration keeps the caption and offers no reboot; No asks no reboot.
    std::vector<std::vector<std::string>> requests;
    SetRebootRunner([&](const std::vector<std::string>& argv) { return requests.push_back(argv), 0; });
    m_tools->registerResult = false;
    m_boxes.m_asked.clear();
    Page().OnViewers();
    EXPECT_TRUE(m_boxes.m_asked.empty());
    m_tools->registerResult = true;
    m_boxes.m_answer = IDNO;
    Page().OnViewers();
    EXPECT_EQ(m_boxes.m_asked.size(), 1u);
    EXPECT_TRUE(requests.empty());
    // The crash test is refused with No.
    Page().OnCrashTest();
    EXPECT_EQ(m_boxes.m_asked.size(), 2u);
}

TEST_F(MiscToolsPageTest, ThreadedDetailSettingReadsBadValuesAsTheDefault) {
    const bool saved = TDetailView::IsThreadedDetail();
    TDetailView::SetThreadedDetail(true);
    std::ofstream(UserLinks(), std::ios::binary) << "[DetailWindow]\r\nkThreadedDetailKey=abc\r\n";
    EXPECT_EQ(Page().m_threadedDetail, 1);
    EXPECT_TRUE(static_cast<QCheckBox*>(Page().GetControl(CMiscToolsPropPage::kThreadedDetailBox))->isChecked());
    static_cast<QCheckBox*>(Page().GetControl(CMiscToolsPropPage::kThreadedDetailBox))->setChecked(false);
    Page().OnOK();
    EXPECT_FALSE(TDetailView::IsThreadedDetail());
    EXPECT_NE(ReadText(UserLinks()).find("kThreadedDetailKey=0"), std::string::npos);
    TDetailView::SetThreadedDetail(saved);
}

TEST_F(MiscToolsPageTest, IniFileButtonsFollowTheFilesBesideUserLinks) {
    std::ofstream(UserLinks()) << "[A]\r\n";
    std::ofstream(m_root / "prefs" / "QV.ini") << "[Debug]\r\n";
    EXPECT_TRUE(Page().GetControl(CMiscToolsPropPage::kQvIniButton)->isEnabled());
    EXPECT_FALSE(Page().GetControl(CMiscToolsPropPage::kPrefXmlButton)->isEnabled());
    Page().OnOpenUserLinks();
    Page().OnOpenQvIni();
    Page().OnOpenPrefXml(); // saves first; there is no Pref.xml to open
    EXPECT_EQ(m_tools->opened,
              (std::vector<std::string>{UserLinks().string(), (m_root / "prefs" / "QV.ini").string()}));
    Page().OnLanguagePresets();
    EXPECT_EQ(m_tools->events, (std::vector<std::string>{"save", "disable", "collect", "enable"}));
    ASSERT_FALSE(m_boxes.m_asked.empty());
    EXPECT_EQ(m_boxes.m_asked.back().m_text, u"Done");
}

TEST_F(MiscToolsPageTest, ProcessInformationToolStartsByAbsolutePathOnly) {
    struct CToolFolder : CFakeTools {
        std::string folder;
        std::string GetProgramFolder() override { return folder; }
    };
    auto tools = std::make_unique<CToolFolder>();
    CToolFolder* fake = tools.get();
    CMiscToolsPropPage page(std::move(tools));
    page.GetWidget();
    fake->folder = "relative/";
    fs::create_directories("relative/Misc");
    std::ofstream("relative/Misc/QVProcessInfo") << "x";
    page.OnProcessInfo();
    EXPECT_TRUE(fake->started.empty());
    fs::remove_all("relative");
    fake->folder = (m_root / "app").string() + "/";
    page.OnProcessInfo();
    EXPECT_TRUE(fake->started.empty());
    fs::create_directories(m_root / "app/Misc");
    std::ofstream(m_root / "app/Misc/QVProcessInfo") << "x";
    page.OnProcessInfo();
    EXPECT_EQ(fake->started, std::vector<std::string>{(m_root / "app/Misc/QVProcessInfo").string()});
}

} // namespace misc_tools_page_test
