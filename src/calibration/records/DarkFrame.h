// A record's dark data from the dark shots of a calibration: the per-pixel median of three dark
// frames (kept as a scratch frame of zero-integration shots, or in place as the black frame with
// the scratch subtracted and its defects marked), the reference dark row, the per-row offsets of
// each readout channel and the column or row profile they are built from.
#pragma once

#include <cstdint>

struct CalibrationRecord;

// Median of `frames[0..2]` over the record's raw rows and row length (`stride` values a row).
// Not in place: the median becomes the record's black scratch; unless bit 0 of `mode` the dark
// row and unless bit 1 the channel offset rows are computed from it; the result is 0. In place:
// frame 0 becomes the median and the record's black frame; with a scratch, the scratch and a row
// offset (mode 0: per row; 2: one from the black top rows; other: one from the calibrated rows)
// are subtracted around 2048, pixels beyond -2047..2046 are marked in the defect maps (the count
// is the result) and `outOfRangeCount` receives the pixels outside 2048 +- blackTolerance; the
// scratch is freed.
std::uint32_t MedianDarkFrame(std::uint16_t* const frames[3], CalibrationRecord* record, std::int32_t stride,
                              int mode, bool inPlace, std::uint32_t* outOfRangeCount);
// Rebuilds the installed black frame as a 4192-column frame of the record's own (`blackRowStride`
// 4192, `overscanStart` 14, `overscanEnd` 4141): per raw row, frame - scratch - u + 2048 limited to
// 0..4095 on columns 14..4140 (2048 elsewhere), u being the row's mean of frame - scratch over the
// calibrated columns; the scratch is freed. False, with nothing changed, without a black frame
// and a scratch of its size.
bool SubtractBlackScratch(CalibrationRecord* record);
// The record's `width` dark row from a readout-sized dark frame.
void ComputeDarkRow(CalibrationRecord* record, const std::uint16_t* frame, std::int32_t stride);
// The per-row offsets of each readout channel (height x readoutChannels, -128..127).
void ComputeChannelOffsetRows(CalibrationRecord* record, const std::uint16_t* frame, std::int32_t stride);
// Mean of running medians of three, `scale` x Σ / n rounded: per row of [top, bottom) over
// columns left+1 .. right-2 (`byRow`), else per column of [left, right) over rows top+1 ..
// bottom-2. `values` receives one value per row (column) from `top` (`left`) on.
void ColumnRowProfile(std::int32_t* values, int left, int top, int right, int bottom, const std::uint16_t* image,
                      std::int32_t stride, int scale, bool byRow);
