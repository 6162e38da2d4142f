// CRect: the rectangle of the window helpers, edges as the system's window rectangles hold
// them (left, top, right, bottom; right and bottom one past the last pixel), with the
// conversions to and from Qt's rectangles.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    explicit CRect(const QRect& rect)
        : left(rect.left()), top(rect.top()), right(rect.left() + rect.width()),
          bottom(rect.top() + rect.height()) {}

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void NormalizeRect();
    // Inside with the right and bottom edges included.
    constexpr bool ContainsInclusive(const QPoint& p) const {
        return p.x() >= left && p.x() <= right && p.y() >= top && p.y() <= bottom;
    }
    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
    constexpr bool operator==(const CRect&) const = default;
};
