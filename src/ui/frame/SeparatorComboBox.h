// CSeparatorComboBox: a combo box whose list can hold items that cannot be selected:
// separators (the text equals the box's separator marker, case ignored) and disabled items
// (the text begins with "<D!>"). The markers live in the item texts, so any code that fills
// the box with texts makes them. The box keeps the selection on selectable items: owners call
// ValidateSelection from their selection-change handlers. Separators are drawn as lines and
// disabled items as their bare name in grey on white. Positions are list indexes; ids equal
// positions here (the themed box keeps real ids). User-interface thread only.
#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

#include "ui/frame/ExComboBox.h"
#include "ui/kit/WindowGlobals.h"

class QPainter;

// Item states of an owner-drawn list item.
constexpr unsigned ODS_SELECTED = 0x1;
constexpr unsigned ODS_GRAYED = 0x2;
constexpr unsigned ODS_DISABLED = 0x4;
constexpr unsigned ODS_CHECKED = 0x8;
constexpr unsigned ODS_COMBOBOXEDIT = 0x1000;

// The by-position flag of the id lookups (else the value is an id).
constexpr unsigned kComboByPosition = 0x400;

// The separator marker of the program's boxes (the disabled-item marker is the kit's
// kDisabledItemMarker).
inline const QString kComboSeparatorMarker = QStringLiteral("<!-!>");

// One item as it is drawn: into `rect` of `painter`, the list position (-1 for none) and
// the item state (ODS_*). `data` is what the drawing code attaches (the themed box's entry).
struct CComboDrawItem {
    QPainter* painter = nullptr;
    QRect rect;
    int itemId = -1;
    unsigned state = 0;
    const void* data = nullptr;
};

class CSeparatorComboBox : public CExComboBox {
public:
    explicit CSeparatorComboBox(const QString& separator, QWidget* parent = nullptr);
    ~CSeparatorComboBox() override;

    // Selects the position; a result other than -1 also becomes the last valid selection.
    int SetCurSel(int position);
    bool IsSelectableItem(int position) const;
    // False for a position out of range; an item in range that cannot be selected gives false
    // and puts the selection back on the last valid one.
    bool IsSelectableIndex(int position);
    // Brings the selection back to a selectable item after the user picked one; true when
    // the selection is now selectable.
    bool ValidateSelection();

    virtual bool SetItemEnabled(int position, bool enable);
    virtual bool EnableItem(int position);
    virtual bool DisableItem(int position);
    // The remaining item count, or -1 for a position out of range.
    virtual int DeleteItem(int position);
    virtual bool SelectPreviousSelectable();
    virtual bool SelectFirstSelectable();
    virtual bool SelectLastSelectable();
    virtual bool SelectNextSelectable();
    virtual bool SelectFirstItem();
    virtual bool SelectLastItem();
    virtual int GetIdFromIndex(int position) const;
    virtual int GetIndexFromId(int id) const;
    virtual int GetIndexOf(int value, unsigned flags) const;
    virtual int GetIdOf(int position, unsigned flags) const;

    // Drawing of one list item (or of the closed box's face, with ODS_COMBOBOXEDIT).
    virtual void DrawItem(CComboDrawItem& item);
    virtual void BeginSelectedColors(CComboDrawItem& item);
    virtual void DrawNormalItem(CComboDrawItem& item);
    virtual void EndSelectedColors(CComboDrawItem& item);
    virtual void DrawDisabledItem(CComboDrawItem& item);
    virtual void DrawSeparator(CComboDrawItem& item);
    virtual void DrawItemText(CComboDrawItem& item);
    // The separator test; `keepAsText` is for boxes whose separators show as text.
    virtual bool IsSeparatorText(const QString& text, int position, bool& keepAsText) const;
    virtual bool IsSeparatorAt(int position) const;
    virtual bool IsDisabledText(const QString& text, int position) const;
    virtual QRect GetTextRect(const CComboDrawItem& item) const;
    virtual QRect GetDisabledTextRect(const CComboDrawItem& item) const;
    virtual QRect GetSeparatorRect(const CComboDrawItem& item) const;
    virtual void OnHookedArrowKey() {}
    virtual bool HooksUpArrow() const { return false; }
    virtual bool HooksDownArrow() const { return false; }
    // The size of a list item; an invalid size keeps the style's default.
    virtual QSize MeasureItem(int position) const;

    // The height of the selection field (position -1): at most 14 pixels, else of the list
    // items.
    int GetItemHeight(int position) const;
    // The closed box is as high as its selection field and the style's frame round it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int GetLastValidSel() const { return m_nLastValidSel; }
    const QString& GetSeparator() const { return m_sSeparator; }
    void SetMeasureByText(bool byText) { m_bMeasureByText = byText; }
    // The text the closed box shows for a position: without the disabled marker.
    virtual QString GetDisplayText(int position) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // A new font measures the selection field again.
    void changeEvent(QEvent* event) override;
    // Replaces an item's text in place; its item data stays with it.
    void ReplaceItemText(int position, const QString& text);
    // Selects a position like the list's own selection message: a position out of range
    // clears the selection and answers -1.
    int SendSetCurSel(int position);
    bool SelectFound(int position);
    int GetClosedBoxHeight() const;
    void MeasureSelectionField();
    // What a screen reader reads of the items first to last: their shown text, never the
    // markers the list keeps in its item texts.
    void UpdateAccessibleTexts(int first, int last);

    int m_nLastValidSel = 0;
    bool m_bMeasureByText = true;
    QColor m_crSavedBk;
    QColor m_crSavedText;
    QString m_sSeparator;
    int m_nSelectionFieldHeight = 14;
    bool m_bUpdatingAccessibleTexts = false;
};
