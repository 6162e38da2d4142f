#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kernels/BitMap32Buffer.h"
#include "kernels/ColorCorrection.h"
#include "kernels/VectorMethods.h"
#include "kernels/XMLLut.h"
#include "settings/DebugManager.h"

namespace {

// A record with an identity grid (Cb and Cr from -range to range; 3 x 3 cells by default),
// identity tone tables and no luminance limit.
CColorCorrection MakeRecord(int range = 1, int resolution = 1) {
    CXMLLut lut;
    lut.m_cbStart = lut.m_crStart = -range;
    lut.m_cbEnd = lut.m_crEnd = range;
    lut.m_divFactor = resolution;
    lut.FillIdentityTables();
    std::vector<std::uint16_t> identity(65536);
    for (int i = 0; i < 65536; ++i)
        identity[i] = static_cast<std::uint16_t>(i);
    CColorCorrection record;
    const double forward[9] = {0.25, 0.5, 0.25, -0.25, -0.25, 0.5, 0.5, -0.25, -0.25};
    const double inverse[9] = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    record.Prepare(&lut, 5000, 0, identity.data(), identity.data(), 0, forward, inverse);
    record.m_neutralLow = 0.0;
    record.m_neutralHigh = 0.5;
    return record;
}

} // namespace

TEST(VectorMethodsTest, ColourCorrectionOfGreyBlackAndColour) {
    CColorCorrection record = MakeRecord();
    double inverse[9] = {1, 1, 0, 1, 0, 0, 1, 0, 1};
    std::copy(inverse, inverse + 9, record.m_fromYcc);
    CVectorMethods methods;
    const std::vector<std::uint16_t> source = {0, 0, 0, 8000, 8000, 8000, 40000, 0, 0};
    std::vector<std::uint16_t> out(9, 777);
    methods.ApplyColorCorrection(record, out.data(), source.data(), 3, true);
    EXPECT_EQ(out[0], 0); // Y 0: black
    EXPECT_EQ(out[1], 0);
    // Grey: no deviation, no chroma: every channel at Y = 8000.
    EXPECT_EQ(out[3], 8000);
    EXPECT_EQ(out[4], 8000);
    EXPECT_EQ(out[5], 8000);
    // Red 40000: Y 10000, Cb / Y = -1 (u = 0), Cr / Y = 2 (v = 3, held to the last cell
    // corner 1, never extrapolated). The grid maps (Cb, Cr) onto itself: A = -1, B = 0 (row 1
    // holds Cr 0); k = 1: R = Y + A Y = 0, G = Y, B = Y + B Y.
    EXPECT_EQ(out[6], 0);
    EXPECT_EQ(out[7], 10000);
    EXPECT_EQ(out[8], 10000);
}

// The place in the grid is held to 0..(cells - 2): on the 3 x 3 identity grid (Cb and Cr
// -1, 0, 1) a chroma at or beyond the middle point looks up the middle point, and one inside
// the first cell is interpolated. Both forms give the same pixels (four pixels: one group of
// the vector form). R = Y + A Y shows the looked-up Cb, B = Y + B Y the looked-up Cr.
TEST(VectorMethodsTest, GridPlaceIsHeldToTheLastCellCorner) {
    CColorCorrection record = MakeRecord();
    const double inverse[9] = {1, 1, 0, 1, 0, 0, 1, 0, 1};
    std::copy(inverse, inverse + 9, record.m_fromYcc);
    record.m_vectorAllowed = 1;
    struct Case {
        std::uint16_t red, greenBlue;
        std::uint16_t expected[3];
    } cases[] = {
        {7000, 3000, {3000, 4000, 4000}},   // Y 4000: u 0.75 (Cb -0.25), v 1.5 held to 1 (Cr 0)
        {20000, 4000, {4000, 8000, 8000}},  // Y 8000: u 0.5 (Cb -0.5), v 2 held to 1
        {40000, 0, {0, 10000, 10000}},      // Y 10000: u 0, v 3 held to 1
        {1000, 5000, {4000, 4000, 2000}},   // Y 4000: u 1.25 held to 1 (Cb 0), v 0.5 (Cr -0.5)
    };
    std::vector<std::uint16_t> source;
    for (const Case& c : cases)
        source.insert(source.end(), {c.red, c.greenBlue, c.greenBlue});
    std::vector<std::uint16_t> plain(12, 777), vector(12, 777);
    CVectorMethods().ApplyColorCorrection(record, plain.data(), source.data(), 4, true);
    CVectorMethodsSSE2().ApplyColorCorrection(record, vector.data(), source.data(), 4, true);
    for (int i = 0; i < 4; ++i)
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(plain[3 * i + ch], cases[i].expected[ch]) << "plain, pixel " << i << " channel " << ch;
            EXPECT_EQ(vector[3 * i + ch], cases[i].expected[ch]) << "sse2, pixel " << i << " channel " << ch;
        }
}

// A grid of one cell has no neighbour to interpolate toward: every colour takes that cell.
TEST(VectorMethodsTest, OneCellGridTakesItsOnlyCell) {
    CColorCorrection record = MakeRecord(0);
    const double inverse[9] = {1, 1, 0, 1, 0, 0, 1, 0, 1};
    std::copy(inverse, inverse + 9, record.m_fromYcc);
    record.m_vectorAllowed = 1;
    record.m_gridCells = {0.5, -0.25}; // the cell (Cb 0, Cr 0) answers Cb 0.5, Cr -0.25
    std::vector<std::uint16_t> pixels = {40000, 0, 0, 7000, 3000, 3000, 1000, 5000, 5000, 20000, 4000, 4000};
    for (bool sse2 : {false, true}) {
        std::vector<std::uint16_t> out(12, 777);
        if (sse2)
            CVectorMethodsSSE2().ApplyColorCorrection(record, out.data(), pixels.data(), 4, true);
        else
            CVectorMethods().ApplyColorCorrection(record, out.data(), pixels.data(), 4, true);
        // Y 10000, 4000, 4000, 8000: R = 1.5 Y, G = Y, B = 0.75 Y.
        const int y[4] = {10000, 4000, 4000, 8000};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(out[3 * i], y[i] * 3 / 2) << sse2 << " " << i;
            EXPECT_EQ(out[3 * i + 1], y[i]) << sse2 << " " << i;
            EXPECT_EQ(out[3 * i + 2], y[i] * 3 / 4) << sse2 << " " << i;
        }
    }
}

TEST(VectorMethodsTest, LuminanceLimitDesaturatesDarkPixels) {
    CColorCorrection record = MakeRecord();
    double inverse[9] = {1, 1, 0, 1, 0, 0, 1, 0, 1};
    std::copy(inverse, inverse + 9, record.m_fromYcc);
    record.m_highlightEnd = 20000;
    record.m_highlightStart = 10000;
    record.m_shadowSlope = 0.5 / 10000; // half the chroma at the lower luminance
    const std::vector<std::uint16_t> source = {20000, 0, 0};
    std::vector<std::uint16_t> limited(3), full(3);
    CVectorMethods methods;
    methods.ApplyColorCorrection(record, full.data(), source.data(), 1, true);
    methods.ApplyColorCorrection(record, limited.data(), source.data(), 1, false);
    EXPECT_EQ(full[0], 0);       // Y 5000 + A (-1) x 5000
    EXPECT_EQ(limited[0], 3750); // k = 0.25 at Y 5000
}

TEST(VectorMethodsTest, FFTWorkspaceIsReleased) {
    auto* workspace = new SFFTWorkspace;
    workspace->bitReversal = new std::int32_t[4];
    workspace->trigTable = new double[4];
    DeleteFFTWorkspace(workspace);
    DeleteFFTWorkspace(nullptr);
    SUCCEED();
}

TEST(VectorMethodsTest, SSE2ColourCorrectionAgreesWithThePlainOne) {
    CColorCorrection record = MakeRecord();
    double inverse[9] = {1, 1, 0.5, 1, -0.3, 0.2, 1, 0.1, 1};
    std::copy(inverse, inverse + 9, record.m_fromYcc);
    record.m_highlightEnd = 20000;
    record.m_highlightStart = 3000;
    record.m_highlightQuadratic[0] = -1e-9;
    record.m_highlightQuadratic[1] = 5e-5;
    record.m_highlightQuadratic[2] = 0.1;
    record.m_shadowSlope = 0.2 / 3000;
    std::vector<std::uint16_t> source;
    std::uint32_t seed = 12345;
    for (int i = 0; i < 3 * 1001; ++i) { // not a multiple of four pixels
        seed = seed * 1664525u + 1013904223u;
        source.push_back(std::uint16_t(seed >> 16));
    }
    for (bool limitOff : {false, true}) {
        std::vector<std::uint16_t> plain(source.size()), vector(source.size());
        CVectorMethods methods;
        CVectorMethodsSSE2 sse2;
        record.m_vectorAllowed = 1;
        methods.ApplyColorCorrection(record, plain.data(), source.data(), 1001, limitOff);
        sse2.ApplyColorCorrection(record, vector.data(), source.data(), 1001, limitOff);
        for (std::size_t i = 0; i < source.size(); ++i)
            ASSERT_NEAR(vector[i], plain[i], 2) << "at " << i << " limitOff " << limitOff;
        // Without the permission the vector class hands the whole line to the plain code.
        record.m_vectorAllowed = 0;
        sse2.ApplyColorCorrection(record, vector.data(), source.data(), 1001, limitOff);
        EXPECT_EQ(vector, plain);
    }
}

TEST(VectorMethodsTest, YccConversions) {
    const float matrix[9] = {0.25f, 0.5f, 0.25f, 0.5f, -0.5f, 0.0f, 0.0f, -0.5f, 0.5f};
    const std::vector<std::uint16_t> rgb = {40000, 20000, 10000, 0, 0, 0, 65535, 65535, 65535, 1, 2, 3, 100, 0, 60000};
    std::vector<std::uint16_t> plain(rgb.size()), vector(rgb.size());
    CVectorMethods methods;
    CVectorMethodsSSE2 sse2;
    methods.Rgb16ToYcc(plain.data(), rgb.data(), 5, matrix);
    sse2.Rgb16ToYcc(vector.data(), rgb.data(), 5, matrix);
    EXPECT_EQ(plain[0], 22500);
    EXPECT_EQ(std::int16_t(plain[1]), 10000);
    EXPECT_EQ(std::int16_t(plain[2]), -5000);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        EXPECT_NEAR(std::int16_t(vector[i]), std::int16_t(plain[i]), 1) << i;

    // Back to RGB with the inverse matrix, clamped to 16 bits.
    const float inverse[9] = {1, 1.5f, -0.5f, 1, -0.5f, -0.5f, 1, -0.5f, 1.5f};
    std::vector<std::uint16_t> back(3);
    methods.YccToRgb16(back.data(), plain.data(), 1, inverse);
    EXPECT_EQ(back, (std::vector<std::uint16_t>{40000, 20000, 10000}));
    const std::uint16_t grey[3] = {30000, 1, 1};
    methods.GreyToYcc(back.data(), grey, 1, matrix);
    EXPECT_EQ(back, (std::vector<std::uint16_t>{30000, 0, 0}));
}

TEST(VectorMethodsTest, RowCorrections) {
    CVectorMethods methods;
    // Column terms: an offset above the sample gives 0; a gain plane scales in Q15.
    {
        std::vector<std::uint16_t> dst = {1000, 1000, 50, 1000}, src = {0, 0, 0, 0}, gain = {32768, 16384, 32768, 65535};
        std::vector<std::int32_t> sums(4, 0);
        const std::uint16_t offsets[2] = {100, 200};
        methods.SubtractColumnTerms(dst.data(), src.data(), gain.data(), 1, 4, 0, 0, sums.data(), offsets, 2, 0, 0, 0, 0, 0);
        EXPECT_EQ(dst, (std::vector<std::uint16_t>{900, 400, 0, 1599}));
    }
    // Dark and gain in pairs: clipped samples are reported and still corrected; an odd
    // count is handled.
    {
        std::vector<std::uint16_t> data = {65000, 2000, 3000}, dark = {100, 100, 100};
        const std::vector<std::int16_t> coefficient = {0, 4096, 0};
        const std::vector<std::uint16_t> flat = {32768, 32768, 32768};
        const std::uint32_t gains[2] = {8192, 16384};
        std::uint32_t sums[2];
        std::vector<int> reported;
        methods.ApplyDarkAndGainPairs(data.data(), coefficient.data(), flat.data(), 3, dark.data(), 5, 100, sums, gains,
                                      [](void* c, int i) { static_cast<std::vector<int>*>(c)->push_back(i); },
                                      &reported);
        EXPECT_EQ(reported, std::vector<int>{0});
        EXPECT_EQ(data, (std::vector<std::uint16_t>{64900, 3600, 2900}));
        EXPECT_EQ(sums[0], 64900u + 2900u);
        EXPECT_EQ(sums[1], 3600u);
        EXPECT_EQ(dark, (std::vector<std::uint16_t>{105, 105, 105}));
    }
    // Dark correction: a clipped sample stays and is marked in the bit map; the split row
    // chooses dark row B before its row and A from it on.
    {
        CBitMap32Buffer clipMap(8, 8);
        const std::uint16_t split[3] = {5, 5, 3}, darkA[3] = {10, 10, 10}, darkB[3] = {20, 20, 20};
        const SDarkFrames frames{split, darkA, darkB};
        SDarkCorrectionParameters parameters;
        methods.SetDarkCorrectionParameters(&parameters, &clipMap, &frames, 0, 0, 0, 0);
        std::vector<std::uint16_t> data = {0xFFFF, 1000, 1000}, residual = {0xFFFF, 0xFFFF, 0xFFFF};
        const std::int16_t coefficient[3] = {0, 0, 0};
        const std::uint16_t gain[3] = {32768, 32768, 32768};
        methods.ApplyDarkCorrection(&parameters, nullptr, data.data(), 0, 0, residual.data(), coefficient, gain, 3, 4);
        EXPECT_EQ(data, (std::vector<std::uint16_t>{0xFFFF, 980, 990}));
        EXPECT_TRUE(clipMap.GetBit(4, 0));
        EXPECT_EQ(clipMap.GetMinRow(), 4);
        EXPECT_EQ(clipMap.GetMaxColumn(), 0);
    }
    // Cross filter on a Bayer row: clipped samples pass, negative sums give 0.
    {
        const std::uint16_t above[6] = {0, 100, 100, 100, 100, 0}, row[6] = {0, 200, 0xFFFF, 200, 10, 0},
                            below[6] = {0, 100, 100, 100, 100, 0};
        const std::int16_t even[5] = {1, 1, 4, 1, 1}, odd[5] = {0, -8, 1, 0, 0};
        std::uint16_t out[4];
        methods.FilterBayerRowCross5(out, above + 1, row + 1, below + 1, even, odd, 2, 4);
        EXPECT_EQ(out[0], (100 + 0 + 800 + 0xFFFF + 100) >> 2);
        EXPECT_EQ(out[1], 0xFFFF);
        EXPECT_EQ(out[2], (100 + 0xFFFF + 800 + 10 + 100) >> 2);
        EXPECT_EQ(out[3], 0);
    }
}

TEST(VectorMethodsTest, BlendScaledMeans) {
    const std::uint32_t counts[4] = {100, 300, 300, 3000}, values[4] = {5000, 600, 600, 1000},
                        levels[4] = {7, 200, 60000, 300};
    std::uint32_t out[4];
    CVectorMethods().BlendScaledMeans(out, counts, values, levels);
    EXPECT_EQ(out[0], 5000u);                    // too few samples
    EXPECT_EQ(out[1], 400u);                     // 3c >= 2n: x c / n
    EXPECT_EQ(out[2], 65535u);                   // limited
    const std::uint32_t t = 384 * 300 / 3000;    // 38
    EXPECT_EQ(out[3], ((256 - t) * 300 + t * (1000 * 300 / 3000)) >> 8);
}

TEST(VectorMethodsTest, ChannelLevelsSummaryReadsTheSecondWordOfEachPair) {
    const std::uint16_t levels[8] = {0, 1000, 0, 2000, 0, 4000, 0, 6000};
    const std::uint16_t noClip[8] = {7, 7, 9, 9, 11, 11, 13, 13};
    std::uint16_t outMax = 0, outMin = 0, outMean = 0;
    CVectorMethods().ChannelLevelsSummary(&outMax, &outMin, &outMean, levels, noClip, noClip);
    EXPECT_EQ(outMin, 1000);
    EXPECT_EQ(outMax, 6000);
    EXPECT_EQ(outMean, 3250);
    // Channel 1 scaled by 3000 / 1000; the first words do not take part.
    const std::uint16_t references[8] = {9999, 0, 9999, 3000, 9999, 0, 9999, 0};
    const std::uint16_t clipLevels[8] = {500, 0, 500, 1000, 500, 0, 500, 0};
    CVectorMethods().ChannelLevelsSummary(&outMax, &outMin, &outMean, levels, references, clipLevels);
    EXPECT_EQ(outMin, 1000);
    EXPECT_EQ(outMax, 6000);
    EXPECT_EQ(outMean, (1000 + 6000 + 4000 + 6000) >> 2);
}

// The four-pixel conversion rounds to nearest (ties to even), the plain one truncates; a
// count of 7 converts four pixels the first way and three the second.
TEST(VectorMethodsTest, YccFourPixelAndPlainForms) {
    CVectorMethods plain;
    CVectorMethodsSSE2 sse2;
    const struct {
        float m0;
        std::uint16_t red;
        std::int16_t vector, scalar;
    } cases[] = {{0.5f, 7, 4, 3}, {-0.1f, 37, -4, -3}, {0.5f, 5, 2, 2}, {1.0f, 40000, -25536, -25536}};
    for (const auto& c : cases) {
        const float matrix[9] = {c.m0, 0, 0, 0, 0, 0, 0, 0, 0};
        std::vector<std::uint16_t> rgb, out(21);
        for (int i = 0; i < 7; ++i)
            rgb.insert(rgb.end(), {c.red, 0, 0});
        sse2.Rgb16ToYcc(out.data(), rgb.data(), 7, matrix);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(std::int16_t(out[3 * i]), i < 4 ? c.vector : c.scalar) << c.red << " pixel " << i;
        plain.Rgb16ToYcc(out.data(), rgb.data(), 7, matrix);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(std::int16_t(out[3 * i]), c.scalar) << c.red << " pixel " << i;
    }

    // Random triples through the demosaic's half matrix: at most one unit apart.
    const float half[9] = {0.125f, 0.25f, 0.125f, 0, -0.25f, 0.25f, 0.25f, -0.25f, 0};
    std::vector<std::uint16_t> rgb(3 * 1003);
    std::uint32_t seed = 99;
    for (auto& v : rgb) {
        seed = seed * 1664525u + 1013904223u;
        v = std::uint16_t(seed >> 16);
    }
    std::vector<std::uint16_t> a(rgb.size()), b(rgb.size());
    plain.Rgb16ToYcc(a.data(), rgb.data(), 1003, half);
    sse2.Rgb16ToYcc(b.data(), rgb.data(), 1003, half);
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_LE(std::abs(std::int16_t(a[i]) - std::int16_t(b[i])), 1) << i;
}

// The plain dark-tone limit is quadratic up to and including its upper luminance, the
// four-pixel one is 1 from there on.
TEST(VectorMethodsTest, DarkLimitPiecesOfBothForms) {
    CColorCorrection record = MakeRecord();
    double inverse[9] = {1, 1, 0, 1, 0, 0, 1, 0, 1};
    std::copy(inverse, inverse + 9, record.m_fromYcc);
    record.m_highlightEnd = 8000;
    record.m_highlightStart = 4000;
    record.m_highlightQuadratic[0] = 0;
    record.m_highlightQuadratic[1] = 0;
    record.m_highlightQuadratic[2] = 0.5;
    record.m_vectorAllowed = 1;
    std::vector<std::uint16_t> source;
    for (int i = 0; i < 4; ++i)
        source.insert(source.end(), {16000, 8000, 0});  // luminance exactly 8000, fully coloured
    std::vector<std::uint16_t> plain(12), vector(12);
    CVectorMethods().ApplyColorCorrection(record, plain.data(), source.data(), 4, false);
    CVectorMethodsSSE2().ApplyColorCorrection(record, vector.data(), source.data(), 4, false);
    EXPECT_EQ(plain[0], 5000);   // 8000 - 0.75 x 0.5 x 8000
    EXPECT_EQ(vector[0], 2000);  // 8000 - 0.75 x 1 x 8000
}

// Three columns of (Y, Cb, Cr) cells, four rows at once: the median ratio scaled by the
// centre luminance and, where the centre is darker than its eight neighbours, by Y / mean.
TEST(VectorMethodsTest, MedianSmoothStatsCells) {
    std::vector<SStatsCell> left(6, {2000, 200, -300}), centre(6, {1000, 100, -150}), right(6, {2000, 200, -300});
    centre[3] = {1000, 900, 0};  // an outlier in row 2 of the call
    centre[5] = {0, 500, 500};   // no luminance: ratio 0, only read as a neighbour
    std::int16_t cb[4], cr[4];
    CVectorMethods().MedianSmoothStatsCells(cb, cr, left.data() + 1, centre.data() + 1, right.data() + 1);
    // Neighbours' mean 1750: f = 1000 / 1750 for every row.
    EXPECT_EQ(cb[0], 57);  // 1000 x 0.1 x 0.571
    EXPECT_EQ(cr[0], -85); // truncated toward zero
    EXPECT_EQ(cb[2], 57);  // the outlier's ratio is not the median
    const std::vector<SStatsCell> neutral(6, {3000, 0, 0});
    CVectorMethods().MedianSmoothStatsCells(cb, cr, neutral.data() + 1, neutral.data() + 1, neutral.data() + 1);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(cb[k], 0);
        EXPECT_EQ(cr[k], 0);
    }
}

// A grid whose row offsets pass 65536 entries: both forms address the same cells.
TEST(VectorMethodsTest, LargeGridRowOffsetsAtFullWidth) {
    CColorCorrection record = MakeRecord(300, 100);
    ASSERT_EQ(record.m_gridScale, 100);
    double inverse[9] = {1, 1, 0.5, 1, -0.3, 0.2, 1, 0.1, 1};
    std::copy(inverse, inverse + 9, record.m_fromYcc);
    record.m_vectorAllowed = 1;
    std::vector<std::uint16_t> source;
    std::uint32_t seed = 5;
    for (int i = 0; i < 3 * 400; ++i) {
        seed = seed * 1664525u + 1013904223u;
        source.push_back(std::uint16_t(1000 + (seed >> 16) % 60000));
    }
    std::vector<std::uint16_t> plain(source.size()), vector(source.size());
    CVectorMethods().ApplyColorCorrection(record, plain.data(), source.data(), 400, true);
    CVectorMethodsSSE2().ApplyColorCorrection(record, vector.data(), source.data(), 400, true);
    for (std::size_t i = 0; i < source.size(); ++i)
        ASSERT_NEAR(vector[i], plain[i], 2) << i;
}

// Debug value 37 picks how the tone and output tables give the pixel. A grey 8000 keeps no
// chroma (k = 0), so R = G = B = Y0 = 8000; the tone table halves (8000 -> 4000), the output
// table doubles.
TEST(VectorMethodsTest, OutputVariantsOfTheToneAndOutputTables) {
    CColorCorrection record = MakeRecord();
    for (int i = 0; i < 65536; ++i) {
        record.m_toneTable[i] = static_cast<std::uint16_t>(i / 2);
        record.m_outputTable[i] = static_cast<std::uint16_t>(std::min(2 * i, 65535));
    }
    struct {
        int variant;
        int r, g, b; // negative: within two units of the value (its index lies on a whole number)
    } cases[] = {
        {0, 4000, 4000, 4000},
        {51, 4000, 4000, 4000},
        // Matrix on the toned values, then the output table: R index 3997.32, B 4018.2.
        {15, 7994, -8000, 8036},
        // Output table at the channel plus the tone table's offset at Y0: 8000 - 4000.
        {30, 8000, 8000, 8000},
        // Toned channel plus the output table's offset at the toned luminance (about 4000).
        {45, -8000, -8000, -8000},
    };
    const std::vector<std::uint16_t> source = {8000, 8000, 8000};
    CVectorMethods methods;
    for (const auto& c : cases) {
        debugValue[37] = c.variant;
        std::uint16_t out[3] = {1, 1, 1};
        methods.ApplyColorCorrection(record, out, source.data(), 1, true);
        const int expected[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
            if (expected[k] >= 0)
                EXPECT_EQ(out[k], expected[k]) << c.variant << " channel " << k;
            else
                EXPECT_NEAR(out[k], -expected[k], 2) << c.variant << " channel " << k;
        }
    }
    // The vector form's groups of four always give the tone table alone.
    record.m_vectorAllowed = 1;
    debugValue[37] = 15;
    CVectorMethodsSSE2 vector;
    const std::vector<std::uint16_t> four(12, 8000);
    std::vector<std::uint16_t> out(12, 1);
    vector.ApplyColorCorrection(record, out.data(), four.data(), 4, true);
    EXPECT_EQ(out, std::vector<std::uint16_t>(12, 4000));
    debugValue[37] = 0;
}
