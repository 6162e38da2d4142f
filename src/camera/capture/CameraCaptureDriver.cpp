// CCamera::Capture: the capture driver the capture flow calls on its worker. It checks the
// camera and its capture frame, names the black-shot and raw-data side files of the target,
// budgets the progress, takes the shot (with the light check of test shots before a type-3
// sixteen-shot, or from the platform's test frames in offline mode), checks the received
// planes, reports the picture and turns the outcome into a status with its catalogue message.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "devices/AsyncReadQueue.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/HardwarePreview.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr std::int16_t kSectionCameraProgress = 1;
constexpr std::int16_t kSectionCaptureError = 2;
constexpr std::uint32_t kDriverBlackValid = 0x8;
constexpr std::uint32_t kDriverCalibrationsPrepared = 0x10;
constexpr std::uint32_t kDriverCaptureStarted = 0x100;
constexpr std::uint32_t kDriverShootingBegun = 0x1000;
constexpr std::uint32_t kDriverSeveralPlanes = 0x2000;
constexpr std::int32_t kRequestFourShot = 102;
constexpr std::int32_t kRequestSixteenShot = 103;
constexpr int kDriverLightCheckTries = 5;
constexpr int kDriverTestFrameMissing = 76;
constexpr std::int32_t kDriverUnknownBody = 127;
constexpr std::int32_t kDriverBlackBoxBody = 250;

// The message of a driver status: section and number, or number 0 for none.
struct SDriverMessage {
    std::int16_t section;
    int number;
};

SDriverMessage DriverMessageOf(int status, std::int32_t captureMode) {
    switch (status) {
    case 0: return {kSectionCameraProgress, captureMode == 1 ? 0 : 21};
    case -1: return {kSectionCaptureError, 1};
    case -2: return {kSectionCameraProgress, 22};
    case -3: return {kSectionCameraProgress, 33};
    case -4: return {kSectionCameraProgress, 23};
    case -5: return {kSectionCameraProgress, 34};
    case -6: return {kSectionCameraProgress, 35};
    case -7: return {kSectionCameraProgress, 36};
    case -8: return {kSectionCameraProgress, 37};
    default: return {kSectionCameraProgress, 0};
    }
}

void ShowDriverText(CProgress* progress, std::int16_t section, int number) {
    if (progress == nullptr || number == 0)
        return;
    CMessageFactory* factory = GetMessageFactory();
    const std::string text = factory != nullptr ? factory->GetMessage(section, number) : std::string();
    progress->SetText(text.c_str());
}

bool DriverCancelled(CProgress* progress) { return progress != nullptr && progress->IsCancelled(); }

} // namespace

std::int16_t CCamera::ComputeISOStep(double frameGain, double isoFactor) {
    if (!(frameGain > 0.0) || !(isoFactor > 0.0))
        return 0;
    return static_cast<std::int16_t>(std::trunc(std::log2(frameGain / isoFactor) + 0.1));
}

std::string CCamera::CaptureSideFileName(const std::string& prefix, const std::string& targetName,
                                         const char* extension) {
    if (targetName.find('*') != std::string::npos || targetName.size() < 4)
        return std::string();
    return prefix + targetName.substr(0, targetName.size() - 3) + extension;
}

int CCamera::Capture(int kind, const CFileSpec* target, CProgress* progress) {
    const std::int32_t request = GetMultiShotRequest();
    if (request == kRequestFourShot)
        kind = 1;
    else if (request == kRequestSixteenShot)
        kind = 2;
    // A type-7 back that keeps its calibration: the loaded record's work plane follows the
    // process-wide switch, and its corrections are the user's choice of this moment.
    if (m_hw != nullptr && m_hw->GetBackType() == kBackLater && m_hw->StoresCalibrationInBack() &&
        m_rawShotCorrection != nullptr) {
        if (CalibrationRecord* record = m_rawShotCorrection->GetCalibrationRecord(); record != nullptr) {
            SetRawCopyEnabled(GetWorkPlaneSwitch() != 0, record);
            SelectCalibrationCorrections(0, record);
        }
    }
    m_lastCaptureMessage = {0, 0};
    // Another capture or a connect runs: that one keeps the busy byte.
    if (m_busy != 0 || target == nullptr) {
        m_lastCaptureMessage = {kSectionCaptureError, 1};
        ShowDriverText(progress, kSectionCaptureError, 1);
        return -1;
    }
    m_busy = 1;
    const bool offline = IsOfflineMode();
    int status = 0;
    if (kind < 0 || kind > 3)
        status = -1;
    else if (m_captureMode == 12 || m_captureFrame == nullptr)
        status = -10;
    else if (!CanCapture(kind, false) || IsLiveVideoRunning())
        status = -4;
    const bool fetchWithoutBlack = m_captureMode == 1 && (m_stateFlags & kDriverBlackValid) == 0;

    // The side files of the target: the black shot and the raw data of the shot.
    if (CCameraPreferences* preferences = GetCameraPreferences(); preferences != nullptr) {
        auto name = [&](CFileSpec& file, const char* prefix) {
            file.Clear();
            if (kind < 0 || kind > 2)
                return;
            file = *target;
            file.SetName(CaptureSideFileName(prefix, target->GetName()));
        };
        if (preferences->fSaveBlackShot != 0)
            name(preferences->fBlackShotFile, "BLK");
        if (preferences->fSaveRawImage != 0)
            name(preferences->fRawImageFile, "RAW");
    }

    if (status == 0) {
        m_captureInfo.m_geometry = nullptr;
        m_captureFlags = kDriverCaptureStarted;
        if ((m_stateFlags & kDriverCalibrationsPrepared) == 0)
            PrepareCalibrations();
        else
            FreeSecondBuffer();
        if (!offline && m_hw != nullptr && !m_hw->IsPictureReady(false))
            status = -14;
        else if (!offline && m_hw != nullptr && m_hw->GetBackType() == kBackCalvex &&
                 m_hw->GetBodyCode() == kDriverUnknownBody && m_bodyCode != kDriverUnknownBody &&
                 m_bodyCode < kDriverBlackBoxBody)
            status = -15;
    }
    m_sixteenShotStreaming = false;
    bool budgetMarked = false;
    if (status == 0) {
        m_captureFrame->SetNeutralGains(m_neutralGains);
        if (!IsDebugKeySet("oldmem16") && kind == 2 && !offline && m_hw != nullptr &&
            m_hw->GetBackType() == kBackLater)
            m_sixteenShotStreaming = true;
        const int sensorType = offline || m_hw == nullptr ? m_sensorType : m_hw->GetCCDType();
        SetShotPreviewParameters(kind == 2 ? 16 : kind == 1 ? 4 : 1, *m_captureFrame, nullptr, sensorType,
                                 m_captureFrame->GetRotation());
        budgetMarked = kind == 3 && sensorType >= 4;
        if (!m_sixteenShotStreaming) {
            AllocateImageBuffer();
            if (GetImageBuffer() == nullptr)
                status = -3;
        }
    }
    if (status == 0) {
        m_captureTarget = *target;
        m_captureInfo.m_state = 1;
        m_captureInfo.SetMultiShotMode(kind == 1 || kind == 2 ? kind : 0);
        m_whiteBalanceMode = 0;
        // The card slot of the last shot's picture belongs to that shot only.
        m_frameCardValue = 0;
    }

    std::int32_t budget = 0;
    int testFrameAnswer = 0;
    if (status == 0) {
        const std::int32_t base = m_sixteenShotStreaming ? 6000 : 500;
        static constexpr std::int32_t kAdditions[4] = {1000, 4000, 16000, 1000};
        const std::int32_t addition = budgetMarked ? 0 : kAdditions[kind];
        const bool withBack = m_hw != nullptr && m_hw->IsConnected() != nullptr;
        if ((withBack && m_captureMode != 8) || m_cardReaderRing != nullptr) {
            PrepareCalibrations();
            WaitForPendingTask();
            m_captureFlags |= kDriverShootingBegun;
            if (m_captureFrame->GetPlaneCount() >= 2)
                m_captureFlags |= kDriverSeveralPlanes;
            budget = base + addition;
            if (progress != nullptr) {
                CMessageFactory* factory = GetMessageFactory();
                const std::string text =
                    factory != nullptr ? factory->GetMessage(kSectionCameraProgress, 15) : std::string();
                progress->Begin(static_cast<std::uint32_t>(budget), text.c_str());
            }
            if (!offline && m_bodyCode == 255 && m_hw != nullptr)
                m_hw->WriteCaptureSettings();
        } else if (!offline) {
            status = -1;
        } else {
            const CCameraPreferences* preferences = GetCameraPreferences();
            const bool quick = preferences != nullptr && preferences->fRawOptionC != 0;
            budget = quick ? 500 : 1500;
            if (progress != nullptr) {
                CMessageFactory* factory = GetMessageFactory();
                const std::string text = factory != nullptr
                                             ? factory->GetMessage(kSectionCameraProgress, quick ? 14 : 16)
                                             : std::string();
                progress->Begin(static_cast<std::uint32_t>(budget), text.c_str());
            }
        }
    }

    if (status == 0) {
        m_shotState = 4;
        if (offline) {
            ShowDriverText(progress, kSectionCameraProgress, kind == 1 ? 19 : kind == 2 ? 20 : 18);
            testFrameAnswer = kind == 1 || kind == 2 ? UnsupportedOperation1() : LoadRawTestFrame();
            status = testFrameAnswer;
        } else {
            status = RunCaptureShots(kind, progress, budgetMarked ? budget : budget - (m_sixteenShotStreaming ? 6000 : 500));
        }
    }

    const bool cancelled = DriverCancelled(progress);
    if (status == 0 && !cancelled && !budgetMarked) {
        if (progress != nullptr)
            progress->SetPosition(static_cast<std::uint32_t>(budget));
        if (request != kRequestSixteenShot) {
            const bool newer = m_hw != nullptr && m_lastMemorySlot >= m_hw->CountStoredShots(false);
            ReportShot(newer, m_captureMode == 1);
        }
        if (m_captureMode == 1 && m_hw != nullptr)
            ShowStoredPicturePreview();
    }

    // The outcome.
    if (fetchWithoutBlack && m_hw != nullptr && m_hw->GetBackType() == kBackCalvex && status == 0)
        status = -8;
    if (offline && testFrameAnswer != 0)
        status = testFrameAnswer == kDriverTestFrameMissing ? -7 : -1;
    if (status == 0 && cancelled) {
        // A cancel stops the card reader (its transfer and the pictures it holds) and the
        // back drops the pictures it holds.
        status = -2;
        if (m_cardReaderRing != nullptr)
            m_cardReaderRing->CancelAll();
        if (m_hw != nullptr)
            m_hw->DiscardHeldShots();
    } else if (status == 0) {
        // A frame whose shots moved against each other cannot be analysed (type-7 backs
        // judge their own frames); a plane whose light changed outranks that.
        int analysis = 5;
        if ((m_hw == nullptr || m_hw->GetBackType() != kBackLater) && !m_captureFrame->IsMovementAcceptable())
            analysis = 9;
        const int planes = m_captureFrame->GetPlaneCount();
        if (kind == 1 || kind == 2)
            for (int plane = 1; plane < planes && plane < 16; ++plane)
                if (!m_captureFrame->IsLightConstant(plane))
                    analysis = 8;
        m_shotState = analysis;
        if (analysis == 5)
            m_captureInfo.m_state = 2;
        else if (analysis == 8)
            status = -5;
        else
            status = -6;
    }

    const SDriverMessage message = DriverMessageOf(status, m_captureMode);
    if (message.number != 0) {
        m_lastCaptureMessage = {message.section, message.number};
        ShowDriverText(progress, message.section, message.number);
    }
    if (progress != nullptr)
        progress->End();
    const bool kept = status == 0 || status == -5 || status == -6;
    if (!kept)
        FreeSecondBuffer();
    m_busy = 0;
    if (m_hw != nullptr)
        m_hw->FlushTrace("Capture");
    if (status == -2 && (request == kRequestFourShot || request == kRequestSixteenShot))
        SetMultiShotRequest(0);
    // A request capture reports its failures; only the analysis outcomes become 0.
    return kept ? 0 : status;
}

void CCamera::ShowStoredPicturePreview() {
    // The stored picture after the last one read. It goes to a buffer of its own, not over
    // the frame's raw picture, which the capture flow still develops.
    std::uint32_t size = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{static_cast<std::uint32_t>(m_captureFrame->GetWidth())} *
            static_cast<std::uint32_t>(m_captureFrame->GetHeight()) * 2,
        0x7FFFFFFFu));
    std::vector<std::uint8_t> picture(size);
    std::uint8_t* buffer = picture.data();
    CK40_ImageCaptureData record;
    std::uint32_t fileId = 0;
    const std::uint32_t after = m_lastMemorySlot < 0 ? 0 : static_cast<std::uint32_t>(m_lastMemorySlot) + 1;
    if (m_hw->ReadStoredShot(record, size, buffer, true, after, fileId) != 0)
        return;
    const CCameraPreferences* preferences = GetCameraPreferences();
    const double factor = preferences != nullptr ? preferences->fISOFactors[1] : 1.0;
    m_isoStep = ComputeISOStep(m_captureFrame->GetISOGains()[1], factor);
    // A short sensor's preview covers the whole sensor: its crop leaves out the ends.
    DevelopHardwarePreview(*m_captureFrame, buffer, size, record, m_isoStep, m_hw->IsShortSensor());
}

int CCamera::RunCaptureShots(int kind, CProgress* progress, std::int32_t budget) {
    std::uint8_t started = 0;
    SProgressRange range;
    range.progress = progress;
    range.to = budget;
    if (m_captureMode == 1)
        return MakeShot(0, false, started, range, 0, 0);
    if (kind == 2 && m_hw != nullptr && m_hw->GetBackType() == kBackCalvex) {
        ShowDriverText(progress, kSectionCameraProgress, 15);
        int result = -13;
        for (int index = 0; index < kDriverLightCheckTries && result == -13; ++index)
            result = MakeShot(6, true, started, range, index, index & 1);
        // Five failed comparisons count as passed.
        if (result == -13)
            result = 0;
        if (!DriverCancelled(progress))
            ShowDriverText(progress, kSectionCameraProgress, 15);
        if (result != 0) {
            m_hw->ResetCaptureSequence(0);
            return result;
        }
        return MakeShot(2, true, started, range, 0, 0);
    }
    return MakeShot(kind, true, started, range, 0, 0);
}
