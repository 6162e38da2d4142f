// The file types in the classes root, the raw scan file icon, the check of the shell
// handlers and their registration, over seeded key stores.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/DebugSettings.h"
#include "core/MessageBox.h"
#include "core/Registry.h"
#include "platform/StringConversions.h"
#include "core/WindowsVersion.h"
#include "platform/RebootService.h"
#include "ui/service/MiscToolsPage.h"
#include "ui/app/App.h"
#include "PeripheryTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace shell_file_types_test {

constexpr const char* kIconClass = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kThumbClass = "{66666666-7777-8888-9999-000000000000}";
constexpr const char* kApproved = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

std::u16string Classes(const std::string& key, const std::string& value = "") {
    std::u16string text;
    ReadRegistryString(eRegistryClassesRoot, key, text, value);
    return text;
}

bool HasClassesValue(const std::string& key, const std::string& value) {
    std::u16string text;
    return ReadRegistryString(eRegistryClassesRoot, key, text, value);
}

class ShellFileTypesTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_app.InitProgramFolder());
        m_module = m_app.GetModulePath();
        SetDetachedProcessStarter([this](const std::vector<std::string>& argv) {
            m_started.push_back(argv);
            return 0;
        });
        // UserLinks.ini exists, with no marker of an earlier registration.
        std::filesystem::create_directories(std::filesystem::path(GetUserLinksIniPath()).parent_path());
        std::ofstream(GetUserLinksIniPath(), std::ios::trunc) << "[Misc]\r\n";
    }
    void TearDown() override {
        SetDetachedProcessStarter(nullptr);
        SelectShellHandlerNamesFor(false);
        ResetWindowsVersionCache();
    }
    // The six entries that say the handlers are registered, all but `skip`.
    void SeedHandlers(int skip = -1) {
        const std::string icon = IsShellHandlerSystem64Bit() ? "VantrelShIconHandler64.DLL" : "VantrelShIconHandler.DLL";
        const std::string thumb =
            IsShellHandlerSystem64Bit() ? "VantrelShThumbHandler64.DLL" : "VantrelShThumbHandler.DLL";
        if (skip != 0)
            WriteRegistryString("qvruvofile\\ShellEx\\IconHandler", eRegistryClassesRoot, "", Utf8StringToWide(kIconClass));
        if (skip != 1)
            WriteRegistryString("qvruvofile\\ShellEx\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}", eRegistryClassesRoot, "",
                                Utf8StringToWide(kThumbClass));
        if (skip != 2)
            WriteRegistryString("AppID\\" + icon, eRegistryClassesRoot, "AppID", u"{a}");
        if (skip != 3)
            WriteRegistryString("AppID\\" + thumb, eRegistryClassesRoot, "AppID", u"{b}");
        if (skip != 4)
            WriteRegistryString(kApproved, eRegistryLocalMachine, kIconClass, u"icon");
        if (skip != 5)
            WriteRegistryString(kApproved, eRegistryLocalMachine, kThumbClass, u"thumb");
    }
    std::u16string ModuleIcon() const { return m_module + u",-449"; }

    CPeripheryFolder m_folder;
    CApp m_app;
    std::u16string m_module;
    std::vector<std::vector<std::string>> m_started;
};

TEST_F(ShellFileTypesTest, TheThreeFileTypesAndTheIconOfAModernSystem) {
    m_app.RegisterShellFileTypes();
    EXPECT_EQ(Classes(".set"), u"qvsettingsfile");
    EXPECT_EQ(Classes("qvsettingsfile"), u"Vantrel's settings fileformat");
    EXPECT_EQ(Classes(".bpr"), u"qvbatchpresetfile");
    EXPECT_EQ(Classes("qvbatchpresetfile"), u"Vantrel's batch preset fileformat");
    EXPECT_EQ(Classes(".ruv"), u"qvruvofile");
    EXPECT_EQ(Classes("qvruvofile"), u"Vantrel's Ruvo fileformat");
    EXPECT_EQ(Classes("qvruvofile\\DefaultIcon"), u"%1");
    EXPECT_FALSE(HasClassesValue(".ruv", "Content Type"));
    // Nothing registered: the flag is off and, on a 32-bit system, nothing is started.
    EXPECT_FALSE(m_app.AreShellHandlersRegistered());
    EXPECT_TRUE(m_started.empty());
}

TEST_F(ShellFileTypesTest, AnOldSystemGetsTheModuleIconAndTheContentTypeButNoHandlerCheck) {
    SetWindowsVersionCache("Windows 98 SE", eWindows98SE);
    SeedHandlers();
    m_app.RegisterShellFileTypes();
    EXPECT_EQ(Classes("qvruvofile\\DefaultIcon"), ModuleIcon());
    EXPECT_EQ(Classes(".ruv", "Content Type"), u"image/tiff");
    EXPECT_EQ(Classes(".ruv", "PerceivedType"), u"image");
    EXPECT_FALSE(m_app.AreShellHandlersRegistered());
}

TEST_F(ShellFileTypesTest, StaleOldIconsAreRewrittenAndAnAbsentOneStaysAbsent) {
    const std::string existing = m_folder.MakeFile("lib.so");
    const struct {
        const char* name;
        std::u16string stored;
        bool rewritten;
    } cases[] = {
        {"library gone", u"/gone/lib.so,-449", true},
        {"other icon id", Utf8StringToWide(existing) + u",-12", true},
        {"existing library, icon 449", Utf8StringToWide(existing) + u",-449", false},
    };
    for (const auto& c : cases) {
        WriteRegistryString("qvruvofile\\DefaultIcon", eRegistryClassesRoot, "OldDefIcon", c.stored);
        m_app.RegisterShellFileTypes();
        EXPECT_EQ(Classes("qvruvofile\\DefaultIcon", "OldDefIcon"), c.rewritten ? ModuleIcon() : c.stored) << c.name;
    }
    std::filesystem::remove(GetRegistryStorePath(eRegistryCurrentUser));
    m_app.RegisterShellFileTypes();
    EXPECT_FALSE(HasClassesValue("qvruvofile\\DefaultIcon", "OldDefIcon"));
}

TEST_F(ShellFileTypesTest, AllSixEntriesMeanRegisteredAndNothingStarts) {
    for (bool is64 : {false, true}) {
        SelectShellHandlerNamesFor(is64);
        std::filesystem::remove(GetRegistryStorePath(eRegistryCurrentUser));
        SeedHandlers();
        m_app.RegisterShellFileTypes();
        EXPECT_TRUE(m_app.AreShellHandlersRegistered()) << is64;
        // The handler check reads only: the icon is left as stored.
        EXPECT_EQ(Classes("qvruvofile\\DefaultIcon"), u"%1");
    }
    EXPECT_TRUE(m_started.empty());
}

TEST_F(ShellFileTypesTest, AMissingEntryOnA64BitSystemRegistersOnceAndRemembersIt) {
    // 32-bit: not registered, nothing started.
    SeedHandlers(0);
    m_app.RegisterShellFileTypes();
    EXPECT_FALSE(m_app.AreShellHandlersRegistered());
    EXPECT_TRUE(m_started.empty());

    SelectShellHandlerNamesFor(true);
    m_app.RegisterShellFileTypes();
    const std::string folder = WideToUtf8String(m_app.GetProgramFolder()) + "ShellHandlers/";
    ASSERT_EQ(m_started.size(), 2u);
    EXPECT_EQ(m_started[0], (std::vector<std::string>{"regsvr32", "/s", folder + "vantrelshthumbhandler64.dll"}));
    EXPECT_EQ(m_started[1], (std::vector<std::string>{"regsvr32", "/s", folder + "vantrelshiconhandler64.dll"}));
    EXPECT_TRUE(m_app.AreShellHandlersRegistered());
    EXPECT_EQ(GetShellHandlersRegistered(), 1);

    m_started.clear();
    m_app.RegisterShellFileTypes();
    EXPECT_TRUE(m_started.empty());
}

TEST_F(ShellFileTypesTest, DeregisteringStartsTheThumbnailLibraryFirstAfterConsent) {
    SelectShellHandlerNamesFor(true);
    SetMessageBoxesSuppressed(true);
    EXPECT_TRUE(m_app.ToggleShellHandlerRegistration(false));
    SetMessageBoxesSuppressed(false);
    const std::string folder = WideToUtf8String(m_app.GetProgramFolder()) + "ShellHandlers/";
    ASSERT_EQ(m_started.size(), 2u);
    EXPECT_EQ(m_started[0], (std::vector<std::string>{"regsvr32", "/s", "/u", folder + "vantrelshthumbhandler64.dll"}));
    EXPECT_EQ(m_started[1], (std::vector<std::string>{"regsvr32", "/s", "/u", folder + "vantrelshiconhandler64.dll"}));
    EXPECT_FALSE(m_app.AreShellHandlersRegistered());
}

TEST_F(ShellFileTypesTest, AFailedFirstStartSkipsTheSecond) {
    SetDetachedProcessStarter([this](const std::vector<std::string>& argv) {
        m_started.push_back(argv);
        return ENOENT;
    });
    EXPECT_FALSE(m_app.RunShellHandlerRegistration(true));
    EXPECT_EQ(m_started.size(), 1u);
}

// The real start: the registrar found in PATH is a stub that records its arguments.
TEST_F(ShellFileTypesTest, TheRegistrarRunsAsAnArgumentVector) {
    SetDetachedProcessStarter(nullptr);
    const std::string record = m_folder.Path("record.txt");
    m_folder.MakeStub("bin/regsvr32", record, 0);
    const char* oldPath = std::getenv("PATH");
    const std::string saved = oldPath ? oldPath : "";
    setenv("PATH", (m_folder.Path("bin") + ":" + saved).c_str(), 1);
    const bool started = m_app.RunShellHandlerRegistration(true);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(started);
    // The stubs run detached: wait for both lines.
    std::vector<std::string> lines;
    for (int i = 0; i < 1000 && lines.size() < 2; ++i) {
        lines = ReadLines(record);
        if (lines.size() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(lines.size(), 2u);
    std::sort(lines.begin(), lines.end());
    const std::string folder = WideToUtf8String(m_app.GetProgramFolder()) + "ShellHandlers/";
    EXPECT_NE(lines[0].find("|/s|" + folder + "vantrelshiconhandler.dll"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("|/s|" + folder + "vantrelshthumbhandler.dll"), std::string::npos) << lines[1];
}

TEST_F(ShellFileTypesTest, TheViewerCommandQuotesTheProgramAndTheFile) {
    EXPECT_TRUE(m_app.SetRuvoFileViewer(u"/opt/my viewer/view"));
    EXPECT_EQ(Classes("qvruvofile\\shell\\open\\command"), u"\"/opt/my viewer/view\" \"%1\"");
}

// The tools page's viewers button asks the application: consent, both registrar commands,
// the report, then the page's reboot question (answered No here).
class CAnsweringBoxes : public CHeadlessMessageBoxPresenter {
public:
    CAnsweringBoxes() { SetMessageBoxPresenter(this); }
    ~CAnsweringBoxes() override { SetMessageBoxPresenter(nullptr); }
    int ShowBox(const CMessageBoxRequest& request) override {
        m_texts.push_back(WideToUtf8String(request.m_text));
        return (request.m_type & 0xF) == MB_OKCANCEL ? IDOK : IDNO;
    }
    std::vector<std::string> m_texts;
};

TEST_F(ShellFileTypesTest, TheToolsPageButtonRegistersTheViewersThroughTheApplication) {
    std::vector<std::vector<std::string>> reboots;
    SetRebootRunner([&](const std::vector<std::string>& argv) { return reboots.push_back(argv), 0; });
    CAnsweringBoxes boxes;
    CMiscToolsPropPage page(std::make_unique<IMiscToolsServices>());
    page.GetWidget();
    auto* button = qobject_cast<QPushButton*>(page.GetControl(2103));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), "Register Ruvo file viewers...");
    button->click();
    SetRebootRunner({});
    ASSERT_EQ(m_started.size(), 2u);
    EXPECT_EQ(m_started[0].back().substr(m_started[0].back().rfind('/') + 1), "vantrelshthumbhandler.dll");
    EXPECT_EQ(m_started[1].back().substr(m_started[1].back().rfind('/') + 1), "vantrelshiconhandler.dll");
    EXPECT_TRUE(m_app.AreShellHandlersRegistered());
    EXPECT_EQ(button->text().toStdString(), "Deregister Shell Ruvo file viewers...");
    ASSERT_GE(boxes.m_texts.size(), 3u);
    EXPECT_EQ(boxes.m_texts[0], "bla bla..");
    EXPECT_EQ(boxes.m_texts[1], "Shell registration done");
    EXPECT_TRUE(reboots.empty());
}

// The tools page's viewer program button: the chosen program becomes the open command and
// the report follows; a cancelled dialog writes and reports nothing.
TEST_F(ShellFileTypesTest, TheToolsPageViewerButtonWritesTheChosenProgram) {
    const std::filesystem::path viewer = std::filesystem::path(GetUserLinksIniPath()).parent_path() / "my viewer.exe";
    std::ofstream(viewer) << "x";
    CAnsweringBoxes boxes;
    CMiscToolsPropPage page(std::make_unique<IMiscToolsServices>());
    page.GetWidget();
    auto* button = qobject_cast<QPushButton*>(page.GetControl(2105));
    ASSERT_NE(button, nullptr);
    const auto clickAnswering = [&](const std::filesystem::path& choice) {
        QString title;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            title = dialog->windowTitle();
            if (choice.empty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(QString::fromStdString(choice.string()));
            static_cast<QDialog*>(dialog)->accept();
        });
        button->click();
        return title.toStdString();
    };
    EXPECT_EQ(clickAnswering({}), "Choose a Ruvo file viewer");
    EXPECT_FALSE(HasClassesValue("qvruvofile\\shell\\open\\command", ""));
    EXPECT_TRUE(boxes.m_texts.empty());
    EXPECT_EQ(clickAnswering(viewer), "Choose a Ruvo file viewer");
    EXPECT_EQ(Classes("qvruvofile\\shell\\open\\command"), u"\"" + viewer.u16string() + u"\" \"%1\"");
    EXPECT_EQ(boxes.m_texts, (std::vector<std::string>{"Shell registration done"}));
}

}  // namespace shell_file_types_test
