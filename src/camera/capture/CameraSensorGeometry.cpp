// CCamera: the geometry of the sensor as the capture flow sees it: the two live-video window
// records, the developed image's size with the back's orientation, the output size of a
// development mode, the memory a development needs, and the pixel pitch of the sensors.
#include <cstdint>
#include <utility>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "raw/develop/CaptureFrame.h"

namespace {

constexpr std::uint64_t kBaseLargeFrame = 271034;
constexpr std::uint64_t kBaseSmallFrame = 180026;
constexpr std::uint64_t kEstimateHeader = 1024;
constexpr std::uint64_t kEstimateRecord = 228;
constexpr std::int16_t kZoomExtent = 256;

} // namespace

double GetSensorPixelPitch(int sensorType) {
    switch (sensorType) {
    case 1:
    case 2:
        return 0.000012;
    case 7:
    case 8:
    case 9:
        return 0.0000068;
    default:
        return 0.000009;
    }
}

int CCamera::RoundToQuarterTurn(int angle) {
    // Rounds to the nearest multiple of 90 on both sides of 0 (a division that truncates
    // toward zero would turn -90 into 0 and -180 into 270), then into 0..359.
    int shifted = angle + 45;
    int quarter = shifted / 90;
    if (shifted % 90 != 0 && shifted < 0)
        --quarter;
    int rounded = (quarter * 90) % 360;
    if (rounded < 0)
        rounded += 360;
    return rounded;
}

bool CCamera::IsLiveVideoPossible() const {
    return m_hw != nullptr && m_hw->IsConnected() != nullptr && m_hw->GetBackInfo() != nullptr &&
           m_hw->HasLiveVideo();
}

void CCamera::SetupLiveVideoWindows() {
    std::int32_t firstStart = 0;
    std::int32_t secondStart = 0;
    std::int32_t firstEnd = 2048;
    std::int32_t secondEnd = 3072;
    if (m_captureFrame != nullptr) {
        firstStart = m_captureFrame->GetTopMargin();
        secondStart = m_captureFrame->GetLeftMargin();
        firstEnd = m_captureFrame->GetHeight() - m_captureFrame->GetBottomMargin();
        secondEnd = m_captureFrame->GetWidth() - m_captureFrame->GetRightMargin();
    }
    const int binning = m_sensorType == 8 ? 9 : m_sensorType == 9 ? 11 : 7;
    const int backType = m_hw != nullptr ? m_hw->GetBackType() : kBackNone;

    SLiveVideoWindow whole;
    whole.rotation = 0;
    whole.originFirst = static_cast<std::int16_t>(firstStart);
    whole.originSecond = static_cast<std::int16_t>(secondStart);
    whole.binningFirst = static_cast<std::uint8_t>(binning);
    whole.binningSecond = static_cast<std::uint8_t>(binning);
    whole.byte40 = 0;
    whole.extentFirst = static_cast<std::int16_t>((firstEnd - firstStart) / binning);
    whole.extentSecond = static_cast<std::int16_t>((secondEnd - secondStart) / binning);
    whole.mode = 1;
    whole.level = 100;
    const std::int32_t binnedFirst = whole.extentFirst;
    const std::int32_t fullSecond = secondEnd - secondStart;
    if (backType == kBackCalvex || backType == kBackLater) {
        whole.binnedFirst = static_cast<std::int16_t>(binnedFirst);
        whole.fullSecond = static_cast<std::int16_t>(fullSecond);
    }
    if (backType == kBackCalvex) {
        whole.value24 = 1;
        whole.frameBytes = static_cast<std::uint32_t>(((binnedFirst + 1) * fullSecond * 2 + 2047) & ~2047);
        whole.value26 = (whole.binningSecond % 2 == 0) ? 1 : 0;
    } else if (backType == kBackLater) {
        whole.value24 = 15;
        whole.value26 = 15;
        whole.frameBytes = static_cast<std::uint32_t>((binnedFirst + 30) * fullSecond * 2);
    }
    for (float& gain : whole.gains)
        gain = 1.0f;
    m_liveWhole = whole;

    SLiveVideoWindow zoom = whole;
    zoom.binningFirst = 1;
    zoom.binningSecond = 1;
    zoom.extentFirst = kZoomExtent;
    zoom.extentSecond = kZoomExtent;
    zoom.originFirst = static_cast<std::int16_t>((firstEnd + firstStart) / 2 - 128);
    zoom.originSecond = static_cast<std::int16_t>((secondEnd + secondStart) / 2 - 128);
    m_liveZoom = zoom;
    m_liveFrameCounter = 0;
}

const SLiveVideoWindow& CCamera::GetLiveVideoSettings() {
    WaitForPendingTask();
    return m_liveWhole;
}

void CCamera::GetImageSize(std::int32_t& width, std::int32_t& height, bool followOrientation) {
    width = 0;
    height = 0;
    if (m_captureFrame == nullptr)
        return;
    if (followOrientation && m_hw != nullptr) {
        const int angle = RoundToQuarterTurn(static_cast<int>(m_hw->GetOrientationAngle()));
        m_captureFrame->TurnTo(angle);
        m_liveWhole.rotation = static_cast<std::int16_t>(angle);
        m_liveZoom.rotation = static_cast<std::int16_t>(angle);
    }
    width = m_captureFrame->GetActiveWidth();
    height = m_captureFrame->GetActiveHeight();
    const int rotation = m_captureFrame->GetRotation();
    if (rotation == 90 || rotation == 270)
        std::swap(width, height);
}

std::uint64_t CCamera::GetOutputSize(int mode, std::int32_t& width, std::int32_t& height) const {
    if (m_captureFrame != nullptr) {
        width = m_captureFrame->GetActiveWidth();
        height = m_captureFrame->GetActiveHeight();
        if (mode == 2) {
            width *= 2;
            height *= 2;
        }
    } else {
        width = m_storedWidth;
        height = m_storedHeight;
    }
    if (width < 0 || height < 0)
        return 0;
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 6;
}

std::uint64_t CCamera::EstimateMemory(int mode) const {
    const std::uint64_t base = m_storedWidth > 4000 ? kBaseLargeFrame : kBaseSmallFrame;
    std::int32_t w = 0;
    std::int32_t h = 0;
    const std::uint64_t s = GetOutputSize(mode, w, h);
    const std::uint64_t width = static_cast<std::uint32_t>(w);
    const std::uint64_t height = static_cast<std::uint32_t>(h);
    const std::uint64_t common = base + s + kEstimateHeader;
    switch (mode) {
    case 0:
    case 3:
        if (m_captureFrame != nullptr)
            return common + kEstimateRecord + (height / 8) * width +
                   2 * static_cast<std::uint64_t>(m_captureFrame->GetWidth()) *
                       static_cast<std::uint64_t>(m_captureFrame->GetHeight());
        return common + kEstimateRecord + (width / 8 + 2 * width) * height;
    case 1:
    case 2:
        return common + kEstimateRecord + (height / 8) * width + s;
    default:
        return common;
    }
}
