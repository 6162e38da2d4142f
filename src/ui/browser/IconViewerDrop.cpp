#include "ui/browser/IconViewerDrop.h"

#include <QMimeData>
#include <QWidget>

#include "ui/browser/BrowserHelpers.h"
#include "ui/browser/DragFileBlock.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconWindow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/BrowserContext.h"

namespace {
void DropNotifyMouseReleased() {
    const CBrowserContext& context = GetBrowserContext();
    if (context.mouseReleased)
        context.mouseReleased();
    else if (IAppLink* app = GetAppLink())
        app->OnMouseReleased();
}

bool DropHasAppContext() {
    return GetBrowserContext().findBrowserWindow || GetAppLink();
}
} // namespace

QWidget* FindBrowserWindow(bool bank) {
    const CBrowserContext& context = GetBrowserContext();
    if (context.findBrowserWindow)
        return context.findBrowserWindow(bank);
    IAppLink* app = GetAppLink();
    return app ? app->GetBrowserWindow(bank) : nullptr;
}

CIconViewer* FindBrowserViewer(bool bank) {
    auto* window = dynamic_cast<CIconWindow*>(FindBrowserWindow(bank));
    return window ? window->GetViewer() : nullptr;
}

bool CIconViewerOleDropTarget::CanAccept(QWidget* window, const QMimeData* data, unsigned keyState,
                                         QPoint point) {
    (void)keyState, (void)point;
    if (!DropHasAppContext() || !window || !data)
        return false;
    if (!FindBrowserViewer(false) || !FindBrowserViewer(true))
        return false;
    return data->hasFormat(QString::fromLatin1(kBrowserDragMimeType));
}

bool CIconViewerOleDropTarget::ViewerAccepts(QWidget* window) const {
    if (window && window == FindBrowserViewer(true))
        return false;
    const CIconViewer* source = GetBrowserContext().pDragSourceViewer;
    return source && window != source;
}

bool CIconViewerOleDropTarget::OnDragEnter(QWidget* window, const QMimeData* data, unsigned keyState,
                                           QPoint globalPoint) {
    const bool base = CAppOleDropTarget::OnDragEnter(window, data, keyState, globalPoint);
    return base && ViewerAccepts(window);
}

bool CIconViewerOleDropTarget::OnDragOver(QWidget* window, const QMimeData* data, unsigned keyState,
                                          QPoint globalPoint) {
    const bool base = CAppOleDropTarget::OnDragOver(window, data, keyState, globalPoint);
    return base && ViewerAccepts(window);
}

void CIconViewerOleDropTarget::OnDragLeave(QWidget* window) {
    m_dragImage.End();
    CAppOleDropTarget::OnDragLeave(window);
}

bool CIconViewerOleDropTarget::OnDrop(QWidget* window, const QMimeData* data, QPoint point) {
    if (CanAccept(window, data, 0, point) && ViewerAccepts(window)) {
        ResetDrag(true);
        auto* viewer = dynamic_cast<CIconViewer*>(window);
        return viewer && viewer->OnDrop(data);
    }
    return CAppOleDropTarget::OnDrop(window, data, point);
}

// --- The view's side ---

void CIconViewer::RegisterDropTarget() {
    if (!m_pDropTarget)
        return;
    m_pDropTarget->Register(this, kBrowserDragMimeType);
    viewport()->setAcceptDrops(true);
}

void CIconViewer::ResetDropTarget() {
    if (m_pDropTarget)
        m_pDropTarget->ResetDrag(true);
}

bool CIconViewer::OnDrop(const QMimeData* data) {
    DropNotifyMouseReleased();
    const QString type = QString::fromLatin1(kBrowserDragMimeType);
    if (!data || !data->hasFormat(type))
        return false;
    const QByteArray block = data->data(type);
    std::vector<std::u16string> paths;
    if (!ReadDragFileBlock(reinterpret_cast<const std::uint8_t*>(block.constData()),
                           static_cast<std::size_t>(block.size()), paths))
        return false;
    const std::u16string& first = paths.front();
    if (first.empty() || IsBankMode())
        return true;
    auto* bankWindow = dynamic_cast<CIconWindow*>(FindBrowserWindow(true));
    if (!bankWindow || !bankWindow->isVisible())
        return true;
    const CBrowserContext& context = GetBrowserContext();
    if (context.browserDrop)
        context.browserDrop();
    else if (IAppLink* app = GetAppLink())
        app->NotifyBrowserDrop();
    return true;
}

void CIconViewer::ShowParentTargetBorder(bool show) {
    auto* window = dynamic_cast<CIconWindow*>(parentWidget());
    CIconWindowTargetBorder* border = window ? window->GetTargetBorder() : nullptr;
    if (!border || border->GetViewer() != this)
        return;
    if (show)
        border->ShowBorder(nullptr, true);
    else
        border->HideBorder(nullptr);
}
