#include "kernels/ShotRowCorrection.h"

#include <algorithm>

#include "kernels/BitMap32Buffer.h"

void CorrectShotRowPixels(const SShotRowSetup& s, const std::uint16_t* perPixelBlack, std::uint16_t* row,
                          std::uint32_t t, std::uint32_t darkLevel, int firstPixel, std::uint16_t* carry,
                          const std::int16_t* black, const std::uint16_t* gain, int count, int rowIndex,
                          bool burnoutRow) {
    const int absoluteRow = rowIndex + s.firstRow;
    const bool columns = s.columnThreshold != nullptr && s.upperOffset != nullptr && s.lowerOffset != nullptr;
    const int shift = 15 - s.gainShift;
    for (int c = firstPixel; c < firstPixel + count; ++c) {
        std::uint32_t v = row[c];
        if (v == 0xFFFF && s.burnout != nullptr && burnoutRow) {
            s.burnout->SetBit(rowIndex, c - s.firstColumn);
            continue;
        }
        const bool own = perPixelBlack != nullptr && perPixelBlack[c] != 0;
        if (own) {
            v = v > perPixelBlack[c] ? v - perPixelBlack[c] : 0;
        } else {
            if (columns && c < s.columnCount) {
                const std::uint32_t offset = absoluteRow < s.columnThreshold[c] ? s.upperOffset[c] : s.lowerOffset[c];
                v = v > offset ? v - offset : 0;
            }
            if (s.dark)
                v = v > darkLevel ? v - darkLevel : 0;
        }
        if (s.chargeTransfer) {
            const std::uint32_t moved = static_cast<std::uint32_t>((std::uint64_t(v) * t) >> 16);
            v += moved;
            if (carry != nullptr && carry[c] != 0xFFFF)
                carry[c] = static_cast<std::uint16_t>(carry[c] > moved ? carry[c] - moved : 0);
        }
        if (s.black && !own && black != nullptr) {
            const std::int64_t level = (std::int64_t(black[c]) * s.blackScale) >> 12;
            v = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t(v) - level, 0, 0xFFFF));
        }
        if (s.gain && gain != nullptr)
            v = static_cast<std::uint32_t>(std::min<std::uint64_t>((std::uint64_t(v) * gain[c]) >> shift, 0xFFFF));
        row[c] = static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF));
    }
}
