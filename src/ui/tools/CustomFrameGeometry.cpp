#include "ui/tools/CustomFrameGeometry.h"

#include <cmath>

namespace {

constexpr int kPartOverlapUm = 7000;

} // namespace

int CentimetresToMicrometres(double centimetres) { return static_cast<int>(centimetres * 10000.0); }

int LimitToMicrometres(double centimetres) { return static_cast<int>(centimetres * 10000.0 + 5.0); }

std::string FormatLength(int micrometres) {
    if (micrometres <= 0)
        return "0";
    std::string text = std::to_string(micrometres / 1000);
    int decimals = micrometres % 1000;
    if (decimals == 0)
        return text;
    std::string fraction = std::to_string(1000 + decimals).substr(1); // three digits
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    return text + "," + fraction;
}

int ParseLength(const std::string& text) {
    long long value = 0;
    int decimals = 0;
    bool point = false;
    for (const char c : text) {
        if (c == ',' || c == '.') {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            continue;
        value = value * 10 + (c - '0');
        if (value > 2000000000LL)
            value = 2000000000LL; // no overflow on a runaway text
        if (point && ++decimals == 3)
            break;
    }
    for (int i = decimals; i < 3; ++i)
        value *= 10;
    return value > 2000000000LL ? 2000000000 : static_cast<int>(value);
}

double CalculateResolution(int pixels, double divisor) {
    return divisor > 0.0 ? pixels * 2.54 / divisor : 0.0;
}

int ResolutionForWidth(int pixels, int widthMicrometres) {
    return widthMicrometres > 0 ? static_cast<int>(CalculateResolution(pixels, widthMicrometres / 10000.0) + 0.5) : 0;
}

int WidthForResolution(int pixels, int resolution) {
    return resolution > 0 ? CentimetresToMicrometres(CalculateResolution(pixels, resolution)) : 0;
}

int SplitCount(int heightMicrometres) {
    return static_cast<int>((heightMicrometres / 10000.0 - 0.7) / 1.2 + 0.001);
}

std::vector<SFramePart> PlanSplit(int offsetUm, int heightUm, int count) {
    std::vector<SFramePart> parts;
    if (count < 1)
        return parts;
    const int step = (heightUm - kPartOverlapUm) / count;
    for (int l = 1; l <= count; ++l)
        parts.push_back({(l - 1) * step + offsetUm, step + kPartOverlapUm});
    return parts;
}

double HolderFrameLengthLimit(double typeLength, int holderId, bool apertureOneIsAlias) {
    if (holderId < 4096 || holderId > 20479 || apertureOneIsAlias)
        return typeLength;
    if (holderId <= 8191)
        return 12.5;
    if (holderId <= 12287)
        return 18.5;
    if (holderId <= 16383)
        return 24.5;
    return 28.0;
}

SPictureSize PictureSizeForType(int type) {
    switch (type) {
    case 0:
    case 1:
    case 2:
        return {32.0, 15.0, 1.0, 2.8};
    case 3:
        return {50.0, 35.0, 1.0, 2.8};
    case 4:
        return {38.0, 25.0, 0.0, 2.0};
    default:
        return {50.0, 35.0, 0.0, 2.0};
    }
}

double ShownHolderLength(double margin, double edge, double lastApertureEnd) {
    const double total = margin + edge + std::max(lastApertureEnd, 0.0);
    for (const double length : {18.0, 19.0, 23.0, 25.0, 29.0})
        if (length >= total)
            return length;
    return 33.0;
}

QRect MoveInside(const QRect& rect, const QRect& bounds) {
    QRect moved = rect;
    if (moved.top() < bounds.top())
        moved.moveTop(bounds.top());
    if (moved.left() < bounds.left())
        moved.moveLeft(bounds.left());
    if (moved.right() > bounds.right())
        moved.moveRight(bounds.right());
    if (moved.bottom() > bounds.bottom())
        moved.moveBottom(bounds.bottom());
    return moved;
}
