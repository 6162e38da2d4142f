#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tables/ExposureMenus.h"

namespace {

// The rows before the closing empty row, which must be the last one.
std::span<const ExposureMenuRow> Rows(std::span<const ExposureMenuRow> table) {
    std::size_t count = 0;
    while (count < table.size() && !table[count].label.empty())
        ++count;
    EXPECT_EQ(count + 1, table.size()) << "closing row not last";
    EXPECT_EQ(table.back().value, 0u);
    return table.first(count);
}

std::uint32_t ValueOf(std::span<const ExposureMenuRow> table, std::string_view label) {
    for (const ExposureMenuRow& row : Rows(table))
        if (row.label == label)
            return row.value;
    ADD_FAILURE() << "no row " << label;
    return 0;
}

std::uint32_t Fraction(std::uint32_t numerator, std::uint32_t denominator) {
    return numerator << 16 | denominator;
}

TEST(ExposureMenus, TablesHoldTheirRowsInOrder) {
    EXPECT_EQ(Rows(kFStopMenu).size(), 40u);
    EXPECT_EQ(Rows(kFStopMenuHalfStops).size(), 46u);
    EXPECT_EQ(Rows(kShutterMenuBasic).size(), 4u);
    EXPECT_EQ(Rows(kShutterMenu).size(), 55u);
    EXPECT_EQ(Rows(kShutterMenuHalfStops).size(), 70u);

    // F-numbers fall and exposure times grow from row to row, in every table (the f-number
    // "12" at 12.1875 still lies between 13 and 11).
    const auto monotonic = [](std::span<const ExposureMenuRow> table, bool falling) {
        const auto rows = Rows(table);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const double before = ExposureFractionNumber(rows[i - 1].value);
            const double after = ExposureFractionNumber(rows[i].value);
            EXPECT_TRUE(falling ? after < before : after > before)
                << rows[i - 1].label << " " << rows[i].label;
        }
    };
    monotonic(kFStopMenu, true);
    monotonic(kFStopMenuHalfStops, true);
    monotonic(kShutterMenuBasic, false);
    monotonic(kShutterMenu, false);
    monotonic(kShutterMenuHalfStops, false);

    // The half-stop tables are the third-stop tables with their extra rows put in.
    const auto labels = [](std::span<const ExposureMenuRow> table) {
        std::vector<std::string_view> list;
        for (const ExposureMenuRow& row : Rows(table))
            list.push_back(row.label);
        return list;
    };
    auto fStops = labels(kFStopMenuHalfStops);
    std::erase_if(fStops, [](std::string_view l) {
        return l == "27" || l == "19" || l == "13" || l == "9.5" || l == "6.8" || l == "4.8";
    });
    EXPECT_EQ(fStops, labels(kFStopMenu));
    auto times = labels(kShutterMenuHalfStops);
    const std::vector<std::string_view> extra{"1/750", "1/350", "1/180", "1/90", "1/45", "0.7", "1.4", "3.0",
                                              "6.0",   "11",    "23",    "40",   "45",   "51",  "1:04"};
    std::erase_if(
        times, [&](std::string_view l) { return std::find(extra.begin(), extra.end(), l) != extra.end(); });
    EXPECT_EQ(times, labels(kShutterMenu));
}

TEST(ExposureMenus, ValuesOfTheSpecialRows) {
    struct Case {
        std::span<const ExposureMenuRow> table;
        std::string_view label;
        std::uint32_t value;
    };
    const Case cases[] = {
        {kFStopMenu, "12", 0x00C30010},
        {kFStopMenuHalfStops, "12", 0x00C30010},
        {kFStopMenu, "7.1", 0x80001207},
        {kFStopMenu, "1.3", 0x4000313B},
        {kFStopMenu, "8", 0x00080001},
        {kFStopMenu, "1.0", Fraction(1, 1)},
        {kShutterMenu, "1.3", 0x200018B1},
        {kShutterMenuHalfStops, "1.3", 0x200018B1},
        {kShutterMenuHalfStops, "1:04", 0x00400001},
        {kShutterMenuHalfStops, "3.0", Fraction(3, 1)},
        {kShutterMenu, "1/8000", Fraction(1, 8000)},
        {kShutterMenu, "32", Fraction(32, 1)},
        {kShutterMenuBasic, "< 1/8", Fraction(1, 8)},
        {kShutterMenuBasic, "1", Fraction(1, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueOf(c.table, c.label), c.value) << c.label;
    // "0.5" and "1/2" are the same time.
    EXPECT_EQ(ValueOf(kShutterMenu, "0.5"), ValueOf(kShutterMenuBasic, "1/2"));
}

TEST(ExposureMenus, DecimalLabelsHoldTheFractionsOfTheirNumbers) {
    struct Case {
        const char* label;
        std::uint32_t numerator;
        std::uint32_t denominator;
    };
    const Case cases[] = {
        {"0.3", 4915, 16384},  {"0.4", 13107, 32768}, {"0.5", 1, 2},         {"0.6", 19661, 32768},
        {"0.7", 11469, 16384}, {"0.8", 13107, 16384}, {"1.1", 32768, 29789}, {"1.4", 16384, 11703},
        {"1.6", 256, 160},     {"1.8", 8192, 4551},   {"2.2", 32768, 14895}, {"2.5", 32768, 13107},
        {"2.8", 32768, 11703}, {"3.2", 512, 160},     {"3.5", 16384, 4681},  {"4.5", 16384, 3641},
        {"4.8", 32768, 6827},  {"5.6", 32768, 5851},  {"6.3", 32768, 5201},  {"6.8", 32768, 4819},
        {"7.1", 32768, 4615},  {"9.5", 32768, 3449},  {"1.3", 16384, 12603},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeExposureMenuValue(c.label, true), Fraction(c.numerator, c.denominator)) << c.label;
}

TEST(ExposureMenus, CameraRangeOfF4ToF22TakesSixteenRows) {
    // What the f-number menu builder takes: rows within 0.95 x smallest to 1.05 x largest.
    const double smallest = ExposureFractionNumber(Fraction(4, 1));
    const double largest = ExposureFractionNumber(Fraction(22, 1));
    std::vector<std::string_view> taken;
    for (const ExposureMenuRow& row : Rows(kFStopMenu)) {
        const double number = ExposureFractionNumber(row.value);
        if (number >= 0.95 * smallest && number <= 1.05 * largest)
            taken.push_back(row.label);
    }
    EXPECT_EQ(taken, (std::vector<std::string_view>{"22", "20", "18", "16", "14", "12", "11", "10", "9", "8",
                                                    "7.1", "6.3", "5.6", "5", "4.5", "4"}));
    EXPECT_EQ(ExposureFractionNumber(kExposureBulb), kNoExposureNumber);
    // Bulb and time: numerator 1 and 3 over a denominator of 0, as the camera back takes them.
    EXPECT_EQ(kExposureBulb, 0x00010000u);
    EXPECT_EQ(kExposureTimeMode, 0x00030000u);
    EXPECT_EQ(ExposureFractionNumber(kExposureTimeMode), kNoExposureNumber);
}

} // namespace
