#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/KeyCoder.h"
#include "core/KeyCoderPC.h"

namespace read_string_into_test {

TEST(ReadStringInto, FixedSizeFields) {
    CKeyCoderPC coder("", false);
    coder.WriteString("Name", "ABCDE");
    coder.WriteString("Accented", "AB\xC3\xA9");  // 'e' with an acute accent: two bytes
    const struct {
        const char* key;
        int limit;
        const char expected[10];
    } cases[] = {
        {"Name", 8, {'A', 'B', 'C', 'D', 'E', 0, 0, 0, '#', '#'}},
        {"Name", 0, {'A', 'B', 'C', 'D', 'E', 0, '#', '#', '#', '#'}},
        {"Name", -1, {'A', 'B', 'C', 'D', 'E', 0, '#', '#', '#', '#'}},
        {"Name", 5, {'A', 'B', 'C', 'D', 0, '#', '#', '#', '#', '#'}},
        {"Name", 6, {'A', 'B', 'C', 'D', 'E', 0, '#', '#', '#', '#'}},
        {"Missing", 4, {0, 0, 0, 0, '#', '#', '#', '#', '#', '#'}},
        // The cut keeps whole characters: the accent's first byte alone is not copied.
        {"Accented", 4, {'A', 'B', 0, 0, '#', '#', '#', '#', '#', '#'}},
        {"Accented", 5, {'A', 'B', '\xC3', '\xA9', 0, '#', '#', '#', '#', '#'}},
    };
    for (const auto& c : cases) {
        char buffer[10];
        std::memset(buffer, '#', sizeof buffer);
        ReadStringInto(&coder, c.key, buffer, c.limit);
        EXPECT_EQ(std::string(buffer, 10), std::string(c.expected, 10)) << c.key << " " << c.limit;
    }
}

}  // namespace read_string_into_test
