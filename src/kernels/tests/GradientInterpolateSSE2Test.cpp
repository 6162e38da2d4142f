#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/GradientInterpolateSSE2.h"

namespace {

constexpr int kS = 512;

// Gives the tests the planes of the vector class and the plain kernels' gradients.
class CVectorProbe : public CGradientInterpolateSSE2 {
public:
    float* Raw() { return m_inputF; }
    float* Green() { return m_work1F; }
    float* First() { return m_work2F; }
    float* Second() { return m_work3F; }
    float* RowRatio() { return m_ratioHF; }
    float* ColumnRatio() { return m_ratioVF; }
    float* SiteRatio() { return m_ratioCentreF; }
    float* Luma() { return m_lumaF; }
    float* Chroma1() { return m_chroma1F; }
    float* Chroma2() { return m_chroma2F; }
    std::int16_t* Detail() { return m_detail; }
    float* LumaLow() { return m_lumaLowF; }
    float* Median1() { return m_chroma1WorkF; }
    float* Median2() { return m_chroma2WorkF; }
    float* EdgeWeight() { return m_scratch1F; }
    void PlainDirectionalChromaRow(int row, int width) { CGradientInterpolateOptimized::DirectionalChromaRow(row, width); }
    void PlainChromaPrepRow(int row, int width) { CGradientInterpolateOptimized::ChromaPrepRow(row, width); }
    void PlainRatioRows(int row, int width) { CGradientInterpolateOptimized::RatioRows(row, width); }
    void PlainLimitRow(const float* copy, float* plane, int first, int last) {
        CGradientInterpolateOptimized::LimitRow(copy, plane, first, last);
    }
    void PlainOutputRow(int row, int width, std::uint16_t* y, std::int16_t* c1, std::int16_t* c2) {
        CGradientInterpolateOptimized::OutputRow(row, width, y, c1, c2);
    }
    std::uint16_t* Words() { return m_directionPlane; }
    void PlainGradients(const std::uint16_t* tile, int i, std::int16_t* raw, std::int16_t* filtered) const {
        DetailGradients(m_detail + i, filtered);
        MosaicGradients(tile + i, false, raw);
    }
};

struct SWordCase {
    const char* name;
    std::int16_t filtered[8];
    std::int16_t raw[8];
    std::uint16_t plainWord;
    std::uint16_t vectorWord;
};

} // namespace

// The vector thresholds drop the + 8 term: lower than the plain ones by min(8, X + 8 - floor).
TEST(GradientInterpolateSSE2, DirectionWordsAgainstThePlainKernel) {
    const SWordCase cases[] = {
        {"north-west in the gap between 93 and 101", {60, 60, 60, 60, 60, 60, 60, 94}, {}, 0x8FF, 0x77F},
        {"north-west at 92 is used by both", {60, 60, 60, 60, 60, 60, 60, 92}, {}, 0x8FF, 0x8FF},
        {"threshold at the floor: 49 is used", {0, 0, 0, 0, 0, 0, 0, 49}, {}, 0x8FF, 0x8FF},
        {"threshold at the floor: 50 is not", {0, 0, 0, 0, 0, 0, 0, 50}, {}, 0x77F, 0x77F},
        {"raw gradient in the gap", {}, {200, 200, 200, 200, 200, 200, 200, 404}, 0x8FF, 0x77F},
        {"nothing usable", {0, 0, 0, 0, 1000, 1000, 1000, 1000}, {2000, 2000, 2000, 2000, 0, 0, 0, 0}, 0x8FF, 0x8FF},
    };
    // A flat neighbourhood with ratios 1: every estimate equals the sample, so only the
    // selection decides the word.
    std::vector<std::uint16_t> raw(64, 1000);
    std::vector<float> ratio(64, 1.0f);
    CGradientInterpolate plain;
    for (const SWordCase& c : cases) {
        int green = 0, word = 0;
        std::int16_t largest = 0;
        plain.InterpolateGreenAt(c.raw, raw.data() + 27, ratio.data() + 27, ratio.data() + 27, ratio.data() + 27, 8,
                                 green, word, c.filtered, largest);
        EXPECT_EQ(word, c.plainWord) << c.name;
        EXPECT_EQ(CGradientInterpolateSSE2::VectorDirectionWord(c.raw, c.filtered, 50, 400), c.vectorWord) << c.name;
    }
}

TEST(GradientInterpolateSSE2, LumaChromaClampsAndUsesTheApproximateReciprocal) {
    const float first[4] = {1000, 70000, -50, 30000}, green[4] = {1000, 2000, 500, 20000},
                second[4] = {1000, 2000, 500, 10000};
    float luma[4], chroma1[4], chroma2[4];
    CGradientInterpolateSSE2::ToLumaChromaVector(first, green, second, luma, chroma1, chroma2);
    for (int i = 0; i < 4; ++i) {
        const float c1 = std::fmin(std::fmax(first[i], 0), 65535), sum = c1 + 2 * green[i] + second[i] + 1;
        EXPECT_FLOAT_EQ(luma[i], 0.25f * sum) << i;
        const float exact = (c1 - green[i]) * 32767 / sum;
        EXPECT_NEAR(chroma1[i], exact, std::fabs(exact) * 1.5f / 4096 + 1e-3f) << i;
    }
    EXPECT_FLOAT_EQ(luma[1], 0.25f * (65535 + 4000 + 2000 + 1));
    EXPECT_EQ(chroma1[0], 0.0f);
}

namespace {

// Planes of a smooth colour field: green G and the two colours as G times a slowly varying
// ratio, with an optional vertical edge and a little noise.
struct SField {
    double noise;
    bool edge;
};

float GreenAt(const SField& f, int r, int c, std::mt19937& random) {
    double g = 6000 + 2000 * std::sin(c / 37.0) * std::cos(r / 29.0);
    if (f.edge && c >= 200)
        g *= 3;
    return float(g + std::uniform_real_distribution<double>(-f.noise, f.noise)(random));
}

} // namespace

// Diagonal rows against InterpolateDiagonalColor and green-site rows against
// InterpolateColorsAtGreen on the same planes: the vector weights (|c - G| + 1) move the
// estimates by a small fraction of their value.
TEST(GradientInterpolateSSE2, ColourRowsFollowThePlainKernels) {
    const SField fields[] = {{0, false}, {40, false}, {0, true}};
    const std::uint16_t words[] = {0x8FF, 0x101, 0x20A, 0x230, 0x4F0};
    for (const SField& field : fields)
        for (std::uint16_t word : words) {
            CVectorProbe probe;
            std::mt19937 random(7);
            std::vector<std::uint16_t> green16(kS * kS), first16(kS * kS), second16(kS * kS);
            for (int r = 0; r < 64; ++r)
                for (int c = 0; c < kS; ++c) {
                    const int i = r * kS + c;
                    const float g = GreenAt(field, r, c, random);
                    const float ratio1 = 0.6f + 0.2f * std::sin(c / 80.0f), ratio2 = 1.3f + 0.1f * std::cos(r / 50.0f);
                    const bool firstSite = r % 2 == 0 && c % 2 == 0, secondSite = r % 2 == 1 && c % 2 == 1;
                    // The raw plane holds each site's own sample.
                    probe.Raw()[i] = firstSite ? g * ratio1 : secondSite ? g * ratio2 : g;
                    probe.Green()[i] = g;
                    green16[i] = std::uint16_t(g);
                    first16[i] = std::uint16_t(g * ratio1);
                    second16[i] = std::uint16_t(g * ratio2);
                    probe.Words()[i] = word;
                }
            for (int r = 10; r < 12; ++r) {
                if (r % 2 == 0)
                    probe.OppositePassRowEven(r, kS, 0, 0);
                else
                    probe.OppositePassRowOdd(r, kS, 0, 0);
                for (int c = 4 + (r % 2); c < kS - 4; c += 2) {
                    const int i = r * kS + c;
                    const std::vector<std::uint16_t>& opposite = r % 2 ? first16 : second16;
                    // The plain kernel reads the diagonal samples of the opposite colour.
                    std::vector<std::uint16_t> colour(opposite);
                    const int plain = CGradientInterpolate::InterpolateDiagonalColor(kS, green16.data() + i,
                                                                                     colour.data() + i, word);
                    const float vector = (r % 2 ? probe.First() : probe.Second())[i];
                    ASSERT_NEAR(vector, plain, 0.004 * plain + 3) << r << "," << c << " word " << word;
                    ASSERT_EQ((r % 2 ? probe.Second() : probe.First())[i], probe.Raw()[i]);
                    ASSERT_EQ((r % 2 ? probe.First() : probe.Second())[i + 1], 0.0f);
                }
            }
            // Full colour planes around rows 20 and 21, then the green-site rows.
            for (int r = 18; r < 24; ++r)
                for (int c = 0; c < kS; ++c) {
                    probe.First()[r * kS + c] = first16[r * kS + c];
                    probe.Second()[r * kS + c] = second16[r * kS + c];
                }
            probe.GreenSitePassRowEven(20, 64, 0, 0);
            probe.GreenSitePassRowOdd(21, 64, 0, 0);
            for (int r = 20; r < 22; ++r)
                for (int c = 8; c < 56; ++c) {
                    const int i = r * kS + c;
                    const bool greenSite = (r + c) % 2 == 1;
                    if (greenSite) {
                        std::uint16_t p1 = 0, p2 = 0;
                        std::vector<std::uint16_t> f(first16), s(second16);
                        CGradientInterpolate::InterpolateColorsAtGreen(green16.data() + i, f.data() + i, s.data() + i,
                                                                       word, kS);
                        p1 = f[i];
                        p2 = s[i];
                        ASSERT_NEAR(probe.First()[i], p1, 0.004 * p1 + 3) << r << "," << c << " word " << word;
                        ASSERT_NEAR(probe.Second()[i], p2, 0.004 * p2 + 3) << r << "," << c << " word " << word;
                    } else {
                        ASSERT_EQ(probe.First()[i], first16[i]);
                    }
                    const float sum = probe.First()[i] + 2 * probe.Green()[i] + probe.Second()[i] + 1;
                    ASSERT_FLOAT_EQ(probe.Luma()[i], 0.25f * sum);
                }
        }
}

TEST(GradientInterpolateSSE2, BlackGuideStaysFiniteAndNarrowTilesLeaveLumaUnwritten) {
    CVectorProbe probe;
    for (int i = 0; i < kS * kS; ++i) {
        probe.Green()[i] = 0;
        probe.Raw()[i] = 3000;
        probe.Words()[i] = 0x8FF;
        probe.Luma()[i] = -7;
    }
    probe.Green()[10 * kS + 10] = 500;
    probe.OppositePassRowEven(10, 32, 0, 0);
    EXPECT_TRUE(std::isfinite(probe.Second()[10 * kS + 10]));
    EXPECT_GT(probe.Second()[10 * kS + 10], 0.0f);
    probe.GreenSitePassRowEven(12, 16, 0, 0);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(probe.Luma()[12 * kS + c], -7.0f);
}

// Every pair's denominator carries + 1 (D = wp x Gq + wq x Gp + 1), in the four-lane and
// the eight-lane rows alike. Colour sites of even rows have green 2, those of odd rows green
// 1, green sites green 2, every colour sample 4; the word uses one direction (north in the
// diagonal rows, vertical at green sites). Diagonal: weights |2 - 1| + 1 = 2, D = 2 + 2 + 1,
// N = 8 + 8, so 2 / 5 x 16; at green sites the vertical pair gives the same.
TEST(GradientInterpolateSSE2, PairDenominatorsCarryOne) {
    for (const bool avx2 : {false, true}) {
        CVectorProbe probe;
        probe.SetAvx2(avx2);
        for (int r = 0; r < 40; ++r)
            for (int c = 0; c < kS; ++c) {
                const int i = r * kS + c;
                const bool greenSite = (r + c) % 2 == 1;
                probe.Green()[i] = greenSite || r % 2 == 0 ? 2.0f : 1.0f;
                probe.Raw()[i] = 4.0f;
                probe.First()[i] = probe.Second()[i] = 4.0f;
                probe.Words()[i] = 0x101;
            }
        const float expected = 2.0f / 5.0f * 16.0f;
        probe.OppositePassRowEven(10, 64, 0, 0);
        for (int c = 2; c < 62; c += 2)  // the row's first and last columns read past its ends
            ASSERT_EQ(probe.Second()[10 * kS + c], expected) << "diagonal, column " << c << " avx2 " << avx2;
        for (int c = 0; c < kS; ++c)
            probe.First()[20 * kS + c] = probe.Second()[20 * kS + c] = 4.0f;
        probe.GreenSitePassRowEven(20, 64, 0, 0);
        for (int c = 9; c < 56; c += 2) {
            ASSERT_EQ(probe.First()[20 * kS + c], expected) << "green site, column " << c << " avx2 " << avx2;
            ASSERT_EQ(probe.Second()[20 * kS + c], expected) << "green site, column " << c << " avx2 " << avx2;
        }
    }
}

// Green rows against InterpolateGreenAt with the plain gradients (which truncates each
// estimate and the mean, so the two differ by less than 2): samples are multiples of
// 16 (raw) and 8 (pre-filtered), so scaling before or after the sums gives the same
// gradients, and the fields keep their gradients away from the thresholds' gap.
TEST(GradientInterpolateSSE2, GreenRowsFollowThePlainKernel) {
    for (bool edge : {false, true}) {
        CVectorProbe probe;
        std::mt19937 random(3);
        std::vector<std::uint16_t> tile(kS * kS);
        for (int r = 0; r < 40; ++r)
            for (int c = 0; c < kS; ++c) {
                const int i = r * kS + c;
                const SField field{0, edge};
                const float g = GreenAt(field, r, c, random);
                const bool colour = (r % 2 == 0 && c % 2 == 0) || (r % 2 == 1 && c % 2 == 1);
                tile[i] = std::uint16_t(int(colour ? g * 0.5f : g) / 16 * 16);
                probe.Raw()[i] = tile[i];
                probe.Detail()[i] = std::int16_t(edge && c >= 200 ? 800 : 0);
                probe.RowRatio()[i] = 2.0f + 0.001f * c;
                probe.ColumnRatio()[i] = 2.0f - 0.001f * r;
                probe.SiteRatio()[i] = 2.0f;
            }
        for (int r = 10; r < 14; r += 2) {
            probe.GreenPassRowEven(r, tile.data(), kS, 0, 0);
            probe.GreenPassRowOdd(r + 1, tile.data(), kS, 0, 0);
        }
        int compared = 0, wordsDiffer = 0;
        for (int r = 10; r < 14; ++r)
            for (int c = 4 + (r % 2); c < kS - 4; c += 2) {
                const int i = r * kS + c;
                std::int16_t raw[8], filtered[8], largest;
                probe.PlainGradients(tile.data(), i, raw, filtered);
                int green = 0, word = 0;
                probe.InterpolateGreenAt(raw, tile.data() + i, probe.RowRatio() + i, probe.ColumnRatio() + i,
                                         probe.SiteRatio() + i, kS, green, word, filtered, largest);
                ASSERT_EQ(probe.Green()[i + 1], float(tile[i + 1])) << "green site keeps its sample";
                if (probe.Words()[i] != word) {
                    ++wordsDiffer;
                    continue;
                }
                ++compared;
                ASSERT_NEAR(probe.Green()[i], green, 2.0) << r << "," << c << " word " << word;
            }
        EXPECT_GT(compared, 900) << edge;
        EXPECT_LE(wordsDiffer, compared / 50) << edge;
    }
}

// On an even field every direction is used and each of the eight estimates is the sample
// times the ratio: the green at a colour site is that product as a float, not cut to a whole
// number and not held at 65534, in both vector widths.
TEST(GradientInterpolateSSE2, GreenRowsKeepTheEstimateAsAFloat) {
    struct SCase {
        std::uint16_t sample;
        float ratio;
        float green;
    };
    const SCase cases[] = {{1001, 1.5f, 1501.5f}, {40000, 1.7f, 68000.0f}, {9, 1.25f, 11.25f}};
    for (const bool avx2 : {false, true})
        for (const SCase& c : cases) {
            CVectorProbe probe;
            if (avx2 && !probe.UsesAvx2())
                continue;
            probe.SetAvx2(avx2);
            std::vector<std::uint16_t> tile(kS * kS, c.sample);
            for (int i = 0; i < 24 * kS; ++i) {
                probe.Raw()[i] = c.sample;
                probe.Detail()[i] = 0;
                probe.RowRatio()[i] = probe.ColumnRatio()[i] = probe.SiteRatio()[i] = c.ratio;
            }
            probe.GreenPassRowEven(10, tile.data(), 128, 0, 0);
            probe.GreenPassRowOdd(11, tile.data(), 128, 0, 0);
            for (int r = 10; r < 12; ++r)
                for (int col = 8 + (r % 2); col < 120; col += 2) {
                    ASSERT_NEAR(probe.Green()[r * kS + col], c.green, 0.02f)
                        << c.sample << " x " << c.ratio << " at " << r << "," << col << " avx2 " << avx2;
                    ASSERT_EQ(probe.Green()[r * kS + col + 1], float(c.sample)) << "green site " << r << "," << col;
                    ASSERT_EQ(probe.Words()[r * kS + col], 0x8FF) << "all eight directions";
                }
        }
}

// The vector directional chroma against the float form it replaces, on random planes with
// every kind of direction word (none, single, pairs, all) and some black pixels.
TEST(GradientInterpolateSSE2, DirectionalChromaMatchesTheFloatForm) {
    CVectorProbe vector, plain;
    std::mt19937 random(17);
    std::uniform_real_distribution<float> luma(0, 20000), chroma(-3000, 3000);
    const std::uint16_t words[] = {0, 0x101, 0x20A, 0x230, 0x4F0, 0x8FF, 0x350};
    for (int i = 20 * kS; i < 30 * kS; ++i) {
        const float y = (i % 37 == 0) ? 0.0f : luma(random), l = luma(random), c1 = chroma(random), c2 = chroma(random),
                    m1 = chroma(random), m2 = chroma(random);
        const std::uint16_t w = words[i % 7];
        for (CVectorProbe* p : {&vector, &plain}) {
            p->Luma()[i] = y;
            p->LumaLow()[i] = l;
            p->Chroma1()[i] = c1;
            p->Chroma2()[i] = c2;
            p->Median1()[i] = m1;
            p->Median2()[i] = m2;
            p->EdgeWeight()[i] = -5;
            p->Words()[i] = w;
        }
    }
    for (int width : {512, 83}) {
        vector.DirectionalChromaRow(25, width);
        plain.PlainDirectionalChromaRow(25, width);
        for (int c = 0; c < kS; ++c) {
            const int i = 25 * kS + c;
            ASSERT_NEAR(vector.Chroma1()[i], plain.Chroma1()[i], 1e-3f + 1e-4f * std::fabs(plain.Chroma1()[i])) << c;
            ASSERT_NEAR(vector.Chroma2()[i], plain.Chroma2()[i], 1e-3f + 1e-4f * std::fabs(plain.Chroma2()[i])) << c;
            ASSERT_NEAR(vector.EdgeWeight()[i], plain.EdgeWeight()[i], 1e-2f) << c;
        }
    }
}

TEST(GradientInterpolateSSE2, ChromaPreparationMatchesTheFloatForm) {
    CVectorProbe vector, plain;
    std::mt19937 random(23);
    std::uniform_real_distribution<float> value(-5000, 30000);
    for (int i = 0; i < 40 * kS; ++i)
        for (float* (CVectorProbe::*plane)() : {&CVectorProbe::Luma, &CVectorProbe::Chroma1, &CVectorProbe::Chroma2}) {
            const float v = value(random);
            (vector.*plane)()[i] = v;
            (plain.*plane)()[i] = v;
        }
    for (int i = 0; i < 40 * kS; ++i)
        vector.LumaLow()[i] = plain.LumaLow()[i] = vector.Median1()[i] = plain.Median1()[i] = -1;
    for (int width : {512, 90, 7}) {
        vector.ChromaPrepRow(20, width);
        plain.PlainChromaPrepRow(20, width);
        for (int c = 0; c < kS; ++c) {
            const int i = 20 * kS + c;
            ASSERT_EQ(vector.LumaLow()[i], plain.LumaLow()[i]) << width << " " << c;
            ASSERT_EQ(vector.Median1()[i], plain.Median1()[i]) << width << " " << c;
            ASSERT_EQ(vector.Median2()[i], plain.Median2()[i]) << width << " " << c;
        }
    }
}

TEST(GradientInterpolateSSE2, RatioRowsMatchTheFloatForm) {
    CVectorProbe vector, plain;
    std::mt19937 random(29);
    std::uniform_real_distribution<float> value(1, 40000);
    for (int i = 0; i < 20 * kS; ++i) {
        const float v = (i % 53 == 0) ? 0.0f : value(random);
        vector.Raw()[i] = plain.Raw()[i] = v;
        vector.RowRatio()[i] = plain.RowRatio()[i] = vector.ColumnRatio()[i] = plain.ColumnRatio()[i] = -1;
    }
    for (int width : {512, 41}) {
        vector.RatioRows(10, width);
        plain.PlainRatioRows(10, width);
        for (int i = 10 * kS; i < 12 * kS; ++i) {
            ASSERT_EQ(vector.RowRatio()[i], plain.RowRatio()[i]) << width << " " << i;
            ASSERT_EQ(vector.ColumnRatio()[i], plain.ColumnRatio()[i]) << width << " " << i;
        }
    }
}

// The vector rounding into the output planes against the plain one, over values at the
// limits: ties (to even), negatives, values past 16 bits and past +-1e9, and NaN.
TEST(GradientInterpolateSSE2, OutputRowRoundsAsThePlainForm) {
    CVectorProbe probe;
    const float nan = std::nanf("");
    const float values[] = {0.0f,     -0.0f,     0.5f,     1.5f,      2.5f,     -0.5f,     -1.5f,    1.49999f,
                            65533.5f, 65534.5f,  65535.4f, 65536.0f,  70000.3f, -1.0f,     -2.0f,    -3.0f,
                            32767.5f, -32768.5f, 1e9f,     -1e9f,     3e9f,     -3e10f,    nan,      -nan,
                            12345.6f, -12345.6f, 100.5f,   101.5f,    32766.5f, -32767.5f, 7.0f,     8.0f};
    constexpr int kCount = sizeof(values) / sizeof(values[0]);
    const int row = 20, width = 8 + kCount + 8 + 5; // a tail past the last whole group
    for (int c = 0; c < width; ++c) {
        const float v = values[(c + kCount - 8) % kCount];
        probe.Luma()[row * kS + c] = v;
        probe.Chroma1()[row * kS + c] = values[(c + kCount - 1) % kCount];
        probe.Chroma2()[row * kS + c] = -v;
    }
    std::vector<std::uint16_t> y1(kS * kS, 1), y2(kS * kS, 1);
    std::vector<std::int16_t> a1(kS * kS, 1), a2(kS * kS, 1), b1(kS * kS, 1), b2(kS * kS, 1);
    probe.OutputRow(row, width, y1.data(), a1.data(), b1.data());
    probe.PlainOutputRow(row, width, y2.data(), a2.data(), b2.data());
    for (int c = 0; c < width; ++c) {
        const int i = row * kS + c;
        EXPECT_EQ(y1[i], y2[i]) << c;
        EXPECT_EQ(a1[i], a2[i]) << c;
        EXPECT_EQ(b1[i], b2[i]) << c;
    }
    EXPECT_EQ(y1[row * kS + 8 + 4], 2); // 2.5 rounds to 2, then even
    EXPECT_EQ(y1[row * kS + 8 + 9], 65534);
    EXPECT_EQ(y1[row * kS + 7], 1); // columns before 8 are left alone
}

// The AVX2 rows give the four-lane rows' results to the bit: whole tiles of a textured
// mosaic with edges, clipped and dark samples, at widths that leave part groups, with the
// colour stage plain, filtered and raw; and one directional-chroma row of an odd width.
TEST(GradientInterpolateSSE2, Avx2RowsEqualTheFourLaneRows) {
    CVectorProbe wide, narrow;
    if (!wide.UsesAvx2())
        GTEST_SKIP() << "no AVX2";
    narrow.SetAvx2(false);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> noise(-900, 900);
    std::vector<std::uint16_t> tile(kS * kS);
    for (int r = 0; r < kS; ++r)
        for (int c = 0; c < kS; ++c) {
            const int gain = (r & 1) + (c & 1) == 1 ? 10 : (r & 1) ? 6 : 8;
            int v = (2000 + 1500 * ((r / 23 + c / 31) & 1) + int(700 * std::sin(r * 0.9 + c * 0.4))) * gain / 8;
            v += noise(random);
            if ((r * 7 + c * 3) % 211 == 0)
                v = 65535;
            tile[r * kS + c] = std::uint16_t(std::clamp(v, 1, 65535));
        }
    for (const int strength : {0, -1, 20})
        for (const int width : {512, 200, 88}) {
            for (CVectorProbe* p : {&wide, &narrow}) {
                p->SetRawYccOutput(strength < 0);
                p->SetColourFilter(strength);
                p->ProcessTile(tile.data(), width, 160, 0, 0);
            }
            for (int i = 0; i < kS * 160; ++i) {
                ASSERT_EQ(wide.GetLumaPlane()[i], narrow.GetLumaPlane()[i]) << strength << " " << width << " " << i;
                ASSERT_EQ(wide.GetChromaPlane1()[i], narrow.GetChromaPlane1()[i]) << strength << " " << width << " " << i;
                ASSERT_EQ(wide.GetChromaPlane2()[i], narrow.GetChromaPlane2()[i]) << strength << " " << width << " " << i;
                ASSERT_EQ(wide.DirectionPlane()[i], narrow.DirectionPlane()[i]) << strength << " " << width << " " << i;
            }
        }
    for (CVectorProbe* p : {&wide, &narrow})
        for (int c = 0; c < kS; ++c)
            p->EdgeWeight()[40 * kS + c] = -5;
    wide.DirectionalChromaRow(40, 83);
    narrow.DirectionalChromaRow(40, 83);
    for (int c = 0; c < kS; ++c) {
        const int i = 40 * kS + c;
        ASSERT_EQ(std::memcmp(&wide.Chroma1()[i], &narrow.Chroma1()[i], 4), 0) << c;
        ASSERT_EQ(std::memcmp(&wide.Chroma2()[i], &narrow.Chroma2()[i], 4), 0) << c;
        ASSERT_EQ(std::memcmp(&wide.EdgeWeight()[i], &narrow.EdgeWeight()[i], 4), 0) << c;
    }
}

// The vector limiters against the plain one to the bit, NaN neighbours and centres, signed
// zeros and ties included, at a width that leaves a tail, in both vector widths.
TEST(GradientInterpolateSSE2, LimitRowKeepsThePlainComparisons) {
    std::mt19937 random(9);
    const float nan = std::nanf("");
    const float specials[] = {nan, 0.0f, -0.0f, 5.0f, 5.0f, -3.0f, 1e30f, -1e30f};
    std::vector<float> copy(3 * kS);
    for (float& v : copy)
        v = random() % 4 == 0 ? specials[random() % 8] : float(int(random() % 200) - 100);
    for (const bool avx2 : {true, false}) {
        CVectorProbe probe;
        probe.SetAvx2(avx2);
        std::vector<float> vector(kS, 7.0f), plain(kS, 7.0f);
        probe.LimitRow(copy.data() + kS, vector.data(), 3, 400);
        probe.PlainLimitRow(copy.data() + kS, plain.data(), 3, 400);
        ASSERT_EQ(std::memcmp(vector.data(), plain.data(), kS * sizeof(float)), 0) << avx2;
    }
}
