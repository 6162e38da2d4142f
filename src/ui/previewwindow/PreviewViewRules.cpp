#include "ui/previewwindow/PreviewViewRules.h"

#include <algorithm>
#include <cmath>

#include "core/RGBPixel.h"

namespace {

struct SRotationIcons {
    int rotation;
    int plain;
    int mirrored;
};
constexpr SRotationIcons kRotationIcons[] = {{0, 199, 214}, {90, 211, 215}, {180, 212, 216}, {270, 213, 217}};

bool IsQuarterTurn(int rotation) {
    return rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270;
}

int ViewRulesRoundHalfAway(double value) {
    return static_cast<int>(std::lround(value));
}

} // namespace

int RotateLeftOf(int rotation) {
    return IsQuarterTurn(rotation) ? (rotation + 270) % 360 : rotation;
}

int RotateRightOf(int rotation) {
    return IsQuarterTurn(rotation) ? (rotation + 90) % 360 : rotation;
}

int RotationStateIcon(int rotation, bool mirror) {
    for (const SRotationIcons& entry : kRotationIcons)
        if (entry.rotation == rotation)
            return mirror ? entry.mirrored : entry.plain;
    return 0;
}

std::uint32_t PackRGBPixel(const CRGBPixel& colour) {
    return (colour.m_blue & 0xFFu) << 16 | (colour.m_green & 0xFFu) << 8 | (colour.m_red & 0xFFu);
}

void UnpackRGBPixel(std::uint32_t packed, std::uint16_t& red, std::uint16_t& green, std::uint16_t& blue) {
    red = static_cast<std::uint16_t>(packed & 0xFF);
    green = static_cast<std::uint16_t>(packed >> 8 & 0xFF);
    blue = static_cast<std::uint16_t>(packed >> 16 & 0xFF);
}

SOffscreenSize CameraOffscreenSize(int sensorWidth, int sensorHeight, int desktopWidth, int desktopHeight) {
    const double w = sensorWidth > 0 ? sensorWidth : 1;
    const double h = sensorHeight > 0 ? sensorHeight : 1;
    const double factor = std::min({1.0, static_cast<double>(desktopHeight) / h, static_cast<double>(desktopWidth) / w});
    return {ViewRulesRoundHalfAway(sensorWidth * factor), ViewRulesRoundHalfAway(sensorHeight * factor)};
}

int FocusIndicatorValue(int lastFocus, int focusRange) {
    if (lastFocus == -1 || focusRange == 0)
        return kFocusIndicatorUnknown;
    return static_cast<int>(static_cast<long long>(lastFocus) * 200 / focusRange);
}

std::u16string WorkingTitle(const std::u16string& title, bool hires, bool working) {
    std::u16string result = title;
    const bool marked = !result.empty() && result.back() == u'*';
    if (marked && (!hires || !working))
        result.pop_back();
    else if (!marked && hires && working)
        result.push_back(u'*');
    return result;
}
