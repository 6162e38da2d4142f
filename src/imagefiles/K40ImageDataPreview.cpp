// CK40_ImageData: the host's shot records and the 8-bit RGB preview (rotated copy, rows from
// 16-bit samples, the preview built from the mosaic).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imagefiles/ExposureCodes.h"
#include "imagefiles/K40ImageData.h"

CK40_ImageData::CK40_ImageData(std::uint8_t dateByte, std::uint16_t year, std::uint8_t month, std::uint8_t day,
                               std::uint8_t hour, std::uint8_t minute, std::uint8_t second, std::uint32_t imageNumber) {
    SetDefaults();
    m_date.Set(year, month, day, hour, minute, second);
    m_date.SetStoredVersion(static_cast<std::int8_t>(dateByte));
    m_sequence = 1;
    m_imageID = imageNumber;
    m_dirID = 0;
    SetImageName("Picture_" + std::to_string(imageNumber));
}

std::uint32_t CK40_ImageData::InitFromCaptureDescription(const SK40CaptureDescription& d, float orientation) {
    SetDefaults();
    m_ccd = 7;
    m_sourceKind = 3;
    m_bodyType = d.bodyType;
    m_apertureCode = FNumberToApertureCode(d.fNumber10 / 10.0);
    const std::uint32_t milliseconds =
        d.exposureDenominator != 0 ? static_cast<std::uint32_t>(std::uint64_t{d.exposureNumerator} * 1000 / d.exposureDenominator)
                                   : 16;
    m_shutterCode = SecondsToShutterCode(milliseconds / 1000.0);
    m_apertureRational = ((d.fNumber10 & 0xFFFF) << 16) | 10;
    const auto exposure = static_cast<std::uint16_t>(std::min<std::uint32_t>(milliseconds, 0xFFFF));
    m_shutterRational = (std::uint32_t{exposure} << 16) | 1000;
    m_focalLengthRational = 0;
    m_exposureTime = exposure;
    m_integrationTime = static_cast<std::uint16_t>(std::min<std::uint32_t>(milliseconds + 100, 0xFFFF));
    SetOrientation(orientation);
    m_width = m_cropRight = d.width;
    m_height = m_cropBottom = d.height;
    m_previewWidth = d.previewWidth;
    m_previewHeight = d.previewHeight;
    m_previewType = 2;
    m_previewScale = d.previewWidth != 0 ? static_cast<std::uint8_t>(std::min(d.width / d.previewWidth, 255)) : 0;
    m_iso = d.iso;
    return m_previewScale | (d.previewWidth == 0 ? 0xFFFF0000u : 0u);
}

bool CK40_ImageData::CopyRotatedPreview(std::uint8_t* destination, std::size_t capacity) {
    BuildDisplayThumbnail();
    const std::size_t width = m_previewWidth;
    const std::size_t height = m_previewHeight;
    if (destination == nullptr || m_preview.size() < 3 * width * height || capacity < 3 * width * height)
        return false;
    const float angle = m_orientation;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            std::size_t target = 0;
            if (angle >= -45.0f && angle < 45.0f) {
                target = y * width + x;
            } else if (angle >= 135.0f && angle < 225.0f) {
                target = (height - 1 - y) * width + (width - 1 - x);
            } else if (angle > 180.0f) {
                // A quarter turn left: the rotated picture is `height` wide.
                target = (width - 1 - x) * height + y;
            } else {
                target = x * height + (height - 1 - y);
            }
            std::copy_n(m_preview.begin() + static_cast<std::ptrdiff_t>(3 * (y * width + x)), 3,
                        destination + 3 * target);
        }
    return true;
}

namespace {

std::uint8_t PreviewByte(double linear) {
    const double value = 255.0 * std::sqrt(std::max(0.0, linear / 65535.0));
    return static_cast<std::uint8_t>(std::min(255.0, value));
}

} // namespace

void CK40_ImageData::SetPreviewRow(const std::uint16_t* rgb, std::uint32_t row, IK40PreviewTransform* transform) {
    const std::size_t width = m_previewWidth;
    const std::size_t rows = std::size_t{m_previewHeight} + 2 * std::size_t{m_extraPreviewRows};
    if (rgb == nullptr || row >= rows)
        return;
    if (m_preview.size() < 3 * width * rows)
        m_preview.assign(3 * width * rows, 0);
    std::uint8_t* out = m_preview.data() + 3 * width * row;
    if (transform != nullptr) {
        std::vector<std::uint16_t> converted(3 * width);
        transform->ConvertRow(rgb, converted.data(), static_cast<int>(width));
        for (std::size_t i = 0; i < 3 * width; ++i)
            out[i] = static_cast<std::uint8_t>(converted[i] >> 8);
        return;
    }
    for (std::size_t x = 0; x < width; ++x) {
        const double scaled[3] = {rgb[3 * x] * double{m_gains[0]}, rgb[3 * x + 1] * double{m_gains[1]},
                                  rgb[3 * x + 2] * double{m_gains[2]}};
        for (int c = 0; c < 3; ++c)
            out[3 * x + c] = PreviewByte(m_matrix[3 * c] * scaled[0] + m_matrix[3 * c + 1] * scaled[1] +
                                    m_matrix[3 * c + 2] * scaled[2]);
    }
}

bool CK40_ImageData::BuildPreviewFromSamples(const std::uint16_t* samples, std::size_t count) {
    const std::size_t scale = m_previewScale;
    const std::size_t width = m_width;
    if (samples == nullptr || scale == 0 || count < width * m_height || m_cropRight > m_width ||
        m_cropBottom > m_height || std::size_t{m_cropLeft} + scale * m_previewWidth > m_cropRight ||
        std::size_t{m_cropTop} + scale * m_previewHeight > m_cropBottom)
        return false;
    std::vector<std::uint16_t> row(3 * std::size_t{m_previewWidth});
    for (std::size_t py = 0; py < m_previewHeight; ++py) {
        for (std::size_t px = 0; px < m_previewWidth; ++px) {
            double sum[3] = {0, 0, 0};
            int counts[3] = {0, 0, 0};
            for (std::size_t dy = 0; dy < scale; ++dy)
                for (std::size_t dx = 0; dx < scale; ++dx) {
                    const std::size_t y = m_cropTop + py * scale + dy;
                    const std::size_t x = m_cropLeft + px * scale + dx;
                    // The filter lies on the sensor: red at its even rows and columns, blue at
                    // its odd ones, whatever the parity of the crop's origin.
                    const std::size_t phase = ((y & 1) << 1) | (x & 1);
                    const int colour = phase == 0 ? 0 : phase == 3 ? 2 : 1;
                    sum[colour] += samples[y * width + x];
                    ++counts[colour];
                }
            for (int c = 0; c < 3; ++c)
                row[3 * px + static_cast<std::size_t>(c)] =
                    static_cast<std::uint16_t>(counts[c] != 0 ? sum[c] / counts[c] : 0);
        }
        SetPreviewRow(row.data(), static_cast<std::uint32_t>(py));
    }
    return true;
}
