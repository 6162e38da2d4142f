// The arithmetic of the preview window's view commands and helpers, free of any window: the
// rotation steps and the rotation state icon, the packing of preference colours for the
// option dialogs, the off-screen size of a camera's preview, the focus indicator's value
// and the working mark of the main window title.
#pragma once

#include <cstdint>
#include <string>

class CRGBPixel;

// The quarter turns; any other stored rotation is returned unchanged.
int RotateLeftOf(int rotation);
int RotateRightOf(int rotation);
// The rotation state icon for a rotation and mirror state; 0 for a rotation that is not a
// quarter turn (the icon is then left as it is).
int RotationStateIcon(int rotation, bool mirror);

// A colour as 0x00BBGGRR of the low bytes of its components, and the components of such a
// value (each byte a component).
std::uint32_t PackRGBPixel(const CRGBPixel& colour);
void UnpackRGBPixel(std::uint32_t packed, std::uint16_t& red, std::uint16_t& green, std::uint16_t& blue);

// The preview's off-screen size for a camera sensor on a desktop: the sensor scaled to fit
// the desktop (never enlarged), each side rounded half away from zero. A sensor side that is
// not positive counts as 1 in the factor.
struct SOffscreenSize {
    int width = 0;
    int height = 0;
};
SOffscreenSize CameraOffscreenSize(int sensorWidth, int sensorHeight, int desktopWidth, int desktopHeight);
// The size the scanner's preview buffers use: the debug settings, 1536 when not positive.
inline int ScannerOffscreenSide(int configured) {
    return configured > 0 ? configured : 1536;
}
// The size a camera without a camera object is given.
inline constexpr int kDefaultSensorWidth = 3072;
inline constexpr int kDefaultSensorHeight = 2048;

// The focus indicator's value: -102 when the scanner has no last focus (-1), else the value
// times 200 over the scanner's focus range (a range of 0 counts as no focus known).
inline constexpr int kFocusIndicatorOff = -101;
inline constexpr int kFocusIndicatorUnknown = -102;
int FocusIndicatorValue(int lastFocus, int focusRange);

// The main window title with the working mark: without hires rendering a trailing "*" goes;
// with it the mark is there exactly while working.
std::u16string WorkingTitle(const std::u16string& title, bool hires, bool working);
