// The capture link's lens corrections: the image data asks the flow whether the current shot
// has lens data and has the spans it reads from the shot corrected for the lens's
// illumination fall-off (the vignetting amount as strength).
#include <cstdint>
#include <memory>
#include <mutex>

#include "camera/capture/CaptureFlow.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/SourceInfo.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "imagefiles/LensInfo.h"

namespace {
// Without a colour temperature the lens is chosen for daylight, as for the preview.
constexpr std::int32_t kLinkDefaultKelvin = 5000;
// The illumination correction alone: a span holds no neighbouring rows to resample the
// lateral aberration from (the lens-corrected preview corrects that over the whole picture).
constexpr std::uint32_t kIlluminationFlag = 4;
// Image of other origin than the sensor's own mosaic.
constexpr int kRgbImageMode = 0;
} // namespace

void CCaptureFlow::ForgetLensLink() {
    std::lock_guard lock(m_lensLinkLock);
    m_lensLinkValid = false;
    m_lensLinkCorrection.reset();
    m_lensLinkInfo.reset();
}

CCorrectChromaticAberration* CCaptureFlow::LensLinkFor(std::int32_t kelvin) {
    if (m_lensLinkValid && (kelvin == 0 || kelvin == m_lensLinkKelvin))
        return m_lensLinkCorrection.get();
    if (kelvin == 0)
        kelvin = kLinkDefaultKelvin;
    m_lensLinkValid = true;
    m_lensLinkKelvin = kelvin;
    m_lensLinkCorrection.reset();
    m_lensLinkInfo.reset();
    const CSourceInfo* source = m_sourceInfoCopy.get();
    const CRawCaptureInfo* capture = source != nullptr ? source->GetCaptureInfo() : nullptr;
    if (source == nullptr || source->GetKind() != 1 || capture == nullptr)
        return nullptr;
    m_lensLinkInfo = std::make_unique<CLensInfo>(source, kelvin);
    if (m_lensLinkInfo->selected)
        m_lensLinkCorrection = std::make_unique<CCorrectChromaticAberration>(
            kRgbImageMode, capture->m_ccdType, m_lensLinkInfo.get(), kIlluminationFlag, 0, 0);
    return m_lensLinkCorrection.get();
}

bool CCaptureFlow::HasSourceInformation() {
    std::lock_guard lock(m_lensLinkLock);
    const CCorrectChromaticAberration* correction = LensLinkFor(0);
    return correction != nullptr && correction->IsEnabled();
}

bool CCaptureFlow::ApplyLensCorrections(std::uint16_t* pixels, int count, int width, int height, int x, int y,
                                        std::int32_t colorTemperature, std::int32_t vignetteAmount) {
    if (pixels == nullptr || count <= 0 || width <= 0 || height <= 0 || x < 0 || y < 0 || y >= height ||
        count > width - x)
        return false;
    std::lock_guard lock(m_lensLinkLock);
    const CCorrectChromaticAberration* correction = LensLinkFor(0);
    if (correction == nullptr || !correction->IsEnabled())
        return false;
    // The renderer's entry points choose the lens for the correction's colour temperature.
    const CSourceInfo* source = m_sourceInfoCopy.get();
    const int kelvin = colorTemperature > 0 ? colorTemperature : kLinkDefaultKelvin;
    if (count == 1)
        return ApplyIlluminationToPixel(source, pixels, width, height, x, y, kelvin, vignetteAmount);
    return ApplyIlluminationToRow(source, pixels, width, height, x, y, count, kelvin, vignetteAmount);
}
