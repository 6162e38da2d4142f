#include "color/ColorWorld.h"

#include <gtest/gtest.h>

#include <memory>

TEST(ColorWorldTest, ChainsCompareEntryByEntry) {
    CColorWorld empty;
    EXPECT_EQ(empty.AddProfile(CFileSpec("a.icc"), 0, 1), 0);
    EXPECT_EQ(empty.AddProfile(CFileSpec("b.icc"), 2, 3), 1);

    const CColorWorld world(CFileSpec("In.icc"), CFileSpec(".dMonitor"));
    ASSERT_EQ(world.GetCount(), 2);
    EXPECT_EQ(world.GetProfile(0).GetName(), "In.icc");
    EXPECT_EQ(world.GetIntent(1), 4);
    EXPECT_EQ(world.GetCode(1), 4);

    // Names compare as file specifications do: letter case does not count, order does.
    EXPECT_TRUE(world == CColorWorld(CFileSpec("in.ICC"), CFileSpec(".dmonitor")));
    EXPECT_FALSE(world == CColorWorld(CFileSpec(".dMonitor"), CFileSpec("In.icc")));
    CColorWorld longer(CFileSpec("In.icc"), CFileSpec(".dMonitor"));
    longer.AddProfile(CFileSpec("x"), 4, 4);
    EXPECT_FALSE(world == longer);
    CColorWorld otherIntent;
    otherIntent.AddProfile(CFileSpec("In.icc"), 4, 4);
    otherIntent.AddProfile(CFileSpec(".dMonitor"), 1, 4);
    EXPECT_FALSE(world == otherIntent);

    auto original = std::make_unique<CColorWorld>(CFileSpec("P.icc"), CFileSpec("Q.icc"));
    const CColorWorld copy(*original);
    original.reset();
    EXPECT_TRUE(copy == CColorWorld(CFileSpec("P.icc"), CFileSpec("Q.icc")));
}
