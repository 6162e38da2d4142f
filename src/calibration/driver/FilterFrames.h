// The crosstalk filter applied to whole frames in memory (calibration tools), with or without
// the charge transfer weights, its inverse for one pixel, and filter rows adjusted by a lens
// profile.
//
// A filter row (see ComputeFilterRow) weighs, for a pixel of plane p (its column's parity), the
// samples two and one columns left, itself, one and two columns right with d[5p] .. d[5p + 4]
// (Q14); d[10 + 2p] and d[11 + 2p] move weight per column (scaled by 65536, u = column -
// width / 2) from the pixel to its left and right neighbour, and d14 likewise to the mean of
// the pixels above and below. On a flat field every row returns the field unchanged.
#pragma once

#include <cstdint>

struct CalibrationRecord;
struct LensProfile;

// Filters calibrated rows 1 .. height - 2 of a readout frame (`stride` samples a row, the
// calibrated area at the record's offsets) in place: (sum >> 14) limited to 0..65535; columns
// missing at the row's ends are the median of three of that colour's nearest samples. Results
// go back two rows late, so every row is computed from unfiltered rows. False, with the frame
// untouched, when a row's weights fail or the area is narrower than 6 columns or outside the
// stride.
bool ApplyFilterToFrame(CalibrationRecord* record, std::uint16_t* frame, std::int32_t stride);
// The same with the record's charge transfer weights added: left of the centre column x takes
// (transferFit[0] + transferFit[2] x / 65536) / 16384 of (left neighbour - pixel), from the
// centre on (transferFit[1] + transferFit[3] (width - x) / 65536) / 16384 of (right neighbour -
// pixel); results limited to 0..65534.
bool ApplyTransferAndFilter(CalibrationRecord* record, std::uint16_t* frame, std::int32_t stride);
// The unfiltered value of calibrated pixel (x, y) of a filtered readout frame, its neighbours
// taken as they are: (pixel x 16384 - side terms) / (centre weight - slope terms), rounded and
// limited to 0..65535. Pixels of the border (two columns, one row) and of rows whose weights
// fail come back unchanged.
std::uint16_t UndoFilterPixel(CalibrationRecord* record, const std::uint16_t* values, std::int32_t stride, int x,
                              int y);
// The row's filter values (stored ones when present, else the model) with the side weights of
// each plane multiplied by the lens profile's gain of that plane's colour (red and green on
// even rows, green and blue on odd rows, red at the top-left) at the row's distance from the
// frame centre, the centre weight again 16384 minus the sides. Without profile points the
// values of ComputeFilterRow. False when ComputeFilterRow fails.
bool ComputeFilterRowWithLens(const LensProfile* lensProfile, std::int16_t dst[15], CalibrationRecord* record,
                              int row);
