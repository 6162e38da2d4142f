// The reduced preview of a picture shot: binned from the corrected rows while the shot
// arrives and handed to the preview sink once it is complete.
#include <algorithm>
#include <memory>

#include "camera/capture/Camera.h"
#include "camera/capture/CameraPreviewSink.h"
#include "camera/storage/RawShotCorrection.h"
#include "imagefiles/CapturePreview.h"
#include "imagefiles/K40ImageCaptureData.h"

void CCamera::SetPreviewParameters(ICameraPreviewSink* sink, std::int32_t step, std::int32_t left,
                                   std::int32_t top, std::int32_t width, std::int32_t height) {
    m_previewSink = sink;
    m_previewStep = step;
    m_previewLeft = left;
    m_previewTop = top;
    m_previewWidth = width;
    m_previewHeight = height;
}

namespace {
// The preview of the shot's cropped area at the factor, in the shot's orientation.
void ShotPreviewSize(const CRawShotCorrection& correction, std::int32_t factor, std::int32_t& rows,
                     std::int32_t& columns) {
    const CK40_ImageCaptureData* shot = correction.GetShot();
    columns = shot != nullptr ? (shot->m_cropRight - shot->m_cropLeft) / factor : 0;
    rows = shot != nullptr ? (shot->m_cropBottom - shot->m_cropTop) / factor : 0;
    if (correction.GetRotation() == 90 || correction.GetRotation() == 270)
        std::swap(columns, rows);
}
} // namespace

void CCamera::StartShotPreview(CRawShotCorrection& correction, int kind) {
    m_shotPreview.clear();
    m_shotPreviewRows = m_shotPreviewColumns = 0;
    const CK40_ImageCaptureData* shot = correction.GetShot();
    const std::int32_t factor = m_previewStep;
    // Black references and test shots have no preview; the correction bins even factors only.
    if (m_previewSink == nullptr || kind < 0 || kind > 3 || shot == nullptr || factor < 2 || factor % 2 != 0)
        return;
    // The crop may still change while the shot arrives: the picture holds the whole frame's
    // bins, which no crop inside the frame exceeds.
    const std::int32_t frameColumns = shot->m_width / factor;
    const std::int32_t frameRows = shot->m_height / factor;
    if (frameColumns <= 0 || frameRows <= 0)
        return;
    m_shotPreview.assign(static_cast<std::size_t>(frameColumns) * static_cast<std::size_t>(frameRows) * 3, 0);
    m_shotPreviewColumns = m_shotPreviewRows = 1;
    correction.SetPreview(factor, nullptr, m_shotPreview.data());
}

void CCamera::DeliverShotPreview(const CRawShotCorrection* correction) {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    if (correction != nullptr && m_previewStep > 0)
        ShotPreviewSize(*correction, m_previewStep, rows, columns);
    const bool fits = rows > 0 && columns > 0 &&
                      static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns) * 3 <= m_shotPreview.size();
    if (m_previewSink != nullptr && fits) {
        m_previewSink->OnPreviewRows(0, rows, columns, m_shotPreview.data());
        m_previewSink->OnPreviewRows(0, rows, columns, nullptr);
    }
    std::vector<std::uint16_t>().swap(m_shotPreview);
    m_shotPreviewRows = m_shotPreviewColumns = 0;
}

std::uint8_t CCamera::DevelopFileIntoPreview(CRawImageFile* file) {
    if (m_previewSink == nullptr || file == nullptr || m_previewStep <= 0)
        return 1;
    std::uint32_t width = static_cast<std::uint32_t>(std::max(m_previewWidth / m_previewStep, 0));
    std::uint32_t height = static_cast<std::uint32_t>(std::max(m_previewHeight / m_previewStep, 0));
    if (width == 0 || height == 0)
        return 1;
    const std::unique_ptr<std::uint16_t[]> picture(
        RenderCapturePreview16(nullptr, file, &width, &height, false, 0));
    if (picture == nullptr || width == 0 || height == 0)
        return 1;
    const auto columns = static_cast<std::int32_t>(width);
    const auto rows = static_cast<std::int32_t>(height);
    for (std::int32_t row = 0; row < rows; ++row)
        m_previewSink->OnPreviewRows(row, 1, columns, picture.get() + static_cast<std::size_t>(row) * width * 3);
    m_previewSink->OnPreviewRows(0, rows, columns, nullptr);
    return 0;
}
