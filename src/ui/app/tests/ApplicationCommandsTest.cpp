// The application's own commands: the edit commands following the focused control or the
// active browser, the image commands on a browser's selection or the preview's capture file,
// the commands handed to the preview window, the window toggles, and the window group's
// enabling, closing on Alt+close and refresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTextEdit>

#include "AppTestSupport.h"
#include "camera/capture/CameraPC.h"
#include "camera/capture/ModifySelectedParams.h"
#include "core/AppState.h"
#include "core/KeyStateSource.h"
#include "core/MessageBox.h"
#include "imagefiles/RawImageFile.h"
#include "settings/Neutralization.h"
#include "settings/PreferencesPC.h"
#include "ui/browser/IconWindow.h"
#include "testing/ManualClock.h"
#include "ui/app/App.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/ModalDialog.h"
#include "ui/service/LogProgressWindow.h"

// Everything of this file in a namespace of its own: the test files compile together.
namespace application_commands_test {

template <class Condition>
bool WaitFor(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 2000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Makes the widget's window the active one and gives the widget the focus.
bool FocusOn(QWidget* widget) {
    QWidget* top = widget->window();
    top->show();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    widget->setFocus();
    return WaitFor([&] { return QApplication::focusWidget() == widget; });
}

class CFakeList : public IThumbnailListLink {
public:
    int GetImageCount() override { return static_cast<int>(m_levels.size()); }
    int CountSelected() override { return static_cast<int>(m_selected.size()); }
    bool ClassifySelection() override { return true; }
    std::vector<int> GetSelectedIndexes() override { return m_selected; }
    int GetApprovalLevel(int index) override { return m_levels[index]; }
    void SetApprovalLevel(int index, int level) override { m_levels[index] = level; }
    CModifySelectedParams& GetModifyParams() override { return m_params; }
    QWidget* GetCurrentViewer() override { return m_viewer; }
    void SetCurrentViewer(QWidget* viewer) override { m_viewer = viewer; }
    void ModifySelected() override {
        m_seenParams.push_back(m_params);
        m_seenViewers.push_back(m_viewer);
        if (m_throw)
            throw std::runtime_error("modify failed");
    }
    void ApplyNeutralization(const CNeutralization& preset) override { m_presetsApplied.push_back(preset.GetGains()[0]); }
    bool FindImage(const std::string& path, bool* smallRaw) override {
        if (smallRaw)
            *smallRaw = m_small;
        return path == m_knownFile;
    }
    void OpenInfoWindow(const std::string& path) override { m_infoOpened.push_back(path); }
    void UnprocessSelection() override { ++m_unprocessed; }
    CRawImageFile* GetEntry(int index) override { return index == 0 ? &m_entry : nullptr; }

    std::vector<int> m_levels;
    std::vector<int> m_selected;
    CModifySelectedParams m_params;
    QWidget* m_viewer = nullptr;
    bool m_throw = false;
    bool m_small = false;
    std::string m_knownFile;
    std::vector<CModifySelectedParams> m_seenParams;
    std::vector<QWidget*> m_seenViewers;
    std::vector<double> m_presetsApplied;
    CRawImageFile m_entry{CFileSpec(std::string("/card/selected.ruv"))};
    std::vector<std::string> m_infoOpened;
    int m_unprocessed = 0;
};

// A tool window that records its own refresh.
class CRecordingToolWindow : public CToolWindow {
public:
    CRecordingToolWindow(CToolManager* manager, IPreviewViewLink* view, int toolIndex)
        : CToolWindow(manager, view, toolIndex) {}
    void UpdateControls() override { ++m_ownRefreshes; }
    int m_ownRefreshes = 0;
};

class CFakeDetailWindow : public CRecordingToolWindow, public IDetailWindowLink {
public:
    using CRecordingToolWindow::CRecordingToolWindow;
    void ActivatePickTool() override { m_pick.push_back(true); }
    void DeactivatePickTool() override { m_pick.push_back(false); }
    std::vector<bool> m_pick;
};

class CFakeLiveVideoWindow : public CRecordingToolWindow, public ILiveVideoWindowLink {
public:
    using CRecordingToolWindow::CRecordingToolWindow;
    void SetUpExposure() override { m_calls.push_back("exposure"); }
    void CloseLiveVideo() override { m_calls.push_back("close"); }
    void StartLiveVideo() override { m_calls.push_back("start"); }
    std::vector<std::string> m_calls;
};

class CFakeBrowserWindow : public CToolWindow, public IBrowserWindowLink, public IIconViewerLink {
public:
    CFakeBrowserWindow(CToolManager* manager, IPreviewViewLink* view, int toolIndex)
        : CToolWindow(manager, view, toolIndex), m_viewer(new QWidget(this)) {
        m_viewer->setFocusPolicy(Qt::StrongFocus);
    }
    IIconViewerLink* GetIconViewer() override { return this; }
    bool PrintThumbnails() override { return m_printOk; }
    void NotifyDrop() override { ++m_drops; }
    void OpenSelected() override { ++m_openSelected; }
    void ShowRestored() override {
        setEnabled(true);
        show();
    }
    QWidget* GetViewerWidget() override { return m_viewer; }
    IThumbnailListLink* GetThumbnailList() override { return &m_list; }
    bool IsAnyIconVisible() const override { return m_visibleThumbnails > 0; }
    int GetLayoutRows() override { return m_rows; }
    int GetLayoutColumns() override { return m_columns; }
    void SelectAllThumbnails() override { ++m_selectAll; }
    void DeleteSelectedImages() override { ++m_deleted; }
    bool IsBusy() override { return false; }

    QWidget* m_viewer;
    CFakeList m_list;
    bool m_printOk = true;
    int m_drops = 0, m_openSelected = 0, m_visibleThumbnails = 0, m_rows = 0, m_columns = 0;
    int m_selectAll = 0, m_deleted = 0;
};

class CFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection*) override {
        if (spec.m_kind == EToolWindow::eIconViewer || spec.m_kind == EToolWindow::eCardBrowser)
            return new CFakeBrowserWindow(manager, view, spec.m_toolIndex);
        if (spec.m_kind == EToolWindow::eDetail)
            return new CFakeDetailWindow(manager, view, spec.m_toolIndex);
        if (spec.m_kind == EToolWindow::eLiveVideo)
            return new CFakeLiveVideoWindow(manager, view, spec.m_toolIndex);
        return new CRecordingToolWindow(manager, view, spec.m_toolIndex);
    }
};

class CFakeFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
    int GetSourceKind() override { return m_kind; }
    bool HasCurrentFile() override { return !m_file.empty(); }
    CFileSpec GetCurrentFileSpec() override { return CFileSpec(m_temporary ? std::string("*temp*") : m_file); }
    IThumbnailListLink* GetThumbnailList() override { return &m_list; }
    bool SaveNeutralizationPreset(CRawImageFile* raw) override {
        m_presetFiles.push_back(raw->GetFileSpec().GetFullPath());
        return true;
    }
    std::vector<std::string> m_presetFiles;
    int m_kind = 1;
    std::string m_file;
    bool m_temporary = false;
    CFakeList m_list;
};

class CFakePreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return &m_widget; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    // On Alt+close the preview window has the application close the other windows.
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
        if (message == kCloseAllToolWindowsMessage && CApp::GetApp())
            CApp::GetApp()->CloseOtherWindows(reinterpret_cast<QWidget*>(wParam));
        return 0;
    }
    void SetToolButtonCheck(int index, bool check) override { m_buttons.emplace_back(index, check); }
    int GetCurrentDeviceType() override { return m_deviceType; }
    ICaptureFlowLink* GetCaptureFlow() override { return &m_flow; }
    bool IsCameraMode() override { return m_flow.m_kind == 1; }
    void RunCommand(int command) override {
        m_commands.push_back(command);
        if (CApp* app = CApp::GetApp())
            m_icmPollCounterInside = app->GetICMPollCounter();
    }
    void ZoomPreviewTo100() override { m_commands.push_back(32979); }
    bool IsCommandEnabled(int command) override { return command != 32962 || m_flow.HasCurrentFile(); }
    bool IsCommandOptionOn(int command) override { return command == m_optionOn; }
    void SetToolButtonCheckById(int id, bool check) override { m_buttonsById[id] = check; }
    bool IsIconViewerButtonRemembered() override { return m_iconViewerMemory; }
    void RefreshIconViewerButton() override { ++m_iconViewerRefreshes; }
    void CycleApprovalLevel() override { ++m_approvalCycles; }
    void StartTimer(int id, int milliseconds) override { m_timers.push_back({"start", id, milliseconds}); }
    void StopTimer(int id) override { m_timers.push_back({"stop", id, 0}); }
    int GetCurrentCameraBackType() override { return m_backType; }
    CCamera* GetCurrentCameraObject() override { return m_camera; }
    void WriteCameraDiagnostics() override {
        ++m_diagnostics;
        m_diagnosticsRunningInside = CApp::IsCameraDiagnosticsRunning();
    }
    bool IsInPickMode() override { return m_pickMode; }

    struct CTimerCall {
        std::string what;
        int id, period;
        bool operator==(const CTimerCall&) const = default;
    };
    std::vector<CTimerCall> m_timers;
    int m_backType = 3;
    CCamera* m_camera = nullptr;
    int m_diagnostics = 0;
    bool m_diagnosticsRunningInside = false;
    int m_icmPollCounterInside = 0;
    bool m_pickMode = false;
    QWidget m_widget;
    CFakeFlow m_flow;
    int m_deviceType = 1;
    int m_optionOn = 0;
    bool m_iconViewerMemory = false;
    int m_iconViewerRefreshes = 0;
    int m_approvalCycles = 0;
    std::vector<int> m_commands;
    std::vector<std::pair<int, bool>> m_buttons;
    std::map<int, bool> m_buttonsById;
};

class CFakeView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &m_window; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    bool ShowsImage() override { return m_showsImage; }
    int GetUndoCount() override { return m_undo; }
    int GetRedoCount() override { return m_redo; }
    void Undo() override { --m_undo, ++m_redo; }
    void Redo() override { ++m_undo, --m_redo; }
    void SetZoom(int zoom) override { m_zoom = zoom; }
    void ApplyNeutralization(double red, double, double) override { m_gains.push_back(red); }
    void RestartGhostRectTimer(int delay) override { m_ghostRestarts.push_back(delay); }
    CFakePreviewWindow m_window;
    bool m_showsImage = true;
    int m_undo = 0, m_redo = 0, m_zoom = 0;
    std::vector<double> m_gains;
    std::vector<int> m_ghostRestarts;
};

class CAltKey : public IKeyStateSource {
public:
    CAltKey() { SetKeyStateSource(this); }
    ~CAltKey() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt; }
};

class CCtrlAltKeys : public IKeyStateSource {
public:
    CCtrlAltKeys() { SetKeyStateSource(this); }
    ~CCtrlAltKeys() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key == eHeldKeyAlt || key == eHeldKeyCtrl; }
};

// The presets of the preferences: index 1 only.
class CPresetApp : public CApp {
public:
    CNeutralization* GetNeutralizationPreset(int index) override { return index == 1 ? &m_preset : nullptr; }
    int GetPreferredCameraModel() override { return m_cameraModel; }
    void AddNeutralizationPreset(const CNeutralization& preset) override { m_added.push_back(preset); }
    std::vector<CNeutralization> m_added;
    CNeutralization m_preset{0.5, 1.0, 2.0, "warm", false};
    int m_cameraModel = 99;
};

class ApplicationCommandsTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareTracingPreferences();
        m_app = std::make_unique<CPresetApp>();
        m_app->SetDebugDescriptionWindow(&m_sink);
        m_app->SetPreviewView(&m_view);
        m_app->SetScannerObjectProbe([] { return true; });
        m_app->SetToolWindowFactory(std::make_unique<CFactory>());
        CApp::SetStartUpStepHook([this](int) {
            SetMessageBoxPresenter(&m_presenter);
            return true;
        });
        ASSERT_TRUE(m_app->InitInstance());
        ASSERT_TRUE(m_app->StartUp());
        m_app->GetMainFrame()->SetPreviewWindow(&m_view.m_window.m_widget);
        // Hidden but enabled, whatever the fresh preferences' window states said: each test
        // shows the windows it needs.
        for (int kind = 0; kind < kToolWindowCount; ++kind) {
            if (CToolWindow* window = m_app->GetToolWindow(static_cast<EToolWindow>(kind))) {
                window->hide();
                window->setEnabled(true);
            }
        }
    }
    void TearDown() override {
        CApp::SetStartUpStepHook(nullptr);
        m_app.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetMessageBoxPresenter(nullptr);
    }
    CToolWindow* Window(EToolWindow kind) { return m_app->GetToolWindow(kind); }
    CFakeBrowserWindow* Browser(bool card) {
        return dynamic_cast<CFakeBrowserWindow*>(Window(card ? EToolWindow::eCardBrowser : EToolWindow::eIconViewer));
    }
    bool Enabled(int command) { return QueryCommandState(command, m_app->GetMainFrame()->GetCommandChain()).m_enabled; }
    bool Run(int command) { return m_app->ExecuteCommand(command); }

    CTestDebugSink m_sink;
    CFakeView m_view;
    CHeadlessMessageBoxPresenter m_presenter;
    std::unique_ptr<CPresetApp> m_app;
};

TEST_F(ApplicationCommandsTest, EditCommandsFollowTheFocusedControl) {
    QWidget host;
    auto* dropDownList = new QComboBox(&host);
    dropDownList->addItems({"one", "two"});
    auto* dropDown = new QComboBox(&host);
    dropDown->setEditable(true);
    dropDown->setEditText("hello world");
    auto* edit = new QLineEdit(&host);
    auto* rich = new QTextEdit(&host);
    QApplication::clipboard()->setText("pasted");

    struct Case {
        const char* name;
        QWidget* focus;
        std::function<void()> prepare;
        bool copy, cut, paste, selectAll;
    } cases[] = {
        {"combo without edit field", dropDownList, [] {}, false, false, false, false},
        {"combo with selection", dropDown, [&] { dropDown->lineEdit()->setSelection(0, 5); }, true, true,
         true, false},
        {"combo without selection", dropDown, [&] { dropDown->lineEdit()->deselect(); }, false, false,
         true, false},
        {"empty edit", edit, [&] { edit->clear(); }, false, false, true, false},
        {"edit with text", edit, [&] { edit->setText("abc"); }, false, false, true, true},
        {"rich text with text", rich, [&] { rich->setPlainText("rich"); }, false, false, false, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(FocusOn(c.focus)) << c.name;
        c.prepare();
        EXPECT_EQ(Enabled(57634), c.copy) << c.name;
        EXPECT_EQ(Enabled(57635), c.cut) << c.name;
        EXPECT_EQ(Enabled(57632), c.cut) << c.name;
        EXPECT_EQ(Enabled(57637), c.paste) << c.name;
        EXPECT_EQ(Enabled(57642), c.selectAll) << c.name;
    }

    // The commands act on the focused control through the clipboard.
    // (An editable combo box holds the focus itself, its edit field being its proxy.)
    ASSERT_TRUE(FocusOn(dropDown));
    dropDown->lineEdit()->setSelection(0, 5);
    ASSERT_TRUE(Run(57635));
    EXPECT_EQ(QApplication::clipboard()->text(), "hello");
    EXPECT_EQ(dropDown->currentText(), " world");
    ASSERT_TRUE(FocusOn(edit));
    edit->setText("abc");
    ASSERT_TRUE(Run(57642));
    EXPECT_EQ(edit->selectedText(), "abc");
    ASSERT_TRUE(Run(57637));
    EXPECT_EQ(edit->text(), "hello");
    // Clear without a selection leaves the text alone.
    edit->setCursorPosition(0);
    m_app->OnEditCommand(57632);
    EXPECT_EQ(edit->text(), "hello");

    // Nothing is enabled while the program quits.
    SetAppQuitting(true);
    EXPECT_FALSE(Enabled(57642));
    SetAppQuitting(false);
}

TEST_F(ApplicationCommandsTest, EditCommandsInTheActiveBrowsersThumbnailView) {
    CFakeBrowserWindow* browser = Browser(false);
    ASSERT_NE(browser, nullptr);
    browser->show();
    ASSERT_TRUE(FocusOn(browser->m_viewer));
    ASSERT_EQ(m_app->GetActiveIconWindow(), browser);

    EXPECT_FALSE(Enabled(57635)); // nothing selected
    EXPECT_FALSE(Enabled(57642)); // no layout yet
    browser->m_list.m_levels = {0, 0};
    browser->m_list.m_selected = {1};
    browser->m_rows = 1;
    browser->m_columns = 2;
    EXPECT_TRUE(Enabled(57635));
    EXPECT_TRUE(Enabled(57632));
    EXPECT_FALSE(Enabled(57634)); // copy has no meaning there
    EXPECT_FALSE(Enabled(57637)); // not a text control
    EXPECT_TRUE(Enabled(57642));

    ASSERT_TRUE(Run(57635));
    ASSERT_TRUE(Run(57632));
    m_app->OnEditCommand(57634);
    EXPECT_EQ(browser->m_deleted, 2);
    ASSERT_TRUE(Run(57642));
    EXPECT_EQ(browser->m_selectAll, 1);
}

TEST_F(ApplicationCommandsTest, ApprovalLevelCyclesInTheBrowserOrOnTheCaptureFile) {
    CFakeBrowserWindow* browser = Browser(false);
    browser->m_list.m_levels = {0, 1, 2, 0};
    browser->m_list.m_selected = {0, 1, 2};

    // Without an active browser: the preview's capture file, once it has one.
    EXPECT_FALSE(Enabled(32962));
    m_view.m_window.m_flow.m_file = "/captures/shot.ruv";
    ASSERT_TRUE(Run(32962));
    EXPECT_EQ(m_view.m_window.m_approvalCycles, 1);
    EXPECT_EQ(browser->m_list.m_levels, (std::vector<int>{0, 1, 2, 0}));

    browser->show();
    ASSERT_TRUE(FocusOn(browser->m_viewer));
    ASSERT_TRUE(Run(32962));
    EXPECT_EQ(browser->m_list.m_levels, (std::vector<int>{1, 2, 0, 0}));
    ASSERT_TRUE(Run(32962));
    ASSERT_TRUE(Run(32962));
    EXPECT_EQ(browser->m_list.m_levels, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(m_view.m_window.m_approvalCycles, 1);
    browser->m_list.m_selected.clear();
    EXPECT_FALSE(Enabled(32962));
}

TEST_F(ApplicationCommandsTest, ModifySelectedForTheCaptureFileRestoresTheListOnEveryWayOut) {
    CFakeList& list = m_view.m_window.m_flow.m_list;
    m_view.m_window.m_flow.m_file = "/captures/shot.ruv";
    QWidget ownViewer;
    list.m_viewer = &ownViewer;
    list.m_params.m_settingName = "kept";
    list.m_params.m_settingMode = 1;
    list.m_params.m_imageChoice = 2;
    list.m_params.m_furtherFlags = {1, 1, 1, 1, 1, 1, 1, 1};
    list.m_params.m_neutralise = 1;
    const CModifySelectedParams before = list.m_params;

    for (bool fails : {false, true}) {
        list.m_throw = fails;
        if (fails)
            EXPECT_THROW(m_app->OnModifySelected(), std::runtime_error);
        else
            m_app->OnModifySelected();
        const CModifySelectedParams& used = list.m_seenParams.back();
        EXPECT_EQ(used.m_addSetting, 1);
        EXPECT_EQ(used.m_settingName, "kept");
        EXPECT_EQ(used.m_rename, 0);
        EXPECT_EQ(used.m_neutralise, 0);
        EXPECT_EQ(used.m_furtherFlags, (std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 1, 1, 1}));
        EXPECT_EQ(used.m_settingMode, 2);
        EXPECT_EQ(used.m_currentFile.GetFullPath(), "/captures/shot.ruv");
        EXPECT_EQ(used.m_imageChoice, 3);
        EXPECT_EQ(list.m_seenViewers.back(), &m_view.m_window.m_widget);
        // The list's own parameters and viewer are back.
        EXPECT_EQ(list.m_viewer, &ownViewer);
        EXPECT_EQ(list.m_params.m_settingMode, before.m_settingMode);
        EXPECT_EQ(list.m_params.m_imageChoice, before.m_imageChoice);
        EXPECT_EQ(list.m_params.m_furtherFlags, before.m_furtherFlags);
        EXPECT_EQ(list.m_params.m_neutralise, before.m_neutralise);
        EXPECT_TRUE(list.m_params.m_currentFile.GetFullPath().empty());
    }
    // In scanner mode flags seven and eight stay clear.
    list.m_throw = false;
    m_view.m_window.m_flow.m_kind = 0;
    m_app->OnModifySelected();
    EXPECT_EQ(list.m_seenParams.back().m_furtherFlags, (std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST_F(ApplicationCommandsTest, PreviewCommandsAreHandedOnWithTheirRules) {
    struct Case {
        int command;
        int previewCommand;
    } cases[] = {{32967, 2032}, {32968, 32927}, {32969, 32923}, {32973, 32921}, {32974, 1067}, {32975, 1078},
                 {32976, 1023}, {32977, 1024}, {32978, 1025}, {33420, 1003}, {33421, 1045}, {57603, 2023},
                 {32959, 2023}, {32958, 2024}};
    QApplication::setActiveWindow(m_app->GetMainFrame());
    m_app->GetMainFrame()->show();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == m_app->GetMainFrame(); }));
    m_view.m_window.m_flow.m_file = "/captures/shot.ruv";
    for (const Case& c : cases) {
        m_view.m_window.m_commands.clear();
        EXPECT_TRUE(Run(c.command)) << c.command;
        EXPECT_EQ(m_view.m_window.m_commands, std::vector<int>{c.previewCommand}) << c.command;
    }
    // Checks follow the preview window's options.
    m_view.m_window.m_optionOn = 32923;
    EXPECT_TRUE(QueryCommandState(32969, m_app->GetMainFrame()->GetCommandChain()).m_checked);
    EXPECT_FALSE(QueryCommandState(32967, m_app->GetMainFrame()->GetCommandChain()).m_checked);

    // Save: not without an image, not for a camera's temporary or unnamed capture file.
    m_view.m_window.m_flow.m_temporary = true;
    EXPECT_FALSE(Enabled(57603));
    m_view.m_window.m_flow.m_temporary = false;
    EXPECT_TRUE(Enabled(57603));
    m_view.m_window.m_deviceType = 0;
    m_view.m_window.m_flow.m_file.clear();
    EXPECT_TRUE(Enabled(57603));
    m_view.m_showsImage = false;
    EXPECT_FALSE(Enabled(57603));
    EXPECT_FALSE(Enabled(32973));
    EXPECT_TRUE(Enabled(32976));

    // Actual size: zoom 100 %.
    m_view.m_window.m_commands.clear();
    ASSERT_TRUE(Run(32979));
    EXPECT_EQ(m_view.m_window.m_commands, std::vector<int>{32979});

    // Undo needs two states; redo one. Both go to the preview window's own commands.
    EXPECT_FALSE(Enabled(57643));
    m_view.m_undo = 2;
    EXPECT_TRUE(Enabled(57643));
    EXPECT_FALSE(Enabled(57644));
    m_view.m_window.m_commands.clear();
    ASSERT_TRUE(Run(57643));
    m_view.m_redo = 1;
    EXPECT_TRUE(Enabled(57644));
    ASSERT_TRUE(Run(57644));
    EXPECT_EQ(m_view.m_window.m_commands, (std::vector<int>{57643, 57644}));

    // Without the frame's preview window nothing reaches the preview.
    m_app->GetMainFrame()->SetPreviewWindow(nullptr);
    m_view.m_window.m_commands.clear();
    m_app->GetCommandMap().Execute(32977);
    EXPECT_TRUE(m_view.m_window.m_commands.empty());
}

TEST_F(ApplicationCommandsTest, NeutralizationPresetGoesToThePreviewOrTheIconViewerSelection) {
    // Index 0 has no preset: nothing happens.
    m_app->GetCommandMap().Execute(13525);
    EXPECT_TRUE(m_view.m_gains.empty());
    EXPECT_TRUE(Enabled(13526)); // camera mode
    ASSERT_TRUE(Run(13526));
    EXPECT_EQ(m_view.m_gains, std::vector<double>{0.5});

    CFakeBrowserWindow* browser = Browser(false);
    browser->m_list.m_levels = {0};
    browser->m_list.m_selected = {0};
    browser->show();
    ASSERT_TRUE(FocusOn(browser->m_viewer));
    ASSERT_TRUE(Run(13526));
    EXPECT_EQ(browser->m_list.m_presetsApplied, std::vector<double>{0.5});
    EXPECT_EQ(m_view.m_gains.size(), 1u);
}

TEST_F(ApplicationCommandsTest, BrowserAndTaskToggles) {
    CFakeBrowserWindow* browser = Browser(false);
    ASSERT_TRUE(Run(32990));
    EXPECT_TRUE(browser->isVisible());
    EXPECT_TRUE(browser->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == browser; }));
    // With the button memory set, the visible window goes.
    m_view.m_window.m_iconViewerMemory = true;
    ASSERT_TRUE(Run(32990));
    EXPECT_FALSE(browser->isVisible());
    EXPECT_FALSE(browser->isEnabled());
    EXPECT_EQ(m_view.m_window.m_iconViewerRefreshes, 2);

    // The task window behind another comes to the top instead of hiding.
    CToolWindow* task = Window(EToolWindow::eTask);
    ASSERT_NE(task, nullptr);
    task->show();
    ASSERT_TRUE(FocusOn(Window(EToolWindow::eGradation)));
    ASSERT_TRUE(Run(32992));
    EXPECT_TRUE(task->isVisible());
    EXPECT_TRUE(WaitFor([&] { return task->isActiveWindow(); }));
    ASSERT_TRUE(Run(32992));
    EXPECT_FALSE(task->isVisible());
    ASSERT_TRUE(Run(32992));
    EXPECT_TRUE(task->isVisible());
}

TEST_F(ApplicationCommandsTest, EnablingTheApplicationWindowsTakesTheListedOnes) {
    CMainFrame* frame = m_app->GetMainFrame();
    // The log command makes the window once and shows it, restoring it when minimised.
    InstallLogProgressWindow(*m_app);
    m_app->GetCommandMap().Execute(33065);
    ASSERT_NE(GetLogWindow(), nullptr);
    QWidget& log = *GetLogWindow();
    EXPECT_EQ(m_app->GetLogProgressWindow(), &log);
    EXPECT_TRUE(log.isVisible());
    log.showMinimized();
    m_app->GetCommandMap().Execute(33065);
    EXPECT_EQ(GetLogWindow(), &log);
    EXPECT_FALSE(log.isMinimized());
    EXPECT_TRUE(log.isVisible());

    const EToolWindow listed[] = {EToolWindow::eIconViewer, EToolWindow::eCardBrowser, EToolWindow::eTask,
                                  EToolWindow::eScanRuvo};
    for (bool withPreview : {false, true}) {
        frame->SetPreviewWindow(withPreview ? &m_view.m_window.m_widget : nullptr);
        m_app->EnableAppWindows(false);
        EXPECT_EQ(frame->isEnabled(), !withPreview);
        EXPECT_EQ(m_view.m_window.m_widget.isEnabled(), !withPreview);
        for (EToolWindow kind : listed) {
            if (Window(kind)) {
                EXPECT_FALSE(Window(kind)->isEnabled()) << static_cast<int>(kind);
            }
        }
        EXPECT_FALSE(log.isEnabled());
        EXPECT_TRUE(Window(EToolWindow::eGradation)->isEnabled());
        m_app->EnableAppWindows(true);
        EXPECT_TRUE(frame->isEnabled());
        EXPECT_TRUE(Window(EToolWindow::eTask)->isEnabled());
        EXPECT_TRUE(log.isEnabled());
    }
    DestroyLogWindow();
}

// A modal dialog run through the program's runner, and a box shown inside it, switch off
// the application's own set of windows (not the other tool windows) until the outer one ends.
TEST_F(ApplicationCommandsTest, AModalDialogSwitchesOffTheApplicationsListedWindows) {
    CMainFrame* frame = m_app->GetMainFrame();
    struct CStates {
        bool frame, task, browser, gradation;
    };
    const auto states = [&] {
        return CStates{frame->isEnabled(), Window(EToolWindow::eTask)->isEnabled(),
                       Window(EToolWindow::eIconViewer)->isEnabled(), Window(EToolWindow::eGradation)->isEnabled()};
    };
    struct CDialog {
        std::function<void()> body;
        int DoModal() {
            body();
            return 1;
        }
    };
    std::vector<CStates> seen;
    CDialog inner{[&] { seen.push_back(states()); }};
    CDialog outer{[&] {
        seen.push_back(states());
        EXPECT_EQ(RunModalDialog(&inner), 1);
        AppMessageBox(u"inside", MB_OK);
        seen.push_back(states());
    }};
    ASSERT_EQ(RunModalDialog(&outer), 1);
    ASSERT_EQ(seen.size(), 3u);
    for (const CStates& during : seen) {
        EXPECT_FALSE(during.frame);
        EXPECT_FALSE(during.task);
        EXPECT_FALSE(during.browser);
        EXPECT_TRUE(during.gradation) << "a tool window outside the set is left alone";
    }
    const CStates after = states();
    EXPECT_TRUE(after.frame && after.task && after.browser && after.gradation);
}

TEST_F(ApplicationCommandsTest, AltCloseClosesTheOtherWindowsButTheFrameAndTheScanFileInformation) {
    m_app->GetMainFrame()->show();
    QWidget information;
    information.setProperty(kScanFileInfoWindowProperty, true);
    information.show();
    QWidget other;
    other.show();
    const EToolWindow tools[] = {EToolWindow::eGradation, EToolWindow::eHistogram, EToolWindow::eColorCorrection};
    for (EToolWindow kind : tools)
        Window(kind)->show();

    CAltKey alt;
    Window(EToolWindow::eGradation)->close();
    for (EToolWindow kind : tools)
        EXPECT_FALSE(Window(kind)->isVisible()) << static_cast<int>(kind);
    EXPECT_FALSE(other.isVisible());
    EXPECT_TRUE(information.isVisible());
    EXPECT_TRUE(m_app->GetMainFrame()->isVisible());
}

TEST_F(ApplicationCommandsTest, HidingAllSetsThePreviewButtonsAndTheDetailPickTool) {
    Window(EToolWindow::eHistogram)->show();
    Window(EToolWindow::eDetail)->show();
    auto* detail = dynamic_cast<CFakeDetailWindow*>(Window(EToolWindow::eDetail));
    ASSERT_NE(detail, nullptr);
    auto& buttons = m_view.m_window.m_buttonsById;

    ASSERT_TRUE(Run(32966));
    for (int id : {32936, 2022, 2143, 32939, 32940, 33418, 2016, 33419, 1030, 2021})
        EXPECT_EQ(buttons.count(id), 1u) << id;
    EXPECT_FALSE(buttons[2016]);
    EXPECT_FALSE(buttons[2021]);
    EXPECT_EQ(detail->m_pick.back(), false);

    ASSERT_TRUE(Run(32966));
    EXPECT_TRUE(buttons[2016]);
    EXPECT_TRUE(buttons[2021]);
    EXPECT_FALSE(buttons[33418]); // the gradation window stayed hidden
    EXPECT_EQ(detail->m_pick.back(), true);
}

TEST_F(ApplicationCommandsTest, PrintSetupRunsWithTheWindowsOffAndPrintReportsFailure) {
    bool frameEnabledInside = true;
    m_app->SetPrintSetupRunner([&] { frameEnabledInside = m_app->GetMainFrame()->isEnabled(); });
    ASSERT_TRUE(Run(57606));
    EXPECT_FALSE(frameEnabledInside);
    EXPECT_TRUE(m_app->GetMainFrame()->isEnabled());
    EXPECT_EQ(m_view.m_ghostRestarts, std::vector<int>{200});

    CFakeBrowserWindow* browser = Browser(false);
    EXPECT_FALSE(Enabled(57607)); // hidden
    browser->m_visibleThumbnails = 3;
    browser->show();
    ASSERT_TRUE(FocusOn(browser->m_viewer));
    EXPECT_TRUE(Enabled(57607));
    browser->m_printOk = false;
    m_presenter.TakeShown();
    ASSERT_TRUE(Run(57607));
    const std::vector<CMessageBoxRequest> shown = m_presenter.TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_text, u"Print Failed!.");
}

TEST_F(ApplicationCommandsTest, ReloadPanelsRefreshWithoutTheWindowsOwnRefresh) {
    struct CPanel : IReloadToolsPanel {
        void RefreshPresetsMenu() override { ++m_refreshes; }
        int m_refreshes = 0;
    } panel;
    auto* gradation = dynamic_cast<CRecordingToolWindow*>(Window(EToolWindow::eGradation));
    ASSERT_NE(gradation, nullptr);
    gradation->RegisterReloadTools(&panel);
    m_app->RefreshReloadToolPanels();
    EXPECT_EQ(panel.m_refreshes, 1);
    EXPECT_EQ(gradation->m_ownRefreshes, 0);

    // The image data's progress window: the previous visibility comes back.
    EXPECT_FALSE(m_app->ShowProgressWindow(true));
    QWidget progress;
    m_app->SetProgressWindowSource([&] { return &progress; });
    EXPECT_FALSE(m_app->ShowProgressWindow(true));
    EXPECT_TRUE(progress.isVisible());
    EXPECT_TRUE(m_app->ShowProgressWindow(false));
    EXPECT_FALSE(progress.isVisible());
}

TEST_F(ApplicationCommandsTest, ExposureAndColourInfoTogglesMarkTheToolsShown) {
    auto* exposure = dynamic_cast<CRecordingToolWindow*>(Window(EToolWindow::eExposure));
    ASSERT_NE(exposure, nullptr);
    ASSERT_TRUE(Run(32966)); // nothing visible: hidden all the same
    EXPECT_FALSE(m_app->IsToolWindowDisplayOn());

    EXPECT_TRUE(Enabled(32989)); // camera mode
    ASSERT_TRUE(Run(32989));
    EXPECT_TRUE(exposure->isVisible());
    EXPECT_TRUE(exposure->isEnabled());
    EXPECT_EQ(exposure->m_ownRefreshes, 1);
    EXPECT_EQ(m_view.m_window.m_buttons.back(), std::make_pair(8, true));
    EXPECT_TRUE(m_app->IsToolWindowDisplayOn());
    ASSERT_TRUE(Run(32989));
    EXPECT_FALSE(exposure->isVisible());
    EXPECT_FALSE(exposure->isEnabled());
    EXPECT_EQ(exposure->m_ownRefreshes, 1);
    EXPECT_EQ(m_view.m_window.m_buttons.back(), std::make_pair(8, false));

    ASSERT_TRUE(Run(32991));
    EXPECT_TRUE(Window(EToolWindow::eColorInfo)->isVisible());
    EXPECT_EQ(m_view.m_window.m_buttons.back(), std::make_pair(9, true));

    // Scanner mode: no exposure window, but the batch scan window.
    m_view.m_window.m_flow.m_kind = 0;
    EXPECT_FALSE(Enabled(32989));
    m_view.m_window.m_deviceType = 0;
    EXPECT_TRUE(Enabled(32988));
}

TEST_F(ApplicationCommandsTest, CaptureFileHelpersAndInsertedMedia) {
    CFakeFlow& flow = m_view.m_window.m_flow;
    flow.m_file = "/captures/shot.ruv";
    // The current file is not in the flow's list yet: neither raw image form.
    EXPECT_TRUE(m_app->CanProcessRawShot());
    EXPECT_FALSE(m_app->CanUseSmallRawImage());
    EXPECT_FALSE(m_app->CanUseFullRawImage());
    flow.m_list.m_knownFile = "/captures/shot.ruv";
    EXPECT_FALSE(m_app->CanUseSmallRawImage());
    EXPECT_TRUE(m_app->CanUseFullRawImage());
    flow.m_list.m_small = true;
    EXPECT_TRUE(m_app->CanUseSmallRawImage());
    EXPECT_FALSE(m_app->CanUseFullRawImage());
    try {
        m_app->PreprocessImages();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "CCaptureFlow::PreprocessFile is deprecated!");
    }

    // Camera mode asked for while in it: nothing switches.
    EXPECT_FALSE(m_app->SetCameraMode(true));

    const std::filesystem::path medium = std::filesystem::temp_directory_path() / "Medium";
    std::filesystem::create_directories(medium);
    const std::u16string root = Utf8StringToWide(medium.string());
    const std::u16string upper = Utf8StringToWide(std::filesystem::path(medium).replace_filename("MEDIUM").string());
    EXPECT_FALSE(m_app->AddInsertedMedium(u""));
    EXPECT_FALSE(m_app->AddInsertedMedium(root + u"-missing"));
    EXPECT_TRUE(m_app->AddInsertedMedium(root));
    EXPECT_FALSE(m_app->AddInsertedMedium(root));
    EXPECT_TRUE(m_app->IsInsertedMedium(upper));
    EXPECT_TRUE(m_app->RemoveInsertedMedium(upper));
    EXPECT_FALSE(m_app->IsInsertedMedium(root));
    std::filesystem::remove_all(medium);
}

// The browser windows' raw image items ask the application: on the preview's capture file
// while no image browser is active (small or full-size as the flow's list has it), on the
// image browser's selection while it is; the flow's refusal to preprocess reaches the item,
// which reports it.
TEST_F(ApplicationCommandsTest, TheBrowsersRawImageItemsAskTheApplicationAndReportTheRefusal) {
    CIconWindow card(nullptr, &m_view, CIconWindow::kBankToolIndex, true);
    ASSERT_TRUE(card.CreateWindow());
    card.AttachMenu();
    QMenu* image = card.GetMenuBar()->actions().at(1)->menu();
    ASSERT_NE(image, nullptr);
    const auto item = [&](int command) {
        for (QAction* action : image->actions())
            if (GetActionCommand(action) == command)
                return action;
        return static_cast<QAction*>(nullptr);
    };
    QAction* preprocess = item(33504);
    QAction* unprocess = item(33505);
    ASSERT_TRUE(preprocess && unprocess);

    CFakeFlow& flow = m_view.m_window.m_flow;
    flow.m_file = "/captures/shot.ruv";
    struct Case {
        const char* listed;
        bool small, preprocessOn, unprocessOn;
    } cases[] = {
        {"", false, false, false},                   // the current file is not in the flow's list
        {"/captures/shot.ruv", false, false, true},  // a full-size capture
        {"/captures/shot.ruv", true, true, false},   // a small raw capture
    };
    for (const Case& c : cases) {
        flow.m_list.m_knownFile = c.listed;
        flow.m_list.m_small = c.small;
        emit image->aboutToShow();
        EXPECT_EQ(preprocess->isEnabled(), c.preprocessOn) << c.listed << " small " << c.small;
        EXPECT_EQ(unprocess->isEnabled(), c.unprocessOn) << c.listed << " small " << c.small;
    }
    m_presenter.TakeShown();
    preprocess->trigger();
    std::vector<CMessageBoxRequest> boxes = m_presenter.TakeShown();
    ASSERT_EQ(boxes.size(), 1u) << "the refusal is reported once";
    EXPECT_NE(boxes[0].m_text.find(u"CCaptureFlow::PreprocessFile is deprecated!"), std::u16string::npos);

    // The active image browser: its selected small camera captures, nothing for a full one.
    CFakeBrowserWindow* browser = Browser(false);
    browser->show();
    ASSERT_TRUE(FocusOn(browser->m_viewer));
    browser->m_list.m_levels = {0};
    browser->m_list.m_selected = {0};
    emit image->aboutToShow();
    EXPECT_TRUE(preprocess->isEnabled());
    EXPECT_TRUE(unprocess->isEnabled());
    browser->m_list.m_entry.SetCaptureSize(4080, 4080);
    preprocess->trigger();
    EXPECT_TRUE(m_presenter.TakeShown().empty()) << "a full-size capture is not preprocessed";
    browser->m_list.m_entry.SetCaptureSize(680, 680);
    preprocess->trigger();
    boxes = m_presenter.TakeShown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].m_text.find(u"deprecated"), std::u16string::npos);
    unprocess->trigger();
    EXPECT_EQ(browser->m_list.m_unprocessed, 1);
    EXPECT_EQ(flow.m_list.m_unprocessed, 0);
}

TEST_F(ApplicationCommandsTest, LiveVideoAsksForACameraModelFirst) {
    auto* video = dynamic_cast<CFakeLiveVideoWindow*>(Window(EToolWindow::eLiveVideo));
    ASSERT_NE(video, nullptr);
    EXPECT_FALSE(Enabled(32799)); // the back offers no live video
    m_presenter.TakeShown();
    m_app->GetCommandMap().Execute(32799);
    const std::vector<CMessageBoxRequest> boxes = m_presenter.TakeShown();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().m_text, u"Please select a camera model in the Preferences dialog!");
    EXPECT_EQ(boxes.back().m_type, 0u);
    EXPECT_TRUE(video->m_calls.empty());

    m_app->m_cameraModel = 3;
    m_app->GetCommandMap().Execute(32799);
    video->show();
    m_app->GetCommandMap().Execute(32799);
    EXPECT_EQ(video->m_calls, (std::vector<std::string>{"exposure", "start", "exposure", "close"}));
}

TEST_F(ApplicationCommandsTest, AddNeutralizationTakesTheCurrentFileOrTheBrowserSelection) {
    // Without a current file nothing is asked.
    ASSERT_TRUE(Run(32882));
    EXPECT_TRUE(m_view.m_window.m_flow.m_presetFiles.empty());
    m_view.m_window.m_flow.m_file = "/captures/shot.ruv";
    EXPECT_TRUE(Enabled(32882)); // camera mode
    ASSERT_TRUE(Run(32882));
    EXPECT_EQ(m_view.m_window.m_flow.m_presetFiles, std::vector<std::string>{"/captures/shot.ruv"});

    // With the icon viewer active: its first selected image, and only with a selection.
    CFakeBrowserWindow* browser = Browser(false);
    browser->m_list.m_levels = {0};
    browser->show();
    ASSERT_TRUE(FocusOn(browser->m_viewer));
    EXPECT_FALSE(Enabled(32882));
    browser->m_list.m_selected = {0};
    EXPECT_TRUE(Enabled(32882));
    ASSERT_TRUE(Run(32882));
    EXPECT_EQ(m_view.m_window.m_flow.m_presetFiles,
              (std::vector<std::string>{"/captures/shot.ruv", "/card/selected.ruv"}));
}

TEST_F(ApplicationCommandsTest, DeviceCommandsAroundThePreviewWindow) {
    CFakePreviewWindow& preview = m_view.m_window;
    // The firmware update runs with the camera-status timer stopped and the monitor profile
    // poll suspended, and restarts both.
    m_app->StartCameraStatusTimer();
    preview.m_timers.clear();
    m_app->ResumeICMPoll();
    preview.m_icmPollCounterInside = -1;
    ASSERT_TRUE(Run(33058));
    EXPECT_EQ(preview.m_commands, std::vector<int>{33058});
    EXPECT_EQ(preview.m_icmPollCounterInside, 0);
    EXPECT_EQ(m_app->GetICMPollCounter(), 1);
    using Call = CFakePreviewWindow::CTimerCall;
    EXPECT_EQ(preview.m_timers, (std::vector<Call>{{"stop", 6666, 0}, {"start", 6666, 250}}));

    // Camera diagnostics: only for a back of type 3, marked running while they are written.
    EXPECT_TRUE(Enabled(41845));
    ASSERT_TRUE(Run(41845));
    EXPECT_EQ(preview.m_diagnostics, 1);
    EXPECT_TRUE(preview.m_diagnosticsRunningInside);
    EXPECT_FALSE(CApp::IsCameraDiagnosticsRunning());
    preview.m_backType = 7;
    EXPECT_FALSE(Enabled(41845));

    // The column calibration asks first, then reports; with a camera that has no type-3 back
    // and calibration file it cannot run, which is reported as a failure and not as a back
    // without column errors.
    EXPECT_FALSE(Enabled(41890));
    preview.m_backType = 3;
    EXPECT_TRUE(Enabled(41890));
    m_presenter.TakeShown();
    ASSERT_TRUE(Run(41890));
    EXPECT_TRUE(m_presenter.TakeShown().empty()); // no camera object: nothing asked
    CManualClock clock(1000);
    CCameraPC camera(nullptr, nullptr, &clock);
    preview.m_camera = &camera;
    ASSERT_TRUE(Run(41890));
    const std::vector<CMessageBoxRequest> shown = m_presenter.TakeShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].m_text, u"Do you really want to start Calvex column error calibration?");
    EXPECT_EQ(shown[1].m_text, u"Calvex column error calibration failed");
    EXPECT_EQ(shown[1].m_type & MB_ICONERROR, MB_ICONERROR);
    preview.m_camera = nullptr;
    preview.m_backType = 7;

    // The detail window's pick tool follows the preview's pick mode.
    auto* detail = dynamic_cast<CFakeDetailWindow*>(Window(EToolWindow::eDetail));
    ASSERT_NE(detail, nullptr);
    preview.m_pickMode = true;
    ASSERT_TRUE(Run(32987));
    EXPECT_TRUE(detail->isVisible());
    EXPECT_EQ(preview.m_buttons.back(), std::make_pair(6, true));
    EXPECT_EQ(detail->m_pick.back(), true);
    preview.m_pickMode = false;
    ASSERT_TRUE(Run(32987));
    EXPECT_FALSE(detail->isVisible());
    EXPECT_EQ(detail->m_pick.back(), false);
}

// Image information opens the capture file's information window; with Ctrl and Alt held it
// opens the card browser instead.
TEST_F(ApplicationCommandsTest, ImageInformationWithCtrlAndAltOpensTheCardBrowser) {
    CFakeFlow& flow = m_view.m_window.m_flow;
    flow.m_file = "/captures/shot.ruv";
    flow.m_list.m_knownFile = flow.GetCurrentFileSpec().GetFullPath();
    ASSERT_TRUE(Run(32961));
    EXPECT_EQ(flow.m_list.m_infoOpened, std::vector<std::string>{flow.m_list.m_knownFile});
    EXPECT_TRUE(!Browser(true) || !Browser(true)->isVisible());

    // A remembered card location: the card browser opens without asking for one.
    const std::string location = std::filesystem::temp_directory_path().string() + "/";
    ASSERT_TRUE(GetAppPreferences()->AddRecentImageLocation(location, true));
    CCtrlAltKeys keys;
    ASSERT_TRUE(Run(32961));
    EXPECT_EQ(flow.m_list.m_infoOpened.size(), 1u);
    ASSERT_NE(Browser(true), nullptr);
    EXPECT_TRUE(Browser(true)->isVisible());
    EXPECT_TRUE(m_presenter.TakeShown().empty());
    // The preferences are kept for the later tests' starts, which find their own locations.
    EXPECT_TRUE(GetAppPreferences()->RemoveRecentImageLocation(location, true));
}

}  // namespace application_commands_test
