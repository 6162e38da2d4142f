// The lens-corrected preview of a camera file: the preview corrected for the distortion of
// the shot's lens, kept beside the plain one in the image data's second preview store.
#include <cstddef>
#include <cstdint>

#include "camera/capture/CaptureFlow.h"
#include "imagefiles/RawImageFile.h"
#include "pipeline/ImageData.h"
#include "raw/corrections/CorrectChromaticAberration.h"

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
        // The capture's own correction: the file's lens at daylight, for its camera type;
        // nothing when no lens is selected for the shot.
        const std::size_t samples = static_cast<std::size_t>(count) * 3;
        for (std::size_t i = 0; i < samples; ++i)
            store[i] = static_cast<std::uint16_t>(pixels[i] >> shift);
        corrected = CorrectCaptureRgbImage(store, width, height, raw);
    }
    m_imageData->SetAlternateValid(corrected);
    return corrected;
}
