// Row outlier lists of a long dark exposure: pixels that stand out from their 17 x 17
// neighbourhood by more than the back's threshold, kept per row as (column, excess) so that
// a capture of the same exposure has them subtracted as it streams in.
#pragma once

#include <cstdint>

struct CalibrationRecord;

// Replaces the record's row outlier lists from `frame`, a calibrated width x height dark frame
// (`width` values a row) taken with `exposure`. The first and last 8 rows, and the 8 columns
// at either end, get no entries. When the lists would hold more than
// floor(width / 20) x 2 + 1 entries a row on average, every list is dropped.
void FindRowOutliers(CalibrationRecord* record, const std::uint16_t* frame, std::uint32_t exposure);
