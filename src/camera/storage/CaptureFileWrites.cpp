#include "camera/storage/CaptureFileWrites.h"

#include <algorithm>
#include <cstring>

#include "imagefiles/RawImageFile.h"

namespace {

// Samples converted to big-endian per write of the image data; the caller's image stays as
// it was.
constexpr std::uint32_t kAppendChunkSamples = 32 * 1024;

void PutNative16(std::uint8_t* at, std::uint16_t value) {
    std::memcpy(at, &value, sizeof value);
}

} // namespace

int MakeThumbnail300(const std::uint16_t* image, std::uint8_t* thumbnail, int width, int height) {
    if (image == nullptr || thumbnail == nullptr || width <= 0 || height <= 0)
        return 0;
    int outWidth = width;
    int outHeight = height;
    if (width > 300 || height > 300) {
        if (width >= height) {
            outWidth = 300;
            outHeight = static_cast<int>(std::int64_t(height) * 300 / width);
        } else {
            outHeight = 300;
            outWidth = static_cast<int>(std::int64_t(width) * 300 / height);
        }
        outWidth = std::max(outWidth, 1);
        outHeight = std::max(outHeight, 1);
    }
    PutNative16(thumbnail, 1);
    PutNative16(thumbnail + 2, static_cast<std::uint16_t>(outWidth));
    PutNative16(thumbnail + 4, static_cast<std::uint16_t>(outHeight));
    std::uint8_t* out = thumbnail + kCaptureThumbnailHeader;
    const int firstColumn = width / (2 * outWidth);
    const int firstRow = height / (2 * outHeight);
    for (int y = 0; y < outHeight; ++y) {
        const int row = firstRow + static_cast<int>(std::int64_t(y) * height / outHeight);
        const std::uint16_t* line = image + std::size_t(row) * std::size_t(width) * 3;
        for (int x = 0; x < outWidth; ++x) {
            const int column = firstColumn + static_cast<int>(std::int64_t(x) * width / outWidth);
            const std::uint16_t* pixel = line + std::size_t(column) * 3;
            out[0] = static_cast<std::uint8_t>(pixel[0] / 257);
            out[1] = static_cast<std::uint8_t>(pixel[1] / 257);
            out[2] = static_cast<std::uint8_t>(pixel[2] / 257);
            out += 3;
        }
    }
    return static_cast<int>(kCaptureThumbnailHeader) + 3 * outWidth * outHeight;
}

bool AppendImageData16(std::uint32_t total, CRawImageFile* file, const std::uint16_t* image, std::uint32_t& cursor,
                       std::uint32_t requested) {
    if (file == nullptr || image == nullptr)
        return false;
    const std::uint32_t left = cursor < total ? total - cursor : 0;
    const std::uint32_t n = std::min(left, requested);
    std::uint16_t staging[kAppendChunkSamples];
    const std::uint16_t* from = image + cursor / 2;
    std::uint32_t samples = n / 2;
    bool first = cursor == 0;
    bool written = true;
    while (samples > 0 && written) {
        const std::uint32_t count = std::min(samples, kAppendChunkSamples);
        for (std::uint32_t i = 0; i < count; ++i)
            staging[i] = static_cast<std::uint16_t>((from[i] >> 8) | (from[i] << 8));
        written = file->WriteImageLines(staging, count * 2, first) == 0;
        first = false;
        from += count;
        samples -= count;
    }
    cursor += n;
    return written && n == left;
}
