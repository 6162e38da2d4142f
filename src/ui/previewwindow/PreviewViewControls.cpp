#include "ui/previewwindow/PreviewViewControls.h"

#include <QApplication>
#include <QWidget>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "devices/Device.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"

CPreviewWindowViewControls::CPreviewWindowViewControls(CPreviewWindow* window)
    : QObject(window), m_pWindow(window) {}

// The window sits in the main frame, so the frame is in front when the window's top level is
// the active window.
bool CPreviewWindowViewControls::IsMainFrameForeground() {
    QWidget* top = m_pWindow->window();
    return top && QApplication::activeWindow() == top;
}

void CPreviewWindowViewControls::ZoomTo100() { m_pWindow->ZoomPreviewTo100(); }

bool CPreviewWindowViewControls::GetCaptureNow() { return m_pWindow->GetCaptureNow(); }

void CPreviewWindowViewControls::SetCaptureNow(bool on) { m_pWindow->SetCaptureNow(on); }

// The capture type of the image description changed: the output controls and the frame
// combo's capture-type line follow it, and the colour temperature panel (with the exposure
// control) the current capture settings.
void CPreviewWindowViewControls::RefreshCaptureControls() {
    m_pWindow->UpdateSetupControls(true, 0);
    m_pWindow->RefreshColorTempPanel();
}

// A current device that can take a capture now: the camera connected and able to take the
// description's capture type, or the scanner idle.
bool CPreviewWindowViewControls::IsReadyToCapture() {
    return m_pWindow->GetCurrentDevice() != nullptr && m_pWindow->CanStartScan(false);
}

void CPreviewWindowViewControls::OnScanFinal() { m_pWindow->OnScanFinal(); }

void CPreviewWindowViewControls::UpdateSetupControls(int mask) { m_pWindow->UpdateSetupControls(true, mask); }

bool CPreviewWindowViewControls::HasCamera() {
    CDevice* device = m_pWindow->GetCurrentDevice();
    return device != nullptr && device->GetCamera() != nullptr;
}

bool CPreviewWindowViewControls::IsFixedOutputSize() { return m_pWindow->IsFixedOutputSize(); }

void CPreviewWindowViewControls::SetFixedOutputSize(bool on) { m_pWindow->SetFixedOutputSize(on); }

void CPreviewWindowViewControls::FillResolutionCombo() { m_pWindow->FillResolutionCombo(); }

bool CPreviewWindowViewControls::IsCompactLayout() { return m_pWindow->IsMaximisedLayout(); }

// The zoom readout shows the view's zoom whichever path draws it.
void CPreviewWindowViewControls::RefreshHiresControls() { m_pWindow->UpdateZoomLabel(); }

int CPreviewWindowViewControls::GetSelectedCameraKind() {
    return m_pWindow->IsCameraDeviceSelected() ? m_pWindow->GetCurrentCameraBackType() : -1;
}

// The black reference of the current camera, taken at once (the view shows the wait cursor).
void CPreviewWindowViewControls::TakeDiagnosticShot() {
    CCamera* camera = m_pWindow->GetCurrentCameraObject();
    if (camera == nullptr || camera->GetHW() == nullptr)
        return;
    camera->TakeBlackReference(CCamera::SProgressRange{}, camera->GetHW()->GetSerialNumber(), false, true);
}

int CPreviewWindowViewControls::GetSidePanelWidth() { return m_pWindow->GetPanelX(); }

bool CPreviewWindowViewControls::IsImageDockedToPanel() { return m_pWindow->IsPanelShown(); }

// The window follows the pointer over the view itself (its pointer filter keeps the strip's
// latch, which the pointer's leaving the view resets); the view's report adds nothing to it.
void CPreviewWindowViewControls::ShowSidePanel(bool show) { (void)show; }

// The neutral command's camera flag: the picture is a fresh capture of the connected back (a
// capture arrived and no file was opened since), so a pick also gives the camera and the
// preferences its gains. A pick on an opened file leaves the camera's white balance alone.
bool CPreviewWindowViewControls::GetCaptureCameraFlag() {
    const CAppCaptureFlow* flow = m_pWindow->GetInstalledCaptureFlow();
    return flow != nullptr && flow->IsNewShot();
}

std::uint16_t CPreviewWindowViewControls::GetCameraBodyCode() {
    const CCamera* camera = m_pWindow->GetCurrentCameraObject();
    return static_cast<std::uint16_t>(camera != nullptr ? camera->GetCameraBodyCode() : 99);
}

bool CPreviewWindowViewControls::RenderCapture(const CRect& rect, int a, int b, CImageDIB& target) {
    return m_pWindow->RenderCaptureRect(rect, a, b, target);
}
