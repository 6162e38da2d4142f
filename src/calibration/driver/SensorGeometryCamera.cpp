// The sensor geometry of the camera's connected back.
#include "calibration/driver/SensorGeometryCamera.h"

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "raw/develop/CaptureFrame.h"

void BuildSensorGeometry(SensorGeometry* geometry, const CCamera& camera) {
    const CCameraHW* hw = camera.GetHW();
    const CCaptureFrame* frame = camera.GetCaptureFrame();
    SensorFrameLayout layout;
    if (frame) {
        layout = {frame->GetWidth(),      frame->GetHeight(),    frame->GetLeftMargin(),
                  frame->GetRightMargin(), frame->GetTopMargin(), frame->GetBottomMargin()};
    }
    const int ccdType = hw ? hw->GetCCDType() : 2;
    // The type-4 and type-6 tables differ between the later body (back type 7) and the others.
    const bool laterBody = hw && hw->GetBackType() == kBackLater;
    BuildSensorGeometryForType(geometry, ccdType, laterBody, hw ? hw->GetImageWidth() : 0, layout);
}
