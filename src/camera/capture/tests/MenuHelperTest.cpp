// Value menus: the fraction behind a rational value and the ISO list's doublings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera/capture/ISOMenuHelper.h"
#include "camera/capture/MenuHelper.h"

TEST(MenuHelperTest, RationalValuesAreHighOverLowSixteenBits) {
    CRationalMenuHelper rational;
    const CMenuHelper<unsigned long>& asMenu = rational; // through the virtual
    EXPECT_EQ(asMenu.ToNumber(0x00010008), 0.125L);
    EXPECT_EQ(asMenu.ToNumber(0x00050000), -100000000.0L);
    EXPECT_EQ(asMenu.ToNumber(0x00160001), 22.0L);
    EXPECT_EQ(asMenu.ToNumber(0xFFFF0002), 32767.5L);
    EXPECT_EQ(CMenuHelper<unsigned long>().ToNumber(0x00010008), 0.0L);
    EXPECT_EQ(CISOMenuHelper(100, 800).ToNumber(400), 0.0L);
}

TEST(MenuHelperTest, ISOMenuDoublesFromTheMinimumUpToTheMaximum) {
    struct Case {
        unsigned long minimum, maximum;
        std::vector<std::string> captions;
        std::vector<unsigned long> values;
    };
    const Case cases[] = {
        {50, 800, {"50", "100", "200", "400", "800"}, {50, 100, 200, 400, 800}},
        {50, 799, {"50", "100", "200", "400"}, {50, 100, 200, 400}},
        {0, 800, {"N/A"}, {0}},
        {100, 99, {}, {}},
        {1UL << 63, ~0UL, {"9223372036854775808"}, {1UL << 63}}, // the doubling would wrap
    };
    for (const Case& c : cases) {
        CISOMenuHelper menu(c.minimum, c.maximum);
        std::vector<std::string> captions;
        std::vector<unsigned long> values;
        for (const auto& item : menu.GetItems()) {
            captions.push_back(item.caption);
            values.push_back(item.value);
        }
        EXPECT_EQ(captions, c.captions) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(values, c.values) << c.minimum << ".." << c.maximum;
    }
}
