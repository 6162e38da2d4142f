// The text form of a film scanner's motor positions and identity strings, as the motor
// positions dialog exports and imports it: one "NAMEn=value" line per position (CCD, OPTIC
// and DRUM of entries 0..19) and per identity string (INFO0..INFO5), each ended by LF.
// Import reads any bytes: a line it cannot use is skipped and changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Entry n holds the CCD, OPTIC and DRUM position of motor index n, as the scanner keeps them.
inline constexpr int kMotorPositionEntries = 20;
inline constexpr int kMotorIdentityStrings = 6;
// An identity string holds at most this many characters (11 bytes with the terminator).
inline constexpr std::size_t kMotorIdentityChars = 10;
using MotorPositionSet = std::array<std::array<std::int32_t, 3>, kMotorPositionEntries>;
using MotorIdentityStrings = std::array<std::string, kMotorIdentityStrings>;

// The 66 lines of an export: "CCD%i=%i\n", "OPTIC%i=%i\n", "DRUM%i=%i\n" for every entry,
// then "INFO%i=%s\n" for every identity string.
std::string FormatMotorPositions(const MotorPositionSet& set, const MotorIdentityStrings& identity);

// Applies the lines of `text` to `set` and `identity`. CR and LF end a line, a last line
// without an end counts too. A line is used only when "=" stands at position 2 or later,
// the one or two digits before it name an index in range (0..19 positions, 0..5 strings),
// the name is CCD, OPTIC, DRUM or INFO, and a position's value is a whole number within 32
// bits. Afterwards every zero value of entry 5 takes the value of entry 2. Returns the
// number of lines used.
int ParseMotorPositions(const std::string& text, MotorPositionSet& set, MotorIdentityStrings& identity);
