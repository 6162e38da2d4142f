// File names of card shots loaded into the capture folder.
#pragma once

#include <cstdint>
#include <string>

#include "imagefiles/K40FileData.h" // PlainShotBaseName

// base + " %04d.ruv": the base name when given, else the shot's base without its trailing
// digits; the number first number + ordinal - 1 when a first number is given (not -1),
// else the value of the removed digits (0 without any).
std::string MakeCardShotFileName(const std::string& baseName, std::int32_t firstNumber, std::int32_t ordinal,
                                 const std::string& shotBaseName);
