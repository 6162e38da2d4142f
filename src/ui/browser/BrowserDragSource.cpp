#include "ui/browser/BrowserDragSource.h"

#include <memory>

#include <QImage>

#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerDrop.h"
#include "ui/frame/BrowserContext.h"

void CBrowserDragSource::Install() {
    static CBrowserDragSource source;
    if (!BrowserDragSource())
        BrowserDragSource() = &source;
}

CIconViewer* CBrowserDragSource::ViewerOf(EView view) {
    if (view == eFirstView)
        return FindBrowserViewer(false);
    if (view == eSecondView)
        return FindBrowserViewer(true);
    return nullptr;
}

IBrowserDragSource::EView CBrowserDragSource::GetDragSourceView() {
    const CIconViewer* source = GetBrowserContext().pDragSourceViewer;
    if (!source)
        return eNoView;
    if (source == FindBrowserViewer(false))
        return eFirstView;
    if (source == FindBrowserViewer(true))
        return eSecondView;
    return eNoView;
}

QPixmap CBrowserDragSource::GetDragThumbnail(EView view) {
    CIconViewer* viewer = ViewerOf(view);
    const int item = viewer ? viewer->GetDragItem() : -1;
    if (item < 0)
        return {};
    const std::unique_ptr<QImage> picture = viewer->MakeIconImage(item);
    return picture ? QPixmap::fromImage(*picture) : QPixmap();
}

QWidget* CBrowserDragSource::GetViewWindow(EView view) {
    return ViewerOf(view);
}

bool CBrowserDragSource::DropOnFirstView(const QMimeData* data) {
    CIconViewer* viewer = ViewerOf(eFirstView);
    return viewer && viewer->OnDrop(data);
}

bool CBrowserDragSource::OpenSelectedImage() {
    CIconViewer* viewer = ViewerOf(eSecondView);
    if (!viewer || !viewer->GetThumbnailHandler())
        return false;
    viewer->OpenSelectedImage(false);
    return true;
}

bool CBrowserDragSource::TakeDragHotSpot(EView view, QPoint& hotSpot) {
    CIconViewer* viewer = ViewerOf(view);
    return viewer && viewer->TakeDragHotSpot(hotSpot);
}
