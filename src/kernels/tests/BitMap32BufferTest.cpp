// The bit mask: bit layout and the rectangle search clipped to the set bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/StreamDirectMemory.h"
#include "kernels/BitMap32Buffer.h"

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

TEST(BitMap32BufferTest, SetBitTurnsItsCoordinatesByTheRotation) {
    struct Case {
        int rotation, row, column; // -1: nothing set
    };
    const Case cases[] = {{0, 5, 7}, {90, 7, 94}, {180, 44, 92}, {270, 42, 5}, {45, -1, -1}};
    for (const Case& c : cases) {
        CBitMap32Buffer mask(100, 50);
        mask.SetRotation(c.rotation);
        mask.SetBit(5, 7);
        if (c.row < 0) {
            EXPECT_FALSE(mask.AnyBitInRect(0, 0, 50, 100)) << c.rotation;
            EXPECT_EQ(mask.GetMaxRow(), -1) << c.rotation;
            continue;
        }
        EXPECT_TRUE(mask.GetBit(c.row, c.column)) << c.rotation;
        EXPECT_EQ(mask.GetMinRow(), c.row) << c.rotation;
        EXPECT_EQ(mask.GetMaxColumn(), c.column) << c.rotation;
        mask.Clear(); // also back to rotation 0
        mask.SetBit(5, 7);
        EXPECT_TRUE(mask.GetBit(5, 7)) << c.rotation;
    }
}

namespace {

std::vector<std::uint8_t> Written(CBitMap32Buffer& mask) {
    CStreamDirectMemory stream(nullptr, 64);
    stream.SetBigEndian(true);
    mask.WriteToStream(&stream);
    const std::uint8_t* data = stream.GetData();
    return std::vector<std::uint8_t>(data, data + stream.GetPosition());
}

// A stored mask: version 1, capacity, size, then the given words, big-endian.
std::vector<std::uint8_t> Stored(int capacityWidth, int capacityHeight, int width, int height,
                                 const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes{1};
    auto put = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    for (int v : {capacityWidth, capacityHeight, width, height})
        put(static_cast<std::uint32_t>(v));
    for (std::uint32_t w : words)
        put(w);
    return bytes;
}

bool ReadBack(CBitMap32Buffer& mask, std::vector<std::uint8_t> bytes) {
    CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
    stream.SetBigEndian(true);
    return mask.ReadFromStream(&stream);
}

} // namespace

TEST(BitMap32BufferTest, WritesAndReadsItsBinaryForm) {
    CBitMap32Buffer mask(10, 3);
    mask.SetBit(0, 0);
    mask.SetBit(2, 9);
    const std::vector<std::uint8_t> expected = {
        0x01, 0, 0, 0, 10, 0, 0, 0, 3, 0, 0, 0, 10, 0, 0, 0, 3, //
        0x80, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x40, 0, 0};
    const std::vector<std::uint8_t> bytes = Written(mask);
    EXPECT_EQ(bytes, expected);

    CBitMap32Buffer copy;
    ASSERT_TRUE(ReadBack(copy, bytes));
    EXPECT_EQ(copy.GetWidth(), 10);
    EXPECT_EQ(copy.GetHeight(), 3);
    EXPECT_TRUE(copy.GetBit(0, 0));
    EXPECT_TRUE(copy.GetBit(2, 9));
    EXPECT_EQ(copy.GetMaxRow(), 2);
    EXPECT_EQ(copy.GetMaxColumn(), 9);
    EXPECT_EQ(Written(copy), expected);

    // A smaller stored capacity keeps the larger allocation, which later sizes may use.
    CBitMap32Buffer large(64, 64);
    ASSERT_TRUE(ReadBack(large, bytes));
    EXPECT_EQ(large.GetCapacityWidth(), 64);
    EXPECT_TRUE(large.GetBit(2, 9));
    EXPECT_TRUE(large.Resize(64, 64, true));

    // A stored capacity wider but lower than the current one is taken as it stands, and
    // written back so.
    CBitMap32Buffer tall(40, 100);
    ASSERT_TRUE(ReadBack(tall, Stored(64, 4, 10, 3, {0x80000000, 0, 0x00400000})));
    EXPECT_EQ(tall.GetCapacityWidth(), 64);
    EXPECT_EQ(tall.GetCapacityHeight(), 4);
    EXPECT_EQ(Written(tall), Stored(64, 4, 10, 3, {0x80000000, 0, 0x00400000}));
    EXPECT_FALSE(tall.Resize(40, 100, true));

    // No rows: the width stays, there are no bits.
    CBitMap32Buffer flat(10, 0);
    EXPECT_EQ(Written(flat), Stored(10, 0, 10, 0, {}));
    flat.SetBit(0, 0);
    EXPECT_FALSE(flat.GetBit(0, 0));
}

TEST(BitMap32BufferTest, RefusesSizesItCannotHoldAndStaysUnchanged) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"negative width", Stored(10, 3, -1, 3, {0, 0, 0})},
        {"negative capacity", Stored(-10, 3, 10, 3, {0, 0, 0})},
        {"width beyond the capacity", Stored(10, 3, 40, 3, {0, 0, 0, 0, 0, 0})},
        {"height beyond the capacity", Stored(10, 3, 10, 4, {0, 0, 0, 0})},
        {"words beyond the stream", Stored(10, 3, 10, 3, {0xFFFFFFFF, 0})},
        {"huge sizes", Stored(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, {1})},
        {"header cut short", std::vector<std::uint8_t>{1, 0, 0}},
    };
    for (const Case& c : cases) {
        CBitMap32Buffer mask(40, 4);
        mask.SetBit(3, 39);
        EXPECT_FALSE(ReadBack(mask, c.bytes)) << c.what;
        EXPECT_EQ(mask.GetWidth(), 40) << c.what;
        EXPECT_EQ(mask.GetHeight(), 4) << c.what;
        EXPECT_TRUE(mask.GetBit(3, 39)) << c.what;
        EXPECT_EQ(mask.GetMaxColumn(), 39) << c.what;
    }

    CBitMap32Buffer mask(40, 4);
    mask.SetBit(1, 1);
    EXPECT_FALSE(mask.Resize(41, 4, false)); // one column beyond the capacity: same word count
    EXPECT_FALSE(mask.Resize(40, 5, false));
    EXPECT_FALSE(mask.Resize(-1, 4, false));
    EXPECT_EQ(mask.GetWidth(), 40);
    EXPECT_TRUE(mask.GetBit(1, 1));
    EXPECT_TRUE(mask.Resize(40, 2, false)); // the bits stay, the box is recomputed
    EXPECT_EQ(mask.GetMaxRow(), 1);
}
