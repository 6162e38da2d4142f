// The f-number and exposure-time menus of the camera capture: five constant tables of
// rows (the label the user sees, the value the camera layer uses) built when the program
// is loaded. Each table ends with a row whose label is empty and whose value is 0; that
// row is never offered. The menu builders copy the rows that fit a camera's range.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// A value is a fraction packed into 32 bits: numerator in bits 16 to 31, denominator in
// bits 0 to 15 (the f-number 8 is 0x00080001). A denominator of 0 marks the exposure
// modes bulb and time.
struct ExposureMenuRow {
    std::string_view label;
    std::uint32_t value = 0;
};

inline constexpr std::uint32_t kExposureBulb = 0x00010000;
inline constexpr std::uint32_t kExposureTimeMode = 0x00030000;
// What the value menus take as the number of a value without one (denominator 0).
inline constexpr double kNoExposureNumber = -100000000.0;

// F-numbers from the largest to the smallest, in third stops and in half stops.
extern const std::array<ExposureMenuRow, 41> kFStopMenu;
extern const std::array<ExposureMenuRow, 47> kFStopMenuHalfStops;
// Exposure times in seconds from the shortest to the longest: the short list offered
// without the full range, the full list in third stops and in half stops.
extern const std::array<ExposureMenuRow, 5> kShutterMenuBasic;
extern const std::array<ExposureMenuRow, 56> kShutterMenu;
extern const std::array<ExposureMenuRow, 71> kShutterMenuHalfStops;

// The number of a packed fraction: numerator / denominator, kNoExposureNumber when the
// denominator is 0.
double ExposureFractionNumber(std::uint32_t value);

// The value of a menu label: "N" or "N.0" gives N/1, "1/N" gives 1/N (a leading "< "
// is ignored), "1:04" gives 64/1, other decimals the fraction MakeRational makes. The
// exceptions of the tables ("12" among the f-numbers, "1.3" among the exposure times)
// are applied when `fNumber` tells which kind of label it is.
std::uint32_t MakeExposureMenuValue(std::string_view label, bool fNumber);
