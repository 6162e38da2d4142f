// The application's tool windows: created once each with their tool index, placed from the
// saved window states (disclosure by a stored height of 1, a zero-sized state hidden at the
// template size), their toggle buttons following their visibility, and the states stored in
// their fixed order with the live video, scan-to-file, custom frame and task windows hidden.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "core/AppState.h"
#include "pipeline/ImageDataPC.h"

#include "settings/PreferencesPC.h"
#include "ui/app/App.h"
#include "ui/app/AppCaptureWindowSide.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AboutDlg.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/FrameWindowsLink.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/Navigator.h"
#include "ui/frame/FrameDeviceLink.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/frame/tests/FrameTestSupport.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/WindowPlacement.h"
#include "AppTestSupport.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace tool_windows_test {

struct CStoredState {
    int index;
    bool visible;
    bool collapsed;
};

class CStoreRecordingApp : public CApp {
public:
    std::vector<CStoredState> m_stored;

protected:
    void StoreToolWindowState(QWidget* window, CPreferences* preferences, std::int16_t index, bool collapsed) override {
        m_stored.push_back({index, window->isVisible(), collapsed});
        CApp::StoreToolWindowState(window, preferences, index, collapsed);
    }
};

CWindowState State(int left, int top, int right, int bottom, bool visible) {
    CWindowState state;
    state.m_left = left;
    state.m_top = top;
    state.m_right = right;
    state.m_bottom = bottom;
    state.m_visible = visible ? 1 : 0;
    return state;
}

class ToolWindowsTest : public testing::Test {
protected:
    void SetUp() override {
        m_saved = GetAppPreferences();
        SetAppPreferences(&m_preferences);
        // Every second window was open.
        for (int index = 0; index < CPreferences::kWindowCount; ++index)
            m_preferences.SetWindowState(index, State(100, 100, 340, 300, index % 2 == 0));
        m_view.m_window.m_deviceType = 1;
        m_app.SetPreviewView(&m_view);
        m_app.SetScannerObjectProbe([] { return true; });
    }
    void TearDown() override {
        m_app.DestroyToolWindows();
        SetAppPreferences(m_saved);
    }

    CPreferencesPC m_preferences;
    CPreferencesPC* m_saved = nullptr;
    CFakePreviewView m_view;
    CStoreRecordingApp m_app;
};

TEST_F(ToolWindowsTest, EachWindowIsMadeOnceWithItsToolIndexAndItsButtonFollowsItsVisibility) {
    struct Case {
        EToolWindow kind;
        std::function<void()> create;
    };
    CToolManager* manager = m_app.EnsureToolManager();
    IPreviewViewLink* view = &m_view;
    const std::vector<Case> cases{
        {EToolWindow::eGradation, [&] { m_app.CreateGradationWindow(manager, view, nullptr); }},
        {EToolWindow::eHistogram, [&] { m_app.CreateHistogramWindow(manager, view); }},
        {EToolWindow::eColorCorrection, [&] { m_app.CreateColorCorrectionWindow(manager, view, nullptr); }},
        {EToolWindow::eTexture, [&] { m_app.CreateTextureWindow(manager, view, nullptr); }},
        {EToolWindow::eDetail, [&] { m_app.CreateDetailWindow(manager, view); }},
        {EToolWindow::eBatchScan, [&] { m_app.CreateBatchScanWindow(manager, view); }},
        {EToolWindow::eExposure, [&] { m_app.CreateExposureWindow(manager, view); }},
        {EToolWindow::eIconViewer, [&] { m_app.CreateIconViewerWindow(manager, view); }},
        {EToolWindow::eColorInfo, [&] { m_app.CreateColorInfoWindow(manager, view, nullptr); }},
        {EToolWindow::eCardBrowser, [&] { m_app.CreateBrowserWindow(manager, view); }},
        {EToolWindow::eScanRuvo, [&] { m_app.CreateScanRuvoWindow(manager, view); }},
    };
    for (const Case& c : cases) {
        const CToolWindowSpec& spec = GetToolWindowSpec(c.kind);
        m_view.m_window.m_buttonCalls.clear();
        c.create();
        CToolWindow* window = m_app.GetToolWindow(c.kind);
        ASSERT_NE(window, nullptr) << spec.m_name;
        EXPECT_EQ(window->GetToolIndex(), spec.m_toolIndex) << spec.m_name;
        EXPECT_EQ(window->GetTemplateId(), spec.m_templateId) << spec.m_name;
        EXPECT_EQ(window->GetToolManager(), manager) << spec.m_name;
        ASSERT_FALSE(m_view.m_window.m_buttonCalls.empty()) << spec.m_name;
        EXPECT_EQ(m_view.m_window.m_buttonCalls.back(), std::make_pair(spec.m_toolIndex, window->isVisible()))
            << spec.m_name;
        if (c.kind != EToolWindow::eScanRuvo) { // shown by its own routine
            EXPECT_EQ(window->isVisible(), spec.m_stateIndex % 2 == 0) << spec.m_name;
        }
        c.create();
        EXPECT_EQ(m_app.GetToolWindow(c.kind), window) << spec.m_name;
    }
    EXPECT_TRUE(m_view.m_window.m_buttons[5]); // the card browser's state 14 was open
}

TEST_F(ToolWindowsTest, TheNavigatorSitsOnThePreviewWindowWithTheExposureWindowsFlagsAndTheApplicationKeepsIt) {
    m_app.CreateToolWindows();
    CToolWindow* exposure = m_app.GetToolWindow(EToolWindow::eExposure);
    ASSERT_NE(exposure, nullptr);
    CNavigator* navigator = GetNavigator();
    ASSERT_NE(navigator, nullptr);
    EXPECT_EQ(m_app.GetNavigatorWindow(), navigator);
    EXPECT_EQ(navigator->parentWidget(), m_view.m_window.GetWindow());
    long style = 0;
    long exStyle = 0;
    GetNavigatorStyles(style, exStyle);
    EXPECT_EQ(style, static_cast<long>(exposure->windowFlags()));
    EXPECT_EQ(exStyle, static_cast<long>(exposure->windowFlags() & Qt::WindowStaysOnTopHint));
    // A second start-up keeps the one navigator.
    m_app.CreateToolWindows();
    EXPECT_EQ(GetNavigator(), navigator);
    DestroyNavigator();
    EXPECT_EQ(m_app.GetNavigatorWindow(), nullptr);
}

TEST_F(ToolWindowsTest, TheSplashTellsEachToolWindowAndEndsWithTheTaskWindow) {
    auto* splash = new CAboutDlg(CAboutDlg::kSplashDisplayTime, false, QStringLiteral("1.0"), QString());
    ASSERT_EQ(CAboutDlg::GetCurrent(), splash);
    m_app.CreateToolWindows();
    EXPECT_EQ(splash->GetPreviousText(), QStringLiteral("Initialize custom frame tool..."));
    EXPECT_EQ(splash->GetStartupText(), QStringLiteral("Initialize task window..."));
    splash->CloseNow();
}

TEST_F(ToolWindowsTest, SavingStoresEveryWindowInItsOrderWithTheTransientWindowsHidden) {
    m_app.CreateToolWindows();
    m_app.CreateCameraWindows();
    m_app.CreateBrowserWindow(m_app.GetToolManager(), &m_view);
    m_app.CreateScanRuvoWindow(m_app.GetToolManager(), &m_view);
    m_app.GetToolWindow(EToolWindow::eCustomFrame)->show();
    m_app.GetToolWindow(EToolWindow::eLiveVideo)->show();

    m_app.SaveToolWindowStates();
    std::vector<int> order;
    for (const CStoredState& stored : m_app.m_stored) {
        order.push_back(stored.index);
        if (stored.index == 10 || stored.index == 11 || stored.index == 20 || stored.index == 18 ||
            stored.index == 16) {
            EXPECT_FALSE(stored.visible) << stored.index;
        }
    }
    EXPECT_EQ(order, (std::vector<int>{10, 11, 1, 2, 3, 4, 5, 6, 8, 7, 9, 20, 18, 16, 14}));
    EXPECT_FALSE(m_preferences.GetWindowState(18).m_visible);
}

// A scan-to-file window that records its own show routine.
class CShowRecordingScanToFile : public CToolWindow, public IScanToFileWindowLink {
public:
    using CToolWindow::CToolWindow;
    void ShowScanRuvoWindow(bool refresh) override {
        m_shows.push_back(refresh);
        show();
    }
    void Refresh() override {}
    std::vector<bool> m_shows;
};

class CScanToFileFactory : public CDefaultToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override {
        if (spec.m_kind == EToolWindow::eScanRuvo)
            return new CShowRecordingScanToFile(manager, view, spec.m_toolIndex);
        return CDefaultToolWindowFactory::CreateToolWindow(spec, manager, view, correction);
    }
};

// The scan-to-file window is shown through its own routine when it is made (not re-read) and
// again when it exists (re-read), its button 11 following.
TEST_F(ToolWindowsTest, TheScanToFileWindowIsShownThroughItsOwnRoutine) {
    m_app.SetToolWindowFactory(std::make_unique<CScanToFileFactory>());
    m_app.CreateScanRuvoWindow(m_app.EnsureToolManager(), &m_view);
    auto* window = dynamic_cast<CShowRecordingScanToFile*>(m_app.GetToolWindow(EToolWindow::eScanRuvo));
    ASSERT_NE(window, nullptr);
    window->hide();
    m_app.CreateScanRuvoWindow(m_app.EnsureToolManager(), &m_view);
    EXPECT_EQ(window->m_shows, (std::vector<bool>{false, true}));
    EXPECT_EQ(m_view.m_window.m_buttonCalls.back(), std::make_pair(11, true));
}

TEST_F(ToolWindowsTest, WithoutACameraThereAreNoLiveVideoWindows) {
    m_view.m_window.m_deviceType = 0;
    m_app.CreateCameraWindows();
    EXPECT_EQ(m_app.GetToolWindow(EToolWindow::eLiveVideo), nullptr);
    EXPECT_EQ(m_app.GetToolWindow(EToolWindow::eLiveVideoDetail), nullptr);
    EXPECT_EQ(m_app.GetToneGenerator(), nullptr);
    // The camera found later: the preview's reconfiguration makes all three, once.
    m_view.m_window.m_deviceType = 1;
    m_app.CreateCameraWindows();
    CToneGenerator* tones = m_app.GetToneGenerator();
    EXPECT_NE(tones, nullptr);
    m_app.CreateCameraWindows();
    EXPECT_EQ(m_app.GetToneGenerator(), tones);
    ASSERT_NE(m_app.GetToolWindow(EToolWindow::eLiveVideo), nullptr);
    EXPECT_FALSE(m_app.GetToolWindow(EToolWindow::eLiveVideo)->isVisible());
    EXPECT_FALSE(m_app.GetToolWindow(EToolWindow::eLiveVideoDetail)->isVisible());
}

TEST_F(ToolWindowsTest, AStoredHeightOf1ReopensTheGradationWindowDisclosed) {
    struct Case {
        int height;
        bool disclosed;
        int windowHeight; // the bottom or the top of the anchor control 1188
    };
    for (const Case& c : {Case{1, true, 200}, Case{2, false, 120}}) {
        m_preferences.SetWindowState(1, State(100, 100, 340, 100 + c.height, true));
        m_app.CreateGradationWindow(m_app.EnsureToolManager(), &m_view, nullptr);
        CToolWindow* window = m_app.GetToolWindow(EToolWindow::eGradation);
        ASSERT_NE(window, nullptr);
        auto* button = dynamic_cast<CModeButton*>(GetDlgItem(window, kDisclosureButtonId));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->IsDown(), c.disclosed) << c.height;
        EXPECT_EQ(window->height(), c.windowHeight) << c.height;

        m_app.SaveToolWindowStates();
        const CWindowState stored = m_preferences.GetWindowState(1);
        const int storedHeight = stored.m_bottom - stored.m_top;
        EXPECT_EQ(storedHeight, c.disclosed ? 1 : window->frameGeometry().height()) << c.height;
        m_app.DestroyToolWindows();
        EXPECT_EQ(m_app.GetToolWindow(EToolWindow::eGradation), nullptr);
    }
}

TEST_F(ToolWindowsTest, ACustomFrameStateWithoutWidthStaysHiddenAtTheTemplateWidth) {
    m_preferences.SetWindowState(18, State(50, 50, 50, 150, true));
    m_app.CreateFrameWindow(m_app.EnsureToolManager(), &m_view);
    CToolWindow* window = m_app.GetToolWindow(EToolWindow::eCustomFrame);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->width(), 240);
    EXPECT_EQ(window->height(), 100);
    EXPECT_EQ(m_view.m_window.m_buttons[7], false);

    // Without the image data's scanner object there is no custom frame or task window.
    CStoreRecordingApp other;
    other.CreateFrameWindow(other.EnsureToolManager(), &m_view);
    other.CreateTaskWindow(other.GetToolManager(), &m_view);
    EXPECT_EQ(other.GetToolWindow(EToolWindow::eCustomFrame), nullptr);
    EXPECT_EQ(other.GetToolWindow(EToolWindow::eTask), nullptr);
}

// A custom frame window that counts how often it was bound to the scanner and whether it
// showed then.
class CCountingFrameWindow : public CToolWindow, public ICustomFrameWindowLink {
public:
    using CToolWindow::CToolWindow;
    void ApplyFramesToScanner() override {}
    void SetHolder() override {
        ++m_bound;
        m_shownWhenBound = isVisible();
    }
    int m_bound = 0;
    bool m_shownWhenBound = true;
};

class CFrameWindowFactory : public CDefaultToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override {
        if (spec.m_kind != EToolWindow::eCustomFrame)
            return CDefaultToolWindowFactory::CreateToolWindow(spec, manager, view, correction);
        return new CCountingFrameWindow(manager, view, spec.m_toolIndex);
    }
};

// The custom frame window made at start-up is bound to the scanner's holder once, after its
// placement and while still hidden; making it again while it exists binds nothing more.
TEST_F(ToolWindowsTest, TheCustomFrameWindowIsBoundToTheScannerWhenItIsMade) {
    m_preferences.SetWindowState(18, State(50, 50, 50, 150, true));
    m_app.SetToolWindowFactory(std::make_unique<CFrameWindowFactory>());
    m_app.CreateFrameWindow(m_app.EnsureToolManager(), &m_view);
    auto* window = dynamic_cast<CCountingFrameWindow*>(m_app.GetToolWindow(EToolWindow::eCustomFrame));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->m_bound, 1);
    EXPECT_FALSE(window->m_shownWhenBound);
    m_app.CreateFrameWindow(m_app.EnsureToolManager(), &m_view);
    EXPECT_EQ(window->m_bound, 1);
}

// A browser window that reports its viewer.
class CBrowserWindow : public CToolWindow, public IBrowserSettingsSource {
public:
    using CToolWindow::CToolWindow;
    CBrowserViewerSettings GetViewerSettings() override { return m_settings; }
    CBrowserViewerSettings m_settings;
};

class CBrowserFactory : public CDefaultToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override {
        const bool card = spec.m_kind == EToolWindow::eCardBrowser;
        if (spec.m_kind != EToolWindow::eIconViewer && !card)
            return CDefaultToolWindowFactory::CreateToolWindow(spec, manager, view, correction);
        auto* window = new CBrowserWindow(manager, view, spec.m_toolIndex);
        window->m_settings = card ? m_cardSettings : m_settings;
        return window;
    }
    CBrowserViewerSettings m_settings;
    CBrowserViewerSettings m_cardSettings;
};

TEST_F(ToolWindowsTest, BrowserSettingsKeepTheImageNameWholeCharactersOnly) {
    auto factory = std::make_unique<CBrowserFactory>();
    factory->m_settings.m_hasViewer = true;
    factory->m_settings.m_zoom = 0.45;
    factory->m_settings.m_viewValue = 3;
    std::string name;
    for (int i = 0; i < 150; ++i)
        name += "\xC3\xA9"; // 300 bytes of two-byte characters
    factory->m_settings.m_imageName = name;
    m_app.SetToolWindowFactory(std::move(factory));
    m_app.CreateIconViewerWindow(m_app.EnsureToolManager(), &m_view);
    m_app.StoreBrowserSettings();
    EXPECT_EQ(m_preferences.GetIconSize(), 1);
    EXPECT_EQ(m_preferences.GetIconOrdering(), 3);
    const std::string stored = m_preferences.GetIconFileName();
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.size() % 2, 0u);
    EXPECT_EQ(name.compare(0, stored.size(), stored), 0);
    EXPECT_EQ(ThumbnailSizeClass(0.29), 0);
    EXPECT_EQ(ThumbnailSizeClass(0.6), 2);
}

// Each browser window keeps its own fields: the icon viewer its approval check (1020) and
// folder when it shows no camera, the card browser its approval and transferred (1856) checks
// and the card browser folder when it shows the camera; a viewer of the other kind stores
// nothing.
TEST_F(ToolWindowsTest, BrowserSettingsGoToTheFieldsOfTheirWindow) {
    auto factory = std::make_unique<CBrowserFactory>();
    factory->m_settings = {true, false, 0.2, 2, true, false, "Scan", "/images/scans/"};
    factory->m_cardSettings = {true, true, 0.9, 1, true, false, "Shot", "/card/"};
    m_preferences.SetHWIncludeTransferred(true);
    m_preferences.SetSpareWord(7);
    m_preferences.SetProcessWorkflow(5);
    m_app.SetToolWindowFactory(std::move(factory));
    m_app.CreateIconViewerWindow(m_app.EnsureToolManager(), &m_view);
    m_app.CreateBrowserWindow(m_app.EnsureToolManager(), &m_view);
    m_app.StoreBrowserSettings();
    EXPECT_EQ(m_preferences.GetIconSize(), 0);
    EXPECT_EQ(m_preferences.GetIconOrdering(), 2);
    EXPECT_TRUE(m_preferences.GetSortByApproval());
    EXPECT_EQ(m_preferences.GetProcessWorkflow(), 0);
    EXPECT_STREQ(m_preferences.GetIconFileName(), "Scan");
    EXPECT_EQ(m_preferences.GetIconFolder().GetFullPath(), "/images/scans/");
    EXPECT_EQ(m_preferences.GetHWIconSize(), 2);
    EXPECT_EQ(m_preferences.GetHWIconOrdering(), 1);
    EXPECT_TRUE(m_preferences.GetHWSortByApproval());
    EXPECT_FALSE(m_preferences.GetHWIncludeTransferred());
    EXPECT_EQ(m_preferences.GetSpareWord(), 0);
    EXPECT_EQ(m_preferences.GetDefaultHWImageLocationSpec().GetFullPath(), "/card/");

    // An icon viewer showing the camera and a card browser showing a folder leave the fields.
    auto swapped = std::make_unique<CBrowserFactory>();
    swapped->m_settings = {true, true, 0.9, 1, false, false, "Other", "/elsewhere/"};
    swapped->m_cardSettings = {true, false, 0.1, 3, false, true, "Other", "/elsewhere/"};
    m_app.DestroyToolWindows();
    m_app.SetToolWindowFactory(std::move(swapped));
    m_app.CreateIconViewerWindow(m_app.EnsureToolManager(), &m_view);
    m_app.CreateBrowserWindow(m_app.EnsureToolManager(), &m_view);
    m_app.StoreBrowserSettings();
    EXPECT_EQ(m_preferences.GetIconOrdering(), 2);
    EXPECT_TRUE(m_preferences.GetSortByApproval());
    EXPECT_EQ(m_preferences.GetIconFolder().GetFullPath(), "/images/scans/");
    EXPECT_EQ(m_preferences.GetHWIconOrdering(), 1);
    EXPECT_FALSE(m_preferences.GetHWIncludeTransferred());
    EXPECT_EQ(m_preferences.GetDefaultHWImageLocationSpec().GetFullPath(), "/card/");
}

// A browser window whose list has one information window, listed in the window menu under
// its command.
class CListingBrowserWindow : public CToolWindow, public IBrowserWindowLink {
public:
    CListingBrowserWindow(CToolManager* manager, IPreviewViewLink* view, int toolIndex, int command)
        : CToolWindow(manager, view, toolIndex), m_command(command) {}
    IIconViewerLink* GetIconViewer() override { return nullptr; }
    bool PrintThumbnails() override { return false; }
    void NotifyDrop() override {}
    void OpenSelected() override {}
    void ShowRestored() override {}
    QWidget* FindImageWindowOfCommand(int command) override { return command == m_command ? &m_info : nullptr; }
    int m_command;
    QWidget m_info;
};

class CListingBrowserFactory : public CDefaultToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override {
        if (spec.m_kind == EToolWindow::eIconViewer)
            return new CListingBrowserWindow(manager, view, spec.m_toolIndex, 11024);
        if (spec.m_kind == EToolWindow::eCardBrowser)
            return new CListingBrowserWindow(manager, view, spec.m_toolIndex, 11031);
        return CDefaultToolWindowFactory::CreateToolWindow(spec, manager, view, correction);
    }
};

// The main window's window list names the information windows of both browser windows' lists.
TEST_F(ToolWindowsTest, TheWindowListFindsTheInformationWindowsOfBothBrowserWindows) {
    EXPECT_EQ(GetAppWindowsLink().GetToolWindowOfCommand(11024), nullptr);
    m_app.SetToolWindowFactory(std::make_unique<CListingBrowserFactory>());
    m_app.CreateIconViewerWindow(m_app.EnsureToolManager(), &m_view);
    m_app.CreateBrowserWindow(m_app.EnsureToolManager(), &m_view);
    auto* bank = dynamic_cast<CListingBrowserWindow*>(m_app.GetToolWindow(EToolWindow::eIconViewer));
    auto* card = dynamic_cast<CListingBrowserWindow*>(m_app.GetToolWindow(EToolWindow::eCardBrowser));
    ASSERT_NE(bank, nullptr);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(GetAppWindowsLink().GetToolWindowOfCommand(11024), &bank->m_info);
    EXPECT_EQ(GetAppWindowsLink().GetToolWindowOfCommand(11031), &card->m_info);
    EXPECT_EQ(GetAppWindowsLink().GetToolWindowOfCommand(11025), nullptr);
}

TEST(ToolWindowsStartUp, StartUpMakesTheToolManagerAndTheToolWindowsOfItsOrder) {
    PrepareTracingPreferences();
    CApp app;
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(app.StartUp());
    EXPECT_NE(app.GetToolManager(), nullptr);
    for (EToolWindow kind : {EToolWindow::eDetail, EToolWindow::eBatchScan, EToolWindow::eColorCorrection,
                             EToolWindow::eGradation, EToolWindow::eHistogram, EToolWindow::eTexture,
                             EToolWindow::eIconViewer, EToolWindow::eExposure, EToolWindow::eColorInfo})
        EXPECT_NE(app.GetToolWindow(kind), nullptr) << GetToolWindowSpec(kind).m_name;
    // Without the image data's scanner, without a camera, and before their first use.
    for (EToolWindow kind : {EToolWindow::eCustomFrame, EToolWindow::eTask, EToolWindow::eLiveVideo,
                             EToolWindow::eLiveVideoDetail, EToolWindow::eCardBrowser, EToolWindow::eScanRuvo})
        EXPECT_EQ(app.GetToolWindow(kind), nullptr) << GetToolWindowSpec(kind).m_name;
    UninstallQtPlatformInterfaces();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ToolWindowsTest, ClosingTheOtherWindowsNeedsTheWindowThatAsked) {
    QWidget keep;
    QWidget other;
    keep.show();
    other.show();
    m_app.CloseOtherWindows(nullptr);
    EXPECT_TRUE(other.isVisible());
    EXPECT_TRUE(keep.isVisible());
    m_app.CloseOtherWindows(&keep);
    EXPECT_FALSE(other.isVisible());
    EXPECT_TRUE(keep.isVisible());
}

// A batch window that counts what the device check asks of it.
class CCountingBatchWindow : public CToolWindow, public IBatchScanWindowLink {
public:
    using CToolWindow::CToolWindow;
    void RefreshSetupMenu() override { ++m_menus; }
    void UpdateButtons() override { ++m_updates; }
    int m_menus = 0;
    int m_updates = 0;
};

class CCountingBatchFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override {
        if (spec.m_kind == EToolWindow::eBatchScan)
            return m_batch = new CCountingBatchWindow(manager, view, spec.m_toolIndex);
        return m_plain.CreateToolWindow(spec, manager, view, correction);
    }
    CDefaultToolWindowFactory m_plain;
    CCountingBatchWindow* m_batch = nullptr;
};

// After a device-list check the main frame has the batch window's buttons updated (and the
// setup menu refreshed by its own rule); without a batch window nothing is asked.
TEST_F(ToolWindowsTest, ADeviceListCheckUpdatesTheBatchWindowsButtonsAndItsSetupMenu) {
    auto factory = std::make_unique<CCountingBatchFactory>();
    CCountingBatchFactory* counting = factory.get();
    m_app.SetToolWindowFactory(std::move(factory));
    GetAppDeviceLink().RefreshAfterDeviceCheck();
    EXPECT_EQ(counting->m_batch, nullptr);

    m_app.CreateBatchScanWindow(m_app.GetToolManager(), &m_view);
    ASSERT_NE(counting->m_batch, nullptr);
    GetAppDeviceLink().RefreshAfterDeviceCheck();
    EXPECT_EQ(counting->m_batch->m_updates, 1);
    // The setup menu follows its own rule: without the frame's preview window it stays.
    EXPECT_EQ(counting->m_batch->m_menus, 0);
}

}  // namespace tool_windows_test

namespace tool_windows_test {

// A detail window that records what the capture flow's side asks of it, and on which thread.
class CRecordingDetailWindow : public CToolWindow, public IDetailWindowLink {
public:
    CRecordingDetailWindow(CToolManager* manager, IPreviewViewLink* view, int toolIndex)
        : CToolWindow(manager, view, toolIndex) {}
    void ActivatePickTool() override {}
    void DeactivatePickTool() override {}
    void UpdateFeedbackAllSuspended(int item, int a, int b) override {
        m_calls.push_back({item, a, b});
        m_onOwnThread.push_back(QThread::currentThread() == thread());
    }
    std::vector<std::array<int, 3>> m_calls;
    std::vector<bool> m_onOwnThread;
};

class CRecordingDetailFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override {
        if (spec.m_kind == EToolWindow::eDetail)
            return new CRecordingDetailWindow(manager, view, spec.m_toolIndex);
        return CDefaultToolWindowFactory().CreateToolWindow(spec, manager, view, correction);
    }
};

// The capture flow's new current file (a shot, a shot developed again) has the application's
// detail window update every view from it, its threads suspended (-1 and 2), on the window's
// thread also when the flow asks from another; nothing without the window or while quitting.
TEST_F(ToolWindowsTest, TheCaptureFlowsNewFileHasTheDetailWindowUpdateItsViews) {
    CImageDataPC data;
    CAppCaptureWindowSide windows(&m_app);
    CAppCaptureFlow flow(&data, nullptr, &windows);
    CCaptureFlow& base = flow;
    base.AddCurrentFileToList(); // no detail window yet: nothing to ask

    m_app.SetToolWindowFactory(std::make_unique<CRecordingDetailFactory>());
    m_app.CreateDetailWindow(m_app.EnsureToolManager(), &m_view);
    auto* detail = dynamic_cast<CRecordingDetailWindow*>(m_app.GetToolWindow(EToolWindow::eDetail));
    ASSERT_NE(detail, nullptr);
    base.AddCurrentFileToList();
    using Calls = std::vector<std::array<int, 3>>;
    EXPECT_EQ(detail->m_calls, (Calls{{0, -1, 2}}));

    std::thread([&base] { base.AddCurrentFileToList(); }).join();
    EXPECT_EQ(detail->m_calls.size(), 1u) << "a worker's ask ran on the worker";
    QCoreApplication::processEvents();
    EXPECT_EQ(detail->m_calls, (Calls{{0, -1, 2}, {0, -1, 2}}));
    EXPECT_EQ(detail->m_onOwnThread, (std::vector<bool>{true, true}));

    SetAppQuitting(true);
    base.AddCurrentFileToList();
    SetAppQuitting(false);
    EXPECT_EQ(detail->m_calls.size(), 2u);
}

} // namespace tool_windows_test
