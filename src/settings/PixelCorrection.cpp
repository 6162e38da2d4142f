#include "settings/PixelCorrection.h"

#include <cstring>

void CPixelCorrection::Apply(const std::uint16_t* source, std::uint16_t* destination, int count) {
    if (count > 0 && source != destination)
        std::memmove(destination, source, static_cast<std::size_t>(count) * 3 * sizeof(std::uint16_t));
}
