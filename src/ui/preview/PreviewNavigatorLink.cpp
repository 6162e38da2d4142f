#include "ui/preview/PreviewNavigatorLink.h"

#include <QScrollBar>

#include "ui/preview/Preview.h"

CPreviewNavigatorLink::CPreviewNavigatorLink(CPreview* preview) : m_pPreview(preview) {}

CPreviewNavigatorLink::~CPreviewNavigatorLink() {
    if (CNavigator* navigator = GetNavigator())
        navigator->ForgetView(this);
}

void CPreviewNavigatorLink::UpdateNavigator(const CImageDIB& image, const CRect& visible, int mode, int value) {
    CNavigator* navigator = GetNavigator();
    CPreview* preview = m_pPreview;
    if (!navigator || !preview)
        return;
    // The navigator only reads the picture.
    navigator->SetPreviewBitmap(const_cast<CImageDIB*>(&image), this);
    IPreviewWindowLink* window = preview->GetPreviewWindow();
    QWidget* parent = window && window->GetWindow() ? window->GetWindow() : preview->window();
    const QPoint position = parent ? parent->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    navigator->Update(parent, position, preview->GetImageRectCopy(), visible, mode != 0, value != 0);
}

QObject* CPreviewNavigatorLink::GetLinkObject() {
    return m_pPreview.data();
}

bool CPreviewNavigatorLink::HasImage() {
    return m_pPreview && m_pPreview->ShowsImage();
}

QPoint CPreviewNavigatorLink::GetScrollPosition() {
    return m_pPreview ? m_pPreview->GetScrollPosition() : QPoint(0, 0);
}

QSize CPreviewNavigatorLink::GetClientSize() {
    return m_pPreview ? m_pPreview->GetClientSize() : QSize(0, 0);
}

QSize CPreviewNavigatorLink::GetTotalSize() {
    return m_pPreview ? m_pPreview->GetTotalSize() : QSize(0, 0);
}

void CPreviewNavigatorLink::CancelDetailPick() {
    if (m_pPreview)
        m_pPreview->CancelDetailPick();
}

void CPreviewNavigatorLink::ScrollTo(QPoint position) {
    if (!m_pPreview)
        return;
    m_pPreview->horizontalScrollBar()->setValue(position.x());
    m_pPreview->verticalScrollBar()->setValue(position.y());
}

void CPreviewNavigatorLink::UpdateNavigator(bool force, bool show) {
    if (m_pPreview)
        m_pPreview->UpdateNavigator(force ? 1 : 0, show ? 1 : 0);
}
