// The capture flow's poll of the camera: the queue's tick, then the reaction to the back's
// capture state.
#include "camera/capture/ActiveCapture.h"
#include "camera/capture/BackUpdateAfterConnect.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/ThumbnailHandler.h"
#include "camera/commands/CameraHW.h"
#include "pipeline/ImageData.h"
#include "settings/ImageDescription.h"
#include "settings/Preferences.h"

int CCaptureFlow::PollCamera() {
    OnCaptureTick();
    if (m_camera == nullptr)
        return kPollNoCamera;
    const int status = m_camera->PollCaptureState();
    CCameraHW* hw = m_camera->GetHW();
    CProgress* progress = m_imageData != nullptr ? m_imageData->GetProgress() : nullptr;
    // The body the preferences are set to, else the camera's own.
    const std::int32_t bodyCode = m_preferences != nullptr ? m_preferences->GetCameraType() : m_camera->GetCameraBodyCode();
    switch (status) {
    case 0:
    case 11:
        m_previewUpdateCount = 0;
        m_cameraReady = true;
        break;
    case 1:
        // Pictures wait in the back: ready again unless a shot is still being taken.
        if (m_currentCapture == nullptr || m_currentCapture->GetState() == CActiveCapture::kStateStarted) {
            m_cameraReady = true;
            if (CImageDescription* description = m_imageData != nullptr ? m_imageData->GetDescription() : nullptr)
                description->m_captureType = 0;
        }
        break;
    case 2:
        // A black shot is needed before the next capture: the reference shots the
        // calibration mode asks for are taken now (the camera's capture mode is 2).
        m_camera->PrepareCalibrationShot(progress);
        break;
    case 3:
        // A back that is new or not yet prepared: its device is selected again and the back
        // brought into use (each phase of the update runs once per connection, and the poll
        // answers 3 only until the back is prepared), then the body as for 9.
        SelectCurrentDeviceAgain();
        UpdateBackAfterConnect(*m_camera, progress);
        m_camera->SetCameraBody(bodyCode);
        break;
    case 9:
        m_camera->SetCameraBody(bodyCode);
        break;
    case 5:
    case 8:
        m_cameraReady = false;
        break;
    case 15:
    case 16:
        if (m_cardImageList != nullptr && hw != nullptr) {
            m_cardImageList->SetCardDirectory(hw->GetImageDirectory());
            m_cardImageList->RefreshView();
        }
        break;
    default:
        break;
    }
    return status;
}
