// The browser windows' own menus: menu 471 or 472 above the controls (which keep their places
// below it), the stored top-left icon read at the viewer's first showing, the greying of
// message 30330 by the window's buttons, the update rules of a popup about to show, the
// approval cycle and close commands, and the image browser's copy of the main menu's presets.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <ios>
#include <new>
#include <stdexcept>
#include <set>

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#if VANTREL_BROWSER_PRINTING
#include <QPrinter>
#endif

#include "core/MessageBox.h"
#include "settings/PreferencesPC.h"
#include "testing/TempPrefsFolder.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconWindow.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/QtPlatform.h"

#include "BrowserTestSupport.h"

namespace {

// The preview window as the menu's Save Selected reaches it.
class CSavingPreview : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return nullptr; }
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 0; }
    void SetToolButtonCheck(int, bool) override {}
    int GetCurrentDeviceType() override { return 1; }
    void SaveThumbnails(std::int16_t value) override { saves.push_back(value); }
    std::vector<int> saves;
};

class CSavingView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return nullptr; }
    IPreviewWindowLink* GetPreviewWindow() override { return &preview; }
    void RequestUpdate(int, int) override {}
    bool AddSetupState(std::unique_ptr<CUndoCommand>) override { return true; }
    bool IsFullScreen() override { return false; }
    CSavingPreview preview;
};

struct CMenuRig {
    CSavingView view;
    CFakeIconList list;
    CIconWindow window;
    explicit CMenuRig(bool bank)
        : window(nullptr, &view, bank ? CIconWindow::kBankToolIndex : CIconWindow::kBrowserToolIndex, bank) {
        list.bank = bank;
        window.SetThumbnailHandler(&list, false);
        EXPECT_TRUE(window.CreateWindow());
        QCoreApplication::sendPostedEvents(&window);
    }
};

QAction* FindAction(QWidget* menu, int command) {
    for (QAction* action : menu->actions()) {
        if (GetActionCommand(action) == command)
            return action;
        if (action->menu())
            if (QAction* inner = FindAction(action->menu(), command))
                return inner;
    }
    return nullptr;
}

std::set<int> Commands(QWidget* menu) {
    std::set<int> out;
    for (QAction* action : menu->actions()) {
        if (const int command = GetActionCommand(action))
            out.insert(command);
        if (action->menu())
            for (int inner : Commands(action->menu()))
                out.insert(inner);
    }
    return out;
}

class IconWindowMenuTest : public testing::Test {
protected:
    void SetUp() override { SetAppPreferences(&m_preferences); }
    void TearDown() override { SetAppPreferences(nullptr); }
    CTempPrefsFolder m_prefs{"iconwindowmenu"};
    CPreferencesPC m_preferences;
};

} // namespace

TEST_F(IconWindowMenuTest, EachWindowGetsItsMenuAboveTheControlsAndTheStoredTopLeftIcon) {
    std::ofstream(m_prefs.UserLinks(), std::ios::binary)
        << "[IconViewerWindow]\nTopLeftIconPath=/pictures/Scans/Scan 006.ruv\n";
    struct Case {
        bool bank;
        const char* menu;
        std::set<int> has;
        std::set<int> lacks;
        const char* topLeft;
    };
    const Case cases[] = {
        {false, "471", {33500, 32961, 32999, 33502, 32878, 32962, 32965, 32882, 32883, 33038}, {33501, 33503}, "Scan 006.ruv"},
        {true, "472", {33501, 33503, 32961, 32878, 32962, 32965, 33038}, {32999, 32883}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menu);
        CMenuRig rig(c.bank);
        QWidget* combo = GetDlgItem(&rig.window, 1969);
        QWidget* open = GetDlgItem(&rig.window, 1825);
        const int comboTop = combo->y();
        const int openTop = open->y();
        const int height = rig.window.height();
        EXPECT_TRUE(rig.window.GetViewer()->GetTopLeftIcon().GetName().empty());
        rig.window.AttachMenu();
        QMenuBar* bar = rig.window.GetMenuBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->objectName(), QString::fromLatin1(c.menu));
        EXPECT_FALSE(bar->isNativeMenuBar());
        const int menuHeight = bar->height();
        EXPECT_GT(menuHeight, 0);
        EXPECT_EQ(bar->geometry().topLeft(), QPoint(0, 0));
        EXPECT_EQ(combo->y(), comboTop + menuHeight) << "the controls keep their places below the menu";
        EXPECT_EQ(open->y(), openTop + menuHeight);
        EXPECT_EQ(rig.window.height(), height + menuHeight);
        rig.window.GetViewer()->RecalcLayout(true);
        EXPECT_GE(rig.window.GetViewer()->y(), menuHeight) << "the grid stays below the menu";
        const std::set<int> commands = Commands(bar);
        for (int command : c.has)
            EXPECT_TRUE(commands.count(command)) << command;
        for (int command : c.lacks)
            EXPECT_FALSE(commands.count(command)) << command;
        // Only the image browser reads its stored top-left icon at its first showing.
        EXPECT_EQ(rig.window.GetViewer()->GetTopLeftIcon().GetName(), c.topLeft);
        // A second attach adds no second menu.
        rig.window.AttachMenu();
        EXPECT_EQ(rig.window.findChildren<QMenuBar*>().size(), 1);
        EXPECT_EQ(rig.window.height(), height + menuHeight);
    }
}

TEST_F(IconWindowMenuTest, Message30330GreysTheItemsWhoseButtonsAreDisabled) {
    struct Case {
        bool bank;
        std::set<int> disabledButtons;
        std::set<int> greyed;
    };
    const Case cases[] = {
        {false, {1004}, {32878}},
        {false, {1825, 1005}, {32961, 33500}},
        {false, {1006}, {32999}},
        {false, {1731}, {32965}},
        {false, {1008}, {}}, // always enabled in the image browser
        {false, {2182, 2183}, {}},
        {false, {2182, 2183, 2184}, {32962}},
        {true, {1006}, {33501}},
        {true, {1008}, {33503}},
        {true, {2182, 2183, 2184}, {32962}},
    };
    for (const Case& c : cases) {
        CMenuRig rig(c.bank);
        rig.window.AttachMenu();
        QMenuBar* bar = rig.window.GetMenuBar();
        ASSERT_NE(bar, nullptr);
        for (int id : {1004, 1825, 1005, 1006, 1731, 1008, 2182, 2183, 2184})
            if (QWidget* button = GetDlgItem(&rig.window, id))
                button->setEnabled(!c.disabledButtons.count(id));
        for (QAction* action : bar->findChildren<QAction*>())
            action->setEnabled(false);
        CWindowMessageEvent grey(CIconWindow::kGreyMenuMessage, reinterpret_cast<std::uintptr_t>(bar), 0);
        QCoreApplication::sendEvent(&rig.window, &grey);
        for (int command : Commands(bar)) {
            QAction* action = FindAction(bar, command);
            EXPECT_EQ(action->isEnabled(), !c.greyed.count(command))
                << (c.bank ? "bank " : "browser ") << command << " with " << c.disabledButtons.size()
                << " buttons off";
        }
    }
}

TEST_F(IconWindowMenuTest, APopupFollowsTheUpdateRulesOfItsItems) {
    CMenuRig rig(false);
    rig.window.AttachMenu();
    QMenu* file = rig.window.GetMenuBar()->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    rig.window.OnInitMenuPopup(file);
    for (int command : {32961, 32878, 57607, 32815, 33500, 32999})
        EXPECT_FALSE(FindAction(file, command)->isEnabled()) << command << " without images";
    EXPECT_TRUE(FindAction(file, 33038)->isEnabled());

    rig.list.AddNamed(3);
    rig.window.GetViewer()->RecalcLayout(true);
    rig.window.OnInitMenuPopup(file);
    for (int command : {32961, 32878, 57607, 32815, 33500, 32999, 32814})
        EXPECT_TRUE(FindAction(file, command)->isEnabled()) << command << " with images";
    // In bank mode the load command is off.
    rig.list.bank = true;
    rig.window.OnInitMenuPopup(file);
    EXPECT_FALSE(FindAction(file, 32999)->isEnabled());
}

TEST_F(IconWindowMenuTest, ApprovalCycleAndCloseFromTheMenu) {
    CMenuRig rig(false);
    rig.window.AttachMenu();
    rig.list.AddNamed(3);
    rig.list.entries[0].selected = true;
    rig.list.entries[1].selected = true;
    rig.list.entries[1].level = 2;
    FindAction(rig.window.GetMenuBar(), 32962)->trigger();
    EXPECT_EQ(rig.list.entries[0].level, 1);
    EXPECT_EQ(rig.list.entries[1].level, 0) << "level 2 moves round to 0";
    EXPECT_EQ(rig.list.entries[2].level, 0) << "not selected";

    rig.window.show();
    FindAction(rig.window.GetMenuBar(), 33038)->trigger();
    EXPECT_TRUE(rig.window.isVisible()) << "the close is posted";
    QCoreApplication::processEvents();
    EXPECT_FALSE(rig.window.isVisible());
}

TEST_F(IconWindowMenuTest, SaveSelectedIsOnWithImagesAndSavesThroughThePreviewWindow) {
    CMenuRig rig(false);
    rig.window.AttachMenu();
    QAction* save = FindAction(rig.window.GetMenuBar(), 33502);
    ASSERT_NE(save, nullptr);
    QMenu* file = rig.window.GetMenuBar()->actions().front()->menu();
    emit file->aboutToShow();
    EXPECT_FALSE(save->isEnabled()) << "nothing listed";
    rig.list.AddNamed(2);
    rig.list.entries[1].selected = true;
    emit file->aboutToShow();
    EXPECT_TRUE(save->isEnabled());
    save->trigger();
    // The list's own output option (-1) for the call: the save asks for what it needs.
    EXPECT_EQ(rig.view.preview.saves, std::vector<int>{-1});
}

TEST_F(IconWindowMenuTest, TheImageBrowsersPresetsMenuCopiesTheMainMenus) {
    QMainWindow main;
    QMenuBar* mainBar = main.menuBar();
    QMenu* image = mainBar->addMenu(QStringLiteral("Image"));
    AppendMenuItem(0, image, 32961, QStringLiteral("Information"));
    QMenu* presets = image->addMenu(QStringLiteral("Neutralization"));
    AppendMenuItem(0, presets, 32882, QStringLiteral("Add neutralisation"));
    AppendMenuItem(0, presets, 32883, QStringLiteral("Manage"));
    AppendMenuItem(MF_GRAYED, presets, 13525, QStringLiteral("warm"));
    AppendMenuItem(0, presets, 13526, QStringLiteral("cool"));
    SetAppMainWindow(&main);

    CMenuRig browser(false);
    browser.window.AttachMenu();
    browser.window.SyncSubmenuFromMainMenu();
    QWidget* owner = nullptr;
    ASSERT_GE(FindMenuItemPosition(browser.window.GetMenuBar(), 32883, &owner), 0);
    std::vector<std::pair<int, QString>> items;
    for (QAction* action : owner->actions())
        items.emplace_back(GetActionCommand(action), action->text());
    EXPECT_EQ(items, (std::vector<std::pair<int, QString>>{{32882, "Add neutralisation"},
                                                            {32883, "Manage"},
                                                            {13525, "warm"},
                                                            {13526, "cool"}}));
    EXPECT_FALSE(FindAction(owner, 13525)->isEnabled()) << "the states come along";
    EXPECT_FALSE(Commands(browser.window.GetMenuBar()).count(32961) > 1);

    // The image bank keeps its menu as it is.
    CMenuRig bank(true);
    bank.window.AttachMenu();
    const std::set<int> before = Commands(bank.window.GetMenuBar());
    bank.window.SyncSubmenuFromMainMenu();
    EXPECT_EQ(Commands(bank.window.GetMenuBar()), before);
    SetAppMainWindow(nullptr);
}

#if VANTREL_BROWSER_PRINTING
// Print All and Print Selected of the window's menu choose their range as the viewer's context
// menu does (Print All printed the selection); the print dialog gets a printer at its own
// resolution, its job named after the window without folder separators. Only a failure is
// reported (a cancelled dialog was reported as a failed print).
TEST_F(IconWindowMenuTest, ThePrintItemsChooseTheirRangeAskThePrintDialogAndReportAFailure) {
    CBrowserContextGuard guard;
    CMenuRig rig(false);
    rig.window.AttachMenu();
    rig.list.AddNamed(3);
    rig.list.entries[1].selected = true;
    rig.window.setWindowTitle(QStringLiteral("Thumbnails - /pictures/Scans/"));
    struct Asked {
        int range;
        int resolution;
        QString job;
    };
    std::vector<Asked> asked;
    GetBrowserContext().runPrintDialog = [&](QPrinter& printer, QWidget*) {
        asked.push_back({rig.window.GetViewer()->GetPrintRange(), printer.resolution(), printer.docName()});
        return false;
    };
    for (int command : {32814, 32815, 32814, 57607})
        FindAction(rig.window.GetMenuBar(), command)->trigger();
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0].range, -2);
    EXPECT_EQ(asked[1].range, -1);
    EXPECT_EQ(asked[2].range, -2);
    EXPECT_EQ(asked[3].range, -1) << "Print... takes the selection, as the range is left after a print";
    EXPECT_GE(asked[0].resolution, 300) << "not the screen's resolution";
    EXPECT_EQ(asked[0].job, QStringLiteral("Thumbnails - _pictures_Scans_"));
    EXPECT_EQ(rig.window.GetViewer()->GetPrintRange(), -1);

    // A cancelled dialog says nothing; a file the printer cannot write is reported.
    SetMessageBoxesSuppressed(true);
    TakeLastMessage();
    EXPECT_TRUE(rig.window.PrintThumbnails());
    EXPECT_TRUE(TakeLastMessage().empty());
    const std::string unwritable = (m_prefs.UserLinks().parent_path() / "missing" / "sheet.pdf").string();
    GetBrowserContext().runPrintDialog = [&](QPrinter& printer, QWidget*) {
        printer.setOutputFileName(QString::fromStdString(unwritable));
        return true;
    };
    EXPECT_FALSE(rig.window.PrintThumbnails());
    FindAction(rig.window.GetMenuBar(), 32814)->trigger();
    EXPECT_EQ(TakeLastMessage(), u"Print Failed!.");

    // What the print throws is reported by its kind; the range it was given stays.
    const std::vector<std::pair<std::function<void()>, std::u16string>> thrown = {
        {[] { throw std::bad_alloc(); }, u"Print Failed!."},
        {[] { throw std::ios_base::failure("disk"); }, u"A file read/write operation failed!."},
        {[] { throw std::runtime_error("jammed"); }, u"Exception thrown:jammed in File:"},
        {[] { throw 42; }, u"Failure: caught an unknown exception. in File:"},
    };
    for (const auto& [throwing, report] : thrown) {
        // A structured binding cannot be captured by clang's C++20: capture a plain reference.
        const std::function<void()>& fault = throwing;
        GetBrowserContext().runPrintDialog = [&fault](QPrinter&, QWidget*) -> bool {
            fault();
            return true;
        };
        FindAction(rig.window.GetMenuBar(), 32814)->trigger();
        EXPECT_EQ(TakeLastMessage().substr(0, report.size()), report);
        EXPECT_EQ(rig.window.GetViewer()->GetPrintRange(), -2) << "the whole list, as asked";
    }
    SetMessageBoxesSuppressed(false);
}
#endif
