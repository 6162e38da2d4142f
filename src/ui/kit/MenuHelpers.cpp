#include "ui/kit/MenuHelpers.h"

#include <algorithm>

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>

#include "ui/kit/AppWindows.h"

namespace {

QMenu* SubMenuOf(const QAction* action) {
    return action ? action->menu() : nullptr;
}

// The menu and position that `position` names under the flags; null when there is none.
QWidget* Locate(QWidget* menu, int position, unsigned flags, int& index) {
    index = -1;
    if (!IsValidMenu(menu))
        return nullptr;
    if (flags & MF_BYPOSITION) {
        if (position < 0 || position >= menu->actions().size())
            return nullptr;
        index = position;
        return menu;
    }
    QWidget* owner = nullptr;
    index = FindMenuItemPosition(menu, position, &owner);
    return index >= 0 ? owner : nullptr;
}

void ApplyState(QAction* action, unsigned flags) {
    action->setEnabled((flags & (MF_GRAYED | MF_DISABLED)) == 0);
    if (flags & MF_CHECKED) {
        action->setCheckable(true);
        action->setChecked(true);
    } else if (action->isCheckable()) {
        action->setChecked(false);
    }
}

QAction* MakeItem(QWidget* menu, unsigned flags, int command, const QString& text) {
    auto* action = new QAction(menu);
    SetItemText(action, text);
    if (flags & MF_SEPARATOR)
        action->setSeparator(true);
    action->setData(command);
    ApplyState(action, flags);
    return action;
}

bool InsertAction(QWidget* menu, int index, QAction* action) {
    const QList<QAction*> actions = menu->actions();
    if (index < 0 || index >= actions.size())
        menu->addAction(action);
    else
        menu->insertAction(actions[index], action);
    return true;
}

} // namespace

void SetItemText(QAction* action, const QString& text) {
    action->setText(text);
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    action->setShortcut(tab < 0 ? QKeySequence()
                                : QKeySequence(text.mid(tab + 1).trimmed(), QKeySequence::PortableText));
}

bool IsValidMenu(const QWidget* menu) {
    return qobject_cast<const QMenu*>(menu) || qobject_cast<const QMenuBar*>(menu);
}

int GetActionCommand(const QAction* action) {
    return action ? action->data().toInt() : 0;
}

QWidget* GetMainMenu() {
    QWidget* main = GetAppMainWindow();
    if (!main)
        return nullptr;
    if (auto* frame = qobject_cast<QMainWindow*>(main))
        return qobject_cast<QMenuBar*>(frame->menuWidget());
    return main->findChild<QMenuBar*>();
}

bool AppendMenuItem(unsigned flags, QWidget* menu, int command, const QString& text) {
    if (!IsValidMenu(menu))
        return false;
    menu->addAction(MakeItem(menu, flags & ~MF_OWNERDRAW, command, text));
    return true;
}

bool AppendMenuBitmap(unsigned flags, QWidget* menu, int command, const QPixmap& bitmap) {
    if (!IsValidMenu(menu))
        return false;
    QAction* action = MakeItem(menu, flags & ~MF_OWNERDRAW, command, QString());
    action->setIcon(QIcon(bitmap));
    menu->addAction(action);
    return true;
}

bool InsertMenuItem(unsigned flags, QWidget* menu, int position, int command, const QString& text) {
    if (!IsValidMenu(menu))
        return false;
    int index = -1;
    QWidget* owner = menu;
    if (flags & MF_BYPOSITION) {
        index = position;
    } else {
        owner = Locate(menu, position, MF_BYCOMMAND, index);
        if (!owner)
            return false;
    }
    return InsertAction(owner, index, MakeItem(owner, flags & ~(MF_OWNERDRAW | MF_BYPOSITION), command, text));
}

bool InsertMenuBitmap(unsigned flags, QWidget* menu, int position, int command, const QPixmap& bitmap) {
    if (!InsertMenuItem(flags, menu, position, command, QString()))
        return false;
    QWidget* owner = nullptr;
    const int index = FindMenuItemPosition(menu, command, &owner);
    if (index >= 0)
        owner->actions()[index]->setIcon(QIcon(bitmap));
    return true;
}

bool ModifyMenuItem(unsigned flags, QWidget* menu, int position, int command, const QString& text) {
    int index = -1;
    QWidget* owner = Locate(menu, position, flags, index);
    if (!owner)
        return false;
    QAction* action = owner->actions()[index];
    action->setSeparator((flags & MF_SEPARATOR) != 0);
    SetItemText(action, text);
    action->setData(command);
    ApplyState(action, flags);
    return true;
}

bool ModifyMenuBitmap(unsigned flags, QWidget* menu, int position, int command, const QPixmap& bitmap) {
    if (!ModifyMenuItem(flags, menu, position, command, QString()))
        return false;
    int index = -1;
    QWidget* owner = Locate(menu, (flags & MF_BYPOSITION) ? position : command, flags, index);
    if (owner)
        owner->actions()[index]->setIcon(QIcon(bitmap));
    return true;
}

bool DeleteMenuItem(QWidget* menu, int position, unsigned flags) {
    int index = -1;
    QWidget* owner = Locate(menu, position, flags, index);
    if (!owner)
        return false;
    QAction* action = owner->actions()[index];
    QMenu* sub = SubMenuOf(action);
    owner->removeAction(action);
    delete action;
    delete sub;
    return true;
}

bool RemoveMenuItem(unsigned flags, QWidget* menu, int position) {
    int index = -1;
    QWidget* owner = Locate(menu, position, flags & ~MF_OWNERDRAW, index);
    if (!owner)
        return false;
    QAction* action = owner->actions()[index];
    owner->removeAction(action);
    if (action->parent() == owner)
        delete action;
    return true;
}

bool SetMenuItemText(QWidget* menu, int position, const QString& text, unsigned flags) {
    int index = -1;
    QWidget* owner = Locate(menu, position, flags, index);
    if (!owner)
        return false;
    SetItemText(owner->actions()[index], text);
    return true;
}

int GetMenuItemText(QWidget* menu, int position, QString& text, unsigned flags) {
    text.clear();
    int index = -1;
    QWidget* owner = Locate(menu, position, flags, index);
    if (!owner)
        return 0;
    text = owner->actions()[index]->text();
    return static_cast<int>(text.size());
}

int IndexOfCommand(const QWidget* menu, int command) {
    if (!IsValidMenu(menu))
        return -1;
    const QList<QAction*> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (!actions[i]->isSeparator() && GetActionCommand(actions[i]) == command)
            return i;
    }
    return -1;
}

int FindMenuItemPosition(QWidget* menu, int command, QWidget** owner) {
    if (owner)
        *owner = nullptr;
    if (!IsValidMenu(menu))
        return -1;
    const QList<QAction*> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        QAction* action = actions[i];
        if (!action->isSeparator() && !action->menu() && GetActionCommand(action) == command) {
            if (owner)
                *owner = menu;
            return i;
        }
        if (QMenu* sub = SubMenuOf(action)) {
            const int found = FindMenuItemPosition(sub, command, owner);
            if (found >= 0)
                return found;
        }
    }
    return -1;
}

QWidget* FindMainMenuItemOwner(int command) {
    QWidget* owner = nullptr;
    return FindMenuItemPosition(GetMainMenu(), command, &owner) >= 0 ? owner : nullptr;
}

int FindMenuItemByText(const QWidget* menu, const QString& text) {
    if (!IsValidMenu(menu) || text.isEmpty())
        return -1;
    const QList<QAction*> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (actions[i]->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IsMainMenuCommandDisabled(int command) {
    QWidget* owner = nullptr;
    const int index = FindMenuItemPosition(GetMainMenu(), command, &owner);
    return index >= 0 && !owner->actions()[index]->isEnabled();
}

namespace {

void CollectTexts(const QWidget* menu, std::map<int, QString>& texts) {
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = SubMenuOf(action)) {
            CollectTexts(sub, texts);
        } else if (!action->isSeparator()) {
            texts.emplace(GetActionCommand(action), action->text());
        }
    }
}

void CollectCommands(const QWidget* menu, std::vector<int>& commands) {
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = SubMenuOf(action))
            CollectCommands(sub, commands);
        else if (!action->isSeparator())
            commands.push_back(GetActionCommand(action));
    }
}

} // namespace

int CollectMenuTexts(std::map<int, QString>& texts, QWidget* menu, QWidget* window) {
    if (!menu && window) {
        if (auto* frame = qobject_cast<QMainWindow*>(window))
            menu = qobject_cast<QMenuBar*>(frame->menuWidget());
        else
            menu = window->findChild<QMenuBar*>();
    }
    if (!menu)
        menu = GetMainMenu();
    if (IsValidMenu(menu))
        CollectTexts(menu, texts);
    return static_cast<int>(texts.size());
}

int CollectMenuCommandIds(std::vector<int>& commands) {
    commands.clear();
    QWidget* main = GetMainMenu();
    if (!IsValidMenu(main))
        return 0;
    for (QAction* action : main->actions()) {
        if (QMenu* sub = SubMenuOf(action))
            CollectCommands(sub, commands);
    }
    return static_cast<int>(commands.size());
}

int NextFreeCommandId(int start, std::vector<int>& commands) {
    if (commands.empty())
        CollectMenuCommandIds(commands);
    int id = start;
    while (std::find(commands.begin(), commands.end(), id) != commands.end())
        ++id;
    return id;
}

bool CopyMenu(QWidget* target, const QWidget* source) {
    if (!IsValidMenu(target) || !IsValidMenu(source))
        return false;
    for (QAction* old : target->actions()) {
        target->removeAction(old);
        if (old->parent() == target) {
            delete old->menu();
            delete old;
        }
    }
    for (QAction* action : source->actions()) {
        if (action->isSeparator()) {
            auto* separator = new QAction(target);
            separator->setSeparator(true);
            target->addAction(separator);
            continue;
        }
        if (QMenu* sub = SubMenuOf(action)) {
            auto* copy = new QMenu(action->text(), target);
            CopyMenu(copy, sub);
            QAction* item = copy->menuAction();
            item->setData(action->data());
            item->setEnabled(action->isEnabled());
            target->addAction(item);
            continue;
        }
        auto* item = new QAction(target);
        SetItemText(item, action->text());
        item->setData(action->data());
        item->setEnabled(action->isEnabled());
        item->setCheckable(action->isCheckable());
        item->setChecked(action->isChecked());
        item->setIcon(action->icon());
        target->addAction(item);
    }
    return true;
}

void AddMainMenuCommand(const QString& text) {
    QWidget* main = GetMainMenu();
    if (FindMenuItemPosition(main, kSystemUpdateCommand, nullptr) >= 0)
        return;
    QWidget* owner = nullptr;
    const int index = FindMenuItemPosition(main, kSystemUpdateAnchorCommand, &owner);
    if (index >= 0)
        InsertMenuItem(MF_BYPOSITION, owner, index, kSystemUpdateCommand, text);
}

void RemoveMainMenuCommand() {
    QWidget* owner = FindMainMenuItemOwner(kSystemUpdateCommand);
    if (owner)
        DeleteMenuItem(owner, kSystemUpdateCommand, MF_BYCOMMAND);
}

void InsertSeparatorNear(int command, bool after) {
    QWidget* owner = nullptr;
    const int index = FindMenuItemPosition(GetMainMenu(), command, &owner);
    if (index < 0)
        return;
    InsertMenuItem(MF_BYPOSITION | MF_SEPARATOR, owner, after ? index + 1 : index, 0, QString());
}

void RemoveItemNear(int command, bool after) {
    QWidget* owner = nullptr;
    const int index = FindMenuItemPosition(GetMainMenu(), command, &owner);
    if (index < 0)
        return;
    const int target = after ? index + 1 : index - 1;
    if (target >= 0 && target < owner->actions().size())
        RemoveMenuItem(MF_BYPOSITION, owner, target);
}
