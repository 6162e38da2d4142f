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
// Older format: flag word of the defect at (column, row) from a defect bitmap (column x is bit
// 31 - x % 32 of word x / 32 of its row).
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
