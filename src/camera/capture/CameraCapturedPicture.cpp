// CCamera::ReportCapturedPicture: a picture that the capture flow loaded itself (not through
// the shot sequence) is reported like a shot: the target is kept, the frame's preview sink is
// set up over the picture's own region at a step that fits the sensor, and the capture flow
// is told.
#include <cstdint>

#include "camera/capture/Camera.h"
#include "camera/capture/PictureGeometry.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/HardwarePreview.h"

std::int32_t CCamera::CapturedPicturePreviewStep(std::int32_t width, std::int32_t height, std::int32_t stored) {
    if (height == 2060)
        return 4;
    if (width >= 5000)
        return 10;
    if (height >= 5440)
        return 8;
    if (height >= 2500)
        return 6;
    return stored;
}

int CCamera::ReportCapturedPicture(const CFileSpec& target) {
    m_captureTarget = target;
    m_captureInfo.m_state = 1;
    m_shotState = 0;
    if (const SPictureGeometry* geometry = m_captureInfo.m_geometry; geometry != nullptr) {
        if (geometry->shotsPerPicture <= 1)
            AllocateImageBuffer();
        if (m_captureFrame != nullptr) {
            SPreviewRequest request;
            request.callback = m_captureFrame->GetPreviewCallback();
            const SPreviewSink& sink = m_captureFrame->GetPreviewSink();
            request.step = m_previewStep > 0 ? m_previewStep : sink.step;
            request.top = sink.top;
            request.left = sink.left;
            request.bottom = sink.bottom;
            request.right = sink.right;
            const std::int32_t step = CapturedPicturePreviewStep(geometry->width, geometry->height, -1);
            if (step > 0) {
                // The picture's own region and the sensor's step.
                request.step = step;
                request.top = geometry->topCrop;
                request.left = geometry->leftCrop;
                request.bottom = geometry->height - geometry->bottomCrop;
                request.right = geometry->width - geometry->rightCrop;
            }
            SetPreviewSink(*m_captureFrame, request);
        }
    }
    ReportShot(false, false);
    m_shotState = 5;
    return 0;
}
