#include "camera/storage/K40BadSectors.h"

#include <cstdio>

namespace {

constexpr std::uint64_t kNumberLimit = 0xFFFFFFFFull;

} // namespace

bool K40BadSectorsHit(std::string_view text, std::uint32_t start, std::uint32_t length) {
    const std::uint64_t first = start;
    const std::uint64_t end = first + length;
    std::uint64_t number = 0;
    std::uint64_t rangeStart = 0;
    bool inRange = false;
    bool inNumber = false;
    auto endNumber = [&]() {
        bool hit = false;
        if (inNumber) {
            if (inRange)
                hit = number != 0 && number >= first && rangeStart < end;
            else
                hit = number != 0 && number >= first && number < end;
        }
        number = 0;
        inRange = false;
        inNumber = false;
        return hit;
    };
    for (const char c : text) {
        if (static_cast<signed char>(c) <= 0)
            break;
        if (c >= '0' && c <= '9') {
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
            if (number > kNumberLimit)
                number = kNumberLimit;
            inNumber = true;
        } else if (c == '-') {
            rangeStart = number;
            number = 0;
            inRange = true;
            inNumber = false;
        } else if (endNumber()) {
            return true;
        }
    }
    return endNumber();
}

std::string K40BadSectorLine(std::uint32_t start, std::uint32_t length) {
    char line[32];
    if (length < 2)
        std::snprintf(line, sizeof line, " %u\n", start);
    else
        std::snprintf(line, sizeof line, " %u-%llu\n", start,
                      static_cast<unsigned long long>(std::uint64_t{start} + length - 1));
    return line;
}
