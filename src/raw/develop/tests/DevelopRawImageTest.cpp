#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "core/SystemHelpers.h"
#include "imagefiles/LensInfo.h"
#include "kernels/GradientInterpolateSSE2.h"
#include "noise/APFilter.h"
#include "noise/BayerNoiseEngine.h"
#include "noise/BayerNoiseReduction.h"
#include "noise/HotPixelJob.h"
#include "noise/RGBNoiseReduction.h"
#include "noise/RawShotImage.h"
#include "raw/develop/DevelopRawImage.h"
#include "raw/develop/tests/DevelopTestSupport.h"

namespace {

class DevelopRawImageTest : public RawDevelopTest {
protected:
    bool Develop(std::vector<std::uint16_t>& output, CRawDevelopRecord& record, CTaskQueues* progress = nullptr,
                 const CLensInfo* lens = nullptr, std::uint32_t aberration = 0, int margin = 0) {
        const CXRect& o = record.m_outputRect;
        return DevelopRawImage(output.data(), record, lens, 0, 0, margin, progress, aberration,
                               o.m_right + 100, o.m_bottom + 100, nullptr, 100);
    }
};

// Counts the conversion calls and the pixels they convert; asks its sink to cancel after a
// number of calls.
class CCountingCorrection : public CRawColorCorrection {
public:
    CCountingCorrection() : CRawColorCorrection(4, 0, 5000, 50) { m_override = eOverrideNoCorrection; }
    void CorrectLine(std::uint16_t* destination, const std::uint16_t* source, int count) override {
        ++m_calls;
        m_pixels += count;
        CRawColorCorrection::CorrectLine(destination, source, count);
        if (m_sink && m_calls == m_cancelAfter)
            m_sink->m_cancel = true;
    }
    int m_calls = 0;
    long m_pixels = 0;
    CRecordingQueues* m_sink = nullptr;
    int m_cancelAfter = 0;
};

} // namespace

TEST_F(DevelopRawImageTest, GreenPlaneBalanceScalesTheGreensOfTypeSixOnly) {
    struct Case {
        int type;
        std::uint8_t flags;
        std::uint16_t sample;
        std::uint16_t even, odd; // results on an even and an odd sensor row
    };
    for (const Case& c : {Case{6, 0x10, 1000, 1007, 985}, Case{6, 0x10, 65500, 65534, 64532},
                          Case{6, 0x10, 65535, 65535, 65535}, Case{4, 0x10, 1000, 1000, 1000},
                          Case{6, 0x00, 1000, 1000, 1000}}) {
        std::vector<std::uint16_t> samples(8 * 4, c.sample);
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(4, 8, 12, 12), CXRect(4, 8, 12, 12));
        record.m_cameraType = c.type;
        record.m_developFlags = c.flags;
        ScaleGreenPlanes(record);
        EXPECT_EQ(samples[1], c.even) << c.type << " " << c.sample; // sensor (8, 5): green
        EXPECT_EQ(samples[8], c.odd) << c.type << " " << c.sample;  // sensor (9, 4): green
        EXPECT_EQ(samples[0], c.sample);                            // red
        EXPECT_EQ(samples[9], c.sample);                            // blue
    }
}

TEST_F(DevelopRawImageTest, BinnedThumbnailSumsBlocksPerColourAndTurnsWithTheImage) {
    std::vector<std::uint16_t> samples(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            samples[y * 8 + x] = (y & 1) ? ((x & 1) ? 3000 : 2000)
                                         : ((x & 1) ? 2000 : std::uint16_t(1000 * (1 + x / 4 + 2 * (y / 4))));
    auto correction = CRawColorCorrection::Create(4, 0, 5000, 50);
    for (const auto& [rotation, scale, reds] :
         {std::tuple{0, 1.0, std::vector<int>{1000, 2000, 3000, 4000}},
          std::tuple{90, 1.0, std::vector<int>{3000, 1000, 4000, 2000}},
          std::tuple{0, 20.0, std::vector<int>{20000, 40000, 60000, 65535}}}) {
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 8, 8), CXRect(0, 0, 8, 8), rotation);
        correction->m_levelScale = scale;
        record.m_colorCorrection = correction.get();
        std::vector<std::uint16_t> out(2 * 2 * 3);
        BinDevelopRecord(out.data(), 4, record);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[i * 3], reds[i]) << rotation << " " << scale << " " << i;
            EXPECT_EQ(out[i * 3 + 1], std::min(65535.0, 2000 * scale));
            EXPECT_EQ(out[i * 3 + 2], std::min(65535.0, 3000 * scale));
        }
    }
}

TEST_F(DevelopRawImageTest, ConversionRunsInTwentyFiveBandsAndStopsOnACancel) {
    for (const auto& [cancelAfter, developed, calls, rows] :
         {std::tuple{0, true, 25, 100}, std::tuple{2, false, 2, 8}}) {
        std::vector<std::uint16_t> samples = FlatMosaic(16, 100, 3000, 4000, 4000, 2000);
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 16, 100), CXRect(0, 0, 16, 100));
        CCountingCorrection correction;
        CRecordingQueues sink;
        correction.m_sink = &sink;
        correction.m_cancelAfter = cancelAfter;
        record.m_colorCorrection = &correction;
        std::vector<std::uint16_t> output(16 * 100 * 3);
        EXPECT_EQ(Develop(output, record, &sink), developed);
        EXPECT_EQ(correction.m_calls, calls);
        EXPECT_EQ(correction.m_pixels, 16L * rows);
    }
    // Without a progress object the output converts in one call.
    std::vector<std::uint16_t> samples = FlatMosaic(16, 100, 3000, 4000, 4000, 2000);
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 16, 100), CXRect(0, 0, 16, 100));
    CCountingCorrection correction;
    record.m_colorCorrection = &correction;
    std::vector<std::uint16_t> output(16 * 100 * 3);
    EXPECT_TRUE(Develop(output, record));
    EXPECT_EQ(correction.m_calls, 1);
}

TEST_F(DevelopRawImageTest, CrosstalkRunsUnlessTheCameraOrFlagsSayNoAndModeZeroIsBalancedBilinear) {
    struct Case {
        int type;
        std::uint8_t flags;
        std::uint8_t method;
        std::uint16_t oddRowGreen;
    };
    for (const Case& c : {Case{4, 0, 40, 1000}, Case{7, 0, 40, 1128}, Case{4, eDevelopNoCrosstalk, 40, 1128},
                          Case{4, eDevelopOlderSensor, 40, 1128}, Case{4, 0, 20, 1128}}) {
        std::vector<std::uint16_t> samples = FlatMosaic(32, 32, 8192, 1000, 1128, 1024);
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 32, 32), CXRect(0, 0, 32, 32));
        record.m_cameraType = c.type;
        record.m_developFlags = c.flags;
        m_preferences.fDemosaicThreshold = c.method;
        debugValue[40] = 76; // the green-mismatch stage leaves the greens alone
        std::vector<std::uint16_t> output(32 * 32 * 3);
        EXPECT_TRUE(Develop(output, record));
        EXPECT_EQ(samples[5 * 32 + 6], c.oddRowGreen) << c.type << " " << int(c.flags) << " " << int(c.method);
        EXPECT_EQ(samples[4 * 32 + 5], 1000); // greens of the red rows never change
    }
}

TEST_F(DevelopRawImageTest, RecordsThatDoNotFitTheirBufferAreRefusedBeforeAnythingIsWritten) {
    std::vector<std::uint32_t> mask(20, 0);
    struct Case {
        const char* name;
        CXRect image;
        CXRect output;
        int maskWords;
    };
    for (const Case& c : {Case{"image outside data", CXRect(0, 0, 20, 12), CXRect(0, 0, 20, 12), 0},
                          Case{"output not the image turned", CXRect(0, 0, 16, 12), CXRect(0, 0, 12, 16), 0},
                          Case{"mask rows too short", CXRect(0, 0, 16, 12), CXRect(0, 0, 16, 12), -1}}) {
        std::vector<std::uint16_t> samples = FlatMosaic(16, 12, 3000, 4000, 4000, 2000);
        const std::vector<std::uint16_t> before = samples;
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 16, 12), c.image);
        record.m_outputRect = c.output;
        if (c.maskWords < 0) {
            record.m_saturationMask = mask.data();
            record.m_maskWordsPerRow = 0;
        }
        std::vector<std::uint16_t> output(20 * 16 * 3, 0x1234);
        EXPECT_FALSE(Develop(output, record)) << c.name;
        EXPECT_EQ(std::count(output.begin(), output.end(), 0x1234), long(output.size())) << c.name;
        EXPECT_EQ(samples, before) << c.name;
    }
    // A multi-shot record whose smallest gain is 0 refuses the branch rather than divide by it.
    std::vector<std::uint16_t> rgb(16 * 12 * 3, 1000);
    CRawDevelopRecord shots = MosaicRecord(rgb, CXRect(0, 0, 16, 12), CXRect(0, 0, 16, 12));
    shots.m_samplesPerPixel = 3;
    shots.m_captureMode = 4;
    shots.m_whiteBalance[0] = 0.0;
    std::vector<std::uint16_t> output(16 * 12 * 3, 0x1234);
    EXPECT_FALSE(Develop(output, shots));
    EXPECT_EQ(std::count(output.begin(), output.end(), 0x1234), long(output.size()));
}

TEST_F(DevelopRawImageTest, MissingGreenMapAndBandBufferEndTheDevelopmentNotTheProcess) {
    std::vector<std::uint16_t> samples = FlatMosaic(32, 32, 3000, 4000, 4000, 2000);
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 32, 32), CXRect(0, 0, 32, 32));
    std::vector<std::uint16_t> output(32 * 32 * 3, 0x1234);
    // The map files belong to the current directory: a fresh one holds none.
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vantrel_develop_ggmap";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    struct Restore {
        const std::filesystem::path& path;
        ~Restore() { std::filesystem::current_path(path); }
    } restore{previous};
    debugValue[40] = 79; // read the stored map: there is none
    EXPECT_THROW(Develop(output, record), int);
    EXPECT_FALSE(std::filesystem::exists(folder / "GGMapCompare.txt"));
    // Value 78 builds the map and dumps it there; 79 then replays it and dumps the comparison.
    debugValue[40] = 78;
    EXPECT_TRUE(Develop(output, record));
    EXPECT_TRUE(std::filesystem::exists(folder / "GGMap.txt"));
    debugValue[40] = 79;
    EXPECT_TRUE(Develop(output, record));
    EXPECT_TRUE(std::filesystem::exists(folder / "GGMapCompare.txt"));
    std::fill(output.begin(), output.end(), 0x1234);

    // A band that the lens corrections need with a margin it cannot be given.
    debugValue[40] = 0;
    CLensInfo lens;
    lens.selected = true;
    EXPECT_FALSE(Develop(output, record, nullptr, &lens, 2, 1 << 20));
    EXPECT_EQ(std::count(output.begin(), output.end(), 0x1234), long(output.size()));
}

TEST_F(DevelopRawImageTest, BandWithAMarginBufferDevelopsLikeOneWithout) {
    // A band of a larger image: its margin reaches beyond the shot's data on some sides.
    for (int rotation : {0, 90, 180, 270}) {
        std::vector<std::uint16_t> samples(40 * 36);
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 40; ++x)
                samples[y * 40 + x] = std::uint16_t(3000 + 150 * x + 90 * y + ((x + y) & 1) * 700);
        const std::vector<std::uint16_t> original = samples;
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 40, 36), CXRect(4, 2, 36, 34), rotation);
        std::vector<std::uint16_t> plain(32 * 32 * 3), margined(32 * 32 * 3, 0x1234);
        ASSERT_TRUE(Develop(plain, record));
        samples = original;
        CLensInfo lens;
        lens.selected = true;
        ASSERT_TRUE(Develop(margined, record, nullptr, &lens, 4, 6));
        // Near the band's edges the grown region demosaics with more context; further in,
        // a band placed one pixel off in its buffer would differ by a whole gradient step.
        for (int y = 12; y < 20; ++y)
            for (int x = 12; x < 20; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(margined[(y * 32 + x) * 3 + c], plain[(y * 32 + x) * 3 + c]) << rotation << " " << y << " " << x;
    }
}

TEST_F(DevelopRawImageTest, OutputTestMarksAreRebuiltByTheColourRepair) {
    std::vector<std::uint16_t> samples = FlatMosaic(160, 160, 6000, 8000, 8000, 4000);
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 160, 160), CXRect(0, 0, 160, 160));
    std::vector<std::uint16_t> output(160 * 160 * 3);
    debugValue[8] = 4;
    ASSERT_TRUE(Develop(output, record));
    // x = 70 (even: red cleared and rebuilt) and 89 (odd: blue), two pixels wide; the cleared
    // ends beyond the repaired rows and columns stay as marks.
    for (const auto& [row, column, channel, level] :
         {std::tuple{60, 70, 0, 6000}, std::tuple{60, 71, 0, 6000}, std::tuple{100, 89, 2, 4000},
          std::tuple{70, 100, 0, 6000}, std::tuple{89, 50, 2, 4000}, std::tuple{70, 125, 0, 0}})
        EXPECT_NEAR(output[(row * 160 + column) * 3 + channel], level, 60) << row << " " << column;
    for (int column : {60, 61, 62, 99, 100, 101})
        EXPECT_EQ(output[(80 * 160 + column) * 3 + 1], 0) << column;
}

TEST_F(DevelopRawImageTest, ColumnTestPatternIsDrawnAndItsColumnRebuilt) {
    // Debug value 8 at 1, a data rectangle 0..120 x 0..100: columns 50 and 69 get the pattern
    // on rows 10 to 39 and are zeroed on rows 40 to 49, then rows 40 to 59 are rebuilt from
    // their neighbours, with the rebuild's markers (offsets -10 and +10) on the middle rows.
    std::vector<std::uint16_t> samples = FlatMosaic(120, 100, 6000, 8000, 8000, 4000);
    const std::vector<std::uint16_t> flat = samples;
    CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, 120, 100), CXRect(0, 0, 120, 100));
    std::vector<std::uint16_t> output(120 * 100 * 3);
    debugValue[8] = 1;
    debugValue[40] = 76; // the greens as they are
    ASSERT_TRUE(Develop(output, record));
    auto at = [&](int row, int column) { return samples[static_cast<std::size_t>(row) * 120 + column]; };
    auto was = [&](int row, int column) { return flat[static_cast<std::size_t>(row) * 120 + column]; };
    for (int x : {50, 69}) {
        for (int row : {10, 25, 39}) {
            const std::uint16_t pattern[5] = {32000, 0, 32000, 0, 32000};
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(at(row, x - 2 + i), pattern[i]) << row << " " << x;
        }
        for (int row : {44, 45, 49}) // zeroed, then rebuilt to their colour's level
            EXPECT_NEAR(at(row, x), was(row, x), 80) << row << " " << x;
        for (int row : {9, 99})
            EXPECT_EQ(at(row, x), was(row, x)) << row << " " << x;
    }
    // The markers: four samples from x + offset - 1 on the rebuilt pair of the middle row 50.
    for (const auto& [row, column] : {std::pair{50, 39}, std::pair{51, 42}, std::pair{51, 78}, std::pair{51, 81}})
        EXPECT_EQ(at(row, column), 0) << row << " " << column;
    for (const auto& [row, column] : {std::pair{50, 38}, std::pair{51, 43}, std::pair{51, 77}, std::pair{51, 82}})
        EXPECT_EQ(at(row, column), was(row, column)) << row << " " << column;
}

TEST_F(DevelopRawImageTest, TwoHalfSensorsHaveTheirSeamCorrectedBeforeDemosaicing) {
    // A type-9 band on the sensor: columns 3200 .. 4063, rows 400 .. 799; the seam at sensor
    // column 3631. Level 40 with fixed-seed noise of -2 .. 2; right of the seam red and blue
    // lie 4 higher, the greens 1 lower.
    const int width = 864, height = 400, seam = 3631 - 3200;
    for (int type : {9, 7}) {
        std::vector<std::uint16_t> samples(std::size_t(width) * height);
        std::uint32_t seed = 4711;
        for (int r = 0; r < height; ++r)
            for (int x = 0; x < width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = int((seed >> 16) % 5) - 2;
                const bool redOrBlue = ((r ^ x) & 1) == 0;
                samples[std::size_t(r) * width + x] =
                    static_cast<std::uint16_t>(40 + noise + (x >= seam ? (redOrBlue ? 4 : -1) : 0));
            }
        const CXRect area(3200, 400, 3200 + width, 400 + height);
        CRawDevelopRecord record = MosaicRecord(samples, area, area);
        record.m_cameraType = type;
        debugValue[40] = 76; // the green-mismatch stage leaves the greens alone
        std::vector<std::uint16_t> output(std::size_t(width) * height * 3);
        EXPECT_TRUE(Develop(output, record));
        // Red (even rows) at columns seam - 1 / seam + 1, blue (odd rows) at seam - 2 / seam.
        for (int parity = 0; parity < 2; ++parity) {
            double step = 0.0;
            int n = 0;
            for (int r = parity; r < height; r += 2) {
                const std::size_t left = std::size_t(r) * width + (parity == 0 ? seam - 1 : seam - 2);
                step += double(samples[left + 2]) - samples[left];
                ++n;
            }
            EXPECT_NEAR(step / n, type == 9 ? 0.0 : 4.0, 0.5) << type << " " << parity;
        }
    }
}

TEST_F(DevelopRawImageTest, ABufferWiderThanItsDataDevelopsLikeAPackedOne) {
    // The same mosaic in packed rows and in rows of a wider buffer whose extra samples hold
    // junk: every road (the gradient interpolation, the band engine, the green-mismatch
    // fix and the mosaic lens correction) must step rows by the buffer width.
    constexpr int kW = 96, kH = 70, kPad = 13;
    std::vector<std::uint16_t> packed(kW * kH), wide((kW + kPad) * kH, 0);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int colour = (y & 1) + (x & 1);
            const auto v = std::uint16_t(2500 + 90 * x + 60 * y + 400 * colour + ((x * 7 + y * 3) % 11) * 40);
            packed[y * kW + x] = v;
            wide[y * (kW + kPad) + x] = v;
        }
        for (int x = kW; x < kW + kPad; ++x)
            wide[y * (kW + kPad) + x] = std::uint16_t(x & 1 ? 65535 : 7);
    }
    struct Case {
        std::int16_t gradient;
        int rotation;
        std::uint32_t aberration;
    } cases[] = {{1, 0, 0}, {1, 90, 0}, {0, 0, 0}, {0, 270, 1}, {1, 180, 1}};
    for (const Case& c : cases) {
        debugValue[36] = c.gradient;
        std::vector<std::uint16_t> a = packed, b = wide;
        CRawDevelopRecord one = MosaicRecord(a, CXRect(0, 0, kW, kH), CXRect(6, 4, kW - 6, kH - 4), c.rotation);
        CRawDevelopRecord other = MosaicRecord(b, CXRect(0, 0, kW, kH), CXRect(6, 4, kW - 6, kH - 4), c.rotation);
        other.m_bufferWidth = kW + kPad;
        one.m_cameraType = other.m_cameraType = 4;
        CLensInfo lens;
        lens.selected = true;
        const std::size_t count = static_cast<std::size_t>(kW - 12) * (kH - 8) * 3;
        std::vector<std::uint16_t> first(count, 1), second(count, 2);
        ASSERT_TRUE(Develop(first, one, nullptr, &lens, c.aberration));
        ASSERT_TRUE(Develop(second, other, nullptr, &lens, c.aberration));
        std::size_t differing = 0;
        for (std::size_t i = 0; i < count; ++i)
            differing += first[i] != second[i];
        EXPECT_EQ(differing, 0u) << "gradient " << c.gradient << " rotation " << c.rotation;
        // The developed picture is the mosaic's, not a flat or empty one.
        EXPECT_NE(first[3 * 10], first[count - 3 * 10]);
    }
}

TEST_F(DevelopRawImageTest, MosaicNoiseReductionRunsOnTheShotUnderItsDebugKeys) {
    // A flat mosaic with one hot green sample: the development's noise-reduction set-up
    // mends it in the shot's own buffer unless its keys switch the passes off.
    constexpr int kW = 64, kH = 48, kHotX = 31, kHotY = 20;
    struct Case {
        int noNr, noHot, noBayer;
        bool mended;
    } cases[] = {{0, 0, 1, true},  // the hot-pixel job alone
                 {0, 1, 1, false}, // both passes off
                 {1, 0, 0, false}, // "noNr" wins over the single keys
                 {0, 0, 0, true}};
    for (const Case& c : cases) {
        // A debug key counts by being there, whatever its value.
        for (auto [name, on] : {std::pair{u"noNr", c.noNr}, {u"noHotPixNr", c.noHot}, {u"noBayerNr", c.noBayer}}) {
            if (on)
                m_debug.SetKey(name, 1, false);
            else
                m_debug.RemoveKey(name, false);
        }
        std::vector<std::uint16_t> samples = FlatMosaic(kW, kH, 2000, 2200, 2200, 1800);
        samples[kHotY * kW + kHotX] = 60000;
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, kW, kH), CXRect(4, 4, kW - 4, kH - 4));
        record.m_cameraType = 4;
        std::vector<std::uint16_t> output(static_cast<std::size_t>(kW - 8) * (kH - 8) * 3);
        ASSERT_TRUE(DevelopRawImage(output.data(), record, nullptr, 20, 0, 0, nullptr, 0, kW + 100, kH + 100,
                                    nullptr, 100));
        const std::uint16_t hot = samples[kHotY * kW + kHotX];
        if (c.mended)
            EXPECT_LT(hot, 3000) << c.noNr << c.noHot << c.noBayer;
        else
            EXPECT_EQ(hot, 60000) << c.noNr << c.noHot << c.noBayer;
    }
}

TEST_F(DevelopRawImageTest, MosaicNoiseReductionPassesFilterTheShotAsTheirEnginesDo) {
    // A mosaic of 3000-level quads with bright and dark outliers and a ripple: each pass the
    // keys select must leave the shot's buffer exactly as its engine does run on its own, with
    // the set-up's arguments (strength 20 for a noise level of 0, the level as the engines'
    // sensitivity, preset 2 and strength 100 for the quad engine, mode 1 for the Bayer engine).
    constexpr int kW = 64, kH = 50;
    std::vector<std::uint16_t> mosaic = FlatMosaic(kW, kH, 3000, 3400, 3400, 2600);
    for (int i = 0; i < kW * kH; ++i)
        mosaic[i] = std::uint16_t(mosaic[i] + ((i * 7919) % 61) - 30);
    for (int i : {9 * kW + 20, 23 * kW + 41, 30 * kW + 12})
        mosaic[i] = 9000;
    mosaic[17 * kW + 33] = 400;
    // A dark patch whose level lies below the min-max threshold of strength 20, with an outlier.
    for (int y = 34; y < 46; ++y)
        for (int x = 40; x < 60; ++x)
            mosaic[y * kW + x] = std::uint16_t(500 + (x * 13 + y * 7) % 40);
    mosaic[40 * kW + 50] = 2000;
    debugValue[40] = 76; // no green-mismatch stage: the buffer after development is the passes'
    auto engineInput = [&] {
        std::vector<std::uint16_t> copy = mosaic;
        return copy;
    };
    auto shotOver = [&](std::vector<std::uint16_t>& samples) {
        RawShotImage shot;
        shot.pixels = samples.data();
        shot.rowLength = kW;
        shot.bounds = CXRect(0, 0, kW, kH);
        shot.gain = 1.0;
        shot.exposure = 100.0;
        shot.backType = 4;
        return shot;
    };
    const bool vector = HasSse2();
    struct Case {
        const char* name;
        std::vector<const char16_t*> keys;
        std::uint16_t noiseLevel;
        std::function<void(std::vector<std::uint16_t>&)> engine;
        std::int16_t tint = 0; // the record's, which the set-up takes as the shot's level
    };
    const Case cases[] = {
        {"min-max pass at level 0",
         {u"noHotPixNr", u"noBayerNr", u"oldMinMaxNr"},
         0,
         [&](std::vector<std::uint16_t>& s) {
             BayerNoiseReductionState state;
             RunBayerMinMaxFilter(kH, kW, ClearBayerNoiseReduction(&state), s.data(), vector, 100.0, 20.0);
             FreeBayerNoiseReduction(&state);
         }},
        {"min-max pass at level 60",
         {u"noHotPixNr", u"noBayerNr", u"oldMinMaxNr"},
         60,
         [&](std::vector<std::uint16_t>& s) {
             BayerNoiseReductionState state;
             RunBayerMinMaxFilter(kH, kW, ClearBayerNoiseReduction(&state), s.data(), vector, 100.0, 60.0);
             FreeBayerNoiseReduction(&state);
         }},
        // Level 10 runs the min-max pass without its key.
        {"min-max pass at the record's tint 10",
         {u"noHotPixNr", u"noBayerNr"},
         0,
         [&](std::vector<std::uint16_t>& s) {
             BayerNoiseReductionState state;
             RunBayerMinMaxFilter(kH, kW, ClearBayerNoiseReduction(&state), s.data(), vector, 100.0, 20.0);
             FreeBayerNoiseReduction(&state);
         },
         10},
        // The Bayer engine at level 4: a wider window and scaled thresholds.
        {"Bayer engine at the record's tint 4",
         {u"noHotPixNr"},
         40,
         [&](std::vector<std::uint16_t>& s) {
             RawShotImage shot = shotOver(s);
             shot.level = 4;
             CBayerNoiseReduction engine(shot, 40, 1, nullptr, vector, 1.0, 1.0);
             engine.Run();
         },
         4},
        {"quad engine pass",
         {u"noHotPixNr", u"noBayerNr", u"useOldTfNr"},
         40,
         [&](std::vector<std::uint16_t>& s) {
             BayerNoiseReductionState state;
             RunBayerNoiseReduction(kH, kW, ClearBayerNoiseReduction(&state), s.data(), 2, vector, 100.0, 40.0);
             FreeBayerNoiseReduction(&state);
         }},
        // The hot-pixel job alone: the caller's strength, the shot's level, the sensitivity as
        // exposure, the offset 1.0 of back type 4 and the final gain.
        {"hot-pixel job",
         {u"noBayerNr"},
         40,
         [&](std::vector<std::uint16_t>& s) {
             HotPixelJob job{};
             InitHotPixelJob(CXRect(0, 0, kW, kH), &job, s.data(), kW, 40, 0, 100.0, 1.0, 1.0);
             RunHotPixelFilter(&job);
             ReleaseHotPixelJobView(job);
         }},
        {"Bayer engine",
         {u"noHotPixNr"},
         40,
         [&](std::vector<std::uint16_t>& s) {
             CBayerNoiseReduction engine(shotOver(s), 40, 1, nullptr, vector, 1.0, 1.0);
             engine.Run();
         }},
        {"Bayer engine without IGP and vectors",
         {u"noHotPixNr", u"NoIGP", u"nosimd"},
         40,
         [&](std::vector<std::uint16_t>& s) {
             CBayerNoiseReduction engine(shotOver(s), 40, 2, nullptr, false, 1.0, 1.0);
             engine.Run();
         }},
    };
    m_debug.RemoveKey(u"noNr", false);
    for (const Case& c : cases) {
        for (const char16_t* key : {u"noHotPixNr", u"noBayerNr", u"oldMinMaxNr", u"useOldTfNr", u"NoIGP", u"nosimd"})
            m_debug.RemoveKey(key, false);
        for (const char16_t* key : c.keys)
            m_debug.SetKey(key, 1, false);
        std::vector<std::uint16_t> expected = engineInput();
        c.engine(expected);
        ASSERT_NE(expected, mosaic) << c.name << ": the fixture gives the pass nothing to do";
        std::vector<std::uint16_t> samples = mosaic;
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, kW, kH), CXRect(4, 4, kW - 4, kH - 4));
        record.m_cameraType = 4;
        record.m_sensitivity = 100.0;
        record.m_tint = c.tint;
        std::vector<std::uint16_t> output(static_cast<std::size_t>(kW - 8) * (kH - 8) * 3);
        ASSERT_TRUE(DevelopRawImage(output.data(), record, nullptr, c.noiseLevel, 0, 0, nullptr, 0, kW + 100,
                                    kH + 100, nullptr, 100))
            << c.name;
        EXPECT_EQ(samples, expected) << c.name;
    }
}

TEST_F(DevelopRawImageTest, MultiShotNoiseReductionFiltersTheSamplesBeforeTheComposite) {
    // A noisy four-shot image: with a noise level and no "noNr" the composite develops the
    // samples as the RGB engine leaves them (debug value 40 at 0: the buffer's row length and
    // the vector flag; at 83: the data width and no vectors); a level of 0, "noNr" or another
    // debug value develops them unfiltered.
    constexpr int kW = 40, kH = 36;
    std::vector<std::uint16_t> scene(static_cast<std::size_t>(kW) * kH * 3);
    for (std::size_t i = 0; i < scene.size(); ++i)
        scene[i] = std::uint16_t(4000 + 1000 * (i % 3) + ((i * 7919) % 53) - 26);
    m_preferences.fMultiShotLab = false;
    auto develop = [&](std::vector<std::uint16_t> samples, std::uint16_t noiseLevel) {
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, kW, kH), CXRect(0, 0, kW, kH));
        record.m_samplesPerPixel = 3;
        record.m_captureMode = 4;
        record.m_cameraType = 3;
        record.m_tint = 3;
        record.m_sensitivity = 400.0;
        std::vector<std::uint16_t> output(scene.size());
        EXPECT_TRUE(DevelopRawImage(output.data(), record, nullptr, noiseLevel, 0, 0, nullptr, 0, kW, kH, nullptr, 0));
        return output;
    };
    auto filtered = [&](bool useSimd) {
        std::vector<std::uint16_t> samples = scene;
        CRGBNoiseReduction engine(nullptr, useSimd, samples.data(), kW, kH, 60, 3, 400.0, 1.0);
        EXPECT_TRUE(engine.Run());
        return samples;
    };
    const std::vector<std::uint16_t> plain = develop(scene, 60);
    m_debug.RemoveKey(u"noNr", false);
    struct Case {
        const char* name;
        int debug40;
        std::uint16_t noiseLevel;
        bool reduced;
        bool useSimd;
    } cases[] = {{"wide, vectors", 0, 60, true, HasSse2()},
                 {"narrow, no vectors", 83, 60, true, false},
                 {"level 0", 0, 0, false, false},
                 {"other debug value", 77, 60, false, false}};
    for (const Case& c : cases) {
        debugValue[40] = std::int16_t(c.debug40);
        const std::vector<std::uint16_t> got = develop(scene, c.noiseLevel);
        if (!c.reduced) {
            EXPECT_EQ(got, plain) << c.name;
            continue;
        }
        m_debug.SetKey(u"noNr", 1, false);
        const std::vector<std::uint16_t> expected = develop(filtered(c.useSimd), c.noiseLevel);
        m_debug.RemoveKey(u"noNr", false);
        EXPECT_NE(expected, plain) << c.name;
        EXPECT_EQ(got, expected) << c.name;
    }
}

TEST_F(DevelopRawImageTest, APFilterKeyRunsTheDirectionalFilterOnTheDevelopedImage) {
    constexpr int kW = 48, kH = 40;
    std::vector<std::uint16_t> mosaic(kW * kH);
    for (int i = 0; i < kW * kH; ++i)
        mosaic[i] = std::uint16_t(6000 + (i % kW) * 300 + ((i * 7919) % 97) * 40);
    auto develop = [&](bool key) {
        if (key)
            m_debug.SetKey(u"APFilter", 1, false);
        else
            m_debug.RemoveKey(u"APFilter", false);
        std::vector<std::uint16_t> samples = mosaic;
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, kW, kH), CXRect(4, 4, kW - 4, kH - 4));
        record.m_cameraType = 4;
        std::vector<std::uint16_t> output(static_cast<std::size_t>(kW - 8) * (kH - 8) * 3);
        EXPECT_TRUE(Develop(output, record));
        return output;
    };
    const std::vector<std::uint16_t> plain = develop(false), filtered = develop(true);
    ASSERT_NE(plain, filtered);
    // The key's image is the plain development put through the filter once.
    std::vector<std::uint16_t> expected = plain;
    APFilterImage record;
    ASSERT_NE(InitAPFilterImage(kW - 8, kH - 8, &record, expected.data()), nullptr);
    std::memcpy(record.copy, plain.data(), plain.size() * 2);
    ApplyAPFilter(record);
    std::free(record.copy);
    EXPECT_EQ(filtered, expected);
}

TEST_F(DevelopRawImageTest, MultiShotGainsBelowOneAreDividedOutAndTheOutputScaledBack) {
    // White balance 0.5, 1, 2 develops the composite with the gains 1, 2, 4 (the smallest gain
    // divided out) and then truncates every sample times 0.5; gains of 1 and more stay.
    constexpr int kW = 24, kH = 20;
    std::vector<std::uint16_t> scene(static_cast<std::size_t>(kW) * kH * 3);
    for (std::size_t i = 0; i < scene.size(); ++i)
        scene[i] = std::uint16_t(3001 + 700 * (i % 3) + (i * 7919) % 211);
    auto develop = [&](double red, double green, double blue) {
        std::vector<std::uint16_t> samples = scene;
        CRawDevelopRecord record = MosaicRecord(samples, CXRect(0, 0, kW, kH), CXRect(0, 0, kW, kH));
        record.m_samplesPerPixel = 3;
        record.m_captureMode = 4;
        record.m_cameraType = 3;
        record.m_whiteBalance[0] = red;
        record.m_whiteBalance[1] = green;
        record.m_whiteBalance[2] = blue;
        std::vector<std::uint16_t> output(scene.size());
        EXPECT_TRUE(DevelopRawImage(output.data(), record, nullptr, 0, 0, 0, nullptr, 0, kW, kH, nullptr, 0));
        return output;
    };
    const std::vector<std::uint16_t> low = develop(0.5, 1.0, 2.0), high = develop(1.0, 2.0, 4.0);
    ASSERT_NE(low, high);
    std::vector<std::uint16_t> expected(high.size());
    for (std::size_t k = 0; k < high.size(); ++k)
        expected[k] = std::uint16_t(high[k] * 0.5);
    EXPECT_EQ(low, expected);
    // The developed gains really are 1, 2, 4: the greens of the high development are about
    // twice the reds relative to the scene.
    EXPECT_NEAR(double(high[1]) / scene[1], 2.0 * double(high[0]) / scene[0], 0.2);
}

TEST(RawDevelopSse2Switch, TheDevelopmentTakesItsVectorFlagAndInterpolatorFromTheProgramsSwitch) {
    // Start-up copies the processor's SSE2 bit into the program's switch; the development reads
    // the switch, so a switch turned off keeps it on the plain paths on any processor.
    const bool processor = HasSse2();
    for (bool on : {false, true}) {
        SetSse2Enabled(on);
        EXPECT_EQ(ReadRawDevelopSettings().vector, on) << on;
        std::unique_ptr<CGradientInterpolate> interpolator(CreateGradientInterpolate());
        EXPECT_EQ(dynamic_cast<CGradientInterpolateSSE2*>(interpolator.get()) != nullptr, on) << on;
    }
    SetSse2Enabled(processor);
}
