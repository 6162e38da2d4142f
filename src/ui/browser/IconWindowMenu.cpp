// The browser window's own menu: menus 471 (image browser) and 472 (image bank) on a menu bar
// above the controls, the update rules of their items, the greying by the window's buttons
// (message 30330) and the image browser's copy of the main menu's presets menu.
#include "ui/browser/IconWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "ui/browser/IconViewerList.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/MenuHelpers.h"

namespace {

constexpr int kCloseCommand = 33038;
constexpr int kSaveSelectedCommand = 33502;
// The raw image commands: preprocess the small camera captures, restore the full-size ones.
constexpr int kPreprocessCommand = 33504;
constexpr int kUnprocessCommand = 33505;
constexpr int kPrintAllCommand = 32814;
constexpr int kPrintSelectedCommand = 32815;
// The output option of the capture folder's list at rest: the save asks for what it needs.
constexpr std::int16_t kDefaultOutputOption = -1;
constexpr int kPresetsMenuAnchor = 32882;
constexpr int kPresetsCopyAnchor = 32883;
constexpr int kFirstSystemCommand = 0xF000;
constexpr int kLastPresetCommand = 16024;

struct CMenuItem {
    int command; // 0: separator; -1: a submenu whose items follow up to the next -2
    const char* text;
};

// The texts and layout of menus 471 and 472 are ours (the language packs translate them);
// their commands are those the window answers, and the image browser's presets submenu
// holds 32883 until the main menu's presets are copied into it.
const CMenuItem kBrowserFile[] = {{33500, "Open in &Preview"},  {32961, "Image &Information..."},
                                  {32999, "&Load Images"},      {kSaveSelectedCommand, "Sa&ve Selected..."},
                                  {32878, "&Delete"},           {0, nullptr},
                                  {32815, "Print &Selected..."},
                                  {32814, "Print &All..."},     {57607, "&Print..."},
                                  {0, nullptr},                 {kCloseCommand, "&Close"}};
const CMenuItem kBrowserImage[] = {{32962, "&Approval Level"},
                                   {32965, "&Modify Selected Images..."},
                                   {kPreprocessCommand, "&Preprocess Small Raw Images"},
                                   {kUnprocessCommand, "&Unprocess Images"},
                                   {0, nullptr},
                                   {-1, "&Neutralization"},
                                   {kPresetsMenuAnchor, "&Add Neutralization..."},
                                   {kPresetsCopyAnchor, "&Manage Neutralizations..."},
                                   {-2, nullptr}};
const CMenuItem kBankFile[] = {{33501, "&Load Selected Images"}, {32961, "Image &Information..."},
                               {32878, "&Delete"},               {33503, "Load from &Folder..."},
                               {0, nullptr},                     {32815, "Print &Selected..."},
                               {32814, "Print &All..."},         {57607, "&Print..."},
                               {0, nullptr},                     {kCloseCommand, "&Close"}};
const CMenuItem kBankImage[] = {{32962, "&Approval Level"},
                                {32965, "&Modify Selected Images..."},
                                {kPreprocessCommand, "&Preprocess Small Raw Images"},
                                {kUnprocessCommand, "&Unprocess Images"}};

template <std::size_t N>
void FillMenu(QMenu* menu, const CMenuItem (&items)[N]) {
    QMenu* target = menu;
    for (const CMenuItem& item : items) {
        if (item.command == 0) {
            target->addSeparator();
        } else if (item.command == -1) {
            target = menu->addMenu(QString::fromUtf8(item.text));
        } else if (item.command == -2) {
            target = menu;
        } else {
            AppendMenuItem(MF_BYCOMMAND, target, item.command, QString::fromUtf8(item.text));
            const QIcon icon = CMainFrame::GetToolbarIcon(item.command);
            if (!icon.isNull())
                target->actions().back()->setIcon(icon);
        }
    }
}

bool IsButtonEnabled(const QWidget* window, int id) {
    const QWidget* button = GetDlgItem(window, id);
    return button && button->isEnabled();
}

} // namespace

void CIconWindow::AttachMenu() {
    if (m_pIconViewer)
        m_pIconViewer->OnInitialShow();
    if (m_pMenuBar)
        return;
    m_pMenuBar = new QMenuBar(this);
    m_pMenuBar->setNativeMenuBar(false);
    m_pMenuBar->setObjectName(QString::number(m_bBankWindow ? kBankMenu : kBrowserMenu));
    QMenu* file = m_pMenuBar->addMenu(QStringLiteral("&File"));
    QMenu* image = m_pMenuBar->addMenu(QStringLiteral("&Image"));
    if (m_bBankWindow) {
        FillMenu(file, kBankFile);
        FillMenu(image, kBankImage);
    } else {
        FillMenu(file, kBrowserFile);
        FillMenu(image, kBrowserImage);
    }
    for (QMenu* menu : {file, image})
        QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu] { OnInitMenuPopup(menu); });
    QObject::connect(m_pMenuBar, &QMenuBar::triggered, this, [this](QAction* action) {
        if (const int command = GetActionCommand(action))
            OnMenuCommand(command);
    });
    // The menu takes the top of the window as a system menu takes the top of the frame: the
    // controls keep their places below it and the window grows by its height.
    const int height = m_pMenuBar->sizeHint().height();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != m_pMenuBar && !child->isWindow())
            child->move(child->x(), child->y() + height);
    m_pMenuBar->setGeometry(0, 0, width(), height);
    resize(width(), this->height() + height);
    m_pMenuBar->show();
}

void CIconWindow::SyncSubmenuFromMainMenu() {
    if (m_bBankWindow || !m_pMenuBar)
        return;
    QWidget* own = nullptr;
    if (FindMenuItemPosition(m_pMenuBar, kPresetsCopyAnchor, &own) < 0 || !own)
        return;
    QWidget* main = FindMainMenuItemOwner(kPresetsMenuAnchor);
    if (!main || main == own)
        return;
    CopyMenu(own, main);
    m_pMenuBar->update();
}

void CIconWindow::UpdateMenuItemStates(QWidget* menu) {
    if (!m_pIconViewer || IsAppQuitting() || !IsValidMenu(menu))
        return;
    ++m_nMenuWalks;
    IAppLink* app = GetAppLink();
    const int firstPreset = app ? app->GetNeutralizationRangeStart() : kFirstNeutralizationCommand;
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu()) {
            UpdateMenuItemStates(submenu);
            continue;
        }
        const int command = GetActionCommand(action);
        if (command == 0)
            continue;
        bool enabled = true;
        switch (command) {
        case 32878:
            enabled = IsButtonEnabled(this, 1004);
            break;
        case 32961:
            enabled = IsButtonEnabled(this, 1825);
            break;
        case 32999:
        case 33501:
            enabled = IsButtonEnabled(this, 1006);
            break;
        case 33500:
            enabled = IsButtonEnabled(this, 1005);
            break;
        case 32965:
            enabled = m_bBankWindow || IsButtonEnabled(this, 1731);
            break;
        case 33503:
            enabled = !m_bBankWindow || IsButtonEnabled(this, 1008);
            break;
        case 32962:
            enabled = IsButtonEnabled(this, 2182) || IsButtonEnabled(this, 2183) || IsButtonEnabled(this, 2184);
            break;
        default:
            // The presets' ids follow the application's rule; every other id stays on (the
            // menu's own commands lie above the preset range).
            enabled = command < firstPreset || command > kLastPresetCommand ||
                      (app && app->CanApplyNeutralizationPreset(command));
            break;
        }
        action->setEnabled(enabled);
    }
    --m_nMenuWalks;
}

bool CIconWindow::IsMenuCommandEnabled(int command) {
    IAppLink* app = GetAppLink();
    switch (command) {
    case 32961:
    case 32878:
    case 57607:
    case 32815:
    case kSaveSelectedCommand:
        return HasImages();
    case 33500:
        return HasImages() && m_pIconViewer;
    case 32999:
        return HasImages() && m_pIconViewer && !m_pIconViewer->IsBankMode();
    case 32814:
        return m_pIconViewer && m_pIconViewer->GetRows() > 0 && m_pIconViewer->GetColumns() > 0;
    case 32962:
        return app && app->CanApproveSelection();
    case 32965:
        return app && app->CanModifySelection();
    case kPreprocessCommand:
        return app && app->CanUseSmallRawImage();
    case kUnprocessCommand:
        return app && app->CanUseFullRawImage();
    case 33503:
    case kCloseCommand:
    case 33501:
        return true;
    default:
        break;
    }
    if (command >= kFirstNeutralizationCommand && command <= kLastPresetCommand)
        return app && app->CanApplyNeutralizationPreset(command);
    // Commands the window does not answer go to the application: enabled when it has a rule
    // that allows them or a handler without one; others below the system commands are off.
    if (app) {
        CCmdUI ui(command);
        if (app->GetCommandTarget()->OnUpdateCmdUI(ui))
            return ui.m_enabled;
        if (app->GetCommandTarget()->HasCommandHandler(command))
            return true;
    }
    return command >= kFirstSystemCommand;
}

void CIconWindow::OnInitMenuPopup(QMenu* popup) {
    if (!popup)
        return;
    for (QAction* action : popup->actions()) {
        if (QMenu* submenu = action->menu()) {
            const QList<QAction*> items = submenu->actions();
            const int first = items.isEmpty() ? 0 : GetActionCommand(items.front());
            action->setEnabled(first != 0 && IsMenuCommandEnabled(first));
            OnInitMenuPopup(submenu);
            continue;
        }
        if (const int command = GetActionCommand(action))
            action->setEnabled(IsMenuCommandEnabled(command));
    }
}

void CIconWindow::OnMenuCommand(int command) {
    if (command == kCloseCommand) {
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        if (IAppLink* app = GetAppLink())
            if (QWidget* main = app->GetMainWnd())
                main->raise();
        return;
    }
    if (command == kSaveSelectedCommand) {
        if (IPreviewWindowLink* preview = GetPreviewWindow())
            preview->SaveThumbnails(kDefaultOutputOption);
        return;
    }
    IAppLink* app = GetAppLink();
    if (command == kPreprocessCommand || command == kUnprocessCommand) {
        if (!app)
            return;
        // The capture flow no longer preprocesses: its refusal is reported here.
        try {
            if (command == kPreprocessCommand)
                app->PreprocessImages();
            else
                app->UnprocessImages();
        } catch (...) {
            ReportCurrentException(__FILE__, __LINE__);
        }
        return;
    }
    if (command == kPresetsMenuAnchor || command == kPresetsCopyAnchor || command >= kFirstSystemCommand) {
        if (app)
            app->ExecuteCommand(command);
        return;
    }
    // The menu's print items choose their range as the viewer's context menu does.
    if ((command == kPrintAllCommand || command == kPrintSelectedCommand) && m_pIconViewer)
        m_pIconViewer->SetPrintRange(command == kPrintAllCommand ? -2 : -1);
    OnCommand(ContextCommand(command));
}
