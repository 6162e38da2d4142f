#include "calibration/driver/CalibrationTextParsers.h"

#include <cctype>
#include <limits>

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// value x 10 + digit, held at `limit`.
std::uint64_t AddDigit(std::uint64_t value, char digit, std::uint64_t limit) {
    const std::uint64_t next = value * 10 + static_cast<std::uint64_t>(digit - '0');
    return next > limit ? limit : next;
}

}  // namespace

std::uint32_t AccumulateDecimalDigits(std::string_view value, bool stopAtLineEnd, std::uint32_t limit) {
    std::uint64_t result = 0;
    for (const char c : value) {
        if (stopAtLineEnd && (c == '\r' || c == '\n')) break;
        if (IsDigitChar(c)) result = AddDigit(result, c, limit);
    }
    return static_cast<std::uint32_t>(result);
}

void ParseDebugSpotText(const char* text, std::size_t length, std::int32_t* x, std::int32_t* y) {
    constexpr std::uint64_t kLimit = std::numeric_limits<std::int32_t>::max();
    std::size_t i = 0;
    while (i < length) {
        while (i < length && static_cast<unsigned char>(text[i]) <= 32) ++i;
        char key[9] = {};
        std::size_t keyLength = 0;
        bool keyTooLong = false;
        while (i < length && std::isalnum(static_cast<unsigned char>(text[i]))) {
            if (keyLength < 8)
                key[keyLength] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
            else
                keyTooLong = true;
            ++keyLength, ++i;
        }
        if (keyLength == 0) {
            // Neither white space nor a token character: step over it.
            if (i < length) ++i;
            continue;
        }
        while (i < length && static_cast<unsigned char>(text[i]) <= 32) ++i;
        std::uint64_t number = 0;
        std::size_t digits = 0;
        while (i < length && IsDigitChar(text[i])) number = AddDigit(number, text[i++], kLimit), ++digits;
        if (digits == 0 || i >= length || keyTooLong) continue;
        const std::string_view name(key, keyLength);
        if (name == "DBGSPOTX")
            *x = static_cast<std::int32_t>(number);
        else if (name == "DBGSPOTY")
            *y = static_cast<std::int32_t>(number);
    }
}

bool PositiveColumnListMatches(const char* text, std::size_t length, int column, bool allowOffset) {
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
    std::size_t i = 0;
    while (i < length) {
        if (!IsDigitChar(text[i])) {
            ++i;
            continue;
        }
        std::uint64_t n = 0;
        while (i < length && IsDigitChar(text[i])) n = AddDigit(n, text[i++], kLimit);
        if (i >= length) break;  // no non-digit follows: the number does not count
        if (n == 0) continue;
        const std::int64_t c = column;
        if (static_cast<std::int64_t>(n) == c) return true;
        if (allowOffset && n > 9999 && static_cast<std::int64_t>(n) == c + 10000) return true;
    }
    return false;
}
