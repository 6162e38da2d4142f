#include "ui/browser/IconImageDIB.h"

#include <array>
#include <cmath>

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
    const auto& dimTable = DimTable();
    const std::uint8_t maskRed = static_cast<std::uint8_t>(maskColour & 0xFF);
    const std::uint8_t maskGreen = static_cast<std::uint8_t>((maskColour >> 8) & 0xFF);
    const std::uint8_t maskBlue = static_cast<std::uint8_t>((maskColour >> 16) & 0xFF);
    CSafeLock<std::mutex> lock(&GetMutex());
    const bool bottomUp = IsBottomUp();
    std::uint8_t* rows = GetPixels();
    const int cropLeft = crop ? crop->left : 0;
    const int cropRight = crop ? crop->right : width;
    const int cropTop = crop ? crop->top : 0;
    const int cropBottom = crop ? crop->bottom : height;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3u;
        std::uint8_t* out = rows + static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * static_cast<std::size_t>(width) * 4u;
        const bool rowInside = y >= cropTop && y < cropBottom;
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
            if (!crop || (rowInside && x >= cropLeft && x < cropRight)) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            } else if (dim) {
                out[0] = dimTable[in[2]];
                out[1] = dimTable[in[1]];
                out[2] = dimTable[in[0]];
            } else {
                out[0] = maskBlue;
                out[1] = maskGreen;
                out[2] = maskRed;
            }
            out[3] = 0;
        }
    }
    return true;
}
