#include "ui/frame/ControlLayout.h"

#include <cstdlib>

#include <QWidget>
#include <QLatin1String>
#include <QVariant>

bool CLayoutAnchor::IsSet(int index) const {
    return index >= 0 && index < eValueCount && (m_valueSet & (1u << index)) != 0;
}

bool CLayoutAnchor::SetValue(int index, int value) {
    if (index < 0 || index >= eValueCount)
        return false;
    m_valueSet |= 1u << index;
    m_values[index] = value;
    return true;
}

bool CLayoutAnchor::GetValue(int index, int& value) const {
    if (!IsSet(index))
        return false;
    value = m_values[index];
    return true;
}

void CLayoutAnchor::ClearValue(int index) {
    if (index < 0 || index >= eValueCount)
        return;
    m_valueSet &= ~(1u << index);
    m_values[index] = 0;
}

void CLayoutAnchor::Reset() {
    *this = CLayoutAnchor();
}

CControlLayout::~CControlLayout() {
    Clear();
}

namespace {

// The window text a group line carries: such a line is never moved by a layout.
constexpr const char* kGroupLineText = "CGroupLine";

bool IsGroupLine(const QWidget* control) {
    const QVariant text = control->property("text");
    return (text.isValid() && text.toString() == QLatin1String(kGroupLineText)) ||
           control->windowTitle() == QLatin1String(kGroupLineText);
}

} // namespace

bool CControlLayout::SetAnchor(QWidget* control, const CLayoutAnchor& anchor) {
    if (!m_pOwner || !control || IsGroupLine(control))
        return false;
    CLayoutAnchor stored = anchor;
    if (stored.m_design.width() <= 0 || stored.m_design.height() <= 0)
        stored.m_design = control->geometry();
    m_anchors[control] = {QPointer<QWidget>(control), stored};
    return true;
}

bool CControlLayout::GetAnchor(QWidget* control, CLayoutAnchor& anchor) const {
    auto it = m_anchors.find(control);
    if (it == m_anchors.end())
        return false;
    anchor = it->second.second;
    return true;
}

bool CControlLayout::AddControl(QWidget* control) {
    return SetAnchor(control, CLayoutAnchor());
}

bool CControlLayout::AddAllChildren() {
    if (!m_pOwner)
        return false;
    for (QObject* child : m_pOwner->children()) {
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            AddControl(static_cast<QWidget*>(child));
    }
    return true;
}

bool CControlLayout::RemoveControl(QWidget* control) {
    return m_anchors.erase(control) != 0;
}

void CControlLayout::Clear() {
    m_pOwner = nullptr;
    m_anchors.clear();
}

void CControlLayout::Resize(int sizeType, int width, int height) {
    if (!m_pOwner || (sizeType != 0 && sizeType != 2) || width <= 0 || height <= 0)
        return;
    QRect client;
    GetLayoutClientRect(m_pOwner, client);
    const int clientWidth = client.width();
    const int clientHeight = client.height();
    if (m_nTolerance >= 2) {
        const int dx = std::abs(m_nLastWidth - clientWidth);
        const int dy = std::abs(m_nLastHeight - clientHeight);
        if (dx <= m_nTolerance && dy <= m_nTolerance && (dx != 0 || dy != 0))
            return;
    }
    Apply(clientWidth, clientHeight);
    m_nLastWidth = clientWidth;
    m_nLastHeight = clientHeight;
}

int CControlLayout::Relayout() {
    if (m_pOwner) {
        QRect client;
        GetLayoutClientRect(m_pOwner, client);
        Apply(client.width(), client.height());
    }
    return 0;
}

namespace {

// An anchor that keeps the control's current size.
CLayoutAnchor FixedSizeAnchor(const QWidget* control) {
    CLayoutAnchor anchor;
    anchor.SetValue(CLayoutAnchor::eMinWidth, control->width());
    anchor.SetValue(CLayoutAnchor::eMaxWidth, control->width());
    anchor.SetValue(CLayoutAnchor::eMinHeight, control->height());
    anchor.SetValue(CLayoutAnchor::eMaxHeight, control->height());
    return anchor;
}

void SetLeftEdge(CLayoutAnchor& anchor, int left) {
    anchor.SetValue(CLayoutAnchor::eLeft, left);
    anchor.SetValue(CLayoutAnchor::eMinLeft, left);
    anchor.SetValue(CLayoutAnchor::eMaxLeft, left);
}

void SetTopEdge(CLayoutAnchor& anchor, int top) {
    anchor.SetValue(CLayoutAnchor::eTop, top);
    anchor.SetValue(CLayoutAnchor::eMinTop, top);
    anchor.SetValue(CLayoutAnchor::eMaxTop, top);
}

constexpr int kTopRightEdge = 6;

} // namespace

bool AnchorTopLeft(int left, QWidget* control, CControlLayout* layout, int top) {
    if (!control || !layout)
        return false;
    CLayoutAnchor anchor = FixedSizeAnchor(control);
    SetLeftEdge(anchor, left);
    SetTopEdge(anchor, top);
    return layout->SetAnchor(control, anchor);
}

bool AnchorTopRight(QWidget* control, CControlLayout* layout, int rightMargin) {
    if (!control || !layout)
        return false;
    CLayoutAnchor anchor = FixedSizeAnchor(control);
    SetTopEdge(anchor, kTopRightEdge);
    anchor.SetValue(CLayoutAnchor::eRightMargin, rightMargin);
    return layout->SetAnchor(control, anchor);
}

bool AnchorBottomLeft(int left, QWidget* control, CControlLayout* layout, int bottomMargin) {
    if (!control || !layout)
        return false;
    CLayoutAnchor anchor = FixedSizeAnchor(control);
    SetLeftEdge(anchor, left);
    anchor.SetValue(CLayoutAnchor::eBottomMargin, bottomMargin);
    return layout->SetAnchor(control, anchor);
}

bool AnchorBottomRight(QWidget* control, CControlLayout* layout, int rightMargin, int bottomMargin) {
    if (!control || !layout)
        return false;
    CLayoutAnchor anchor = FixedSizeAnchor(control);
    anchor.SetValue(CLayoutAnchor::eRightMargin, rightMargin);
    anchor.SetValue(CLayoutAnchor::eBottomMargin, bottomMargin);
    return layout->SetAnchor(control, anchor);
}

bool AddStretchedControl(int top, QWidget* control, CControlLayout* layout, int bottomMargin) {
    if (!control || !layout)
        return false;
    CLayoutAnchor anchor;
    SetLeftEdge(anchor, -1);
    anchor.SetValue(CLayoutAnchor::eRightMargin, -1);
    SetTopEdge(anchor, top);
    anchor.SetValue(CLayoutAnchor::eBottomMargin, bottomMargin);
    return layout->SetAnchor(control, anchor);
}

bool SetAnchorValue(CControlLayout* layout, QWidget* control, int index, int value) {
    CLayoutAnchor anchor;
    if (!layout || index < 0 || !layout->GetAnchor(control, anchor) || anchor.IsSet(index))
        return false;
    return anchor.SetValue(index, value) && layout->SetAnchor(control, anchor);
}

bool ClearAnchorValue(CControlLayout* layout, QWidget* control, int index) {
    CLayoutAnchor anchor;
    if (!layout || !layout->GetAnchor(control, anchor) || !anchor.IsSet(index))
        return false;
    anchor.ClearValue(index);
    return layout->SetAnchor(control, anchor);
}

void GetLayoutClientRect(const QWidget* window, QRect& rect) {
    rect = window ? window->rect() : QRect();
}

namespace {

// One direction of the anchor layout: position p and size s scaled by g, then bounded.
struct CAxis {
    int minSize, maxSize, minPos, maxPos, fixedPos, margin, posReference, farReference, centre;
};

void Constrain(const CLayoutAnchor& a, const CAxis& axis, int base, double g, int& p, int& s) {
    int v = 0;
    if (a.GetValue(axis.minSize, v) && s < v)
        s = v;
    if (a.GetValue(axis.maxSize, v) && s > v)
        s = v;
    if (a.GetValue(axis.minPos, v) && p < v)
        p = v;
    if (a.GetValue(axis.maxPos, v) && p > v)
        p = v;
    if (a.GetValue(axis.fixedPos, v)) {
        int reference = 0;
        p = a.GetValue(axis.posReference, reference) ? v + static_cast<int>(reference * g) : v;
    }
    if (a.GetValue(axis.margin, v)) {
        int reference = base;
        a.GetValue(axis.farReference, reference);
        s = static_cast<int>(reference * g) - v - p;
        if (s <= 0)
            s = 0;
        // Bounded again, keeping the far edge where the margin put it.
        int bound = 0;
        if (a.GetValue(axis.maxSize, bound) && s > bound) {
            p += s - bound;
            s = bound;
        }
        if (a.GetValue(axis.minSize, bound) && s < bound) {
            p -= bound - s;
            s = bound;
        }
    }
}

} // namespace

void CControlLayout::Apply(int width, int height) {
    if (m_anchors.empty() || !m_pOwner || m_nBaseWidth <= 0 || m_nBaseHeight <= 0)
        return;
    if (m_nMode == 1) {
        CentreControls(width, height);
        return;
    }
    const bool scaleX = !(m_nThresholdWidth > 0 && width <= m_nThresholdWidth);
    const bool scaleY = !(m_nThresholdHeight > 0 && height <= m_nThresholdHeight);
    const double gx = scaleX ? static_cast<double>(width) / m_nBaseWidth : 1.0;
    const double gy = scaleY ? static_cast<double>(height) / m_nBaseHeight : 1.0;
    static constexpr CAxis kHorizontal{CLayoutAnchor::eMinWidth,     CLayoutAnchor::eMaxWidth,
                                       CLayoutAnchor::eMinLeft,      CLayoutAnchor::eMaxLeft,
                                       CLayoutAnchor::eLeft,         CLayoutAnchor::eRightMargin,
                                       CLayoutAnchor::eLeftReference, CLayoutAnchor::eRightReference,
                                       CLayoutAnchor::eCentreX};
    static constexpr CAxis kVertical{CLayoutAnchor::eMinHeight,   CLayoutAnchor::eMaxHeight,
                                     CLayoutAnchor::eMinTop,      CLayoutAnchor::eMaxTop,
                                     CLayoutAnchor::eTop,         CLayoutAnchor::eBottomMargin,
                                     CLayoutAnchor::eTopReference, CLayoutAnchor::eBottomReference,
                                     CLayoutAnchor::eCentreY};
    for (auto& [key, entry] : m_anchors) {
        QWidget* control = entry.first.data();
        const CLayoutAnchor& anchor = entry.second;
        const QRect& design = anchor.m_design;
        if (!control || design.width() <= 0 || design.height() <= 0)
            continue;
        int x = design.x();
        int y = design.y();
        int w = design.width();
        int h = design.height();
        if (scaleX) {
            x = static_cast<int>(x * gx);
            w = static_cast<int>(w * gx);
        }
        if (scaleY) {
            y = static_cast<int>(y * gy);
            h = static_cast<int>(h * gy);
        }
        Constrain(anchor, kHorizontal, m_nBaseWidth, gx, x, w);
        Constrain(anchor, kVertical, m_nBaseHeight, gy, y, h);
        int ratio = 0;
        if (anchor.GetValue(CLayoutAnchor::eAspectRatio, ratio) && ratio > 0 && h > 0) {
            const int byHeight = static_cast<int>(static_cast<long long>(h) * ratio / 1000);
            if (byHeight < w)
                w = byHeight;
            else
                h = static_cast<int>(static_cast<long long>(w) * 1000 / ratio);
        }
        int centre = 0;
        if (anchor.GetValue(CLayoutAnchor::eCentreX, centre))
            x = static_cast<int>(centre * gx) - w / 2;
        if (anchor.GetValue(CLayoutAnchor::eCentreY, centre))
            y = static_cast<int>(centre * gy) - h / 2;
        control->setGeometry(x, y, w, h);
    }
}

void CControlLayout::CentreControls(int width, int height) {
    QRect box;
    for (const auto& [key, entry] : m_anchors) {
        const QRect& design = entry.second.m_design;
        if (entry.first && design.width() > 0 && design.height() > 0)
            box = box.isNull() ? design : box.united(design);
    }
    if (box.isNull())
        return;
    // Half the free room, less the block's own left (top) edge; the edge alone when the
    // window is narrower (lower) than the block.
    const auto offset = [](int room, int edge) { return room / 2 > 0 ? room / 2 - edge : -edge; };
    const int dx = offset(width - box.width(), box.left());
    const int dy = offset(height - box.height(), box.top());
    const bool moveX = m_nThresholdWidth <= 0 || m_nThresholdWidth < width;
    const bool moveY = m_nThresholdHeight <= 0 || m_nThresholdHeight < height;
    for (auto& [key, entry] : m_anchors) {
        QWidget* control = entry.first.data();
        const QRect& design = entry.second.m_design;
        if (!control || design.width() <= 0 || design.height() <= 0)
            continue;
        control->setGeometry(design.translated(moveX ? dx : 0, moveY ? dy : 0));
    }
}
