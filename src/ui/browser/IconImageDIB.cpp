#include "ui/browser/IconImageDIB.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <bit>
#include <cstring>

namespace {
// c x 100/255, rounded, for every byte value.
const std::array<std::uint8_t, 256>& DimTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(std::lround(static_cast<double>(c) * 0.3921568691730499));
        return t;
    }();
    return table;
}

// The picture's pixels are stored one 32-bit word at a time in this machine's byte order.
static_assert(std::endian::native == std::endian::little);

std::uint32_t PackPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return std::uint32_t(blue) | std::uint32_t(green) << 8 | std::uint32_t(red) << 16;
}

// Pixels [from, to) of a row as they are.
void CopyInside(const std::uint8_t* in, std::uint8_t* out, int from, int to) {
    for (int x = from; x < to; ++x) {
        const std::uint8_t* p = in + 3 * x;
        const std::uint32_t pixel = PackPixel(p[0], p[1], p[2]);
        std::memcpy(out + 4 * x, &pixel, 4);
    }
}

// Pixels [from, to) of a row outside the crop: dimmed, or the mask colour.
void CopyOutside(const std::uint8_t* in, std::uint8_t* out, int from, int to, bool dim, std::uint32_t maskPixel) {
    if (!dim) {
        for (int x = from; x < to; ++x)
            std::memcpy(out + 4 * x, &maskPixel, 4);
        return;
    }
    const auto& dimTable = DimTable();
    for (int x = from; x < to; ++x) {
        const std::uint8_t* p = in + 3 * x;
        const std::uint32_t pixel = PackPixel(dimTable[p[0]], dimTable[p[1]], dimTable[p[2]]);
        std::memcpy(out + 4 * x, &pixel, 4);
    }
}
} // namespace

CIconImageDIB::CIconImageDIB() {
    Create(32, 300, 300);
}

CIconImageDIB::~CIconImageDIB() = default;

bool CIconImageDIB::CopyThumbnailPixels(const std::uint8_t* rgb, int width, int height, const CRect* crop, bool dim,
                                        std::uint32_t maskColour) {
    if (!rgb || width < 1 || height < 1)
        return false;
    if ((width != GetWidth() || height != GetHeight()) && !SetSize(width, height))
        return false;
    if (!HasPixels() || GetUsedBytes() < static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4u)
        return false;
    // The mask pixel as it is stored: blue, green, red, 0.
    const std::uint32_t maskPixel = PackPixel(static_cast<std::uint8_t>(maskColour & 0xFF),
                                              static_cast<std::uint8_t>((maskColour >> 8) & 0xFF),
                                              static_cast<std::uint8_t>((maskColour >> 16) & 0xFF));
    // The inside of the crop, clamped to the picture; without a crop all of it.
    const int cropLeft = crop ? std::clamp(crop->left, 0, width) : 0;
    const int cropRight = crop ? std::clamp(crop->right, cropLeft, width) : width;
    const int cropTop = crop ? crop->top : 0;
    const int cropBottom = crop ? crop->bottom : height;
    CSafeLock<std::mutex> lock(&GetMutex());
    const bool bottomUp = IsBottomUp();
    std::uint8_t* rows = GetPixels();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3u;
        std::uint8_t* out =
            rows + static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * static_cast<std::size_t>(width) * 4u;
        const bool rowInside = y >= cropTop && y < cropBottom;
        const int left = rowInside ? cropLeft : width;
        const int right = rowInside ? cropRight : width;
        CopyOutside(in, out, 0, left, dim, maskPixel);
        CopyInside(in, out, left, right);
        CopyOutside(in, out, right, width, dim, maskPixel);
    }
    return true;
}
