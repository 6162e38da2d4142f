// The lens-corrected preview of a camera file: the preview corrected for the distortion of
// the shot's lens, kept beside the plain one in the image data's second preview store.
#include <cstddef>
#include <cstdint>

#include "camera/capture/CaptureFlow.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageData.h"
#include "raw/corrections/CorrectChromaticAberration.h"
#include "imagefiles/LensInfo.h"

namespace {
// The lens is chosen for daylight, as the capture flow's development does.
constexpr int kPreviewLensKelvin = 5000;
} // namespace

bool CCaptureFlow::LensCorrectPreview(CRawImageFile* raw, const std::uint16_t* pixels, std::int32_t width,
                                      std::int32_t height, int shift) {
    if (m_imageData == nullptr)
        return false;
    bool corrected = false;
    std::uint16_t* store = m_imageData->GetAlternatePixels();
    const std::uint64_t count = static_cast<std::uint64_t>(width > 0 ? width : 0) * (height > 0 ? height : 0);
    // A preview larger than the store is not corrected: half a preview would be shown.
    if (raw != nullptr && pixels != nullptr && store != nullptr && count != 0 &&
        count <= CImageData::kAlternatePixels) {
        CLensInfo lens(raw, kPreviewLensKelvin);
        if (lens.selected) {
            const std::size_t samples = static_cast<std::size_t>(count) * 3;
            for (std::size_t i = 0; i < samples; ++i)
                store[i] = static_cast<std::uint16_t>(pixels[i] >> shift);
            corrected = CorrectRgbImageDistortion(&lens, store, width, height, raw->GetCaptureInfoRevision());
        }
    }
    m_imageData->SetAlternateValid(corrected);
    return corrected;
}
