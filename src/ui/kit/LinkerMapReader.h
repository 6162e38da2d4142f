// The reader of the linker's text map file of the program's library, which turns a code
// address from a crash report into the public symbol, the object file and the source line
// that hold it. The file is outside data: every line is checked before it is cut, a line
// limit ends the read, and a malformed value ends the parse as failed.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

// What a lookup found: the object file and function of the closest public symbol at or below
// the address, and its source line ("12" or "12 - 13").
struct SMapLookup {
    std::string m_object;
    std::string m_function;
    std::string m_line;
};

// The most lines a parse reads.
inline constexpr int kMaxMapLines = 100001;

// Reads a hexadecimal number as the stream extraction does (leading white space, an optional
// sign and "0x"), followed by nothing but white space. Throws
// std::invalid_argument("HexStringToInt(): Invalid format") otherwise, and for a value above
// 32 bits.
std::uint32_t HexStringToInt(const std::string& text);

// Checks and normalises an address text as typed (upper-cased here): in hex mode a text that
// begins with "0X" loses every leading '0' and 'X', and at most 8 hexadecimal digits may
// remain; in decimal mode at most 10 decimal digits. False for an empty or invalid text.
bool NormalizeMapAddress(std::string& text, bool hexMode);
// The address of a normalised text: hexadecimal, or decimal limited to 2147483647.
std::uint32_t MapAddressValue(const std::string& text, bool hexMode);

// Parses the map for the target address. True when a source line was found; the object file
// and function are filled as soon as a public symbol at or below the target is met. Any
// malformed value, a missing section, a symbol line too short to hold its columns, the end
// of the lines or the line limit give false, with a reason in `error` when given.
bool ParseLinkerMap(std::istream& in, std::uint32_t target, SMapLookup& result, std::string* error = nullptr);
// The same parse, whose malformed values throw: a short symbol line or a missing section a
// std::runtime_error, a malformed hexadecimal number the reader's std::invalid_argument.
bool ReadLinkerMap(std::istream& in, std::uint32_t target, SMapLookup& result);
