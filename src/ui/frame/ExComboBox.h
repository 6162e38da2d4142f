// CExComboBox: the root of the program's combo box family. Its drop-down list widens to the
// widest item each time it opens, and the closed box shows a rich tool tip with the full text
// of a selection that does not fit. The tip's colours come from the menu colour table, so
// that tips match the themed menus. Item texts keep the family's markers ("<D!>" disabled,
// "<D!>===" setup heading, "<!-!>" separator); they are left out wherever a text is measured
// or shown. User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include <QColor>
#include <QComboBox>
#include <QString>
#include <QStringList>

#include "ui/kit/PPToolTip.h"

class QPoint;

// A colour as the system keeps it: red in the low byte, then green, then blue.
using COLORREF = std::uint32_t;

// The menu colour table: background, text, highlight, grey text. Filled from the system
// palette on first use; the menu colour settings (and tests) replace entries.
enum EMenuColor { eMenuBackground = 0, eMenuText = 1, eMenuHighlight = 2, eMenuGrayText = 3 };
std::array<COLORREF, 4>& GetMenuColorTable();
// Back to the colours the table is filled with at first use.
void ResetMenuColorTable();
// The menu colour scheme (0 and 1 built in, 3 custom; 0 at start) and the custom-colours flag
// (set while the scheme is not 0).
int GetMenuColorScheme();
void SetMenuColorScheme(int scheme);
bool IsMenuCustomColors();
void SetMenuCustomColors(bool custom);
QColor ColorFromColorRef(COLORREF color);
COLORREF ColorRefFromColor(const QColor& color);

// Width in pixels of one text; the boxes measure with their font unless a measurer is set.
using CTextMeasurer = std::function<int(const QString&)>;

// The text without the family's markers: every "<D!>===", then every "<D!>", then every
// "<!-!>" removed.
QString StripComboMarkers(QString text);
// The drop-down width for the item texts: the widest stripped text plus the scroll
// allowance, plus the width of "=". `widestIndex` gets the first of the widest items (-1
// for an empty list).
int ComputeDropDownWidth(const QStringList& texts, const CTextMeasurer& measure, int scrollAllowance,
                         int* widestIndex = nullptr);
// The tip of a combo box: the kit's, framed in grey while its box is enabled and shows its
// selection highlighted.
class CComboBoxToolTip : public CPPToolTip {
public:
    QColor GetBorderColor() const override;
};

class CExComboBox : public QComboBox {
public:
    explicit CExComboBox(QWidget* parent = nullptr);
    ~CExComboBox() override;

    // The width the drop-down list needs; `widestIndex` gets the widest item.
    virtual int GetMaxItemWidth(int* widestIndex);
    // Sets the drop-down list's width (done each time the list opens).
    virtual void FitDroppedWidth();
    // The marked-up tip text of an item, coloured for the box's state.
    virtual QString GetToolTipText(const QString& text, int index) const;
    // The plain text the tip shows for an item: the text itself here.
    virtual QString FilterItemText(const QString& text, int index) const;
    // Whether the tip shows even when the text fits: never here.
    virtual bool ForcesToolTip(const QString& text, int index) const;
    // The tip about to show: false (and an empty text) when the selection fits or there is
    // none; else the markup and the screen point of its top-left corner.
    bool OnToolTipDisplay(QPoint& point, QString& text);
    // Horizontal offset of the tip, for a box whose closed face shows an image column.
    virtual int GetToolTipIndent() { return 0; }

    // The drop-down list width last set (0 before the first drop-down).
    int GetDroppedWidth() const { return m_nDroppedWidth; }
    // Measuring: the box's font unless a measurer is set; the vertical scroll bar's width.
    void SetTextMeasurer(CTextMeasurer measure, int scrollBarWidth = -1);
    int MeasureText(const QString& text) const;
    int GetScrollBarWidth() const;
    // True when the dropped list shows every item without a scroll bar.
    bool AllItemsFit() const;

    // Follows the last drawing of the selected item: whether it showed the highlight (the
    // tip's first background colour follows too).
    void NoteSelectionDrawn(bool highlighted);
    bool IsSelHighlighted() const { return m_bSelHighlighted; }
    bool IsToolTipReady() const { return m_bToolTipReady; }
    const CComboBoxToolTip& GetComboToolTip() const { return m_ComboToolTip; }

protected:
    void showPopup() override;
    bool event(QEvent* event) override;
    void InitToolTip();

    bool m_bToolTipReady = false;
    bool m_bSelHighlighted = false;
    CComboBoxToolTip m_ComboToolTip;

private:
    CTextMeasurer m_measure;
    int m_nScrollBarWidth = -1;
    int m_nDroppedWidth = 0;
};
