// Drawing a bitmap with one key colour left out (button faces, small state pictures), and the
// two number formats of the batch and browser windows: sizes in megabytes and durations in
// hours, minutes and seconds.
#pragma once

#include <cstdint>

#include <QString>

class QImage;
class QPainter;
class QPixmap;

// Draws the whole bitmap with its top left corner at (x, y) in the painter's logical
// coordinates; pixels of exactly the transparent colour (0x00BBGGRR) leave the target as it
// was. A bitmap that cannot be converted is logged and reported (string 41647), and nothing
// is drawn.
void DrawTransparentBitmap(QPainter& target, const QPixmap& bitmap, int x, int y, std::uint32_t transparentColor);
// The bitmap as an image whose pixels of the transparent colour are fully transparent.
QImage MaskTransparentColor(const QPixmap& bitmap, std::uint32_t transparentColor);

// The byte count divided by 2^20, "%3.2f" (counts of 2 GiB and more stay unsigned).
QString FormatMegabytes(std::uint32_t bytes);
// "%02i:%02i:%02i" of hours (seconds / 3600, taken as 16 bits), minutes and seconds.
QString FormatHMS(int seconds);
