// CRotatedImageDIB: the DIB goes through CFileBitmap into a QImage, which turns by the
// quarter-turn table.
#include "ui/kit/RotatedImageDIB.h"

#include <cstring>
#include <exception>

#include <QImage>
#include <QTransform>

#include "ui/kit/FileBitmap.h"
#include "ui/kit/ImageDIB.h"

namespace {

// The turn from one quarter angle to another: clockwise, half or anticlockwise.
int QuarterTurnOf(int current, int wanted) {
    return ((wanted - current) % 360 + 360) % 360;
}

bool IsQuarterAngle(int angle) {
    return angle == 0 || angle == 90 || angle == 180 || angle == 270;
}

} // namespace

CRotatedImageDIB::CRotatedImageDIB() = default;
CRotatedImageDIB::~CRotatedImageDIB() = default;

bool CRotatedImageDIB::CreateFromDIB(const CImageDIB& dib) {
    m_image.reset();
    if (!dib.HasPixels())
        return false;
    try {
        static_assert(sizeof(CDIBHeader) == CFileBitmap::kInfoBlockBytes, "the header block is the DIB's header");
        std::uint8_t info[CFileBitmap::kInfoBlockBytes];
        std::memcpy(info, &dib.GetHeader(), sizeof info);
        const CFileBitmap file(info, dib.GetPixels(), static_cast<std::uint32_t>(dib.GetUsedBytes()));
        if (!file.GetBlock())
            return false;
        auto image = std::make_unique<QImage>(
            QImage::fromData(file.GetBlock(), static_cast<int>(file.GetSize()), "BMP"));
        if (image->isNull())
            return false;
        m_image = std::move(image);
    } catch (const std::exception&) {
        m_image.reset();
    }
    return m_image != nullptr;
}

bool CRotatedImageDIB::RotateTo(int angle) {
    const int current = static_cast<int>(m_angle);
    if (!m_image || !IsQuarterAngle(angle) || !IsQuarterAngle(current) || angle == current)
        return false;
    // With rows from the top, a positive turn of the transform is a clockwise one.
    *m_image = m_image->transformed(QTransform().rotate(QuarterTurnOf(current, angle)));
    return !m_image->isNull();
}
