// Menu operations on Qt menus (a QMenu, or a window's QMenuBar): every item is a QAction
// whose data holds its command number; an item that opens a sub-menu holds that menu.
// Positions count the items of one menu from 0, separators included. Every operation first
// checks the menu (IsValidMenu) and does nothing with a missing one. An item's key (the part
// of its text after a tab) triggers it in the item's window while the item is enabled. The owner-draw flag of
// the system's menus has no meaning here and is dropped.
#pragma once

#include <map>
#include <vector>

#include <QString>

class QAction;
class QMenu;
class QPixmap;
class QWidget;

// Item flags of the system's menus that these operations understand.
constexpr unsigned MF_BYCOMMAND = 0x0;
constexpr unsigned MF_GRAYED = 0x1;
constexpr unsigned MF_DISABLED = 0x2;
constexpr unsigned MF_BITMAP = 0x4;
constexpr unsigned MF_CHECKED = 0x8;
constexpr unsigned MF_POPUP = 0x10;
constexpr unsigned MF_OWNERDRAW = 0x100;
constexpr unsigned MF_BYPOSITION = 0x400;
constexpr unsigned MF_SEPARATOR = 0x800;

// The command the main menu offers while the connected camera supports a system update,
// and the command it is placed before.
constexpr int kSystemUpdateCommand = 33058;
constexpr int kSystemUpdateAnchorCommand = 33063;

bool IsValidMenu(const QWidget* menu);
// Sets an item's text; the key its text names after a tab ("&Preview\tCtrl+N") becomes the
// item's shortcut, none without a tab. The menu shows the text as it is.
void SetItemText(QAction* action, const QString& text);
// The command number of an item (0 for a separator or a sub-menu without one).
int GetActionCommand(const QAction* action);
// The main window's menu bar, or null.
QWidget* GetMainMenu();

// Items. `position` is the item's position with MF_BYPOSITION, else its command.
bool AppendMenuItem(unsigned flags, QWidget* menu, int command, const QString& text);
bool AppendMenuBitmap(unsigned flags, QWidget* menu, int command, const QPixmap& bitmap);
bool InsertMenuItem(unsigned flags, QWidget* menu, int position, int command, const QString& text);
bool InsertMenuBitmap(unsigned flags, QWidget* menu, int position, int command, const QPixmap& bitmap);
bool ModifyMenuItem(unsigned flags, QWidget* menu, int position, int command, const QString& text);
bool ModifyMenuBitmap(unsigned flags, QWidget* menu, int position, int command, const QPixmap& bitmap);
// Deletes the item (a sub-menu with it).
bool DeleteMenuItem(QWidget* menu, int position, unsigned flags = MF_BYCOMMAND);
// Removes the item, keeping a sub-menu it opened alive.
bool RemoveMenuItem(unsigned flags, QWidget* menu, int position);
bool SetMenuItemText(QWidget* menu, int position, const QString& text, unsigned flags);
// The item's text (emptied first); its length, 0 when there is no such item.
int GetMenuItemText(QWidget* menu, int position, QString& text, unsigned flags);

// Searches.
int IndexOfCommand(const QWidget* menu, int command);
// Position of the command in the menu or, depth first, in the sub-menu that holds it
// (returned in `owner`); -1 when absent.
int FindMenuItemPosition(QWidget* menu, int command, QWidget** owner);
QWidget* FindMainMenuItemOwner(int command);
// Position of the item whose text equals the text ignoring case; -1 for none or an empty text.
int FindMenuItemByText(const QWidget* menu, const QString& text);
bool IsMainMenuCommandDisabled(int command);
// Command -> text of every item of the menu (default: the window's menu bar, else the main
// menu) and its sub-menus; the first text found for a command is kept. Returns the size.
int CollectMenuTexts(std::map<int, QString>& texts, QWidget* menu = nullptr, QWidget* window = nullptr);
// Empties the list and fills it with the command of every item of every sub-menu of the main menu.
int CollectMenuCommandIds(std::vector<int>& commands);
// The first command number from `start` up that no main-menu item uses.
int NextFreeCommandId(int start, std::vector<int>& commands);
// Empties `target` and copies every item of `source` into it (command, state and text);
// sub-menus are copied into the target's sub-menu at the same position when both exist.
bool CopyMenu(QWidget* target, const QWidget* source);

// The system-update command (33058) of the main menu: added with the text unless the menu
// holds it already; removed from the first sub-menu that holds it.
void AddMainMenuCommand(const QString& text);
void RemoveMainMenuCommand();
// A separator after (or before) the command in the main-menu sub-menu that holds it.
void InsertSeparatorNear(int command, bool after);
void RemoveItemNear(int command, bool after);
