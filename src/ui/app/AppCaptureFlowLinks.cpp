// The application's camera capture flow and the image browser: the browser's folder list is
// the flow's capture folder list while both exist.
#include "ui/app/App.h"
#include "ui/app/AppCaptureFlow.h"
#include "ui/frame/BrowserLinks.h"

void CApp::LinkBrowserToCaptureFlow() {
    if (!m_pCameraCaptureFlow)
        return;
    IIconViewerLink* viewer = GetBrowserView(false);
    if (CThumbnailHandler* list = viewer ? viewer->GetCaptureFolderList() : nullptr)
        m_pCameraCaptureFlow->LinkCaptureFolderList(list);
}

void CApp::UnlinkBrowserFromCaptureFlow() {
    if (!m_pCameraCaptureFlow)
        return;
    IIconViewerLink* viewer = GetBrowserView(false);
    if (CThumbnailHandler* list = viewer ? viewer->GetCaptureFolderList() : nullptr)
        m_pCameraCaptureFlow->UnlinkCaptureFolderList(list);
}
