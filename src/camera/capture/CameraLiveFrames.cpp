// The live frame set of the camera as the live video windows use it: the frame target of
// each view, the rotated sensor size, the black-and-white read-out and the body's aperture
// range.
#include <algorithm>
#include <cmath>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "raw/develop/CaptureFrame.h"
#include "tables/ExposureMenus.h"

bool CCamera::LiveFrameFitsTarget(const SLiveVideoWindow& record, const SLiveFrameTarget& target, int rowLength) {
    const bool turned = record.rotation == 90 || record.rotation == 270 || record.rotation == -90;
    const int width = turned ? record.extentFirst : record.extentSecond;
    const int height = turned ? record.extentSecond : record.extentFirst;
    return width <= target.width && height <= target.height && std::int64_t{width} * 4 <= rowLength &&
           rowLength <= target.rowBytes;
}

void CCamera::SetLiveFrameTarget(bool zoom, std::uint8_t* pixels, int width, int height, int rowBytes) {
    SLiveFrameTarget& target = m_liveTargets[zoom ? 1 : 0];
    if (pixels == nullptr || width <= 0 || height <= 0 || rowBytes < width * 4) {
        target = SLiveFrameTarget{};
        m_liveRowLength[zoom ? 1 : 0] = 0;
        return;
    }
    target = SLiveFrameTarget{pixels, width, height, rowBytes};
    m_liveRowLength[zoom ? 1 : 0] = rowBytes;
}

SLiveFrameSet CCamera::GetLiveFrames() {
    WaitForPendingTask();
    return SLiveFrameSet{&m_liveWhole, &m_liveZoom, &m_liveTargets[0], &m_liveTargets[1]};
}

bool CCamera::GetLiveFrameSize(int& width, int& height, bool updateRotation) {
    width = height = 0;
    if (m_captureFrame == nullptr)
        return false;
    if (updateRotation) {
        const int angle = m_hw != nullptr ? static_cast<int>(m_hw->GetOrientationAngle()) : 0;
        const auto rotation = static_cast<std::int16_t>(LiveRotationFromAngle(angle));
        m_liveWhole.rotation = rotation;
        m_liveZoom.rotation = rotation;
    }
    const int columns =
        m_captureFrame->GetWidth() - m_captureFrame->GetLeftMargin() - m_captureFrame->GetRightMargin();
    const int rows = m_captureFrame->GetHeight() - m_captureFrame->GetTopMargin() - m_captureFrame->GetBottomMargin();
    const bool turned = m_liveWhole.rotation == 90 || m_liveWhole.rotation == 270 || m_liveWhole.rotation == -90;
    width = std::max(turned ? rows : columns, 0);
    height = std::max(turned ? columns : rows, 0);
    return true;
}

void CCamera::SetLiveColour(bool blackAndWhite) {
    m_liveWhole.greyFrame = m_liveZoom.greyFrame = blackAndWhite ? 1 : 0;
    SetupLiveReadout(m_liveWhole);
}

bool CCamera::GetLiveAdjustValues(double& value1, double& value2) {
    value1 = 0.0;
    value2 = 0.0;
    return false;
}

namespace {

// The position of the f-number nearest to the value in the f-number menu.
int LfNearestFStep(std::uint32_t value) {
    const double number = ExposureFractionNumber(value);
    int best = 0;
    double bestDistance = -1.0;
    for (std::size_t i = 0; i < kFStopMenu.size(); ++i) {
        if (kFStopMenu[i].value == 0)
            break;
        const double distance = std::abs(ExposureFractionNumber(kFStopMenu[i].value) - number);
        if (bestDistance < 0.0 || distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

} // namespace

bool CCamera::GetApertureRange(SLiveApertureRange& range) {
    range = SLiveApertureRange{};
    if (m_hw == nullptr)
        return false;
    CCameraHW::SBodyExposure body;
    if (!m_hw->GetBodyExposureInfo(body))
        return false;
    const int lower =
        ExposureFractionNumber(body.apertureLimits[0]) <= ExposureFractionNumber(body.apertureLimits[1]) ? 0 : 1;
    range.apertureLimits[0] = body.apertureLimits[lower];
    range.apertureLimits[1] = body.apertureLimits[1 - lower];
    range.shutterLimits[0] = body.shutterLimits[0];
    range.shutterLimits[1] = body.shutterLimits[1];
    // The menu runs from the largest f-number: the upper limit comes first.
    range.firstApertureStep = LfNearestFStep(range.apertureLimits[1]);
    range.lastApertureStep = LfNearestFStep(range.apertureLimits[0]);
    return true;
}
