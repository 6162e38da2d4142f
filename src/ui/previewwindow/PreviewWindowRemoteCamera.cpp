// The services the remote control reads and sets the camera setup through: capture type,
// shutter, aperture and ISO (the exposure window's combos), the value lists, the back's
// identity and clock, and the lens value. Each works only in camera mode; outside it the
// getters give neutral values and the setters fail with the camera-mode text.
#include <cstdio>

#include <QComboBox>
#include <QSignalBlocker>

#include "camera/capture/BackUpdateAfterConnect.h"
#include "camera/capture/Camera.h"
#include "camera/capture/RemoteCameraSetup.h"
#include "camera/commands/CameraHW.h"
#include "core/DateTime.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"
#include "devices/Device.h"
#include "devices/HWInterface.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowFactory.h"
#include "ui/frame/ToolWindowLinks.h"
#include "ui/previewwindow/PreviewCameraStatus.h"
#include "ui/previewwindow/PreviewWindow.h"
#include "ui/previewwindow/PreviewWindowParts.h"

namespace {

constexpr float kRemoteNeutralIso = 50.0f;
const char* const kRemoteCaptureTypeEnglish[4] = {"Single shot", "Four shot", "Sixteen shot", "Live video"};
constexpr unsigned kRemoteCaptureTypeText[4] = {41475, 41476, 41477, 41474};

std::u16string RemoteNotCameraMode() {
    return LoadResourceText("Vantrel is not in camera mode!.", 41836);
}

IExposureWindowLink* RemoteExposureWindow() {
    IAppLink* app = GetAppLink();
    CToolWindow* window = app ? app->GetToolWindow(EToolWindow::eExposure) : nullptr;
    return dynamic_cast<IExposureWindowLink*>(window);
}

} // namespace

CCamera* CPreviewWindow::GetCurrentCameraObject() {
    return dynamic_cast<CCamera*>(GetCurrentCamera());
}

bool CPreviewWindow::IsLiveVideoSupported() {
    const CCamera* camera = GetCurrentCameraObject();
    return camera != nullptr && camera->SupportsLiveVideo() && camera->GetRawReadout() != nullptr;
}

int CPreviewWindow::GetRemoteCaptureType() {
    CImageData* data = GetImageData();
    const CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!IsCameraMode() || !description)
        return 0;
    const int type = static_cast<int>(description->m_captureType);
    return type == 0 && m_bLiveVideoSelected ? kRemoteLiveVideoType : type;
}

int CPreviewWindow::GetRemoteShutter() {
    IExposureWindowLink* exposure = IsCameraMode() ? RemoteExposureWindow() : nullptr;
    return exposure ? exposure->GetShutterValue() : 0;
}

int CPreviewWindow::GetRemoteAperture() {
    IExposureWindowLink* exposure = IsCameraMode() ? RemoteExposureWindow() : nullptr;
    return exposure ? exposure->GetApertureValue() : 0;
}

float CPreviewWindow::GetRemoteISO() {
    IExposureWindowLink* exposure = IsCameraMode() ? RemoteExposureWindow() : nullptr;
    return exposure ? exposure->GetISOValue() : kRemoteNeutralIso;
}

void CPreviewWindow::ListRemoteCaptureTypes(std::vector<std::string>& list) {
    list.clear();
    for (int type = 0; type <= kRemoteLiveVideoType; ++type) {
        if (!CameraSupportsCaptureType(type))
            continue;
        const std::u16string text = LoadResourceText(kRemoteCaptureTypeEnglish[type], kRemoteCaptureTypeText[type]);
        list.push_back(std::to_string(type) + "!" + QString::fromStdU16String(text).toStdString());
    }
}

void CPreviewWindow::ListRemoteShutters(std::vector<std::string>& list) {
    list.clear();
    if (IExposureWindowLink* exposure = IsCameraMode() ? RemoteExposureWindow() : nullptr)
        exposure->GetShutterList(list);
}

void CPreviewWindow::ListRemoteApertures(std::vector<std::string>& list) {
    list.clear();
    if (IExposureWindowLink* exposure = IsCameraMode() ? RemoteExposureWindow() : nullptr)
        exposure->GetApertureList(list);
}

void CPreviewWindow::ListRemoteISOs(std::vector<std::string>& list) {
    list.clear();
    if (IExposureWindowLink* exposure = IsCameraMode() ? RemoteExposureWindow() : nullptr)
        exposure->GetISOList(list);
}

std::vector<std::string> CPreviewWindow::GetCaptureTypeList() {
    std::vector<std::string> list;
    ListRemoteCaptureTypes(list);
    return list;
}

std::vector<std::string> CPreviewWindow::GetApertureList() {
    std::vector<std::string> list;
    ListRemoteApertures(list);
    return list;
}

std::vector<std::string> CPreviewWindow::GetShutterList() {
    std::vector<std::string> list;
    ListRemoteShutters(list);
    return list;
}

std::vector<std::string> CPreviewWindow::GetIsoList() {
    std::vector<std::string> list;
    ListRemoteISOs(list);
    return list;
}

void CPreviewWindow::GetRemoteCameraIdentity(std::string& serial, std::string& dateTime) {
    serial.clear();
    dateTime.clear();
    if (!IsCameraMode() || !GetImageData() || !GetCurrentCamera())
        return;
    if (m_pCamera && m_pCamera->GetSerialText(serial) && serial.size() > 255)
        serial.resize(255);
    CDateTime clock;
    bool read = false;
    if (m_readCameraClock) {
        read = m_readCameraClock(clock);
    } else if (CCamera* camera = GetCurrentCameraObject()) {
        clock = GetBackDateTime(*camera);
        read = true;
    }
    if (read)
        dateTime = FormatRemoteCameraClock(clock);
}

void CPreviewWindow::SetRemoteCameraClock(const std::string& text) {
    if (!IsCameraMode() || !GetImageData() || !GetCurrentCamera() || text.empty())
        return;
    CDateTime clock;
    std::string why;
    if (!ParseRemoteCameraClock(text, clock, why)) {
        TraceLog(eTracePreviewWindow, "SetRemoteCameraClock: \"%.64s\" not set: %s\n", text.c_str(), why.c_str());
        return;
    }
    if (m_writeCameraClock)
        m_writeCameraClock(clock);
    else if (CCamera* camera = GetCurrentCameraObject())
        SetBackDateTime(*camera, clock);
}

int CPreviewWindow::GetRemoteLensValue() {
    CCamera* camera = IsCameraMode() ? GetCurrentCameraObject() : nullptr;
    CCameraHW* hw = camera ? camera->GetHW() : nullptr;
    if (!hw)
        return 0;
    CCameraHW::SBodyExposure body;
    if (!hw->GetBodyExposureInfo(body))
        return 0;
    // The seventh 32-bit word of the body record.
    return static_cast<int>(body.furtherValues[0]);
}

bool CPreviewWindow::CameraSupportsCaptureType(int type) {
    if (!IsCameraMode() || !GetImageData() || !GetCurrentCamera())
        return false;
    CDevice* device = GetCurrentDevice();
    CHWInterface* hw = device ? device->GetInterface() : nullptr;
    if (!hw || hw->IsVirtual())
        return true;
    IPreviewCameraStatus* status = GetCameraStatus();
    return status && status->SupportsCaptureType(type);
}

int CPreviewWindow::SetRemoteCaptureType(int type, std::u16string& error) {
    CImageData* data = GetImageData();
    CImageDescription* description = data ? data->GetDescription() : nullptr;
    if (!IsCameraMode() || !description) {
        error = RemoteNotCameraMode();
        return 1;
    }
    auto* combo = dynamic_cast<QComboBox*>(GetControl(kFrameFormatCombo));
    const int selection = combo ? combo->currentIndex() : -1;
    const SRemoteCaptureTypeStep step =
        DecideRemoteCaptureType(type, static_cast<int>(description->m_captureType), m_bLiveVideoSelected, selection);
    if (step.action == SRemoteCaptureTypeStep::eNothing)
        return 0;
    const int wanted = step.liveVideo ? kRemoteLiveVideoType : step.type;
    if (step.action == SRemoteCaptureTypeStep::eRefuse || !CameraSupportsCaptureType(wanted)) {
        error = LoadResourceText("Unsupported image capture type.!", 41840);
        return 1;
    }
    m_bLiveVideoSelected = step.liveVideo;
    description->m_captureType = static_cast<std::uint32_t>(step.type);
    if (combo) {
        // The refill keeps the combo's line and takes the type from it: the line of the new
        // type goes in first.
        const int line = step.liveVideo ? 0 : step.type + 1;
        {
            const QSignalBlocker quiet(combo);
            if (line < combo->count())
                combo->setCurrentIndex(line);
        }
        FillCaptureTypeCombo(combo, false);
    }
    return 0;
}

namespace {

// The common road of the exposure setters.
template <class Current, class Apply>
int RemoteExposureSet(CPreviewWindow& window, std::u16string& error, const char* english, unsigned id,
                      Current current, Apply apply) {
    error = RemoteNotCameraMode();
    CImageData* data = window.GetImageData();
    if (!window.IsCameraMode() || !data || !data->GetDescription())
        return 1;
    if (current())
        return 0;
    IExposureWindowLink* exposure = RemoteExposureWindow();
    if (!exposure)
        return 1;
    const int result = apply(*exposure);
    if (result == 0) {
        error.clear();
        return 0;
    }
    error = LoadResourceText(english, id);
    return result;
}

} // namespace

int CPreviewWindow::SetRemoteShutter(int value, std::u16string& error) {
    return RemoteExposureSet(
        *this, error, "Unsupported exposure value!.", 41841, [&] { return GetRemoteShutter() == value; },
        [&](IExposureWindowLink& exposure) { return exposure.SetShutterValue(value); });
}

int CPreviewWindow::SetRemoteAperture(int value, std::u16string& error) {
    return RemoteExposureSet(
        *this, error, "Unsupported aperture value!.", 41842, [&] { return GetRemoteAperture() == value; },
        [&](IExposureWindowLink& exposure) { return exposure.SetApertureValue(value); });
}

int CPreviewWindow::SetRemoteISO(float value, std::u16string& error) {
    // The exposure window compares with its current value itself.
    return RemoteExposureSet(
        *this, error, "Unsupported ISO value!.", 41843, [] { return false; },
        [&](IExposureWindowLink& exposure) { return exposure.SetISOValue(value); });
}
