// Measuring a record's cast gain grid on an evenly lit shot: the per-channel robust means of
// its cells, combined with the grid the record already holds, or taken from the record's raw
// copy of a capture.
#pragma once

#include <cstdint>

struct CalibrationRecord;

// Measures a grid (the record's grid header, else 50 x 50 cells, 2 x floor(width / 100) by
// 2 x floor(height / 100) of them) on `image` and multiplies it into the record's previous
// cells (shifted so that the largest product fits 16 bits). An image smaller than the
// calibrated frame is measured in cells of its own, centred, each grid cell taking the
// measured cell at its offset from the centre; a larger one from column frameLeft, row
// frameTop. 0 on success; 1, with the record's grid kept, when no grid can be made (no cells,
// cells that are not square, an image without a whole cell, a grid more than twice as wide or
// high as the image).
int MeasureCastGain(CalibrationRecord* record, const std::uint16_t* image, int imageWidth, int imageHeight);
// Measures a new grid of the default header on the record's complete raw copy, centred on the
// frame. False without a complete raw copy or a frame too small for one cell.
bool MeasureCastGainFromRawCopy(CalibrationRecord* record);
