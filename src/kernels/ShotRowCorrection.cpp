#include "kernels/ShotRowCorrection.h"

#include <algorithm>

#include "kernels/BitMap32Buffer.h"

namespace {

// The row loop for one set of the set-up's switches, so that a pixel tests only what it
// must: its own saturation and per-pixel black, and its column's offset boundary. A dark
// level of 0 subtracts nothing, so the dark switch is folded into the level.
template <bool Own, bool Columns, bool Black, bool Gain>
void CorrectPixels(const SShotRowSetup& s, const std::uint16_t* perPixelBlack, std::uint16_t* row, std::uint32_t t,
                   std::uint32_t darkLevel, int firstPixel, std::uint16_t* carry, const std::int16_t* black,
                   const std::uint16_t* gain, int count, int rowIndex, bool burnoutRow) {
    const int absoluteRow = rowIndex + s.firstRow;
    const int shift = 15 - s.gainShift;
    const std::int64_t blackScale = s.blackScale;
    CBitMap32Buffer* const burnout = burnoutRow ? s.burnout : nullptr;
    for (int c = firstPixel; c < firstPixel + count; ++c) {
        std::uint32_t v = row[c];
        if (v == 0xFFFF && burnout != nullptr) {
            burnout->SetBit(rowIndex, c - s.firstColumn);
            continue;
        }
        const bool own = Own && perPixelBlack[c] != 0;
        if (own) {
            v = v > perPixelBlack[c] ? v - perPixelBlack[c] : 0;
        } else {
            if (Columns && c < s.columnCount) {
                const std::uint32_t offset = absoluteRow < s.columnThreshold[c] ? s.upperOffset[c] : s.lowerOffset[c];
                v = v > offset ? v - offset : 0;
            }
            v = v > darkLevel ? v - darkLevel : 0;
        }
        if (t != 0) {
            const std::uint32_t moved = static_cast<std::uint32_t>((std::uint64_t(v) * t) >> 16);
            v += moved;
            if (carry != nullptr && carry[c] != 0xFFFF)
                carry[c] = static_cast<std::uint16_t>(carry[c] > moved ? carry[c] - moved : 0);
        }
        if (Black && !own) {
            const std::int64_t level = (std::int64_t(black[c]) * blackScale) >> 12;
            v = static_cast<std::uint32_t>(std::clamp<std::int64_t>(std::int64_t(v) - level, 0, 0xFFFF));
        }
        if (Gain)
            v = static_cast<std::uint32_t>(std::min<std::uint64_t>((std::uint64_t(v) * gain[c]) >> shift, 0xFFFF));
        row[c] = static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF));
    }
}

using PixelLoop = void (*)(const SShotRowSetup&, const std::uint16_t*, std::uint16_t*, std::uint32_t, std::uint32_t,
                           int, std::uint16_t*, const std::int16_t*, const std::uint16_t*, int, int, bool);

template <int Switches>
constexpr PixelLoop kLoop = CorrectPixels<(Switches & 8) != 0, (Switches & 4) != 0, (Switches & 2) != 0,
                                          (Switches & 1) != 0>;

constexpr PixelLoop kLoops[16] = {kLoop<0>,  kLoop<1>,  kLoop<2>,  kLoop<3>, kLoop<4>,  kLoop<5>,
                                  kLoop<6>,  kLoop<7>,  kLoop<8>,  kLoop<9>, kLoop<10>, kLoop<11>,
                                  kLoop<12>, kLoop<13>, kLoop<14>, kLoop<15>};

} // namespace

void CorrectShotRowPixels(const SShotRowSetup& s, const std::uint16_t* perPixelBlack, std::uint16_t* row,
                          std::uint32_t t, std::uint32_t darkLevel, int firstPixel, std::uint16_t* carry,
                          const std::int16_t* black, const std::uint16_t* gain, int count, int rowIndex,
                          bool burnoutRow) {
    const bool own = perPixelBlack != nullptr;
    const bool columns = s.columnThreshold != nullptr && s.upperOffset != nullptr && s.lowerOffset != nullptr;
    const bool blackRow = s.black && black != nullptr;
    const bool gainRow = s.gain && gain != nullptr;
    const int switches = (own ? 8 : 0) | (columns ? 4 : 0) | (blackRow ? 2 : 0) | (gainRow ? 1 : 0);
    // One call per row, not per pixel.
    kLoops[switches](s, perPixelBlack, row, s.chargeTransfer ? t : 0, s.dark ? darkLevel : 0, firstPixel, carry, black,
                     gain, count, rowIndex, burnoutRow);
}
