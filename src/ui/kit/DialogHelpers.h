// The helpers through which every dialog, tool window and view reads and changes its
// windows and controls. A dialog's item is the child widget whose object name is the
// item's number (SetDlgItemId); texts are QString, or UTF-8 where a name says so. Every
// helper is null-safe: a missing dialog or item does nothing harmful and gives the
// neutral answer (0, false, an empty text, null; the text getters give "0").
// User-interface thread only.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <set>
#include <string>

#include <QIcon>
#include <QPoint>
#include <QSize>
#include <QString>

#include "ui/kit/Rect.h"

class CThemeHelperST;
class CXRect;
class QBoxLayout;
class QComboBox;
class QDialog;
class QFont;
class QFontMetrics;
class QWidget;

// --- Keyboard state: the state of the events handled so far, and the state now ---
bool IsAltKeyDown();
bool IsAltKeyDownNow();
bool IsCtrlKeyDown();
bool IsCtrlKeyDownNow();
bool IsShiftKeyDown();
bool IsShiftKeyDownNow();
bool IsTabKeyDown();
bool IsTabKeyDownNow();
bool IsBackspaceKeyDown();
bool IsBackspaceKeyDownNow();
bool IsClearKeyDown();
bool IsClearKeyDownNow();
bool IsEnterKeyDown();
bool IsEnterKeyDownNow();
// Follows the keys that have no modifier state (Tab, Backspace, Clear, Enter); installed
// with the kit's platform interfaces.
void InstallKeyStateTracker();

// --- Windows ---
// The property an owner-drawn control sets (true) while it shows a text shortened to fit it,
// so that a look at the controls can tell a text a person sees cut off.
inline constexpr char kTextClippedProperty[] = "textClipped";
// The marks behind that property: a self-drawn control draws each of its texts (a line's
// column, say) through Elide, which marks that part when its text had to be shortened and
// unmarks it when the text fitted; the property is true while any part is marked, so it
// follows the widths the control last drew its parts with.
class CTextClipMarks {
public:
    explicit CTextClipMarks(QWidget* control) : m_control(control) {}
    // The text as it fits the width (shortened as the mode says); marks or unmarks the part.
    QString Elide(int part, const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int width);
    // Forgets the parts from `first` on (the lines the control no longer has).
    void ForgetFrom(int first);

private:
    void Publish();

    QWidget* m_control;
    std::set<int> m_cut;
};
void RedrawWindowNow(bool erase, QWidget* window);
void SendPaintNow(QWidget* window);
QWidget* GetOwnerWindow(QWidget* window);
QWidget* GetParentWindow(QWidget* window);
QSize GetWindowSize(const QWidget* window);
QPoint GetWindowPosInParent(const QWidget* window);
bool SetWindowSize(QSize size, QWidget* window, bool redraw);
bool SetWindowPosition(QPoint point, QWidget* window, bool redraw);
void MoveWindowDown(QWidget* window, int offset);
void ShowWindowFlag(bool show, QWidget* window);
bool IsWindowShown(const QWidget* window);
// A plain child widget, its number `id`, sized to the rectangle and moved to the point;
// owned by the parent.
QWidget* CreateChildWindow(const char* className, const CRect& rect, QWidget* parent, int id, QPoint point);
// Flags for every direct child: 2 enables, else 1 disables; 4 shows, else 8 hides.
void SetChildWindowsState(QWidget* window, unsigned flags);
void FlashWindowOnce(QWidget* window);
bool HasFocus(const QWidget* window);
void SetFocusSafe(QWidget* window);
CXRect XRectFromRect(const CRect& rect);
CRect XRectToRect(const CXRect& rect);

// --- Dialog items ---
void SetDlgItemId(QWidget* item, int id);
QWidget* GetDlgItem(const QWidget* dialog, int id);
// The item's own text (line edit, label, button, text edit, editable combo box; else its
// window title).
QString GetWindowTextOf(const QWidget* window);
void SetWindowTextOf(QWidget* window, const QString& text);

// The base operations of the dialog layer.
QString GetItemText(const QWidget* dialog, int id);
int GetItemInt(const QWidget* dialog, int id);
bool IsItemChecked(const QWidget* dialog, int id);
void SetItemChecked(QWidget* dialog, int id, bool checked);
// Sets the item's text when the dialog and the item exist.
void SetItemText(QWidget* dialog, int id, const QString& text);
// Sets the item's text to "%i" of the value.
void SetItemInt(QWidget* dialog, int id, int value);
// A spin control whose range SetItemSpinRange can set (besides the standard spin boxes).
class CSpinRangeTarget {
public:
    virtual ~CSpinRangeTarget() = default;
    virtual void SetRange32(int lower, int upper) = 0;
};
// Gives the item (a spin control) the range from low to high.
void SetItemSpinRange(QWidget* dialog, int id, int low, int high);
// String 41463, a format taking the minimum and the maximum (in this order), in a box
// without icon. A format from a language pack gets exactly those two numbers, whatever its
// conversions say.
constexpr unsigned kRangeErrorText = 41463;
void ReportRangeError(double minimum, double maximum);
// The range message of a format with two numbers (see ReportRangeError).
QString FormatRangeErrorText(const QString& format, double minimum, double maximum);
// True when minimum <= value <= maximum; otherwise the range message and false. Note the
// orders: the value first here, the minimum first in CheckDoubleRange.
bool CheckIntRange(int value, int minimum, int maximum);
bool CheckDoubleRange(double minimum, double value, double maximum);
// Writes "%i" of the value, only when the item is empty or reads as another number.
void SetDlgItemNumber(QWidget* dialog, int id, int value);

void SetDlgItemTextSafe(QWidget* dialog, int id, const QString& text);
void SetDlgItemTextUtf8(QWidget* dialog, int id, const std::string& text);
QString GetDlgItemTextString(const QWidget* dialog, int id);
std::string GetDlgItemTextUtf8(const QWidget* dialog, int id);
int GetDlgItemNumber(const QWidget* dialog, int id);
void SetDlgItemIntText(QWidget* dialog, int id, int value);
// A UTF-8 printf format and its arguments, at most kMaxFormattedText characters (cut
// between characters), set as the item's (window's) text and returned.
constexpr int kMaxFormattedText = 999;
QString FormatDlgItemText(QWidget* dialog, int id, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
QString FormatWindowText(QWidget* window, const char* format, ...) __attribute__((format(printf, 2, 3)));
QString FormatBoundedText(const char* format, va_list args);
void SetDlgItemCheck(QWidget* dialog, int id, bool checked);
// Only a fully checked box counts; a partly checked one does not.
bool IsDlgItemChecked(const QWidget* dialog, int id);
// Changes the state only when it differs; answers the state before.
bool EnableDlgItem(int id, QWidget* dialog, bool enable);
bool IsDlgItemEnabled(const QWidget* dialog, int id);
void ShowDlgItem(int id, QWidget* dialog, bool show);
void HideDlgItem(int id, QWidget* dialog, bool hide);
void MoveDlgItemDown(int id, QWidget* dialog, int offset);
// Gives the item the focus; answers the widget that had it.
QWidget* SetDlgItemFocus(QWidget* dialog, int id);
void FocusAndSelectDlgItemText(int id, QWidget* dialog);
void DeselectDlgItemText(int id, QWidget* dialog);
CRect GetDlgItemClientRect(const QWidget* dialog, int id);
CRect GetDlgItemWindowRect(const QWidget* dialog, int id);
void FlashDlgItem(QWidget* dialog, int id);
void SetDlgItemIcon(int id, QWidget* dialog, const QIcon& icon);
void SetSliderPos(int id, QWidget* dialog, int pos);
int GetSliderPos(int id, const QWidget* dialog);
// Enables or disables one entry of a combo box; false when there is no such entry.
bool EnableDlgComboEntry(int id, QWidget* dialog, int index, bool enable);
// The same for a combo box at hand, and whether its entry is there and enabled.
bool EnableComboEntry(QComboBox* combo, int index, bool enable);
bool IsComboEntryEnabled(const QComboBox* combo, int index);

// --- Combo boxes ---
void SelectComboItemByText(QWidget* dialog, int id, const QString& text);
int FindComboItem(const QWidget* dialog, int id, const QString& text, bool ignoreCase);
int SelectFoundComboItem(QWidget* dialog, int id, const QString& text, bool ignoreCase);
QString GetComboSelText(const QWidget* dialog, int id);
int GetComboSelIndex(const QWidget* dialog, int id);
int GetComboCount(const QWidget* dialog, int id);
void ClearComboItems(QWidget* dialog, int id);
void SetComboSelIndex(QWidget* dialog, int id, int index);
int AddComboText(QWidget* dialog, int id, const QString& text);

// --- Menus (see MenuHelpers.h) ---
int GetMenuItemCountSafe(const QWidget* menu);
int RemoveMenuItemAt(int position, QWidget* menu);
// Removes the items at positions n, n-1, ..., 2 when n > 1 and the menu holds more than 2
// and at least n items; answers the new count.
int TrimMenuItems(int n, QWidget* menu);
bool AppendMenuText(QWidget* menu, unsigned flags, int id, const QString& text);
QWidget* FindSubmenuWithCommand(QWidget* window, int commandId);

// --- Texts ---
// The text of resource string `id` in the chosen language, or `english` without a language pack.
QString ResourceQString(const char* english, unsigned id);
QString IntToCString(int value);
QString ReplaceHashPlaceholder(const QString& text, const QString& insert);
int GetTextWidth(const QString& text, const QFontMetrics* metrics);
int GetTextHeight(const QString& text, const QFontMetrics* metrics);
// A font of the given size in tenths of a point, sized in pixels of the screen's reference
// resolution (96 an inch): on a printer it covers as many device pixels as on the screen, so
// that a drawing scaled to the printer keeps its proportions.
QFont MakePointFont(double tenthsOfPoint, const QString& face);
int ShowMessageOfType(unsigned type, const QString& text);
int ShowStopMessage(const QString& text);
int ShowYesNoMessage(const QString& text);
int ShowOkCancelMessage(const QString& text);
// Adds a right-aligned row of OK (IDOK, the default button: accepts) and Cancel (IDCANCEL:
// rejects) to a dialog's layout. With a theme helper both are themed push buttons bound to it.
void AddOkCancelRow(QDialog* dialog, QBoxLayout* layout, CThemeHelperST* theme = nullptr);
