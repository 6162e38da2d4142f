#include "calibration/records/BlemishEntries.h"

#include <algorithm>

#include "kernels/BitMap32Buffer.h"

namespace {

// Bit of column offset dx (-3..+3) in a neighbourhood row byte.
constexpr std::uint8_t NeighbourBit(int dx) { return static_cast<std::uint8_t>(0x80 >> (dx + 3)); }

}  // namespace

std::uint32_t BlemishNeighbourFlags(int column, int width, const std::vector<BlemishRowList>& rows,
                                    int row, bool columnRun) {
    const int x = column;
    const int height = static_cast<int>(rows.size());
    // Columns outside the record count as defects.
    std::uint8_t preset = 0;
    if (x < 3)
        preset |= static_cast<std::uint8_t>(0xE0 << x);
    if (x >= width)
        preset = 0xFF;
    else if (x >= width - 4)
        preset |= static_cast<std::uint8_t>(31 >> (width - x));
    std::uint8_t nb[7];
    for (int k = 0; k < 7; ++k) {
        const int y = row + k - 3;
        if (y < 0 || y >= height) {
            nb[k] = 0xFF;
            continue;
        }
        std::uint8_t bits = preset;
        for (const std::uint32_t entry : rows[static_cast<std::size_t>(y)].entries) {
            const int dx = static_cast<int>(entry & kBlemishColumnMask) - x;
            if (dx >= -3 && dx <= 3)
                bits |= NeighbourBit(dx);
        }
        nb[k] = bits;
    }
    const auto sound = [&nb](int dx, int dy) { return (nb[dy + 3] & NeighbourBit(dx)) == 0; };

    std::uint32_t entry = static_cast<std::uint32_t>(x);
    if (columnRun) {
        entry |= kBlemishColumnRun;
    } else {
        if (sound(0, -2))
            entry |= 1u << 17;
        if (sound(0, 2))
            entry |= 1u << 22;
    }
    if (sound(-2, -2))
        entry |= 1u << 16;
    if (sound(2, -2))
        entry |= 1u << 18;
    if (sound(-2, 0))
        entry |= 1u << 19;
    if (sound(2, 0))
        entry |= 1u << 20;
    if (sound(-2, 2))
        entry |= 1u << 21;
    if (sound(2, 2))
        entry |= 1u << 23;

    constexpr std::uint8_t kFive = 0x7C;  // dx -2..+2
    constexpr std::uint8_t kAlternate = 0x54;  // dx -2, 0, +2
    constexpr std::uint8_t kRowOwn = 0x6C;  // dx -2, -1, +1, +2
    if ((nb[1] & kFive) == 0 && (nb[5] & kFive) == 0 && (nb[2] & kAlternate) == 0 &&
        (nb[4] & kAlternate) == 0 && (nb[3] & kRowOwn) == 0)
        entry |= kBlemishIsolated;
    return entry;
}

std::uint32_t BlemishNeighbourFlagsOld(int width, int height, int column, int row, bool columnRun,
                                       const std::uint32_t* bitmap, int wordsPerRow) {
    return OlderBlemishFlags(width, height, column, row, columnRun,
                             [&](int px, int py) { return TestPackedBit(bitmap, wordsPerRow, px, py); });
}

void MoveColumnDefectsFirst(std::size_t count, std::uint32_t* entries) {
    for (std::size_t pass = 1; pass < count; ++pass)
        for (std::size_t i = 0; i + 1 < count; ++i)
            if (!(entries[i] & kBlemishColumnRun) && (entries[i + 1] & kBlemishColumnRun))
                std::swap(entries[i], entries[i + 1]);
}

std::vector<std::uint8_t> CopyBlemishRowLists(const std::vector<BlemishRowList>& rows) {
    std::vector<std::uint8_t> out;
    const auto put16 = [&out](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    for (const BlemishRowList& row : rows) {
        put16(row.mapDefectCount);
        put16(static_cast<std::uint32_t>(row.entries.size()));
        for (const std::uint32_t entry : row.entries) {
            put16(entry & 0xFFFF);
            put16(entry >> 16);
        }
    }
    return out;
}

bool LoadBlemishRowLists(std::vector<BlemishRowList>* rows, int height, const std::uint8_t* stored,
                         std::size_t length) {
    rows->clear();
    std::vector<BlemishRowList> loaded(static_cast<std::size_t>(std::max(height, 0)));
    std::size_t at = 0;
    const auto get16 = [stored](std::size_t p) {
        return static_cast<std::uint32_t>(stored[p] | (stored[p + 1] << 8));
    };
    for (BlemishRowList& row : loaded) {
        if (length - at < 4)
            return false;
        row.mapDefectCount = static_cast<std::uint16_t>(get16(at));
        const std::size_t count = get16(at + 2);
        at += 4;
        if ((length - at) / 4 < count)
            return false;
        row.entries.resize(count);
        for (std::size_t i = 0; i < count; ++i, at += 4)
            row.entries[i] = get16(at) | (get16(at + 2) << 16);
    }
    *rows = std::move(loaded);
    return true;
}
