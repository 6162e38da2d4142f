#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole content of a file of at most maxBytes bytes; empty when the file is missing,
// empty, larger or cannot be read whole. The size is checked before anything is read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path, std::uintmax_t maxBytes);
