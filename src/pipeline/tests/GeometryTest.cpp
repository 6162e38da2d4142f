#include <gtest/gtest.h>

#include "FakeKeyCoder.h"
#include "core/StreamDirectMemory.h"
#include "core/XRect.h"
#include "pipeline/XPoint.h"

namespace {

void ExpectRect(const CXRect& r, int left, int top, int right, int bottom) {
    EXPECT_EQ(r.m_left, left);
    EXPECT_EQ(r.m_top, top);
    EXPECT_EQ(r.m_right, right);
    EXPECT_EQ(r.m_bottom, bottom);
}

} // namespace

TEST(XRectTest, EmptinessAndEquality) {
    EXPECT_TRUE(CXRect().IsEmpty());
    EXPECT_FALSE(CXRect(0, 0, 1, 1).IsEmpty());
    EXPECT_TRUE(CXRect(0, 0, 1, 0).IsEmpty());
    EXPECT_TRUE(CXRect(5, 0, 1, 10).IsEmpty());

    // The version does not take part in equality.
    CXRect a(1, 2, 3, 4);
    CXRect b(1, 2, 3, 4);
    CStreamDirectMemory stream(nullptr, 16);
    std::uint8_t version = 7;
    stream.Write(&version, 1);
    stream.Seek(0);
    b.ReadFromStream(&stream);
    EXPECT_EQ(b.GetStoredVersion(), 7);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == CXRect(1, 2, 3, 5));
}

TEST(XRectTest, ScaleRoundsHalfAwayFromZero) {
    ExpectRect(CXRect(1, 3, 5, 7).Scaled(0.5), 1, 2, 3, 4);
    ExpectRect(CXRect(-3, 0, 0, 0).Scaled(0.5), -2, 0, 0, 0);
    ExpectRect(CXRect(10, 20, 30, 45).Shrunk(10.0), 1, 2, 3, 5);
    ExpectRect(CXRect(-15, 0, 0, 0).Shrunk(10.0), -2, 0, 0, 0);
    // Far out of range is held at the limits, not undefined.
    ExpectRect(CXRect(-2000000000, 0, 2000000000, 0).Scaled(4.0), INT32_MIN, 0, INT32_MAX, 0);
}

TEST(XRectTest, IntersectAndEnsureMinSize) {
    CXRect r(0, 0, 10, 10);
    r.Intersect(CXRect(5, -5, 20, 7));
    ExpectRect(r, 5, 0, 10, 7);
    r.Intersect(CXRect(50, 50, 60, 60));
    EXPECT_TRUE(r.IsEmpty());

    const CXRect bounds(-100, -100, 100, 100);
    struct Case {
        CXRect in;
        CXRect bounds;
        CXRect out;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, bounds, {-3, -3, 13, 13}},
        {{0, 0, 15, 40}, bounds, {-1, 0, 16, 40}},
        {{0, 0, 16, 16}, bounds, {0, 0, 16, 16}},
        {{0, 0, 10, 10}, {0, 0, 12, 100}, {0, 0, 12, 13}}, // the bounds cut after widening
        // An inverted rectangle of extreme edges is widened without overflowing.
        {{INT32_MAX, 0, INT32_MIN, 20}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {-9, 0, 8, 20}},
    };
    for (const Case& c : cases) {
        CXRect rect = c.in;
        rect.EnsureMinSize(c.bounds);
        EXPECT_TRUE(rect == c.out) << c.in.m_left << "," << c.in.m_top << "," << c.in.m_right << ","
                                   << c.in.m_bottom << " -> " << rect.m_left << "," << rect.m_top << ","
                                   << rect.m_right << "," << rect.m_bottom;
    }
}

TEST(XRectTest, KeyedFormOrderAndBinaryFormIsVersionOnly) {
    CXRect rect(1, 2, 3, 4);
    CFakeKeyCoder coder;
    rect.Encode(&coder);
    EXPECT_EQ(coder.KeyOrder(),
              (std::vector<std::string>{"streamableVersion", "Left", "Right", "Top", "Bottom"}));
    EXPECT_EQ(coder.Find("streamableVersion")->longValue, 1);
    EXPECT_EQ(coder.Find("Right")->longValue, 3);
    EXPECT_EQ(coder.Find("Top")->longValue, 2);

    CXRect back;
    back.Decode(&coder);
    EXPECT_TRUE(back == rect);
    EXPECT_EQ(back.GetStoredVersion(), 1);

    CStreamDirectMemory stream(nullptr, 16);
    rect.WriteToStream(&stream);
    EXPECT_EQ(stream.GetPosition(), 1);
    EXPECT_EQ(stream.GetData()[0], 1);
}

TEST(XPointTest, KeyedForm) {
    CXPoint point(-5, 70000);
    CFakeKeyCoder coder;
    point.Encode(&coder);
    EXPECT_EQ(coder.KeyOrder(), (std::vector<std::string>{"streamableVersion", "PointX", "PointY"}));
    CXPoint back;
    back.Decode(&coder);
    EXPECT_EQ(back.m_x, -5);
    EXPECT_EQ(back.m_y, 70000);

    // Missing keys read as 0; the version keeps its low 8 bits.
    CFakeKeyCoder sparse;
    sparse.WriteLong("streamableVersion", 0x105);
    CXPoint fromSparse(9, 9);
    fromSparse.Decode(&sparse);
    EXPECT_EQ(fromSparse.m_x, 0);
    EXPECT_EQ(fromSparse.m_y, 0);
    EXPECT_EQ(fromSparse.GetStoredVersion(), 5);
}
