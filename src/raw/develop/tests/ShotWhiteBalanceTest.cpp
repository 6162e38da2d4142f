#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/XRect.h"
#include "raw/develop/ShotWhiteBalance.h"
#include "settings/Progress.h"

namespace shot_white_balance_test {
namespace {

class CancellingProgress : public CProgress {
public:
    bool IsCancelled() override { return true; }
};

// 64 x 16, greens and blues 1000; reds `castRed` in one half (left columns or top rows), 1000
// in the other. With 2000: global means red 1500, greens and blue 1000, K = 4500.
std::vector<std::uint16_t> CastFrame(bool leftHalf, std::uint16_t castRed = 2000) {
    std::vector<std::uint16_t> frame(64 * 16, 1000);
    for (int y = 0; y < 16; y += 2)
        for (int x = 0; x < 64; x += 2)
            if (leftHalf ? x < 32 : y < 8)
                frame[y * 64 + x] = castRed;
    return frame;
}

} // namespace

TEST(ShotWhiteBalance, GainsScaleActiveSamplesAndSkipMarks) {
    // 6 x 4 frame, active columns 1..4 and rows 1..2; gains red 1.5, green 1, blue 2.
    std::vector<std::uint16_t> frame(24, 1001);
    frame[2 * 6 + 2] = 50000;  // red at (2, 2)
    frame[2 * 6 + 4] = 0xFFFF; // red at (2, 4), a mark
    std::vector<std::uint16_t> developed{100, 0xFFFF, 5, 100, 200, 300, 50000, 1, 40000};
    ApplyWhiteBalanceGains(frame.data(), 6, CXRect(1, 1, 5, 3), {1.5, 1.0, 2.0}, developed.data(), 3);
    struct Case {
        int row, column;
        std::uint16_t value;
    };
    for (const Case& c : {Case{1, 1, 2002}, Case{1, 2, 1001}, Case{2, 1, 1001}, Case{2, 2, 65535}, Case{2, 3, 1001},
                          Case{2, 4, 0xFFFF}, Case{1, 3, 2002}, Case{0, 2, 1001}, Case{2, 0, 1001}, Case{3, 3, 1001},
                          Case{2, 5, 1001}})
        EXPECT_EQ(frame[c.row * 6 + c.column], c.value) << c.row << "," << c.column;
    EXPECT_EQ(developed, (std::vector<std::uint16_t>{0xFFFF, 0xFFFF, 0xFFFF, 150, 200, 600, 65535, 1, 65535}));
}

TEST(ShotWhiteBalance, FlatFieldTurnsLocalColourBalanceIntoGlobal) {
    struct Case {
        const char* name;
        bool leftHalf;
        int row, column;
        std::uint16_t gainBefore, gainAfter;
        std::uint16_t castRed = 2000;
    };
    // Window 4 x 4. Inside the cast J = 5000: red 5000 x 1500 / (4500 x 2000), green
    // 5000 / 4500; outside J = 4000: red 4000 x 1500 / (4500 x 1000), green 4000 / 4500.
    for (const Case& c : {Case{"red in the cast", true, 6, 10, 32768, 27306},
                          Case{"green in the cast", true, 6, 11, 32768, 36408},
                          Case{"red outside", true, 6, 50, 32768, 43690},
                          Case{"green outside", true, 7, 50, 32768, 29127},
                          Case{"red in the cast at the top", false, 2, 30, 32768, 27306},
                          Case{"top edge keeps the first rows", false, 0, 30, 32768, 27306},
                          Case{"red below the cast", false, 14, 30, 32768, 43690},
                          // Reds of 200 in the cast: global red 600, K 3600, J 3200, red factor 8 / 3.
                          Case{"gain 4096 is scaled", true, 6, 10, 4096, 10922, 200},
                          Case{"gain 4095 is left", true, 6, 10, 4095, 4095, 200},
                          Case{"factor outside (0.25, 2) is left", true, 6, 50, 60000, 60000}}) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint16_t> frame = CastFrame(c.leftHalf, c.castRed);
        std::vector<std::uint16_t> gains(frame.size(), 32768);
        gains[c.row * 64 + c.column] = c.gainBefore;
        ASSERT_TRUE(BuildCustomFlatField(frame.data(), gains.data(), 64, CXRect(0, 0, 64, 16), nullptr));
        EXPECT_EQ(gains[c.row * 64 + c.column], c.gainAfter);
    }
}

TEST(ShotWhiteBalance, FlatFieldLeavesNarrowFramesAndCancelledRuns) {
    for (int width : {31, 16}) {
        std::vector<std::uint16_t> frame(width * 16, 1000), gains(width * 16, 32768);
        frame[0] = 4000;
        EXPECT_TRUE(BuildCustomFlatField(frame.data(), gains.data(), width, CXRect(0, 0, width, 16), nullptr));
        EXPECT_EQ(gains, std::vector<std::uint16_t>(width * 16, 32768)) << width;
    }
    const std::vector<std::uint16_t> frame = CastFrame(true);
    std::vector<std::uint16_t> gains(frame.size(), 32768);
    CancellingProgress cancel;
    EXPECT_FALSE(BuildCustomFlatField(frame.data(), gains.data(), 64, CXRect(0, 0, 64, 16), &cancel));
    EXPECT_EQ(gains, std::vector<std::uint16_t>(frame.size(), 32768));
}

} // namespace shot_white_balance_test
