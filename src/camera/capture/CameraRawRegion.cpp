// A region of a capture file developed for a detail view: the crop development in one piece.
#include <cmath>

#include "camera/capture/Camera.h"
#include "camera/capture/CaptureDevelopment.h"
#include "core/XRect.h"

namespace {

// The development into 16-bit RGB values, three a pixel.
constexpr int kRgb16Mode = 2;

} // namespace

bool CCamera::DevelopRawRegion(CCropDevelopment& development, std::uint16_t* memory, CRawImageFile* raw,
                               int mode, std::int32_t /*colorNoiseRadius: no colour-noise step here*/,
                               std::int32_t filmCurve, std::int16_t noiseFilterBias,
                               std::int32_t lensCorrection, std::int32_t vignetteAmount, const CXRect& region,
                               const float gains[3], double ev) {
    // An empty region would stand for the whole capture in a crop request: refuse it here, as
    // the caller's memory holds only the region.
    if (memory == nullptr || raw == nullptr || gains == nullptr || mode != kRgb16Mode || region.IsEmpty() ||
        !std::isfinite(ev))
        return false;
    SCropDevelopRequest request;
    request.camera = this;
    request.crop = region;
    for (int c = 0; c < 3; ++c)
        request.colour[c] = gains[c];
    request.factor = ExposureFactorOf(ev);
    // The film curve is the correction's film curve type; no colour model is handed here, so
    // the correction's method stays the preference's.
    request.valueB = filmCurve;
    request.filterStrength = noiseFilterBias;
    request.bandValue = static_cast<std::int16_t>(lensCorrection);
    request.developValue = vignetteAmount;
    return DevelopCaptureCropSingle(memory, raw, request, development);
}
