// The correction settings word: the user's choice of sensor corrections for camera captures,
// in the bit positions of a calibration record's correction flags. Bit 19 means all
// corrections. One value for the whole process, read whenever a calibration record is read
// or its corrections are chosen.
#pragma once

#include <cstdint>

constexpr std::uint32_t kAllSensorCorrections = 1u << 19;

std::uint32_t GetCorrectionSettingsWord();
void SetCorrectionSettingsWord(std::uint32_t word);
