#include "ui/kit/Geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

void CRect::NormalizeRect() {
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
}

int HitTestRectEdge(CRect rect, QPoint point) {
    constexpr int kBand = 10;
    rect.NormalizeRect();
    if (!rect.ContainsInclusive(point))
        return 0;
    const CRect inner(rect.left + kBand, rect.top + kBand, rect.right - kBand, rect.bottom - kBand);
    if (inner.ContainsInclusive(point))
        return 1;
    if (point.x() < inner.left)
        return 2;
    if (point.x() > inner.right)
        return 4;
    if (point.y() < inner.top)
        return 3;
    return 5;
}

QPoint RectCenter(const CRect& rect) {
    return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

QSize RectSize(const CRect& rect) {
    return QSize(rect.Width(), rect.Height());
}

CRect RectFromSize(QSize size) {
    return CRect(0, 0, size.width(), size.height());
}

CRect RectFromPoints(QPoint a, QPoint b) {
    CRect rect(a.x(), a.y(), b.x(), b.y());
    rect.NormalizeRect();
    return rect;
}

CRect CenterRectOn(CRect& rect, const CRect& target) {
    const QPoint from = RectCenter(rect);
    const QPoint to = RectCenter(target);
    rect.OffsetRect(to.x() - from.x(), to.y() - from.y());
    return rect;
}

CRect RotateRect90(const CRect& rect) {
    const QPoint center = RectCenter(rect);
    const int width = rect.Height();
    const int height = rect.Width();
    const int left = center.x() - width / 2;
    const int top = center.y() - height / 2;
    return CRect(left, top, left + width, top + height);
}

void KeepRectInside(CRect& rect, const CRect& bounds) {
    if (rect.top < bounds.top)
        rect.OffsetRect(0, bounds.top - rect.top);
    if (rect.left < bounds.left)
        rect.OffsetRect(bounds.left - rect.left, 0);
    if (rect.right > bounds.right)
        rect.OffsetRect(bounds.right - rect.right, 0);
    if (rect.bottom > bounds.bottom)
        rect.OffsetRect(0, bounds.bottom - rect.bottom);
}

QPoint ClampPoint(QPoint point, const CRect& bounds) {
    return QPoint(std::clamp(point.x(), bounds.left, std::max(bounds.left, bounds.right)),
                  std::clamp(point.y(), bounds.top, std::max(bounds.top, bounds.bottom)));
}

void ClampRect(CRect& rect, const CRect& bounds) {
    rect.left = std::max(rect.left, bounds.left);
    rect.top = std::max(rect.top, bounds.top);
    rect.right = std::min(rect.right, bounds.right);
    rect.bottom = std::min(rect.bottom, bounds.bottom);
}

void AdjustRectToAspect(CRect& rect, double aspect) {
    if (rect.IsRectEmpty())
        return;
    const double current = static_cast<double>(rect.Width()) / rect.Height();
    if (std::fabs(current - aspect) <= 1e-6 * std::max(1.0, std::fabs(aspect)))
        return;
    rect.right = rect.left + static_cast<int>(std::lround(aspect * rect.Height()));
}

void FitRectInRect(CRect& rect, const CRect& bounds, bool center) {
    if (rect.IsRectEmpty() || bounds.IsRectEmpty())
        return;
    const double aspect = static_cast<double>(rect.Width()) / rect.Height();
    const bool inside = rect.left >= bounds.left && rect.top >= bounds.top && rect.right <= bounds.right &&
                        rect.bottom <= bounds.bottom;
    const bool boundsLarger = bounds.Width() >= rect.Width() && bounds.Height() >= rect.Height();
    const bool sticksOut = rect.Width() > bounds.Width() || rect.Height() > bounds.Height();
    if ((inside && boundsLarger) || (!inside && sticksOut)) {
        const double scale = std::min(static_cast<double>(bounds.Width()) / rect.Width(),
                                      static_cast<double>(bounds.Height()) / rect.Height());
        rect.right = rect.left + static_cast<int>(std::floor(scale * rect.Width()));
        rect.bottom = rect.top + static_cast<int>(std::floor(scale * rect.Height()));
        if (center)
            CenterRectOn(rect, bounds);
    }
    AdjustRectToAspect(rect, aspect);
    const int dx = rect.Width() - bounds.Width();
    const int dy = rect.Height() - bounds.Height();
    if (dx > 0 || dy > 0) {
        if (dx > 0) {
            rect.left += 2 * dx;
            rect.right -= 2 * dx;
        }
        if (dy > 0) {
            rect.top += 2 * dy;
            rect.bottom -= 2 * dy;
        }
        AdjustRectToAspect(rect, aspect);
    }
}

QPoint ScalePointToRect(QPoint point, const CRect& to, const CRect& from) {
    auto scale = [](int value, int toSize, int fromSize) {
        if (fromSize == 0)
            return 0;
        const auto scaled =
            static_cast<int>(std::floor(static_cast<double>(toSize) * value / static_cast<double>(fromSize)));
        return std::min(scaled, toSize);
    };
    return QPoint(scale(point.x(), to.Width(), from.Width()), scale(point.y(), to.Height(), from.Height()));
}

CRect ScaleRectToRect(const CRect& rect, const CRect& to, const CRect& from) {
    const QPoint topLeft = ScalePointToRect(QPoint(rect.left, rect.top), to, from);
    const QPoint bottomRight = ScalePointToRect(QPoint(rect.right, rect.bottom), to, from);
    return CRect(topLeft.x(), topLeft.y(), bottomRight.x(), bottomRight.y());
}

QColor LightenColor(double factor, QColor color) {
    if (!(factor > 0.0 && factor <= 1.0))
        return color;
    auto up = [factor](int c) { return static_cast<int>(c + factor * (255 - c)); };
    return QColor(up(color.red()), up(color.green()), up(color.blue()));
}

QColor DarkenColor(double factor, QColor color) {
    if (!(factor > 0.0 && factor <= 1.0))
        return color;
    auto down = [factor](int c) { return static_cast<int>(c - factor * c); };
    return QColor(down(color.red()), down(color.green()), down(color.blue()));
}

CLabValue RgbToLab(int red, int green, int blue) {
    const double r = red;
    const double g = green;
    const double b = blue;
    const double x = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 242.36628;
    const double y = (0.212671 * r + 0.71516 * g + 0.072169 * b) / 255.0;
    const double z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 277.63227;
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 0.13793103448275862; };
    const double l = y > 0.008856 ? 116.0 * f(y) - 16.0 : 903.3 * y;
    CLabValue lab;
    lab.L = static_cast<int>(l + 0.5);
    lab.a = static_cast<int>(500.0 * (f(x) - f(y)) + 0.5);
    lab.b = static_cast<int>(200.0 * (f(y) - f(z)) + 0.5);
    return lab;
}

int FindValueIn16BitList(std::uint16_t value, const std::uint16_t* list) {
    if (!list)
        return -1;
    for (int i = 0; list[i] != 0xFFFF; ++i) {
        if (list[i] == value)
            return i;
    }
    return -1;
}
