// Files dropped on the preview: the drag feedback through the view's drop target, the
// private-format drop from the image browser, and the choice between opening a raw scan
// file of the capture folder and laying a file over the preview.
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QString>

#include "core/PathHelpers.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/AppOleDropTarget.h"
#include "ui/frame/DropFileList.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewDrops.h"

namespace {

// Sets a flag for a scope and puts the old value back on every way out.
class CFlagRestorer {
public:
    explicit CFlagRestorer(bool& flag) : m_flag(flag), m_saved(flag) {}
    ~CFlagRestorer() { m_flag = m_saved; }
    CFlagRestorer(const CFlagRestorer&) = delete;
    CFlagRestorer& operator=(const CFlagRestorer&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

} // namespace

bool& CPreview::DropChoice() {
    static bool overlay = false;
    return overlay;
}

void CPreview::RegisterDropTarget() {
    if (m_bDropTargetRegistered)
        return;
    m_DropTarget = std::make_unique<CAppOleDropTarget>();
    m_DropTarget->Register(this, GetAppClipboardMimeType());
    m_DropTarget->m_pPreviewWindow = this;
    m_DropTarget->m_openDroppedFile = [this](const std::u16string& path) { return OpenDroppedFile(path); };
    m_DropTarget->m_previewDrop = [this](const QMimeData* data) { return OnDrop(data); };
    m_DropTarget->m_isQuitting = [this] { return IsClosing(); };
    m_bDropTargetRegistered = true;
}

void CPreview::ResetDropTarget() {
    if (m_DropTarget)
        m_DropTarget->ResetDrag(true);
}

void CPreview::dragEnterEvent(QDragEnterEvent* event) {
    const QPoint global = viewport()->mapToGlobal(event->position().toPoint());
    if (m_DropTarget && m_DropTarget->OnDragEnter(this, event->mimeData(),
                                                  ModifierFlags(event->modifiers(), event->buttons()), global)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CPreview::dragMoveEvent(QDragMoveEvent* event) {
    const QPoint global = viewport()->mapToGlobal(event->position().toPoint());
    if (m_DropTarget && m_DropTarget->OnDragOver(this, event->mimeData(),
                                                 ModifierFlags(event->modifiers(), event->buttons()), global)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CPreview::dragLeaveEvent(QDragLeaveEvent* event) {
    if (m_DropTarget)
        m_DropTarget->OnDragLeave(this);
    event->accept();
}

void CPreview::dropEvent(QDropEvent* event) {
    if (m_DropTarget && m_DropTarget->OnDrop(this, event->mimeData(), event->position().toPoint())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool CPreview::OnDrop(const QMimeData* data) {
    if (!data || !m_DropTarget)
        return false;
    const QString format = QString::fromStdString(m_DropTarget->m_clipboardFormat);
    if (!data->hasFormat(format))
        return false;
    const QByteArray block = data->data(format);
    if (block.isEmpty())
        return false;
    const std::vector<std::u16string> names = ReadPrivateFormatNames(
        reinterpret_cast<const std::uint8_t*>(block.constData()), static_cast<std::size_t>(block.size()));
    if (!names.empty() && OpenDroppedFile(names.front()))
        viewport()->update();
    return true;
}

bool CPreview::OpenDroppedFile(const std::u16string& path) {
    IAppLink* app = GetAppLink();
    if (!app || IsClosing())
        return false;
    app->OnMouseReleased();
    if (!IsAppUIIdle())
        return false;
    const CFlagRestorer keepRawAsOverlay(m_bDropRawAsOverlay);
    const std::u16string name = QString::fromStdU16String(ExpandShortPath(path)).toLower().toStdU16String();
    bool& overlayChoice = DropChoice();
    bool opened = false;
    if (name.find(u".ruv") != std::u16string::npos && !m_bDropRawAsOverlay) {
        if (m_pDropLinks && m_pDropLinks->HasCaptureFolder()) {
            CFileSpec spec;
            SetFileSpecFromPath(path, spec);
            if (m_pDropLinks->FindImageIndex(spec) < 0) {
                overlayChoice = true;
            } else {
                bool open = !overlayChoice;
                if (!m_pDropLinks->IsShiftDown()) {
                    if (!m_pDropLinks->RunDropDialog(overlayChoice, open))
                        return false;
                    overlayChoice = !open;
                }
                if (open)
                    opened = m_pDropLinks->OpenCurrentImage(spec);
            }
        }
    } else {
        overlayChoice = true;
    }
    if (!overlayChoice)
        return opened;
    const bool loaded = LoadOverlayImage(path, true);
    if (loaded && m_pDropLinks)
        m_pDropLinks->LoadLiveVideoOverlay(path);
    return loaded;
}
