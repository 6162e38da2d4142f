// Debug console number texts.
#include <gtest/gtest.h>

#include <limits>

#include "settings/DebugValueText.h"

TEST(DebugValueText, Format) {
    struct {
        double value;
        const char16_t* text;
    } cases[] = {
        {2.5, u"2,5"}, {3, u"3"}, {-0.25, u"-0,25"},           {0.125, u"0,125"},         {100, u"100"},
        {1.5, u"1,5"}, {0, u"0"}, {12345.0625, u"12345,0625"}, {1.0 / 3, u"0,3333333333"}};
    for (const auto& c : cases)
        EXPECT_EQ(FormatDebugNumber(c.value), c.text) << c.value;
}

TEST(DebugValueText, NonFiniteValuesHaveNoDigits) {
    EXPECT_EQ(FormatDebugNumber(std::numeric_limits<double>::infinity()), u"0");
    EXPECT_EQ(FormatDebugNumber(std::numeric_limits<double>::quiet_NaN()), u"0");
}

TEST(DebugValueText, Parse) {
    struct {
        const char16_t* text;
        double value;
    } cases[] = {{u"1,5", 1.5},        {u"1.5", 1.5},    {u"--2", 2},
                 {u"-x3", -3},         {u"3-4", 34},     {u"", 0},
                 {u"abc", 0},          {u"1.2.3", 1.23}, {u"0,123456789", 0.123456789},
                 {u"0,1234567891", 0}, {u"-0,25", -0.25}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseDebugNumber(c.text), c.value);
}

TEST(DebugValueText, RoundTripOfShortDecimals) {
    for (double v : {-7.75, 0.5, 42.0, 1234.5678, -0.001})
        EXPECT_DOUBLE_EQ(ParseDebugNumber(FormatDebugNumber(v)), v);
}
