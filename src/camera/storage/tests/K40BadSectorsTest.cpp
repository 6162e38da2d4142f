// The bad-sector list of a type-3 card.
#include <gtest/gtest.h>

#include <string>

#include "camera/storage/K40BadSectors.h"

TEST(BadSectorsTest, SingleSectorsAndRangesMeetARecord) {
    struct Case {
        const char* text;
        std::uint32_t start;
        std::uint32_t length;
        bool hit;
    };
    const std::string withNul("\0 50\n", 5);
    const Case cases[] = {
        {" 2100-2120\n", 2092, 8, false}, // ends just before the range
        {" 2100-2120\n", 2093, 8, true},
        {" 2100-2120\n", 2120, 8, true}, // the last sector belongs to the range
        {" 2100-2120\n", 2121, 8, false},
        {" 110\n", 110, 1, true},
        {" 110\n", 100, 10, false},
        {" 110\n", 101, 10, true},
        {" 0\n 0-0\n", 0, 100, false},            // 0 never hits
        {" 7 8 9", 9, 1, true},                  // a number ended by the end of the text
        {" 99999999999999999999\n", 5, 1, false}, // saturates, no overflow
        {" 99999999999999999999\n", 0xFFFFFFFFu, 1, true},
        {"\xff 50\n", 50, 1, false},             // reading stops at a byte that is not positive
        {" 10-\n", 10, 1, false},
        {"x12y", 12, 1, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(K40BadSectorsHit(c.text, c.start, c.length), c.hit) << c.text << " " << c.start;
    EXPECT_FALSE(K40BadSectorsHit(withNul, 50, 1));
    EXPECT_FALSE(K40BadSectorsHit("", 50, 1));
}

TEST(BadSectorsTest, LinesNameTheLastSectorOfARange) {
    EXPECT_EQ(K40BadSectorLine(100, 21), " 100-120\n");
    EXPECT_EQ(K40BadSectorLine(100, 1), " 100\n");
    EXPECT_EQ(K40BadSectorLine(100, 0), " 100\n");
    EXPECT_EQ(K40BadSectorLine(4294967295u, 2), " 4294967295-4294967296\n");
}
