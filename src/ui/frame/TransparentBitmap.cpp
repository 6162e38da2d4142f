#include "ui/frame/TransparentBitmap.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include "core/MessageBox.h"
#include "core/ResourceText.h"
#include "core/TraceLog.h"

namespace {

constexpr unsigned kBitmapFailureText = 41647;

QRgb RgbOfColorRef(std::uint32_t color) {
    return qRgb(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

} // namespace

QImage MaskTransparentColor(const QPixmap& bitmap, std::uint32_t transparentColor) {
    QImage image = bitmap.toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    const QRgb key = RgbOfColorRef(transparentColor);
    for (int row = 0; row < image.height(); ++row) {
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int column = 0; column < image.width(); ++column) {
            // Only the colour counts: a pixel of the key colour goes whatever its alpha.
            if ((pixels[column] & 0x00FFFFFF) == (key & 0x00FFFFFF))
                pixels[column] = 0;
        }
    }
    return image;
}

void DrawTransparentBitmap(QPainter& target, const QPixmap& bitmap, int x, int y, std::uint32_t transparentColor) {
    // A picture the language pack lacks is nothing to draw, not a failed bitmap: no box from
    // inside a paint event.
    if (bitmap.isNull())
        return;
    const QImage masked = MaskTransparentColor(bitmap, transparentColor);
    if (masked.isNull()) {
        LogErrorWithLocation(QString::asprintf("bitmapAnd.CreateBitmap failed w:%d h:%d", bitmap.width(), bitmap.height())
                         .toStdString()
                         .c_str(),
                     "MaskedBitmap", __LINE__);
        AppMessageBox(LoadResourceText("The picture could not be drawn.", kBitmapFailureText), MB_OK);
        return;
    }
    // The bitmap's pixel size in the painter's logical units.
    const QRectF logical = target.transform().inverted().mapRect(QRectF(0, 0, bitmap.width(), bitmap.height()));
    target.drawImage(QRectF(x, y, logical.width(), logical.height()), masked);
}

QString FormatMegabytes(std::uint32_t bytes) {
    return QString::asprintf("%3.2f", static_cast<double>(bytes) / 1048576.0);
}

QString FormatHMS(int seconds) {
    const auto hours = static_cast<std::int16_t>(seconds / 3600);
    return QString::asprintf("%02i:%02i:%02i", static_cast<int>(hours), (seconds % 3600) / 60, seconds % 60);
}
