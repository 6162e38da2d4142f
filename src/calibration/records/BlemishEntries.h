// Blemish entries of a calibration record's per-row defect lists: the neighbour flags that tell
// a repair which same-colour neighbours are sound, in the current and the older entry format,
// and the stable reordering that puts column-run entries first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Entry bits of the current format (bits 0..14 hold the column).
constexpr std::uint32_t kBlemishColumnMask = 0x7FFF;
constexpr std::uint32_t kBlemishColumnRun = 1u << 24;
constexpr std::uint32_t kBlemishIsolated = 1u << 26;

// One row of the defect lists: the count of entries taken from the defect map, then all
// entries of the row.
struct BlemishRowList {
    std::uint16_t mapDefectCount = 0;
    std::vector<std::uint32_t> entries;
};

// The entry of the defect at (column, row) of a width x rows.size() record: the column with
// its neighbour flags, bit 24 when `columnRun`, bit 26 when isolated.
std::uint32_t BlemishNeighbourFlags(int column, int width, const std::vector<BlemishRowList>& rows,
                                    int row, bool columnRun);
// Older format: the flag word of the defect at (column, row) of a width x height record, with
// `defective(x, y)` telling which pixels are defects: 0x800 for a column run; without one 0x100
// alone when rows y - 2 .. y + 2 of the column and columns x - 3 .. x + 3 of the row hold no
// defect; else the sound same-colour neighbours (0x01 up-left .. 0x80 down-right) and 0x400
// when all are sound and the 5 x 5 window, its four diagonal neighbours left out, holds no
// other defect.
template <typename Defective>
std::uint32_t OlderBlemishFlags(int width, int height, int x, int y, bool columnRun, Defective defective) {
    std::uint32_t flags = columnRun ? 0x800u : 0u;
    if (!columnRun && y >= 2 && y + 2 < height && x >= 3 && x + 3 < width) {
        bool clear = true;
        for (int d = -2; d <= 2 && clear; ++d)
            clear = !defective(x, y + d);
        for (int d = -3; d <= 3 && clear; ++d)
            clear = !defective(x + d, y);
        if (clear)
            return 0x100;
    }
    static constexpr int kNeighbours[8][2] = {{-2, -2}, {0, -2}, {2, -2}, {-2, 0},
                                              {2, 0},   {-2, 2}, {0, 2},  {2, 2}};
    std::uint32_t sound = 0;
    for (int n = 0; n < 8; ++n) {
        const int px = x + kNeighbours[n][0];
        const int py = y + kNeighbours[n][1];
        if (px >= 0 && px < width && py >= 0 && py < height && !defective(px, py))
            sound |= 1u << n;
    }
    flags |= sound;
    if (sound == 0xFF) {
        bool alone = true;
        for (int dy = -2; dy <= 2 && alone; ++dy)
            for (int dx = -2; dx <= 2 && alone; ++dx) {
                const bool diagonal = (dx == 1 || dx == -1) && (dy == 1 || dy == -1);
                if ((dx != 0 || dy != 0) && !diagonal && defective(x + dx, y + dy))
                    alone = false;
            }
        if (alone)
            flags |= 0x400;
    }
    return flags;
}
// The same from a defect bitmap (column x is bit 31 - x % 32 of word x / 32 of its row).
std::uint32_t BlemishNeighbourFlagsOld(int width, int height, int column, int row, bool columnRun,
                                       const std::uint32_t* bitmap, int wordsPerRow);
// Stable reordering: every entry with bit 24 before those without it.
void MoveColumnDefectsFirst(std::size_t count, std::uint32_t* entries);

// The stored row lists (per row: u16 map count, u16 entry count, u32 entries, little-endian)
// to and from their in-memory form. Loading reads `height` rows and fails, leaving `rows`
// empty, when a row's count runs past `length`.
std::vector<std::uint8_t> CopyBlemishRowLists(const std::vector<BlemishRowList>& rows);
bool LoadBlemishRowLists(std::vector<BlemishRowList>* rows, int height, const std::uint8_t* stored,
                         std::size_t length);
