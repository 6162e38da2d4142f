// Rounding to the nearest integer with halves away from zero: 0.5 is added to a value that is
// 0 or more and subtracted from a negative one, then the result is truncated towards zero
// (2.5 gives 3, -2.5 gives -3). Views, resizing, calibration and the scanner's geometry use it.
#pragma once

#include <cstdint>

int RoundToInt(float value);
// The same rule in double precision.
std::int32_t RoundToInt(double value);
