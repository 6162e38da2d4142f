#include "ui/frame/RawScanIcon.h"

#include <cmath>
#include <cstring>

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

#include "imagefiles/RawScanThumbnail.h"
#include "ui/frame/MainFrame.h"

namespace {

constexpr int kLargestIconSide = 255;

} // namespace

QImage LoadRawScanThumbnail(const std::u16string& path) {
    SRawScanThumbnail thumbnail;
    if (!ReadRawScanThumbnailFile(path, thumbnail))
        return QImage();
    QImage image(static_cast<int>(thumbnail.width), static_cast<int>(thumbnail.height), QImage::Format_RGB888);
    if (image.isNull())
        return QImage();
    const std::size_t row = std::size_t(thumbnail.width) * 3;
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.scanLine(y), thumbnail.rgb.data() + row * static_cast<std::size_t>(y), row);
    return image;
}

QImage MakeIconPicture(const QImage& picture) {
    if (picture.isNull() || picture.width() == 0 || picture.height() == 0)
        return QImage();
    if (picture.width() <= kLargestIconSide && picture.height() <= kLargestIconSide)
        return picture;
    const double scale = picture.width() < picture.height() ? double(kLargestIconSide) / picture.height()
                                                            : double(kLargestIconSide) / picture.width();
    int width = static_cast<int>(std::floor(picture.width() * scale));
    int height = static_cast<int>(std::floor(picture.height() * scale));
    if (width == kLargestIconSide)
        width = kLargestIconSide - 1;
    if (height == kLargestIconSide)
        height = kLargestIconSide - 1;
    if (width <= 0 || height <= 0)
        return QImage();
    return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool CMainFrame::CreateIconFromRawScanFile(const std::u16string& path, int size, QPixmap* icon) {
    if (icon)
        *icon = QPixmap();
    if (path.empty() || size <= 0)
        return false;
    const QImage picture = MakeIconPicture(LoadRawScanThumbnail(path));
    if (picture.isNull())
        return false;
    if (icon)
        *icon = QPixmap::fromImage(picture.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return true;
}

bool CMainFrame::SetIconFromRawScanFile(QWidget* frame, const std::u16string& path) {
    if (!frame)
        return false;
    const int size = frame->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, frame);
    QPixmap icon;
    if (!CreateIconFromRawScanFile(path, size, &icon))
        return false;
    frame->setWindowIcon(QIcon(icon));
    return true;
}
