#include "ui/frame/ToolManager.h"

#include <QWidget>

#include "ui/frame/ModeButton.h"

CToolHandler::CToolHandler(QWidget* view, const QCursor& cursor, CModeButton* button)
    : m_hCursor(cursor), m_pView(view), m_pModeButton(button) {}

CToolHandler::~CToolHandler() = default;

bool CToolHandler::OnKeyDown(unsigned, unsigned, unsigned) {
    return false;
}

bool CToolHandler::OnLButtonDown(unsigned, QPoint) {
    if (m_pView)
        m_pView->setFocus(Qt::MouseFocusReason);
    return false;
}

bool CToolHandler::OnLButtonUp(unsigned, QPoint) {
    return false;
}

bool CToolHandler::OnMouseMove(unsigned, QPoint) {
    return false;
}

bool CToolHandler::OnMouseLeave(unsigned, QPoint) {
    return false;
}

bool CToolHandler::OnEvent(unsigned, std::uintptr_t, std::intptr_t) {
    return false;
}

bool CToolHandler::Deactivate(int) {
    return false;
}

void CToolHandler::SetActive(bool) {}

QCursor CToolHandler::GetCursor() const {
    return m_hCursor;
}

bool CToolHandler::OnSetCursor(QWidget* window, bool overClient) {
    if (!window || window != m_pView || !overClient)
        return false;
    window->setCursor(m_hCursor);
    return true;
}

void CToolHandler::ShowPixelValue(int, int, int, std::uint16_t, std::uint16_t, std::uint16_t) {}

void CToolHandler::ApplyPickedColor(std::uint16_t, std::uint16_t, std::uint16_t) {}

CToolManager::CToolManager() = default;

CToolManager::~CToolManager() {
    for (CToolHandler*& tool : m_Tools) {
        delete tool;
        tool = nullptr;
    }
}

void CToolManager::SelectTool(std::uint8_t index) {
    if (index >= kToolCount || !m_Tools[index])
        return;
    if (m_nCurrentTool != index && m_nCurrentTool >= 0 && m_nCurrentTool < kToolCount && m_Tools[m_nCurrentTool])
        m_Tools[m_nCurrentTool]->Deactivate(index);
    m_nCurrentTool = index;
    for (int slot = 0; slot < kToolCount; ++slot) {
        CToolHandler* tool = m_Tools[slot];
        if (!tool || !tool->GetModeButton())
            continue;
        tool->SetActive(slot == index);
        tool->GetModeButton()->SetMode(slot == index);
    }
}

CToolHandler* CToolManager::GetCurrentTool() const {
    if (m_nCurrentTool < 0 || m_nCurrentTool >= kToolCount)
        return nullptr;
    return m_Tools[m_nCurrentTool];
}

void CToolManager::SetTool(int index, CToolHandler* handler) {
    if (index < 0 || index >= kToolCount) {
        delete handler;
        return;
    }
    if (m_Tools[index] != handler)
        delete m_Tools[index];
    m_Tools[index] = handler;
}

CToolHandler* CToolManager::GetTool(int index) const {
    return index >= 0 && index < kToolCount ? m_Tools[index] : nullptr;
}

void SetToolButtonState(CToolHandler* handler, bool down) {
    if (handler && handler->GetModeButton())
        handler->GetModeButton()->SetMode(down);
}
