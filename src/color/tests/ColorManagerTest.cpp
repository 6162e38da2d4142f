#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "color/ColorManager.h"
#include "color/LuminanceSSE2.h"

TEST(ColorManagerTest, BuiltInConversions) {
    CColorManager manager;
    const std::uint16_t white[3] = {16383, 16383, 16383};
    std::uint16_t grey = 0;
    manager.RGBToGray(white, &grey, 1);
    EXPECT_EQ(grey, 16383);
    std::uint16_t luminance = 0;
    manager.LineToLuminance(nullptr, white, &luminance, 1);
    EXPECT_EQ(luminance, 16366); // (298 + 587 + 114) x 16383 / 1000
    const float third[3] = {0.333f, 0.333f, 0.333f};
    manager.LineToLuminance(third, white, &luminance, 1);
    EXPECT_EQ(luminance, 999 * 16383 / 1000);

    std::uint8_t cmyk[8];
    const std::uint16_t pixels[6] = {0, 0, 0, 16383, 16383, 16383};
    manager.RGB16ToCMYK8(0, pixels, cmyk, 2);
    EXPECT_EQ(cmyk[0], 243);
    EXPECT_EQ(cmyk[3], 255);
    EXPECT_EQ(cmyk[4], 0);
    EXPECT_EQ(cmyk[7], 0);

    std::uint16_t line[6] = {7, 9, 0, 0, 0, 0};
    manager.GrayToRGB16(0, line, line, 2);
    EXPECT_EQ(line[2], 7);
    EXPECT_EQ(line[3], 9);
    EXPECT_EQ(line[5], 9);

    std::uint16_t converted[3] = {1, 2, 3};
    manager.ConvertLine(2, converted, 1, 2); // the base has no transform
    EXPECT_EQ(converted[2], 3);
}

TEST(ColorManagerTest, SettersReportChanges) {
    CColorManager manager;
    CFileSpec spec;
    spec.SetName("Some Profile.icc");
    EXPECT_TRUE(manager.SetRGBProfile(spec));
    EXPECT_FALSE(manager.SetRGBProfile(spec));
    EXPECT_EQ(manager.GetRawProfileSpec(CColorManager::eKindRGB).GetName(), "Some Profile.icc");
    EXPECT_TRUE(manager.SetInputProfile(spec));
    EXPECT_EQ(manager.GetRawProfileSpec(7).GetName(), "");
}

TEST(ColorManagerTest, IntensityChromaOpponentAndLab) {
    CColorManager manager;
    const std::uint16_t black[3] = {0, 0, 0};
    std::int16_t record[3] = {-1, -1, -1};
    manager.RGB16ToIntensityChroma(black, record, 1);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[1], 5461);
    EXPECT_EQ(record[2], 5461);
    std::uint16_t back[3] = {1, 1, 1};
    manager.IntensityChromaToRGB16(record, back, 1);
    EXPECT_EQ(back[0] + back[1] + back[2], 0);

    manager.RGB16ToLab(black, record, 1);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[1], 8192);
    EXPECT_EQ(record[2], 8192);
    const std::uint16_t white[3] = {16383, 16383, 16383};
    manager.RGB16ToLab(white, record, 1);
    EXPECT_EQ(record[0], 16383);
    EXPECT_NE(record[1], 8192); // no white point divided out
    EXPECT_NE(record[2], 8192);

    // Round trips of mid-range colours land close to where they started.
    const std::uint16_t colours[][3] = {{8000, 12000, 3000}, {16383, 16383, 16383}, {5000, 5000, 5000}};
    for (const auto& colour : colours) {
        manager.RGB16ToIntensityChroma(colour, record, 1);
        manager.IntensityChromaToRGB16(record, back, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back[k], colour[k], 12) << colour[0] << " " << k;
        manager.RGB16ToOpponent(0, colour, record, 1);
        manager.OpponentToRGB16(0, record, back, 1);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(back[k], colour[k], colour[k] / 100 + 10) << colour[0] << " " << k;
    }

    const std::uint16_t cmyk[8] = {16383, 0, 100, 9999, 0, 0, 0, 0};
    std::uint16_t rgb[6];
    manager.CMYK16ToRGB16(cmyk, rgb, 2);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 16383);
    EXPECT_EQ(rgb[2], 16283);
    EXPECT_EQ(rgb[3], 16383); // the K sample is skipped
}

// Mid-range colours through the fixed formulas, each value computed apart from this code
// (in double precision, and in single precision where the Lab conversion stores its values):
// the record and the colour the inverse conversion makes of that record.
TEST(ColorManagerTest, FixedFormulasGiveTheirExactValues) {
    struct SCase {
        std::uint16_t rgb[3];
        std::int16_t lab[3];
        std::uint16_t fromLab[3];
        std::int16_t opponent[3];
        std::uint16_t fromOpponent[3];
        std::int16_t intensityChroma[3];
        std::uint16_t fromIntensityChroma[3];
        std::uint16_t grey;
    };
    const SCase cases[] = {
        {{12000, 4000, 2000}, {8041, 10883, 11427}, {11996, 4004, 1999}, {3500, 2939, 4471}, {12001, 3994, 1999},
         {3336, 14386, 399}, {11998, 4000, 1995}, 5555},
        {{1000, 9000, 15000}, {9432, 7101, 5452}, {957, 9001, 15004}, {2739, -1433, -11340}, {1180, 8989, 15000},
         {6246, 53, 12007}, {991, 9001, 14999}, 7732},
        {{8192, 8192, 8192}, {9351, 7761, 8692}, {8187, 8193, 8194}, {4095, -134, 716}, {8209, 8182, 8191},
         {4096, 5461, 5461}, {8191, 8191, 8191}, 8192},
        {{16383, 0, 0}, {9354, 12697, 12636}, {16380, 255, 127}, {5177, 6338, 7264}, {16381, 0, 0},
         {5461, 16383, 0}, {16383, 0, 0}, 3481},
        {{300, 300, 16000}, {4379, 12383, 1794}, {221, 313, 16003}, {-1171, 1097, -17841}, {221, 286, 15998},
         {5211, 5, 16372}, {255, 338, 15997}, 1431},
        // Below the linear threshold of Lab; the linear values truncate to 0.
        {{50, 60, 70}, {1, 8191, 8191}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 5461, 5461}, {0, 0, 0}, 58},
    };
    CColorManager manager;
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2]);
        std::int16_t record[3];
        std::uint16_t back[3];
        manager.RGB16ToLab(c.rgb, record, 1);
        EXPECT_TRUE(std::equal(record, record + 3, c.lab)) << record[0] << " " << record[1] << " " << record[2];
        manager.LabToRGB16(c.lab, back, 1);
        EXPECT_TRUE(std::equal(back, back + 3, c.fromLab)) << back[0] << " " << back[1] << " " << back[2];
        manager.RGB16ToOpponent(0, c.rgb, record, 1);
        EXPECT_TRUE(std::equal(record, record + 3, c.opponent)) << record[0] << " " << record[1] << " " << record[2];
        manager.OpponentToRGB16(0, c.opponent, back, 1);
        EXPECT_TRUE(std::equal(back, back + 3, c.fromOpponent)) << back[0] << " " << back[1] << " " << back[2];
        manager.RGB16ToIntensityChroma(c.rgb, record, 1);
        EXPECT_TRUE(std::equal(record, record + 3, c.intensityChroma))
            << record[0] << " " << record[1] << " " << record[2];
        manager.IntensityChromaToRGB16(c.intensityChroma, back, 1);
        EXPECT_TRUE(std::equal(back, back + 3, c.fromIntensityChroma)) << back[0] << " " << back[1] << " " << back[2];
        std::uint16_t grey = 0;
        manager.RGBToGray(c.rgb, &grey, 1);
        EXPECT_EQ(grey, c.grey);
    }
}

TEST(ColorManagerTest, SamplesAboveTheScaleCountAsItsTop) {
    CColorManager manager;
    const std::uint16_t hot[3] = {65535, 40000, 16384};
    const std::uint16_t top[3] = {16383, 16383, 16383};
    std::uint16_t a[3] = {};
    std::uint16_t b[3] = {};
    manager.RGBToGray(hot, a, 1);
    manager.RGBToGray(top, b, 1);
    EXPECT_EQ(a[0], b[0]);
    manager.LineToLuminance(nullptr, hot, a, 1);
    EXPECT_EQ(a[0], 16366);
    std::int16_t ra[3] = {};
    std::int16_t rb[3] = {};
    manager.RGB16ToLab(hot, ra, 1);
    manager.RGB16ToLab(top, rb, 1);
    EXPECT_TRUE(std::equal(ra, ra + 3, rb));
    manager.RGB16ToIntensityChroma(hot, ra, 1);
    manager.RGB16ToIntensityChroma(top, rb, 1);
    EXPECT_TRUE(std::equal(ra, ra + 3, rb));
    manager.RGB16ToOpponent(0, hot, ra, 1);
    manager.RGB16ToOpponent(0, top, rb, 1);
    EXPECT_TRUE(std::equal(ra, ra + 3, rb));
    std::uint8_t ca[4] = {};
    manager.RGB16ToCMYK8(0, hot, ca, 1);
    EXPECT_EQ(ca[0] + ca[1] + ca[2] + ca[3], 0);
}

// The luminance of every pixel of lines of each width around the vector loops' groups of
// eight and sixteen (which stop a pixel before the end), samples past the scale counting as
// its top; the word after the line stays as it was.
TEST(ColorManagerTest, LineLuminanceOfEveryPixelAtEveryWidth) {
    CColorManager manager;
    std::uint32_t noise = 5;
    for (const int width : {1, 8, 9, 10, 16, 17, 25, 32, 33, 34, 49, 301}) {
        SCOPED_TRACE(width);
        std::vector<std::uint16_t> line(3 * static_cast<std::size_t>(width));
        for (std::uint16_t& v : line) {
            noise = noise * 1664525u + 1013904223u;
            v = static_cast<std::uint16_t>((noise >> 9) % 20000);
        }
        std::vector<std::uint16_t> luminance(static_cast<std::size_t>(width) + 1, 0xBEEF);
        manager.LineToLuminance(nullptr, line.data(), luminance.data(), width);
        for (int i = 0; i < width; ++i) {
            const auto at = [&](int k) { return std::min<int>(line[3 * static_cast<std::size_t>(i) + k], 16383); };
            ASSERT_EQ(luminance[i], (298 * at(0) + 587 * at(1) + 114 * at(2)) / 1000) << i;
        }
        EXPECT_EQ(luminance[width], 0xBEEF);
    }
}

// Lines of every width around the vector loops' groups (and the pixel a group reads before
// its first), for weights summing to 999, exactly 1000 and just past it, and for samples
// spread over the whole 16-bit range with 0, 16383, 16384, 32767, 32768 and 65535 among
// them: every pixel equals the plain sum of the samples taken as at most 16383, divided by
// 1000; the word after the line stays as it was.
TEST(ColorManagerTest, LineLuminanceEqualsThePlainSumForEachWeightSet) {
    CColorManager manager;
    struct SWeights {
        std::array<float, 3> factors;
        std::array<std::uint32_t, 3> thousandths;
    };
    const SWeights weightSets[] = {{{0.299f, 0.587f, 0.114f}, {298, 587, 114}},
                                   {{0.25f, 0.5f, 0.25f}, {250, 500, 250}},
                                   {{0.0f, 0.0f, 1.0f}, {0, 0, 1000}},
                                   {{0.25f, 0.5f, 0.251953125f}, {250, 500, 251}}};
    const std::uint16_t edges[] = {0, 16383, 16384, 32767, 32768, 65535};
    std::uint32_t noise = 17;
    for (const SWeights& weights : weightSets) {
        for (const int width : {1, 7, 8, 15, 16, 17, 18, 19, 31, 33, 34, 35, 50, 1001}) {
            SCOPED_TRACE(testing::Message() << "weights " << weights.thousandths[0] << ' ' << weights.thousandths[1]
                                            << ' ' << weights.thousandths[2] << " width " << width);
            std::vector<std::uint16_t> line(3 * static_cast<std::size_t>(width));
            for (std::uint16_t& v : line) {
                noise = noise * 1664525u + 1013904223u;
                v = (noise >> 29) < 3 ? edges[(noise >> 16) % 6] : static_cast<std::uint16_t>(noise >> 16);
            }
            std::vector<std::uint16_t> luminance(static_cast<std::size_t>(width) + 1, 0xBEEF);
            manager.LineToLuminance(weights.factors.data(), line.data(), luminance.data(), width);
            for (int i = 0; i < width; ++i) {
                std::uint32_t sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum += weights.thousandths[k] *
                           std::min<std::uint32_t>(line[3 * static_cast<std::size_t>(i) + k], 16383);
                ASSERT_EQ(luminance[i], sum / 1000) << i;
            }
            EXPECT_EQ(luminance[width], 0xBEEF);
        }
    }
}

// Every sum weights totalling 1000 can reach, 0 to 1000 x 16383: with weights 1 and 999,
// pixel (n - 999 m, m, 65535) sums to n. The lines overlap so that every sum also falls
// inside a line, where the vector loops take it.
TEST(ColorManagerTest, LineLuminanceOfEverySumUpToTheWeightLimit) {
    CColorManager manager;
    const float weights[3] = {0.001f, 0.999f, 0.0f};
    constexpr int kWidth = 4099;
    constexpr std::uint32_t kTop = 1000u * 16383u;
    std::vector<std::uint16_t> line(3 * kWidth);
    std::vector<std::uint16_t> luminance(kWidth);
    for (std::uint32_t start = 0; start <= kTop; start += kWidth - 20) {
        for (int i = 0; i < kWidth; ++i) {
            const std::uint32_t n = std::min(start + i, kTop);
            const std::uint32_t m = std::min<std::uint32_t>(n / 999, 16383);
            line[3 * i] = static_cast<std::uint16_t>(n - 999 * m);
            line[3 * i + 1] = static_cast<std::uint16_t>(m);
            line[3 * i + 2] = 65535;
        }
        manager.LineToLuminance(weights, line.data(), luminance.data(), kWidth);
        for (int i = 0; i < kWidth; ++i)
            ASSERT_EQ(luminance[i], std::min(start + i, kTop) / 1000) << "sum " << std::min(start + i, kTop);
    }
}

// The SSE2 loop on its own (a processor with AVX2 leaves it only a line's last pixels):
// every pixel it answers for equals the plain sum, the quotient's low 16 bits where weights
// near the limit take it past 65535; it writes nothing past those pixels.
TEST(ColorManagerTest, SSE2LuminanceEqualsThePlainSum) {
    std::uint32_t noise = 11;
    const std::array<std::uint32_t, 3> weightSets[] = {{298, 587, 114}, {30000, 30000, 30000}, {0, 32767, 0}};
    for (const auto& weights : weightSets) {
        for (const int width : {1, 4, 5, 6, 9, 13, 301}) {
            SCOPED_TRACE(testing::Message() << "weights " << weights[0] << " width " << width);
            std::vector<std::uint16_t> line(3 * static_cast<std::size_t>(width));
            for (std::uint16_t& v : line) {
                noise = noise * 1664525u + 1013904223u;
                v = static_cast<std::uint16_t>(noise >> 16); // the whole 16-bit range
            }
            std::vector<std::uint16_t> luminance(static_cast<std::size_t>(width), 0xBEEF);
            const int done = WeightedLuminanceSSE2(weights[0], weights[1], weights[2], line.data(),
                                                   luminance.data(), width);
            EXPECT_EQ(done, width >= 5 ? (width - 1) / 4 * 4 : 0);
            for (int i = 0; i < width; ++i) {
                const auto at = [&](int k) {
                    return std::min<std::uint32_t>(line[3 * static_cast<std::size_t>(i) + k], 16383);
                };
                const auto plain = static_cast<std::uint16_t>(
                    (weights[0] * at(0) + weights[1] * at(1) + weights[2] * at(2)) / 1000u);
                ASSERT_EQ(luminance[i], i < done ? plain : 0xBEEF) << i;
            }
        }
    }
}

TEST(ColorManagerTest, LineArtKeepsTheBitsPastTheLine) {
    CColorManager manager;
    // Ten pixels: white, black alternately; the threshold sits at mid grey.
    std::vector<std::uint16_t> line;
    for (int i = 0; i < 10; ++i)
        line.insert(line.end(), 3, i % 2 == 0 ? 16383 : 0);
    std::uint8_t bits[3] = {0x00, 0xFF, 0x5A};
    RGB16ToLineArt(&manager, line.data(), bits, 10, 128);
    EXPECT_EQ(bits[0], 0xAA);
    EXPECT_EQ(bits[1], 0x80 | 0x3F); // the two top bits set, clear; the rest kept
    EXPECT_EQ(bits[2], 0x5A);
}

TEST(ColorManagerTest, LumaChromaSplitAndMerge) {
    CColorManager manager;
    const std::uint16_t pixels[6] = {16383, 16383, 16383, 9000, 4000, 12000};
    std::int16_t records[6];
    std::uint16_t intensity[2];
    SplitLumaChroma(&manager, 2, pixels, records, intensity);
    EXPECT_EQ(records[0], 16383);
    EXPECT_EQ(records[3], (299 * 9000 + 587 * 4000 + 114 * 12000) / 1000);
    EXPECT_EQ(intensity[0], 16383);
    std::int16_t full[6];
    manager.RGB16ToIntensityChroma(pixels, full, 2);
    EXPECT_EQ(full[3], intensity[1]);
    EXPECT_EQ(full[4], records[4]);
    EXPECT_EQ(full[5], records[5]);
    std::uint16_t merged[6];
    std::uint16_t reference[6];
    records[0] = records[3] = 0; // the luma is not used
    MergeLumaChroma(&manager, 2, intensity, records, merged);
    manager.IntensityChromaToRGB16(full, reference, 2);
    EXPECT_TRUE(std::equal(merged, merged + 6, reference));
}
