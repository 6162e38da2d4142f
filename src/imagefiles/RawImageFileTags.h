// Tag numbers and TIFF field types that the raw scan file's own code uses beside the shared
// tag table: the mark of a 14-bit preview and the two field types its entries are written in.
#pragma once

#include <cstdint>

namespace raw_image_file {

inline constexpr std::uint16_t kTagExtraSamples = 340;
inline constexpr std::uint16_t kByteType = 1;
inline constexpr std::uint16_t kShortType = 3;

} // namespace raw_image_file
