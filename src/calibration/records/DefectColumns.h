// Defective columns found in a record's blemish lists: columns whose map defects run down
// far enough become bad-column entries, classified from a frame when one is given.
#pragma once

#include <cstdint>

struct CalibrationRecord;

constexpr int kMaxFoundDefectColumns = 10;

// `count` holds on entry the minimum run length and on exit the number of columns found.
// `entries` receives up to kMaxFoundDefectColumns entries of 4 values (column, type, first row
// 0, value 0); the type is 7, or with `image` (readout sized, `stride` values a row) what
// ClassifyDefectColumn makes of the column from the start of its run. Columns already in the record's bad-column list
// are skipped. False when the record has no readable blemish lists, an entry's column lies
// outside the frame, an entry at an edge names a neighbour beyond it, or an eleventh column
// is found.
bool FindDefectColumns(const CalibrationRecord& record, std::uint16_t* entries, int* count, const std::uint16_t* image,
                       std::int32_t stride);

// The type of the defective calibrated `column` from a readout-sized frame, over at least 100
// rows ending at frameBottom (from max(startRow, frameTop), rows in the header's absolute
// numbering): types 4 and 6 stay weak columns (4 when the column is brighter than its
// same-colour neighbours two columns away, else 6); otherwise 3 (darker in both row
// parities), 2 (brighter in both), 5 (darker in one parity only, the run starting more than
// 100 rows below frameTop), 1 (one parity below half of its neighbours) or 7.
int ClassifyDefectColumn(const CalibrationRecord& record, const std::uint16_t* image, std::int32_t stride, int column,
                         int startRow, int type);
