#include "ui/preview/DetailWindowLinks.h"

#include <cstdlib>

#include <QCursor>
#include <QScrollBar>

#include "ui/frame/ToolManager.h"
#include "ui/preview/DetailWindow.h"
#include "ui/preview/Preview.h"

// --- the preview side of the views' host ---

CImageData* CPreviewDetailHost::GetImageData() {
    return m_pPreview ? m_pPreview->GetImageData() : nullptr;
}

int CPreviewDetailHost::GetPickerSize() {
    return m_pPreview ? m_pPreview->GetDrawSettings().pickerSize : 0;
}

bool CPreviewDetailHost::IsHiresActive() {
    return m_pPreview && m_pPreview->IsHiresActive();
}

void CPreviewDetailHost::GetReducedImageSize(int& width, int& height) {
    width = height = 0;
    if (m_pPreview)
        m_pPreview->GetReducedImageSize(width, height);
}

float CPreviewDetailHost::GetCameraPreviewScale() {
    return m_pPreview ? m_pPreview->GetCameraPreviewScale() : 1.0f;
}

int CPreviewDetailHost::GetOffscreenWidth() {
    const int width = m_pPreview ? m_pPreview->GetImageDIB().GetWidth() : 0;
    return width > 0 ? width : 0x7FFFFFFF;
}

CImageDIB* CPreviewDetailHost::GetDragPreviewImage(QSize& size) {
    size = QSize();
    if (!m_pPreview || m_pPreview->IsHiresActive())
        return nullptr;
    CImageDIB& picture = m_pPreview->GetImageDIB();
    if (picture.GetWidth() <= 0 || picture.GetHeight() == 0)
        return nullptr;
    size = QSize(picture.GetWidth(), std::abs(picture.GetHeight()));
    return &picture;
}

void CPreviewDetailHost::RedrawPreview() {
    if (m_pPreview)
        m_pPreview->viewport()->update();
}

bool CPreviewDetailHost::PreviewHasImage() {
    return m_pPreview && m_pPreview->ShowsImage();
}

QPoint CPreviewDetailHost::GetPreviewScrollPos() {
    return m_pPreview ? m_pPreview->GetScrollPosition() : QPoint();
}

QSize CPreviewDetailHost::GetPreviewClientSize() {
    return m_pPreview ? m_pPreview->viewport()->size() : QSize();
}

QSize CPreviewDetailHost::GetPreviewScrollSize() {
    return m_pPreview ? m_pPreview->GetTotalSize() : QSize();
}

void CPreviewDetailHost::ScrollPreviewTo(QPoint position) {
    if (!m_pPreview)
        return;
    m_pPreview->horizontalScrollBar()->setValue(position.x());
    m_pPreview->verticalScrollBar()->setValue(position.y());
}

bool CPreviewDetailHost::PlaceDetailView(int x, int y, int dx, int dy) {
    return m_pPreview && m_pPreview->PlaceDetailView(x, y, dx, dy);
}

void CPreviewDetailHost::ShowPixelInfo(const std::array<std::uint16_t, 3>& colour) {
    if (!m_pPreview)
        return;
    const QPoint at = m_pPreview->viewport()->mapFromGlobal(QCursor::pos());
    m_pPreview->ShowPixelInfo(colour.data(), at.x(), at.y());
}

int CPreviewDetailHost::GetCurrentToolSlot() {
    CToolManager* tools = m_pPreview ? m_pPreview->GetToolManager() : nullptr;
    return tools && tools->GetCurrentTool() ? tools->GetCurrentIndex() : -1;
}

bool CPreviewDetailHost::IsPreviewPickActive() {
    return GetCurrentToolSlot() == CToolManager::kPreviewPickTool;
}

// --- the detail window as the preview's neighbour ---

bool CDetailWindowNeighbour::IsWindowVisible() {
    return m_window.isVisible();
}

bool CDetailWindowNeighbour::HasView() {
    return m_window.GetViewCount() > 0;
}

void CDetailWindowNeighbour::KillUpdate(std::uint32_t timeoutMs) {
    m_window.KillUpdate(timeoutMs, false, nullptr);
}

void CDetailWindowNeighbour::UpdateFeedbackAll(int first, int view, int mode) {
    m_window.UpdateFeedbackAll(first, view, mode);
}

void CDetailWindowNeighbour::UpdateCorrected_TS(int first, int flag) {
    m_window.UpdateCorrected_TS(first != 0, flag != 0);
}

void CDetailWindowNeighbour::StopAllViews() {
    m_window.StopAllViews();
}

void CDetailWindowNeighbour::InvalidateCentreLimits() {
    m_window.InvalidateCentreLimits();
}

bool CDetailWindowNeighbour::IsPreviewPickPicking() {
    return m_window.IsPreviewPickActive();
}

bool CDetailWindowNeighbour::EndPreviewPick() {
    const bool picking = IsPreviewPickPicking();
    m_window.DeactivatePickTool(true);
    return picking;
}

void CDetailWindowNeighbour::PausePickTool() {
    m_window.DeactivatePickTool(true);
}

void CDetailWindowNeighbour::ActivatePickTool(bool selectFirst) {
    m_window.ActivatePickTool(selectFirst);
}

// --- the links ---

CDetailWindowLinks::~CDetailWindowLinks() {
    if (!m_pPreview || !m_pNeighbour)
        return;
    CPreviewNeighbours neighbours = m_pPreview->GetNeighbours();
    if (neighbours.detailWindow == m_pNeighbour.get()) {
        neighbours.detailWindow = nullptr;
        m_pPreview->SetNeighbours(neighbours);
    }
}

void CDetailWindowLinks::Attach(TDetailWindow& window) {
    setParent(&window);
    m_pNeighbour = std::make_unique<CDetailWindowNeighbour>(window);
    if (!m_pPreview)
        return;
    CPreviewNeighbours neighbours = m_pPreview->GetNeighbours();
    neighbours.detailWindow = m_pNeighbour.get();
    m_pPreview->SetNeighbours(neighbours);
}
