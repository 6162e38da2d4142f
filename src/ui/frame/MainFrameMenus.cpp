// The main frame's menus: menu 111 built from the command numbers with the icons of toolbar
// 110, and the update walk of a popup about to show.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>

#include "ui/frame/MainFrame.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/MenuHelpers.h"
#include "ui/kit/ResourceImages.h"

namespace {

struct CMenuItem {
    int command; // 0 for a separator
    const char* text;
};

struct CMenuPopup {
    const char* title;
    std::vector<CMenuItem> items;
};

// Menu 111. The language packs translate the texts; the numbers are the commands.
const std::vector<CMenuPopup>& MainMenuTable() {
    static const std::vector<CMenuPopup> table{
        {"&File",
         {{32958, "&Scan"},
          {32959, "Scan to &File..."},
          {57603, "&Save"},
          {0, nullptr},
          {57606, "Print Set&up..."},
          {57607, "&Print..."},
          {0, nullptr},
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
          {33074, "&Navigator"},
          {33417, "&Gather Windows"}}},
        {"&Image",
         {{32961, "Image &Information..."},
          {32962, "&Approval Level"},
          {32965, "&Modify Selected Images..."}}},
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
          {32799, "&Live Video"}}},
        {"&Service",
         {{32980, "&Focus Calibration"},
          {32981, "&White Calibration"},
          {33055, "Feeder &Maintenance..."},
          {33063, "&Preventive Maintenance..."},
          {41845, "Camera &Diagnostics File"},
          {41890, "Calvex &Column Calibration..."}}},
        {"&Help", {{57667, "&Help Topics"}, {0, nullptr}, {57664, "&About Vantrel..."}}},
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

} // namespace

QMenuBar* CMainFrame::BuildMenuBar(bool connectToFrame) {
    auto* bar = new QMenuBar;
    const QPixmap strip = LoadResourceBitmap(QStringLiteral("110"));
    for (const CMenuPopup& popup : MainMenuTable()) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(popup.title));
        for (const CMenuItem& item : popup.items) {
            if (item.command == 0) {
                menu->addSeparator();
                continue;
            }
            AppendMenuItem(MF_BYCOMMAND, menu, item.command, QString::fromUtf8(item.text));
            const QIcon icon = ToolbarIcon(strip, item.command);
            if (!icon.isNull())
                menu->actions().back()->setIcon(icon);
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
    const std::vector<CCommandTarget*> chain = GetCommandChain();
    // A snapshot: items an update rule removes are passed over, none is visited twice.
    std::vector<QPointer<QAction>> items;
    for (QAction* action : popup->actions())
        items.emplace_back(action);
    for (const QPointer<QAction>& item : items) {
        if (!item || !popup->actions().contains(item.data()))
            continue;
        if (QMenu* submenu = item->menu()) {
            // A sub-menu's item follows the state of the sub-menu's first item.
            if (QAction* first = FirstCommandItem(submenu))
                item->setEnabled(QueryCommandState(GetActionCommand(first), chain).m_enabled);
            continue;
        }
        const int command = GetActionCommand(item);
        if (command == 0)
            continue;
        if (command >= kFirstSystemCommand) {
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
            continue;
        }
        UpdateCommandAction(item, chain);
    }
}
