// The black level of a black frame: its median word, which hot pixels and a dead column do
// not move.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "raw/corrections/BlackLevel.h"

namespace black_level_test {

TEST(BlackLevel, TheMedianWordOfTheFrame) {
    struct SCase {
        const char* what;
        std::vector<std::uint16_t> words;
        std::uint16_t level;
    };
    const SCase cases[] = {
        {"no words", {}, 0},
        {"one word", {517}, 517},
        {"odd count", {9, 1, 5}, 5},
        {"even count takes the lower middle", {40, 10, 30, 20}, 20},
        {"hot pixels and a dead column", {600, 601, 65535, 599, 0, 600, 65535, 600, 0}, 600},
        {"the top of the range", {65535, 65535, 3}, 65535},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(ComputeBlackLevel(c.words.data(), c.words.size()), c.level) << c.what;
    EXPECT_EQ(ComputeBlackLevel(nullptr, 5), 0);
}

} // namespace black_level_test
