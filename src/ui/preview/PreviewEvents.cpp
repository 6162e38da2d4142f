// The preview's timers (the pick-tool timer, which is also the ghost-rectangle timer, and the
// delayed update), the reset of its buffer handler, its size handling and the mouse leaving
// the view.
#include <QApplication>
#include <QCursor>
#include <QTimer>

#include "core/AppState.h"
#include "ui/frame/ToolManager.h"
#include "ui/preview/BufferHandler.h"
#include "ui/preview/Preview.h"

namespace {

constexpr int kPickTimerId = 1111;

} // namespace

void CPreview::RestartGhostRectTimer(int delay) {
    if (!IsAppQuitting() && m_pPreviewWindow)
        StartPickTimer(delay);
}

void CPreview::ResetBufferHandler(bool full) {
    if (m_pBufferHandler)
        m_pBufferHandler->Reset(full);
}

void CPreview::StartPickTimer(int elapse) {
    if (IsClosing())
        return;
    if (m_pPickTimer)
        m_pPickTimer->stop();
    const bool pick = m_pToolManager && m_pToolManager->GetCurrentIndex() == CToolManager::kPreviewPickTool;
    m_bDetailPickActive = pick;
    m_bPickTimerPending = pick;
    m_nPickTimerId = -1;
    if (!pick || elapse == -1)
        return;
    if (!m_pPickTimer) {
        m_pPickTimer = new QTimer(this);
        m_pPickTimer->setSingleShot(true);
        connect(m_pPickTimer, &QTimer::timeout, this, [this] { OnTimer(kPickTimerId); });
    }
    m_nPickTimerId = kPickTimerId;
    m_pPickTimer->start(elapse);
}

void CPreview::ResetPendingPick() {
    if (m_pPickTimer)
        m_pPickTimer->stop();
    m_nPickTimerId = -1;
    m_bDetailPickActive = false;
    m_bPickTimerPending = false;
}

void CPreview::OnTimer(int id) {
    if (id == -1)
        return;
    if (id == m_nUpdateTimerId) {
        m_nUpdateTimerId = -1;
        Update(0, false, 0);
    } else if (id == m_nPickTimerId) {
        if (m_pPickTimer)
            m_pPickTimer->stop();
        m_nPickTimerId = -1;
        if (m_bPickTimerPending) {
            m_bPickTimerPending = false;
            EndDetailPickPause();
            if (CToolHandler* tool = m_pToolManager ? m_pToolManager->GetCurrentTool() : nullptr)
                tool->OnSetCursor(this, false);
        }
    }
}

void CPreview::EndDetailPickPause() {
    if (!m_bDetailPickActive)
        return;
    if (m_neighbours.detailWindow)
        m_neighbours.detailWindow->ActivatePickTool(false);
    m_bDetailPickActive = false;
}

void CPreview::OnSize() {
    if (IsClosing() || !m_pPreviewWindow || (GetStateWord() & kStateSuspendRenders) || m_bZoomInProgress)
        return;
    UpdateNavigator(0, 0);
}

void CPreview::OnExitSizeMove() {
    if (m_bFitPending)
        return;
    SetScrollSizes(m_rcImage.Width(), m_rcImage.Height());
    UpdateNavigator(0, 0);
}

void CPreview::leaveEvent(QEvent* event) {
    QAbstractScrollArea::leaveEvent(event);
    if (!m_pToolManager || m_pToolManager->GetCurrentIndex() != CToolManager::kPreviewPickTool)
        return;
    if (CToolHandler* tool = m_pToolManager->GetCurrentTool())
        tool->OnMouseLeave(0, viewport()->mapFromGlobal(QCursor::pos()) + GetScrollPosition());
}
