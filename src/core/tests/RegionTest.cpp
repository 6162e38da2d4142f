// Regions: union, difference, exact containment and the bounding-box operations.
#include <gtest/gtest.h>

#include "core/RegionPC.h"
#include "core/XRect.h"

namespace {

CXRect RegionR(int l, int t, int r, int b) {
    return CXRect(l, t, r, b);
}

// Every point of the grid is inside exactly as the region's rectangles say, and they never
// overlap.
int CoveredCells(const CRegionPC& region, const CXRect& grid) {
    int cells = 0;
    for (int y = grid.m_top; y < grid.m_bottom; ++y)
        for (int x = grid.m_left; x < grid.m_right; ++x) {
            int hits = 0;
            for (const CXRect& r : region.GetRects())
                hits += x >= r.m_left && x < r.m_right && y >= r.m_top && y < r.m_bottom;
            EXPECT_LE(hits, 1) << x << "," << y;
            cells += hits;
        }
    return cells;
}

} // namespace

TEST(Region, TwoSeparateRectanglesAndTheGapBetweenThem) {
    CRegionPC region;
    EXPECT_TRUE(region.IsEmpty());
    region.AddRect(RegionR(0, 0, 10, 10));
    EXPECT_EQ(region.GetBounds(), RegionR(0, 0, 10, 10));
    region.AddRect(RegionR(20, 0, 30, 10));
    EXPECT_EQ(region.GetBounds(), RegionR(0, 0, 30, 10));
    EXPECT_TRUE(region.ContainsRect(RegionR(2, 2, 8, 8)));
    EXPECT_TRUE(region.ContainsRect(RegionR(20, 0, 30, 10)));
    // Inside the bounding box but in the gap, or straddling it: not drawn yet.
    EXPECT_FALSE(region.ContainsRect(RegionR(12, 2, 18, 8)));
    EXPECT_FALSE(region.ContainsRect(RegionR(5, 2, 25, 8)));
    EXPECT_FALSE(region.ContainsRect(RegionR(-1, 0, 5, 5)));
    region.AddRect(RegionR(10, 0, 20, 10));
    EXPECT_TRUE(region.ContainsRect(RegionR(5, 2, 25, 8)));
    EXPECT_EQ(CoveredCells(region, RegionR(-2, -2, 32, 12)), 300);
}

TEST(Region, ZeroRectanglesChangeNothing) {
    CRegionPC region(RegionR(0, 0, 10, 10));
    region.AddRect(RegionR(0, 0, 0, 0));
    region.SubtractRect(RegionR(0, 0, 0, 0));
    EXPECT_EQ(region.GetBounds(), RegionR(0, 0, 10, 10));
    EXPECT_EQ(CoveredCells(region, RegionR(0, 0, 10, 10)), 100);
}

TEST(Region, SubtractingLeavesTheRestExactly) {
    CRegionPC region(RegionR(0, 0, 10, 10));
    region.SubtractRect(RegionR(0, 0, 10, 10));
    EXPECT_TRUE(region.IsEmpty());
    EXPECT_EQ(region.GetBounds(), RegionR(0, 0, 0, 0));

    region.SetToRect(RegionR(0, 0, 10, 10));
    region.SubtractRect(RegionR(3, 3, 6, 6)); // a hole
    EXPECT_EQ(region.GetBounds(), RegionR(0, 0, 10, 10));
    EXPECT_FALSE(region.ContainsRect(RegionR(4, 4, 5, 5)));
    EXPECT_TRUE(region.ContainsRect(RegionR(0, 0, 10, 3)));
    EXPECT_EQ(CoveredCells(region, RegionR(0, 0, 10, 10)), 91);

    CRegionPC cut(RegionR(0, 0, 10, 5));
    cut.AddRect(RegionR(8, 5, 10, 10));
    region.SubtractRegion(cut);
    EXPECT_EQ(region.GetBounds(), RegionR(0, 5, 8, 10));
    EXPECT_EQ(CoveredCells(region, RegionR(0, 0, 10, 10)), 37); // 40 less the hole's last row
    region.SubtractRegion(region);
    EXPECT_TRUE(region.IsEmpty());

    CRegionPC empty;
    empty.SubtractRegion(cut);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(Region, BoundingBoxOperations) {
    CRegionPC two(RegionR(0, 0, 10, 10));
    two.AddRect(RegionR(20, 0, 30, 10));
    const CRegion& base = two;
    CRegionPC fromBase(base);
    EXPECT_TRUE(fromBase.ContainsRect(RegionR(12, 2, 18, 8))); // the common bounding box
    CRegionPC exact(two);
    EXPECT_FALSE(exact.ContainsRect(RegionR(12, 2, 18, 8)));
    std::unique_ptr<CRegionPC> copy = two.CreateRgnCopy();
    EXPECT_FALSE(copy->ContainsRect(RegionR(12, 2, 18, 8)));

    CRegionPC assigned(RegionR(50, 50, 60, 60));
    assigned.Assign(base);
    EXPECT_EQ(assigned.GetBounds(), RegionR(0, 0, 30, 10));
    assigned.Assign(assigned);
    EXPECT_EQ(assigned.GetBounds(), RegionR(0, 0, 30, 10));

    // Same bounding box, different shapes: equal.
    EXPECT_TRUE(two.IsEqual(fromBase));
    EXPECT_FALSE(two != fromBase);
    EXPECT_TRUE(two != CRegionPC(RegionR(0, 0, 30, 11)));
    EXPECT_TRUE(CRegionPC().IsEqual(CRegionPC()));
}
