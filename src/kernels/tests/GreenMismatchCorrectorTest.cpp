#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "kernels/GenImage.h"
#include "kernels/GreenMismatchCorrector.h"

namespace {

// A mosaic of phase 0 (red at even row and column) with the given values per class.
std::vector<std::uint16_t> MakeMosaic(int width, int height, std::uint16_t red, std::uint16_t green1,
                                  std::uint16_t green2, std::uint16_t blue) {
    std::vector<std::uint16_t> samples(std::size_t(width) * height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const int k = (c & 1) ^ ((r & 1) << 1);
            samples[std::size_t(r) * width + c] = k == 0 ? red : k == 1 ? green1 : k == 2 ? green2 : blue;
        }
    return samples;
}

std::unique_ptr<GreenMismatchCorrector> Corrector(std::vector<std::uint16_t>& samples, int width, int height) {
    return std::make_unique<GreenMismatchCorrector>(samples.data(), 0, 0, width, height);
}

std::string TempFolder(const char* name) {
    const std::string folder = std::filesystem::temp_directory_path().string() + "/" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

} // namespace

TEST(GreenMismatchCorrectorTest, SiteClassesFollowThePhase) {
    std::uint16_t samples[4] = {};
    const int expected[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    for (int phase = 0; phase < 4; ++phase) {
        CMosaicImage mosaic(samples, 2, 2, phase);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(mosaic.SiteClass(i / 2, i % 2), expected[phase][i]) << phase;
    }
    // The phase of a crop: odd left flips the columns, odd top the rows.
    EXPECT_EQ(GreenMismatchCorrector(samples, 1, 0, 3, 2).Mosaic().Phase(), 1);
    EXPECT_EQ(GreenMismatchCorrector(samples, 0, 1, 2, 3).Mosaic().Phase(), 2);
    EXPECT_EQ(GreenMismatchCorrector(samples, 5, 3, 7, 5).Mosaic().Phase(), 3);
    EXPECT_THROW(CGenImage(7, 0, nullptr, 2, 2), int);
    EXPECT_THROW(CGenImage(1, 3, nullptr, 2, 2), int);
}

TEST(GreenMismatchCorrectorTest, HighlightFixPullsGreensBesideBrightSitesTowardsTheirDiagonals) {
    // Green1 sites at 20000; the diagonal greens (Green2) at 30000.
    const struct {
        std::uint16_t red;
        std::uint16_t expected;
    } cases[] = {
        {55000, 20000},                                            // not above the limit
        {55001, std::uint16_t(20000 + 10000.0f * (1.0f / 10535))}, // one step
        {65535, 30000},                                            // all the way
    };
    for (const auto& c : cases) {
        auto samples = MakeMosaic(8, 8, c.red, 20000, 30000, 1000);
        auto corrector = Corrector(samples, 8, 8);
        EXPECT_EQ(corrector->Run(0), 0);
        EXPECT_EQ(samples[2 * 8 + 3], c.expected) << c.red; // the green right of (2, 2)
        EXPECT_EQ(samples[3 * 8 + 2], 30000);                // Green2 beside blue stays
    }
    // A green whose diagonals all equal it stays.
    auto flat = MakeMosaic(8, 8, 65535, 30000, 30000, 1000);
    Corrector(flat, 8, 8)->FixHighlightGreens();
    EXPECT_EQ(flat[2 * 8 + 3], 30000);
}

TEST(GreenMismatchCorrectorTest, SpatialFilterEqualisesAMazeOfGreens) {
    auto samples = MakeMosaic(16, 16, 10000, 10000, 10300, 10000);
    auto corrector = Corrector(samples, 16, 16);
    EXPECT_EQ(corrector->Run(77), 0);
    // A 3 % mismatch on flat colour: each green moves halfway to its diagonal mean.
    EXPECT_NEAR(samples[8 * 16 + 9], 10150, 2);
    EXPECT_NEAR(samples[9 * 16 + 8], 10150, 2);
    EXPECT_EQ(samples[8 * 16 + 8], 10000); // red untouched
}

TEST(GreenMismatchCorrectorTest, MapIsBuiltLimitedAndReplayedFromItsFile) {
    const int width = 600, height = 300; // 3 x 2 cells, the last column of cells partly empty
    auto samples = MakeMosaic(width, height, 8000, 10200, 10000, 6000);
    auto original = samples;
    auto corrector = Corrector(samples, width, height);
    const std::string folder = TempFolder("vantrel_ggmap");
    corrector->SetFolder(folder);
    ASSERT_EQ(corrector->Run(78), 0);
    const GreenMismatchMap* map = corrector->Map();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->fX, 3);
    EXPECT_EQ(map->fY, 2);
    for (float v : map->values) {
        EXPECT_GE(v, 0.8333333f);
        EXPECT_LE(v, 1.2f);
        EXPECT_NEAR(v, 1.02f, 1e-3f);
    }
    // Both greens meet at their mean.
    EXPECT_NEAR(samples[100 * width + 101], 10100, 2);
    EXPECT_NEAR(samples[101 * width + 100], 10100, 2);
    const std::vector<std::uint16_t> corrected = samples;

    // The dump's exact text.
    std::ifstream in(folder + "/GGMap.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string dump = text.str();
    EXPECT_EQ(dump.substr(0, dump.find("Minimum")),
              "fX=3,fY=2\nfResX=256,fResY=256\nfabsOfsX=0,fabsOfsY=0\nRed=0,Green1=1,Green2=0,Blue=0\nElementType=4\n");
    // 10200 / 10000 in Q14 steps: 16711 / 16383.
    EXPECT_EQ(dump.substr(dump.find("Minimum")),
              "Minimum=1.0200207233, Maximum=1.0200207233, Mean=1.0200207233, StdDev=0.0000000000\n"
              "1.0200207233 1.0200207233 1.0200207233 \n1.0200207233 1.0200207233 1.0200207233 \n");

    // Mode 79 reads the map back and gives the same correction on the original mosaic.
    auto replay = original;
    auto second = Corrector(replay, width, height);
    second->SetFolder(folder);
    ASSERT_EQ(second->Run(79), 0);
    EXPECT_EQ(replay, corrected);
    EXPECT_TRUE(std::filesystem::exists(folder + "/GGMapCompare.txt"));
}

TEST(GreenMismatchCorrectorTest, CellWithoutRatiosHoldsOne) {
    const int width = 257, height = 8; // 256 n + 1: the second column of cells receives no ratio
    auto samples = MakeMosaic(width, height, 8000, 11000, 10000, 6000);
    auto corrector = Corrector(samples, width, height);
    corrector->BuildGreenMismatchMap();
    ASSERT_EQ(corrector->Map()->fX, 2);
    EXPECT_NEAR(corrector->Map()->values[0], 1.1f, 1e-3f);
    EXPECT_EQ(corrector->Map()->values[1], 1.0f);
}

TEST(GreenMismatchCorrectorTest, MalformedMapsAreRefused) {
    const std::string good =
        "fX=2,fY=1\nfResX=256,fResY=256\nfabsOfsX=0,fabsOfsY=0\nRed=0,Green1=1,Green2=0,Blue=0\nElementType=4\n"
        "Minimum=1.0, Maximum=1.0, Mean=1.0, StdDev=0.0\n1.0 1.1 \n";
    GreenMismatchMap map;
    ASSERT_TRUE(ParseGreenMismatchMap(good.data(), good.size(), map));
    EXPECT_EQ(map.values, (std::vector<float>{1.0f, 1.1f}));
    const struct {
        const char* from;
        const char* to;
    } damages[] = {
        {"fX=2", "fX=3"},                       // fewer values than the header says
        {"fX=2,fY=1", "fX=2,fY=2"},             // a missing row
        {"fX=2,fY=1", "fX=2"},                  // a header field missing
        {"fResX=256", "fResX=0"},               // no cell size
        {"Green1=1", "Green1=0"},               // no channel
        {"Blue=0", "Blue=7"},                   // a flag that is not one
        {"ElementType=4", "ElementType=2"},     // an element type without a value form
        {"1.0 1.1 \n", "1.0 1.1 1.2\n"},        // one value too many
        {"1.0 1.1 \n", "1.0 1.1 "},             // the row not ended
        {"1.0 1.1", "1.0 x"},                   // not a number
        {"fX=2,fY=1", "fX=2000000,fY=2000000"}, // absurd size
    };
    for (const auto& d : damages) {
        std::string bad = good;
        bad.replace(bad.find(d.from), std::strlen(d.from), d.to);
        GreenMismatchMap out;
        EXPECT_FALSE(ParseGreenMismatchMap(bad.data(), bad.size(), out)) << d.to;
    }
    // Reading: a missing or malformed file gives -1 and leaves no map.
    std::vector<std::uint16_t> samples(64, 1000);
    GreenMismatchCorrector corrector(samples.data(), 0, 0, 8, 8);
    const std::string folder = TempFolder("vantrel_ggmap_bad");
    corrector.SetFolder(folder);
    EXPECT_EQ(corrector.ReadGreenMismatchMap(), -1);
    EXPECT_EQ(corrector.Run(79), -1);
    std::ofstream(folder + "/GGMap.txt") << good.substr(0, good.size() - 5);
    EXPECT_EQ(corrector.ReadGreenMismatchMap(), -1);
    EXPECT_EQ(corrector.Map(), nullptr);
    EXPECT_EQ(corrector.WriteGreenMismatchMap("GGMap"), -1); // no map to write
}
