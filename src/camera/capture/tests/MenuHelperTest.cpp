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

TEST(MenuHelperTest, LookupsByValueAndIndex) {
    CRationalMenuHelper apertures;
    EXPECT_EQ(apertures.FindItem(0x0038000A, true), -1); // empty
    apertures.AddItem("5.6", 0x0038000A);
    apertures.AddItem("8", 0x00500000 | 10);
    apertures.AddItem("11", 0x006E000A);
    apertures.AddItem("11 again", 0x00DC0014); // 220/20: the same number, another value
    struct Case {
        unsigned long value;
        bool nearest;
        int index;
    };
    const Case cases[] = {
        {0x006E000A, false, 2}, {0x00DC0014, false, 3}, // exact values first
        {0x00DC0014, true, 3},  {0x00410005, true, 2},  // 13: nearest is 11, the earlier of equals
        {0x00410005, false, -1}, {0x00430014, true, 0}, // 3.35: below everything
        {0x00080000, true, 0},                          // no denominator: -1e8, nearest the smallest
        {0x00440008, true, 1},                          // 8.5
    };
    for (const Case& c : cases)
        EXPECT_EQ(apertures.FindItem(c.value, c.nearest), c.index) << std::hex << c.value << " " << c.nearest;

    EXPECT_EQ(apertures.GetCount(), 4);
    EXPECT_EQ(apertures.GetItemName(1), "8");
    EXPECT_EQ(apertures.GetItemName(4), "");
    EXPECT_EQ(apertures.GetItemName(-1), "");
    EXPECT_EQ(apertures.GetValue(2, 7UL), 0x006E000AUL);
    EXPECT_EQ(apertures.GetValue(9, 7UL), 7UL);

    // A plain list has no numbers: the nearest item is the first.
    CISOMenuHelper iso(100, 400);
    EXPECT_EQ(iso.FindItem(400, true), 2);
    EXPECT_EQ(iso.FindItem(300, true), 0);
    EXPECT_EQ(iso.FindItem(300, false), -1);
    iso.Clear();
    EXPECT_EQ(iso.GetCount(), 0);
    EXPECT_EQ(iso.FindItem(400, true), -1);
}
