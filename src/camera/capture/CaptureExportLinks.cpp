#include "camera/capture/CaptureExportLinks.h"

#include <cmath>

#include "camera/capture/Camera.h"
#include "camera/capture/CaptureDevelopment.h"
#include "camera/capture/CaptureFlow.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/ColorTempConversion.h"

bool CCaptureExportCamera::DevelopCaptureToStream(CStream* output, CRawImageFile* raw, CProgress* progress,
                                                  const CDevelopRecord& record) {
    CCamera* camera = m_flow != nullptr ? m_flow->GetCamera() : nullptr;
    if (camera == nullptr || m_development == nullptr || raw == nullptr || output == nullptr)
        return false;
    SCropDevelopRequest request;
    request.camera = camera;
    request.progress = progress;
    request.crop = CXRect(record.left, record.top, record.right, record.bottom);
    for (int c = 0; c < 3; ++c)
        request.colour[c] = record.gains[c];
    // The record's EV is the correction's exposure factor (1.0: none), not a number of stops.
    request.factor = ExposureFactorOf(record.ev);
    // The colour model is the correction's method override; the record carries no film
    // curve, so the correction keeps its own.
    request.valueA = record.colorModel;
    request.filterStrength = record.noiseFilterBias;
    request.bandValue = static_cast<std::int16_t>(record.lensCorrection);
    request.developValue = record.vignetteAmount;
    return DevelopCaptureCrop(output, raw, request, *m_development);
}

void CCaptureExportCamera::GetWhiteBalanceGains(std::int32_t kelvin, double tint, std::int32_t captureMode,
                                                std::int32_t, float gains[3]) {
    gains[0] = gains[1] = gains[2] = 1.0f;
    CCamera* camera = m_flow != nullptr ? m_flow->GetCamera() : nullptr;
    if (camera == nullptr || kelvin <= 0)
        return;
    double converted[3] = {1.0, 1.0, 1.0};
    ColorTempToGainsForCamera(camera->GetSensorType(), captureMode, kelvin,
                              ConvertTintToDuv(static_cast<std::int32_t>(std::lround(tint))), converted);
    for (int c = 0; c < 3; ++c)
        if (std::isfinite(converted[c]) && converted[c] > 0.0)
            gains[c] = static_cast<float>(converted[c]);
}

std::int32_t CCaptureExportCamera::GetCaptureColorModel(CRawImageFile* raw) {
    // The colour model a capture records in its source information (5 without a capture
    // record there).
    const CSourceInfo* source = raw != nullptr ? raw->GetSourceInfo() : nullptr;
    return source != nullptr ? source->GetCaptureIdentity() : 5;
}
