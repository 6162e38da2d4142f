#include "ui/kit/PixelStretch.h"

#include <cstring>
#include <vector>

void StretchPixelsNearest(const std::uint8_t* source, int sourceWidth, int sourceHeight, std::uint32_t sourceStride,
                          std::uint8_t* destination, int destinationWidth, int destinationHeight,
                          std::uint32_t destinationStride) {
    if (!source || !destination || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 ||
        destinationHeight <= 0)
        return;
    // The source column of every destination column, once.
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(destinationWidth));
    for (int x = 0; x < destinationWidth; ++x)
        columns[x] = static_cast<std::uint32_t>((2 * static_cast<std::int64_t>(x) + 1) * sourceWidth /
                                                (2 * static_cast<std::int64_t>(destinationWidth)));
    const std::uint32_t* map = columns.data();
    int previousRow = -1;
    const std::uint8_t* previousLine = nullptr;
    for (int y = 0; y < destinationHeight; ++y) {
        const int row = static_cast<int>((2 * static_cast<std::int64_t>(y) + 1) * sourceHeight /
                                         (2 * static_cast<std::int64_t>(destinationHeight)));
        std::uint8_t* out = destination + static_cast<std::size_t>(y) * destinationStride;
        // A row that repeats the one above is a copy of it.
        if (row == previousRow) {
            std::memcpy(out, previousLine, static_cast<std::size_t>(destinationWidth) * 4);
            continue;
        }
        const std::uint8_t* in = source + static_cast<std::size_t>(row) * sourceStride;
        for (int x = 0; x < destinationWidth; ++x)
            std::memcpy(out + static_cast<std::size_t>(x) * 4, in + static_cast<std::size_t>(map[x]) * 4, 4);
        previousRow = row;
        previousLine = out;
    }
}
