#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "kernels/BitMap32Buffer.h"
#include "kernels/ShotRowCorrection.h"

namespace {

// The row rule written out pixel by pixel with every switch tested where it applies: the
// rule the row kernel must keep, byte for byte, whichever switches it is built for.
void ReferenceRow(const SShotRowSetup& s, const std::uint16_t* perPixelBlack, std::uint16_t* row, std::uint32_t t,
                  std::uint32_t darkLevel, int firstPixel, std::uint16_t* carry, const std::int16_t* black,
                  const std::uint16_t* gain, int count, int rowIndex, bool burnoutRow) {
    const int absoluteRow = rowIndex + s.firstRow;
    const bool columns = s.columnThreshold != nullptr && s.upperOffset != nullptr && s.lowerOffset != nullptr;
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
            v = static_cast<std::uint32_t>(
                std::min<std::uint64_t>((std::uint64_t(v) * gain[c]) >> (15 - s.gainShift), 0xFFFF));
        row[c] = static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 0xFFFF));
    }
}

TEST(ShotRowCorrection, EverySetOfSwitchesKeepsTheRowRuleByteForByte) {
    constexpr int w = 61, h = 9, first = 3, count = 55, top = 1;
    std::mt19937 random(177);
    const auto draw = [&](std::uint32_t n) { return static_cast<std::uint16_t>(random() % n); };
    std::vector<std::uint16_t> raw(std::size_t(w) * h), gain(raw.size()), own(raw.size()), threshold(w), upper(w),
        lower(w);
    std::vector<std::int16_t> black(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = random() % 6 == 0 ? 0xFFFF : draw(65536);
        gain[i] = draw(65536);
        own[i] = random() % 3 == 0 ? 0 : draw(4000);
        black[i] = static_cast<std::int16_t>(int(random() % 8000) - 4000);
    }
    for (int c = 0; c < w; ++c) {
        threshold[c] = draw(h + 2);
        upper[c] = draw(3000);
        lower[c] = draw(3000);
    }
    // Each of the six switches, per-pixel black and column offsets on and off, a column
    // count ending inside the row, with and without burnout bits and a carry row.
    for (int k = 0; k < 1 << 9; ++k) {
        const bool perPixel = k & 64, columns = k & 128, burnoutRow = k & 256;
        SShotRowSetup s;
        s.dark = k & 1;
        s.chargeTransfer = k & 2;
        s.black = k & 4;
        s.gain = k & 8;
        s.gainShift = k & 16 ? 3 : 0;
        s.blackScale = k & 32 ? 0xFFFF : 4096;
        s.firstRow = top;
        s.firstColumn = first;
        if (columns) {
            s.columnThreshold = threshold.data();
            s.upperOffset = upper.data();
            s.lowerOffset = lower.data();
            s.columnCount = 40;
        }
        CBitMap32Buffer expectedBits(w, h), bits(w, h);
        std::vector<std::uint16_t> expected = raw, pixels = raw;
        for (int r = 0; r < h; ++r) {
            const std::size_t at = std::size_t(r) * w;
            const std::uint32_t t = r == 2 ? 0 : std::uint32_t(r) * 9000;
            const std::uint32_t dark = 700 + 100 * r;
            std::uint16_t* carry = r + 1 < h ? expected.data() + at + w : nullptr;
            s.burnout = &expectedBits;
            ReferenceRow(s, perPixel ? own.data() + at : nullptr, expected.data() + at, t, dark, first, carry,
                         black.data() + at, gain.data() + at, count, r - top, burnoutRow);
            s.burnout = &bits;
            CorrectShotRowPixels(s, perPixel ? own.data() + at : nullptr, pixels.data() + at, t, dark, first,
                                 r + 1 < h ? pixels.data() + at + w : nullptr, black.data() + at, gain.data() + at,
                                 count, r - top, burnoutRow);
        }
        ASSERT_EQ(pixels, expected) << "switches " << k;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                ASSERT_EQ(bits.GetBit(r, c), expectedBits.GetBit(r, c)) << "switches " << k << " at " << r << "," << c;
    }
}

} // namespace
