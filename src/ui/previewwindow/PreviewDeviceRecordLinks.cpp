// What the application's device record, about box and service menu ask of the preview window:
// the current device, the identification of the scanner and the camera back, and the
// diagnostic windows.
#include "devices/Device.h"
#include "devices/DeviceManagerPC.h"
#include "ui/frame/RemoteServerWindow.h"
#include "ui/preview/DetailWindow.h"
#include "ui/kit/ImageDIB.h"
#include "ui/preview/OffScreenParamWindow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowParts.h"

namespace {
// The scanner number when the scanner does not report one.
constexpr int kRecordNoScannerNumber = 255;
} // namespace

CDevice* CPreviewWindow::GetCurrentDevice() {
    return m_pDeviceManager ? m_pDeviceManager->GetCurrentDevice() : nullptr;
}

bool CPreviewWindow::IsCameraVirtual() {
    CDevice* device = GetCurrentDevice();
    return device && device->GetType() == kDeviceTypeCamera && IsCurrentDeviceVirtual();
}

int CPreviewWindow::GetScannerIdentification(std::string& text) {
    CDevice* device = GetCurrentDevice();
    text.clear();
    if (device && device->GetType() == kDeviceTypeScanner)
        text = device->GetName().empty() ? device->GetModelName() : device->GetName();
    return kRecordNoScannerNumber;
}

bool CPreviewWindow::GetBackSerial(std::string& serial) {
    serial.clear();
    return m_pCamera && IsCameraDeviceSelected() && m_pCamera->GetBackSerial(serial);
}

bool CPreviewWindow::GetControllerTexts(std::string& serial, std::string& revision) {
    serial.clear();
    revision.clear();
    return m_pCamera && IsCameraDeviceSelected() && m_pCamera->GetControllerTexts(serial, revision);
}

long CPreviewWindow::GetCameraSerialNumber() {
    return m_pCamera && IsCameraDeviceSelected() ? m_pCamera->GetCameraSerialNumber() : -1;
}

void CPreviewWindow::ShowOffscreenParameterWindow(bool show) {
    ShowOffScreenParamWindow(show);
    // From now on every picture's size change refreshes the window while it shows.
    SetOffScreenParamRefresher([] { RefreshOffScreenParamWindow(); });
}

bool CPreviewWindow::IsOffscreenParameterWindowVisible() {
    const COffScreenParamWindow* window = GetOffScreenParamWindow();
    return window && window->isVisible();
}

void CPreviewWindow::DestroyOffscreenParameterWindow() {
    DestroyOffScreenParamWindow();
}

void CPreviewWindow::ShowDetailMenuButton() {
    if (TDetailWindow* detail = TDetailWindow::GetProcessDetailWindow())
        detail->ShowOptionsButton(true);
}

bool CPreviewWindow::EnsureRemoteControlDialog() {
    return GetTQRPServerDlg() != nullptr;
}

bool CPreviewWindow::IsRemoteControlDialogVisible() {
    IRemoteServerWindow* server = GetExistingTQRPServerDlg();
    return server && server->GetWindow()->isVisible();
}

void CPreviewWindow::ShowRemoteControlDialog(bool show) {
    if (GetExistingTQRPServerDlg())
        ShowTQRPServerDlg(show);
}

void CPreviewWindow::RestoreRemoteControlDialog() {
    if (IRemoteServerWindow* server = GetExistingTQRPServerDlg())
        server->RestoreWindowState();
}
