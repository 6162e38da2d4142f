// The image browser and image bank windows: their templates and controls, the sort order
// with the direction icon on its button, the approval filter, opening many images, the
// context menu's commands, the window icon of a folder that cannot be written, and the free
// space drawn in red italics while space is low.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "core/MessageBox.h"
#include "testing/TempPrefsFolder.h"
#include "ui/frame/tests/FrameTestSupport.h"
#include "settings/PreferencesPC.h"
#include "core/IniFile.h"
#include "testing/TempPrefsFolder.h"
#include "ui/app/App.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/BrowserWindowFactory.h"
#include "ui/browser/IconWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/preview/CropMaskOptionDialog.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ThemedButton.h"

#include "BrowserTestSupport.h"

namespace {
struct CWindowRig {
    CFakeIconList list;
    CIconWindow window;
    explicit CWindowRig(bool bank)
        : window(nullptr, nullptr, bank ? CIconWindow::kBankToolIndex : CIconWindow::kBrowserToolIndex, bank) {
        list.bank = bank;
        window.SetThumbnailHandler(&list, false);
        EXPECT_TRUE(window.CreateWindow());
        QCoreApplication::sendPostedEvents(&window);
    }
    QAbstractButton* Button(int id) { return qobject_cast<QAbstractButton*>(GetDlgItem(&window, id)); }
};

int RedPixels(QWidget* widget) {
    QImage image(widget->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    widget->render(&image);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90 ? 1 : 0;
        }
    return n;
}
} // namespace

TEST(IconWindow, TheTwoInstancesAndTheirControls) {
    CWindowRig browser(false);
    EXPECT_EQ(browser.window.GetTemplateId(), 131);
    EXPECT_EQ(browser.window.GetToolIndex(), 7);
    EXPECT_FALSE(browser.window.IsBankWindow());
    EXPECT_NE(GetDlgItem(&browser.window, 1731), nullptr);
    EXPECT_NE(GetDlgItem(&browser.window, 32923), nullptr);
    EXPECT_EQ(GetDlgItem(&browser.window, 1856), nullptr);
    EXPECT_EQ(GetItemText(&browser.window, 1012), QStringLiteral("Picture"));
    EXPECT_TRUE(IsDlgItemChecked(&browser.window, 1013));
    EXPECT_FALSE(GetDlgItem(&browser.window, 1006)->isEnabled());
    EXPECT_TRUE(GetDlgItem(&browser.window, 1733)->isHidden());
    EXPECT_EQ(browser.list.fileTypes, (std::set<std::string>{"ruv"}));

    CWindowRig bank(true);
    EXPECT_EQ(bank.window.GetTemplateId(), 2028);
    EXPECT_EQ(bank.window.GetToolIndex(), 5);
    EXPECT_TRUE(bank.window.IsBankWindow());
    EXPECT_EQ(GetDlgItem(&bank.window, 1731), nullptr);
    EXPECT_NE(GetDlgItem(&bank.window, 1856), nullptr);
    EXPECT_EQ(bank.list.fileTypes, (std::set<std::string>{"dng", "ruvr"}));
}

// Without a visual style the sort and crop buttons are drawn flat; with one, as the others.
TEST(IconWindow, TheSortAndCropButtonsAreFlatWithoutAVisualStyle) {
    const bool styled = VisualStylesActive();
    for (bool active : {false, true}) {
        SetVisualStylesActive(active);
        CWindowRig rig(false);
        EXPECT_EQ(rig.Button(1381)->property("flat").toBool(), !active);
        EXPECT_EQ(rig.Button(32923)->property("flat").toBool(), !active);
        EXPECT_FALSE(rig.Button(1825)->property("flat").toBool());
        if (!active) {
            // The classic frame's dark lower edge: on the open button, not on the flat one.
            auto lowerEdge = [](QWidget* button) {
                QImage image(button->size(), QImage::Format_RGB32);
                image.fill(Qt::white);
                button->render(&image);
                return image.pixel(button->width() / 2, button->height() - 1);
            };
            EXPECT_EQ(lowerEdge(rig.Button(1825)), qRgb(0, 0, 0));
            EXPECT_NE(lowerEdge(rig.Button(1381)), qRgb(0, 0, 0));
        }
    }
    SetVisualStylesActive(styled);
}

TEST(IconWindow, SortKeyAndDirectionReachTheHandlerAndTheButtonIcon) {
    CWindowRig rig(false);
    ASSERT_TRUE(rig.window.IsSortAscending());
    auto* combo = qobject_cast<QComboBox*>(GetDlgItem(&rig.window, 1018));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(1);
    EXPECT_EQ(rig.window.GetViewer()->GetSortMode(), 2);
    rig.Button(1381)->click();
    QCoreApplication::sendPostedEvents(&rig.window);
    EXPECT_EQ(rig.window.GetViewer()->GetSortMode(), 3);
    EXPECT_EQ(rig.window.GetSortButtonIcon(), 306);
    EXPECT_FALSE(rig.list.sortByDate);
    EXPECT_TRUE(rig.list.sortDescending);
    rig.Button(1381)->click();
    QCoreApplication::sendPostedEvents(&rig.window);
    EXPECT_EQ(rig.window.GetViewer()->GetSortMode(), 2);
    EXPECT_EQ(rig.window.GetSortButtonIcon(), 308);
    EXPECT_GE(rig.list.sorts, 3);
}

// Each window kind takes the approve state its own preference keeps; the bank also its
// show-all state.
TEST(IconWindow, TheApproveBoxStartsFromThePreferenceOfTheWindowsKind) {
    CTempPrefsFolder prefs("approvestate");
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    struct Case {
        bool bank;
        bool browserValue, bankValue;
    };
    for (const Case c : {Case{false, true, false}, Case{false, false, true}, Case{true, false, true},
                         Case{true, true, false}}) {
        preferences.SetSortByApproval(c.browserValue);
        preferences.SetHWSortByApproval(c.bankValue);
        preferences.SetHWIncludeTransferred(c.bankValue);
        CWindowRig rig(c.bank);
        if (c.bank) {
            EXPECT_EQ(rig.Button(CIconViewer::kShowAllCheckId)->isChecked(), c.bankValue);
            EXPECT_EQ(rig.list.showAll, c.bankValue) << "the card's list follows the show-all box";
        }
        EXPECT_EQ(rig.Button(CIconViewer::kApproveCheckId)->isChecked(), c.bank ? c.bankValue : c.browserValue)
            << (c.bank ? "bank" : "browser");
        EXPECT_EQ(rig.window.GetViewerSettings().m_optionChecked, c.bank ? c.bankValue : c.browserValue)
            << "what the window stores back";
        EXPECT_EQ(rig.list.sortApprovalFirst, c.bank ? c.bankValue : c.browserValue)
            << "the list orders by approval as the box says";
    }
    SetAppPreferences(nullptr);
}

TEST(IconWindow, ApprovalFilterMaskFromTheThreeButtons) {
    CWindowRig rig(false);
    EXPECT_FALSE(rig.window.IsApprovalFilterActive());
    rig.Button(2185)->click();
    rig.Button(2187)->click();
    EXPECT_EQ(rig.list.approvalMask, 5);
    rig.Button(2185)->click();
    rig.Button(2187)->click();
    EXPECT_EQ(rig.list.approvalMask, 0);
}

// The translucency command (button 1733, kept hidden) makes the browser translucent, alpha
// 150 of 255, and opaque again; a move leaves a translucent window translucent.
TEST(IconWindow, TheTranslucencyCommandTurnsTheWindowTranslucentAndBack) {
    CWindowRig rig(false);
    rig.window.show();
    ASSERT_DOUBLE_EQ(rig.window.windowOpacity(), 1.0);
    EXPECT_TRUE(rig.window.OnCommand(1733));
    EXPECT_TRUE(rig.window.IsTranslucent());
    EXPECT_NEAR(rig.window.windowOpacity(), 150.0 / 255.0, 0.005);
    rig.window.move(rig.window.pos() + QPoint(30, 20));
    QCoreApplication::sendPostedEvents();
    EXPECT_NEAR(rig.window.windowOpacity(), 150.0 / 255.0, 0.005);
    EXPECT_TRUE(rig.window.OnCommand(1733));
    EXPECT_FALSE(rig.window.IsTranslucent());
    EXPECT_DOUBLE_EQ(rig.window.windowOpacity(), 1.0);
}

// A filter button shows bitmap 579 while it is clear and 594 while it is checked.
TEST(IconWindow, TheFilterButtonsShowTheirCheckedPicture) {
    CSolidImages images;
    CWindowRig rig(false);
    QAbstractButton* filter = rig.Button(2186);
    const auto centre = [filter] {
        QImage image(filter->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        filter->render(&image);
        return QColor(image.pixel(filter->width() / 2, filter->height() / 2));
    };
    EXPECT_EQ(centre(), CSolidImages::ColorOfName(QStringLiteral("579")));
    filter->click();
    ASSERT_TRUE(filter->isChecked());
    EXPECT_EQ(centre(), CSolidImages::ColorOfName(QStringLiteral("594")));
}

// The application shows the image bank through the window: a minimised, disabled window comes
// back enabled, restored and shown.
TEST(IconWindow, ShowRestoredBringsAMinimisedDisabledWindowBack) {
    CWindowRig rig(true);
    rig.window.setEnabled(false);
    rig.window.showMinimized();
    ASSERT_TRUE(rig.window.isMinimized());
    static_cast<IBrowserWindowLink&>(rig.window).ShowRestored();
    EXPECT_TRUE(rig.window.isVisible());
    EXPECT_TRUE(rig.window.isEnabled());
    EXPECT_FALSE(rig.window.isMinimized());
}

TEST(IconWindow, OpeningMoreThanFifteenImagesAsksFirst) {
    for (const int selected : {15, 16}) {
        CWindowRig rig(false);
        rig.list.AddNamed(20);
        for (int i = 0; i < selected; ++i)
            rig.list.entries[i].selected = true;
        rig.window.GetViewer()->UpdateButtons();
        ASSERT_TRUE(rig.Button(1825)->isEnabled());
        SetMessageBoxesSuppressed(true);
        TakeLastMessage();
        rig.Button(1825)->click();
        const std::u16string asked = TakeLastMessage();
        SetMessageBoxesSuppressed(false);
        EXPECT_EQ(rig.list.workListKind, 2);
        if (selected == 15) {
            EXPECT_TRUE(asked.empty());
            EXPECT_EQ(rig.list.openedWorkLists, 1);
        } else {
            // A suppressed box answers OK, which is no Yes: nothing opens.
            EXPECT_EQ(QString::fromStdU16String(asked), QStringLiteral("Do you want to open 16 windows?"));
            EXPECT_EQ(rig.list.openedWorkLists, 0);
        }
    }
}

TEST(IconWindow, CtrlASelectsEveryImageWhereverTheFocusIsButInAFieldAndTheCountShows) {
    CWindowRig rig(false);
    rig.list.AddNamed(5);
    rig.window.GetViewer()->UpdateButtons();
    QLabel* selection = qobject_cast<QLabel*>(GetDlgItem(&rig.window, CIconViewer::kSelectionCountId));
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(selection->text().isEmpty());
    rig.window.show();
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    CScriptedKeys keys;
    keys.m_held[eHeldKeyCtrl] = true;
    // In the name field Ctrl+A is the field's own: its text, not the images.
    auto* name = qobject_cast<QLineEdit*>(GetDlgItem(&rig.window, 1012));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(rig.list.CountSelected(), 0);
    EXPECT_EQ(name->selectedText(), name->text());
    // On a button of the window it selects them all; the label counts them.
    rig.Button(1008)->setFocus();
    QTest::keyClick(rig.Button(1008), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(rig.list.CountSelected(), 5);
    EXPECT_EQ(selection->text(), QStringLiteral("5 selected"));
    EXPECT_TRUE(rig.Button(1825)->isEnabled());
    rig.list.entries[0].selected = false;
    rig.window.GetViewer()->UpdateButtons();
    EXPECT_EQ(selection->text(), QStringLiteral("4 selected"));
    // Ctrl let go: the application's key state leaves the tests after this one alone.
    QTest::keyRelease(rig.Button(1008), Qt::Key_Control, Qt::NoModifier);
}

TEST(IconWindow, ContextMenuCommandsArriveAsRightButtonMessages) {
    CWindowRig rig(false);
    rig.list.AddNamed(2);
    rig.list.entries[0].selected = true;
    QCoreApplication::postEvent(&rig.window,
                                new CWindowMessageEvent(0x0204, reinterpret_cast<std::uintptr_t>(rig.window.GetViewer()), 32961));
    QCoreApplication::sendPostedEvents(&rig.window);
    EXPECT_EQ(rig.list.openedWorkLists, 1);
}

TEST(IconWindow, WindowIconOfAFolderThatCannotBeWritten) {
    CTempPrefsFolder prefs("iconwindow");
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    CFileSpec folder;
    folder.SetPath(prefs.Path().string() + "/");
    preferences.SetIconFolder(folder);
    {
        CWindowRig rig(false);
        EXPECT_EQ(rig.window.GetWindowIconId(), 110);
    }
    // A folder that exists but takes no file (not even the super-user's).
    folder.SetPath("/proc/");
    preferences.SetIconFolder(folder);
    {
        CWindowRig rig(false);
        EXPECT_EQ(rig.window.GetViewer()->GetFolder().GetPath(), "/proc/");
        EXPECT_EQ(rig.window.GetWindowIconId(), 2048);
    }
    // A folder that is gone gives way to the start folder, which is made and can be written.
    folder.SetPath(prefs.Path().string() + "/missing/");
    preferences.SetIconFolder(folder);
    {
        CWindowRig rig(false);
        EXPECT_EQ(rig.window.GetViewer()->GetFolder().GetPath(), rig.window.GetViewer()->GetStartFolderText());
        EXPECT_EQ(rig.window.GetWindowIconId(), 110);
    }
    SetAppPreferences(nullptr);
}

TEST(IconWindow, FreeSpaceIsRedItalicWhileSpaceIsLow) {
    CWindowRig rig(false);
    auto* free = qobject_cast<QLabel*>(GetDlgItem(&rig.window, 1677));
    auto* warning = qobject_cast<QLabel*>(GetDlgItem(&rig.window, 2131));
    ASSERT_TRUE(free && warning);
    free->setText(QStringLiteral("120.0 MB"));
    warning->setText(QStringLiteral("Low disk space!"));
    EXPECT_EQ(RedPixels(free), 0);
    rig.window.GetViewer()->SetLowDiskSpace(true);
    EXPECT_GT(RedPixels(free), 0);
    EXPECT_GT(RedPixels(warning), 0);
    EXPECT_TRUE(free->font().italic());
    rig.window.GetViewer()->SetLowDiskSpace(false);
    EXPECT_EQ(RedPixels(free), 0);
    EXPECT_FALSE(warning->font().italic());
}

TEST(IconWindow, TheFactoryBuildsBothBrowserWindowsAndPassesTheRestOn) {
    struct CCountingFactory : IToolWindowFactory {
        int calls = 0;
        CToolWindow* CreateToolWindow(const CToolWindowSpec&, CToolManager*, IPreviewViewLink*,
                                      CImageCorrection*) override {
            ++calls;
            return nullptr;
        }
    };
    auto next = std::make_unique<CCountingFactory>();
    CCountingFactory* counting = next.get();
    CBrowserToolWindowFactory factory(std::move(next));
    std::unique_ptr<CToolWindow> browser(
        factory.CreateToolWindow(GetToolWindowSpec(EToolWindow::eIconViewer), nullptr, nullptr, nullptr));
    std::unique_ptr<CToolWindow> bank(
        factory.CreateToolWindow(GetToolWindowSpec(EToolWindow::eCardBrowser), nullptr, nullptr, nullptr));
    auto* browserWindow = dynamic_cast<CIconWindow*>(browser.get());
    auto* bankWindow = dynamic_cast<CIconWindow*>(bank.get());
    ASSERT_TRUE(browserWindow && bankWindow);
    EXPECT_FALSE(browserWindow->IsBankWindow());
    EXPECT_TRUE(bankWindow->IsBankWindow());
    EXPECT_EQ(browserWindow->GetToolIndex(), 7);
    EXPECT_EQ(bankWindow->GetToolIndex(), 5);
    EXPECT_NE(dynamic_cast<IBrowserWindowLink*>(browser.get()), nullptr);
    EXPECT_EQ(factory.CreateToolWindow(GetToolWindowSpec(EToolWindow::eHistogram), nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(counting->calls, 1);
}

TEST(IconWindow, TheApplicationFindsAndSelectsFilesThroughTheViewerLink) {
    CWindowRig rig(false);
    rig.list.AddNamed(3);
    rig.list.entries[0].selected = true;
    IIconViewerLink* link = static_cast<IBrowserWindowLink&>(rig.window).GetIconViewer();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->FindFileIndex("/PICTURES/scan 2.RUV"), 1);
    EXPECT_EQ(link->FindFileIndex("/pictures/Scan 9.ruv"), -1);
    EXPECT_TRUE(link->SelectImageFile("/pictures/Scan 3.ruv"));
    EXPECT_FALSE(rig.list.entries[0].selected);
    EXPECT_TRUE(rig.list.entries[2].selected);
    EXPECT_EQ(rig.window.GetViewer()->GetCurrentImage().GetName(), "Scan 3.ruv");
}

TEST(IconWindow, TheViewerTellsThePreviewWindowAboutReadsAndSelections) {
    CFakePreviewView view;
    view.m_window.m_deviceType = 1; // a camera back
    CFakeIconList list;
    list.captureFlow = true;
    list.followUp = true;
    CIconWindow window(nullptr, &view, CIconWindow::kBrowserToolIndex, false);
    window.SetThumbnailHandler(&list, false);
    ASSERT_TRUE(window.CreateWindow());
    CIconViewer* viewer = window.GetViewer();
    auto posted = [&](unsigned message) {
        for (const auto& m : view.m_window.m_posted)
            if (m.message == message)
                return &m;
        return static_cast<const CRecordedMessage*>(nullptr);
    };

    viewer->RefreshFolderNow();
    EXPECT_EQ(posted(30332), nullptr); // still reading
    list.AddNamed(2);
    viewer->OnReadFinished();
    ASSERT_NE(posted(30332), nullptr);
    EXPECT_EQ(posted(30332)->wParam, reinterpret_cast<std::uintptr_t>(viewer));
    ASSERT_NE(posted(30314), nullptr);
    EXPECT_EQ(posted(30314)->wParam, reinterpret_cast<std::uintptr_t>(&window));

    CFileSpec second;
    list.GetFileSpec(1, second);
    viewer->SetPendingSelection(second);
    viewer->ApplyPendingSelection();
    EXPECT_NE(posted(30300), nullptr);

    EXPECT_EQ(posted(30303), nullptr);
    list.pendingWork = 3;
    viewer->OnPurgeRequest();
    EXPECT_NE(posted(30303), nullptr);

    // The preview window answers 30314 with a full refresh of the viewer, which must not ask
    // for another: the two would keep each other busy for ever.
    view.m_window.m_posted.clear();
    viewer->FullRefresh();
    EXPECT_EQ(posted(30314), nullptr);
}

TEST(IconWindow, AltClickOnTheCropButtonEditsTheMaskAndLeavesTheDisplay) {
    CTempPrefsFolder prefs("cropbutton");
    CPreferencesPC preferences;
    preferences.SetCropMaskColor(1, 10, 20, 30);
    preferences.SetCropMaskTransparency(true);
    SetAppPreferences(&preferences);
    CFakePreviewView view;
    CFakeIconList list;
    CIconWindow window(nullptr, &view, CIconWindow::kBrowserToolIndex, false);
    window.SetThumbnailHandler(&list, false);
    ASSERT_TRUE(window.CreateWindow());
    std::uint32_t offered = 0;
    int runs = 0;
    window.SetCropMaskOptionsRunner([&](CCropMaskOptionDialog& dialog) {
        ++runs;
        offered = dialog.m_crMaskColor;
        dialog.m_crMaskColor = 0x00FF8040;
        dialog.m_bTransparent = 0;
        return true;
    });
    auto* crop = qobject_cast<QAbstractButton*>(GetDlgItem(&window, 32923));
    ASSERT_NE(crop, nullptr);
    {
        CScriptedKeys keys;
        keys.m_held[0] = true; // Alt
        crop->click();
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(offered, 0x001E140Au);
    EXPECT_FALSE(crop->isChecked());
    EXPECT_FALSE(window.GetViewer()->GetShowCrop());
    EXPECT_EQ(preferences.GetCropMaskColor(), CRGBPixel(0x40, 0x80, 0xFF));
    EXPECT_FALSE(preferences.GetCropMaskTransparency());
    EXPECT_EQ(view.m_maskColours, std::vector<std::uint32_t>{0x00FF8040u}) << "the preview paints the new mask";
    EXPECT_EQ(view.m_invalidations, 0) << "the preview shows no crop mask";

    // An Alt+click whose dialog is cancelled changes nothing at all.
    window.SetCropMaskOptionsRunner([&](CCropMaskOptionDialog&) { return ++runs, false; });
    window.GetViewer()->SetShowCrop(true);
    {
        CScriptedKeys keys;
        keys.m_held[0] = true; // Alt
        crop->click();
    }
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(crop->isChecked());
    EXPECT_TRUE(window.GetViewer()->GetShowCrop()) << "the display is left alone";
    EXPECT_EQ(view.m_maskColours.size(), 1u);
    window.GetViewer()->SetShowCrop(false);

    // A plain click shows the crops; with the preview's crop mask shown it repaints too.
    view.m_window.m_cropMaskShown = true;
    crop->click();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(crop->isChecked());
    EXPECT_TRUE(window.GetViewer()->GetShowCrop());
    EXPECT_EQ(view.m_invalidations, 1);
    SetAppPreferences(nullptr);
}

namespace {
// The application's two browser windows over the test's lists.
class CKeyRigFactory : public CDefaultToolWindowFactory {
public:
    CKeyRigFactory(CFakeIconList& browserList, CFakeIconList& bankList) : m_browser(browserList), m_bank(bankList) {}
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override {
        if (spec.m_kind != EToolWindow::eIconViewer && spec.m_kind != EToolWindow::eCardBrowser)
            return CDefaultToolWindowFactory::CreateToolWindow(spec, manager, view, correction);
        const bool bank = spec.m_kind == EToolWindow::eCardBrowser;
        auto* window = new CIconWindow(manager, view, spec.m_toolIndex, bank);
        window->SetThumbnailHandler(bank ? &m_bank : &m_browser, false);
        return window;
    }

private:
    CFakeIconList& m_browser;
    CFakeIconList& m_bank;
};

bool ActivateForKeys(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}
} // namespace

// Keys typed anywhere in the window: the approval digits reach the grid's selection unless a
// text field has the focus, and Ctrl+8 / Ctrl+I hide a shown browser window that has them.
TEST(IconWindow, TheWindowsKeysReachTheGridAndToggleTheBrowserWindows) {
    CBrowserContextGuard guard;
    CFakeIconList browserList;
    CFakeIconList bankList;
    bankList.bank = true;
    browserList.AddNamed(3);
    browserList.entries[0].selected = true;
    browserList.entries[2].selected = true;
    CApp app;
    app.SetToolWindowFactory(std::make_unique<CKeyRigFactory>(browserList, bankList));
    CToolManager* manager = app.EnsureToolManager();
    app.CreateIconViewerWindow(manager, nullptr);
    app.CreateBrowserWindow(manager, nullptr);
    auto* browser = dynamic_cast<CIconWindow*>(app.GetBrowserWindow(false));
    auto* bank = dynamic_cast<CIconWindow*>(app.GetBrowserWindow(true));
    ASSERT_TRUE(browser && bank && browser->GetViewer() && bank->GetViewer());
    QCoreApplication::sendPostedEvents();
    bank->hide();
    ASSERT_TRUE(ActivateForKeys(browser));
    CScriptedKeys keys;

    // A digit on a button of the window sets the level of the selected images.
    QWidget* refresh = GetDlgItem(browser, 1008);
    refresh->setFocus();
    QTest::keyClick(refresh, Qt::Key_2);
    EXPECT_EQ(browserList.entries[0].level, 1);
    EXPECT_EQ(browserList.entries[1].level, 0) << "not selected";
    EXPECT_EQ(browserList.entries[2].level, 1);
    // In the name filter field it is typed text.
    auto* filter = qobject_cast<QLineEdit*>(GetDlgItem(browser, 1014));
    filter->setFocus();
    QTest::keyClick(filter, Qt::Key_3);
    EXPECT_EQ(filter->text(), QStringLiteral("3"));
    EXPECT_EQ(browserList.entries[0].level, 1);
    // With Shift held, Delete is left alone: nothing is asked, nothing removed.
    refresh->setFocus();
    keys.m_held[eHeldKeyShift] = true;
    QTest::keyClick(refresh, Qt::Key_Delete, Qt::ShiftModifier);
    keys.m_held[eHeldKeyShift] = false;
    EXPECT_EQ(browserList.entries.size(), 3u);

    // Ctrl+I from the image browser's own grid hides it; the image bank, hidden, stays so
    // for a key of the browser.
    keys.m_held[eHeldKeyCtrl] = true;
    browser->GetViewer()->setFocus();
    QTest::keyClick(browser->GetViewer(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(browser->isHidden());
    EXPECT_FALSE(browser->isEnabled());
    EXPECT_TRUE(bank->isHidden());
    // From the shown image bank, Ctrl+8 leaves the hidden image browser alone (the key is
    // the bank's own); with the browser shown it stays where it is.
    ASSERT_TRUE(ActivateForKeys(bank));
    QWidget* bankButton = GetDlgItem(bank, 1008);
    bankButton->setFocus();
    QTest::keyClick(bankButton, Qt::Key_8, Qt::ControlModifier);
    EXPECT_TRUE(browser->isHidden());
    browser->setEnabled(true);
    browser->show();
    ASSERT_TRUE(ActivateForKeys(bank));
    bankButton->setFocus();
    QTest::keyClick(bankButton, Qt::Key_8, Qt::ControlModifier);
    EXPECT_TRUE(browser->isVisible());
    EXPECT_TRUE(bank->isVisible());
    keys.m_held[eHeldKeyCtrl] = false;
    QTest::keyRelease(bankButton, Qt::Key_Control, Qt::NoModifier);
    app.DestroyToolWindows();
}

// The image browser keeps its grid's top-left file for the next start when its window goes:
// a second window's first read puts that file back at the top. A window whose viewer never
// read its folder leaves the stored file as it was.
TEST(IconWindow, TheGridsTopLeftFileOutlivesTheWindow) {
    CTempPrefsFolder prefs("browsertopleft");
    CPreferencesPC preferences;
    SetAppPreferences(&preferences);
    auto stored = [&] {
        OzkIniFile ini(prefs.UserLinks().string().c_str(), false);
        ini.Read();
        return ini.GetString("IconViewerWindow", "TopLeftIconPath", "(none)");
    };
    const auto topLeft = [](CIconViewer* viewer) {
        const int gap = viewer->GetGap();
        return viewer->HitTestIcon(QPoint(2 * gap, 2 * gap + viewer->verticalScrollBar()->value()));
    };
    CFakeIconList list;
    list.folder = "/pictures/Scans/";
    list.AddNamed(40);
    {
        CIconWindow window(nullptr, nullptr, CIconWindow::kBrowserToolIndex, false);
        window.SetThumbnailHandler(&list, false);
        ASSERT_TRUE(window.CreateWindow());
        window.resize(580, 300);
        CIconViewer* viewer = window.GetViewer();
        viewer->OnReadFinished(); // the folder's task reports the end of the first read
        // Scrolled to the end: the top-left file's row lies below the first screen.
        ASSERT_GT(viewer->verticalScrollBar()->maximum(), 600);
        viewer->verticalScrollBar()->setValue(viewer->verticalScrollBar()->maximum());
        ASSERT_GT(topLeft(viewer), 0);
    }
    const std::string kept = stored();
    EXPECT_EQ(kept.rfind("/pictures/Scans/Scan ", 0), 0u) << kept;
    EXPECT_NE(kept, "/pictures/Scans/Scan 1.ruv");
    {
        CIconWindow window(nullptr, nullptr, CIconWindow::kBrowserToolIndex, false);
        window.SetThumbnailHandler(&list, false);
        ASSERT_TRUE(window.CreateWindow());
        window.resize(580, 300);
        window.AttachMenu(); // as the application does once the window is made
        CIconViewer* viewer = window.GetViewer();
        EXPECT_EQ(viewer->GetTopLeftIcon().GetFullPath(), kept);
        viewer->OnReadFinished();
        EXPECT_EQ(viewer->GetIconFileSpec(topLeft(viewer)).GetFullPath(), kept);
    }
    // The preview window's refresh of the browser may come first: it puts the file at the top
    // as well, not just somewhere into view.
    {
        CIconWindow window(nullptr, nullptr, CIconWindow::kBrowserToolIndex, false);
        window.SetThumbnailHandler(&list, false);
        ASSERT_TRUE(window.CreateWindow());
        window.resize(580, 300);
        window.AttachMenu();
        CIconViewer* viewer = window.GetViewer();
        viewer->FullRefresh();
        EXPECT_EQ(viewer->GetIconFileSpec(topLeft(viewer)).GetFullPath(), kept);
    }
    {
        CIconWindow unread(nullptr, nullptr, CIconWindow::kBrowserToolIndex, false);
        unread.SetThumbnailHandler(&list, false);
        ASSERT_TRUE(unread.CreateWindow());
    }
    EXPECT_EQ(stored(), kept);
    SetAppPreferences(nullptr);
}

// The end of the image browser's read draws the shown image bank's grid again; the bank's own
// reads do not ask that of themselves.
TEST(IconWindow, TheEndOfTheBrowsersReadRedrawsTheShownBank) {
    CBrowserContextGuard guard;
    CFakeIconList browserList;
    CFakeIconList bankList;
    bankList.bank = true;
    browserList.AddNamed(2);
    bankList.AddNamed(2);
    CApp app;
    app.SetToolWindowFactory(std::make_unique<CKeyRigFactory>(browserList, bankList));
    CToolManager* manager = app.EnsureToolManager();
    app.CreateIconViewerWindow(manager, nullptr);
    app.CreateBrowserWindow(manager, nullptr);
    auto* browser = dynamic_cast<CIconWindow*>(app.GetBrowserWindow(false));
    auto* bank = dynamic_cast<CIconWindow*>(app.GetBrowserWindow(true));
    ASSERT_TRUE(browser && bank && browser->GetViewer() && bank->GetViewer());
    browser->show();
    ASSERT_TRUE(ActivateForKeys(bank));
    struct CPaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    bank->GetViewer()->viewport()->installEventFilter(&counter);
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    };
    CIconViewer* viewer = browser->GetViewer();
    viewer->RefreshFolderNow();
    settle();
    counter.paints = 0;
    viewer->OnReadFinished();
    settle();
    EXPECT_GT(counter.paints, 0) << "the bank was not drawn again";

    bank->GetViewer()->RefreshFolderNow();
    settle();
    counter.paints = 0;
    bank->GetViewer()->UpdateTitle(false);
    settle();
    EXPECT_EQ(counter.paints, 0);
    bank->GetViewer()->viewport()->removeEventFilter(&counter);
    app.DestroyToolWindows();
}

// The size rule: into the maximised size, or any size after a title double click, the end of
// sizing is posted (the layout follows) and the mark cleared; a restore with the button up
// posts nothing.
TEST(IconWindow, ATitleDoubleClickOrMaximisingLaysTheWindowOutAgain) {
    CWindowRig rig(false);
    struct CCounter : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == CWindowMessageEvent::EventType() &&
                static_cast<CWindowMessageEvent*>(event)->m_message == kWmExitSizeMove)
                ++count;
            return false;
        }
        int count = 0;
    } counter;
    rig.window.installEventFilter(&counter);
    const struct {
        int sizeType;
        bool doubleClicked;
        bool posts;
    } cases[] = {{2, false, true}, {1, true, true}, {2, true, true}, {0, true, false}, {0, false, false},
                 {1, false, false}};
    for (const auto& c : cases) {
        counter.count = 0;
        if (c.doubleClicked) {
            bool handled = false;
            rig.window.WindowProc(0x00A3, 0, 0, handled); // WM_NCLBUTTONDBLCLK
        }
        EXPECT_EQ(rig.window.OnIconWindowSize(c.sizeType), c.posts) << c.sizeType << c.doubleClicked;
        QCoreApplication::sendPostedEvents(&rig.window);
        EXPECT_EQ(counter.count, c.posts ? 1 : 0) << c.sizeType << c.doubleClicked;
        EXPECT_EQ(rig.window.IsTitleDoubleClicked(), c.doubleClicked && !c.posts);
        if (rig.window.IsTitleDoubleClicked()) {
            rig.window.OnIconWindowSize(2); // clears the mark for the next case
            QCoreApplication::sendPostedEvents(&rig.window);
        }
    }
    // Through the window itself: maximising it posts the end of sizing.
    counter.count = 0;
    rig.window.showMaximized();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(&rig.window);
    EXPECT_GE(counter.count, 1);
    rig.window.removeEventFilter(&counter);
}

// The preview window's button of the browser is checked while the browser is the active
// window and cleared when another window takes over, though the browser stays shown; the
// preview's menu keys work from the browser.
TEST(IconWindow, ThePreviewsButtonFollowsTheActiveBrowserAndAltKeysReachThePreview) {
    CFakePreviewView view;
    CFakeIconList list;
    CIconWindow window(nullptr, &view, CIconWindow::kBrowserToolIndex, false);
    window.SetThumbnailHandler(&list, false);
    ASSERT_TRUE(window.CreateWindow());
    ASSERT_TRUE(ActivateForKeys(&window));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.m_window.m_buttons[CIconWindow::kBrowserToolIndex]);
    // Alt with E, F, H, M or W is the preview window's menu key, wherever the focus is.
    QWidget* refresh = GetDlgItem(&window, 1008);
    refresh->setFocus();
    {
        CScriptedKeys keys;
        keys.m_held[eHeldKeyAlt] = true;
        view.m_window.m_takeKeys = true;
        QTest::keyClick(refresh, Qt::Key_F, Qt::AltModifier);
        view.m_window.m_takeKeys = false;
        QTest::keyRelease(refresh, Qt::Key_Alt, Qt::NoModifier);
    }
    EXPECT_EQ(view.m_window.m_translatedKeys, (std::vector<std::pair<unsigned, unsigned>>{{0x0104, 'F'}}));
    QTest::keyClick(refresh, Qt::Key_F);
    EXPECT_EQ(view.m_window.m_translatedKeys.size(), 1u) << "without Alt it stays the window's";
    QWidget other;
    ASSERT_TRUE(ActivateForKeys(&other));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(view.m_window.m_buttons[CIconWindow::kBrowserToolIndex]);
}
