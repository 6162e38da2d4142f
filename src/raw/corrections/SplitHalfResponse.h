// Matching the response of the right half of a sensor read out in two halves to the left
// half's, by a level-dependent offset measured in flat areas at the split.
#pragma once

#include <cstdint>

// Measures the deviation of the columns at splitColumn from their left neighbours over rows
// firstStatsRow..endStatsRow - 3 and adds the smoothed level-to-offset table to every sample of
// rows 0..rowCount - 1 and columns splitColumn..endColumn - 1 (limited to 0..65534). Frames with
// fewer than 51 usable measurements below level 4000 stay unchanged.
void MatchSplitHalfResponse(int firstStatsRow, std::uint16_t* frame, int stride, int endColumn, int rowCount,
                            int splitColumn, int endStatsRow);

// The name the calibration driver uses.
inline constexpr auto& CorrectSensorSeam = MatchSplitHalfResponse;
