#include "raw/develop/ShotImageDevelopment.h"

#include <algorithm>

#include "raw/develop/CaptureFrame.h"
#include "raw/develop/DemosaicJob.h"

namespace {

constexpr std::uint32_t kNormalizeFloor = 1000;
constexpr int kPreviewPollRows = 25;

} // namespace

void NormalizeClippedPixel(std::uint16_t* p) {
    const std::uint32_t largest = std::max({p[0], p[1], p[2]});
    if (largest <= kNormalizeFloor)
        return;
    for (int k = 0; k < 3; ++k)
        p[k] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(p[k]) * 65535u / largest);
}

void AverageHaloDisk(const std::uint16_t* source, int m, std::uint16_t* destination, int stride, int radius,
                     int columnsLeft, int columnsRight, int rowsAbove, int rowsBelow) {
    const bool weighted = m >= 2;
    std::uint64_t sum[3] = {};
    std::uint64_t count = 0;
    const int r2 = radius * radius;
    for (int dy = -std::min(radius, rowsAbove); dy <= std::min(radius, rowsBelow); ++dy) {
        const std::uint16_t* row = source + static_cast<std::ptrdiff_t>(dy) * stride;
        for (int dx = -std::min(radius, columnsLeft); dx <= std::min(radius, columnsRight); ++dx) {
            if (dx * dx + dy * dy > r2)
                continue;
            const std::uint32_t w = weighted && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1 ? 2 : 1;
            const std::uint16_t* p = row + 3 * dx;
            sum[0] += w * p[0];
            sum[1] += w * p[1];
            sum[2] += w * p[2];
            count += w;
        }
    }
    for (int k = 0; k < 3; ++k)
        destination[k] = count ? static_cast<std::uint16_t>(sum[k] / count) : source[k];
}

void MakeHalfSizePreview(const CRawShotImage& image, std::uint16_t* preview, const std::uint16_t* developed,
                         CTaskQueues* progress) {
    const int width = image.GetDevelopedWidth(0, true);
    const int height = image.GetDevelopedHeight(0, true);
    const int halfWidth = width / 2, halfHeight = height / 2;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 3;
    for (int y = 0; y < halfHeight; ++y) {
        if (y % kPreviewPollRows == 0 && IsDemosaicCancelled(progress))
            return;
        const std::uint16_t* a = developed + 2 * y * stride;
        const std::uint16_t* b = a + stride;
        std::uint16_t* out = preview + static_cast<std::ptrdiff_t>(y) * halfWidth * 3;
        for (int x = 0; x < halfWidth; ++x, a += 6, b += 6, out += 3)
            for (int k = 0; k < 3; ++k)
                out[k] = static_cast<std::uint16_t>((a[k] + a[k + 3] + b[k] + b[k + 3] + 2) / 4);
    }
}
