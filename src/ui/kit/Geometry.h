// Rectangle arithmetic, hit tests and colour helpers shared by the windows. Pure functions;
// the ones that need a window are in WindowGeometry.h.
#pragma once

#include <cstdint>
#include <vector>

#include <QColor>
#include <QPoint>
#include <QSize>

#include "ui/kit/Rect.h"

// Hit test of a point against a rectangle (normalised first): 0 outside, 1 inside the
// rectangle shrunk by 10 on each side, else the band: 2 left, 4 right, 3 top, 5 bottom
// (tested in that order). Right and bottom edges count as inside.
int HitTestRectEdge(CRect rect, QPoint point);

QPoint RectCenter(const CRect& rect);
QSize RectSize(const CRect& rect);
CRect RectFromSize(QSize size);
// The normalised rectangle spanned by the two points.
CRect RectFromPoints(QPoint a, QPoint b);
// Moves the rectangle so that its centre is the centre of `target`; returns it.
CRect CenterRectOn(CRect& rect, const CRect& target);
// The rectangle of the same centre with width and height exchanged.
CRect RotateRect90(const CRect& rect);
// Moves the rectangle into the bounds: top, then left, right and bottom edge.
void KeepRectInside(CRect& rect, const CRect& bounds);
QPoint ClampPoint(QPoint point, const CRect& bounds);
void ClampRect(CRect& rect, const CRect& bounds);
// right = left + round(aspect x height) when a non-empty rectangle's aspect differs.
void AdjustRectToAspect(CRect& rect, double aspect);
// Scales the rectangle to fill the bounds (enlarging a rectangle that lies inside, shrinking
// one that sticks out), keeping its aspect; with `center` centred on the bounds.
void FitRectInRect(CRect& rect, const CRect& bounds, bool center);
// Maps a point from the size of `from` to the size of `to`: floor(to.width * x / from.width),
// at most to.width (the same vertically).
QPoint ScalePointToRect(QPoint point, const CRect& to, const CRect& from);
CRect ScaleRectToRect(const CRect& rect, const CRect& to, const CRect& from);

// Each channel c becomes c + f (255 - c) (Lighten) or c - f c (Darken), cut to an integer,
// for 0 < f <= 1; other factors leave the colour unchanged.
QColor LightenColor(double factor, QColor color);
QColor DarkenColor(double factor, QColor color);

struct CLabValue {
    int L = 0;
    int a = 0;
    int b = 0;
};
// 8-bit R, G, B (taken as linear, D65 white) to CIE L*a*b*, each rounded half up toward zero.
CLabValue RgbToLab(int red, int green, int blue);

// Index of the value in a list that ends with 0xFFFF; -1 when absent.
int FindValueIn16BitList(std::uint16_t value, const std::uint16_t* list);
