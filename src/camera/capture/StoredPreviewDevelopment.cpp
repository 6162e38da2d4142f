#include "camera/capture/StoredPreviewDevelopment.h"

#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "pipeline/CameraPixelCorrection.h"

void DevelopBinnedPreview(CRawImageFile& file, const float gains[3], const std::uint16_t* binned,
                          std::uint16_t* developed, std::size_t pixels) {
    if (binned == nullptr || developed == nullptr || pixels == 0)
        return;
    CSourceInfo* source = file.GetSourceInfo();
    const CRawCaptureInfo* capture = source != nullptr ? source->GetCaptureInfo() : nullptr;
    CCameraPixelCorrection correction(capture != nullptr ? capture->m_ccdType : 0,
                                      capture != nullptr ? capture->m_modeWord : 0);
    if (capture != nullptr)
        correction.SetExposure(capture->m_gainScale);
    correction.SetGains(gains[0], gains[1], gains[2]);
    correction.Apply(binned, developed, static_cast<int>(pixels));
}
