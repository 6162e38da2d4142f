// The preview window's view of the current device: the camera, camera or scanner mode,
// usability, the device status of the status bar, and the capture flow it drives.
#include <QString>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "devices/Device.h"
#include "devices/DeviceLayers.h"
#include "devices/DeviceManagerPC.h"
#include "devices/HWInterface.h"
#include "scanner/Scanner.h"
#include "ui/frame/AppCaptureFlow.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ImagingCounter.h"
#include "ui/frame/MainFrame.h"
#include "ui/frame/SetupsCombo.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/previewwindow/PreviewCaptureFlow.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowParts.h"

namespace {

// Status codes of the status bar.
constexpr int kStatusNone = 0;
constexpr int kStatusCameraOnline = 3;
constexpr int kStatusControllerNotFound = 4;
constexpr int kStatusScannerOffline = 5;
constexpr int kStatusVirtualCamera = 6;
constexpr int kStatusScannerOnline = 7;
constexpr int kStatusControllerOnline = 8;
// Scanners on buses below this one are reached directly.
constexpr int kFirstIndirectBus = 9;

bool CoreNameIsVirtual(const std::string& name) {
    return name.find("VIRTUAL") != std::string::npos;
}

} // namespace

std::atomic<int>& CPreviewWindow::m_nImaging = GetImagingCounter();

IDeviceCamera* CPreviewWindow::GetCurrentCamera() const {
    CDevice* device = GetCurrentDevice();
    return device ? device->GetCamera() : nullptr;
}

bool CPreviewWindow::IsCameraMode() {
    if (m_pCaptureFlow) {
        const int kind = m_pCaptureFlow->GetFileKind();
        if (kind == kCaptureFileScan)
            return false;
        if (kind == kCaptureFileCamera)
            return true;
    }
    return IsCameraDeviceSelected();
}

bool CPreviewWindow::IsDeviceUsable(const CDevice* device, bool allowVirtual) const {
    if (!device || !device->GetInterface())
        return false;
    if (allowVirtual)
        return true;
    return !CoreNameIsVirtual(device->GetName()) && !device->GetInterface()->IsVirtual();
}

bool CPreviewWindow::IsCurrentDeviceUsable() const {
    return m_pDeviceManager && IsDeviceUsable(GetCurrentDevice(), true);
}

int CPreviewWindow::ComputeDeviceStatus(QString& text, int shownCode) {
    text.clear();
    CDevice* device = GetCurrentDevice();
    if (!device)
        return kStatusNone;
    const bool camera = IsCameraDeviceSelected();
    // A device whose name says it is virtual; one on a virtual interface is told apart below.
    if (!CDevice::IsUsable(device, true))
        return camera ? kStatusVirtualCamera : kStatusScannerOnline;
    if (camera) {
        int code = kStatusNone;
        switch (m_CaptureState) {
        case 0: {
            if (CDevice::IsVirtual(device)) {
                code = kStatusVirtualCamera;
                break;
            }
            std::string back, controller;
            if (m_pCamera)
                m_pCamera->GetIdentityRecords(back, controller);
            code = !back.empty() && !controller.empty() ? kStatusCameraOnline
                   : !controller.empty()                ? kStatusControllerOnline
                                                        : kStatusNone;
            break;
        }
        case 1: case 2: case 3: case 4: case 6: case 7: case 11: case 13: case 14:
            code = shownCode;
            break;
        case 5:
            code = kStatusControllerOnline;
            break;
        case 8:
            code = kStatusControllerNotFound;
            break;
        default:
            break;
        }
        if (code == kStatusCameraOnline && m_pCamera)
            text = QString::fromStdString(m_pCamera->GetBackModelName());
        return code;
    }
    CHWInterface* hwInterface = device->GetInterface();
    if (hwInterface && hwInterface->GetDeviceID().GetBus() < kFirstIndirectBus)
        return kStatusScannerOnline;
    const int code = m_CaptureState == 8 ? kStatusNone : kStatusScannerOffline;
    if (code == kStatusScannerOffline && m_CaptureState == 0)
        if (IDeviceScanner* scanner = device->GetScanner()) {
            auto* model = dynamic_cast<CScanner*>(scanner);
            text = QString::fromStdString(scanner->GetScannerModelName(model ? model->GetModel() : 0));
        }
    return code;
}

void CPreviewWindow::UpdateDeviceStatus(bool force) {
    IAppLink* app = GetAppLink();
    CMainFrame* frame = app ? app->GetMainFrame() : nullptr;
    if (!m_pDeviceManager || !frame || IsAppQuitting())
        return;
    QString text;
    const int code = ComputeDeviceStatus(text, frame->GetDeviceStatus());
    frame->ShowDeviceStatus(force, code, text);
}

ICaptureFlowLink* CPreviewWindow::GetCaptureFlow() {
    IAppLink* app = GetAppLink();
    return app != nullptr ? app->GetCameraCaptureFlow() : nullptr;
}

IPreviewCaptureFlow* CPreviewWindow::GetPreviewCaptureFlow() {
    if (!m_pCaptureFlow)
        m_pCaptureFlow = std::make_shared<CPreviewScanFlow>(*this);
    return m_pCaptureFlow.get();
}

void CPreviewWindow::SetCaptureFlow(std::unique_ptr<IPreviewCaptureFlow> flow) {
    // The setup handler the window made reads the flow's settings: it moves to the new flow
    // before the old one goes.
    const bool renewHandler = m_pOwnSetupHandler != nullptr;
    if (renewHandler)
        ReleaseOwnSetupHandler();
    m_pCaptureFlow = std::move(flow);
    if (renewHandler && !::GetSetupHandler()) {
        ::CreateSetupHandler(dynamic_cast<CCaptureFlow*>(m_pCaptureFlow.get()));
        m_pOwnSetupHandler = ::GetSetupHandler();
        if (!m_pSetupHandler)
            m_pSetupHandler = m_pOwnSetupHandler;
        if (IAppLink* app = GetAppLink())
            app->RefreshCurrentSetupId();
    }
}

std::function<void()> CPreviewWindow::GetLoopEventSignal() {
    return [this] { m_scanEvent.store(true); };
}

void CPreviewWindow::ReportNoDevice() {
    if (!AreMessageBoxesSuppressed())
        ShowInfo(ResourceQString("No device found!.", 41691));
    UpdateDeviceStatus(false);
}

