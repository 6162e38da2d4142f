// Small routines on 8-bit standard strings that the linker-map analyser and its map reader
// use. HexStringToInt, their strict hexadecimal reader, lives with the map reader
// (ui/kit/LinkerMapReader.h).
#pragma once

#include <string>

// The text of the string number from the language pack; when there is none and the fallback
// is not empty, the fallback. The result is also left in `text`.
std::u16string& LoadTextOr(const std::string& fallback, std::u16string& text, unsigned id);
// Every letter upper-cased by the C library's rule; in place.
std::string& ToUpperString(std::string& text);
// White space and control characters removed from both ends; in place. An all-blank text
// becomes empty.
std::string& TrimString(std::string& text);
