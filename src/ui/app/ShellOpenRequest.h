// The request a second instance sends the first over the hand-over socket: decimal digits
// (at most ten) with an optional leading '-', then a line break; nothing else.
#pragma once

#include <cstddef>
#include <string>

// True and the number when the text is exactly one such request.
inline bool ParseShellOpenRequest(const std::string& text, long& number) {
    if (text.size() < 2 || text.back() != '\n')
        return false;
    const std::size_t length = text.size() - 1;
    const std::size_t at = text[0] == '-' ? 1 : 0;
    if (at >= length || length - at > 10)
        return false;
    long value = 0;
    for (std::size_t i = at; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    number = at ? -value : value;
    return true;
}
