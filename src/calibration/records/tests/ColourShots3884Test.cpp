#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/records/ColourShots3884.h"
#include "calibration/records/SensorCalibration3884.h"

namespace {

constexpr int kColourRows = 2640;

// A readout whose Bayer sites hold the four channel levels, with a black overscan.
std::vector<std::uint16_t> ChannelReadout(const std::array<int, 4>& levels) {
    std::vector<std::uint16_t> readout(std::size_t(kSensor3884ReadoutWidth) * kColourRows, 0);
    for (int r = 0; r < kColourRows; ++r)
        for (int c = 0; c < 3950; ++c)
            readout[std::size_t(r) * kSensor3884ReadoutWidth + c] =
                static_cast<std::uint16_t>(levels[(r & 1) * 2 + (c & 1)]);
    return readout;
}

TEST(ColourShots3884, BlockGridHoldsChannelMeansAboveTheOverscanBlack) {
    auto readout = ChannelReadout({5000, 6000, 7000, 8000});
    for (int r = 0; r < kColourRows; ++r)
        for (int c = 3958; c < 3984; ++c)
            readout[std::size_t(r) * kSensor3884ReadoutWidth + c] = 100;
    const auto grid = BuildBlockGrid(readout.data(), kColourRows);
    ASSERT_EQ(grid.size(), std::size_t(387) * 258 * 4);
    for (const std::size_t block : {std::size_t(0), std::size_t(387 * 129 + 193), grid.size() / 4 - 1})
        EXPECT_EQ((std::array<int, 4>{grid[4 * block], grid[4 * block + 1], grid[4 * block + 2], grid[4 * block + 3]}),
                  (std::array<int, 4>{4900, 5900, 6900, 7900}))
            << block;
    EXPECT_TRUE(BuildBlockGrid(readout.data(), 2629).empty());
}

TEST(ColourShots3884, ThreeShotCheck) {
    const std::array<int, 4> red = {50000, 10000, 10000, 9000}, blue = {9000, 10000, 10000, 40000},
                             white = {20000, 20500, 20000, 19000};
    struct Case {
        const char* name;
        std::array<std::array<int, 4>, 3> shots;
        const char* text; // empty: passes
    };
    const Case cases[] = {
        {"white red blue", {white, red, blue}, ""},
        {"blue white red", {blue, white, red}, ""},
        {"red blue white", {red, blue, white}, ""},
        {"greens apart", {{{20000, 20000, 23000, 19000}, red, blue}}, "white image is not neutral enough"},
        {"second too bright", {{white, {55001, 10000, 10000, 9000}, blue}}, "image 1 level too high 55001 / 10000 / 10000 / 9000"},
        {"too dark", {{white, red, {3436, 10000, 10000, 40000}}}, "image 2 level too low 3436 / 10000 / 10000 / 40000"},
        {"no blue", {white, red, red}, "no blue image"},
        {"weak red", {{white, {24000, 10000, 10000, 9000}, blue}}, "red image is not red enough"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> images[3];
        const std::uint16_t* readouts[3];
        for (int i = 0; i < 3; ++i) {
            images[i] = ChannelReadout(c.shots[i]);
            readouts[i] = images[i].data();
        }
        char text[64] = "unchanged";
        const bool ok = CheckColourShots(readouts, kColourRows, text);
        EXPECT_EQ(ok, c.text[0] == 0);
        EXPECT_EQ(std::string(text), c.text);
        if (ok) {
            for (int i = 0; i < 3; ++i) {
                const std::array<int, 4>& expected = i == 0 ? white : i == 1 ? red : blue;
                // Row 50 is even, column 67 odd: the first pixel of the grid is channel 1.
                EXPECT_EQ(readouts[i][std::size_t(50) * kSensor3884ReadoutWidth + 67], expected[1]) << i;
            }
        }
    }
}

TEST(ColourShots3884, RatioProfileAndProfileSizes) {
    const std::int64_t means[6] = {1000, 800, 0, 1000, 400, 300};
    std::uint16_t ratios[6], steps[6];
    RatioProfile(means, 6, ratios, steps);
    // 8192, 10240, repeated for the empty ring, never falling, 20480, then capped steps.
    EXPECT_EQ((std::vector<int>(ratios, ratios + 6)), (std::vector<int>{8192, 10240, 10240, 10240, 20480, 27306}));
    EXPECT_EQ((std::vector<int>(steps, steps + 6)), (std::vector<int>{2048, 0, 0, 10240, 6826, 6826}));

    std::vector<std::uint16_t> grid(std::size_t(387) * 258 * 4, 5000);
    std::vector<std::uint16_t> out(168, 0xFFFF);
    EXPECT_EQ(ChannelProfile(out.data(), grid.data(), 387, 258), 42);
    EXPECT_EQ(out[0], 8192);
    EXPECT_EQ(out[41], 0);
    EXPECT_EQ(CombinedProfile(out.data(), grid.data(), 387, 258), 168);
    EXPECT_EQ(ChannelProfile(out.data(), grid.data(), 500, 258), 0); // beyond the last ring
}

TEST(ColourShots3884, BlockProfileOfTheChannelSums) {
    std::vector<std::uint16_t> blocks(9 * 9 * 4, 100);
    std::fill_n(blocks.begin() + (4 * 9 + 4) * 4, 4, 200);  // the centre block sums to 800
    std::vector<std::uint16_t> out(42, 0);
    ASSERT_EQ(BlockProfile(out.data(), blocks.data(), 9, 9, 10), 42);
    // Ring 0 is the centre block, ring 1 every other block (400): twice the centre's ratio.
    EXPECT_EQ(std::vector<std::uint16_t>(out.begin(), out.begin() + 6), (std::vector<std::uint16_t>{8192, 8192, 16384, 0, 16384, 0}));
    EXPECT_EQ(out[40], 16384);
    EXPECT_EQ(BlockProfile(out.data(), blocks.data(), 9, 9, 20000), 0);  // beyond the last ring
}

TEST(ColourShots3884, DiffusionFitOfTwoFilteredShots) {
    // Shot A (1024, g, g - a, 0) and shot B (0, h - b, h, 1024): D = 2^20, t = -(r1 - r2) / 1024,
    // u = -(q2 - q1) / 1024. The second block of every row has D = 0 and repeats the first.
    const auto fit = [](int rowSlope) {
        std::vector<std::uint16_t> a(std::size_t(kColourGridHeight) * 2 * 4, 0), b(a.size(), 0);
        for (int g = 0; g < kColourGridHeight; ++g) {
            std::uint16_t* ra = a.data() + std::size_t(g) * 8;
            std::uint16_t* rb = b.data() + std::size_t(g) * 8;
            ra[0] = 1024, ra[1] = 5000, ra[2] = std::uint16_t(5000 + 512 + rowSlope * g), ra[3] = 0;
            rb[0] = 0, rb[1] = 3000, rb[2] = 3000 - 256, rb[3] = 1024;
        }
        std::array<std::int32_t, 6> out{};
        EXPECT_EQ(DiffusionFit(kColourGridHeight, out.data(), a.data(), b.data(), 2), 6);
        return out;
    };
    // T = 0.5, U = 0.25, M = 0.375, all flat.
    EXPECT_EQ(fit(0), (std::array<std::int32_t, 6>{4096, 0, 3072, 0, 2048, 0}));
    // T = (512 + 10 g) / 1024 at readout row y = 55 + 10 g: offset 457 / 1024, slope 1 / 1024.
    const std::array<std::int32_t, 6> sloped = fit(10);
    EXPECT_NEAR(sloped[0], 3656, 1);
    EXPECT_NEAR(sloped[1], 1 << 20, 1);
    EXPECT_NEAR(sloped[5], 0, 1);
    EXPECT_NEAR(sloped[3], 1 << 19, 1);
    // One row: no slope.
    std::vector<std::uint16_t> a(std::size_t(kColourGridHeight) * 4, 0), b(a.size(), 0);
    std::array<std::int32_t, 6> one{};
    EXPECT_EQ(DiffusionFit(1, one.data(), a.data(), b.data(), 1), 6);
    EXPECT_EQ(one[1], 0);
}

} // namespace
