// Window and cursor geometry of the windows, text extents, clip regions, painting of
// owner-drawn items and the combo box whose selection comes back when a scope ends.
// User-interface thread only.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QStringList>

#include "core/Preserve.h"
#include "ui/kit/Rect.h"

class QAbstractScrollArea;
class QComboBox;
class QPainter;
class QWidget;

// A screen point in the window's client area, right and bottom edges included.
bool IsPointInClientRect(const QWidget* window, QPoint screenPoint);
bool IsCursorOverWindow(const QWidget* window);
bool IsPrimaryMouseButtonDown();
bool IsSecondaryMouseButtonDown();
// Moves the window's top-left corner to the cursor plus the offset, unless it is there.
void MoveWindowToCursor(QWidget* window, QPoint offset);
// The cursor in the window's client coordinates (screen coordinates without a window).
QPoint GetCursorPosInWindow(const QWidget* window);
void ScreenToClientSafe(const QWidget* window, QPoint& point);
// A screen point in a scroll area's content coordinates (client plus scroll position).
QPoint ScreenToScrollView(const QAbstractScrollArea* view, QPoint screenPoint);
QPoint GetCursorPosInScrollView(const QAbstractScrollArea* view);
// The window's rectangle in its parent's (or `relativeTo`'s) client coordinates.
CRect GetWindowRectInParent(const QWidget* window, const QWidget* relativeTo = nullptr);
// Moves and sizes the window so that its client area is exactly `wanted` (parent
// coordinates); stops after a bounded number of rounds.
void ResizeClient(QWidget* window, const CRect& wanted);
// 18 x 18 without a window; an empty text is measured as "Hello World".
QSize GetTextExtentInWindow(const QWidget* window, const QString& text);
// The painter's clip region; an empty region when it has none.
QRegion GetClipRegion(const QPainter* painter);
int SelectClipRegion(QPainter* painter, const QRegion& region);

// An owner-drawn list or menu item and how the menu kit draws (its XP style, its XP theme;
// a palette device draws plainly).
struct COwnerDrawItem {
    CRect rect;
    bool selected = false;
    bool drawEntire = false;
};
struct COwnerDrawStyle {
    bool paletteDevice = false;
    bool kitXpStyle = true;
    bool kitXpThemeActive = false;
};
// Answers the painter's background and text colours in `oldBackground` and `oldText`, then
// prepares the item: a selected item gets the highlight (in the XP style a light highlight
// fill framed in the highlight colour, and `fill` becomes its colour); an unselected item
// is filled with `fill`, which becomes white when the whole item is drawn.
void PrepareOwnerDrawColors(QPainter* painter, const COwnerDrawItem& item, QColor& oldBackground,
                            QColor& oldText, QColor& fill, const COwnerDrawStyle& style = {});
// A one-pixel highlight frame around a selected item in the XP style.
void DrawSelectionFrame(QPainter* painter, const COwnerDrawItem& item, const COwnerDrawStyle& style = {});
void FillBackground(QPainter* painter, const CRect& rect);
void FillWhite(QPainter* painter, const CRect& rect);

// Remembers a combo box's selection and restores it when it ends: the remembered index
// when it is still an item, else item 0.
class CPreserveComboItem : public CPreserve<QComboBox> {
public:
    explicit CPreserveComboItem(QComboBox* combo);
    ~CPreserveComboItem() override;
    // Remembers the current selection again.
    void Save() override;
    void Restore() override;

private:
    int m_index = -1;
};

QStringList ReadComboItems(const QComboBox* combo);
// A combo box that takes re-decoded texts through its own operations: it skips the items it
// keeps as they are (its separators) and keeps its own records of the others in step.
class IComboTextOwner {
public:
    virtual ~IComboTextOwner() = default;
    virtual bool SkipsRedecode(int position) const = 0;
    virtual void ReplaceRedecodedText(int position, const QString& text) = 0;
};
// Re-decodes every item text of the combo box in a Windows code page: the text is written
// in the ANSI code page (1252), where texts of another page arrive mis-decoded, and read
// back in `codePage`. Each item is changed in place, so its item data stays with it. 0 for a
// missing box or a code page this system cannot decode, else 1.
int ApplyCodePageToComboBox(QComboBox* combo, unsigned codePage);
