#include <gtest/gtest.h>

#include "ui/kit/Geometry.h"

TEST(HitTestRectEdge, BandsOfASquare) {
    struct Case {
        QPoint point;
        int expected;
    };
    const Case cases[] = {
        {{50, 50}, 1}, {{5, 50}, 2},  {{95, 50}, 4},  {{50, 5}, 3},    {{50, 95}, 5}, {{150, 50}, 0},
        {{100, 100}, 4}, // right and bottom edges are inside; the bands are tested left, right, top, bottom
        {{50, 100}, 5},  {{5, 5}, 2},     {{95, 5}, 4}, {{10, 10}, 1}, {{90, 90}, 1}, {{-1, 50}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTestRectEdge(CRect(0, 0, 100, 100), c.point), c.expected) << c.point.x() << "," << c.point.y();
    // A rectangle given with its corners swapped is normalised first.
    EXPECT_EQ(HitTestRectEdge(CRect(100, 100, 0, 0), QPoint(5, 50)), 2);
}

TEST(RgbToLab, KnownColours) {
    struct Case {
        int r, g, b;
        CLabValue lab;
    };
    // The values are taken as linear (no gamma step) against a D65 white; each component
    // adds one half and is cut toward zero. (2, 2, 2) lies below the cube-root threshold.
    const Case cases[] = {
        {255, 255, 255, {100, 0, 0}}, {0, 0, 0, {0, 0, 0}},         {255, 0, 0, {53, 80, 67}},
        {0, 255, 0, {88, -85, 83}},   {0, 0, 255, {32, 79, -107}},  {128, 128, 128, {76, 0, 0}},
        {2, 2, 2, {7, 0, 0}},
    };
    for (const Case& c : cases) {
        const CLabValue lab = RgbToLab(c.r, c.g, c.b);
        EXPECT_EQ(lab.L, c.lab.L) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(lab.a, c.lab.a) << c.r << " " << c.g << " " << c.b;
        EXPECT_EQ(lab.b, c.lab.b) << c.r << " " << c.g << " " << c.b;
    }
}

TEST(ColourHelpers, LightenAndDarkenCutToIntegers) {
    EXPECT_EQ(LightenColor(0.5, QColor(0, 0, 0)), QColor(127, 127, 127));
    EXPECT_EQ(LightenColor(0.85, QColor(10, 100, 255)), QColor(218, 231, 255));
    EXPECT_EQ(DarkenColor(0.02, QColor(255, 100, 3)), QColor(249, 98, 2));
    // Factors outside (0, 1] leave the colour unchanged.
    for (double factor : {0.0, -0.5, 1.5})
        EXPECT_EQ(LightenColor(factor, QColor(1, 2, 3)), QColor(1, 2, 3));
    EXPECT_EQ(DarkenColor(0.0, QColor(1, 2, 3)), QColor(1, 2, 3));
}

TEST(RectHelpers, FitRectInRect) {
    struct Case {
        CRect rect;
        CRect bounds;
        bool center;
        CRect expected;
    };
    const Case cases[] = {
        // Too wide: shrunk, keeping left and top.
        {{0, 0, 200, 100}, {0, 0, 100, 100}, false, {0, 0, 100, 50}},
        // Inside and smaller: enlarged to fill, then centred.
        {{10, 10, 30, 20}, {0, 0, 100, 100}, true, {0, 25, 100, 75}},
        // Partly outside but smaller than the bounds: left as it is.
        {{90, 90, 110, 100}, {0, 0, 100, 100}, false, {90, 90, 110, 100}},
        // An empty rectangle is left alone.
        {{5, 5, 5, 9}, {0, 0, 100, 100}, true, {5, 5, 5, 9}},
    };
    for (const Case& c : cases) {
        CRect rect = c.rect;
        FitRectInRect(rect, c.bounds, c.center);
        EXPECT_EQ(rect, c.expected) << rect.left << " " << rect.top << " " << rect.right << " " << rect.bottom;
    }
}

TEST(RectHelpers, MovesClampsAndScales) {
    CRect rect(-10, -5, 30, 15);
    KeepRectInside(rect, CRect(0, 0, 100, 100));
    EXPECT_EQ(rect, CRect(0, 0, 40, 20));
    // Too wide to fit: the later right-edge move wins over the left one.
    CRect wide(-10, 0, 150, 10);
    KeepRectInside(wide, CRect(0, 0, 100, 100));
    EXPECT_EQ(wide, CRect(-60, 0, 100, 10));

    CRect clamped(-10, 20, 150, 200);
    ClampRect(clamped, CRect(0, 0, 100, 100));
    EXPECT_EQ(clamped, CRect(0, 20, 100, 100));
    EXPECT_EQ(ClampPoint(QPoint(-3, 130), CRect(0, 0, 100, 100)), QPoint(0, 100));

    EXPECT_EQ(RotateRect90(CRect(0, 0, 40, 20)), CRect(10, -10, 30, 30));
    CRect centred(0, 0, 10, 10);
    EXPECT_EQ(CenterRectOn(centred, CRect(100, 100, 201, 151)), CRect(145, 120, 155, 130));
    EXPECT_EQ(RectFromPoints(QPoint(10, 20), QPoint(-5, 3)), CRect(-5, 3, 10, 20));

    // floor(to.width * x / from.width), at most to.width.
    EXPECT_EQ(ScalePointToRect(QPoint(333, 999), CRect(0, 0, 100, 100), CRect(0, 0, 1000, 1000)), QPoint(33, 99));
    EXPECT_EQ(ScalePointToRect(QPoint(2000, 10), CRect(0, 0, 100, 100), CRect(0, 0, 1000, 1000)), QPoint(100, 1));

    CRect aspect(0, 0, 100, 50);
    AdjustRectToAspect(aspect, 1.5);
    EXPECT_EQ(aspect, CRect(0, 0, 75, 50));

    const std::uint16_t list[] = {4, 9, 2, 0xFFFF, 7};
    EXPECT_EQ(FindValueIn16BitList(2, list), 2);
    EXPECT_EQ(FindValueIn16BitList(7, list), -1); // after the end marker
}
