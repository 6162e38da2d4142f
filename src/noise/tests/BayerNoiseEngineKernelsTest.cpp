// The quad engine's passes and kernels: the Gaussian taps and line smoothing, the min-max
// row, the edge test, isolation and growth, the label map, the quarter image and the block
// filter's tables and quad filter; each SSE2 form held against its plain form on the same
// random data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "noise/BayerNoiseEngine.h"
#include "noise/BayerNoiseEnginePasses.h"
#include "noise/tests/PythonModel.h"

namespace {

using Samples = std::vector<std::uint16_t>;
using Labels = std::vector<std::uint8_t>;

Samples RandomSamples(std::size_t count, int low, int high, std::mt19937& random) {
    std::uniform_int_distribution<int> value(low, high);
    Samples samples(count);
    for (auto& v : samples)
        v = std::uint16_t(value(random));
    return samples;
}

// A cleared record over a quad image of the given size.
class EngineKernels : public testing::Test {
protected:
    EngineKernels() { ClearBayerNoiseReduction(&m_state); }
    ~EngineKernels() override { FreeBayerNoiseReduction(&m_state); }
    void Use(Samples& quads, int quadWidth, int quadHeight, bool vector) {
        ApplyBayerNoiseReductionPreset(&m_state, 2);
        m_state.image = quads.data();
        m_state.quadWidth = quadWidth;
        m_state.quadHeight = quadHeight;
        m_state.useVector = vector;
    }
    BayerNoiseReductionState m_state;
};

TEST(GaussianWeights, TapsSumTo4096) {
    struct Case {
        double sigma;
        std::vector<std::uint16_t> taps;
    };
    const Case cases[] = {
        {0.5, {1, 436, 3222, 436, 1}},
        {1.0, {18, 221, 991, 1636, 991, 221, 18}},
        {2.5, {13, 37, 89, 182, 319, 476, 605, 654, 605, 476, 319, 182, 89, 37, 13}},
        {3.0, {16, 36, 74, 136, 225, 332, 438, 518, 546, 518, 438, 332, 225, 136, 74, 36, 16}},
    };
    for (const Case& c : cases) {
        std::uint16_t taps[64], cumulative[64];
        const int n = MakeGaussianWeights(c.sigma, taps, cumulative);
        EXPECT_EQ(std::vector<std::uint16_t>(taps, taps + n), c.taps) << c.sigma;
        EXPECT_EQ(cumulative[n - 1], 4096) << c.sigma;
        EXPECT_EQ(cumulative[n / 2], cumulative[n / 2 - 1] + taps[n / 2]);
    }
    EXPECT_EQ(GaussianHalfWidth(0.0), 0);
}

TEST_F(EngineKernels, LineSmoothingVectorAgainstPlain) {
    std::mt19937 random(5);
    for (const double sigma : {0.5, 2.5, 3.0})
        for (const int length : {16, 17, 31, 64, 101}) {
            SCOPED_TRACE(testing::Message() << sigma << ' ' << length);
            Samples quads(std::size_t(length) * 4 * 2);
            Use(quads, length, 2, true);
            ASSERT_EQ(CreateGaussianRowSmoother(sigma, &m_state), 0);
            const GaussianRowSmoother& sm = *m_state.smoother;
            const int c = sm.half;
            // A constant line: exact in the plain form, one lower inside in the vector form.
            Samples line(std::size_t(length) * 4, 1001), plain(line.size()), vector(line.size());
            ConvolveQuadLine(sm, line.data(), plain.data(), length);
            ConvolveQuadLineSSE2(sm, line.data(), vector.data(), length);
            for (int p = 0; p < length; ++p)
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(plain[4 * p + k], 1001);
                    ASSERT_EQ(vector[4 * p + k], p < c || p >= length - c ? 1001 : 1000) << p;
                }
            for (int round = 0; round < 20; ++round) {
                line = RandomSamples(line.size(), 0, 65535, random);
                ConvolveQuadLine(sm, line.data(), plain.data(), length);
                ConvolveQuadLineSSE2(sm, line.data(), vector.data(), length);
                for (int p = 0; p < length; ++p)
                    for (int k = 0; k < 4; ++k) {
                        const int i = 4 * p + k;
                        if (p < c || p >= length - c) {
                            ASSERT_EQ(vector[i], plain[i]) << p;
                        } else {
                            ASSERT_LE(vector[i], plain[i]) << p;
                            ASSERT_LE(plain[i] - vector[i], 1) << p;
                        }
                    }
            }
            FreeGaussianRowSmoother(m_state.smoother);
            m_state.smoother = nullptr;
        }
}

TEST_F(EngineKernels, SmootherDeliversEveryRowOnceAndFreesItself) {
    std::mt19937 random(6);
    const int width = 20, height = 18;
    Samples quads = RandomSamples(std::size_t(width) * height * 4, 0, 65535, random);
    Samples plainFrame, vectorFrame;
    for (const bool vector : {false, true}) {
        Use(quads, width, height, vector);
        ASSERT_EQ(CreateGaussianRowSmoother(2.5, &m_state), 0);
        Samples& frame = vector ? vectorFrame : plainFrame;
        frame.resize(quads.size());
        for (int y = 0; y < height; ++y)
            ASSERT_EQ(NextSmoothedRow(&m_state, frame.data() + std::size_t(y) * width * 4), 0);
        EXPECT_EQ(m_state.smoother, nullptr);
        EXPECT_EQ(m_state.rowsTaken, height);
        EXPECT_EQ(NextSmoothedRow(&m_state, frame.data()), 1);
    }
    // Vertically the vector form may lose one more step on the halved inputs.
    for (std::size_t i = 0; i < quads.size(); ++i) {
        ASSERT_LE(vectorFrame[i], plainFrame[i]) << i;
        ASSERT_LE(plainFrame[i] - vectorFrame[i], 2) << i;
    }
    // Sigma 0 hands the rows on unchanged.
    Use(quads, width, height, true);
    ASSERT_EQ(CreateGaussianRowSmoother(0.0, &m_state), 0);
    Samples row(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        NextSmoothedRow(&m_state, row.data());
        ASSERT_TRUE(std::equal(row.begin(), row.end(), quads.begin() + std::ptrdiff_t(y) * width * 4)) << y;
    }
}

TEST(MinMaxRow, VectorWithinOneOfPlain) {
    std::mt19937 random(7);
    for (const int quadWidth : {3, 4, 9, 16, 33}) {
        for (int round = 0; round < 50; ++round) {
            // Samples below 500 pass both level tests at T = 1024.
            const Samples above = RandomSamples(std::size_t(quadWidth) * 4, 0, 499, random);
            const Samples row = RandomSamples(above.size(), 0, 499, random);
            const Samples below = RandomSamples(above.size(), 0, 499, random);
            Samples plain = row, vector = row;
            ClampMinMaxRow(above.data(), row.data(), below.data(), plain.data(), quadWidth, 1024);
            ClampMinMaxRowSSE2(above.data(), row.data(), below.data(), vector.data(), quadWidth, 1024);
            for (int i = 0; i < 4 * quadWidth; ++i) {
                const int q = i / 4;
                if (q == 0 || q == quadWidth - 1) {
                    ASSERT_EQ(plain[i], row[i]);
                }
                if ((quadWidth & 1) && q == quadWidth - 2) {
                    ASSERT_EQ(vector[i], row[i]) << "only the plain form clamps the last odd quad";
                } else {
                    ASSERT_LE(std::abs(int(vector[i]) - int(plain[i])), 1) << quadWidth << ' ' << i;
                }
            }
        }
    }
}

TEST(EdgeRows, VectorFormsEqualThePlainOnes) {
    std::mt19937 random(8);
    int changes = 0;
    for (const int quadWidth : {3, 5, 6, 9, 23, 40}) {
        const std::ptrdiff_t pitch = quadWidth * 4;
        for (int round = 0; round < 40; ++round) {
            // The edge test on smooth-ish random rows.
            const Samples a = RandomSamples(std::size_t(pitch), 1000, 1400, random);
            const Samples c = RandomSamples(std::size_t(pitch), 1000, 1400, random);
            const Samples b = RandomSamples(std::size_t(pitch), 1000, 1400, random);
            Labels plain(std::size_t(pitch), 7), vector(std::size_t(pitch), 7);
            MarkEdgeRow(a.data(), c.data(), b.data(), plain.data(), quadWidth, 0.16f);
            MarkEdgeRowSSE2(a.data(), c.data(), b.data(), vector.data(), quadWidth, 0.16f);
            ASSERT_EQ(plain, vector) << quadWidth;
            // Isolation and growth on sparse label rows (the middle of three rows).
            std::uniform_int_distribution<int> pick(0, 9);
            Labels rows(std::size_t(3 * pitch));
            for (auto& v : rows)
                v = std::uint8_t(pick(random) < 7 ? 0 : pick(random) < 5 ? 3 : 1);
            Labels isolatedPlain = rows, isolatedVector = rows;
            IsolateLabelRow(isolatedPlain.data() + pitch, pitch, quadWidth);
            IsolateLabelRowSSE2(isolatedVector.data() + pitch, pitch, quadWidth);
            ASSERT_EQ(isolatedPlain, isolatedVector) << quadWidth;
            Labels grownPlain = rows, grownVector = rows;
            GrowLabelRow(grownPlain.data() + pitch, pitch, quadWidth, 3);
            GrowLabelRowSSE2(grownVector.data() + pitch, pitch, quadWidth, 3);
            ASSERT_EQ(grownPlain, grownVector) << quadWidth;
            changes += grownPlain != rows;
        }
    }
    EXPECT_GT(changes, 100);
    // An edge flag with no same-channel neighbour flagged goes; one with a neighbour stays.
    Labels three(36, 0);
    three[12 + 4 + 1] = 1;                  // quad 1, channel 1: alone
    three[12 + 4 + 2] = 1;                  // quad 1, channel 2 ...
    three[24 + 8 + 2] = 1;                  // ... with a diagonal neighbour below
    for (const auto isolate : {IsolateLabelRow, IsolateLabelRowSSE2}) {
        Labels labels = three;
        isolate(labels.data() + 12, 12, 3);
        EXPECT_EQ(labels[12 + 4 + 1], 0);
        EXPECT_EQ(labels[12 + 4 + 2], 1);
    }
    // A strong horizontal edge whose vertical gradient passes 46340 counts like a vertical one.
    const Samples dark(12, 0), bright(12, 20000);
    Labels horizontal(12), vertical(12);
    for (const auto mark : {MarkEdgeRow, MarkEdgeRowSSE2}) {
        mark(dark.data(), dark.data(), bright.data(), horizontal.data(), 3, 0.16f);
        const Samples column = {0, 0, 0, 0, 0, 0, 0, 0, 20000, 20000, 20000, 20000};
        mark(column.data(), column.data(), column.data(), vertical.data(), 3, 0.16f);
        EXPECT_EQ(Labels(horizontal.begin() + 4, horizontal.begin() + 8), Labels(4, 1));
        EXPECT_EQ(Labels(vertical.begin() + 4, vertical.begin() + 8), Labels(4, 1));
    }
}

TEST_F(EngineKernels, LabelMapMarksAStepEdgeAndTheStepsAroundIt) {
    const int width = 48, height = 30;
    Samples quads(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                quads[(std::size_t(y) * width + x) * 4 + c] = std::uint16_t(c == 0 && x >= 24 ? 6000 : 2000);
    Labels maps[2];
    for (const bool vector : {false, true}) {
        Use(quads, width, height, vector);
        ASSERT_EQ(BuildEdgeLabelMap(&m_state, 40.0f, 8, 2.5), 0);
        maps[vector].assign(m_state.labelMap, m_state.labelMap + quads.size());
        FreeBayerNoiseReduction(&m_state);
    }
    EXPECT_EQ(maps[0], maps[1]);
    const Labels& map = maps[1];
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &map[std::size_t(y) * width * 4];
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x)
            if (row[4 * x] == 1) {
                first = first < 0 ? x : first;
                last = x;
            }
        ASSERT_GE(first, 18) << y;
        ASSERT_LE(last, 29) << y;
        for (int x = 0; x < width; ++x) {
            const int d = x < first ? first - x : x > last ? x - last : 0;
            const int expected = d == 0 ? 1 : d <= 8 ? d + 1 : 0;
            ASSERT_EQ(row[4 * x], expected) << x << ',' << y;
            for (int c = 1; c < 4; ++c)
                ASSERT_EQ(row[4 * x + c], 0) << x << ',' << y << ' ' << c;
        }
    }
}

// A quad image as the edge pass meets it: each channel its own smooth level with noise, a
// vertical and a slanted step in some channels, a thin bright line, a faint ramp and lone
// spikes.
Samples EdgeScene(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<int> spike(0, 299);
    Samples quads(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                double v = 1500.0 + 900.0 * c + 25.0 * x;
                if (c == 0 && x >= width / 3)
                    v += 5000.0;
                if (c == 2 && 2 * x + y > width)
                    v *= 2.2;
                if (c == 3 && (x == width / 2 || x == width / 2 + 1))
                    v += 3000.0;
                v += noise(random) * (10.0 + 0.02 * v);
                if (spike(random) == 0)
                    v += 20000.0;
                quads[(std::size_t(y) * width + x) * 4 + c] = std::uint16_t(std::clamp(v, 0.0, 65535.0));
            }
    return quads;
}

// The label map against an independent python3 model of its rules, label for label over
// scenes with edges, lines and spikes, for the settings of the presets: the plain form, and the
// vector form, whose smoothing halves its inputs where the whole kernel fits. Skipped where
// python3 is missing.
TEST_F(EngineKernels, LabelMapAgreesWithAnIndependentModel) {
    struct Case {
        int width, height;
        double sigma;
        float percent;
        int levels;
    };
    const Case cases[] = {{56, 40, 2.5, 40.0f, 8}, {61, 37, 3.0, 50.0f, 8}, {40, 30, 0.0, 40.0f, 3}};
    for (unsigned i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << ", " << c.percent << " %");
        Samples quads = EdgeScene(c.width, c.height, 90 + i);
        const std::string input = testing::TempDir() + "edge_label_scene.txt";
        {
            std::ofstream out(input);
            out << c.width << ' ' << c.height << ' ' << c.sigma << ' ' << c.percent << ' ' << c.levels
                << '\n';
            for (std::uint16_t v : quads)
                out << v << ' ';
            out << '\n';
        }
        for (const bool vector : {false, true}) {
            SCOPED_TRACE(vector ? "vector form" : "plain form");
            const std::string output =
                noisetest::RunPythonModel("edge_label_model.py", input, vector ? "vector" : "");
            if (output.empty())
                GTEST_SKIP() << "python3 is not available";
            std::istringstream values(output);
            Labels expected(quads.size());
            for (std::uint8_t& label : expected) {
                int v = -1;
                values >> v;
                label = std::uint8_t(v);
            }
            ASSERT_TRUE(values);
            int seen[10] = {};
            for (std::uint8_t label : expected)
                ++seen[std::min<int>(label, 9)];
            for (int level = 0; level <= c.levels + 1; ++level)
                EXPECT_GT(seen[level], 0) << "no label " << level << " in the scene";

            const Samples before = quads;
            Use(quads, c.width, c.height, vector);
            ASSERT_EQ(BuildEdgeLabelMap(&m_state, c.percent, c.levels, c.sigma), 0);
            EXPECT_EQ(quads, before);
            int differ = 0;
            for (std::size_t k = 0; k < quads.size(); ++k)
                if (m_state.labelMap[k] != expected[k] && ++differ <= 10)
                    ADD_FAILURE() << "quad " << k / 4 % c.width << ',' << k / 4 / c.width << " channel "
                                  << k % 4 << ": " << int(m_state.labelMap[k]) << ", the model gives "
                                  << int(expected[k]);
            EXPECT_EQ(differ, 0);
            FreeBayerNoiseReduction(&m_state);
        }
    }
}

TEST_F(EngineKernels, QuarterImageAveragesAndMirrors) {
    // A pattern that repeats every 2 x 2 quads gives a flat quarter image.
    const int width = 19, height = 13;
    Samples quads(std::size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                quads[(std::size_t(y) * width + x) * 4 + c] =
                    std::uint16_t(1000 * c + 400 * ((x & 1) + 2 * (y & 1)) + 100);
    Use(quads, width, height, true);
    ASSERT_EQ(BuildQuarterImage(0.0, &m_state), 0);
    EXPECT_EQ(m_state.quarterPadding, 4);
    EXPECT_EQ(m_state.quarterWidth, 10 + 8);
    EXPECT_EQ(m_state.quarterHeight, 7 + 8);
    EXPECT_EQ(m_state.quarterRowPair, nullptr);
    const int padded = m_state.quarterWidth;
    const auto pixel = [&](int i, int j, int c) { return m_state.quarterImage[(std::size_t(i) * padded + j) * 4 + c]; };
    // The last column and row of odd sizes repeat their quads, so only the inner block is flat.
    for (int i = 0; i < m_state.quarterHeight; ++i)
        for (int j = 0; j < padded; ++j) {
            if (i == 4 + 6 || i == 4 + 4 || j == 4 + 9 || j == 4 + 7)
                continue;
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(pixel(i, j, c), 1000 * c + 700) << i << ',' << j;
        }
    // A ramp shows the mirror: the border pixel at distance d outside equals the real pixel at d inside.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                quads[(std::size_t(y) * width + x) * 4 + c] = std::uint16_t(100 * x + 2000 * y + c);
    FreeBayerNoiseReduction(&m_state);
    ASSERT_EQ(BuildQuarterImage(0.0, &m_state), 0);
    EXPECT_EQ(pixel(4, 4, 0), (0 + 100 + 2000 + 2100) / 4);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(pixel(6, 3 - d, 1), pixel(6, 5 + d, 1));
        EXPECT_EQ(pixel(6, 14 + d, 1), pixel(6, 12 - d, 1));
        EXPECT_EQ(pixel(3 - d, 6, 3), pixel(5 + d, 6, 3));
        EXPECT_EQ(pixel(11 + d, 6, 3), pixel(9 - d, 6, 3));
    }
    // The last real column of an odd width averages its quad with itself.
    EXPECT_EQ(pixel(4, 13, 0), (1800 + 1800 + 3800 + 3800) / 4);
}

TEST_F(EngineKernels, BlockFilterTablesFromThePreset) {
    Samples quads(64);
    Use(quads, 4, 4, true);
    PrepareBlockFilter(&m_state);
    const float thresholds[10] = {75, 87.5f, 86.11f, 84.72f, 83.33f, 81.94f, 80.56f, 79.17f, 77.78f, 76.39f};
    const int radii[10] = {4, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    for (int label = 0; label < 10; ++label) {
        EXPECT_NEAR(m_state.thresholdTable[label], thresholds[label], 0.005) << label;
        EXPECT_EQ(m_state.radiusTable[label], radii[label]) << label;
    }
    EXPECT_FLOAT_EQ(m_state.mixFactor, 6.0f);
    EXPECT_FLOAT_EQ(m_state.farThreshold, 3.0f); // the record keeps its preset bases
    const int levels[8] = {0, 256, 512, 1024, 2048, 4096, 8191, 8192};
    const double noise[8] = {1.0, 1.05, 1.1, 1.1528, 1.2556, 1.4528, 1.6861, 1.7};
    const double retention[8] = {0.35, 0.30, 0.25, 0.20, 0.15, 0.10, 0.0528, 0.05};
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(m_state.noiseFactorTable[levels[k]], noise[k], 1e-4) << levels[k];
        EXPECT_NEAR(m_state.retentionTable[levels[k]], retention[k], 1e-4) << levels[k];
    }
    EXPECT_FLOAT_EQ(m_state.noiseFactorTable[65535], 1.7f);
    // Half strength halves both bases; preset 0 mixes with 2.6.
    m_state.strength = 50.0f;
    PrepareBlockFilter(&m_state);
    EXPECT_FLOAT_EQ(m_state.thresholdTable[0], 37.5f);
    EXPECT_FLOAT_EQ(m_state.thresholdTable[1], 43.75f);
    ApplyBayerNoiseReductionPreset(&m_state, 0);
    PrepareBlockFilter(&m_state);
    EXPECT_FLOAT_EQ(m_state.mixFactor, 2.6f);
    EXPECT_FLOAT_EQ(m_state.vSoftBand[3], 0.5f);
}

TEST_F(EngineKernels, QuadBlockVectorWithinOneOfThePlainQuadFilter) {
    std::mt19937 random(9);
    Samples quads(64);
    Use(quads, 4, 4, true);
    std::uniform_real_distribution<float> spread(0.0f, 150.0f);
    std::uniform_int_distribution<int> level(200, 60000), label(0, 9), channel(0, 3), offset(-250, 250);
    int moved = 0;
    for (int round = 0; round < 2000; ++round) {
        m_state.strength = round % 7 == 0 ? 0.0f : 100.0f;
        ApplyBayerNoiseReductionPreset(&m_state, round % 3);
        m_state.strength = round % 7 == 0 ? 0.0f : 100.0f;
        PrepareBlockFilter(&m_state);
        std::int32_t box[4];
        for (int c = 0; c < 4; ++c) {
            box[c] = level(random);
            m_state.means[c] = float(box[c]) + spread(random) - 75.0f;
            m_state.lowMeans[c] = m_state.means[c] - spread(random);
            m_state.highMeans[c] = m_state.means[c] + spread(random);
            m_state.jointMeans[c] = m_state.means[c] + spread(random) - 75.0f;
            m_state.jointLowMeans[c] = m_state.jointMeans[c] - spread(random);
            m_state.jointHighMeans[c] = m_state.jointMeans[c] + spread(random);
        }
        std::uint16_t block[2][8];
        std::uint8_t labels[2][8];
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 8; ++k) {
                block[r][k] = std::uint16_t(box[k & 3] + offset(random));
                labels[r][k] = std::uint8_t(label(random));
            }
        const int contrast = channel(random), radius = channel(random);
        std::uint16_t plain[2][8], vector[2][8];
        std::copy(&block[0][0], &block[0][0] + 16, &plain[0][0]);
        std::copy(&block[0][0], &block[0][0] + 16, &vector[0][0]);
        for (int r = 0; r < 2; ++r)
            for (int q = 0; q < 2; ++q)
                FilterQuad(&m_state, plain[r] + 4 * q, labels[r] + 4 * q, box, contrast, radius);
        FilterQuadBlockSSE2(&m_state, vector[0], vector[1], labels[0], labels[1], box, contrast, radius);
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 8; ++k) {
                ASSERT_LE(std::abs(int(plain[r][k]) - int(vector[r][k])), 1) << round;
                if (m_state.strength == 0.0f) {
                    ASSERT_EQ(plain[r][k], block[r][k]);
                }
                moved += plain[r][k] != block[r][k];
            }
    }
    EXPECT_GT(moved, 10000);
}

// Preset 2 at full strength, label 0, brightness 10000 (above 8192): Z = 75 x 1.7 = 127.5, so a
// move below 63.75 is taken fully, one of 191.25 or more not at all, one between blended;
// then the sample takes back 5 % of its input.
TEST_F(EngineKernels, QuadFilterBandAndRetention) {
    Samples quads(64);
    Use(quads, 4, 4, true);
    PrepareBlockFilter(&m_state);
    const std::int32_t box[4] = {10000, 10000, 10000, 10000};
    for (int c = 0; c < 4; ++c)
        m_state.lowMeans[c] = m_state.means[c] = m_state.highMeans[c] = m_state.jointLowMeans[c] =
            m_state.jointMeans[c] = m_state.jointHighMeans[c] = 10000.0f;
    const std::uint8_t labels[8] = {};
    // d = 100: u = (100 - 63.75) / 127.5, p = 10100 - 100 (1 - u), then 95 % of p and 5 % of 10100.
    for (const auto& [offset, expected] : {std::pair{40, 10002}, {100, 10032}, {200, 10200}, {-40, 9998}}) {
        const auto o = std::uint16_t(10000 + offset);
        std::uint16_t plain[4] = {o, o, o, o};
        FilterQuad(&m_state, plain, labels, box, 0, 0);
        std::uint16_t top[8] = {o, o, o, o, o, o, o, o}, bottom[8] = {o, o, o, o, o, o, o, o};
        FilterQuadBlockSSE2(&m_state, top, bottom, labels, labels, box, 0, 0);
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(plain[c], expected) << offset;
            EXPECT_EQ(top[c], expected) << offset;
            EXPECT_EQ(bottom[4 + c], expected) << offset;
        }
    }
}

TEST_F(EngineKernels, WindowStatisticsVectorEqualPlain) {
    std::mt19937 random(10);
    const int padded = 13;
    Samples quarter = RandomSamples(std::size_t(padded) * padded * 4, 0, 65535, random);
    Samples quads(64);
    Use(quads, 4, 4, true);
    PrepareBlockFilter(&m_state);
    m_state.quarterPadding = 4;
    const std::uint16_t* centre = quarter.data() + (std::size_t(6) * padded + 6) * 4;
    std::int32_t box[4] = {0, 0, 0, 0};
    for (int dy = -4; dy <= 4; ++dy)
        for (int dx = -4; dx <= 4; ++dx)
            for (int c = 0; c < 4; ++c)
                box[c] += centre[(dy * padded + dx) * 4 + c];
    std::uniform_int_distribution<int> label(0, 9);
    for (int round = 0; round < 300; ++round) {
        std::uint8_t labels[4];
        for (auto& l : labels)
            l = std::uint8_t(round < 10 ? 0 : label(random));
        float plain[6][4];
        std::int32_t plainContrast = -1, plainRadius = -1, contrast = -1, radius = -1;
        MeasureQuarterPixel(&m_state, centre, padded * 4, box, labels, plainContrast, plainRadius);
        std::copy(m_state.lowMeans, m_state.lowMeans + 4, plain[0]);
        std::copy(m_state.means, m_state.means + 4, plain[1]);
        std::copy(m_state.highMeans, m_state.highMeans + 4, plain[2]);
        std::copy(m_state.jointLowMeans, m_state.jointLowMeans + 4, plain[3]);
        std::copy(m_state.jointMeans, m_state.jointMeans + 4, plain[4]);
        std::copy(m_state.jointHighMeans, m_state.jointHighMeans + 4, plain[5]);
        MeasureQuarterPixelSSE2(&m_state, centre, padded * 4, box, labels, contrast, radius);
        EXPECT_EQ(contrast, plainContrast);
        EXPECT_EQ(radius, plainRadius);
        for (int c = 0; c < 4; ++c) {
            ASSERT_EQ(m_state.lowMeans[c], plain[0][c]) << round;
            ASSERT_EQ(m_state.means[c], plain[1][c]) << round;
            ASSERT_EQ(m_state.highMeans[c], plain[2][c]) << round;
            ASSERT_EQ(m_state.jointLowMeans[c], plain[3][c]) << round;
            ASSERT_EQ(m_state.jointMeans[c], plain[4][c]) << round;
            ASSERT_EQ(m_state.jointHighMeans[c], plain[5][c]) << round;
            ASSERT_LT(m_state.lowMeans[c], m_state.highMeans[c]);
        }
    }
}

} // namespace
