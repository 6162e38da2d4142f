// The rebuild of one pixel of a defective sensor column from its neighbours in the mosaic of
// a development record.
#pragma once

#include <cstdint>

// Rebuilds the sample of sensor column `column` in the buffer row `rowStart` (whose first
// sample is sensor column `dataLeft`), for sensor row `sensorRow`; `middleRow` is the middle
// row of the data rectangle and `offset` shifts the rows the rebuild reads. The rebuild is not
// part of this build yet: until it is, the sample stays as it is.
void CorrectBadColumnPixel(int column, int dataLeft, int sensorRow, std::uint16_t* rowStart, int bufferWidth,
                           int middleRow, int offset);
