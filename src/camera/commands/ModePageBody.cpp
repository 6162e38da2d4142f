#include "camera/commands/ModePageBody.h"

#include <cmath>
#include <iterator>

#include "imagefiles/ExposureCodes.h"

namespace {

constexpr double kSqrt2 = 1.4142135623730951;

} // namespace

CModePageCameraBody::CModePageCameraBody() : CModePage(kPageCameraBody, 34) {}

void CModePageCameraBody::SetCameraBody(std::uint8_t code) {
    if (V2() && code != GetCameraBody())
        Set16(4, static_cast<std::uint16_t>(Get16(4) | kActionBody));
    Set8(6, code);
}

void CModePageCameraBody::SetAperture(std::uint16_t tenths) {
    if (!V2())
        return;
    Set16(7, tenths);
    if (GetApertureType() != 0)
        Set16(4, static_cast<std::uint16_t>(Get16(4) | kActionAperture));
}

void CModePageCameraBody::SetShutterMicroSecs(std::uint32_t us) {
    if (!V2())
        return;
    Set32(9, us);
    if (GetShutterType() != 0)
        Set16(4, static_cast<std::uint16_t>(Get16(4) | kActionShutter));
}

int CModePageCameraBody::ApertureValueToCode(int tenths) {
    if (tenths <= 10)
        return 0;
    if (tenths >= 900)
        return 130;
    return static_cast<int>((std::log10(tenths / 10.0) / std::log10(kSqrt2) + 0.05) * 10.0);
}

int CModePageCameraBody::ApertureCodeToValue(int code) const {
    double value = 10.0;
    for (; code >= 10; code -= 10)
        value *= kSqrt2;
    const std::uint8_t type = GetApertureType();
    if (type == 2) {
        if (code >= 5)
            value *= 1.1892;
    } else if (type >= 3 && type <= 7) {
        if (code >= 6)
            value *= 1.2599;
        else if (code >= 3)
            value *= 1.1225;
    }
    return static_cast<int>(value);
}

int CModePageCameraBody::ShutterTimeToCode(std::uint32_t microseconds) const {
    if (microseconds <= 125)
        return 0;
    if (microseconds >= 30000000)
        return 180;
    std::uint32_t r = 125;
    int code = 0;
    while (microseconds >= 2 * r) {
        r *= 2;
        code += 10;
    }
    const double q = static_cast<double>(microseconds) / r;
    const std::uint8_t type = GetShutterType();
    if (type == 2) {
        if (q > 1.9)
            code += 10;
        else if (q > 1.414)
            code += 5;
    } else if (type >= 3 && type <= 7) {
        if (q > 1.9)
            code += 10;
        else if (q > 1.587)
            code += 7;
        else if (q > 1.259)
            code += 3;
    }
    return code;
}

std::uint32_t CModePageCameraBody::ApertureValueToRational(int tenths) {
    if (tenths >= 900)
        return (90u << 16) | 1u;
    return (static_cast<std::uint32_t>(tenths & 0xFFFF) << 16) | 10u;
}

int CModePageCameraBody::RationalToApertureValue(std::uint32_t rational) {
    const std::uint32_t n = rational >> 16, d = rational & 0xFFFF;
    if (d == 0)
        return 0;
    return static_cast<int>((n * 10 + d / 2) / d);
}

CModePageCameraBody2::CModePageCameraBody2(bool longForm) : CModePage(kPageCameraBody, longForm ? 140 : 80) {}

std::uint32_t CModePageCameraBody2::GetBodyValue(int n) const {
    if (n >= 1 && n <= 3)
        return Get32(20 + 4 * static_cast<std::size_t>(n - 1));
    if (n >= 4 && n <= 6)
        return Get32(60 + 4 * static_cast<std::size_t>(n - 4));
    if (n == 7)
        return Get32(76);
    if (n == 8)
        return Get32(80);
    return 0;
}

std::array<std::uint32_t, 6> CModePageCameraBody2::GetExposureRanges() const {
    std::array<std::uint32_t, 6> values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = Get32(32 + 4 * i);
    return values;
}

std::array<std::uint32_t, 3> CModePageCameraBody2::GetBodyValues4To6() const {
    return {Get32(60), Get32(64), Get32(68)};
}

void CModePageCameraBody2::SetAdjustValue(int number) {
    Set16(56, static_cast<std::uint16_t>(number * 25));
    SetRequest(GetRequest() | kWriteAdjust);
}

CModePageLeicaBody::CModePageLeicaBody() : CModePage(kPageCameraBody, 18) {}

int CModePageLeicaBody::ShutterCode(std::uint16_t numerator, std::uint16_t denominator) {
    return LeicaShutterCode(numerator, denominator);
}

int CModePageLeicaBody::ApertureCode(std::uint16_t tenths) {
    return LeicaApertureCode(tenths);
}
