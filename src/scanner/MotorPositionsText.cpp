#include "scanner/MotorPositionsText.h"

#include <cstdio>
#include <limits>
#include <string_view>

namespace {

bool MotorTextIsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool MotorTextIsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A whole number within 32 bits, blanks allowed around it.
bool ParseMotorValue(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && MotorTextIsBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t first = i;
    std::int64_t magnitude = 0;
    while (i < text.size() && MotorTextIsDigit(text[i])) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1)
            return false;
        ++i;
    }
    if (i == first)
        return false;
    while (i < text.size() && MotorTextIsBlank(text[i]))
        ++i;
    if (i != text.size())
        return false;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<std::int32_t>::max())
        return false;
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

bool ApplyMotorLine(std::string_view line, MotorPositionSet& set, MotorIdentityStrings& identity) {
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals < 2)
        return false;
    if (!MotorTextIsDigit(line[equals - 1]))
        return false;
    int index = line[equals - 1] - '0';
    const char tens = line[equals - 2];
    if (tens >= '0' && tens <= '2')
        index += 10 * (tens - '0');
    const std::string_view name = line.substr(0, equals);
    const std::string_view rest = line.substr(equals + 1);
    const auto startsWith = [&](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; };
    if (startsWith("INFO")) {
        if (index >= kMotorIdentityStrings)
            return false;
        identity[static_cast<std::size_t>(index)] = std::string(rest.substr(0, kMotorIdentityChars));
        return true;
    }
    int column = -1;
    if (startsWith("CCD"))
        column = 0;
    else if (startsWith("OPTIC"))
        column = 1;
    else if (startsWith("DRUM"))
        column = 2;
    if (column < 0 || index >= kMotorPositionEntries)
        return false;
    std::int32_t value = 0;
    if (!ParseMotorValue(rest, value))
        return false;
    set[static_cast<std::size_t>(index)][static_cast<std::size_t>(column)] = value;
    return true;
}

} // namespace

std::string FormatMotorPositions(const MotorPositionSet& set, const MotorIdentityStrings& identity) {
    std::string text;
    char line[64];
    for (int i = 0; i < kMotorPositionEntries; ++i) {
        const auto& entry = set[static_cast<std::size_t>(i)];
        std::snprintf(line, sizeof line, "CCD%i=%i\n", i, static_cast<int>(entry[0]));
        text += line;
        std::snprintf(line, sizeof line, "OPTIC%i=%i\n", i, static_cast<int>(entry[1]));
        text += line;
        std::snprintf(line, sizeof line, "DRUM%i=%i\n", i, static_cast<int>(entry[2]));
        text += line;
    }
    for (int i = 0; i < kMotorIdentityStrings; ++i)
        text += "INFO" + std::to_string(i) + "=" + identity[static_cast<std::size_t>(i)] + "\n";
    return text;
}

int ParseMotorPositions(const std::string& text, MotorPositionSet& set, MotorIdentityStrings& identity) {
    int used = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start && ApplyMotorLine(std::string_view(text).substr(start, end - start), set, identity))
            ++used;
        start = end + 1;
    }
    for (std::size_t v = 0; v < 3; ++v)
        if (set[5][v] == 0)
            set[5][v] = set[2][v];
    return used;
}
