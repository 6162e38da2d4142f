#include "ui/previewwindow/PreviewWindowDropLinks.h"

#include <QGuiApplication>

#include "camera/capture/ThumbnailHandler.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/frame/DragNDropImage.h"
#include "ui/preview/Preview.h"

namespace {

// The capture folder's thumbnail list of the installed capture flow (the browser's list the
// shots land in); null while no capture flow or no list is there.
CThumbnailHandler* CaptureList(const CPreviewWindow& window) {
    CAppCaptureFlow* flow = window.GetInstalledCaptureFlow();
    return flow ? flow->GetThumbnailHandler() : nullptr;
}

} // namespace

bool CPreviewWindow::CDropLinks::HasCaptureFolder() {
    return m_window.m_pCaptureFlow && (m_window.m_pImageList || CaptureList(m_window));
}

int CPreviewWindow::CDropLinks::FindImageIndex(const CFileSpec& spec) {
    if (m_window.m_pImageList)
        return m_window.m_pImageList->FindImageIndex(spec);
    CThumbnailHandler* list = CaptureList(m_window);
    return list ? list->FindImageIndex(spec, false) : -1;
}

bool CPreviewWindow::CDropLinks::RunDropDialog(bool overlayPreset, bool& open) {
    if (m_window.m_runDropDialog)
        return m_window.m_runDropDialog(overlayPreset, open);
    // The dialog's second entry is the overlay; its first opens the file through the list.
    bool overlayChosenLast = overlayPreset;
    return AskDroppedImageChoice(&m_window, overlayChosenLast, open);
}

bool CPreviewWindow::CDropLinks::OpenCurrentImage(const CFileSpec& spec) {
    const int index = FindImageIndex(spec);
    if (index < 0)
        return false;
    return m_window.ShowFile(spec, static_cast<std::int16_t>(index), false);
}

void CPreviewWindow::CDropLinks::LoadLiveVideoOverlay(const std::u16string& path) {
    IAppLink* app = GetAppLink();
    if (auto* video = app ? dynamic_cast<ILiveVideoWindowLink*>(app->GetToolWindow(EToolWindow::eLiveVideo)) : nullptr)
        video->LoadViewOverlay(path);
}

bool CPreviewWindow::CDropLinks::IsShiftDown() {
    if (m_window.m_isShiftHeld)
        return m_window.m_isShiftHeld();
    return (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) != 0;
}
