#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "calibration/driver/CalibrationStation.h"
#include "calibration/driver/tests/CalibrationRig.h"

namespace shot_checks_test {

class ShotChecks : public CalibrationRig {
protected:
    void SetUp() override {
        CalibrationRig::SetUp();
        const char* old = std::getenv("XDG_DATA_HOME");
        m_savedData = old != nullptr ? old : "";
        m_hadData = old != nullptr;
        setenv("XDG_DATA_HOME", (m_prefs.Path() / "data").c_str(), 1);
    }
    void TearDown() override {
        if (m_hadData)
            setenv("XDG_DATA_HOME", m_savedData.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        CalibrationRig::TearDown();
    }
    std::filesystem::path Firmware(const char* name) const { return m_prefs.Path() / "data/Vantrel/Firmware" / name; }
    // A 440 x 420 readout whose 400 x 400 active area holds two tile rows and two tile columns,
    // each quarter filled with its own level.
    CCameraCalibrationPC& Quarters(std::uint16_t ul, std::uint16_t ur, std::uint16_t ll, std::uint16_t lr) {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        UseSmallGeometry(cal, 440, 420, 10, 20, 10, 20);
        for (int r = 0; r < 420; ++r)
            for (int c = 0; c < 440; ++c) {
                const bool upper = r < 210, left = c < 220;
                cal.workFrame[r * 440 + c] = upper ? (left ? ul : ur) : (left ? ll : lr);
            }
        return cal;
    }
    std::string m_savedData;
    bool m_hadData = false;
};

TEST_F(ShotChecks, OnlyTheUpperLeftTileOfATwoByTwoGridIsJudged) {
    const struct {
        std::uint16_t ul, ur, ll, lr;
        bool passes;
    } cases[] = {
        {1000, 1000, 1000, 1000, true},
        {100, 3000, 3000, 3000, false},   // far below the low limit of the centre
        {1000, 1000, 1000, 3000, true},   // the lower right tile is never checked
        {62501, 3000, 3000, 3000, true},  // a tile above 62500 is skipped
        {300, 400, 400, 400, true},       // centre below 625: no low limit
    };
    for (const auto& c : cases) {
        CCameraCalibrationPC& cal = Quarters(c.ul, c.ur, c.ll, c.lr);
        cal.shotStatus = 0;
        EXPECT_EQ(cal.CheckShot(false), c.passes) << c.ul << " " << c.lr;
        EXPECT_EQ(cal.shotStatus, c.passes ? 0 : 5);
        EXPECT_EQ(LogLinesWith("CheckShot() [T:10 L:20 B:210 R:220] Tile: "), c.passes ? 0 : 1);
        EXPECT_EQ(std::filesystem::exists(Folder() + "/errorshot.raw"), !c.passes);
        std::filesystem::remove(Folder() + "/errorshot.raw");
        m_calibration.reset();
    }
}

TEST_F(ShotChecks, BlackShotsMayNotBeColoured) {
    for (const int spread : {15, 16}) {
        CCameraCalibrationPC& cal = Quarters(1000, 1000, 1000, 1000);
        for (int r = 0; r < 420; r += 2)
            for (int c = 0; c < 440; c += 2) cal.workFrame[r * 440 + c] = static_cast<std::uint16_t>(1000 + spread);
        EXPECT_EQ(cal.CheckShot(true), spread == 15);
        EXPECT_EQ(LogLinesWith("CheckShot() black has this color [" + std::to_string(1000 + spread) + "/1000/1000/1000]"),
                  spread == 15 ? 0 : 1);
        m_calibration.reset();
    }
}

TEST_F(ShotChecks, DoubleShotsAgreeBelowOneDifferenceInFiveThousand) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    const struct {
        std::size_t samples;
        int differing;
        bool agree;
    } cases[] = {{10000, 2, false}, {10000, 1, true}, {4000, 0, true}, {4000, 1, false}, {20000, 3, true}};
    for (const auto& c : cases) {
        std::vector<std::uint16_t> a(c.samples, 3000), b(c.samples, 3000);
        // 3000 and 3553 differ by more than (3000 + 3553) / 64 + 450 = 552; 3552 does not.
        for (int i = 0; i < c.differing; ++i) b[static_cast<std::size_t>(i) * 7] = 3553;
        b[c.samples - 1] = 3552;
        std::filesystem::remove(Firmware("DoubleShotA.raw"));
        EXPECT_EQ(cal.CheckDoubleShot(a.data(), b.data(), c.samples), c.agree) << c.samples << " " << c.differing;
        EXPECT_EQ(std::filesystem::exists(Firmware("DoubleShotA.raw")), !c.agree);
        if (!c.agree) {
            EXPECT_EQ(std::filesystem::file_size(Firmware("DoubleShotB.raw")), c.samples * 2);
        }
    }
}

TEST_F(ShotChecks, LevelBitMessagesNameStuckAndMissingBits) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    const struct {
        std::uint16_t high, low, warning;
        bool result;
        const char* text;
    } cases[] = {
        {0x7FFF, 0xFFFF, 0x8000, true, "Bit 15 was low in this light (not fatal)"},
        {0x1FFF, 0xFFFF, 0xE000, true, "Bit 13, 14 and 15 was low in this light (not fatal)"},
        {0x3FFF, 0xFFFF, 0xC000, true, "Bit 14 and 15 was low in this light (not fatal)"},
        {0x7FFF, 0xFFFF, 0x9000, false, ""},
        {0xFFFF, 0xFFFF, 0x0000, false, ""},
        {0x7FFF, 0xFFFF, 0x0000, true, "Bit 15 always low. "},
        {0xFFFF, 0xFFF0, 0x0000, true, "Bit 2-3 always high. "},
        {0xFFFF, 0xFFFC, 0x0000, false, ""},
    };
    for (const auto& c : cases) {
        cal.levelBitsHigh = c.high;
        cal.levelBitsLow = c.low;
        cal.levelBitsWarning = c.warning;
        std::string text;
        EXPECT_EQ(cal.SetLevelBitsMessage(&text), c.result) << std::hex << c.high << " " << c.low;
        EXPECT_EQ(text, c.text);
    }
    // Stuck bits in both directions, with runs; this back's sensor generation leaves the
    // lowest two bits out of the mask.
    cal.levelBitsHigh = 0x0FF3;
    cal.levelBitsLow = 0xF0FF;
    cal.levelBitsWarning = 0;
    std::string text;
    EXPECT_TRUE(cal.SetLevelBitsMessage(&text));
    EXPECT_EQ(text, "Bit 2-3, 12-15 always low. Bit 8-11 always high. ");
}

TEST_F(ShotChecks, DumpCounterWrapsAfterNinetyNine) {
    int n = NextCalibrationDumpNumber();
    for (int guard = 0; n != 99 && guard < 200; ++guard) n = NextCalibrationDumpNumber();
    EXPECT_EQ(n, 99);
    EXPECT_EQ(NextCalibrationDumpNumber(), 0);
    EXPECT_EQ(NextCalibrationDumpNumber(), 1);
}

TEST_F(ShotChecks, HelpersOfPassesColumnsAndValues) {
    EXPECT_EQ(TrimmedMean5(1, 2, 3, 4, 100), 3);
    EXPECT_EQ(TrimmedMean5(5, 5, 5, 5, 5), 5);
    EXPECT_EQ(TrimmedMean5(0, 65535, 65535, 65535, 0), 43690);
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    EXPECT_FALSE(cal.HasDefectColumnFlag(5));
    EXPECT_EQ(cal.GetColumnFlag(5), 0);
    cal.columnFlags.reset(new std::int16_t[cal.RowLength()]());
    cal.columnFlags[5] = 3;
    cal.columnFlags[6] = -1;
    EXPECT_TRUE(cal.HasDefectColumnFlag(5));
    EXPECT_FALSE(cal.HasExcludedColumnFlag(5));
    EXPECT_TRUE(cal.HasExcludedColumnFlag(6));
    EXPECT_FALSE(cal.HasDefectColumnFlag(-1));
    cal.knownColumns.reset(new std::uint16_t[9]{7, 0, 0, 9, 0, 0, 7, 1, 1});
    cal.knownColumnCount = 3;
    EXPECT_EQ(cal.FindKnownColumn(7), 2);
    EXPECT_EQ(cal.FindKnownColumn(8), -1);
    const std::uint32_t masks[2] = {0xC0000000u, 0x40000000u};
    const std::uint16_t values[6] = {10, 20, 30, 40, 0, 0};  // pass p at p x stride
    std::uint16_t out[2] = {};
    cal.AverageSelectedPasses(out, masks, values, 2, 3, 2);
    EXPECT_EQ(out[0], 20);  // passes 0 and 1: (10 + 30) / 2
    EXPECT_EQ(out[1], 40);  // pass 1 only
}

// Per pixel of a 4 x 4 tile: pass p has the level 10 x (p + 1), pass 0 a bright pixel at
// column 2, row 1. The pixels whose 3 x 3 neighbourhood (inside the tile) holds it keep passes 1
// and 2, the others (column 0, row 3) passes 0 and 1; the pixels of a side named by the edge flags keep all four.
TEST_F(ShotChecks, CleanPassesAreTheQuietestHalfAwayFromNamedEdges) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    cal.tileWidth = cal.tileHeight = 4;
    constexpr int kSamples = 16, kPasses = 4;
    std::vector<std::uint16_t> values(std::size_t(kPasses) * kSamples);
    for (int p = 0; p < kPasses; ++p)
        std::fill_n(values.begin() + p * kSamples, kSamples, std::uint16_t(10 * (p + 1)));
    values[1 * 4 + 2] = 2000;
    const struct {
        int flags;
        std::vector<std::uint32_t> masks;
    } cases[] = {
        {0, {0xC0000000, 0x60000000, 0x60000000, 0x60000000, 0xC0000000, 0x60000000, 0x60000000, 0x60000000,
             0xC0000000, 0x60000000, 0x60000000, 0x60000000, 0xC0000000, 0xC0000000, 0xC0000000, 0xC0000000}},
        {1 | 8, {0xF0000000, 0x60000000, 0x60000000, 0x60000000, 0xF0000000, 0x60000000, 0x60000000, 0x60000000,
                 0xF0000000, 0x60000000, 0x60000000, 0x60000000, 0xF0000000, 0xF0000000, 0xF0000000, 0xF0000000}},
        {2 | 4, {0xF0000000, 0xF0000000, 0xF0000000, 0xF0000000, 0xC0000000, 0x60000000, 0x60000000, 0xF0000000,
                 0xC0000000, 0x60000000, 0x60000000, 0xF0000000, 0xC0000000, 0xC0000000, 0xC0000000, 0xF0000000}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> masks(kSamples);
        cal.SelectCleanPasses(masks.data(), values.data(), kPasses, kSamples, c.flags);
        EXPECT_EQ(masks, c.masks) << "flags " << c.flags;
    }
    std::vector<std::uint32_t> masks(kSamples);
    cal.SelectCleanPasses(masks.data(), values.data(), kPasses, kSamples, 0);
    std::uint16_t out[kSamples] = {};
    cal.AverageSelectedPasses(out, masks.data(), values.data(), kSamples, kPasses, kSamples);
    EXPECT_EQ(out[1 * 4 + 2], (20 + 30) / 2);
    EXPECT_EQ(out[3 * 4 + 0], (10 + 20) / 2);
    // Two passes keep one, the quieter; one pass is copied.
    cal.SelectCleanPasses(masks.data(), values.data(), 2, kSamples, 0);
    EXPECT_EQ(masks[1 * 4 + 2], 0x40000000u);
    EXPECT_EQ(masks[3 * 4 + 3], 0x80000000u);
}

TEST_F(ShotChecks, MarginsAndBadPixelCopiesFollowTheActiveArea) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    UseSmallGeometry(cal, 64, 48, 4, 4, 4, 4);
    std::fill(cal.gainFrame, cal.gainFrame + 64 * 48, std::uint16_t{0x8000});
    cal.ApplyGeometryMargins();
    EXPECT_EQ(cal.gainFrame[0], 0);
    EXPECT_EQ(cal.gainFrame[10 * 64 + 10], 0x8000);
    EXPECT_TRUE(cal.IsBadPixel(3, 20));
    EXPECT_FALSE(cal.IsBadPixel(4, 20));
    cal.SetBad(20, 20, false);
    cal.SetBad(22, 20, false);
    cal.SetBad(23, 20, false);
    cal.CopyBadPixelRows();
    EXPECT_EQ(cal.darkBitmapA[20 * cal.bitmapWords], 1u << (31 - 20) | 1u << (31 - 22) | 1u << (31 - 23));
    // 22 and 23 inside, and every margin pixel beside another margin pixel.
    const int margin = 64 * 48 - 56 * 40;
    EXPECT_EQ(cal.CountBadNeighbours(), margin + 2);
    cal.blockMap.across = 4, cal.blockMap.down = 3;
    cal.gainFrame[10 * 64 + 10] = 0x8000 + 16 * 16 * 30;  // one sample raises its block's mean by 30
    const std::vector<std::uint8_t> image = cal.DrawGainMapImage(0x8000);
    ASSERT_EQ(image.size(), 12u);
    EXPECT_EQ(image[0], 131);
    EXPECT_EQ(image[1], 128);
}

TEST_F(ShotChecks, DumpTiffHeaderReadsBackWithTiffinfo) {
    std::uint8_t header[1024];
    std::uint32_t size = 0;
    ASSERT_TRUE(BuildDumpTiffHeader(header, size, 1, 8, 4, 64));
    EXPECT_EQ(size, 1024u);
    EXPECT_FALSE(BuildDumpTiffHeader(header, size, 1, 8, 4, 65));
    EXPECT_FALSE(BuildDumpTiffHeader(header, size, 1, 0, 4, 0));
    ASSERT_TRUE(BuildDumpTiffHeader(header, size, 1, 8, 4, 64));
    const std::string path = (m_prefs.Path() / "dump.tif").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(header, 1, 1024, file);
    std::vector<std::uint16_t> samples(32);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint16_t>(i * 1000);
    std::fwrite(samples.data(), 2, samples.size(), file);
    std::fclose(file);
    std::string out;
    if (std::FILE* pipe = popen(("tiffinfo -d " + path + " 2>&1").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    EXPECT_NE(out.find("Image Width: 8 Image Length: 4"), std::string::npos) << out;
    EXPECT_NE(out.find("Bits/Sample: 16"), std::string::npos) << out;
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
}

// A report goes to the calibration object's store when it opens it; otherwise to "D_" + name in
// the firmware folder, and "a" appends in both places.
TEST_F(ShotChecks, ReportsGoToTheStoreOrToAFirmwareFallback) {
    CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
    auto readAll = [](const std::filesystem::path& path) {
        std::string text;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[64];
            const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
            text.assign(buffer, n);
            std::fclose(f);
        }
        return text;
    };
    std::FILE* file = reinterpret_cast<std::FILE*>(1);
    ASSERT_TRUE(OpenCalibrationReport(cal, "R.txt", file, "w"));
    EXPECT_EQ(file, nullptr);
    cal.WriteSection("ab", 2, 0);
    cal.CloseSection(0);
    ASSERT_TRUE(OpenCalibrationReport(cal, "R.txt", file, "a"));
    cal.WriteSection("cd", 2, 0);
    cal.CloseSection(0);
    EXPECT_EQ(readAll(Folder() + "/R.txt"), "abcd");
    EXPECT_FALSE(std::filesystem::exists(Firmware("D_R.txt")));

    // The store cannot open anything once its folder is a plain file.
    std::filesystem::remove_all(Folder());
    std::FILE* blocker = std::fopen(Folder().c_str(), "wb");
    ASSERT_NE(blocker, nullptr);
    std::fclose(blocker);
    ASSERT_FALSE(OpenCalibrationReport(cal, "R.txt", file, "w"));
    ASSERT_NE(file, nullptr);
    std::fputs("xy", file);
    std::fclose(file);
    ASSERT_FALSE(OpenCalibrationReport(cal, "R.txt", file, "a"));
    ASSERT_NE(file, nullptr);
    std::fputs("z", file);
    std::fclose(file);
    EXPECT_EQ(readAll(Firmware("D_R.txt")), "xyz");

    std::size_t size = 99;
    std::uint8_t* data = LoadFirmwareFile("D_R.txt", size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "xyz");
    delete[] data;
    EXPECT_EQ(LoadFirmwareFile("missing.bin", size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(OpenFirmwareFile("rb", "../escape"), nullptr);
}

// Mean levels of an area and of the overscan strip, on a 40 x 130 readout with margins of 4.
class AreaMeans : public CalibrationRig {
protected:
    static constexpr int W = 40, H = 130;
    CCameraCalibrationPC& Ready(std::uint16_t level) {
        CCameraCalibrationPC& cal = MakeCalibration(kBackLater, 4);
        UseSmallGeometry(cal, W, H, 4, 4, 4, 4);
        std::fill(cal.workFrame, cal.workFrame + W * H, level);
        return cal;
    }
    std::uint16_t& at(int column, int row) { return m_calibration->workFrame[row * W + column]; }
    void MarkBad(int column, int row) {
        m_calibration->badPixelMap[static_cast<std::size_t>(row) * m_calibration->bitmapWords + column / 32] |=
            1u << (31 - column % 32);
    }
};

TEST_F(AreaMeans, GoodPixelMeanIsTheRoundedMeanOfTheRowMeans) {
    CCameraCalibrationPC& cal = Ready(0);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) at(c, r) = static_cast<std::uint16_t>(1000 + 10 * r);
    // Row 10 has one good pixel, row 11 none (it is left out), row 12 a mean of 1000.5.
    for (int c = 0; c < W; ++c) MarkBad(c, 10), MarkBad(c, 11);
    cal.badPixelMap[10 * cal.bitmapWords + 0] &= ~(1u << (31 - 5));
    at(5, 10) = 7777;
    for (int c = 0; c < W; ++c) at(c, 12) = static_cast<std::uint16_t>(1000 + c % 2);
    std::uint64_t sum = 7777 + 1001;
    int rows = 2;
    for (int r = 4; r < H - 4; ++r)
        if (r < 10 || r > 12) sum += 1000 + 10 * r, ++rows;
    EXPECT_EQ(cal.MeasureChannelMeans(cal.sensorGeometry, cal.workFrame, nullptr), (sum + rows / 2) / rows);
}

TEST_F(AreaMeans, SaturatedSamplesMarkTheirCellUntilTooManyAreFound) {
    for (const int saturated : {3, 60}) {
        SCOPED_TRACE(saturated);
        CCameraCalibrationPC& cal = Ready(3000);
        MarkBad(6, 6);  // bad before the measurement: stays bad
        const std::uint16_t countBefore = cal.columnBadCounts[6];
        std::vector<std::pair<int, int>> cells;
        for (int i = 0; i < saturated; ++i) {
            const int cx = 8 + 2 * (i % 14), cy = 8 + 2 * (i / 14);
            at(cx + 1, cy + 1) = 0xFFFF;  // the lower right sample of the cell
            cells.emplace_back(cx, cy);
        }
        std::uint16_t means[4] = {};
        const bool ok = cal.MeasureMeansMarkSaturated(means, cal.workFrame, cal.sensorGeometry);
        EXPECT_EQ(ok, saturated < 50);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(means[k], 3000) << k;
        for (const auto& [cx, cy] : cells) EXPECT_EQ(cal.IsBadPixel(cx, cy), ok) << cx << "," << cy;
        EXPECT_TRUE(cal.IsBadPixel(6, 6));
        EXPECT_EQ(cal.columnBadCounts[6], countBefore);
        if (!ok) {
            EXPECT_EQ(cal.columnBadCounts[8], 0);
        }
        m_calibration.reset();
    }
}

TEST_F(AreaMeans, OverscanRangeOfTheStripRowsAwayFromItsEnds) {
    CCameraCalibrationPC& cal = Ready(100);
    SensorGeometry& g = cal.sensorGeometry;
    // The strip: the last four columns over every row.
    g.areas[14] = {0, W - 4, 0, 0};
    g.areaFlags |= 1u << 14;
    for (int r = 0; r < H; ++r)
        for (int c = W - 4; c < W; ++c) at(c, r) = static_cast<std::uint16_t>(500 + r);
    at(W - 2, 3) = 10;    // rows above row 4 do not count
    for (int c = W - 4; c < W; ++c) at(c, 120) = 9000;  // nor the last ten rows
    std::uint16_t low = 0, high = 0;
    ASSERT_TRUE(cal.GetOverscanRange(&low, &high, cal.workFrame));
    EXPECT_EQ(low, 504);
    EXPECT_EQ(high, 619);
    // Too narrow, too short, or no strip at all.
    g.areas[14] = {0, W - 1, 0, 0};
    EXPECT_FALSE(cal.GetOverscanRange(&low, &high, cal.workFrame));
    g.areas[14] = {0, W - 4, 30, 0};
    EXPECT_FALSE(cal.GetOverscanRange(&low, &high, cal.workFrame));
    g.areas[14] = {0, W - 4, 29, 0};
    EXPECT_TRUE(cal.GetOverscanRange(&low, &high, cal.workFrame));
    g.areaFlags &= ~(1u << 14);
    EXPECT_FALSE(cal.GetOverscanRange(&low, &high, cal.workFrame));
}

}  // namespace shot_checks_test
