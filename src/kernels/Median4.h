// The median of four samples: the mean of the two middle values, rounded down.
#pragma once

#include <cstdint>

std::uint16_t Median4(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
