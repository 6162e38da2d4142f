// The rebuild of one pixel pair of a defective sensor column from its neighbours in a Bayer
// mosaic.
#pragma once

#include <cstdint>

// Rebuilds the two pixels of sensor column `column` that belong to the even sensor row pair
// starting at `sensorRow` (odd rows: nothing happens), in place. `rowStart` addresses the
// sample of sensor column `dataLeft` in sensor row `sensorRow`; rows are `bufferWidth` samples
// long. The buffer must hold 7 rows above and 8 below the pair; columns near a row end are
// rebuilt from the row mirrored inside it. On the rows `middleRow` and `middleRow` + 1 a
// non-zero `offset` clears the samples `column` + offset - 1 .. + 2 of both rows (a marker).
void CorrectBadColumnPixel(int column, int dataLeft, int sensorRow, std::uint16_t* rowStart, int bufferWidth,
                           int middleRow, int offset);

// Whether the area around a pixel of a defective column (rows and columns -3..+3 of `pixel`)
// carries a fine regular texture: the last-sequency Walsh-Hadamard coefficients of the
// diamond lattice around it dominate.
bool DetectFineTexture(const std::uint16_t* pixel, int stride);
