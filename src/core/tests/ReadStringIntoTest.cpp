#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/KeyCoder.h"
#include "core/KeyCoderPC.h"

namespace read_string_into_test {

TEST(ReadStringInto, FixedSizeFields) {
    CKeyCoderPC coder("", false);
    coder.WriteString("Name", "ABCDE");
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
    };
    for (const auto& c : cases) {
        char buffer[10];
        std::memset(buffer, '#', sizeof buffer);
        ReadStringInto(&coder, c.key, buffer, c.limit);
        EXPECT_EQ(std::string(buffer, 10), std::string(c.expected, 10)) << c.key << " " << c.limit;
    }
}

}  // namespace read_string_into_test
