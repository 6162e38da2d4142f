// The bad sectors of a type-3 back's card, as "BadSectors.txt" lists them: each line holds a
// sector number or a range of first and last sector joined by a dash, each after a blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// True when a listed sector or range meets the sectors [start, start + length). Reading
// stops at the end of the text or at a NUL or non-ASCII byte; numbers saturate instead of
// overflowing; a 0 entry never hits.
bool K40BadSectorsHit(std::string_view text, std::uint32_t start, std::uint32_t length);
// The line that lists the sectors [start, start + length): " start\n" for one sector,
// " start-last\n" for more.
std::string K40BadSectorLine(std::uint32_t start, std::uint32_t length);
