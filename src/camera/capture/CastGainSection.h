// A measured cast grid becomes the calibration record's cast-gain section, and the record is
// written whole into a buffer for the back or a custom calibration file.
#pragma once

#include <cstdint>
#include <vector>

struct CalibrationRecord;
struct CastGainGrid;

// Installs `grid` as the record's cast gains (with their centre and the correction flag) and
// writes the whole record into `bytes`, sized for it; the written length, 0 when it failed.
std::uint32_t AddCastGainSection(CalibrationRecord* record, CastGainGrid&& grid, std::vector<std::uint8_t>& bytes);
