#include "ui/previewwindow/PreviewCameraStatus.h"

#include "camera/capture/Camera.h"
#include "camera/capture/CameraPC.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/commands/CameraHW.h"

bool CCameraStatusOfCamera::HasBack() {
    return m_camera && m_camera->GetHW();
}

bool CCameraStatusOfCamera::IsBackConnected() {
    return HasBack() && m_camera->GetHW()->IsConnected() != nullptr;
}

int CCameraStatusOfCamera::GetBackType() {
    return HasBack() ? m_camera->GetHW()->GetBackType() : -1;
}

// The body the back is used on (the camera's body code, which the firmware package checks
// too), not the back's own model code: a back's model codes never name a body.
int CCameraStatusOfCamera::GetCameraModelCode() {
    return IsBackConnected() ? m_camera->GetCameraBodyCode() : 99;
}

int CCameraStatusOfCamera::GetCaptureState(bool refresh) {
    return m_camera ? m_camera->GetCaptureState(refresh) : kCaptureNoBack;
}

bool CCameraStatusOfCamera::IsBusy() {
    return m_camera && m_camera->IsBusy();
}

bool CCameraStatusOfCamera::ReconnectTransport() {
    auto* camera = dynamic_cast<CCameraPC*>(m_camera);
    return camera && camera->ReconnectIOCTL();
}

bool CCameraStatusOfCamera::SupportsCaptureType(int captureType) {
    // The desktop camera answers for a virtual back too; its own check has the check flag set.
    if (auto* camera = dynamic_cast<CCameraPC*>(m_camera))
        return camera->IsColorModeSupported(captureType);
    return m_camera && m_camera->CanCapture(captureType, true);
}

int CCameraStatusOfCamera::PollCaptureStatus() {
    if (m_flow != nullptr && m_camera != nullptr && m_flow->GetCamera() == m_camera)
        return m_flow->PollCamera();
    return m_camera ? m_camera->PollCaptureState() : 8;
}

void CCameraStatusOfCamera::StopHostShooting() {
    if (m_camera)
        m_camera->StopHostShooting();
}

bool CCameraStatusOfCamera::SetRemoteCapture(bool on, RemoteCaptureCallback callback, void* userData) {
    if (!m_camera || !m_camera->SetRemoteCapture(on, on ? callback : nullptr, on ? userData : nullptr))
        return false;
    m_remote = on;
    return true;
}

bool CCameraStatusOfCamera::DeliverQueuedRemoteCapture() {
    return m_camera && m_camera->DeliverNextRemoteCapture();
}

int CCameraStatusOfCamera::GetQueuedCaptureCount() {
    return m_camera ? m_camera->GetFetchedCaptureCount() : 0;
}

int CCameraStatusOfCamera::WriteCaptureModePage(bool) {
    // The command layer writes the capture page with every capture setting; a back without
    // one does not take the page at all.
    return HasBack() ? 0 : -3;
}
