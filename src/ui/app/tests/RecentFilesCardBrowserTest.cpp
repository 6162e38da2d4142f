// The recent file list (kept in the user store, opened through the browser) and the card
// browser for a camera or inserted media, over recording browser and preview fakes.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>

#include <QApplication>

#include "camera/capture/CameraPC.h"
#include "camera/capture/ModifySelectedParams.h"
#include "camera/storage/K40ImageDirectory.h"
#include "core/MessageBox.h"
#include "core/Registry.h"
#include "core/WindowMessagePoster.h"
#include "platform/StringConversions.h"
#include "imagefiles/RawImageFile.h"
#include "platform/DeviceEvents.h"
#include "platform/FrameworkException.h"
#include "testing/FolderThumbnailHandler.h"
#include "testing/ManualClock.h"
#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/AppCaptureWindowSide.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/CommandTarget.h"
#include "ui/kit/QtPlatform.h"
#include "AppTestSupport.h"
#include "PeripheryTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace recent_files_card_browser_test {

// A thumbnail list of fixed entries that counts its re-checks.
class CEntryList : public IThumbnailListLink {
public:
    int GetImageCount() override { return static_cast<int>(m_entries.size()); }
    int CountSelected() override { return 0; }
    bool ClassifySelection() override { return false; }
    std::vector<int> GetSelectedIndexes() override { return {}; }
    int GetApprovalLevel(int) override { return 0; }
    void SetApprovalLevel(int, int) override {}
    CModifySelectedParams& GetModifyParams() override { return m_params; }
    QWidget* GetCurrentViewer() override { return nullptr; }
    void SetCurrentViewer(QWidget*) override {}
    void ModifySelected() override {}
    void ApplyNeutralization(const CNeutralization&) override {}
    bool FindImage(const std::string&, bool*) override { return false; }
    void OpenInfoWindow(const std::string&) override {}
    void UnprocessSelection() override {}
    void RecheckFiles() override { ++m_rechecks; }
    CRawImageFile* GetEntry(int index) override {
        return index >= 0 && index < GetImageCount() ? m_entries[std::size_t(index)].get() : nullptr;
    }

    std::vector<std::unique_ptr<CRawImageFile>> m_entries;
    CModifySelectedParams m_params;
    int m_rechecks = 0;
};

// A browser window that shows one folder and records what it is asked to do.
class CRecordingBrowser : public CToolWindow, public IBrowserWindowLink, public IIconViewerLink {
public:
    CRecordingBrowser(CToolManager* manager, IPreviewViewLink* view, int toolIndex)
        : CToolWindow(manager, view, toolIndex), m_viewer(new QWidget(this)) {}
    IIconViewerLink* GetIconViewer() override { return this; }
    bool PrintThumbnails() override { return true; }
    void NotifyDrop() override {}
    void OpenSelected() override {}
    void ShowRestored() override {
        m_calls.push_back("shown restored");
        setEnabled(true);
        show();
    }
    void UpdateButtons() override { m_calls.push_back("buttons"); }
    void UpdateLocationCombo(bool rebuild, bool chooseDefault, bool preferFolder) override {
        m_calls.push_back(std::string("locations") + (rebuild ? " rebuild" : "") + (chooseDefault ? " default" : "") +
                          (preferFolder ? " folder" : ""));
    }
    QWidget* GetViewerWidget() override { return m_viewer; }
    IThumbnailListLink* GetThumbnailList() override { return m_hasList ? &m_list : nullptr; }
    bool IsAnyIconVisible() const override { return false; }
    int GetLayoutRows() override { return 0; }
    int GetLayoutColumns() override { return 0; }
    void SelectAllThumbnails() override {}
    void DeleteSelectedImages() override {}
    bool IsBusy() override { return false; }
    std::string GetShownFolder() override { return m_folder; }
    bool SelectImageFile(const std::string& path) override {
        m_calls.push_back("select " + path);
        return true;
    }
    void ShowFolder(const std::string& folder) override { m_calls.push_back("show " + folder); }
    void RefreshFolder() override { m_calls.push_back("refresh"); }
    void FullRefresh() override { m_calls.push_back("full refresh"); }
    void CheckFolderReachable() override { m_calls.push_back("reachable"); }
    void OnIdleUpdate() override { m_calls.push_back("idle"); }
    CThumbnailHandler* GetCaptureFolderList() override { return m_cardList; }

    QWidget* m_viewer;
    std::string m_folder;
    std::vector<std::string> m_calls;
    CEntryList m_list;
    bool m_hasList = false;
    CThumbnailHandler* m_cardList = nullptr;
};

class CBrowserFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        if (spec.m_kind == EToolWindow::eCardBrowser && m_failCardBrowser)
            m_failCardBrowser();
        if (spec.m_kind == EToolWindow::eIconViewer || spec.m_kind == EToolWindow::eCardBrowser) {
            auto* browser = new CRecordingBrowser(manager, view, spec.m_toolIndex);
            if (spec.m_kind == EToolWindow::eIconViewer)
                browser->m_folder = m_startFolder;
            return browser;
        }
        return new CToolWindow(manager, view, spec.m_toolIndex);
    }
    // What making the card browser throws, when set.
    std::function<void()> m_failCardBrowser;
    // The folder the icon viewer shows when it is made.
    std::string m_startFolder;
};

// The capture flow of a preview that shows one file.
class CShownFileFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
    bool HasCurrentFile() override { return true; }
    CFileSpec GetCurrentFileSpec() override { return CFileSpec(m_shown); }
    std::string m_shown;
};

class CRecordingPreview : public IPreviewWindowLink {
public:
    ICaptureFlowLink* GetCaptureFlow() override { return m_flow; }
    QWidget* GetWindow() override { return &m_widget; }
    void PostMessage(unsigned message, std::uintptr_t, std::intptr_t) override { m_posted.push_back(message); }
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return m_deviceType; }
    bool HasCameraInterface() override { return true; }
    bool IsCameraMode() override { return m_deviceType == 1; }
    bool IsCameraBusy() override { return m_busy; }
    bool IsCardBrowserShown() override { return m_cardShown; }
    void SetCardBrowserShown(bool shown) override { m_cardShown = shown; }
    void RefreshCardBrowserButton() override { ++m_buttonRefreshes; }
    void ConfigureForCurrentDevice(bool) override { ++m_configured; }
    CCamera* GetCurrentCameraObject() override { return m_camera; }
    QWidget m_widget;
    CCamera* m_camera = nullptr;
    int m_buttonRefreshes = 0;
    int m_configured = 0;
    ICaptureFlowLink* m_flow = nullptr;
    std::vector<unsigned> m_posted;
    int m_deviceType = 1;
    bool m_busy = false;
    bool m_cardShown = false;
};

class CRecordingView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    CRecordingPreview m_window;
};

std::string RecentKey() {
    return "Software\\Torvenmark\\" + WideToUtf8String(GetProductName()) + "\\Recent File List";
}

class RecentFilesCardBrowserTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        // Boxes that earlier tests showed without a presenter of their own are not this test's.
        GetHeadlessMessageBoxPresenter().TakeShown();
        m_a = m_folder.MakeFolder("a");
        m_b = m_folder.MakeFolder("b");
        m_kept = m_folder.MakeFile("a/kept.tif");
    }
    void Start(const std::string& browserFolder = {}) {
        m_app = std::make_unique<CApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        m_app->SetPreviewView(&m_view);
        auto factory = std::make_unique<CBrowserFactory>();
        factory->m_startFolder = browserFolder;
        m_factory = factory.get();
        m_app->SetToolWindowFactory(std::move(factory));
        CApp::SetStartUpStepHook([this](int) {
            SetMessageBoxPresenter(&m_presenter);
            return true;
        });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        m_app->GetMainFrame()->SetPreviewWindow(&m_view.m_window.m_widget);
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
    }
    CRecordingBrowser* Browser(bool card) {
        return dynamic_cast<CRecordingBrowser*>(
            m_app->GetToolWindow(card ? EToolWindow::eCardBrowser : EToolWindow::eIconViewer));
    }

    CPeripheryFolder m_folder;
    std::string m_a, m_b, m_kept;
    CTestDebugSink m_sink;
    CRecordingView m_view;
    CHeadlessMessageBoxPresenter m_presenter;
    CBrowserFactory* m_factory = nullptr;
    std::unique_ptr<CApp> m_app;
};

TEST_F(RecentFilesCardBrowserTest, AFileDeletedSinceTheLastRunIsGoneAfterStartUp) {
    WriteRegistryString(RecentKey(), eRegistryCurrentUser, "File1", Utf8StringToWide(m_a + "/gone.tif"));
    WriteRegistryString(RecentKey(), eRegistryCurrentUser, "File2", Utf8StringToWide(m_kept));
    ASSERT_NO_FATAL_FAILURE(Start(m_a));
    EXPECT_EQ(m_app->GetRecentFiles(), (std::vector<std::u16string>{Utf8StringToWide(m_kept)}));
    // Written back at exit.
    m_app->SaveAllModified();
    std::u16string first, second;
    ReadRegistryString(eRegistryCurrentUser, RecentKey(), first, "File1");
    ReadRegistryString(eRegistryCurrentUser, RecentKey(), second, "File2");
    EXPECT_EQ(first, Utf8StringToWide(m_kept));
    EXPECT_EQ(second, u"");
}

// An icon viewer made at start-up that shows a folder leaves the recent files; one that shows
// no folder keeps none of them.
TEST_F(RecentFilesCardBrowserTest, AnIconViewerMadeWithoutAFolderEmptiesTheRecentFiles) {
    const std::string other = m_folder.MakeFile("b/other.tif");
    const struct {
        std::string shown;
        std::vector<std::u16string> kept;
    } cases[] = {{m_a + "/", {Utf8StringToWide(m_kept), Utf8StringToWide(other)}}, {"", {}}};
    for (const auto& c : cases) {
        WriteRegistryString(RecentKey(), eRegistryCurrentUser, "File1", Utf8StringToWide(m_kept));
        WriteRegistryString(RecentKey(), eRegistryCurrentUser, "File2", Utf8StringToWide(other));
        ASSERT_NO_FATAL_FAILURE(Start(c.shown));
        EXPECT_EQ(m_app->GetRecentFiles(), c.kept) << c.shown;
        TearDown();
    }
}

TEST_F(RecentFilesCardBrowserTest, RecentFilesOpenThroughTheBrowserOfTheirFolder) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CRecordingBrowser* browser = Browser(false);
    ASSERT_NE(browser, nullptr);
    browser->m_folder = m_a + "/";
    const std::string other = m_folder.MakeFile("b/x.tif");
    const std::string here = m_folder.MakeFile("a/y.tif");
    m_app->AddToRecentFileList(Utf8StringToWide(here));
    m_app->AddToRecentFileList(Utf8StringToWide(other));
    // Another folder than the browser's: removed, nothing opened.
    EXPECT_TRUE(m_app->ExecuteCommand(57616));
    EXPECT_EQ(m_app->GetRecentFiles(), (std::vector<std::u16string>{Utf8StringToWide(here)}));
    EXPECT_TRUE(browser->m_calls.empty());
    EXPECT_TRUE(m_view.m_window.m_posted.empty());
    // The browser's folder: selected there, and the preview opens it.
    EXPECT_TRUE(m_app->ExecuteCommand(57616));
    EXPECT_EQ(browser->m_calls, (std::vector<std::string>{"select " + here, "buttons"}));
    EXPECT_EQ(m_view.m_window.m_posted, (std::vector<unsigned>{30300}));
    // A file gone since it was listed is dropped.
    std::filesystem::remove(here);
    EXPECT_TRUE(m_app->ExecuteCommand(57616));
    EXPECT_TRUE(m_app->GetRecentFiles().empty());
}

// An item whose entry has left the list since the File menu was built: the browser dropped the
// entries of another folder while the menu was open, or a command arrives posted to the main
// window. Choosing it does nothing, throws nothing into the event loop, and keeps the list.
TEST_F(RecentFilesCardBrowserTest, AnItemOfAListThatHasShrunkOpensNothingAndThrowsNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CRecordingBrowser* browser = Browser(false);
    ASSERT_NE(browser, nullptr);
    browser->m_folder = m_a + "/";
    const std::string here = m_folder.MakeFile("a/y.tif");
    m_app->AddToRecentFileList(Utf8StringToWide(here));
    const std::vector<std::u16string> kept = m_app->GetRecentFiles();
    for (const int command : {57617, 57619, 57631}) {
        SCOPED_TRACE(command);
        bool handled = false;
        EXPECT_NO_THROW(handled = m_app->ExecuteCommand(command));
        EXPECT_TRUE(handled);
        EXPECT_NO_THROW({
            PostWindowMessage(ToWindowHandle(m_app->GetMainFrame()), kWmCommand, static_cast<std::uintptr_t>(command), 0);
            QCoreApplication::sendPostedEvents();
        });
        EXPECT_EQ(m_app->GetRecentFiles(), kept);
        EXPECT_TRUE(browser->m_calls.empty());
        EXPECT_TRUE(m_view.m_window.m_posted.empty());
    }
    // A gone file whose entry is still listed is dropped, once; the second choice finds nothing.
    std::filesystem::remove(here);
    EXPECT_NO_THROW(m_app->ExecuteCommand(57616));
    EXPECT_NO_THROW(m_app->ExecuteCommand(57616));
    EXPECT_TRUE(m_app->GetRecentFiles().empty());
}

// The file the preview shows already (its name in another letter case) is neither selected
// again nor reopened, and stays listed.
TEST_F(RecentFilesCardBrowserTest, ChoosingTheFileThePreviewShowsDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CRecordingBrowser* browser = Browser(false);
    ASSERT_NE(browser, nullptr);
    browser->m_folder = m_a + "/";
    CShownFileFlow flow;
    flow.m_shown = m_a + "/KEPT.TIF";
    m_view.m_window.m_flow = &flow;
    m_app->AddToRecentFileList(Utf8StringToWide(m_kept));
    EXPECT_TRUE(m_app->ExecuteCommand(57616));
    EXPECT_TRUE(browser->m_calls.empty());
    EXPECT_TRUE(m_view.m_window.m_posted.empty());
    EXPECT_EQ(m_app->GetRecentFiles(), (std::vector<std::u16string>{Utf8StringToWide(m_kept)}));
    // Another file shown: the entry is selected in the browser and opened.
    flow.m_shown = m_a + "/other.tif";
    EXPECT_TRUE(m_app->ExecuteCommand(57616));
    EXPECT_EQ(browser->m_calls, (std::vector<std::string>{"select " + m_kept, "buttons"}));
    EXPECT_EQ(m_view.m_window.m_posted, (std::vector<unsigned>{30300}));
}

TEST_F(RecentFilesCardBrowserTest, ARememberedCardLocationNeedsNoDialog) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CPreferencesPC* preferences = GetAppPreferences();
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(preferences->AddRecentImageLocation(m_b, true));
    EXPECT_TRUE(m_app->ChooseCardLocation());
}

TEST_F(RecentFilesCardBrowserTest, MediaInsertedWhileTheCameraConnectsAreOnlyRecorded) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string card = m_folder.MakeFolder("card");
    m_folder.MakeFile("card/DCIM/100/shot.dng");
    SetMessageBoxesSuppressed(true);
    m_app->ShowCardBrowser(true);
    SetMessageBoxesSuppressed(false);
    CRecordingBrowser* browser = Browser(true);
    ASSERT_NE(browser, nullptr);
    browser->m_calls.clear();
    m_view.m_window.m_busy = true;
    m_app->BrowseInsertedMedia(Utf8StringToWide(card));
    const std::vector<std::string> locations = GetAppPreferences()->GetRecentImageLocations(true);
    ASSERT_FALSE(locations.empty());
    EXPECT_EQ(locations.front(), card + "/DCIM/100/");
    EXPECT_TRUE(browser->m_calls.empty());
    // Once the camera is free the browser shows the folder and comes to the front restored.
    m_view.m_window.m_busy = false;
    m_app->BrowseInsertedMedia(Utf8StringToWide(card));
    EXPECT_EQ(browser->m_calls,
              (std::vector<std::string>{"show " + card + "/DCIM/100/", "refresh", "locations rebuild default folder",
                                        "shown restored"}));

    // The view's list takes the current camera; a camera whose back gives no card directory
    // (not connected) leaves it on the folder: a card list of another back lets its card go.
    CFolderThumbnailHandler list(m_folder.Path("b"));
    CK40_ImageDirectory oldCard(nullptr);
    list.SetCardDirectory(&oldCard);
    CManualClock clock(1000);
    CCameraPC camera(nullptr, nullptr, &clock);
    browser->m_cardList = &list;
    m_view.m_window.m_camera = &camera;
    browser->m_calls.clear();
    m_app->BrowseInsertedMedia(Utf8StringToWide(card));
    EXPECT_EQ(list.GetCamera(), &camera);
    EXPECT_FALSE(list.HasCardDirectory());
    EXPECT_EQ(browser->m_calls[1], "refresh");
    // Without a current camera the list has none.
    m_view.m_window.m_camera = nullptr;
    m_app->BrowseInsertedMedia(Utf8StringToWide(card));
    EXPECT_EQ(list.GetCamera(), nullptr);
    browser->m_cardList = nullptr;
}

// Opened for the camera again, the card browser binds its list to the camera's card,
// rebuilds its locations, lays itself out again and the preview's card-browser button follows;
// with a capture flow the preview is reconfigured for the current device.
TEST_F(RecentFilesCardBrowserTest, TheCardBrowserOpenedForTheCameraRefreshesAndMarksThePreview) {
    ASSERT_NO_FATAL_FAILURE(Start());
    CShownFileFlow flow;
    m_view.m_window.m_flow = &flow;
    m_app->ShowCardBrowser(true);
    CRecordingBrowser* browser = Browser(true);
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->m_calls, (std::vector<std::string>{"locations rebuild default", "full refresh",
                                                          "shown restored"}));
    EXPECT_EQ(m_view.m_window.m_buttonRefreshes, 1);
    EXPECT_EQ(m_view.m_window.m_configured, 1);
    EXPECT_TRUE(m_view.m_window.m_cardShown);
    browser->m_calls.clear();
    m_view.m_window.m_flow = nullptr;
    m_app->ShowCardBrowser(true);
    EXPECT_EQ(browser->m_calls, (std::vector<std::string>{"locations rebuild default", "full refresh",
                                                          "shown restored"}));
    EXPECT_EQ(m_view.m_window.m_buttonRefreshes, 2);
    EXPECT_EQ(m_view.m_window.m_configured, 1) << "no capture flow: nothing to reconfigure";
}

TEST_F(RecentFilesCardBrowserTest, TheCardBrowserCommandWithAScannerDoesNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    m_view.m_window.m_deviceType = 0;
    m_app->ShowCameraBrowser(false);
    EXPECT_EQ(m_app->GetToolWindow(EToolWindow::eCardBrowser), nullptr);
    // With a camera it opens and shows, and the second time hides it.
    m_view.m_window.m_deviceType = 1;
    ASSERT_TRUE(GetAppPreferences()->AddRecentImageLocation(m_b, true));
    m_app->ShowCameraBrowser(false);
    QWidget* card = m_app->GetToolWindow(EToolWindow::eCardBrowser);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    m_view.m_window.m_cardShown = true;
    m_app->ShowCameraBrowser(false);
    EXPECT_FALSE(card->isVisible());
    EXPECT_FALSE(m_view.m_window.m_cardShown);
}

// The camera back announces its card (once a connection is prepared): the capture flow's
// window side opens the card browser on it and shows it, without asking for a location.
TEST_F(RecentFilesCardBrowserTest, TheBacksAnnouncedCardOpensTheCardBrowser) {
    ASSERT_NO_FATAL_FAILURE(Start());
    m_view.m_window.m_deviceType = 1;
    CAppCaptureWindowSide windows(m_app.get());
    windows.OpenBrowserWindow(true);
    QWidget* card = m_app->GetToolWindow(EToolWindow::eCardBrowser);
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(m_view.m_window.m_cardShown);
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
}

// A card browser that cannot be made is reported by the program's exception pattern, each kind
// with its own text, and nothing is thrown into the event loop.
TEST_F(RecentFilesCardBrowserTest, ACardBrowserThatCannotBeMadeIsReported) {
    const struct {
        const char* name;
        std::function<void()> fail;
        const char* text;
    } cases[] = {
        {"memory", [] { throw std::bad_alloc(); }, "Out of memory !. You should properly quit Vantrel asap."},
        {"file", [] { throw CFileException("card.tif", EIO); }, "A file read/write operation failed!."},
        {"unknown", [] { throw 7; }, "Failure: caught an unknown exception. in File:..\\Source\\Lumvane at Line:"},
    };
    ASSERT_NO_FATAL_FAILURE(Start());
    m_view.m_window.m_deviceType = 1;
    for (const auto& c : cases) {
        m_factory->m_failCardBrowser = c.fail;
        m_presenter.TakeShown();
        CAppCaptureWindowSide windows(m_app.get());
        EXPECT_NO_THROW(windows.OpenBrowserWindow(true)) << c.name;
        EXPECT_EQ(m_app->GetToolWindow(EToolWindow::eCardBrowser), nullptr) << c.name;
        std::vector<std::string> shown;
        for (const CMessageBoxRequest& request : m_presenter.TakeShown())
            shown.push_back(WideToUtf8String(request.m_text));
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(shown[0].rfind(c.text, 0), 0u) << c.name << ": " << shown[0];
    }
}

TEST_F(RecentFilesCardBrowserTest, RemovedMediaMakeBothBrowsersCheckTheirFolderBeforeTheyRefresh) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(GetAppPreferences()->AddRecentImageLocation(m_b, true));
    m_app->ShowCameraBrowser(false);
    CRecordingBrowser* card = Browser(true);
    CRecordingBrowser* browser = Browser(false);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(browser, nullptr);
    card->m_calls.clear();
    browser->m_calls.clear();
    m_app->GetMainFrame()->OnShellMediaNotification(m_b, kShellMediaRemoved);
    EXPECT_EQ(card->m_calls, (std::vector<std::string>{"reachable", "refresh"}));
    EXPECT_EQ(browser->m_calls, (std::vector<std::string>{"reachable", "refresh"}));

    // A device going away does the same.
    card->m_calls.clear();
    browser->m_calls.clear();
    m_app->GetMainFrame()->OnDeviceChange(0x8004, nullptr);
    EXPECT_EQ(card->m_calls, (std::vector<std::string>{"reachable", "refresh"}));
    EXPECT_EQ(browser->m_calls, (std::vector<std::string>{"reachable", "refresh"}));
}

// While the frame watches the mount table, media that go away reach the browsers through it
// (above); only a frame without that watch leaves the folder check to every idle round.
TEST_F(RecentFilesCardBrowserTest, BrowsersCheckTheirFolderWhenIdleOnlyWithoutTheFramesMediaWatch) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(GetAppPreferences()->AddRecentImageLocation(m_b, true));
    m_app->ShowCameraBrowser(false);
    CRecordingBrowser* card = Browser(true);
    CRecordingBrowser* browser = Browser(false);
    ASSERT_NE(card, nullptr);
    ASSERT_NE(browser, nullptr);
    CMainFrame* frame = m_app->GetMainFrame();
    ASSERT_TRUE(frame->HasMediaNotification());
    card->m_calls.clear();
    browser->m_calls.clear();
    m_app->OnIdle(0);
    EXPECT_TRUE(card->m_calls.empty());
    EXPECT_TRUE(browser->m_calls.empty());

    CMainFrame unwatched;
    ASSERT_FALSE(unwatched.HasMediaNotification());
    m_app->SetMainFrameForTests(&unwatched);
    m_app->OnIdle(0);
    m_app->SetMainFrameForTests(frame);
    EXPECT_EQ(card->m_calls, std::vector<std::string>{"idle"});
    EXPECT_EQ(browser->m_calls, std::vector<std::string>{"idle"});
}

// Both browsers' lists check their files again; an entry is looked up in the image
// browser's list first, then in the card browser's.
TEST_F(RecentFilesCardBrowserTest, BrowserListsAreRecheckedAndEntriesFoundInEitherList) {
    ASSERT_NO_FATAL_FAILURE(Start());
    SetMessageBoxesSuppressed(true);
    m_app->ShowCardBrowser(true);
    SetMessageBoxesSuppressed(false);
    CRecordingBrowser* first = Browser(false);
    CRecordingBrowser* card = Browser(true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(card, nullptr);
    // Views without lists find nothing.
    m_app->RefreshBrowserLists();
    EXPECT_EQ(m_app->FindBrowserEntry(0), nullptr);
    first->m_hasList = card->m_hasList = true;
    for (const char* name : {"a.ruv", "b.ruv", "c.ruv"}) {
        CFileSpec spec;
        spec.SetName(name);
        (name[0] == 'a' ? first : card)->m_list.m_entries.push_back(std::make_unique<CRawImageFile>(spec));
    }

    m_app->RefreshBrowserLists();
    EXPECT_EQ(first->m_list.m_rechecks, 1);
    EXPECT_EQ(card->m_list.m_rechecks, 1);
    EXPECT_EQ(m_app->FindBrowserEntry(0), first->m_list.m_entries[0].get());
    EXPECT_EQ(m_app->FindBrowserEntry(1), card->m_list.m_entries[1].get());
    EXPECT_EQ(m_app->FindBrowserEntry(2), nullptr);
    EXPECT_EQ(m_app->FindBrowserEntry(-1), nullptr);
}

}  // namespace recent_files_card_browser_test
