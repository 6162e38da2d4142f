// The main frame's menus, its own window commands, its colour handling and the status
// panes, over recording preview, window, colour and setup-sheet links.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/MessageBox.h"
#include "ui/frame/FrameColorLink.h"
#include "ui/frame/FrameWindowsLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/frame/SbEx.h"
#include "ui/frame/ScsiDebugWindow.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/tests/FrameTestSupport.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ThemedButton.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/QtPlatform.h"

namespace main_frame_commands_test {

class CCaptureFlow : public ICaptureFlowLink {
public:
    bool HasPendingOrRunningTasks() override { return false; }
    void RefuseTasks() override {}
    void CancelAndStopTasks() override {}
    bool HasCurrentFile() override { return !m_file.GetName().empty(); }
    CFileSpec GetCurrentFileSpec() override { return m_file; }
    CFileSpec m_file;
};

class CPreview : public CFakePreviewWindow {
public:
    ICaptureFlowLink* GetCaptureFlow() override { return &m_flow; }
    bool IsCameraMode() override { return m_cameraMode; }
    bool IsCurrentDeviceVirtual() override { return m_virtual; }
    bool HasRemoteControlCapability() override { return m_remoteCapable; }
    void DeleteCurrentImages() override { m_calls.push_back("DeleteCurrentImages"); }
    void UpdateMonitorForColorManager() override { m_calls.push_back("UpdateMonitorForColorManager"); }
    void UpdatePreviewView(int kind) override { m_calls.push_back("Update(" + std::to_string(kind) + ")"); }
    void RequestPreviewUpdate(int kind, int flags) override {
        m_calls.push_back("RequestUpdate(" + std::to_string(kind) + "," + std::to_string(flags) + ")");
    }
    bool HasPreviewView() override { return true; }
    bool HasPreviewImage() override { return m_hasImage; }

    CCaptureFlow m_flow;
    bool m_cameraMode = true;
    bool m_virtual = false;
    bool m_remoteCapable = true;
    bool m_hasImage = true;
    std::vector<std::string> m_calls;
};

class CColors : public IFrameColorLink {
public:
    bool HasColorManager() override { return m_present; }
    void ResetProfileCache(bool mode) override { m_calls.push_back(mode ? "Reset(1)" : "Reset(0)"); }
    bool HasMonitorChanged() override { return m_monitorChanged; }
    bool IsDisplayProfileValid() override { return m_valid; }
    int CheckOutputProfiles() override { return m_outputCheck; }
    void SetProfilesChanged() override { m_calls.push_back("SetProfilesChanged"); }
    bool HasDeviceProfileChanged() override { return m_deviceProfileChanged; }
    bool HasMonitorProfileChanged() override { return m_monitorProfileChanged; }

    bool m_present = true;
    bool m_monitorChanged = true;
    bool m_valid = true;
    int m_outputCheck = 0;
    bool m_deviceProfileChanged = false;
    bool m_monitorProfileChanged = false;
    std::vector<std::string> m_calls;
};

class CSheet : public ISetupSheetLink {
public:
    int GetActivePage() override { return m_page; }
    bool HasICMPageWindow() override { return m_pageWindow; }
    void RefreshICMPage() override { m_calls.push_back("Refresh"); }
    void MarkICMPageRefreshPending() override { m_calls.push_back("Pending"); }
    void PostICMPageRefresh() override { m_calls.push_back("Post"); }
    bool RefreshDescriptionPage() override { return m_calls.push_back("Description"), true; }
    void Raise() override { m_calls.push_back("Raise"); }
    int m_page = 0;
    bool m_pageWindow = true;
    std::vector<std::string> m_calls;
};

class CWindows : public IFrameWindowsLink {
public:
    QWidget* GetToolWindowOfCommand(int command) override { return command == 11030 ? &m_tool : nullptr; }
    bool IsAnyToolWindowVisible() override { return m_tool.isVisible(); }
    bool IsToolOrBrowserWindow(QWidget* window) override { return window == &m_tool; }
    QWidget* FindVisibleBrowserView() override { return nullptr; }
    bool HasClosableBrowserView() override { return false; }
    QWidget m_tool;
};

struct MainFrameCommands : ::testing::Test {
    MainFrameCommands() {
        frame.SetPreviewWindowLink(&preview);
        frame.SetColorLink(&colors);
        frame.SetWindowsLink(&windows);
        GetHeadlessMessageBoxPresenter().TakeShown();
    }
    bool Enabled(int command) { return QueryCommandState(command, frame.GetCommandChain()).m_enabled; }

    CMainFrame frame;
    CPreview preview;
    CColors colors;
    CWindows windows;
};

TEST_F(MainFrameCommands, BothMenusCarryMenu111WithTheToolbarIconsAndBelongToTheCaller) {
    CSolidImages images;
    QPixmap strip(16 * 12, 16);
    strip.fill(Qt::red);
    const std::unique_ptr<QMenuBar> main(frame.LoadMainMenu());
    const std::unique_ptr<QMenuBar> alternate(frame.LoadAlternateMenu());
    ASSERT_EQ(main->actions().size(), 7);
    EXPECT_EQ(main->actions().size(), alternate->actions().size());
    EXPECT_EQ(main->parent(), nullptr);
    EXPECT_EQ(std::find(images.m_names.begin(), images.m_names.end(), "110") != images.m_names.end(), true);
    // The solid 16 x 16 "strip" holds one cell: the first toolbar command has its picture,
    // the others (outside the strip, or not on the toolbar) none.
    QMenu* file = main->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GetActionCommand(file->actions().at(0)), 32958);
    EXPECT_FALSE(file->actions().at(0)->icon().isNull());
    EXPECT_TRUE(file->actions().at(1)->icon().isNull());
    EXPECT_EQ(IndexOfCommand(alternate->actions().back()->menu(), 57664), 3);
}

TEST_F(MainFrameCommands, ThePopupWalkFollowsSubMenusAndSurvivesItemsRemovedByARule) {
    QMenu popup;
    AppendMenuItem(MF_BYCOMMAND, &popup, 32788, QStringLiteral("handled"));
    AppendMenuItem(MF_BYCOMMAND, &popup, 40001, QStringLiteral("no handler"));
    AppendMenuItem(MF_BYCOMMAND, &popup, 40002, QStringLiteral("removes the next"));
    AppendMenuItem(MF_BYCOMMAND, &popup, 40003, QStringLiteral("removed"));
    QMenu* sub = popup.addMenu(QStringLiteral("sub"));
    AppendMenuItem(MF_BYCOMMAND, sub, 40001, QStringLiteral("first without handler"));
    QMenu* separated = popup.addMenu(QStringLiteral("separated"));
    separated->addSeparator();
    AppendMenuItem(MF_BYCOMMAND, separated, 40001, QStringLiteral("after the separator"));
    std::vector<int> visits;
    frame.GetCommandMap().AddUpdate(40002, [&](CCmdUI& ui) {
        visits.push_back(ui.m_nID);
        DeleteMenuItem(&popup, 40003);
        ui.Enable(true);
    });
    frame.GetCommandMap().AddUpdate(40003, [&](CCmdUI& ui) { visits.push_back(ui.m_nID); });
    frame.UpdatePopupMenu(&popup);
    EXPECT_EQ(visits, std::vector<int>{40002});
    ASSERT_EQ(popup.actions().size(), 5);
    EXPECT_TRUE(popup.actions().at(0)->isEnabled());
    EXPECT_FALSE(popup.actions().at(1)->isEnabled());
    EXPECT_TRUE(popup.actions().at(2)->isEnabled());
    EXPECT_FALSE(popup.actions().at(3)->isEnabled()) << "a sub-menu follows its first item";
    EXPECT_TRUE(popup.actions().at(4)->isEnabled()) << "a sub-menu opening with a separator is left alone";
}

TEST_F(MainFrameCommands, AMenuItemsKeyRunsItsCommandExactlyWhileItsUpdateRuleEnablesIt) {
    frame.setMenuBar(frame.LoadAlternateMenu());
    std::vector<int> ran;
    bool enabled = true;
    frame.GetCommandMap().AddCommand(32958, [&](int command) { ran.push_back(command); });
    frame.GetCommandMap().AddUpdate(32958, [&](CCmdUI& ui) { ui.Enable(enabled); });
    frame.show();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    QMenu* file = frame.menuBar()->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    QAction* preview = file->actions().at(0);
    EXPECT_EQ(preview->text(), QStringLiteral("&Preview\tCtrl+N")) << "the item shows its text as it is";
    const auto press = [&] {
        ran.clear();
        QTest::keyClick(&frame, Qt::Key_N, Qt::ControlModifier);
        return ran;
    };
    EXPECT_EQ(press(), std::vector<int>{32958});
    EXPECT_EQ(press(), std::vector<int>{32958}) << "the key works again and again";
    // Greyed when the menu last showed, enabled since: the key asks the rule, not the old state.
    enabled = false;
    frame.UpdatePopupMenu(file);
    ASSERT_FALSE(preview->isEnabled());
    EXPECT_TRUE(press().empty());
    enabled = true;
    EXPECT_EQ(press(), std::vector<int>{32958});
    EXPECT_TRUE(preview->isEnabled());
    // Shown enabled, disabled since: nothing runs.
    enabled = false;
    EXPECT_TRUE(press().empty());
    // A key no item names runs nothing.
    enabled = true;
    ran.clear();
    QTest::keyClick(&frame, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(ran.empty());
}

TEST_F(MainFrameCommands, AMainMenuKeyRunsInAToolWindowUnlessTheFocusedFieldUsesIt) {
    frame.setMenuBar(frame.LoadAlternateMenu());
    std::vector<int> ran;
    bool enabled = true;
    for (int command : {32958, 40010}) {
        frame.GetCommandMap().AddCommand(command, [&](int id) { ran.push_back(id); });
        frame.GetCommandMap().AddUpdate(command, [&](CCmdUI& ui) { ui.Enable(enabled); });
    }
    // An item whose key a text field uses for itself.
    QMenu* file = frame.menuBar()->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    QAction* copy = file->addAction(QString());
    copy->setData(40010);
    SetItemText(copy, QStringLiteral("&Copy\tCtrl+C"));
    SetAppMainWindow(&frame);
    frame.show();

    CToolWindow tool(nullptr, nullptr, -1);
    auto* button = new QPushButton(QStringLiteral("Go"), &tool);
    auto* field = new QLineEdit(&tool);
    field->move(0, 40);
    tool.OnInitDialog();
    tool.show();
    tool.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tool));
    const auto press = [&](QWidget* focus, Qt::Key key) {
        ran.clear();
        focus->setFocus();
        QTest::keyClick(focus, key, Qt::ControlModifier);
        return ran;
    };
    EXPECT_EQ(press(button, Qt::Key_N), std::vector<int>{32958}) << "once, not again through the window";
    EXPECT_EQ(press(field, Qt::Key_N), std::vector<int>{32958}) << "a field takes no Ctrl+N of its own";
    EXPECT_EQ(press(button, Qt::Key_C), std::vector<int>{40010});
    field->setText(QStringLiteral("abc"));
    field->selectAll();
    EXPECT_TRUE(press(field, Qt::Key_C).empty()) << "the field copies its text itself";
    enabled = false;
    EXPECT_TRUE(press(button, Qt::Key_N).empty()) << "the item's rule holds in the tool window too";
    SetAppMainWindow(nullptr);
}

TEST_F(MainFrameCommands, TheScsiDebugWindowIsMadeOnceThenHiddenAndShownInTurn) {
    frame.SetScsiDebugWindowFactory([](void* context) -> IScsiDebugWindow* {
        return new CScsiDebugWindow(static_cast<CMainFrame*>(context));
    });
    EXPECT_TRUE(frame.ExecuteCommand(32788));
    ASSERT_NE(frame.GetScsiDebugDialog(), nullptr);
    auto* window = dynamic_cast<CScsiDebugWindow*>(frame.GetScsiDebugDialog()->GetWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Opt: 0"));
    // Command messages that reach the window show on its status line: a bare one its two
    // values, command 100 its notification code; others leave the line as it is.
    const auto post = [&](std::uintptr_t wParam, std::intptr_t lParam) {
        QCoreApplication::postEvent(window, new CWindowMessageEvent(0x0111, wParam, lParam));
        QCoreApplication::sendPostedEvents(window);
        return window->GetControlText(kScsiDebugStatusLineId);
    };
    EXPECT_EQ(post(0, 0), u"W: 0, L: 0");
    EXPECT_EQ(post(100 | (5u << 16), 0), u"nCode: 5");
    EXPECT_EQ(post(101 | (6u << 16), 0), u"nCode: 5");
    EXPECT_EQ(post(0, 0), u"W: 0, L: 0");
    EXPECT_TRUE(window->isVisible());
    frame.OnTestScsiDbg();
    EXPECT_FALSE(window->isVisible());
    frame.OnTestScsiDbg();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(frame.GetScsiDebugDialog()->GetWindow(), window);
    EXPECT_TRUE(GetHeadlessMessageBoxPresenter().TakeShown().empty());
    // Its themed OK (the default button) and Cancel close it as a dialog's do; the command
    // shows it again.
    for (const auto& [id, text] : {std::pair{IDOK, "OK"}, std::pair{IDCANCEL, "Cancel"}}) {
        auto* button = dynamic_cast<CXPStyleButtonST*>(GetDlgItem(window, id));
        ASSERT_NE(button, nullptr) << text;
        EXPECT_EQ(button->text(), QString::fromLatin1(text));
        EXPECT_NE(button->GetThemeHelper(), nullptr) << text;
        EXPECT_EQ(button->isDefault(), id == IDOK) << text;
        button->click();
        EXPECT_FALSE(window->isVisible()) << text;
        frame.OnTestScsiDbg();
        EXPECT_TRUE(window->isVisible()) << text;
    }

    CMainFrame failing;
    failing.SetScsiDebugWindowFactory([](void*) -> IScsiDebugWindow* { return nullptr; });
    failing.OnTestScsiDbg();
    const std::vector<CMessageBoxRequest> shown = GetHeadlessMessageBoxPresenter().TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].m_text, u"CApp::OnTestScsiDbg failed");
}

TEST_F(MainFrameCommands, DeletingImagesNeedsAnExistingCaptureFileThatIsNotTemporary) {
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    std::ofstream(path + "/shot.ruvr") << "x";
    const struct {
        const char* name;
        bool enabled;
    } cases[] = {{"", false}, {"*temp*", false}, {"missing.ruvr", false}, {"shot.ruvr", true}};
    for (const auto& c : cases) {
        preview.m_flow.m_file = CFileSpec();
        preview.m_flow.m_file.SetName(c.name);
        preview.m_flow.m_file.SetPath(path);
        EXPECT_EQ(Enabled(33050), c.enabled) << c.name;
    }
    EXPECT_TRUE(frame.ExecuteCommand(33050));
    EXPECT_EQ(preview.m_calls, std::vector<std::string>{"DeleteCurrentImages"});
}

TEST_F(MainFrameCommands, TheWindowListRestoresAndRaisesItsToolWindowAndIsAlwaysOffered) {
    windows.m_tool.showMinimized();
    EXPECT_TRUE(Enabled(11024));
    EXPECT_TRUE(Enabled(13524));
    EXPECT_TRUE(frame.ExecuteCommand(11030));
    EXPECT_FALSE(windows.m_tool.isMinimized());
    EXPECT_TRUE(frame.ExecuteCommand(11031)) << "an entry without a window does nothing";
    EXPECT_FALSE(frame.GetCommandMap().HasHandler(13525));
}

class CServerWindow : public IRemoteServerWindow {
public:
    void AddTQRPLogLine(const std::string&) override {}
    void DeliverRemoteResponse(CEventHeader&) override {}
    QWidget* GetWindow() override { return m_window; }
    void StopServer() override {}
    void SetMainFrame(IRemoteMainFrame* frame) override { m_frame = frame; }
    IRemoteMainFrame* GetMainFrame() override { return m_frame; }
    bool InitNetworking() override {
        ++m_refreshes;
        return true;
    }
    QWidget* m_window = new QWidget;
    IRemoteMainFrame* m_frame = nullptr;
    int m_refreshes = 0;
};

TEST_F(MainFrameCommands, TheServerWindowIsMadeOnceToldEachNewFrameAndToggledInCameraMode) {
    int made = 0;
    CServerWindow* server = nullptr;
    SetRemoteServerWindowFactory([&]() -> std::unique_ptr<IRemoteServerWindow> {
        ++made;
        auto window = std::make_unique<CServerWindow>();
        server = window.get();
        return window;
    });
    {
        CMainFrame first;
        first.SetPreviewWindowLink(&preview);
        ASSERT_TRUE(first.LoadFrame(kMainFrameResource, kMainFrameStyle, nullptr));
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(server->GetMainFrame(), &first);
        EXPECT_EQ(first.GetRemoteServer(), server);
        // Shown: refreshed first, enabled and brought back from a minimised state; hidden:
        // disabled too.
        server->m_window->setEnabled(false);
        EXPECT_TRUE(first.ExecuteCommand(32993));
        EXPECT_TRUE(server->m_window->isVisible());
        EXPECT_TRUE(server->m_window->isEnabled());
        EXPECT_EQ(server->m_refreshes, 1);
        EXPECT_TRUE(first.ExecuteCommand(32993));
        EXPECT_FALSE(server->m_window->isVisible());
        EXPECT_FALSE(server->m_window->isEnabled());
        server->m_window->showMinimized();
        server->m_window->hide();
        EXPECT_TRUE(first.ExecuteCommand(32993));
        EXPECT_FALSE(server->m_window->isMinimized());
        EXPECT_EQ(server->m_refreshes, 2);
        EXPECT_TRUE(first.ExecuteCommand(32993));
        preview.m_virtual = true;
        EXPECT_FALSE(QueryCommandState(32993, first.GetCommandChain()).m_enabled);
        preview.m_virtual = false;
        preview.m_remoteCapable = false;
        EXPECT_FALSE(QueryCommandState(32993, first.GetCommandChain()).m_enabled);
        preview.m_remoteCapable = true;
        preview.m_cameraMode = false;
        EXPECT_FALSE(QueryCommandState(32993, first.GetCommandChain()).m_enabled);
    }
    EXPECT_EQ(server->GetMainFrame(), nullptr) << "a frame that goes leaves no pointer behind";
    CMainFrame second;
    ASSERT_TRUE(second.LoadFrame(kMainFrameResource, kMainFrameStyle, nullptr));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(server->GetMainFrame(), &second);
    // The window gone (the exit destroys it): the next frame gets a new one.
    delete server->GetWindow();
    CMainFrame third;
    ASSERT_TRUE(third.LoadFrame(kMainFrameResource, kMainFrameStyle, nullptr));
    EXPECT_EQ(made, 2);
    SetRemoteServerWindowFactory(nullptr);
    delete server->GetWindow();
    EXPECT_EQ(GetTQRPServerDlg(), nullptr);
}

TEST_F(MainFrameCommands, TheMonitorCheckRunsOnlyForAVisibleFrameOverSeveralMonitors) {
    frame.show();
    frame.move(40, 40);
    EXPECT_TRUE(colors.m_calls.empty()) << "one monitor: moving never touches the colour manager";
    frame.SetMonitorCount(2);
    frame.move(80, 80);
    EXPECT_EQ(colors.m_calls, (std::vector<std::string>{"Reset(1)", "Reset(0)"}));
    EXPECT_EQ(preview.m_calls, (std::vector<std::string>{"UpdateMonitorForColorManager", "Update(1)"}));
    const struct {
        bool valid;
        int outputCheck;
        bool image;
        bool rendered;
    } cases[] = {
        {false, 0, true, false}, {true, 1, true, false}, {true, 0, false, false}, {true, 0, true, true}};
    for (const auto& c : cases) {
        preview.m_calls.clear();
        colors.m_valid = c.valid;
        colors.m_outputCheck = c.outputCheck;
        preview.m_hasImage = c.image;
        frame.CheckMonitorAfterMove();
        EXPECT_EQ(preview.m_calls.size(), c.rendered ? 2u : 1u) << c.valid << c.outputCheck << c.image;
    }
    preview.m_calls.clear();
    colors.m_calls.clear();
    colors.m_monitorChanged = false;
    frame.CheckMonitorAfterMove();
    EXPECT_TRUE(preview.m_calls.empty());
    EXPECT_EQ(colors.m_calls.size(), 2u);
    colors.m_calls.clear();
    frame.hide();
    frame.CheckMonitorAfterMove();
    EXPECT_TRUE(colors.m_calls.empty());
}

TEST_F(MainFrameCommands, ChangedProfilesUpdateThePreviewAndRaiseTheSheetOnlyWithoutAnImage) {
    CSheet sheet;
    frame.SetSetupSheet(&sheet);
    colors.m_deviceProfileChanged = true;
    colors.m_monitorProfileChanged = true;
    frame.OnColorProfilesChanged();
    EXPECT_EQ(colors.m_calls, std::vector<std::string>{"SetProfilesChanged"});
    EXPECT_EQ(preview.m_calls, std::vector<std::string>{"RequestUpdate(1,0)"});
    EXPECT_TRUE(sheet.m_calls.empty()) << "the view holds an image";
    preview.m_hasImage = false;
    colors.m_deviceProfileChanged = false;
    frame.OnColorProfilesChanged();
    EXPECT_EQ(sheet.m_calls, (std::vector<std::string>{"Refresh", "Raise"}));
    colors.m_present = false;
    colors.m_calls.clear();
    frame.OnColorProfilesChanged();
    EXPECT_TRUE(colors.m_calls.empty());
}

TEST_F(MainFrameCommands, TheSheetsColourPageIsRefreshedNowOrMarked) {
    const struct {
        int page;
        bool pageWindow;
        bool description;
        std::vector<std::string> calls;
    } cases[] = {
        {6, true, false, {"Refresh"}},
        {6, false, false, {"Pending", "Post"}},
        {2, true, true, {"Pending", "Description"}},
    };
    for (const auto& c : cases) {
        CSheet sheet;
        sheet.m_page = c.page;
        sheet.m_pageWindow = c.pageWindow;
        frame.SetSetupSheet(&sheet);
        RefreshSetupSheetICMPage(&frame, c.description);
        EXPECT_EQ(sheet.m_calls, c.calls) << c.page;
    }
    frame.SetSetupSheet(nullptr);
    RefreshSetupSheetICMPage(&frame, true);
    RefreshSetupSheetICMPage(nullptr, true);
}

TEST_F(MainFrameCommands, TheStatusPanesStartNinePixelsLeftOfThePreviewView) {
    frame.resize(900, 600);
    auto* view = new QWidget(&frame);
    view->setGeometry(300, 40, 400, 400);
    frame.AlignStatusPanes(view);
    EXPECT_EQ(frame.GetStatusBar()->GetPaneWidth(0), 300 - 9 - frame.GetStatusBar()->x());
}

TEST_F(MainFrameCommands, ASubMenusItemsShowTheirUpdateRulesStateWhenItOpens) {
    frame.setMenuBar(frame.LoadAlternateMenu());
    bool enabled = false;
    frame.GetCommandMap().AddCommand(32882, [](int) {});
    frame.GetCommandMap().AddUpdate(32882, [&](CCmdUI& ui) { ui.Enable(enabled); });
    QMenu* image = nullptr;
    for (QAction* title : frame.menuBar()->actions())
        if (title->text() == QStringLiteral("&Image"))
            image = title->menu();
    ASSERT_NE(image, nullptr);
    QMenu* neutralization = nullptr;
    for (QAction* item : image->actions())
        if (item->menu() && item->text() == QStringLiteral("&Neutralization"))
            neutralization = item->menu();
    ASSERT_NE(neutralization, nullptr);
    QAction* add = neutralization->actions().at(0);
    ASSERT_EQ(GetActionCommand(add), 32882);
    // As a screen reader reads the item: through the menu's accessible items.
    const auto readDisabled = [&] {
        QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(neutralization);
        QAccessibleInterface* item = menu ? menu->child(0) : nullptr;
        return item && item->state().disabled;
    };
    for (const bool state : {false, true, false}) {
        enabled = state;
        emit neutralization->aboutToShow();
        EXPECT_EQ(add->isEnabled(), state);
        EXPECT_EQ(readDisabled(), !state);
    }
}

} // namespace main_frame_commands_test
