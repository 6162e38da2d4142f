// Bytes as upper-case hex pairs separated by blanks ("E4 00 01"), the form tests compare device
// commands, replies and records in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vantrel_testing {

inline std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char part[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(part, sizeof part, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += part;
    }
    return text;
}

// The bytes from `from` on, at most `count` of them.
inline std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t from = 0,
                       std::size_t count = static_cast<std::size_t>(-1)) {
    if (from >= bytes.size())
        return {};
    const std::size_t n = bytes.size() - from < count ? bytes.size() - from : count;
    return Hex(bytes.data() + from, n);
}

} // namespace vantrel_testing
