// The application's camera capture flow and the image browser: the browser's folder list is
// the flow's capture folder list while both exist.
#include "camera/capture/ThumbnailHandler.h"
#include "ui/app/App.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/BrowserLinks.h"
#include "ui/frame/PreviewLinks.h"

namespace {
constexpr int kAppLinkCameraDeviceType = 1;
}

void CApp::LinkBrowserToCaptureFlow() {
    if (!m_pCameraCaptureFlow)
        return;
    IIconViewerLink* viewer = GetBrowserView(false);
    if (CThumbnailHandler* list = viewer ? viewer->GetCaptureFolderList() : nullptr)
        m_pCameraCaptureFlow->LinkCaptureFolderList(list, viewer->GetThumbnailList());
    LinkCardBrowserToCaptureFlow();
}

void CApp::LinkCardBrowserToCaptureFlow() {
    if (!m_pCameraCaptureFlow)
        return;
    IPreviewWindowLink* preview = GetPreviewWindow();
    IIconViewerLink* viewer = GetBrowserView(true);
    CThumbnailHandler* list = viewer ? viewer->GetCaptureFolderList() : nullptr;
    if (!preview || !list)
        return;
    const bool camera = preview->HasCameraInterface() && preview->GetCurrentDeviceType() == kAppLinkCameraDeviceType;
    m_pCameraCaptureFlow->LinkCardImageList(list, camera);
}

void CApp::ShowCameraCardInCardBrowser() {
    LinkCardBrowserToCaptureFlow();
    IIconViewerLink* viewer = GetBrowserView(true);
    CThumbnailHandler* list = viewer ? viewer->GetCaptureFolderList() : nullptr;
    if (list && list->HasCardDirectory() && list->GetCamera())
        viewer->SetBankCamera(list->GetCamera());
}

void CApp::ReleaseCameraCardInCardBrowser() {
    IIconViewerLink* viewer = GetBrowserView(true);
    if (viewer && viewer->GetCaptureFolderList())
        viewer->SetBankCamera(nullptr);
}

void CApp::UnlinkBrowserFromCaptureFlow() {
    if (!m_pCameraCaptureFlow)
        return;
    IIconViewerLink* viewer = GetBrowserView(false);
    if (CThumbnailHandler* list = viewer ? viewer->GetCaptureFolderList() : nullptr)
        m_pCameraCaptureFlow->UnlinkCaptureFolderList(list);
    IIconViewerLink* card = GetBrowserView(true);
    if (CThumbnailHandler* list = card ? card->GetCaptureFolderList() : nullptr)
        m_pCameraCaptureFlow->UnlinkCardImageList(list);
}
