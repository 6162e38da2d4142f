// The main frame's menus: menu 111 built from the command numbers with the icons of toolbar
// 110, and the update walk of a popup about to show.
#include <algorithm>
#include <string_view>

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>

#include "ui/frame/MainFrame.h"
#include "ui/frame/PrefsWindowLink.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/ResourceImages.h"

namespace {

struct CMenuItem {
    int command; // 0 for a separator; kSubmenu opens a sub-menu, kSubmenuEnd closes it
    const char* text;
};

constexpr int kSubmenu = -1;
constexpr int kSubmenuEnd = -2;

struct CMenuPopup {
    const char* title;
    std::vector<CMenuItem> items;
};

// The recent-file list's sub-menu of the File menu: its items are rebuilt from the list each
// time the File menu opens (57616 on, one a file); an empty list leaves one greyed item.
constexpr int kFirstRecentFileItem = 57616;
constexpr int kLastRecentFileItem = 57631;
const char* const kRecentFilesMenuName = "recentFiles";

// Menu 111. The language packs translate the texts; the numbers are the commands. The texts
// of the File menu's first two items follow the preview window's scan buttons (Capture and
// Save with a camera, Preview and Scan with a scanner).
const std::vector<CMenuPopup>& MainMenuTable() {
    static const std::vector<CMenuPopup> table{
        {"&File",
         {{32958, "&Preview\tCtrl+N"},
          {32959, "&Scan\tCtrl+S"},
          {0, nullptr},
          {kSubmenu, "Recent &Files"},
          {kFirstRecentFileItem, "Recent File"},
          {kSubmenuEnd, nullptr},
          {0, nullptr},
          {57606, "Print Set&up..."},
          {57607, "&Print..."},
          {0, nullptr},
          {32960, "P&references..."},
          {0, nullptr},
          {33038, "&Close Window\tCtrl+W"},
          {57665, "E&xit"}}},
        {"&Edit",
         {{57643, "&Undo"},
          {57644, "&Redo"},
          {0, nullptr},
          {57635, "Cu&t"},
          {57634, "&Copy"},
          {57637, "&Paste"},
          {57632, "Cl&ear"},
          {57642, "Select &All"}}},
        {"&View",
         {{32976, "Zoom &Out"},
          {32977, "Zoom &In"},
          {32978, "&Fit to Window"},
          {32979, "&Actual Size"},
          {33029, "&Reset Crop"},
          {0, nullptr},
          {32967, "&Grid"},
          {32969, "Crop &Mask"},
          {32968, "O&verlay Image"},
          {32970, "Soft &Proof"},
          {0, nullptr},
          {32971, "N&ext Image"},
          {32972, "Pre&vious Image"},
          {0, nullptr},
          {33074, "&Navigator"},
          {33417, "&Gather Windows"}}},
        {"&Image",
         {{32789, "&Setup..."},
          {0, nullptr},
          {32974, "Rotate &Left"},
          {32973, "Rotate &Right"},
          {32975, "Mi&rror"},
          {0, nullptr},
          {33420, "Reapply &Corrections"},
          {33421, "Apply Current Set&up"},
          {0, nullptr},
          {32961, "Image &Information..."},
          {32962, "&Approval Level"},
          {32965, "&Modify Selected Images..."},
          {33050, "&Delete Images"},
          {0, nullptr},
          {kSubmenu, "&Neutralization"},
          {32882, "&Add Neutralization..."},
          {32883, "&Manage Neutralizations..."},
          {kSubmenuEnd, nullptr}}},
        {"&Tools",
         {{32966, "&Hide All Tools"},
          {0, nullptr},
          {32987, "&Detail Window"},
          {32985, "&Color Correction"},
          {32984, "&Gradation"},
          {33416, "&Histogram"},
          {32986, "&Unsharp Mask"},
          {32990, "&Browser"},
          {32989, "&Exposure"},
          {32991, "Color &Info"},
          {32992, "&Task Window"},
          {32988, "Batch &Scan"},
          {33032, "Scan to &File Window"},
          {33051, "&Card Browser"},
          {33065, "&Log Window"},
          {32799, "&Live Video"},
          {0, nullptr},
          {32797, "De&vices..."},
          {32993, "&Remote Control Server"}}},
        {"&Service",
         {{32980, "&Focus Calibration"},
          {32981, "&White Calibration"},
          {33055, "Feeder &Maintenance..."},
          {33063, "&Preventive Maintenance..."},
          {33076, "Service Motor &Sequence..."},
          {41845, "Camera &Diagnostics File"},
          {41890, "Calvex &Column Calibration..."},
          {32788, "SCSI &Monitor"}}},
        {"&Help",
         {{57667, "&Help Topics"}, {33066, "&Documentation"}, {0, nullptr}, {57664, "&About Vantrel..."}}},
    };
    return table;
}

// Toolbar 110: one 16 x 16 picture a button, in this order, in the strip bitmap "110".
constexpr int kToolbarIconSize = 16;
const int kToolbarCommands[] = {32958, 32959, 57603, 57607, 57643, 57644,
                                57635, 57634, 57637, 32977, 32976, 57664};

QIcon ToolbarIcon(const QPixmap& strip, int command) {
    int index = 0;
    for (int each : kToolbarCommands) {
        if (each == command) {
            const QRect cell(index * kToolbarIconSize, 0, kToolbarIconSize, kToolbarIconSize);
            return strip.isNull() || !strip.rect().contains(cell) ? QIcon() : QIcon(strip.copy(cell));
        }
        ++index;
    }
    return {};
}

// The first command item of a sub-menu, null when there is none or it opens a menu itself.
QAction* FirstCommandItem(QMenu* submenu) {
    if (!submenu || submenu->actions().isEmpty())
        return nullptr;
    QAction* first = submenu->actions().front();
    return first->menu() || GetActionCommand(first) == 0 ? nullptr : first;
}

constexpr int kFirstSystemCommand = 0xF000;

// Brings a command item's state up to date from the chain's update rules.
void UpdateCommandItem(QAction* item, const std::vector<CCommandTarget*>& chain) {
    const int command = GetActionCommand(item);
    if (command == 0)
        return;
    if (command < kFirstSystemCommand) {
        UpdateCommandAction(item, chain);
        return;
    }
    // System commands are never disabled for want of a handler.
    CCmdUI ui(command);
    bool ruled = false;
    for (CCommandTarget* target : chain)
        if (target && target->OnUpdateCmdUI(ui)) {
            ruled = true;
            break;
        }
    item->setEnabled(!ruled || ui.m_enabled);
    if (ruled && ui.m_checkSet) {
        item->setCheckable(true);
        item->setChecked(ui.m_checked);
    }
}

} // namespace

QMenuBar* CMainFrame::BuildMenuBar(bool connectToFrame) {
    auto* bar = new QMenuBar;
    const QPixmap strip = LoadResourceBitmap(QStringLiteral("110"));
    for (const CMenuPopup& popup : MainMenuTable()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(popup.title));
        QMenu* target = menu;
        for (const CMenuItem& item : popup.items) {
            if (item.command == 0) {
                target->addSeparator();
                continue;
            }
            if (item.command == kSubmenu) {
                target = menu->addMenu(QString::fromUtf8(item.text));
                if (std::string_view(item.text) == "Recent &Files")
                    target->setObjectName(QString::fromLatin1(kRecentFilesMenuName));
                // A sub-menu's items ask their update rules when it opens, as a menu's do, so
                // that they show (and a screen reader reads) their state of the moment.
                else if (connectToFrame)
                    connect(target, &QMenu::aboutToShow, this, [this, target] { UpdatePopupMenu(target); });
                continue;
            }
            if (item.command == kSubmenuEnd) {
                target = menu;
                continue;
            }
            AppendMenuItem(MF_BYCOMMAND, target, item.command, QString::fromUtf8(item.text));
            const QIcon icon = ToolbarIcon(strip, item.command);
            if (!icon.isNull())
                target->actions().back()->setIcon(icon);
        }
        if (connectToFrame)
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdatePopupMenu(menu); });
    }
    if (connectToFrame)
        connect(bar, &QMenuBar::triggered, this, [this](QAction* action) {
            if (const int command = GetActionCommand(action))
                ExecuteCommand(command);
        });
    return bar;
}

QIcon CMainFrame::GetToolbarIcon(int command) {
    return ToolbarIcon(LoadResourceBitmap(QStringLiteral("110")), command);
}

QMenuBar* CMainFrame::LoadMainMenu() {
    return BuildMenuBar(false);
}

QMenuBar* CMainFrame::LoadAlternateMenu() {
    return BuildMenuBar(true);
}

void CMainFrame::BuildMainMenu() {
    setMenuBar(LoadAlternateMenu());
}

void CMainFrame::UpdatePopupMenu(QMenu* popup) {
    CloseSplashWindow();
    if (!popup)
        return;
    QMenu* recent = popup->findChild<QMenu*>(QString::fromLatin1(kRecentFilesMenuName), Qt::FindDirectChildrenOnly);
    const bool hasRecentFiles = recent && RebuildRecentFilesMenu(recent);
    const std::vector<CCommandTarget*> chain = GetCommandChain();
    // A snapshot: items an update rule removes are passed over, none is visited twice.
    std::vector<QPointer<QAction>> items;
    for (QAction* action : popup->actions())
        items.emplace_back(action);
    for (const QPointer<QAction>& item : items) {
        if (!item || !popup->actions().contains(item.data()))
            continue;
        if (QMenu* submenu = item->menu()) {
            if (submenu == recent) {
                item->setEnabled(hasRecentFiles);
                continue;
            }
            // A sub-menu's item follows the state of the sub-menu's first item.
            if (QAction* first = FirstCommandItem(submenu))
                item->setEnabled(QueryCommandState(GetActionCommand(first), chain).m_enabled);
            continue;
        }
        UpdateCommandItem(item, chain);
    }
}

void CMainFrame::UpdateShortcutItems(const QKeyEvent& key) {
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (!bar || key.key() == Qt::Key_unknown)
        return;
    const QKeySequence pressed(key.keyCombination());
    std::vector<CCommandTarget*> chain;
    for (QAction* item : bar->findChildren<QAction*>()) {
        if (item->menu() || item->shortcut() != pressed)
            continue;
        if (chain.empty())
            chain = GetCommandChain();
        UpdateCommandItem(item, chain);
    }
}

int CMainFrame::ShortcutCommand(const QKeyEvent& key) const {
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (!bar || key.key() == Qt::Key_unknown)
        return 0;
    const QKeySequence pressed(key.keyCombination());
    for (QAction* item : bar->findChildren<QAction*>()) {
        if (!item->menu() && item->shortcut() == pressed)
            return GetActionCommand(item);
    }
    return 0;
}

bool CMainFrame::RunShortcutKey(const QKeyEvent& key) {
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (!bar || key.key() == Qt::Key_unknown)
        return false;
    const QKeySequence pressed(key.keyCombination());
    for (QAction* item : bar->findChildren<QAction*>()) {
        if (item->menu() || item->shortcut() != pressed)
            continue;
        UpdateCommandItem(item, GetCommandChain());
        if (item->isEnabled())
            item->trigger();
        return true;
    }
    return false;
}

bool CMainFrame::RebuildRecentFilesMenu(QMenu* menu) {
    std::vector<std::u16string> files;
    if (m_pUserInterfaceHost)
        files = m_pUserInterfaceHost->GetRecentFiles();
    const int count = std::min<int>(static_cast<int>(files.size()), kLastRecentFileItem - kFirstRecentFileItem + 1);
    menu->clear();
    if (count == 0) {
        AppendMenuItem(MF_BYCOMMAND | MF_GRAYED, menu, kFirstRecentFileItem, QStringLiteral("Recent File"));
        menu->actions().back()->setEnabled(false);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const QString path = QString::fromStdU16String(files[static_cast<std::size_t>(i)]);
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        // "&1 name" and so on; a name's own ampersands are shown, not taken as marks.
        QString text = QStringLiteral("&%1 %2").arg(i + 1).arg(QString(name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        AppendMenuItem(MF_BYCOMMAND, menu, kFirstRecentFileItem + i, text);
        menu->actions().back()->setToolTip(path);
    }
    return true;
}
