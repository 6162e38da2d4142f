// The bit mask: bit layout and the rectangle search clipped to the set bits.
#include <gtest/gtest.h>

#include "camera/capture/BitMap32Buffer.h"

TEST(BitMap32BufferTest, BitsAreMostSignificantFirstInRowsOfWords) {
    CBitMap32Buffer mask(40, 3);
    EXPECT_EQ(mask.GetWordsPerRow(), 2);
    mask.SetBit(1, 0);
    mask.SetBit(2, 33);
    mask.SetBit(5, 1);  // outside: ignored
    mask.SetBit(0, 40); // outside: ignored
    EXPECT_EQ(mask.GetWords()[2], 0x80000000u);
    EXPECT_EQ(mask.GetWords()[5], 0x40000000u);
    EXPECT_TRUE(mask.GetBit(2, 33));
    EXPECT_FALSE(mask.GetBit(2, 32));
    EXPECT_FALSE(mask.GetBit(-1, 0));

    CBitMap32Buffer empty(0, 5);
    EXPECT_EQ(empty.GetWordCount(), 0u);
    EXPECT_FALSE(empty.AnyBitInRect(0, 0, 5, 5));
}

TEST(BitMap32BufferTest, AnyBitInRectTreatsEndsAsExclusive) {
    CBitMap32Buffer mask(100, 10);
    mask.SetBit(4, 70);
    struct Case {
        int firstRow, firstColumn, endRow, endColumn;
        bool expected;
    };
    const Case cases[] = {
        {4, 70, 5, 71, true},   {0, 0, 10, 100, true},   {4, 71, 5, 100, false}, {4, 0, 5, 70, false},
        {5, 0, 10, 100, false}, {0, 0, 4, 100, false},   {4, 35, 5, 200, true},  {4, 64, 5, 96, true},
        {3, 69, 6, 72, true},   {-5, -5, 20, 200, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mask.AnyBitInRect(c.firstRow, c.firstColumn, c.endRow, c.endColumn), c.expected)
            << c.firstRow << "," << c.firstColumn << " .. " << c.endRow << "," << c.endColumn;
}
