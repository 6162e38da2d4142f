// The line chain that develops a camera shot's preview: the camera's binned preview rows go
// through the line correction (the pixel correction first) into the preview line handler,
// which shows them, and on into the camera preview pixels that become the file's stored
// preview.
#include <algorithm>
#include <bit>
#include <cstring>

#include "camera/capture/Camera.h"
#include "pipeline/CameraPixelCorrection.h"
#include "camera/capture/CaptureDevelopment.h"
#include "camera/capture/CaptureFlow.h"
#include "camera/capture/PictureGeometry.h"
#include "camera/commands/CameraHW.h"
#include "core/StreamDirectMemory.h"
#include "pipeline/ImageData.h"
#include "pipeline/LineCorrection.h"
#include "pipeline/LineHandler.h"
#include "pipeline/PreviewLineHandler.h"
#include "settings/ImageDescription.h"

namespace {
// Above this many pixels a side the camera preview is reduced by 6 instead of 4.
constexpr std::int32_t kLargePictureSide = 3600;
constexpr std::int16_t kPreviewFactor = 4;
constexpr std::int16_t kLargePreviewFactor = 6;
// The sensor type the pixel correction of a flow with a camera starts from.
constexpr int kConstructionSensorType = 4;
} // namespace

void CCaptureFlow::SetPreviewScaleFromCamera() {
    if (m_camera == nullptr)
        return;
    std::int32_t width = 0;
    std::int32_t height = 0;
    m_camera->GetImageSize(width, height, true);
    if (width <= 0 || height <= 0)
        return;
    m_previewWidth = width;
    m_previewHeight = height;
    m_previewFactor = width > kLargePictureSide || height > kLargePictureSide ? kLargePreviewFactor : kPreviewFactor;
    std::int32_t left = 0;
    std::int32_t top = 0;
    if (const SPictureGeometry* geometry = m_camera->GetCaptureInfo().m_geometry) {
        left = geometry->leftCrop;
        top = geometry->topCrop;
    }
    SetPreviewRegion(*m_camera, this, m_previewFactor, CXRect(left, top, left + width, top + height));
}

void CCaptureFlow::UpdateCameraPreviewScale() {
    if (m_camera != nullptr && m_imageData != nullptr)
        if (const CImageDescription* description = m_imageData->GetDescription())
            m_camera->SetCaptureMode(static_cast<std::int32_t>(description->m_captureType));
    SetPreviewScaleFromCamera();
}

void CCaptureFlow::InitPreviewScale() {
    m_previewFactor = kPreviewFactor;
    m_previewWidth = 900;
    m_previewHeight = 900;
    if (m_camera == nullptr)
        return;
    std::int32_t width = 0;
    std::int32_t height = 0;
    m_camera->GetImageSize(width, height, false);
    if (width > 0 && height > 0) {
        m_previewWidth = width;
        m_previewHeight = height;
        if (width > kLargePictureSide || height > kLargePictureSide)
            m_previewFactor = kLargePreviewFactor;
    }
    SetPreviewRegion(*m_camera, this, m_previewFactor, CXRect(0, 0, m_previewWidth, m_previewHeight));
}

void CCaptureFlow::PreparePixelCorrection() {
    CCameraHW* hw = m_camera != nullptr ? m_camera->GetHW() : nullptr;
    m_sensorType = hw != nullptr ? hw->GetCCDType() : 0;
    m_sensorSubType = hw != nullptr ? hw->GetSensorVariant() : 0;
    if (m_pixelCorrection == nullptr)
        m_pixelCorrection = std::make_unique<CCameraPixelCorrection>(m_sensorType, m_sensorSubType);
    else
        m_pixelCorrection->SetCamera(m_sensorType, m_sensorSubType);
}

void CCaptureFlow::AttachPixelCorrection() {
    if (m_camera != nullptr && m_pixelCorrection == nullptr) {
        m_pixelCorrection = std::make_unique<CCameraPixelCorrection>(kConstructionSensorType, 0);
        m_pixelCorrection->SetFlag(0);
    }
    if (m_imageData != nullptr)
        m_imageData->SetCameraPixelCorrection(m_pixelCorrection.get());
}

void CCaptureFlow::ReleasePixelCorrection() {
    if (m_imageData != nullptr && m_pixelCorrection != nullptr &&
        m_imageData->GetCameraPixelCorrection() == m_pixelCorrection.get())
        m_imageData->SetCameraPixelCorrection(nullptr);
}

const CColorTempConversion* CCaptureFlow::GetColorTempConversion() const {
    return m_pixelCorrection != nullptr ? m_pixelCorrection->GetTempConversion() : nullptr;
}

CLineCorrection* CCaptureFlow::BuildCameraPreviewChain() {
    const std::int32_t width = std::max(GetPreviewWidth(), 0);
    const std::int32_t height = std::max(GetPreviewHeight(), 0);
    // The chain's handlers keep pointers into the stream and the pixels: it goes first.
    m_lineCorrection.reset();
    m_previewLineHandler = nullptr;
    m_previewRowsTaken = 0;
    m_cameraPreviewPixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    m_developedPreviewPixels.assign(m_cameraPreviewPixels.size(), 0);
    m_undevelopedPreviewPixels.assign(m_cameraPreviewPixels.size(), 0);
    m_previewLine.assign(static_cast<std::size_t>(width) * 3, 0);
    const int bytes = static_cast<int>(m_cameraPreviewPixels.size() * sizeof(std::uint16_t));
    m_previewStream = std::make_unique<CStreamDirectMemory>(m_cameraPreviewPixels.data(), bytes);
    // The pixels are read in memory order.
    m_previewStream->SetBigEndian(std::endian::native == std::endian::big);
    if (m_imageData == nullptr || width == 0 || height == 0)
        return nullptr;

    m_imageData->PrepareCorrection();
    m_imageData->SetSource(CImageData::kSourceFile);

    auto* output = new CRGB16LineHandler;
    output->SetConvert(false);
    output->Setup(m_imageData, static_cast<std::uint32_t>(width), m_previewStream.get());
    CLineHandler* first = output;
    // The display conversion needs the image data's colour manager.
    if (m_imageData->GetColorManager() != nullptr) {
        const SPreviewDisplay display = GetPreviewDisplay();
        const bool shown = display.pixels != nullptr && display.width > 0 && display.height > 0;
        auto* preview = new CPreviewLineHandler(
            static_cast<std::uint32_t>(width), m_imageData, static_cast<std::uint16_t>(shown ? display.width : 0),
            static_cast<std::uint16_t>(shown ? display.height : 0),
            static_cast<std::uint16_t>(shown ? display.rowBytes : 0), shown ? display.pixels : nullptr, 0, 0,
            nullptr, 1);
        preview->SetNext(output);
        m_previewLineHandler = preview;
        first = preview;
    }
    const float scale = m_previewFactor > 0 ? 1.0f / static_cast<float>(m_previewFactor) : 1.0f;
    m_lineCorrection = std::make_unique<CLineCorrection>(m_imageData, static_cast<std::uint32_t>(width), first,
                                                         m_pixelCorrection.get(), 0.0f, scale, false);
    m_lineCorrection->SetDevelopedCopy(m_developedPreviewPixels.data(), static_cast<std::uint32_t>(height));
    return m_lineCorrection.get();
}

void CCaptureFlow::OnPreviewRows(std::int32_t firstRow, std::int32_t rows, std::int32_t columns,
                                 const std::uint16_t* pixels) {
    (void)firstRow;
    if (m_lineCorrection == nullptr)
        return;
    if (pixels == nullptr) {
        m_lineCorrection->Flush();
        ++m_previewUpdateCount;
        return;
    }
    const std::int32_t width = static_cast<std::int32_t>(m_previewLine.size() / 3);
    const std::int32_t height = width > 0 ? static_cast<std::int32_t>(m_cameraPreviewPixels.size() / 3 / width) : 0;
    const std::size_t copied = static_cast<std::size_t>(std::clamp(columns, 0, width)) * 3;
    for (std::int32_t r = 0; r < rows && m_previewRowsTaken < height; ++r, ++m_previewRowsTaken) {
        std::memcpy(m_previewLine.data(), pixels + static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) * 3,
                    copied * sizeof(std::uint16_t));
        std::fill(m_previewLine.begin() + static_cast<std::ptrdiff_t>(copied), m_previewLine.end(), 0);
        std::copy(m_previewLine.begin(), m_previewLine.end(),
                  m_undevelopedPreviewPixels.begin() +
                      static_cast<std::ptrdiff_t>(m_previewRowsTaken) * static_cast<std::ptrdiff_t>(width) * 3);
        m_lineCorrection->ProcessLine(m_previewLine.data());
    }
}
