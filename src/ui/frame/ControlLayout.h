// CControlLayout: repositions and resizes the child controls of a resizable window whenever
// its client area changes. Each control has an anchor record with its design rectangle and
// optional constraints; without constraints a control scales in proportion to the window.
// A tool window owns two layouts: one for its controls and one that keeps its size grip in
// the lower right corner.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include <QPointer>
#include <QRect>

class QWidget;

class CLayoutAnchor {
public:
    enum EValue : int {
        eMinWidth = 0,
        eMaxWidth,
        eMinHeight,
        eMaxHeight,
        eAspectRatio,
        eMinLeft,
        eMaxLeft,
        eMinTop,
        eMaxTop,
        eLeft,
        eTop,
        eRightMargin,
        eBottomMargin,
        eLeftReference,
        eTopReference,
        eRightReference,
        eBottomReference,
        eCentreX,
        eCentreY,
        eValueCount
    };

    bool IsSet(int index) const;
    // False for an index beyond the values.
    bool SetValue(int index, int value);
    bool GetValue(int index, int& value) const;
    void ClearValue(int index);
    void Reset();

    int m_ratioDecimals = 3;
    std::uint32_t m_valueSet = 0;
    std::array<int, eValueCount> m_values{};
    // Owner client coordinates at registration; empty until set.
    QRect m_design;
};

class CControlLayout {
public:
    CControlLayout() = default;
    ~CControlLayout();
    CControlLayout(const CControlLayout&) = delete;
    CControlLayout& operator=(const CControlLayout&) = delete;

    // Registers or replaces the control's anchor; the design rectangle is the anchor's when
    // it has a size, else the control's geometry. False without owner or control, and for a
    // group line (a control whose text is "CGroupLine").
    bool SetAnchor(QWidget* control, const CLayoutAnchor& anchor);
    bool GetAnchor(QWidget* control, CLayoutAnchor& anchor) const;
    bool HasAnchor(QWidget* control) const { return m_anchors.count(control) != 0; }
    // A control that scales with the window.
    bool AddControl(QWidget* control);
    // Every direct child widget of the owner; false without owner.
    bool AddAllChildren();
    // False when the control had no anchor.
    bool RemoveControl(QWidget* control);
    void Clear();

    // The size message: for a restored (0) or maximised (2) owner of positive size, lays the
    // controls out for the owner's client size, unless a tolerance of 2 or more is set and
    // both sizes changed by at most it (and not both by 0); remembers the size.
    void Resize(int sizeType, int width, int height);
    // Lays out for the owner's current client size; answers 0.
    int Relayout();
    // The layout pass for a client size: by the anchors (mode 0), or (mode 1) the block of
    // the controls' design rectangles centred in the client area at its design size.
    void Apply(int width, int height);

    QWidget* m_pOwner = nullptr;
    int m_nMode = 0;
    int m_nBaseWidth = 0;
    int m_nBaseHeight = 0;
    int m_nThresholdWidth = 0;
    int m_nThresholdHeight = 0;
    int m_nTolerance = 0;
    int m_nLastWidth = 0;
    int m_nLastHeight = 0;

private:
    void CentreControls(int width, int height);

    std::map<QWidget*, std::pair<QPointer<QWidget>, CLayoutAnchor>> m_anchors;
};

// Ready-made anchors: each registers the control with its current size kept (the stretched
// control excepted) and the given edges; false without control or layout.
// Left edge and top edge fixed.
bool AnchorTopLeft(int left, QWidget* control, CControlLayout* layout, int top);
// Top edge 6, the given distance from the right edge.
bool AnchorTopRight(QWidget* control, CControlLayout* layout, int rightMargin);
// Left edge fixed, the given distance from the bottom edge.
bool AnchorBottomLeft(int left, QWidget* control, CControlLayout* layout, int bottomMargin);
// The given distances from the right and bottom edges.
bool AnchorBottomRight(QWidget* control, CControlLayout* layout, int rightMargin, int bottomMargin);
// The whole width (one pixel beyond each side), top edge fixed, the given distance from the
// bottom edge; no size limits.
bool AddStretchedControl(int top, QWidget* control, CControlLayout* layout, int bottomMargin);
// Sets a value of the control's stored anchor that is not set yet; false without an anchor,
// for a negative index or a value already set.
bool SetAnchorValue(CControlLayout* layout, QWidget* control, int index, int value);
// Removes a set value of the control's stored anchor; false without an anchor or when the
// value is not set.
bool ClearAnchorValue(CControlLayout* layout, QWidget* control, int index);
// The window's client rectangle that the layout works in (a widget's scroll bars are its own
// children, so showing them does not change it).
void GetLayoutClientRect(const QWidget* window, QRect& rect);
