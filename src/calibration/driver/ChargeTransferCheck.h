// The horizontal charge-transfer check of a frame lit red: the charge a red pixel leaves
// behind in the green pixel that follows it in the same row, estimated for every column pair,
// smoothed across columns and judged by the largest step between neighbouring pairs.
#pragma once

#include <cstdint>
#include <string>

class CBlemish;

// True when the largest step of the smoothed lag profile is at most 0.001; appends its
// summary to `log` and, when the measurement succeeded, writes "DetectBadHCTE.txt" through
// the calibration object's report output.
bool DetectBadHCTE(std::string* log, CBlemish* detector, const std::uint16_t* samples, int rowLength);

// Running median whose half width is min(3, distance to the nearer end); the end values are
// copied.
void RunningMedian7(double* output, const double* input, int count);
