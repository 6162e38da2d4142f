#include <algorithm>
#include <cstddef>

#include "raw/develop/CaptureFrame.h"
#include "raw/develop/DemosaicJob.h"
#include "raw/develop/ShotImageDevelopment.h"

namespace {

constexpr int kPreviewPollRows = 25;

} // namespace

void MakeHalfSizePreview(const CRawShotImage& image, std::uint16_t* preview, const std::uint16_t* developed,
                         CTaskQueues* progress) {
    MakeHalfSizePreview(image.GetDevelopedWidth(0, true), image.GetDevelopedHeight(0, true), preview, developed,
                        progress);
}

void MakeHalfSizePreview(std::int32_t width, std::int32_t height, std::uint16_t* preview,
                         const std::uint16_t* developed, CTaskQueues* progress) {
    const int halfWidth = std::max(width, 0) / 2, halfHeight = std::max(height, 0) / 2;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
    for (int y = 0; y < halfHeight; ++y) {
        if (y % kPreviewPollRows == 0 && IsDemosaicCancelled(progress))
            return;
        const std::uint16_t* a = developed + 2 * y * stride;
        const std::uint16_t* b = a + stride;
        std::uint16_t* out = preview + static_cast<std::ptrdiff_t>(y) * halfWidth * 3;
        for (int x = 0; x < halfWidth; ++x, a += 6, b += 6, out += 3)
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<std::uint16_t>((std::uint32_t{a[k]} + a[k + 3] + b[k] + b[k + 3] + 2) / 4);
    }
}
