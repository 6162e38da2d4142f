#include "camera/commands/ModePageCapture.h"

CModePageCapture::CModePageCapture() : CModePage(kPageCapture, 42) {}

void CModePageCapture::SetCrop(std::uint16_t rowEnd) {
    Set16(18, 37);
    Set16(20, 28);
    Set16(22, 4117);
    Set16(24, rowEnd);
}

void CModePageCapture::SetPiezo(std::uint16_t horizontal, std::uint16_t vertical) {
    Set16(32, horizontal);
    Set16(34, vertical);
}

int CModePageCapture::CaptureErrorFromFlags(std::uint32_t flags) {
    if (flags & 2)
        return -12;
    if (flags & 1)
        return -11;
    if (flags & 4)
        return -13;
    if (flags & 8)
        return -14;
    return 0;
}

CModePageCapture2::CModePageCapture2(bool variable) : CModePage(kPageCapture, variable ? 0 : 51) {}

std::array<std::uint32_t, 4> CModePageCapture2::GetCaptureValues() const {
    return {Get32(30), Get32(34), Get32(38), Get32(42)};
}

std::uint32_t CModePageCapture2::GetCaptureFlags() const {
    if (!Holds(51, 4))
        return GetCaptureKindWord() != 0 ? 0x5FE : 0;
    return Get32(51);
}

std::uint16_t CModePageCapture2::OrientationCodeForAngle(int degrees) {
    if (degrees < 0)
        return 0;
    if (degrees < 45)
        return 1;
    if (degrees < 135)
        return 2;
    if (degrees < 225)
        return 3;
    if (degrees < 315)
        return 4;
    return 0;
}

CModePageLeicaCapture::CModePageLeicaCapture() : CModePage(kPageCapture, 53) {}

std::array<std::uint32_t, 4> CModePageLeicaCapture::GetCaptureValues() const {
    return {Get32(30), Get32(34), Get32(38), Get32(42)};
}

void CModePageLeicaCapture::SetCapture(std::int32_t kind, std::uint32_t shotDelay, std::uint16_t iso) {
    Set16(4, static_cast<std::uint16_t>(kind));
    Set32(22, shotDelay);
    Set32(26, 0);
    if (kind > 0)
        Set16(46, iso);
    if (kind > 1) {
        Set32(48, 0xA001);
        Set8(52, 0);
    }
}

void CModePageLeicaCapture::SetCaptureBasic(std::int32_t kind, std::uint32_t shotDelay, std::uint16_t iso) {
    Set16(4, static_cast<std::uint16_t>(kind));
    Set32(22, shotDelay);
    if (iso != 0)
        Set16(46, iso);
}
