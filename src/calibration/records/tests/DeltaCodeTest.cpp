#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "calibration/records/BlemishEntries.h"
#include "camera/storage/DeltaCode.h"

namespace {

std::vector<std::uint8_t> Encode(const std::vector<std::uint16_t>& words) {
    std::vector<std::uint8_t> out(EncodedDeltaBound(words.size()));
    out.resize(EncodeTail(words.data(), words.size(), out.data()));
    return out;
}

struct TailCase {
    const char* name;
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> bytes;  // empty: only the length is checked
    std::size_t bits;
};

TEST(DeltaCode, TailCodesAndDecodesBack) {
    std::vector<std::uint16_t> plus127(8, 0), plus126(8, 0);
    plus127[4] = 127;
    plus126[4] = 126;
    const TailCase cases[] = {
        {"four escapes", {2048, 2048, 2048, 2048},
         {0x08, 0xFF, 0xFF, 0x80, 0x80, 0x08, 0xC2, 0xFF, 0x3F, 0x80, 0xA0, 0xF0, 0x00, 0x00},
         100},
        {"eight zeros", std::vector<std::uint16_t>(8, 0),
         {0x80, 0x80, 0x20, 0x80, 0x08, 0x08, 0x02, 0x08, 0x00, 0x00}, 72},
        {"+127 escapes", plus127, {}, 96},
        {"+126 fits", plus126, {}, 80},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> coded = Encode(c.words);
        EXPECT_EQ(coded.size(), (c.bits + 15) / 16 * 2);
        if (!c.bytes.empty()) {
            EXPECT_EQ(coded, c.bytes);
        }
        std::vector<std::uint16_t> back(c.words.size(), 0xBEEF);
        ASSERT_TRUE(DecodeDelta(back.data(), coded.data(), coded.size(), back.size()));
        EXPECT_EQ(back, c.words);
    }
}

TEST(DeltaCode, TruncatedTailFailsInsteadOfReadingOn) {
    const std::vector<std::uint16_t> words = {2048, 2048, 2048, 2048};
    const std::vector<std::uint8_t> coded = Encode(words);
    std::vector<std::uint16_t> back(4);
    for (std::size_t cut = 0; cut < 12; cut += 2) {
        // Copy so that a read past the cut would be seen by the sanitisers.
        std::vector<std::uint8_t> shortTail(coded.begin(), coded.begin() + cut);
        EXPECT_FALSE(DecodeDelta(back.data(), shortTail.data(), shortTail.size(), 4)) << cut;
    }
}

TEST(DeltaCode, OlderGenerationRoundTrip) {
    // Big-endian samples; differences that fit, the edge c = 2^L - 1, and wrap-around.
    const std::vector<std::uint16_t> samples = {0, 31, 511, 0, 32, 62, 1022, 65535, 100, 5000, 2, 1};
    std::vector<std::uint8_t> be;
    for (std::uint16_t s : samples) {
        be.push_back(static_cast<std::uint8_t>(s >> 8));
        be.push_back(static_cast<std::uint8_t>(s));
    }
    std::vector<std::uint8_t> out(samples.size() * 4 + 1);
    DeltaBitWriter writer;
    const std::uint8_t* source = be.data();
    out.resize(EncodeDeltaOld(&source, &writer, out.data(), samples.size()));
    EXPECT_EQ(source, be.data() + be.size());
    // First sample 0 with L = 6: the bias 32 = 100000b.
    EXPECT_EQ(out[0] >> 2, 0x20);
    std::vector<std::uint16_t> back(samples.size());
    EXPECT_EQ(DecodeDeltaOld(out.data(), out.size(), back.data(), back.size()), samples.size());
    EXPECT_EQ(back, samples);
    EXPECT_LT(DecodeDeltaOld(out.data(), out.size() / 2, back.data(), back.size()), samples.size());
}

TEST(DeltaCode, BitWriterAndReaderAgree) {
    DeltaBitWriter writer;
    std::uint8_t out[8] = {};
    int n = PutBits(3, &writer, out, 0b101);
    n += PutBits(10, &writer, out + n, 0x3FF);
    n += PutBits(3, &writer, out + n, 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(out[0], 0xBF);
    EXPECT_EQ(out[1], 0xF8);
    EXPECT_EQ(ReadBits(10, 3, out), 0x3FFu);
    EXPECT_EQ(ReadBits(3, 0, out), 5u);
}

TEST(DeltaCode, CodeLengthStatistics) {
    // Differences 0 (j = 1), 3 (j = 3), 200 (j = 9), then positions 2 and 3 are skipped.
    const std::uint8_t a[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::uint8_t b[] = {0, 0, 0, 3, 0, 9, 0, 9, 0, 200};
    std::uint32_t counts[16] = {};
    CountCodeLengths(a, b, counts, 5);
    EXPECT_EQ(counts[1], 1u);
    EXPECT_EQ(counts[3], 1u);
    EXPECT_EQ(counts[9], 1u);
    std::uint32_t deltas[16] = {};
    CountDeltaCodeLengths(deltas, b, 5, true);
    // Against zeros for the first four, then 200 - 0.
    EXPECT_EQ(deltas[1] + deltas[3] + deltas[9], 3u);
}

// A 9 x 9 record of defect lists built from a picture: 'X' marks a listed defect.
std::vector<BlemishRowList> Rows(const std::vector<const char*>& picture) {
    std::vector<BlemishRowList> rows(picture.size());
    for (std::size_t y = 0; y < picture.size(); ++y)
        for (int x = 0; picture[y][x]; ++x)
            if (picture[y][x] == 'X')
                rows[y].entries.push_back(static_cast<std::uint32_t>(x));
    return rows;
}

TEST(BlemishEntries, NeighbourFlagsOfCurrentEntries) {
    const auto empty = Rows({".........", ".........", ".........", ".........", ".........",
                             ".........", ".........", ".........", "........."});
    const std::uint32_t all = 0xFFu << 16;
    struct Case {
        const char* name;
        std::vector<BlemishRowList> rows;
        int x, y;
        bool run;
        std::uint32_t expected;
    } cases[] = {
        {"alone in the middle", empty, 4, 4, false, 4 | all | kBlemishIsolated},
        {"column run", empty, 4, 4, true, 4 | (all & ~((1u << 17) | (1u << 22))) | kBlemishColumnRun |
                                              kBlemishIsolated},
        {"column 0", empty, 0, 4, false, (1u << 17) | (1u << 18) | (1u << 20) | (1u << 22) | (1u << 23)},
        {"first row", empty, 4, 0, false, 4 | (1u << 19) | (1u << 20) | (1u << 21) | (1u << 22) | (1u << 23)},
        {"diagonal neighbour only", Rows({".........", ".........", ".........", ".....X...", "....X....",
                                          ".........", ".........", ".........", "........."}),
         4, 4, false, 4 | all | kBlemishIsolated},
        {"same-colour neighbour left", Rows({".........", ".........", ".........", ".........",
                                             "..X.X....", ".........", ".........", ".........", "........."}),
         4, 4, false, 4 | (all & ~(1u << 19))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BlemishNeighbourFlags(c.x, 9, c.rows, c.y, c.run), c.expected);
    }
}

TEST(BlemishEntries, OlderFlagsFromBitmap) {
    // 9 x 9 bitmap, one word per row.
    std::vector<std::uint32_t> bits(9, 0);
    const auto mark = [&bits](int x, int y) { bits[y] |= 1u << (31 - x); };
    mark(4, 4);
    EXPECT_EQ(BlemishNeighbourFlagsOld(9, 9, 4, 4, false, bits.data(), 1), 0xFFu | 0x400u);
    EXPECT_EQ(BlemishNeighbourFlagsOld(9, 9, 4, 4, true, bits.data(), 1), 0xFFu | 0xC00u);
    mark(5, 5);  // a diagonal neighbour keeps it isolated
    EXPECT_EQ(BlemishNeighbourFlagsOld(9, 9, 4, 4, false, bits.data(), 1), 0xFFu | 0x400u);
    mark(4, 5);  // the pixel below: not isolated
    EXPECT_EQ(BlemishNeighbourFlagsOld(9, 9, 4, 4, false, bits.data(), 1), 0xFFu);
    mark(2, 4);
    EXPECT_EQ(BlemishNeighbourFlagsOld(9, 9, 4, 4, false, bits.data(), 1), 0xF7u);
    // Nothing set in the cross around an unmarked pixel: 0x100 alone.
    std::vector<std::uint32_t> clear(9, 0);
    EXPECT_EQ(BlemishNeighbourFlagsOld(9, 9, 4, 4, false, clear.data(), 1), 0x100u);
    EXPECT_EQ(BlemishNeighbourFlagsOld(9, 9, 0, 0, false, clear.data(), 1), 0x10u | 0x40u | 0x80u);
}

TEST(BlemishEntries, MoveColumnDefectsFirstIsStable) {
    std::uint32_t entries[] = {1 | kBlemishColumnRun, 2, 3 | kBlemishColumnRun, 4};
    MoveColumnDefectsFirst(4, entries);
    EXPECT_EQ(entries[0], 1 | kBlemishColumnRun);
    EXPECT_EQ(entries[1], 3 | kBlemishColumnRun);
    EXPECT_EQ(entries[2], 2u);
    EXPECT_EQ(entries[3], 4u);
}

TEST(BlemishEntries, RowListsRoundTripAndShortInputFails) {
    std::vector<BlemishRowList> rows(3);
    rows[0].mapDefectCount = 1;
    rows[0].entries = {0x01050007};
    rows[2].entries = {3, 0x8000FFFF};
    const std::vector<std::uint8_t> stored = CopyBlemishRowLists(rows);
    ASSERT_EQ(stored.size(), 3 * 4 + 3 * 4u);
    EXPECT_EQ(stored[4], 0x07);
    EXPECT_EQ(stored[7], 0x01);
    std::vector<BlemishRowList> back;
    ASSERT_TRUE(LoadBlemishRowLists(&back, 3, stored.data(), stored.size()));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].mapDefectCount, 1);
    EXPECT_EQ(back[2].entries, rows[2].entries);
    EXPECT_FALSE(LoadBlemishRowLists(&back, 3, stored.data(), stored.size() - 1));
    EXPECT_TRUE(back.empty());
}

}  // namespace
