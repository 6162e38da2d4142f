#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "raw/corrections/RawRowConversion.h"

namespace raw_row_conversion_test {
namespace {

struct ConversionCase {
    const char* name;
    unsigned flags;
    std::vector<std::uint16_t> in;
    std::vector<std::uint16_t> out;
    std::uint32_t bits;
};

TEST(RawRowConversion, SingleChannelStepsTable) {
    RawRowParams p;
    p.smearStart[0] = 4096;
    std::array<std::uint16_t, 65536> doubled{};
    for (int i = 0; i < 32768; ++i)
        doubled[std::size_t(i)] = std::uint16_t(2 * i);
    const std::vector<std::int16_t> offsets = {-10, 50, 2000};
    const ConversionCase cases[] = {
        {"smear after a defect counts 0xFFFF", kRowSmear, {0, 0xFFFC, 1000}, {0, 0xFFFF, 5095}, 0x40000000u},
        {"every defect code is marked", 0, {0xFFFD, 7, 0xFFFE, 0xFFFF}, {0xFFFF, 7, 0xFFFF, 0xFFFF}, 0xB0000000u},
        {"black level floors at 0", kRowSubtractBlack, {50, 100, 99}, {0, 0, 0}, 0},
        {"dark constant floors at 0", kRowDarkConstant, {150, 300, 100}, {0, 100, 0}, 0},
        {"dark offset row limits to the range", kRowDarkOffset, {65530, 100, 1000}, {65535, 50, 0}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> out(c.in.size(), 1);
        std::uint32_t bits = 0;
        ConvertRawRow(0, out.data(), c.in.data(), int(c.in.size()), 100, c.flags, 0, 200, offsets.data(), &bits,
                      nullptr, nullptr, doubled.data(), p);
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_EQ(bits, c.bits) << c.name;
    }
    // The table step without a table is skipped.
    std::vector<std::uint16_t> out(3);
    std::uint32_t bits = 0;
    const std::vector<std::uint16_t> in = {10, 20, 30};
    ConvertRawRow(0, out.data(), in.data(), 3, 0, kRowLinearise, 0, 0, nullptr, &bits, nullptr, nullptr, nullptr, p);
    EXPECT_EQ(out, in);
    ConvertRawRow(0, out.data(), in.data(), 3, 0, kRowLinearise, 0, 0, nullptr, &bits, nullptr, nullptr,
                  doubled.data(), p);
    EXPECT_EQ(out, (std::vector<std::uint16_t>{20, 40, 60}));
}

TEST(RawRowConversion, GainsAndReferenceInBothRowForms) {
    RawRowParams p;
    p.gainShift = 12;
    p.channelGains[0] = 4096;  // 1.0
    p.channelGains[1] = 8192;  // 2.0
    p.channelGains[2] = 2048;  // 0.5
    const std::vector<std::uint16_t> in = {1000, 1000, 1000, 1000};
    std::vector<std::uint16_t> out(4);
    std::uint32_t bits = 0;
    // 16-bit gain rows: 1.0 in units of the channel gain, 32768 = unity in the final multiply.
    const std::vector<std::uint16_t> gain16 = {32768, 32768, 16384, 65535};
    ConvertRawRow(0, out.data(), in.data(), 4, 0, kRowGain | kRowBayerGains, 0, 0, nullptr, &bits, nullptr,
                  gain16.data(), nullptr, p);
    EXPECT_EQ(out, (std::vector<std::uint16_t>{1000, 2000, 500, 3999}));
    ConvertRawRow(1, out.data(), in.data(), 4, 0, kRowGain | kRowBayerGains, 0, 0, nullptr, &bits, nullptr,
                  gain16.data(), nullptr, p);
    EXPECT_EQ(out, (std::vector<std::uint16_t>{2000, 500, 1000, 999}));
    // Compact rows: gain = (channelGain * base >> shift) * x + offset; reference = sign(x) x^2.
    p.gainOffset = 32768;
    p.gainBase = 256;
    const std::vector<std::int8_t> gain8 = {0, 64, -64, 0};
    const std::vector<std::int8_t> ref8 = {10, -10, 0, 0};
    ConvertRawRow(0, out.data(), in.data(), 4, 0, kRowGain | kRowDarkReference, 65536, 0, nullptr, &bits,
                  ref8.data(), gain8.data(), nullptr, p);
    // Without Bayer gains the multiplier is the base: 256 * 64 = 16384 -> x1.5 and x0.5.
    EXPECT_EQ(out, (std::vector<std::uint16_t>{900, 1650, 500, 1000}));
}

TEST(RawRowConversion, DualChannelRowOrderDefectsAndOddWidth) {
    RawRowParams p;
    const int black[2] = {0, 0};
    const int dark[2] = {0, 0};
    const std::uint16_t* const tables[2] = {nullptr, nullptr};
    std::vector<std::uint16_t> out(4, 7);
    std::uint32_t bits = 0;
    std::vector<std::uint16_t> in = {10, 20, 11, 21};
    ConvertDualChannelRow(0, out.data(), in.data(), 4, black, 0, 0, dark, nullptr, &bits, nullptr, nullptr, tables, p);
    EXPECT_EQ(out, (std::vector<std::uint16_t>{10, 11, 21, 20}));
    EXPECT_EQ(bits, 0u);
    // Only defect codes become 0xFFFF; genuine values stop at 65534.
    in = {65535, 65531, 65532, 65533};
    const std::vector<std::int16_t> offsets = {-10, -10, -10, -10};
    ConvertDualChannelRow(0, out.data(), in.data(), 4, black, kRowDarkOffset, 0, dark, offsets.data(), &bits, nullptr,
                          nullptr, tables, p);
    EXPECT_EQ(out, (std::vector<std::uint16_t>{0xFFFF, 0xFFFF, 0xFFFF, 65534}));
    EXPECT_EQ(bits, 0xE0000000u);
    // An odd width writes its middle sample from the left channel.
    std::vector<std::uint16_t> odd(5, 7);
    in = {1, 5, 2, 4, 3};
    ConvertDualChannelRow(0, odd.data(), in.data(), 5, black, 0, 0, dark, nullptr, &bits, nullptr, nullptr, tables, p);
    EXPECT_EQ(odd, (std::vector<std::uint16_t>{1, 2, 3, 4, 5}));
}

TEST(RawRowConversion, DualChannelSmearKeepsEachChannelsChain) {
    RawRowParams p;
    p.smearStart[0] = 4096;  // 1/16 of the left channel's previous sample
    p.smearStart[1] = 0;
    p.smearStep[1] = 16384;  // right channel: 0, 0.25, 0.5 ... in 16.16 steps of the upper half
    const int black[2] = {0, 0};
    const int dark[2] = {0, 0};
    const std::uint16_t* const tables[2] = {nullptr, nullptr};
    const std::vector<std::uint16_t> in = {1600, 3200, 1600, 3200, 1600, 3200};
    std::vector<std::uint16_t> out(6);
    std::uint32_t bits = 0;
    ConvertDualChannelRow(0, out.data(), in.data(), 6, black, kRowSmear, 0, dark, nullptr, &bits, nullptr, nullptr,
                          tables, p);
    // Left: 1600, 1600 + 100, 1600 + 100. Right: the coefficient's upper 16 bits stay 0 for
    // 65536 / 16384 = 4 pixels.
    EXPECT_EQ(out, (std::vector<std::uint16_t>{1600, 1700, 1700, 3200, 3200, 3200}));
}

TEST(RawRowConversion, FusedDualChannelSubtractsWithoutIntermediateLimits) {
    RawRowParams p;
    p.gainOffset = 32768;
    p.gainBase = 0;
    const int black[2] = {100, 200};
    const int dark[2] = {50, 50};
    const std::uint16_t* const tables[2] = {nullptr, nullptr};
    const std::vector<std::int16_t> offsets = {-100, 0};
    const std::vector<std::int8_t> ref8 = {0, 0};
    const std::vector<std::int8_t> gain8 = {0, 0};
    const std::vector<std::uint16_t> in = {120, 1200};
    std::vector<std::uint16_t> out(2);
    std::uint32_t bits = 0;
    const unsigned all = kRowSubtractBlack | kRowLinearise | kRowSmear | kRowDarkConstant | kRowDarkReference |
                         kRowDarkOffset | kRowGain;
    ConvertDualChannelRow(0, out.data(), in.data(), 2, black, all, 0, dark, offsets.data(), &bits, ref8.data(),
                          gain8.data(), tables, p);
    // 120 - 100 = 20; fused: 20 + 100 - 50 = 70 (stepwise it would be 0 + 100 = 100).
    EXPECT_EQ(out, (std::vector<std::uint16_t>{70, 950}));
}

TEST(RawRowConversion, BlackLevelsAndStandardDeviation) {
    int levels[2] = {-1, -1};
    const std::vector<std::uint16_t> row = {0, 0, 100, 200, 104, 204, 90, 190, 101, 201};
    RowBlackLevels(levels, row.data(), 2, 10);
    // Medians of (100, 104, 90), (104, 90, 101): 100, 101 -> 100; likewise 200.
    EXPECT_EQ(levels[0], 100);
    EXPECT_EQ(levels[1], 200);
    RowBlackLevels(levels, row.data(), 0, 10);
    EXPECT_EQ(levels[0], 0);
    RowBlackLevels(levels, row.data(), 6, 10);  // two samples per parity
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(levels[1], 0);

    EXPECT_FLOAT_EQ(StdDevFromSums(0, 4, 0), 0.0f);
    EXPECT_FLOAT_EQ(StdDevFromSums(40, 4, 400), 0.0f);  // variance 0
    EXPECT_FLOAT_EQ(StdDevFromSums(40, 4, 399), 0.0f);  // negative
    EXPECT_NEAR(StdDevFromSums(0, 4, 12), 2.0f, 1e-6);
    // Sums beyond 32 bits.
    EXPECT_NEAR(StdDevFromSums(0, 1 << 20, std::uint64_t(1) << 40), 1024.0f, 0.01);
}

// Rows of 200 samples whose window columns deviate by +-a from black levels 100 / 120.
std::vector<std::uint16_t> NoiseBlock(int rows, int a) {
    std::vector<std::uint16_t> block(std::size_t(rows) * 200);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 200; ++c) {
            const int level = (c & 1) ? 120 : 100;
            const int sign = ((c >> 1) + r) & 1 ? 1 : -1;
            block[std::size_t(r) * 200 + c] = std::uint16_t(c >= 160 ? level : level + sign * a);
        }
    return block;
}

TEST(RawRowConversion, RowNoiseSigmaAndStrength) {
    RawRowParams p;
    p.windowStart = 10;
    p.windowWidth = 100;
    const struct {
        int amplitude;
        int strength;
        double sigma;
    } cases[] = {{10, 200, 10.0}, {5, 75, 5.0}, {0, 0, 0.0}};
    for (const auto& c : cases) {
        const auto block = NoiseBlock(20, c.amplitude);
        std::int32_t noise = -1;
        int strength = -1;
        MeasureRowNoise(p, 20, block.data(), &noise, &strength, 160, 200);
        EXPECT_EQ(strength, c.strength) << c.amplitude;
        EXPECT_NEAR(noise / 65536.0, c.sigma, 0.01) << c.amplitude;
    }
}

// Window samples swinging between 0 and 65535 give a sigma above 32768: the strength stays at
// its cap and the 16.16 noise at its largest value instead of wrapping negative.
TEST(RawRowConversion, RowNoiseOfAVeryNoisyBlockStaysInRange) {
    RawRowParams p;
    p.windowStart = 10;
    p.windowWidth = 100;
    auto block = NoiseBlock(20, 0);
    for (int r = 0; r < 19; ++r)
        for (int c = 20; c < 120; ++c)
            block[std::size_t(r) * 200 + c] = ((c >> 1) + r) & 1 ? 65535 : 0;
    std::int32_t noise = 0;
    int strength = 0;
    MeasureRowNoise(p, 20, block.data(), &noise, &strength, 160, 200);
    EXPECT_EQ(strength, 200);
    EXPECT_EQ(noise, 2147483647);
}

}  // namespace
}  // namespace raw_row_conversion_test

namespace raw_row_conversion_test {
namespace {

TEST(RawRowConversion, LeadingRowsGiveNoiseScaleAndLevels) {
    const int n = 20, width = 200, stride = 240, span = 160;
    RawRowParams p;
    p.leadingRows = n;
    p.spanOffset = 10;
    p.spanLength = span;
    std::vector<std::uint16_t> frame(std::size_t(n) * stride);
    std::vector<std::uint16_t> reference(std::size_t(n) * span);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < stride; ++c) {
            const int black = (c & 1) ? 120 : 100;
            const int sign = (r & 1) ? 1 : -1;  // rows alternate, columns are alike
            frame[std::size_t(r) * stride + c] = std::uint16_t(c >= width ? black : black + 50 + 10 * sign);
            if (c < span)
                reference[std::size_t(r) * span + c] = std::uint16_t(2048 + 5 * sign);
        }
    std::vector<std::int16_t> offsets(width, 0);
    const std::uint16_t* const tables[2] = {nullptr, nullptr};
    int scale = -1, detect = -1;
    int levels[4] = {-1, -1, -1, -1};
    std::int32_t noise = -1;
    AnalyseLeadingRows(frame.data(), &scale, levels, &noise, &detect, offsets.data(), reference.data(), tables, p,
                       width, stride);
    const double h = std::sqrt(100.0 - 2.5 * 2.5);  // active sigma 10 less the masked sigma 0 + 2.5
    EXPECT_NEAR(noise / 65536.0, h, 0.05);
    EXPECT_NEAR(scale, h / 5.0 * 4096, 40);
    for (int level : levels)
        EXPECT_EQ(level, 50);
    for (int c = 0; c < width; ++c)
        EXPECT_EQ(offsets[std::size_t(c)], 0) << c;  // a flat frame has no column offsets
    EXPECT_GE(detect, 0);
    EXPECT_LE(detect, 200);
}

}  // namespace
}  // namespace raw_row_conversion_test

namespace raw_row_conversion_test {
namespace {

// Two channels with their own black, level and table; one bright column in each channel.
// The right channel's samples count from the right end, so its column lands mirrored.
TEST(RawRowConversion, LeadingRowsFindColumnOffsetsPerChannel) {
    const int n = 20, width = 200, stride = 240, span = 160;
    RawRowParams p;
    p.leadingRows = n;
    p.spanOffset = 10;
    p.spanLength = span;
    std::vector<std::uint16_t> frame(std::size_t(n) * stride);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < stride; ++c) {
            const int black = (c & 1) ? 120 : 100;
            int v = black + ((c & 1) ? 70 : 50) + ((r & 1) ? 4 : -4);
            if (c == 80)
                v += 24;  // left channel, pair 40 -> image column 40
            if (c == 61)
                v += 28;  // right channel, pair 30 -> image column 169
            frame[std::size_t(r) * stride + c] = std::uint16_t(c >= width ? black : v);
        }
    std::vector<std::uint16_t> doubling(65536);
    for (int i = 0; i < 65536; ++i)
        doubling[std::size_t(i)] = std::uint16_t(std::min(2 * i, 65535));
    const std::uint16_t* const tables[2] = {doubling.data(), nullptr};
    std::vector<std::int16_t> offsets(width, 0);
    offsets[40] = 5;  // found offsets add to what is there
    int scale = -1, detect = -1;
    int levels[4] = {-1, -1, -1, -1};
    std::int32_t noise = -1;
    AnalyseLeadingRows(frame.data(), &scale, levels, &noise, &detect, offsets.data(), nullptr, tables, p, width,
                       stride);
    EXPECT_EQ(levels[0], 100);
    EXPECT_EQ(levels[1], 70);
    EXPECT_EQ(levels[2], 100);
    EXPECT_EQ(levels[3], 70);
    EXPECT_EQ(scale, 0);  // no dark reference frame
    for (int c = 0; c < width; ++c) {
        const int expected = c == 40 ? 5 + 24 : (c == 169 ? 28 : 0);
        EXPECT_EQ(offsets[std::size_t(c)], expected) << c;
    }
    // The threshold is three times the spread of the column excesses: (24^2 + 28^2 - 52^2 / 178) / 177
    // truncates to 7, and 768 * 7 >> 8 = 21.
    EXPECT_EQ(detect, 21);
}

}  // namespace
}  // namespace raw_row_conversion_test

namespace raw_row_conversion_test {
namespace {

// The vector form of the single-channel conversion against the plain form, sample for sample,
// over rows with defect codes, extreme correction codes, saturating smear and gains, both
// row parities and widths that leave a tail.
TEST(RawRowConversion, VectorFormMatchesPlainFormExactly) {
    struct VectorCase {
        const char* name;
        unsigned flags;
        int black, darkConstant, referenceScale, gainOffset, gainBase;
        std::int16_t smearStart, smearStep;
        bool compact, withTable;
    };
    constexpr unsigned kAll = kRowSubtractBlack | kRowLinearise | kRowSmear | kRowDarkConstant | kRowDarkReference |
                              kRowDarkOffset | kRowGain;
    const VectorCase cases[] = {
        {"every step, Bayer gains", kAll | kRowBayerGains, 100, 10, 20000, 32768, 64, 50, 3, true, true},
        {"every step, one gain", kAll, 100, 10, 20000, 32768, 64, 50, 3, true, true},
        {"every step, gains reaching below 0", kAll | kRowBayerGains, 100, 10, 20000, 20000, 240, 50, 3, true, true},
        {"strong smear both ways", kRowSmear, 0, 0, 0, 0, 0, -32768, 2000, true, false},
        {"smear climbing to the top", kRowSubtractBlack | kRowSmear, 300, 0, 0, 0, 0, 32000, 1, true, true},
        {"negative reference scale", kRowDarkReference | kRowDarkOffset, 0, 0, -32768, 1, 0, 0, 0, true, false},
        {"wide 16-bit reference", kRowDarkReference, 0, 0, 32767, 0, 0, 0, 0, false, false},
        {"unit reference scale", kAll | kRowBayerGains, 100, 10, 65536, 32768, 64, 50, 3, true, true},
        {"reference scales past 16 bits", kRowDarkReference, 0, 0, 98303, 0, 0, 0, 0, true, false},
        {"reference scale just past 16 bits", kRowDarkReference, 0, 0, 32768, 0, 0, 0, 0, true, false},
        {"wide rows with a unit scale fall back", kRowDarkReference, 0, 0, 65536, 0, 0, 0, 0, false, false},
        {"reference scales past the vector range fall back", kRowDarkReference, 0, 0, 98304, 0, 0, 0, 0, true, false},
        {"gains near 65535 and below 0", kRowGain | kRowBayerGains, 0, 0, 0, 20000, 240, 0, 0, true, false},
        {"gains past 65535 fall back", kRowGain | kRowBayerGains, 0, 0, 0, 20000, 256, 0, 0, true, false},
        {"black and dark constant at the ends", kRowSubtractBlack | kRowDarkConstant, 65535, 0, 0, 0, 0, 0, 0, true,
         false},
        {"out of range black falls back", kRowSubtractBlack | kRowDarkConstant, -5, 70000, 0, 0, 0, 0, 0, true, false},
        {"16-bit gain rows fall back", kAll | kRowBayerGains, 100, 10, 2000, 0, 0, 50, 3, false, true},
    };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any(0, 65535), code(-128, 127), pick(0, 15);
    std::vector<std::uint16_t> table(65536);
    for (auto& t : table)
        t = std::uint16_t(any(random));
    for (const auto& c : cases)
        for (int width : {8, 61, 256, 7262})
            for (int row : {0, 1}) {
                std::vector<std::uint16_t> in(std::size_t(width) + 1);
                for (auto& s : in) {
                    const int k = pick(random);
                    s = std::uint16_t(k == 0 ? 0xFFFC + (any(random) & 3) : (k == 1 ? 0 : any(random)));
                }
                std::vector<std::int16_t> offsets(static_cast<std::size_t>(width));
                for (auto& o : offsets)
                    o = std::int16_t(any(random) - 32768);
                std::vector<std::int8_t> codesR(static_cast<std::size_t>(width)), codesG(codesR.size());
                std::vector<std::int16_t> wide(static_cast<std::size_t>(width));
                std::vector<std::uint16_t> wideGain(static_cast<std::size_t>(width));
                for (int i = 0; i < width; ++i) {
                    codesR[std::size_t(i)] = std::int8_t(i % 97 == 0 ? -128 : code(random));
                    codesG[std::size_t(i)] = std::int8_t(i % 89 == 0 ? 127 : code(random));
                    wide[std::size_t(i)] = std::int16_t(any(random) - 32768);
                    wideGain[std::size_t(i)] = std::uint16_t(any(random));
                }
                RawRowParams p;
                p.gainShift = 12;
                p.channelGains[0] = 4096;
                p.channelGains[1] = 6000;
                p.channelGains[2] = 2500;
                p.gainBase = c.gainBase;
                p.gainOffset = c.compact ? c.gainOffset : 0;  // a non-zero offset selects the 8-bit rows
                p.smearStart[0] = c.smearStart;
                p.smearStep[0] = c.smearStep;
                const bool compact = p.gainOffset != 0;
                const void* reference = compact ? static_cast<const void*>(codesR.data()) : wide.data();
                const void* gain = compact ? static_cast<const void*>(codesG.data()) : wideGain.data();
                const std::uint16_t* t = c.withTable ? table.data() : nullptr;
                std::vector<std::uint16_t> fast(std::size_t(width) + 1, 7), plain(std::size_t(width) + 1, 7);
                std::vector<std::uint32_t> fastBits(std::size_t(width) / 32 + 1), plainBits(fastBits.size());
                ConvertRawRow(row, fast.data(), in.data(), width, c.black, c.flags, c.referenceScale, c.darkConstant,
                              offsets.data(), fastBits.data(), reference, gain, t, p);
                ConvertRawRowReference(row, plain.data(), in.data(), width, c.black, c.flags, c.referenceScale,
                                       c.darkConstant, offsets.data(), plainBits.data(), reference, gain, t, p);
                ASSERT_EQ(fast, plain) << c.name << " width " << width << " row " << row;
                ASSERT_EQ(fastBits, plainBits) << c.name << " width " << width << " row " << row;
            }
}

}  // namespace
}  // namespace raw_row_conversion_test

namespace raw_row_conversion_test {
namespace {

// The vector form of the two-channel conversion against the plain form: both channels with
// their own black, dark constant, table and smear, the fused and the stepwise order, fused
// sums past 65535 (dark offsets down to -32768), odd widths and every width's tail.
TEST(RawRowConversion, DualChannelVectorFormMatchesPlainFormExactly) {
    struct DualCase {
        const char* name;
        unsigned flags;
        int referenceScale, gainOffset, gainBase;
        bool tables;
        int darkRight = 300;
    };
    constexpr unsigned kAll = kRowSubtractBlack | kRowLinearise | kRowSmear | kRowDarkConstant | kRowDarkReference |
                              kRowDarkOffset | kRowGain;
    const DualCase cases[] = {
        {"fused, Bayer gains", kAll | kRowBayerGains, 20000, 32768, 64, true},
        {"fused, one gain, no tables", kAll, -32768, 20000, 240, false},
        {"fused with a unit reference scale", kAll | kRowBayerGains, 65536, 33423, 18, true},
        {"stepwise, reference scale past 16 bits", (kAll & ~kRowDarkConstant) | kRowBayerGains, 90000, 20000, 240, true},
        {"stepwise without the dark constant", (kAll & ~kRowDarkConstant) | kRowBayerGains, 9000, 20000, 240, true},
        {"smear and black only", kRowSubtractBlack | kRowSmear, 0, 0, 0, false},
        {"16-bit rows fall back", kAll | kRowBayerGains, 2000, 0, 0, true},
        {"fused, lowering sum past 65535", kAll | kRowBayerGains, 20000, 32768, 64, true, 62000},
    };
    std::mt19937 random(11);
    std::uniform_int_distribution<int> any(0, 65535), code(-128, 127), pick(0, 15);
    std::vector<std::uint16_t> tableL(65536), tableR(65536);
    for (int i = 0; i < 65536; ++i) {
        tableL[std::size_t(i)] = std::uint16_t(any(random));
        tableR[std::size_t(i)] = std::uint16_t(std::min(65535, i + i / 3));
    }
    for (const auto& c : cases)
        for (int width : {16, 17, 61, 7262, 7263})
            for (int row : {0, 1}) {
                const std::size_t n = static_cast<std::size_t>(width);
                std::vector<std::uint16_t> in(n);
                for (auto& s : in) {
                    const int k = pick(random);
                    s = std::uint16_t(k == 0 ? 0xFFFC + (any(random) & 3) : (k == 1 ? 0 : any(random)));
                }
                std::vector<std::int16_t> offsets(n), wide(n);
                std::vector<std::uint16_t> wideGain(n);
                std::vector<std::int8_t> codesR(n), codesG(n);
                for (std::size_t i = 0; i < n; ++i) {
                    offsets[i] = std::int16_t(i % 53 == 0 ? -32768 : any(random) / 8 - 4096);
                    codesR[i] = std::int8_t(i % 97 == 0 ? -128 : code(random));
                    codesG[i] = std::int8_t(i % 89 == 0 ? 127 : code(random));
                    wide[i] = std::int16_t(any(random) - 32768);
                    wideGain[i] = std::uint16_t(any(random));
                }
                RawRowParams p;
                p.gainShift = 12;
                p.channelGains[0] = 4096;
                p.channelGains[1] = 6000;
                p.channelGains[2] = 2500;
                p.gainBase = c.gainBase;
                p.gainOffset = c.gainOffset;
                p.smearStart[0] = 3000;
                p.smearStep[0] = 7;
                p.smearStart[1] = -2000;
                p.smearStep[1] = -11;
                const bool compact = p.gainOffset != 0;
                const void* reference = compact ? static_cast<const void*>(codesR.data()) : wide.data();
                const void* gain = compact ? static_cast<const void*>(codesG.data()) : wideGain.data();
                const std::uint16_t* const tables[2] = {c.tables ? tableL.data() : nullptr,
                                                        c.tables ? tableR.data() : nullptr};
                const int black[2] = {100, 4000}, dark[2] = {10, c.darkRight};
                std::vector<std::uint16_t> fast(n, 7), plain(n, 7);
                std::vector<std::uint32_t> fastBits(n / 32 + 1), plainBits(fastBits.size());
                ConvertDualChannelRow(row, fast.data(), in.data(), width, black, c.flags, c.referenceScale, dark,
                                      offsets.data(), fastBits.data(), reference, gain, tables, p);
                ConvertDualChannelRowReference(row, plain.data(), in.data(), width, black, c.flags, c.referenceScale,
                                               dark, offsets.data(), plainBits.data(), reference, gain, tables, p);
                ASSERT_EQ(fast, plain) << c.name << " width " << width << " row " << row;
                ASSERT_EQ(fastBits, plainBits) << c.name << " width " << width << " row " << row;
            }
}

}  // namespace
}  // namespace raw_row_conversion_test
