#include "ui/preview/DetailWindowPickHost.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QGuiApplication>

#include "pipeline/ImageData.h"
#include "scanner/ScannerTIFF.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/preview/DetailWindow.h"

QWidget* CDetailWindowPickHost::GetPreviewWidget() {
    IPreviewViewLink* view = m_window.GetView();
    return view ? qobject_cast<QWidget*>(view->GetLinkObject()) : nullptr;
}

QWidget* CDetailWindowPickHost::GetPreviewClient() {
    QWidget* preview = GetPreviewWidget();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(preview))
        return area->viewport();
    return preview;
}

bool CDetailWindowPickHost::IsAppClosing() {
    return m_window.IsClosing();
}

bool CDetailWindowPickHost::HasPreview() {
    return m_window.HasPreviewWindow() && GetPreviewWidget() != nullptr;
}

bool CDetailWindowPickHost::PreviewHasImage() {
    return m_window.PreviewHasImage();
}

CRect CDetailWindowPickHost::GetPreviewImageRect() {
    return m_window.GetPreviewImageRect();
}

QPoint CDetailWindowPickHost::GetScrollPosition() {
    return m_window.GetPreviewScrollPos();
}

CRect CDetailWindowPickHost::GetClientRect() {
    const QSize size = m_window.GetPreviewClientSize();
    return CRect(0, 0, size.width(), size.height());
}

CRect CDetailWindowPickHost::GetVisibleImageArea() {
    const CRect image = GetPreviewImageRect();
    const QPoint scroll = GetScrollPosition();
    const QRect shown = QRect(-scroll.x(), -scroll.y(), image.Width(), image.Height()) & GetClientRect().ToQRect();
    return shown.isEmpty() ? CRect() : CRect(shown);
}

bool CDetailWindowPickHost::IsCursorOverPreviewImage() {
    return m_window.IsCursorOverImage();
}

QPoint CDetailWindowPickHost::GetCursorPosition() {
    QWidget* client = GetPreviewClient();
    return client ? client->mapFromGlobal(QCursor::pos()) : QPoint();
}

bool CDetailWindowPickHost::IsPreviewBusy() {
    IPreviewViewLink* view = m_window.GetView();
    return view && view->IsRendering();
}

bool CDetailWindowPickHost::IsAppIdle() {
    return IsAppUIIdle();
}

bool CDetailWindowPickHost::IsAltHeld() {
    return (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0;
}

// A scanner preview: the image data reads from a source other than the file scanner, the
// preview holds an image and the window is not in camera mode.
bool CDetailWindowPickHost::IsShowingScannerPreview() {
    return m_window.IsScannerImage();
}

CRect CDetailWindowPickHost::DetailRectAt(QPoint point) {
    CRect rect;
    m_window.GetSelectedRegionRect(point, rect);
    return rect;
}

void CDetailWindowPickHost::UnlockAllViews() {
    for (int index = 0; index < m_window.GetViews(); ++index) {
        TDetailView* view = m_window.GetView(index);
        if (!view || !view->IsLocked())
            continue;
        m_window.SetLockButtonChecked(index, false);
        m_window.SetLockButtonIcon(index, kDetailUnlockedIcon);
        view->UpdateLockState(false, false);
    }
}

bool CDetailWindowPickHost::IsSelectedViewMovable() {
    TDetailView* view = m_window.GetSelectedView();
    return view && !view->IsLocked();
}

void CDetailWindowPickHost::CentreSelectedViewAt(double fx, double fy) {
    if (TDetailView* view = m_window.GetSelectedView())
        view->SetCentre(fx, fy);
}

void CDetailWindowPickHost::PlaceViews(bool all) {
    m_window.SyncViewsToSelected(all);
}

void CDetailWindowPickHost::DeselectAll() {
    m_window.DeselectAllViews();
}

void CDetailWindowPickHost::EndPreviewPick() {
    m_window.EndPreviewPick();
}

void CDetailWindowPickHost::FocusPreview() {
    if (QWidget* preview = GetPreviewWidget())
        preview->setFocus();
}

void CDetailWindowPickHost::FocusDetailWindow() {
    m_window.setFocus();
}
