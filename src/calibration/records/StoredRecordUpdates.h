// Updates of a stored calibration record (the record's header describes the bytes at `out`)
// that may change the size of its sections. `capacity` is the buffer's size: a section that
// grows moves the rest of the record up within it. Every update checks its sections against
// the buffer and the stored counts first and leaves the buffer untouched when they do not
// hold (or the result would not fit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BlemishRowList;
struct CalibrationRecord;

// Adds `delta` to every section offset above `position` and to totalLength; tailOffset
// becomes darkRowOffset.
void ShiftSectionOffsets(std::int32_t delta, std::uint32_t position, CalibrationRecord* record);

// Enters (column, row) into its row's list as a map defect: a pixel already listed moves up
// among the map defects (false when it is one already); a new one is classified from the
// lists. True when something changed.
bool InsertBlemishPixel(const CalibrationRecord& record, std::vector<BlemishRowList>& rows, int column, int row,
                        bool asMapDefect);
// The column as a defect pixel of every row from max(3, firstRow) to height - 4 (columns
// 3..width - 4 only).
bool AddColumnToBlemishData(int column, const CalibrationRecord& record, std::vector<BlemishRowList>& rows,
                            int firstRow);

// New defect columns (entries of 4 words in sensor coordinates; at most `newColumnCount`,
// ended early by a column at or beyond the width) and pixels (a count, then (column, row)
// pairs, `newPixelWords` words in all) into the bad-column list and the blemish data;
// `filterValues` (filterValuesPerRow a row) into the filter data; changed linearity points
// rewritten. Both checksums move by the change of the words before the dark row.
bool MergeDefects(CalibrationRecord* record, std::uint8_t* out, std::size_t capacity, const std::uint16_t* newColumns,
                  std::size_t newColumnCount, const std::uint16_t* newPixels, std::size_t newPixelWords,
                  const std::int16_t* filterValues);
// Replaces the bad-column list by `count` entries; both checksums are recomputed. Returns
// totalLength, 0 when refused.
std::uint32_t ReplaceBadColumnList(std::uint8_t* out, std::size_t capacity, CalibrationRecord* record,
                                   const std::uint16_t* entries, std::uint16_t count);
// Bit 1: opens the channel offset rows section in front of the dark row and writes the
// record's rows; bit 2 (two readout channels): the 15 dark row values on each side of the
// centre become the mean of 5 values beside them; bit 0: the dark row is rewritten (plain
// tail only). Both checksums are recomputed.
bool UpdateDarkData(CalibrationRecord* record, std::uint8_t* out, std::size_t capacity, unsigned what);
