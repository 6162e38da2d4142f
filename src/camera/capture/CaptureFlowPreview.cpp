// The capture flow's preview size and factor, and the preparation of a preview for the
// automatic colour temperature.
#include <algorithm>
#include <stdexcept>

#include "camera/capture/CaptureFlow.h"
#include "devices/BackModelName.h"

namespace {

constexpr std::int32_t kPreviewStep = 800;
constexpr std::int64_t kWhiteBalancePixels = 90000;
constexpr std::uint16_t kWhiteBalanceClip = 64000;
constexpr const char* kDefaultCameraModel = "Calvex";

std::int32_t SideOverFactor(std::int32_t fixed, std::int32_t preview, std::int16_t factor, std::int32_t full,
                            std::int32_t fullLarger) {
    if (fixed != 0)
        return fixed;
    if (factor != 0 && preview / factor != 0)
        return preview / factor;
    return full / (fullLarger / kPreviewStep + 1);
}

} // namespace

std::int32_t CCaptureFlow::GetPreviewWidth() const {
    return SideOverFactor(m_fixedPreviewWidth, m_previewWidth, m_previewFactor, m_fullWidth,
                          std::max(m_fullWidth, m_fullHeight));
}

std::int32_t CCaptureFlow::GetPreviewHeight() const {
    return SideOverFactor(m_fixedPreviewHeight, m_previewHeight, m_previewFactor, m_fullHeight,
                          std::max(m_fullWidth, m_fullHeight));
}

void CCaptureFlow::UpdatePreviewFactor() {
    std::int32_t factor = std::max(m_previewWidth, m_previewHeight) / kPreviewStep + 1;
    if (factor % 2 != 0)
        ++factor;
    m_previewFactor = static_cast<std::int16_t>(std::min<std::int32_t>(factor, 0x7FFE));
}

void CCaptureFlow::SetPreviewSourceSize(std::int32_t height, std::int32_t width) {
    m_fullWidth = width;
    m_fullHeight = height;
    m_previewWidth = width;
    m_previewHeight = height;
    const std::int64_t capacity = GetRGB16BufferCapacity();
    if (capacity <= 0) {
        m_previewWidth = m_previewHeight = 0;
    } else if (m_sourceKind != kSourceCamera) {
        while (static_cast<std::int64_t>(m_previewWidth) * m_previewHeight > capacity) {
            m_previewWidth /= 2;
            m_previewHeight /= 2;
        }
    }
    UpdatePreviewFactor();
}

std::int16_t CCaptureFlow::GetPreviewBufferWidth() {
    return static_cast<std::int16_t>(GetRGB16Buffer() != nullptr ? m_previewWidth : GetPreviewWidth());
}

std::int16_t CCaptureFlow::GetPreviewBufferHeight() {
    return static_cast<std::int16_t>(GetRGB16Buffer() != nullptr ? m_previewHeight : GetPreviewHeight());
}

bool CCaptureFlow::HasFinalTarget() const {
    return !m_targetFile.GetName().empty() && m_targetFile.GetName() != kTemporaryCaptureName;
}

void CCaptureFlow::PreprocessFile() {
    throw std::runtime_error("CCaptureFlow::PreprocessFile is deprecated!");
}

std::string CCaptureFlow::GetCameraFileModelName(std::int32_t sensorType) {
    if (sensorType < 1 || sensorType > 3)
        return kDefaultCameraModel;
    return GetBackModelName(sensorType == 3 ? 6 : 4, 0);
}

std::int32_t CCaptureFlow::GetWhiteBalanceReduction(std::int32_t width, std::int32_t height) {
    const std::int64_t pixels = static_cast<std::int64_t>(std::max(width, 0)) * std::max(height, 0);
    std::int64_t reduction = 2;
    if (pixels / 4 >= kWhiteBalancePixels + 1)
        while (pixels / (reduction * reduction) > kWhiteBalancePixels)
            ++reduction;
    return static_cast<std::int32_t>(reduction);
}

void CCaptureFlow::MakeWhiteBalanceMask(const std::uint16_t* pixels, std::int64_t count, std::uint8_t* mask) {
    std::fill(mask, mask + (count + 7) / 8, std::uint8_t(0));
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint16_t* pixel = pixels + i * 3;
        if (pixel[0] <= kWhiteBalanceClip && pixel[1] <= kWhiteBalanceClip && pixel[2] <= kWhiteBalanceClip)
            mask[i >> 3] = static_cast<std::uint8_t>(mask[i >> 3] | (1u << (i & 7)));
    }
}
