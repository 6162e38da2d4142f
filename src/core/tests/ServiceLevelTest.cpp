// The service level's feature mask for each level, and the toggled bit.
#include <gtest/gtest.h>

#include "core/ServiceLevel.h"

TEST(ServiceLevel, EachLevelSetsItsMask) {
    struct Case {
        int level;
        int mask;
    } cases[] = {{50, 4}, {100, 239}, {150, 255}, {0, 0}, {99, 0}, {-1, 0}};
    for (const Case& c : cases) {
        SetServiceLevel(c.level);
        EXPECT_EQ(GetServiceLevel(), c.level);
        EXPECT_EQ(GetServiceAccessBits(), c.mask) << c.level;
    }
    SetServiceLevel(100);
    EXPECT_TRUE(TestServiceAccessBit(kServiceBitToggled));
    ToggleServiceAccessBit8();
    EXPECT_EQ(GetServiceAccessBits(), 231);
    EXPECT_FALSE(TestServiceAccessBit(kServiceBitToggled));
    EXPECT_TRUE(TestServiceAccessBit(kServiceBitDrumRewrite | kServiceBitToggled));
    ToggleServiceAccessBit8();
    EXPECT_EQ(GetServiceAccessBits(), 239);
    SetServiceLevel(0);
}
