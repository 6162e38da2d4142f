#include "ui/frame/ToolTip.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

#include "core/ResourceText.h"

CMyToolTipCtrl::CMyToolTipCtrl() = default;

CMyToolTipCtrl::~CMyToolTipCtrl() {
    for (auto& [control, tool] : m_controlTools) {
        if (tool.first)
            tool.first->removeEventFilter(this);
    }
    for (auto& [key, tool] : m_rectTools) {
        if (tool.window)
            tool.window->removeEventFilter(this);
    }
}

bool CMyToolTipCtrl::Create(QWidget* parent) {
    if (!parent)
        return false;
    setParent(parent);
    m_bCreated = true;
    return true;
}

QString CMyToolTipCtrl::Resolve(const CToolTipText& text) {
    if (const int* number = std::get_if<int>(&text))
        return QString::fromStdU16String(LoadResourceText("", static_cast<unsigned>(*number)));
    return std::get<QString>(text);
}

bool CMyToolTipCtrl::AddTool(QWidget* control, const CToolTipText& text) {
    if (!control)
        return false;
    m_controlTools[control] = {QPointer<QWidget>(control), text};
    control->installEventFilter(this);
    // A screen reader reads the tip as the control's description.
    control->setAccessibleDescription(Resolve(text));
    return true;
}

bool CMyToolTipCtrl::AddTool(QWidget* window, int id, const QRect& rect, const CToolTipText& text) {
    if (!window)
        return false;
    m_rectTools[{window, id}] = CRectTool{QPointer<QWidget>(window), rect, text};
    window->installEventFilter(this);
    return true;
}

void CMyToolTipCtrl::DelTool(QWidget* control) {
    auto it = m_controlTools.find(control);
    if (it == m_controlTools.end())
        return;
    if (QWidget* tool = it->second.first; tool && tool->accessibleDescription() == Resolve(it->second.second))
        tool->setAccessibleDescription(QString());
    m_controlTools.erase(it);
}

void CMyToolTipCtrl::DelTool(QWidget* window, int id) {
    m_rectTools.erase({window, id});
}

QString CMyToolTipCtrl::GetToolText(QWidget* control) const {
    auto it = m_controlTools.find(control);
    return it == m_controlTools.end() || !it->second.first ? QString() : Resolve(it->second.second);
}

QString CMyToolTipCtrl::GetToolText(QWidget* window, int id) const {
    auto it = m_rectTools.find({window, id});
    return it == m_rectTools.end() || !it->second.window ? QString() : Resolve(it->second.text);
}

int CMyToolTipCtrl::GetToolCount() const {
    return static_cast<int>(m_controlTools.size() + m_rectTools.size());
}

bool CMyToolTipCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    auto* help = static_cast<QHelpEvent*>(event);
    if (auto it = m_controlTools.find(widget); it != m_controlTools.end()) {
        QToolTip::showText(help->globalPos(), Resolve(it->second.second), widget);
        return true;
    }
    for (const auto& [key, tool] : m_rectTools) {
        if (key.first == widget && tool.rect.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), Resolve(tool.text), widget, tool.rect);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool AddControlToolTip(QWidget* control, CMyToolTipCtrl* toolTip, const CToolTipText& text) {
    return control && toolTip && toolTip->AddTool(control, text);
}

void RemoveControlToolTip(QWidget* control, CMyToolTipCtrl* toolTip) {
    if (control && toolTip)
        toolTip->DelTool(control);
}

bool UpdateControlToolTip(QWidget* control, CMyToolTipCtrl* toolTip, const CToolTipText& text) {
    RemoveControlToolTip(control, toolTip);
    return AddControlToolTip(control, toolTip, text);
}

bool AddRectToolTip(QWidget* window, int id, CMyToolTipCtrl* toolTip, const CToolTipText& text, const QRect& rect) {
    return toolTip && toolTip->AddTool(window, id, rect, text);
}
