// CCamera: what a step picture of a type-7 shot script needs before its data are read: the
// stitch state of the shot, and the image buffer of a combined frame that has none yet.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotComposite.h"

void CCamera::PrepareStepTargets(const SStepPicture& step) {
    if (m_hw == nullptr || m_captureFrame == nullptr)
        return;
    // The stitch state for the picture's geometry: the calibration record's when the step
    // has one, else the shot header's.
    std::int32_t width = step.width;
    std::int32_t height = step.height;
    if (step.calibration != nullptr && step.calibration->GetCalibrationRecord() != nullptr) {
        const CalibrationHeader& header = step.calibration->GetCalibrationRecord()->header;
        width = header.width;
        height = header.height;
    }
    m_stepStitch.Prepare(m_hw->GetCCDType(), width, height);

    CMultiShotComposite* combined = step.combined;
    if (combined == nullptr || combined->m_samples != nullptr)
        return;
    // The buffer in use (the multi-shot buffer when the in-use byte says so) with the
    // frame's active extents, turned for 90 and 270 degrees and doubled for sixteen planes;
    // RGB rows of three samples a pixel.
    auto* buffer = reinterpret_cast<std::uint16_t*>(GetImageBuffer());
    std::int32_t first = m_captureFrame->GetActiveWidth();
    std::int32_t second = m_captureFrame->GetActiveHeight();
    if (m_captureFrame->GetRotation() == 90 || m_captureFrame->GetRotation() == 270)
        std::swap(first, second);
    if (m_captureFrame->GetPlaneCount() == 16) {
        first *= 2;
        second *= 2;
    }
    const std::size_t capacity = m_bufferInUse != 0 ? m_multiShotBufferBytes : GetImageBufferBytes();
    if (buffer == nullptr || first <= 0 || second <= 0 ||
        static_cast<std::size_t>(first) * static_cast<std::size_t>(second) * 6 > capacity)
        return;
    combined->AttachImage(buffer, first, 3 * first, second);
}
