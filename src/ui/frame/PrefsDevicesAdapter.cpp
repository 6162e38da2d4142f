#include "ui/frame/PrefsDevicesAdapter.h"

#include "camera/capture/BodyAllowed.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "devices/HWInterfaceSCSIPC.h"
#include "scanner/ScannerSCSI.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/kit/RealTimeVideo.h"

#include <algorithm>
#include <cstdint>

bool CPrefsDevicesAdapter::HasCurrentDevice() { return m_pPreview && m_pPreview->HasCurrentDevice(); }

bool CPrefsDevicesAdapter::IsCameraDeviceSelected() { return m_pPreview && m_pPreview->IsCameraDeviceSelected(); }

bool CPrefsDevicesAdapter::CanUpdateCameraSystem(int& family, int& kind, int& body) {
    return m_cameraSystemTest && m_cameraSystemTest(&family, &kind, &body);
}

int CPrefsDevicesAdapter::GetCameraBodyCode() { return m_pCamera ? m_pCamera->GetBodyCode() : 99; }

bool CPrefsDevicesAdapter::IsBodySelectable(bool restrictToAdapter, int bodyCode) {
    return IsBodyAllowed(!restrictToAdapter, m_pCamera, bodyCode);
}

int CPrefsDevicesAdapter::GetDefaultCameraDelay(int bodyCode) { return CCamera::GetDefaultCameraDelay(bodyCode); }

int CPrefsDevicesAdapter::GetCameraAdapter() {
    // A camera without its command layer reports no adapter.
    return m_pCamera && m_pCamera->GetHW() ? m_pCamera->GetHW()->GetAdapter() : 0;
}

int CPrefsDevicesAdapter::GetCameraBackType() {
    return m_pCamera && m_pCamera->GetHW() ? m_pCamera->GetHW()->GetBackType() : 0;
}

void CPrefsDevicesAdapter::SetCameraBody(int bodyCode) {
    if (m_pCamera)
        m_pCamera->SetCameraBody(bodyCode);
}

bool CPrefsDevicesAdapter::DetachSimulatedCameraLink() {
    CCameraHW* hw = m_pCamera ? m_pCamera->GetHW() : nullptr;
    if (!hw || !hw->GetInterface() || !hw->GetInterface()->IsVirtual())
        return false;
    m_pDetachedLink = hw->SwapInterface(nullptr);
    return true;
}

void CPrefsDevicesAdapter::ReattachCameraLink() {
    CCameraHW* hw = m_pCamera ? m_pCamera->GetHW() : nullptr;
    if (hw && m_pDetachedLink && !hw->GetInterface())
        hw->SwapInterface(m_pDetachedLink);
    m_pDetachedLink = nullptr;
}

bool CPrefsDevicesAdapter::HasTimingPage() { return m_pScanner && m_pScanner->HasTimingPage(); }

void CPrefsDevicesAdapter::ReadIdleTimers(std::uint16_t& lightOffMinutes, std::uint16_t& powerOff) {
    if (m_pScanner)
        m_pScanner->ReadIdleTimers(lightOffMinutes, powerOff);
}

void CPrefsDevicesAdapter::ApplyDefaultOutputProfiles() {
    if (m_pPreview)
        m_pPreview->ReloadColorProfiles();
}

std::string CPrefsDevicesAdapter::GetConnectionText() {
    auto* scsi = m_pScanner ? dynamic_cast<CHWInterfaceSCSIPC*>(m_pScanner->GetInterface()) : nullptr;
    return scsi ? scsi->GetDeviceKindText() : std::string();
}

void CPrefsDevicesAdapter::ApplyPreferences() {
    if (m_pPreview)
        m_pPreview->ApplyPreferencesToDevice();
}

bool CPrefsDevicesAdapter::HasMonitorFeedback() {
    bool usable = false;
    return m_monitorFeedback && m_monitorFeedback(&usable);
}

bool CPrefsDevicesAdapter::IsMonitorFeedbackUsable() {
    bool usable = false;
    return m_monitorFeedback && m_monitorFeedback(&usable) && usable;
}

bool CPrefsDevicesAdapter::TestGammaRamp() {
    const std::unique_ptr<IGammaRampDevice> screen = m_screenRamp ? m_screenRamp() : nullptr;
    if (!screen)
        return false;
    std::uint16_t saved[IGammaRampDevice::kRampSize];
    if (!screen->ReadRamp(saved))
        return false;
    std::uint16_t copy[IGammaRampDevice::kRampSize];
    std::copy(std::begin(saved), std::end(saved), copy);
    return screen->WriteRamp(copy) && screen->WriteRamp(saved);
}
