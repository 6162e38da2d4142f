#include "ui/previewwindow/PreviewNeutralHost.h"

#include "camera/capture/Camera.h"
#include "pipeline/ImageData.h"
#include "pipeline/ColorTempConversion.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

// Every correction window's controls.
constexpr int kAllSetupWindows = 0x3F;

} // namespace

CPreviewWindowNeutralHost::CPreviewWindowNeutralHost(CPreviewWindow* window) : QObject(window), m_pWindow(window) {}

bool CPreviewWindowNeutralHost::CanNeutralize() {
    IAppLink* app = GetAppLink();
    return !IsAppClosing() && app && app->GetMainFrame() && m_pWindow->IsCameraMode();
}

CImageCorrection* CPreviewWindowNeutralHost::GetCorrection() {
    CImageData* data = m_pWindow->GetImageData();
    return data ? data->GetCorrection() : nullptr;
}

bool CPreviewWindowNeutralHost::AreGainsApplied() {
    const CImageData* data = m_pWindow->GetImageData();
    return data == nullptr || data->AreGainsApplied();
}

bool CPreviewWindowNeutralHost::GetCurrentFileNeutral(float gains[3]) {
    ICaptureFlowLink* flow = m_pWindow->GetCaptureFlow();
    return flow && flow->GetCurrentFileNeutral(gains);
}

void CPreviewWindowNeutralHost::SetCameraGain(const float gains[3], float previous[3]) {
    m_pWindow->SetCameraGain(gains, previous);
}

bool CPreviewWindowNeutralHost::HasColorTempConverter() {
    ICaptureFlowLink* flow = m_pWindow->GetCaptureFlow();
    return flow && flow->GetColorTempConversion();
}

void CPreviewWindowNeutralHost::GainsToColorTemp(const double gains[3], std::int32_t& kelvin, double& tint) {
    ICaptureFlowLink* flow = m_pWindow->GetCaptureFlow();
    const CColorTempConversion* conversion = flow ? flow->GetColorTempConversion() : nullptr;
    if (!conversion)
        return;
    // As the colour temperature panel reads a file's neutral: snapped, the distance as tint.
    conversion->GainsToColorTemp(gains, true, &kelvin, &tint);
}

void CPreviewWindowNeutralHost::GetPreferenceGains(float gains[3]) {
    gains[0] = gains[1] = gains[2] = 1.0f;
    if (const CPreferencesPC* preferences = GetAppPreferences())
        preferences->GetCameraGains(gains[0], gains[1], gains[2]);
}

void CPreviewWindowNeutralHost::SetPreferenceGains(const float gains[3]) {
    if (CPreferencesPC* preferences = GetAppPreferences())
        preferences->SetCameraGains(gains[0], gains[1], gains[2]);
}

void CPreviewWindowNeutralHost::SetCameraNeutral(const float gains[3]) {
    if (CCamera* camera = m_pWindow->GetCurrentCameraObject())
        camera->SetNeutral(gains[0], gains[1], gains[2]);
}

void CPreviewWindowNeutralHost::UpdateSetupControls() {
    m_pWindow->UpdateSetupControls(true, kAllSetupWindows);
}
