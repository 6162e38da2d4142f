#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "film/FrameManager.h"
#include "film/HolderCode.h"

namespace {

// A code line: `pixels` pixels of ground level with 33 cells of `cellWidth` pixels whose
// first centre is at `firstCentre`: the start and end cells bright, odd cells dark, even
// cells 2 .. 30 carrying bits 14 .. 0.
std::vector<std::uint16_t> CodeLine(std::uint16_t code, int pixels = 800, int firstCentre = 260, int cellWidth = 8,
                                    std::uint16_t ground = 1000) {
    std::vector<std::uint16_t> line(static_cast<std::size_t>(pixels) * 3, ground);
    const int origin = firstCentre - cellWidth / 2;
    for (int cell = 0; cell <= 32; ++cell) {
        std::uint16_t level = 1000;
        if (cell == 0 || cell == 32)
            level = 12000;
        else if (cell % 2 == 0)
            level = (code >> (15 - cell / 2)) & 1 ? 12000 : 1000;
        for (int i = 0; i < cellWidth; ++i) {
            const int p = origin + cell * cellWidth + i;
            if (p >= 0 && p < pixels)
                for (int c = 0; c < 3; ++c)
                    line[static_cast<std::size_t>(p) * 3 + c] = level;
        }
    }
    return line;
}

std::vector<std::uint16_t> Reversed(const std::vector<std::uint16_t>& line) {
    std::vector<std::uint16_t> out(line.size());
    const std::size_t pixels = line.size() / 3;
    for (std::size_t p = 0; p < pixels; ++p)
        for (int c = 0; c < 3; ++c)
            out[(pixels - 1 - p) * 3 + c] = line[p * 3 + c];
    return out;
}

struct Reading {
    std::uint16_t code;
    bool blank;
    bool found;
};

Reading Read(const std::vector<std::uint16_t>& line, std::uint16_t white = 10000, float ppi = 254.0f,
             float length = 8.0f) {
    Reading r{};
    r.blank = r.found = true; // the reader must set both
    r.code = ReadHolderCode(white, r.blank, r.found, line, ppi, length);
    return r;
}

TEST(HolderCodeTest, ReadsCodeAndItsMirrorWhichNameTheSameHolderFrame) {
    const auto line = CodeLine(0x4810);
    const Reading forward = Read(line);
    EXPECT_TRUE(forward.found);
    EXPECT_FALSE(forward.blank);
    EXPECT_EQ(forward.code, 0x4810);

    const Reading backward = Read(Reversed(line));
    EXPECT_TRUE(backward.found);
    EXPECT_EQ(backward.code, 0x0409);

    SetFileSpecSeparator('/');
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp ? tmp : "/tmp") + "/holdercodeXXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    CFileSpec spec;
    spec.SetPath(folder);
    {
        CFrameManager manager(spec);
        EXPECT_EQ(manager.FindHolderFrame(forward.code), 6);
        EXPECT_EQ(manager.FindHolderFrame(backward.code), 6);
    }
    std::filesystem::remove_all(folder);
}

TEST(HolderCodeTest, ReadsEveryBitPatternAtOtherGeometries) {
    struct Case {
        std::uint16_t code;
        int pixels;
        int firstCentre;
        int cellWidth;
        float ppi;
        float length;
    };
    const Case cases[] = {
        {0x0001, 800, 260, 8, 254.0f, 8.0f},   {0x4000, 800, 260, 8, 254.0f, 8.0f},
        {0x5555, 800, 260, 8, 254.0f, 8.0f},   {0x2AAA, 800, 260, 8, 254.0f, 8.0f},
        {0x0000, 800, 260, 8, 254.0f, 8.0f},   {0x1234, 1600, 530, 16, 508.0f, 8.0f},
        {0x7ABC, 1200, 420, 12, 381.0f, 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto line = CodeLine(c.code & 0x7FFF, c.pixels, c.firstCentre, c.cellWidth);
        const Reading r = Read(line, 10000, c.ppi, c.length);
        EXPECT_TRUE(r.found);
        EXPECT_EQ(r.code, c.code & 0x7FFF);
    }
}

TEST(HolderCodeTest, BlankMissingMarksAndBrokenFrames) {
    // Bright across the middle: blank, nothing else looked at.
    const Reading bright = Read(std::vector<std::uint16_t>(800 * 3, 12000));
    EXPECT_TRUE(bright.blank);
    EXPECT_FALSE(bright.found);
    EXPECT_EQ(bright.code, 0);

    // Dark everywhere: not blank, but there is no reference mark.
    const Reading dark = Read(std::vector<std::uint16_t>(800 * 3, 1000));
    EXPECT_FALSE(dark.blank);
    EXPECT_FALSE(dark.found);

    // A separator cell that is bright (with the bit cell after it, so that no dark sample
    // is left in the cell's reach) breaks the frame.
    auto line = CodeLine(0x4810);
    for (int p = 256 + 8 * 15; p < 256 + 8 * 17; ++p)
        line[p * 3 + 1] = 12000;
    const Reading broken = Read(line);
    EXPECT_FALSE(broken.found);
    EXPECT_EQ(broken.code, 0);

    // The end cell missing: the right reference lands elsewhere and the frame fails.
    auto noEnd = CodeLine(0x4810);
    for (int p = 512; p < 520; ++p)
        noEnd[p * 3 + 1] = 1000;
    EXPECT_FALSE(Read(noEnd).found);
}

TEST(HolderCodeTest, WhiteLevelSetsTheThresholds) {
    // With white level 0 the bright threshold is 8000: cells at 7600 no longer count.
    auto line = CodeLine(0x4810);
    for (auto& v : line)
        if (v == 12000)
            v = 7600;
    EXPECT_TRUE(Read(line, 10000).found); // threshold 7500
    EXPECT_FALSE(Read(line, 0).found);    // threshold 8000: the marks are not bright
}

TEST(HolderCodeTest, NarrowCellsAlwaysSet) {
    // A pitch below 7 pixels makes every cell set: all 15 bits read as 1.
    const auto line = CodeLine(0x0000, 400, 130, 4);
    const Reading r = Read(line, 10000, 127.0f, 8.0f);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.code, 0x7FFF);
    std::vector<std::uint16_t> samples(30, 0);
    EXPECT_TRUE(IsCodeCellSet(samples, 6, 0, false, 100));
    EXPECT_FALSE(IsCodeCellSet(samples, 7, 0, false, 100));
    EXPECT_TRUE(IsCodeCellSet(samples, 7, 0, true, 100));
}

TEST(HolderCodeTest, WindowsAndCellsAreClippedToTheSamplesGiven) {
    // The line claims 8 cm but only part of it arrived; every window stays inside.
    const auto line = CodeLine(0x4810);
    for (std::size_t pixels : {0u, 1u, 2u, 250u, 400u, 530u}) {
        SCOPED_TRACE(pixels);
        const std::vector<std::uint16_t> part(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(pixels * 3));
        const Reading r = Read(part);
        // The right window is cut at pixel 529 yet still holds the end mark.
        EXPECT_EQ(r.found, pixels == 530u);
        EXPECT_EQ(r.code, pixels == 530u ? 0x4810 : 0);
    }
    // Cells reaching past either end of the samples.
    const std::vector<std::uint16_t> few(3 * 5, 9000);
    EXPECT_TRUE(IsCodeCellSet(few, 14, 2, false, 100));
    EXPECT_FALSE(IsCodeCellSet(few, 14, 4, false, 100)); // nothing after pixel 4
    EXPECT_TRUE(IsCodeCellSet(few, 14, -10, false, 100));
    // Odd densities and lengths neither crash nor read a code.
    for (float ppi : {0.0f, -254.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_FALSE(Read(line, 10000, ppi, 8.0f).found);
    EXPECT_FALSE(Read(line, 10000, 254.0f, -3.0f).found);
}

} // namespace
