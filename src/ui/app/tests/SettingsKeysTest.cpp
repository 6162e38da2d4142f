// The settings keys of UserLinks.ini after a run (read back by python3's configparser), and
// the start-up checks of the colour depth and the memory.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/ShellFolders.h"
#include "core/WindowsVersion.h"
#include "platform/StringConversions.h"
#include "ui/app/App.h"
#include "ui/app/AppLanguage.h"
#include "ui/frame/AppSettings.h"
#include "ui/frame/ExComboBox.h"
#include "ui/frame/MainFrame.h"
#include "AppTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace settings_keys_test {

namespace fs = std::filesystem;

bool HasPython() {
    return std::system("python3 -c 'import configparser' >/dev/null 2>&1") == 0;
}

// "section/key=value" lines of every entry, as python3's configparser reads the file.
std::map<std::string, std::string> ReadWithConfigParser(const fs::path& ini) {
    const std::string command =
        "python3 -c \"import configparser,sys\n"
        "p=configparser.ConfigParser(strict=False,interpolation=None)\n"
        "p.optionxform=str\n"
        "p.read(sys.argv[1])\n"
        "[print(s+'/'+k+'='+v) for s in p.sections() for k,v in p[s].items()]\" '" +
        ini.string() + "'";
    std::map<std::string, std::string> values;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return values;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        const std::size_t at = text.find('=');
        if (at != std::string::npos)
            values[text.substr(0, at)] = text.substr(at + 1);
    }
    ::pclose(pipe);
    return values;
}

// Boxes answered from a table of string numbers or help contexts (else the default button),
// all recorded.
class CAnsweringPresenter : public CHeadlessMessageBoxPresenter {
public:
    int ShowBox(const CMessageBoxRequest& request) override {
        const int answer = CHeadlessMessageBoxPresenter::ShowBox(request);
        const auto found = m_answers.find(request.m_stringId ? request.m_stringId : request.m_helpContext);
        return found == m_answers.end() ? answer : found->second;
    }
    std::map<unsigned, int> m_answers;
};

class SettingsKeysTest : public testing::Test {
protected:
    void SetUp() override {
        m_prefs = PrepareTracingPreferences();
        m_savedScannerOnly = IsScannerOnlyScheme();
        CApp::SetStartUpStepHook([this](int) {
            SetMessageBoxPresenter(&m_presenter);
            return true;
        });
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        SetMessageBoxPresenter(nullptr);
        SetScreenDepthSource(nullptr);
        SetMemInfoPath("");
        fs::remove(m_prefs / "UserLinks.ini");
        // A run with the scanner marker turns the process-wide scheme on.
        SetScannerOnlyScheme(m_savedScannerOnly);
    }
    // One run of a new application object whose frame closes as soon as the loop runs.
    // With trace, the run's trace lines are kept (they reach a shown debug window only).
    int RunAndClose(bool trace = false) {
        CTestDebugSink sink;
        if (trace)
            sink.m_window.show();
        CApp app;
        app.SetDebugDescriptionWindow(&sink);
        // The close waits on a context that ends with this run: a run that ends before it
        // fires must not leave it to a later test's event loop, with `app` gone.
        QObject thisRun;
        QTimer::singleShot(0, &thisRun, [this, &app] {
            m_version = app.GetVersionText(true);
            if (app.GetMainFrame())
                app.GetMainFrame()->close();
        });
        const int result = app.Run();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_trace = sink.m_lines;
        sink.m_window.hide();
        return result;
    }

    fs::path m_prefs;
    CAnsweringPresenter m_presenter;
    std::string m_version;
    bool m_savedScannerOnly = false;
    std::vector<std::string> m_trace; // the last run's trace lines
    long CountTraced(const std::string& text) const {
        long count = 0;
        for (const std::string& line : m_trace)
            count += line.find(text) != std::string::npos;
        return count;
    }
};

TEST_F(SettingsKeysTest, ARunClampsThePeriodAndWritesTheKeysBack) {
    if (!HasPython())
        GTEST_SKIP() << "python3 is not installed";
    struct Case {
        const char* stored; // null: no key
        const char* written;
    };
    const Case cases[] = {{"1500", "2000"}, {"20000", "10000"}, {"5000", "5000"},
                          {nullptr, "2000"}, {"fast", "2000"},   {"9999", "9999"}};
    for (const Case& c : cases) {
        const fs::path ini = m_prefs / "UserLinks.ini";
        {
            std::ofstream out(ini, std::ios::binary);
            out << "[Other]\r\nkeep=yes\r\n[PreloadDLLS]\r\nlib=a.dll\r\n";
            if (c.stored)
                out << "[kDeviceListTimerSection]\r\nkDeviceListTimerSectionKey=" << c.stored << "\r\n";
        }
        std::ofstream(m_prefs / "qvinstyp.txt") << "scanner\n";
        // The period before start-up; the start sets 2000 on this system before it reads the key.
        SetDeviceListPeriod(3000);
        SetScannerOnlyScheme(false);
        // No locale mode is stored: the exit writes the one in use (4, like 1, takes the
        // language's locale).
        SetLocaleMode(4);
        ASSERT_EQ(RunAndClose(), 0);
        SetLocaleMode(1);

        const auto values = ReadWithConfigParser(ini);
        const std::string name = c.stored ? c.stored : "absent";
        EXPECT_EQ(values.at("kDeviceListTimerSection/kDeviceListTimerSectionKey"), c.written) << name;
        EXPECT_EQ(values.at("kApplicationVersionSection/kApplicationVersionKey"), m_version) << name;
        EXPECT_EQ(values.at("kScannerOnlySchemeSection/kScannerOnlySchemeKey"), "1") << name;
        EXPECT_EQ(values.at("kDLLLoadCheckSection/kDLLLoadCheckSectionKey"), "1") << name;
        EXPECT_EQ(values.at("ApplicationLanguageSection/kApplicationLanguageLocaleKey"), "4") << name;
        EXPECT_EQ(values.at("Other/keep"), "yes") << name;
        EXPECT_EQ(values.count("PreloadDLLS/lib"), 0u) << name;
        EXPECT_FALSE(fs::exists(m_prefs / "qvinstyp.txt")) << name;
    }
    EXPECT_FALSE(m_version.empty());
    EXPECT_EQ(m_version.find(" (PC)"), std::string::npos);
}

TEST_F(SettingsKeysTest, OnWindowsXpTheMenuColourThemeIsReadAtStartAndWrittenBack) {
    if (!HasPython())
        GTEST_SKIP() << "python3 is not installed";
    const fs::path ini = m_prefs / "UserLinks.ini";
    auto writeIni = [&ini](const char* theme) {
        std::ofstream out(ini, std::ios::binary);
        out << "[kMenuColorThemeSection]\r\nkMenuColorThemeKey=" << theme
            << "\r\nkMenuCustomColorBackgroundKey=1118481\r\nkMenuCustomColorEnableKey=2236962\r\n"
               "kMenuCustomColorSelectionKey=3355443\r\nkMenuCustomColorDisableKey=4473924\r\n";
    };
    SetWindowsVersionCache("Windows XP", 3);
    writeIni("2");
    ASSERT_EQ(RunAndClose(), 0);
    EXPECT_TRUE(IsMenuCustomColors());
    EXPECT_EQ(GetMenuColorScheme(), 2);
    const std::array<COLORREF, 4> expected{0x111111, 0x222222, 0x333333, 0x444444};
    EXPECT_EQ(GetMenuColorTable(), expected);
    auto values = ReadWithConfigParser(ini);
    EXPECT_EQ(values.at("kMenuColorThemeSection/kMenuColorThemeKey"), "2");
    EXPECT_EQ(values.at("kMenuColorThemeSection/kMenuCustomColorSelectionKey"), "3355443");

    // Theme 0 turns the custom colours off.
    writeIni("0");
    ASSERT_EQ(RunAndClose(), 0);
    EXPECT_FALSE(IsMenuCustomColors());

    // Elsewhere the keys are neither read nor written.
    ResetWindowsVersionCache();
    ResetMenuColorTable();
    SetMenuColorScheme(0);
    std::ofstream(ini, std::ios::binary) << "[Other]\r\nkeep=yes\r\n";
    ASSERT_EQ(RunAndClose(), 0);
    values = ReadWithConfigParser(ini);
    EXPECT_EQ(values.count("kMenuColorThemeSection/kMenuColorThemeKey"), 0u);
}

TEST_F(SettingsKeysTest, StartUpMakesAnEmptyUserIniWhenItIsMissing) {
    fs::remove(m_prefs / "UserLinks.ini");
    ASSERT_EQ(RunAndClose(), 0);
    EXPECT_TRUE(fs::is_regular_file(m_prefs / "UserLinks.ini"));
}

TEST_F(SettingsKeysTest, AScreenBelow24BitsAsksAndCancelEndsTheStart) {
    m_presenter.m_answers[41750] = IDCANCEL;
    SetScreenDepthSource([] { return 16; });
    EXPECT_EQ(RunAndClose(true), 1);
    EXPECT_EQ(CountTraced("Wrong monitor depth"), 1);
    std::vector<CMessageBoxRequest> boxes = m_presenter.TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_helpContext, 41750u);
    EXPECT_EQ(boxes[0].m_text, u"Vantrel requires true colors (32 bits) to work properly. Proceed anyway?.");
    EXPECT_EQ(boxes[0].m_type, MB_OKCANCEL);

    SetScreenDepthSource([] { return 24; });
    EXPECT_EQ(RunAndClose(true), 0);
    EXPECT_TRUE(m_presenter.TakeShown().empty());
    EXPECT_EQ(CountTraced("Wrong monitor depth"), 0);
}

// The driver check of the old system family: a missing driver ends the start with the
// message that names the driver folder; a driver found (also in "system32" in place of
// "system") passes; on this system's own family the check passes without a driver.
TEST_F(SettingsKeysTest, AMissingScannerDriverEndsTheStartOnTheOldSystemFamily) {
    const fs::path system = m_prefs / "windows" / "system";
    const std::string folder = system.string() + "/Drivers/";
    fs::remove_all(m_prefs / "windows");
    fs::create_directories(system);
    SetSystemFolder(Utf8StringToWide(system.string()));
    int major = -1, minor = -1, build = -1;
    EXPECT_TRUE(CheckScannerDriverVersion(major, minor, build));

    std::ofstream(m_prefs / "QV.ini") << "[Debug]\r\nSimulateWin98SE=1\r\n";
    EXPECT_EQ(RunAndClose(), 1);
    const std::vector<CMessageBoxRequest> boxes = m_presenter.TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].m_type, static_cast<unsigned>(MB_OK));
    EXPECT_EQ(WideToUtf8String(boxes[0].m_text),
              "Vantrel requires the scsiscan.sys driver to run properly. Please install the scsiscan.sys driver that "
              "comes with the Vantrel installer. The driver is found in the INF subdirectory under your Vantrel "
              "installation\n\nThe scsiscan.sys driver should be placed into following system directory :" +
                  folder);
    ASSERT_NE(GetDebugSettings(), nullptr);
    EXPECT_FALSE(CheckScannerDriverVersion(major, minor, build));
    EXPECT_EQ(major + minor + build, 0);
    // This system's files carry no version resource: a driver that is there passes.
    fs::create_directories(m_prefs / "windows" / "system32" / "Drivers");
    std::ofstream(m_prefs / "windows" / "system32" / "Drivers" / "scsiscan.sys") << "driver";
    EXPECT_TRUE(CheckScannerDriverVersion(major, minor, build));

    EXPECT_EQ(WideToUtf8String(ComposeScannerDriverMessage(5, 0, 2133)),
              "Vantrel requires a newer version of the scsiscan.sys driver to run properly. Please install the "
              "scsiscan.sys driver that comes with the Vantrel installer. The driver is found in the INF subdirectory "
              "under your Vantrel installation\n\nFound version: v.5.0.2133\n\nRequired version: v.5.0.2134\n\n"
              "The scsiscan.sys driver should be placed into following system directory :" +
                  folder);
    struct Version {
        int major, minor, build;
        bool accepted;
    };
    for (const Version& v : {Version{5, 0, 2133, false}, Version{5, 0, 2134, true}, Version{5, 1, 0, true},
                             Version{4, 99, 9999, false}, Version{6, 0, 0, true}})
        EXPECT_EQ(IsScannerDriverVersionAccepted(v.major, v.minor, v.build), v.accepted)
            << v.major << "." << v.minor << "." << v.build;

    PrepareTracingPreferences();
    SetSystemFolder(u"");
    fs::remove_all(m_prefs / "windows");
}

TEST_F(SettingsKeysTest, TheMemoryWarningComesBelow235520KiB) {
    const fs::path meminfo = m_prefs / "meminfo";
    SetMessageBoxPresenter(&m_presenter);
    SetMemInfoPath(meminfo.string());
    const std::string head =
        "WARNING!\n\nThe current memory configuration does'nt meet the the minimum requirement for Vantrel.\n"
        "For further information - please see the Read me - Vantrel 9.1 %s.txt file.\n\nSystem info:\n\n";
    for (long available : {235519 - 1000, 235520 - 1000}) {
        std::ofstream(meminfo) << "MemTotal:        4000000 kB\nMemFree:          100 kB\nMemAvailable:    1000 kB\n"
                                  "SwapTotal:       500000 kB\nSwapFree:        "
                               << available << " kB\n";
        CheckMemoryConfiguration("9.1 %s");
        const std::vector<CMessageBoxRequest> boxes = m_presenter.TakeShown();
        if (available + 1000 < 235520) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].m_type, MB_ICONINFORMATION);
            const std::string text = WideToUtf8String(boxes[0].m_text);
            EXPECT_EQ(text.substr(0, head.size()), head);
            EXPECT_NE(text.find("99 percent of memory is in use.\n"), std::string::npos);
            EXPECT_NE(text.find("There are  234519 free Kbytes of paging file.\n"), std::string::npos);
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    // Unreadable figures: nothing.
    SetMemInfoPath((m_prefs / "missing").string());
    CheckMemoryConfiguration("9.1");
    EXPECT_TRUE(m_presenter.TakeShown().empty());
}

}  // namespace settings_keys_test
