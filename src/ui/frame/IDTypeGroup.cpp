#include "ui/frame/IDTypeGroup.h"

#include <algorithm>

#include <QLabel>
#include <QVariant>
#include <QWidget>

#include "ui/frame/DisclosureButton.h"
#include "ui/kit/DialogHelpers.h"

namespace {

// UnionRect: an empty rectangle adds nothing.
CRect Union(const CRect& a, const CRect& b) {
    if (a.IsRectEmpty())
        return b;
    if (b.IsRectEmpty())
        return a;
    return CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom));
}

constexpr const char* kSavedFocusPolicy = "vantrelTabStopPolicy";

void SetTabStop(QWidget* control, bool on) {
    if (on) {
        const QVariant saved = control->property(kSavedFocusPolicy);
        if (saved.isValid())
            control->setFocusPolicy(static_cast<Qt::FocusPolicy>(saved.toInt()));
    } else if (control->focusPolicy() != Qt::NoFocus) {
        control->setProperty(kSavedFocusPolicy, static_cast<int>(control->focusPolicy()));
        control->setFocusPolicy(Qt::NoFocus);
    }
}

} // namespace

CRect ScreenRectOf(const QWidget* widget) {
    if (!widget)
        return CRect();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return CRect(origin.x(), origin.y(), origin.x() + widget->width(), origin.y() + widget->height());
}

void MoveWindowBottom(QWidget* window, int dy) {
    if (!window)
        return;
    window->resize(window->width(), std::max(0, window->height() + dy));
    window->update();
}

CIDTypeGroup::~CIDTypeGroup() = default;

QWidget* CIDTypeGroup::Control(int id) const {
    return m_pOwner ? GetDlgItem(m_pOwner.data(), id) : nullptr;
}

CRect CIDTypeGroup::ToClient(const CRect& screenRect) const {
    if (!m_pOwner || screenRect == CRect())
        return screenRect;
    const QPoint origin = m_pOwner->mapFromGlobal(QPoint(screenRect.left, screenRect.top));
    return CRect(origin.x(), origin.y(), origin.x() + screenRect.Width(), origin.y() + screenRect.Height());
}

CRect CIDTypeGroup::GetBodyRect(bool screen) const {
    if (!m_pOwner)
        return CRect();
    CRect rect;
    for (const auto& [id, kind] : m_Controls) {
        if (QWidget* control = Control(id))
            rect = Union(rect, ScreenRectOf(control));
    }
    if (!m_Controls.empty())
        rect.bottom -= kBodyBottomMargin;
    return screen ? rect : ToClient(rect);
}

CRect CIDTypeGroup::GetHeaderRect(bool screen) const {
    if (!m_pOwner)
        return CRect();
    CRect rect;
    for (int id : m_HeaderIds) {
        if (QWidget* control = Control(id))
            rect = Union(rect, ScreenRectOf(control));
    }
    return screen ? rect : ToClient(rect);
}

bool CIDTypeGroup::IsOpen() const {
    return true;
}

void CIDTypeGroup::ApplyState() {}

void CIDTypeGroup::Toggle() {}

CRect CIDTypeGroup::GetAnchorRect() const {
    if (!m_pOwner)
        return CRect();
    CRect rect;
    if (!m_HeaderIds.empty())
        rect = ScreenRectOf(Control(m_HeaderIds.front()));
    if (rect == CRect())
        rect = GetBodyRect(true);
    return rect;
}

bool CIDTypeGroup::ContainsId(int id) const {
    return id != -1 && std::find(m_HeaderIds.begin(), m_HeaderIds.end(), id) != m_HeaderIds.end();
}

void CIDTypeGroup::SuppressId(int id) {
    if (id != -1 && !IsSuppressed(id))
        m_SuppressedIds.push_back(id);
}

void CIDTypeGroup::Setup(const QString& name, QWidget* owner, const std::vector<int>& headerIds) {
    m_pOwner = owner;
    m_HeaderIds = headerIds;
    if (!name.isEmpty())
        m_strName = name;
}

bool CIDTypeGroup::IsSuppressed(int id) const {
    return id != -1 && std::find(m_SuppressedIds.begin(), m_SuppressedIds.end(), id) != m_SuppressedIds.end();
}

void CIDTypeGroup::UnsuppressId(int id) {
    std::erase(m_SuppressedIds, id);
}

int CIDTypeGroup::GetFirstHeaderId() const {
    return m_HeaderIds.empty() ? -1 : m_HeaderIds.front();
}

void CIDTypeGroup::SetControlKind(int id, std::uint8_t kind) {
    m_Controls[id] = kind;
}

bool CIDTypeGroup::IsCollected(int id) const {
    return m_Controls.count(id) != 0;
}

void CIDTypeGroup::RemoveCollected(int id) {
    m_Controls.erase(id);
}

void CIDTypeGroup::SetHeadersVisible(bool show) {
    for (int id : m_HeaderIds) {
        if (QWidget* control = Control(id))
            control->setVisible(show && !IsSuppressed(id));
    }
}

void CIDTypeGroup::SetTabStops(bool on) {
    for (int id : m_HeaderIds) {
        if (QWidget* control = Control(id))
            SetTabStop(control, on);
    }
    for (const auto& [id, kind] : m_Controls) {
        QWidget* control = Control(id);
        if (control && !IsSuppressed(id))
            SetTabStop(control, on);
    }
}

void CIDTypeGroup::Enable(bool on) {
    for (int id : m_HeaderIds) {
        if (QWidget* control = Control(id))
            control->setEnabled(on);
    }
    for (const auto& [id, kind] : m_Controls) {
        QWidget* control = Control(id);
        if (control && !IsSuppressed(id))
            control->setEnabled(on);
    }
}

void CIDTypeGroup::ShowMembers() {
    for (const auto& [id, kind] : m_Controls) {
        QWidget* control = Control(id);
        if (control && kind == kBody && !IsSuppressed(id))
            control->show();
    }
}

void CIDTypeGroup::HideMembers() {
    for (const auto& [id, kind] : m_Controls) {
        QWidget* control = Control(id);
        if (control && kind == kBody)
            control->hide();
    }
}

void CIDTypeGroup::MoveControls(int dy) {
    for (const auto& [id, kind] : m_Controls) {
        QWidget* control = Control(id);
        if (!control)
            continue;
        control->update();
        control->move(control->x(), control->y() + dy);
    }
}

CDisclosureGroup::~CDisclosureGroup() {
    m_pButton = nullptr;
    m_nButtonId = -1;
}

bool CDisclosureGroup::IsOpen() const {
    auto* button = dynamic_cast<CDisclosureButton*>(m_pButton.data());
    return button && button->IsDown();
}

void CDisclosureGroup::ApplyState() {
    auto* button = dynamic_cast<CDisclosureButton*>(m_pButton.data());
    if (!button || !m_pOwner)
        return;
    const bool open = button->IsDown();
    const int height = GetBodyRect(false).Height();
    if (open) {
        ShowMembers();
        MoveWindowBottom(m_pOwner, height);
    } else {
        HideMembers();
        MoveWindowBottom(m_pOwner, -height);
    }
    button->SetMode(open);
}

void CDisclosureGroup::Toggle() {
    if (auto* button = dynamic_cast<CDisclosureButton*>(m_pButton.data()))
        button->SetMode(!button->IsDown());
}

CRect CDisclosureGroup::GetAnchorRect() const {
    if (!m_pOwner || !m_pButton)
        return CRect();
    return ScreenRectOf(m_pButton);
}

bool CDisclosureGroup::ContainsId(int id) const {
    return CIDTypeGroup::ContainsId(id) || (id != -1 && id == m_nButtonId);
}

void CDisclosureGroup::Setup(const QString& name, QWidget* owner, const std::vector<int>& headerIds) {
    CIDTypeGroup::Setup(name, owner, headerIds);
    m_nButtonId = GetFirstHeaderId();
    m_pButton = m_nButtonId != -1 ? Control(m_nButtonId) : nullptr;
    // The header's label names the button that opens and closes the section (what a screen
    // reader reads of the bare arrow).
    if (m_pButton)
        for (int id : headerIds)
            if (auto* label = qobject_cast<QLabel*>(Control(id)); label && !label->buddy())
                label->setBuddy(m_pButton);
}
