// Tab-separated statistics reports of calibration shots: channel block tables, row and column
// means and deviations, the column profile near the sensor edge, and a binned copy of a shot.
#pragma once

#include <cstdint>
#include <string>

class CCameraCalibration;

// A grid of blocks x rows blocks of `size` pixels centred in the active area (on the meeting
// column of two readout halves when there is one): four 16-bit channel values per block. False
// (nothing written) when the grid does not lie inside the shot.
bool MeasureBlockGrid(const CCameraCalibration& calibration, std::uint16_t* out,
                               const std::uint16_t* samples, int blockColumns, int blockRows, int blockSize,
                               int mode, int* firstColumn, int* firstRow);
// The text of a channel table file (see WriteBlockGridText).
std::string FormatChannelTables(const std::uint16_t* values, int blockColumns, int blockRows, const char* title);
bool WriteBlockGridText(const char* name, CCameraCalibration& calibration, const std::uint16_t* values,
                        int blockColumns, int blockRows, bool append, const char* title);
bool WriteBlockStatisticsReports(CCameraCalibration& calibration, const char* name, const std::uint16_t* samples);
// The report text of WriteRowColumnStatistics.
std::string FormatRowColumnStatistics(const CCameraCalibration& calibration, const std::uint16_t* samples);
bool WriteRowColumnStatistics(const char* name, CCameraCalibration& calibration, const std::uint16_t* samples);
// "prof" -> "prof2", "p.txt" -> "p2.txt".
std::string ProfileHighPassName(const char* name);
bool WriteColumnProfileReport(const char* name, const std::uint16_t* samples, CCameraCalibration& calibration);
bool WriteBinnedShotReport(CCameraCalibration& calibration, const char* name, const std::uint16_t* samples);
