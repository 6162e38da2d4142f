// The application's small commands on a started application: the Window menu's entries,
// the navigator toggle, the current setup's id, the documentation command, and the
// rebuild of the user interface that keeps the browser's file and asks for the device again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPixmap>
#include <QTest>

#include "core/AppState.h"
#include "core/FileVersionInfo.h"
#include "core/LanguageCodePage.h"
#include "core/ResourceLanguage.h"
#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "platform/StringConversions.h"
#include "settings/PreferencesPC.h"
#include "settings/SetupHandler.h"
#include "ui/app/App.h"
#include "ui/app/AppLanguage.h"
#include "ui/frame/AboutDlg.h"
#include "ui/frame/AccelAwareEdit.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/ResourceImages.h"
#include "AppTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace misc_commands_test {

namespace fs = std::filesystem;

class CMiscCommandsFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
    bool HasCurrentFile() override { return !m_file.empty(); }
    CFileSpec GetCurrentFileSpec() override { return CFileSpec(m_file); }
    std::string m_file;
};

class CMiscCommandsWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return &m_widget; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 0; }
    ICaptureFlowLink* GetCaptureFlow() override { return &m_flow; }
    CDeviceManager* GetDeviceManager() override {
        ++m_deviceManagerAsked;
        return nullptr;
    }
    void SetCurrentSetupId(std::int32_t id) override { m_setupIds.push_back(id); }
    QWidget m_widget;
    CMiscCommandsFlow m_flow;
    int m_deviceManagerAsked = 0;
    std::vector<std::int32_t> m_setupIds;
};

class CMiscCommandsView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    void UpdateNavigator(int mode, int value) override { m_navigatorUpdates.emplace_back(mode, value); }
    CMiscCommandsWindow m_window;
    std::vector<std::pair<int, int>> m_navigatorUpdates;
};

// The browser window: its view remembers the file made current.
class CMiscCommandsBrowser : public CToolWindow, public IBrowserWindowLink, public IIconViewerLink {
public:
    CMiscCommandsBrowser(CToolManager* manager, IPreviewViewLink* view, int toolIndex)
        : CToolWindow(manager, view, toolIndex) {}
    IIconViewerLink* GetIconViewer() override { return this; }
    bool PrintThumbnails() override { return true; }
    void NotifyDrop() override {}
    void OpenSelected() override {}
    void ShowRestored() override {
        setEnabled(true);
        show();
    }
    QWidget* GetViewerWidget() override { return this; }
    IThumbnailListLink* GetThumbnailList() override { return nullptr; }
    bool IsAnyIconVisible() const override { return false; }
    int GetLayoutRows() override { return 0; }
    int GetLayoutColumns() override { return 0; }
    void SelectAllThumbnails() override {}
    void DeleteSelectedImages() override {}
    bool IsBusy() override { return false; }
    bool SelectImageFile(const std::string& path) override {
        s_selected.push_back(path);
        return true;
    }
    static inline std::vector<std::string> s_selected;
};

class CMiscCommandsFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        ++m_made;
        if (spec.m_kind == EToolWindow::eIconViewer || spec.m_kind == EToolWindow::eCardBrowser)
            return new CMiscCommandsBrowser(manager, view, spec.m_toolIndex);
        return new CToolWindow(manager, view, spec.m_toolIndex);
    }
    int m_made = 0;
};

class MiscCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        m_app->SetPreviewView(&m_view);
        m_app->SetScannerObjectProbe([] { return true; });
        auto factory = std::make_unique<CMiscCommandsFactory>();
        m_factory = factory.get();
        m_app->SetToolWindowFactory(std::move(factory));
        CApp::SetStartUpStepHook([this](int step) { return StartUpStep(step); });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        m_app->GetMainFrame()->SetPreviewWindow(&m_view.m_window.m_widget);
        CMiscCommandsBrowser::s_selected.clear();
    }
    // A rebuilt main frame gets the preview window again before it comes to the front.
    bool StartUpStep(int step) {
        SetMessageBoxPresenter(&m_presenter);
        if (step == 59 && m_app && m_app->GetMainFrame())
            m_app->GetMainFrame()->SetPreviewWindow(&m_view.m_window.m_widget);
        return true;
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        CApp::SetDocumentOpener(nullptr);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
        SetCurrentLanguage(kNoLanguage);
    }
    QMenu* WindowMenu() {
        return qobject_cast<QMenu*>(FindSubmenuWithCommand(m_app->GetMainFrame(), kCascadeToolWindowsCommand));
    }
    std::vector<std::string> WindowMenuTexts() {
        std::vector<std::string> texts;
        for (QAction* action : WindowMenu()->actions())
            if (!action->isSeparator())
                texts.push_back(action->text().toStdString());
        return texts;
    }

    CTestDebugSink m_sink;
    CMiscCommandsView m_view;
    CHeadlessMessageBoxPresenter m_presenter;
    CMiscCommandsFactory* m_factory = nullptr;
    std::unique_ptr<CApp> m_app;
};

TEST_F(MiscCommandsTest, WindowMenuEntriesAreRenamedAndRemoved) {
    QMenu* menu = WindowMenu();
    ASSERT_NE(menu, nullptr);
    AppendMenuText(menu, 0, 40001, QStringLiteral("browser 1"));
    const std::vector<std::string> before = WindowMenuTexts();
    EXPECT_EQ(m_app->GetMainWnd(), m_app->GetMainFrame());

    m_app->RenameWindowMenuItem(u"Browser 1", u"Browser A");
    std::vector<std::string> renamed = before;
    renamed.back() = "Browser A";
    EXPECT_EQ(WindowMenuTexts(), renamed);
    EXPECT_EQ(GetActionCommand(WindowMenu()->actions().back()), 40001);

    m_app->RenameWindowMenuItem(u"missing", u"other");
    m_app->RenameWindowMenuItem(u"", u"other");
    EXPECT_EQ(WindowMenuTexts(), renamed);

    m_app->RenameWindowMenuItem(u"Browser A", u"");
    renamed.pop_back();
    EXPECT_EQ(WindowMenuTexts(), renamed);
}

TEST_F(MiscCommandsTest, NavigatorToggleHidesOrUpdatesAndShows) {
    QWidget navigator;
    m_app->SetNavigatorWindow(&navigator);
    // While the program quits the command does nothing.
    SetAppQuitting(true);
    m_app->ExecuteCommand(33074);
    SetAppQuitting(false);
    EXPECT_FALSE(navigator.isVisible());
    EXPECT_TRUE(m_view.m_navigatorUpdates.empty());
    ASSERT_TRUE(m_app->ExecuteCommand(33074));
    EXPECT_TRUE(navigator.isVisible());
    EXPECT_TRUE(navigator.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(m_view.m_navigatorUpdates, (std::vector<std::pair<int, int>>{{1, 1}}));
    ASSERT_TRUE(m_app->ExecuteCommand(33074));
    EXPECT_FALSE(navigator.isVisible());
    EXPECT_EQ(m_view.m_navigatorUpdates.size(), 1u);
}

TEST_F(MiscCommandsTest, CurrentSetupIdFollowsTheSetupName) {
    // Without a setup list nothing is stored.
    m_app->RefreshCurrentSetupId();
    EXPECT_TRUE(m_view.m_window.m_setupIds.empty());

    // The program's one setup store.
    auto* setups = new CSetupHandler(nullptr);
    ::SetSetupHandler(setups);
    setups->LoadList();
    setups->AddEntry(CFileSpec("Landscape.xml"), "Landscape", 0, 0);
    setups->AddEntry(CFileSpec("Portrait.xml"), "Portrait", 0, 0);
    const std::int32_t portrait = setups->FindSetupId("Portrait", false);
    ASSERT_GE(portrait, 0);
    m_app->EnsurePreferences()->SetCurrentSetup("/some/folder/Portrait.xml", false);
    m_app->RefreshCurrentSetupId();
    m_app->EnsurePreferences()->SetCurrentSetup("Unknown.xml", false);
    m_app->RefreshCurrentSetupId();
    ::SetSetupHandler(nullptr);
    EXPECT_EQ(m_view.m_window.m_setupIds, (std::vector<std::int32_t>{portrait, -1}));
}

TEST_F(MiscCommandsTest, DocumentationOpensTheFirstRtfOfTheMiscFolder) {
    const fs::path misc = fs::path(WideToUtf8String(m_app->GetProgramFolder())) / "Misc";
    fs::create_directories(misc);
    std::vector<std::string> opened;
    CApp::SetDocumentOpener([&opened](const std::string& path) {
        opened.push_back(path);
        return 5;
    });
    // Without Misc.ini nothing opens.
    fs::remove(misc / "Misc.ini");
    ASSERT_TRUE(m_app->ExecuteCommand(33066));
    EXPECT_TRUE(opened.empty());

    for (const char* name : {"Misc.ini", "b.rtf", "a.rtf", "c.txt"})
        std::ofstream(misc / name) << "x";
    m_presenter.TakeShown();
    ASSERT_TRUE(m_app->ExecuteCommand(33066));
    EXPECT_EQ(opened, std::vector<std::string>{(misc / "a.rtf").string()});
    // No program took it (the opener failed): the user is told where the document is.
    const std::vector<CMessageBoxRequest> told = m_presenter.TakeShown();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(WideToUtf8String(told[0].m_text).find((misc / "a.rtf").string()), std::string::npos);
    // Shown, or gone before the opener came to it: nothing is said.
    for (int answer : {0, 2}) {
        CApp::SetDocumentOpener([answer](const std::string&) { return answer; });
        ASSERT_TRUE(m_app->ExecuteCommand(33066));
        EXPECT_TRUE(m_presenter.TakeShown().empty()) << answer;
    }
    for (const char* name : {"Misc.ini", "b.rtf", "a.rtf", "c.txt"})
        fs::remove(misc / name);
}

TEST_F(MiscCommandsTest, RestartRebuildsTheWindowsAndKeepsTheBrowsersFile) {
    m_view.m_window.m_flow.m_file = "/captures/shot 1.ruvr";
    const int madeBefore = m_factory->m_made;
    QPointer<CToolWindow> oldBrowser = m_app->GetToolWindow(EToolWindow::eIconViewer);
    ASSERT_TRUE(oldBrowser);
    // German chosen: its table is the one in use.
    SetResourceTableLanguage(1031);
    SetCurrentLanguage(1031);
    m_app->SetLanguageChangePending(true);
    ASSERT_NE(LoadSharedAccelerators(), nullptr);
    // The preview window is hidden before the frame that holds it closes.
    m_view.m_window.m_widget.show();
    bool previewShownAtClose = true;
    CApp::SetStartUpStepHook([&](int step) {
        if (step == 38)
            previewShownAtClose = m_view.m_window.m_widget.isVisible();
        return StartUpStep(step);
    });

    m_app->RestartUserInterface();
    CApp::SetStartUpStepHook([this](int step) { return StartUpStep(step); });
    EXPECT_FALSE(previewShownAtClose);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The windows' shared accelerator table went with them (a rebuilt window loads it anew).
    EXPECT_EQ(GetSharedAccelerators(), nullptr);
    EXPECT_FALSE(m_app->IsLanguageChangePending());
    EXPECT_FALSE(m_app->IsRestartInProgress());
    EXPECT_GT(m_factory->m_made, madeBefore);
    EXPECT_FALSE(oldBrowser);
    EXPECT_NE(m_app->GetToolWindow(EToolWindow::eIconViewer), nullptr);
    EXPECT_EQ(CMiscCommandsBrowser::s_selected, std::vector<std::string>{"/captures/shot 1.ruvr"});
    EXPECT_EQ(m_view.m_window.m_deviceManagerAsked, 1);
    // A pending change keeps the language just chosen; a plain restart forgets it.
    EXPECT_EQ(GetCurrentLanguage(), 1031u);
    SetResourceTableLanguage(kNoLanguage);
    m_app->RestartUserInterface();
    EXPECT_NE(GetCurrentLanguage(), 1031u);
}

TEST_F(MiscCommandsTest, AfterARestartTheFirstKeyInAFieldOfARebuiltWindowReachesTheSharedTable) {
    SetCurrentLanguage(1031);
    m_app->SetLanguageChangePending(true);
    ASSERT_NE(LoadSharedAccelerators(), nullptr);
    m_app->RestartUserInterface();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(GetSharedAccelerators(), nullptr);
    ASSERT_NE(GetAppMainWindow(), nullptr);
    QDialog dialog;
    auto* field = new CAccelAwareEdit(&dialog);
    field->SetHostWindow(&dialog);
    field->clear(); // the host's empty text in place of the attached field's "0"
    // Alt+1 is the table's: it goes to the preview window and is never typed into the field.
    QTest::keyClick(field, Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(GetSharedAccelerators(), &GetToolAcceleratorTable());
    EXPECT_EQ(field->text(), QString());
    // A plain key is still typed.
    QTest::keyClick(field, Qt::Key_1);
    EXPECT_EQ(field->text(), QStringLiteral("1"));
}

TEST_F(MiscCommandsTest, TheRebuiltUserInterfaceTakesTheCodePageOfTheTableLanguage) {
    SetResourceTableLanguage(1041);
    SetLanguageCodePage(-1);
    m_app->SetLanguageChangePending(true);
    m_app->RestartUserInterface();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GetLanguageCodePage(), 932);
    EXPECT_EQ(GetCurrentLanguage(), 1041u);
    SetResourceTableLanguage(kNoLanguage);
    SetLanguageCodePage(-1);
}

TEST_F(MiscCommandsTest, AboutBoxVersionTextNamesTheLanguage) {
    ASSERT_NE(m_app->GetVersionInfo(), nullptr);
    m_app->GetVersionInfo()->m_fileVersion = u"Vantrel v.4.7.1";
    SetCurrentLanguage(kNoLanguage);
    EXPECT_EQ(m_app->GetLanguageVersionText(), u"Vantrel v.4.7.1");
    SetCurrentLanguage(2055);
    EXPECT_EQ(m_app->GetLanguageVersionText(), GetLanguageDisplayName(1031) + u" v.4.7.1");
    m_app->GetVersionInfo()->m_fileVersion = u"4.7.1";
    EXPECT_EQ(m_app->GetLanguageVersionText(), GetLanguageDisplayName(1031));
}

TEST_F(MiscCommandsTest, TheRebuiltInterfaceReadsTheLanguagePacksVersionAndTheAboutBoxShowsIt) {
    // A German pack beside the program: start-up reads the version from it.
    const fs::path pack = fs::path(WideToUtf8String(m_app->GetProgramFolder())) / "Language" / "German";
    const bool madePack = !fs::exists(pack);
    fs::create_directories(pack);
    if (!fs::exists(pack / kStringTableFileName))
        std::ofstream(pack / kStringTableFileName) << "<strings/>";
    SetCurrentLanguage(1031);
    EXPECT_EQ(WideToUtf8String(m_app->ChooseVersionFile()), (pack / kStringTableFileName).string());
    SetCurrentLanguage(1081);  // no folder, and no executable of that name: the library itself
    EXPECT_EQ(m_app->ChooseVersionFile(), m_app->GetModulePath());

    // The rebuilt interface runs on the German table.
    SetResourceTableLanguage(1031);
    m_app->SetLanguageChangePending(true);
    m_app->RestartUserInterface();
    SetResourceTableLanguage(kNoLanguage);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_app->GetMainFrame()->SetPreviewWindow(&m_view.m_window.m_widget);
    ASSERT_NE(m_app->GetVersionInfo(), nullptr);
    const std::u16string version = m_app->GetVersionInfo()->m_fileVersion;
    ASSERT_EQ(version.substr(0, 10), u"Vantrel v.");
    const std::u16string expected = GetLanguageDisplayName(1031) + version.substr(7);
    EXPECT_EQ(m_app->GetLanguageVersionText(), expected);

    struct CAboutPicture : IResourceImageSource {
        CAboutPicture() { SetResourceImageSource(this); }
        ~CAboutPicture() override { SetResourceImageSource(nullptr); }
        QPixmap LoadBitmap(const QString&) override {
            QPixmap pixmap(200, 100);
            pixmap.fill(Qt::gray);
            return pixmap;
        }
        QPixmap LoadIcon(int) override { return {}; }
    } picture;
    ASSERT_TRUE(m_app->ExecuteCommand(kAboutCommand));
    CAboutDlg* about = CAboutDlg::GetCurrent();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->IsAboutMode());
    EXPECT_TRUE(about->accessibleDescription().startsWith(QString::fromStdU16String(expected)))
        << about->accessibleDescription().toStdString();
    // On 64-bit Windows the line says so.
    const bool was64Bit = IsShellHandlerSystem64Bit();
    SelectShellHandlerNamesFor(true);
    EXPECT_EQ(m_app->GetLanguageVersionText(), expected + u" 64bit");
    SelectShellHandlerNamesFor(was64Bit);
    about->CloseNow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (madePack)
        fs::remove_all(pack);
}

}  // namespace misc_commands_test
