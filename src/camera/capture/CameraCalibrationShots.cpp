// CCamera::PrepareCalibrationShot: the reference shots the calibration mode of the camera
// preferences asks for before a capture. The station's files are read by the calibration
// files of the back; here the black references are taken.
#include <cstdint>
#include <string>

#include "camera/capture/Camera.h"
#include "camera/capture/CameraPreferences.h"
#include "camera/commands/CameraHW.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr std::int32_t kCalShotBuffersStale = 12;
constexpr std::int32_t kCalShotBlackFirst = 2;
constexpr std::int32_t kCalShotNoBack = 8;
constexpr std::uint32_t kCalShotStationBlack = 0x4;
constexpr std::uint32_t kCalShotBlackValid = 0x8;
constexpr std::uint32_t kCalShotBudget = 1000;
// Shot delays of the three black references of calibration mode 10.
constexpr std::uint32_t kCalShotDelays[3] = {0, 10000, 0};

bool CalShotCancelled(CProgress* progress) { return progress != nullptr && progress->IsCancelled(); }

void CalShotProgressAt(CProgress* progress, std::uint32_t position) {
    if (progress != nullptr)
        progress->SetPosition(position);
}

} // namespace

void CCamera::PrepareCalibrationShot(CProgress* progress) {
    if (m_busy != 0 || IsLiveVideoRunning() || m_hw == nullptr || m_captureMode == kCalShotBuffersStale)
        return;
    m_busy = 1;
    const CCameraPreferences* preferences = GetCameraPreferences();
    const int calibrationMode = preferences != nullptr ? preferences->fCalibrationMode : 0;
    const bool offline = IsOfflineMode();
    const bool connected = m_hw->IsConnected() != nullptr;
    SProgressRange range;
    range.progress = progress;
    range.to = static_cast<std::int32_t>(kCalShotBudget);
    std::uint8_t started = 0;

    if (m_captureMode == kCalShotBlackFirst && calibrationMode == 10 && connected &&
        m_hw->GetBackType() == kBackCalvex) {
        const std::uint32_t exposure = m_exposureValue;
        m_exposureValue = 0;
        m_hw->WriteCaptureSettings();
        for (int plane = 0; plane < 3; ++plane) {
            m_calibrationPlane = plane;
            m_hw->SetShotDelay(kCalShotDelays[plane]);
            MakeShot(4, true, started, range, 0, 0);
            if (CalShotCancelled(progress))
                break;
        }
        m_stateFlags |= kCalShotBlackValid;
        m_exposureValue = exposure;
        m_hw->WriteCaptureSettings();
        m_busy = 0;
        return;
    }

    if (progress != nullptr) {
        CMessageFactory* factory = GetMessageFactory();
        const std::string text = factory != nullptr ? factory->GetMessage(1, 38) : std::string();
        progress->Begin(kCalShotBudget, text.c_str());
    }
    if ((calibrationMode == 2 || calibrationMode == 3) && connected) {
        ReadStationBlackExposure(progress);
        m_busy = 0;
        return;
    }
    const std::uint32_t exposure = m_exposureValue;
    if (calibrationMode == 1 && connected) {
        m_exposureValue = 0;
        m_hw->WriteCaptureSettings();
    }
    if (connected && m_captureMode != kCalShotNoBack && m_bodyCode != 99) {
        m_hw->SetCameraBody(m_bodyCode, false);
        if (m_bodyCode == 255)
            m_hw->WriteCaptureSettings();
    }
    if ((connected || offline) && (m_captureMode != kCalShotNoBack || offline)) {
        m_calibrationPlane = 0;
        if (MakeShot(4, true, started, range, 0, 0) == 0)
            RecordBlackShotTemperature();
        else
            m_stateFlags &= ~kCalShotBlackValid;
    }
    if (calibrationMode == 1 && connected) {
        m_exposureValue = exposure;
        m_hw->WriteCaptureSettings();
    }
    if (progress != nullptr)
        progress->SetPosition(kCalShotBudget);
    m_busy = 0;
}

void CCamera::ReadStationBlackExposure(CProgress* progress) {
    CalShotProgressAt(progress, 100);
    m_stateFlags |= kCalShotStationBlack;
    CalShotProgressAt(progress, 200);
    const std::uint32_t exposure = m_exposureValue;
    m_exposureValue = 0;
    m_hw->WriteCaptureSettings();
    m_hw->SetShotDelay(0);
    m_hw->ResetCaptureSequence(1);
    // The back is awaited as long as a black exposure may take and a grace after it.
    const std::uint32_t waitStart = GetTickCount();
    bool ready = false;
    while (!(ready = m_hw->IsPictureReady(false)) && !CalShotCancelled(progress) &&
           static_cast<std::int32_t>(GetTickCount() - (waitStart + m_hw->GetTotalDelay(false) + kExposureGrace)) < 0)
        OnIdle();
    CalShotProgressAt(progress, 400);
    std::uint16_t* target =
        m_captureFrame != nullptr ? m_captureFrame->GetBuffer(CCaptureFrame::eRawFrame, 0) : nullptr;
    if (ready && target != nullptr && !CalShotCancelled(progress)) {
        const int started = m_hw->StartCapture(0, 0, 0, 1, -1, false);
        bool done = false;
        int status = started == 0 || started == 1 ? 0 : -1;
        if (status == 0)
            ReadPictureStep(target, true, done, status, nullptr);
        CalShotProgressAt(progress, 600);
        // The rest in steps of 32 rows.
        m_pictureRead.chunkWords = 32 * static_cast<std::uint32_t>(m_captureFrame->GetWidth());
        const std::uint32_t readStart = GetTickCount();
        while (!done && (status == 0 || status == 1) && !CalShotCancelled(progress)) {
            const std::uint32_t before = m_pictureRead.wordsDone + m_pictureRead.lastChunkWords;
            if (!ReadPictureStep(target, false, done, status, nullptr))
                break;
            if (m_pictureRead.wordsDone + m_pictureRead.lastChunkWords == before && !done) {
                // Nothing moved: the exposure or a read is still under way.
                if (static_cast<std::int32_t>(GetTickCount() - (readStart + m_hw->GetTotalDelay(false) +
                                                                kExposureGrace)) >= 0)
                    break;
                OnIdle();
            }
        }
        if (!done) {
            // A read still pending (the progress was cancelled) is finished by the back; a
            // transfer that stopped short is ended as well.
            if (status == 1) {
                while (m_hw->PollStatus())
                    OnIdle();
                m_hw->TakeLastCommandStatus();
            }
            bool end = true;
            std::uint32_t length = 0;
            m_hw->ReadImageChunk(end, nullptr, length, false, false, 0, false);
        }
        CalShotProgressAt(progress, 800);
    }
    CalShotProgressAt(progress, kCalShotBudget);
    m_hw->ResetCaptureSequence(0);
    m_exposureValue = exposure;
    m_hw->WriteCaptureSettings();
    RecordBlackShotTemperature();
}
