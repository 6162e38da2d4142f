#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/FileSpec.h"
#include "raw/corrections/SensorGeometry.h"
#include "settings/SetupListHandler.h"

namespace {

SensorGeometry BuiltGeometry(int type, bool laterBody = false, int imageWidth = 0,
                             SensorFrameLayout frame = {}) {
    SensorGeometry g;
    BuildSensorGeometryForType(&g, type, laterBody, imageWidth, frame);
    return g;
}

struct Rect {
    int r0, c0, r1, c1;
    bool operator==(const Rect&) const = default;
};

Rect AreaOf(const SensorGeometry& g, int area, bool absolute = false) {
    Rect r{};
    GetSensorAreaRect(g, area, &r.r0, &r.c0, &r.r1, &r.c1, absolute);
    return r;
}

TEST(SensorGeometry, AreasOfTheFixedTypes) {
    const struct {
        const char* name;
        int type;
        bool laterBody;
        int area;
        bool absolute;
        Rect expected;
    } cases[] = {
        {"type 8 area 12 falls back to area 0", 8, false, 12, false, {5, 49, 21, 6577}},
        {"type 8 undefined area 4 is the active area", 8, false, 4, false, {22, 49, 4926, 6577}},
        {"type 8 inner area", 8, false, 13, false, {38, 65, 4910, 6561}},
        {"type 9 right strip", 9, false, 14, false, {0, 7346, 5504, 7680}},
        {"type 7 overscan columns relative", 7, false, 11, false, {0, 0, 2584, 20}},
        {"type 7 overscan columns absolute", 7, false, 11, true, {48, 3992, 2632, 4012}},
        {"type 7 centre patch", 7, false, 4, false, {1290, 1952, 1390, 2052}},
        {"type 4 later body dark rows below", 4, true, 3, false, {4120, 34, 4127, 4132}},
        {"type 6 later body last image rows", 6, true, 9, false, {5420, 34, 5470, 4132}},
        {"type 4 other body narrow", 4, false, 2, false, {28, 35 + 4090, 4108, 35 + 4097}},
        {"type 6 other body overscan rows", 6, false, 10, true, {5501, 37, 5526, 4117}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AreaOf(BuiltGeometry(c.type, c.laterBody), c.area, c.absolute), c.expected);
    }
}

TEST(SensorGeometry, SizesAndMarks) {
    const SensorGeometry g8 = BuiltGeometry(8);
    EXPECT_EQ(g8.width, 6960);
    EXPECT_EQ(g8.height, 4964);
    EXPECT_EQ(g8.compactWidth, 6626);
    EXPECT_EQ(g8.compactHeight, 4954);
    EXPECT_EQ(g8.columnMarkA, 3313);
    EXPECT_EQ(g8.columnMarkB, 3272);
    EXPECT_TRUE(g8.isType7or8 && g8.isType8or9);
    EXPECT_DOUBLE_EQ(g8.sizeMm[0], 6528 * 0.0068);
    const SensorGeometry g4 = BuiltGeometry(4, true);
    EXPECT_EQ(g4.compactWidth, 4102);
    EXPECT_EQ(g4.compactHeight, 4102);
    const SensorGeometry wide = BuiltGeometry(4, false, 4200);
    EXPECT_EQ(wide.width, 4200);
    EXPECT_EQ(wide.height, 4130);
    EXPECT_EQ(wide.left, 37);
    EXPECT_EQ(wide.orientationCode, 180u);
    EXPECT_EQ(BuiltGeometry(6).compactHeight, 5450);
    EXPECT_EQ(GetStitchColumn(8), 3271);
    EXPECT_EQ(GetStitchColumn(9), 3631);
    EXPECT_EQ(GetStitchColumn(7), -1);
}

TEST(SensorGeometry, TypesWithoutTableUseTheFrame) {
    const SensorFrameLayout frame{3120, 2060, 26, 22, 6, 6};
    const SensorGeometry g3 = BuiltGeometry(3, false, 0, frame);
    EXPECT_EQ(g3.areaFlags, 0x1F0Fu);
    EXPECT_EQ(AreaOf(g3, 1), (Rect{6, 0, 2054, 26}));
    EXPECT_EQ(g3.columnMarkB, 3072);
    const SensorGeometry g2 = BuiltGeometry(2, false, 0, frame);
    EXPECT_EQ(g2.areaFlags, 0x131Fu);
    EXPECT_EQ(AreaOf(g2, 4), (Rect{980, 1512, 1080, 1612}));
    EXPECT_EQ(AreaOf(g2, 0), (Rect{0, 31, 5, 3093}));
    EXPECT_DOUBLE_EQ(g2.sizeMm[1], 2048 * 0.012);
}

TEST(SensorGeometry, BorderBand) {
    const SensorGeometry g7 = BuiltGeometry(7);  // no area 13
    for (int row : {0, 44, 100, 2683})
        for (int column : {0, 60, 61, 4011})
            EXPECT_FALSE(IsInBorderBand(row, g7, column));
    const SensorGeometry g8 = BuiltGeometry(8);
    EXPECT_TRUE(IsInBorderBand(1000, g8, 49));
    EXPECT_TRUE(IsInBorderBand(1000, g8, 64));
    EXPECT_FALSE(IsInBorderBand(1000, g8, 65));
    EXPECT_TRUE(IsInBorderBand(4910, g8, 1000));
    EXPECT_FALSE(IsInBorderBand(4926, g8, 1000));
    EXPECT_FALSE(IsInBorderBand(1000, g8, 48));
}

TEST(SensorGeometry, CompactPixelsOfATypeEightFrame) {
    SensorGeometry g = BuiltGeometry(8);
    const std::size_t total = 6960u * 4964u;
    std::vector<std::uint16_t> frame(total);
    // Each pixel holds a code of its readout position.
    for (std::size_t i = 0; i < total; ++i)
        frame[i] = static_cast<std::uint16_t>((i / 6960) * 7 + (i % 6960));
    // Fed in uneven pieces as a capture would arrive.
    std::size_t written = 0;
    for (std::size_t at = 0; at < total; at += 100003)
        written = CompactPixels(&g, frame.data(), at, std::min(total, at + 100003));
    EXPECT_EQ(written, 6626u * 4954u);
    EXPECT_EQ(g.width, 6626);
    EXPECT_EQ(g.height, 4954);
    EXPECT_EQ(AreaOf(g, 4), (Rect{22, 49, 4926, 6577}));
    // The bands of type 8 keep the first 6626 columns of the first 4954 rows.
    EXPECT_EQ(frame[100u * 6626 + 6600], static_cast<std::uint16_t>(100 * 7 + 6600));
    EXPECT_EQ(frame[4953u * 6626 + 6625], static_cast<std::uint16_t>(4953 * 7 + 6625));
    UseReadoutLayout(&g);
    EXPECT_EQ(g.width, 6960);
}

TEST(SensorGeometry, BitmapCompactAndExpand) {
    // A small frame geometry: 40 x 6 readout, bands rows 0-1, 2-4, 5-6; columns 1-3, 5-30, 34-40.
    SensorGeometry g = BuiltGeometry(2, false, 0, {40, 6, 5, 6, 2, 1});
    g.rowBands = {0, 1, 2, 4, 5, 6};
    g.columnBands = {1, 3, 5, 30, 34, 40};
    g.compactWidth = 2 + 25 + 6;
    g.compactHeight = 4;
    const int words = 2;
    std::vector<std::uint32_t> bits(6 * words, 0xFFFFFFFFu);
    std::vector<std::uint32_t> original = bits;
    CompactBitmap(g, bits.data(), words);
    // Row 0 holds 33 band bits, then zeros.
    EXPECT_EQ(bits[0], 0xFFFFFFFFu);
    EXPECT_EQ(bits[1], 0x80000000u);
    EXPECT_EQ(bits[8], 0u);
    ExpandBitmap(g, bits.data(), words);
    for (int row = 0; row < 6; ++row)
        for (int column = 0; column < 64; ++column) {
            const bool inRows = row == 0 || (row >= 2 && row < 4) || row == 5;
            const bool inColumns = (column >= 1 && column < 3) || (column >= 5 && column < 30) ||
                                   (column >= 34 && column < 40);
            const bool bit = (bits[row * words + column / 32] >> (31 - column % 32)) & 1u;
            EXPECT_EQ(bit, inRows && inColumns) << row << "," << column;
        }
}

// The menu line count of a setup list is the handler's, asked with the caller's flag and sort
// group, as an unsigned 16-bit value.
TEST(SensorGeometry, SetupMenuLinesComeFromTheHandler) {
    struct CountingHandler : CSetupListHandler {
        std::int16_t CountMenuItems(bool listedOnly, std::int16_t group) override {
            asked = {listedOnly, group};
            return listedOnly ? 3 : -2;
        }
        std::string GetUserCategoryName() override { return {}; }
        std::string GetCategoryTitle(std::int16_t, bool) override { return {}; }
        bool GetSetupFolder(std::int16_t, CFileSpec&, const std::string&, bool) override { return false; }
        bool GetNewSetupSpec(CFileSpec&, const std::string&) override { return false; }
        std::int16_t GetUserCategory() override { return 0; }
        std::pair<bool, std::int16_t> asked{false, 0};
    } handler;
    EXPECT_EQ(CountSetupMenuLines(&handler, true, 4), 3);
    EXPECT_EQ(handler.asked, std::make_pair(true, std::int16_t{4}));
    EXPECT_EQ(CountSetupMenuLines(&handler, false, -1), 65534);
    EXPECT_EQ(handler.asked, std::make_pair(false, std::int16_t{-1}));
    EXPECT_EQ(CountSetupMenuLines(nullptr, true, -1), 0);
}

}  // namespace
