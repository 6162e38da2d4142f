#include "ui/previewwindow/PreviewCameraInterface.h"

#include <algorithm>

#include "camera/capture/BackUpdateAfterConnect.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CameraPC.h"
#include "camera/capture/CaptureWindowSide.h"
#include "camera/commands/CameraHW.h"
#include "color/ICMColorManager.h"
#include "devices/BackModelName.h"
#include "pipeline/ImageDataPC.h"
#include "ui/frame/AppLink.h"

CPreviewCameraInterface::CPreviewCameraInterface(std::unique_ptr<CCamera> camera)
    : CPreviewCameraInterface(std::move(camera), nullptr) {}

CPreviewCameraInterface::CPreviewCameraInterface(std::unique_ptr<CCamera> camera,
                                                 std::unique_ptr<ICaptureWindowSide> windows)
    : m_windows(std::move(windows)), m_camera(std::move(camera)) {}

CPreviewCameraInterface::~CPreviewCameraInterface() = default;

IDeviceCamera* CPreviewCameraInterface::GetDeviceCamera() {
    return m_camera.get();
}

void CPreviewCameraInterface::Shutdown() {
    if (m_camera && m_camera->GetHW() && m_camera->GetHW()->IsInterfaceConnected())
        m_camera->Connect(nullptr, false);
}

void CPreviewCameraInterface::SetImageData(CImageData*) {
    // The camera reaches the image data through the capture flow that works with it.
}

void CPreviewCameraInterface::UpdateBackAfterConnect(CProgress* progress) {
    if (m_camera)
        ::UpdateBackAfterConnect(*m_camera, progress);
}

void CPreviewCameraInterface::SendExposureTime(std::int32_t time) {
    if (m_camera)
        m_camera->SetExposureTime(static_cast<std::uint32_t>(time));
}

void CPreviewCameraInterface::StoreExposureTime(std::int32_t time) {
    SendExposureTime(time);
}

void CPreviewCameraInterface::SetAperture(int aperture) {
    if (m_camera)
        m_camera->SetAperture(static_cast<std::uint32_t>(aperture));
}

void CPreviewCameraInterface::SetGains(float red, float green, float blue) {
    if (m_camera)
        m_camera->SetNeutral(red, green, blue);
}

void CPreviewCameraInterface::SetFlashDelay(std::int32_t delay) {
    if (m_camera && m_camera->GetHW())
        m_camera->GetHW()->SetShotDelay(static_cast<std::uint32_t>(std::max<std::int32_t>(delay, 0)) * 1000);
}

void CPreviewCameraInterface::SetCameraBody(std::int32_t code) {
    if (m_camera)
        m_camera->SetCameraBody(code);
}

void CPreviewCameraInterface::SetCameraDelay(std::int16_t delay) {
    if (m_camera)
        m_camera->SetCameraDelay(delay);
}

int CPreviewCameraInterface::GetBackHardwareState() {
    CCameraHW* hw = m_camera ? m_camera->GetHW() : nullptr;
    if (!hw || hw->IsConnected() == nullptr || hw->RefreshStatus(1, 0, nullptr) != 0)
        return -1;
    return hw->GetBackState();
}

bool CPreviewCameraInterface::CanCapture(int captureType, bool check) {
    return m_camera && m_camera->CanCapture(captureType, check);
}

bool CPreviewCameraInterface::GetBackSerial(std::string& serial) {
    serial.clear();
    CCameraHW* hw = m_camera ? m_camera->GetHW() : nullptr;
    if (!hw || hw->IsConnected() == nullptr)
        return false;
    std::string version, type, revision;
    int sensor = 0;
    return m_camera->GetBackInfoTexts(serial, version, type, revision, sensor) && !serial.empty();
}

bool CPreviewCameraInterface::GetControllerTexts(std::string& serial, std::string& revision) {
    serial.clear();
    revision.clear();
    CCameraHW* hw = m_camera ? m_camera->GetHW() : nullptr;
    if (!hw || hw->IsConnected() == nullptr)
        return false;
    std::string third;
    return m_camera->GetBackVersionTexts(revision, serial, third) && !serial.empty();
}

long CPreviewCameraInterface::GetCameraSerialNumber() {
    CCameraHW* hw = m_camera ? m_camera->GetHW() : nullptr;
    return hw && hw->IsConnected() != nullptr ? static_cast<long>(hw->GetSerialNumber()) : -1;
}

bool CPreviewCameraInterface::GetSerialText(std::string& text) {
    text.clear();
    CCameraHW* hw = m_camera ? m_camera->GetHW() : nullptr;
    return hw && hw->GetSerialText(text);
}

void CPreviewCameraInterface::GetIdentityRecords(std::string& back, std::string& controller) {
    back.clear();
    controller.clear();
    CCameraHW* hw = m_camera ? m_camera->GetHW() : nullptr;
    if (!hw || hw->IsConnected() == nullptr)
        return;
    controller = std::to_string(hw->GetControllerType()) + '_' + std::to_string(hw->GetFirmwareVersion());
    if (const CCameraHW::SBackInfo* info = hw->GetBackInfo())
        back = std::to_string(info->serialNumber) + '_' + std::to_string(hw->GetCCDSerialNumber());
}

std::string CPreviewCameraInterface::GetBackModelName() {
    CCameraHW* hw = m_camera ? m_camera->GetHW() : nullptr;
    if (!hw || hw->IsConnected() == nullptr)
        return {};
    return ::GetBackModelName(hw->GetModelCode(), 0);
}

bool CPreviewCameraInterface::IsUnsupportedBack() {
    return m_camera && m_camera->GetHW() && m_camera->GetHW()->IsUnsupportedBack();
}

std::unique_ptr<IPreviewCameraInterface> MakeDesktopCameraInterface() {
    IAppLink* app = GetAppLink();
    std::unique_ptr<ICaptureWindowSide> windows = app != nullptr ? app->MakeCaptureWindowSide() : nullptr;
    // The camera of the application's current image: made with its image data, it takes the
    // capture preferences at once.
    CImageData* data = app != nullptr ? app->GetImageData() : nullptr;
    auto camera = std::make_unique<CCameraPC>(nullptr, windows.get(), nullptr, data);
    // The back registers its colour device (the factory profile its shots are described by)
    // with the application's colour manager, which its pictures are shown and saved through.
    if (app != nullptr)
        camera->SetColorManager(app->GetColorManager());
    return std::make_unique<CPreviewCameraInterface>(std::move(camera), std::move(windows));
}
