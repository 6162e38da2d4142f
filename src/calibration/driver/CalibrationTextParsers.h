// Parsers of the small texts that steer a calibration run: the digits of a key value of the
// calibration key file ("WIZARD", "BLACKBOXID"), the debug spot file and the list of columns
// that must never be marked. Each reads only within the bytes it is given; numbers saturate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Accumulates the decimal digits of `value` (value x 10 + digit, other characters skipped),
// with `stopAtLineEnd` up to the first carriage return or line feed. Saturates at `limit`.
std::uint32_t AccumulateDecimalDigits(std::string_view value, bool stopAtLineEnd, std::uint32_t limit);

// The debug spot text: tokens of letters and digits (compared in upper case), white space,
// a decimal number. "DBGSPOTX" and "DBGSPOTY" store their number into x and y; a number that
// reaches the end of the text is not stored. Unchanged outputs when a key is missing.
void ParseDebugSpotText(const char* text, std::size_t length, std::int32_t* x, std::int32_t* y);

// True when the list (decimal numbers separated by non-digits; a number counts only when a
// non-digit follows it) names the column: n = column, or with `allowOffset` n > 9999 and
// n = column + 10000. The number 0 never matches.
bool PositiveColumnListMatches(const char* text, std::size_t length, int column, bool allowOffset);
