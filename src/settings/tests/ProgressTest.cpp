#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "settings/Progress.h"

namespace {

class CPositionProgress : public CProgress {
public:
    void SetPosition(std::uint32_t position) override { m_last = position; }
    std::uint32_t m_last = 0xFFFFFFFF;
};

} // namespace

TEST(Progress, FractionMapsThroughTheSubRangeAndTruncates) {
    struct Case {
        double start, end, fraction;
        std::uint32_t steps, position;
    } cases[] = {
        {0.0, 1.0, 0.5, 1000, 500},
        {0.0, 1.0, 0.9999, 1000, 999},
        {0.5, 0.75, 0.5, 1000, 625},
        {0.0, 1.0, 1.0, 1000, 1000},
        {0.25, 0.5, 0.0, 4000, 1000},
        {0.0, 1.0, -1.0, 1000, 0},
        {0.0, 1.0, 1.0, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        CPositionProgress progress;
        progress.Begin(c.steps, "title");
        progress.SetSubRange(c.start, c.end);
        progress.SetFraction(c.fraction);
        EXPECT_EQ(progress.m_last, c.position) << c.start << ".." << c.end << " @" << c.fraction;
        EXPECT_EQ(progress.GetCurrentPosition(), c.position);
    }
}

TEST(Progress, BeginResetsTheSubRangeAndEndClearsActive) {
    CProgress progress;
    EXPECT_FALSE(progress.IsActive());
    EXPECT_EQ(progress.GetMaximum(), 1000u);
    progress.Begin(10, nullptr);
    progress.SetSubRange(0.2, 0.4);
    progress.Begin(20, nullptr);
    EXPECT_EQ(progress.GetSubRangeStart(), 0.0);
    EXPECT_EQ(progress.GetSubRangeEnd(), 1.0);
    EXPECT_TRUE(progress.IsActive());
    EXPECT_FALSE(progress.IsCancelled());
    EXPECT_TRUE(progress.Confirm("sure?"));
    progress.End();
    EXPECT_FALSE(progress.IsActive());
}

TEST(Progress, BeginTakesTheTitleAsCaptionAndStartsWithoutText) {
    CProgress progress;
    EXPECT_EQ(progress.GetCaption(), "");
    EXPECT_EQ(progress.GetText(), "");
    progress.SetText("Reading");
    EXPECT_EQ(progress.GetText(), "Reading");
    progress.Begin(0, "P");
    EXPECT_EQ(progress.GetCaption(), "P");
    EXPECT_EQ(progress.GetText(), "") << "a new run shows no text yet";
    progress.SetText(nullptr);
    EXPECT_EQ(progress.GetText(), "");
    progress.End();
    EXPECT_EQ(progress.GetCaption(), "P");
    progress.Begin(10, nullptr);
    EXPECT_EQ(progress.GetCaption(), "");
}

TEST(MedianOfFive, ThirdOfTheSortedValues) {
    EXPECT_EQ(MedianOfFive(5, 1, 4, 2, 3), 3);
    EXPECT_EQ(MedianOfFive(0xFFFF, 0, 0, 1, 2), 1);
    EXPECT_EQ(MedianOfFive(7, 7, 7, 7, 7), 7);
    EXPECT_EQ(MedianOfFive(0xFFFF, 0xFFFE, 0, 0x8000, 1), 0x8000);
    // Every order of every five values from six levels, ties included, against a sort.
    const std::uint16_t levels[6] = {0, 1, 2, 0x7FFF, 0xFFFE, 0xFFFF};
    for (int k = 0; k < 6 * 6 * 6 * 6 * 6; ++k) {
        std::uint16_t v[5];
        for (int i = 0, rest = k; i < 5; ++i, rest /= 6)
            v[i] = levels[rest % 6];
        std::uint16_t sorted[5] = {v[0], v[1], v[2], v[3], v[4]};
        std::sort(sorted, sorted + 5);
        ASSERT_EQ(MedianOfFive(v[0], v[1], v[2], v[3], v[4]), sorted[2])
            << v[0] << " " << v[1] << " " << v[2] << " " << v[3] << " " << v[4];
    }
}
