// Live video of the camera: the window of each view, starting and stopping, the chunked
// transfer of frames into the two halves of the image buffer, the automatic exposure of
// type-7 backs, focus values and the white pick point. Everything runs on the UI thread from
// the application's idle processing; one chunk is read per frame request.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CalibrationRecord.h"
#include "camera/storage/RawShotCorrection.h"
#include "pipeline/LiveVideoOverlays.h"
#include "pipeline/LiveVideoProcessor.h"
#include "pipeline/LiveVideoSettings.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/CameraPreferences.h"
#include "settings/PreferencesPC.h"

namespace {

constexpr std::uint16_t kLvRunning = 0x8000;
constexpr std::uint16_t kLvFrameWaiting = 0x4000;
constexpr std::uint16_t kLvTransfer = 0x2000;
constexpr std::uint16_t kLvHalf = 0x1000;
constexpr std::uint16_t kLvArrived = 0x0800;
constexpr std::uint16_t kLvChunkMask = 0x00FF;
constexpr std::uint32_t kLvLiveAperture22 = 0x00DC000A; // f/22
constexpr std::int16_t kLvFrameCountLimit = 30000;
constexpr std::int16_t kLvThresholdStart = 3;
constexpr std::int16_t kLvThresholdLater = 12;

// Holds the application's automatic live video flag at 1 for a scope.
class CLvControlFlag {
public:
    CLvControlFlag() : m_preferences(GetAppPreferences()) {
        if (m_preferences != nullptr) {
            m_saved = m_preferences->GetControlCamera();
            m_preferences->SetControlCamera(true);
        }
    }
    ~CLvControlFlag() {
        if (m_preferences != nullptr)
            m_preferences->SetControlCamera(m_saved);
    }
    CLvControlFlag(const CLvControlFlag&) = delete;
    CLvControlFlag& operator=(const CLvControlFlag&) = delete;

private:
    CPreferences* m_preferences;
    bool m_saved = false;
};

} // namespace

std::size_t CCamera::GetImageBufferBytes() const {
    if (m_imageBuffer == nullptr || m_captureFrame == nullptr)
        return 0;
    return static_cast<std::size_t>(std::max(m_captureFrame->GetWidth(), 0)) *
           static_cast<std::size_t>(std::max(m_captureFrame->GetHeight(), 0)) * 6;
}

int CCamera::SendLiveWindow(SLiveVideoWindow& record) {
    if (m_hw == nullptr || !m_hw->HasLiveVideo())
        return -4;
    CCameraHW::SLiveVideoSetup setup;
    setup.originX = record.originSecond;
    setup.originY = record.originFirst;
    setup.width = record.extentSecond;
    setup.height = record.extentFirst;
    setup.subsampling = record.binningSecond;
    const int result = m_hw->SetupLiveVideo(setup);
    if (result == 0)
        record.frameBytes = setup.byteSize;
    return result;
}

void CCamera::SetupLiveReadout(const SLiveVideoWindow& record) {
    if (m_rawReadout == nullptr)
        return;
    LiveVideoSettings settings;
    settings.frameType = record.mode == 4 ? 4 : 3;
    settings.outputWidth = record.extentSecond;
    settings.outputHeight = record.extentFirst;
    settings.color = record.greyFrame == 0;
    settings.decimation = std::max<int>(record.binningSecond, 1);
    settings.rawLineLength = record.binningSecond > 1 ? record.fullSecond : record.extentSecond;
    settings.imageRows = record.extentFirst;
    settings.byteCount = record.frameBytes;
    settings.rotation = record.rotation;
    for (int i = 0; i < 3; ++i)
        settings.gains[i] = record.gains[i];
    m_rawReadout->SetupRawReadout(settings);
    SetupLiveColumnMap();
}

void CCamera::SetupLiveColumnMap() {
    if (m_rawReadout == nullptr || m_hw == nullptr)
        return;
    const int type = m_hw->GetBackType();
    if (type == kBackCalvex) {
        // A type-3 back: the middle line of the gain map, whose defective columns hold a gain
        // far below one.
        if (m_captureFrame == nullptr)
            return;
        std::int32_t rowLength = 0;
        if (m_captureFrame->GetBufferInfo(CCaptureFrame::eGainMap, rowLength) == nullptr || rowLength <= 0)
            return;
        const std::uint16_t* line = m_captureFrame->GetBuffer(CCaptureFrame::eGainMap, m_captureFrame->GetHeight() / 2);
        if (line != nullptr)
            SetDefectiveColumnsFromLine(*m_rawReadout, line, static_cast<std::uint32_t>(rowLength));
    } else if (type == kBackLater) {
        // A type-7 back: the gain block and the defective column entries of the loaded
        // calibration record, in their stored little-endian layout.
        const CalibrationRecord* record =
            m_rawShotCorrection != nullptr ? m_rawShotCorrection->GetCalibrationRecord() : nullptr;
        if (record == nullptr)
            return;
        std::uint8_t block[60] = {};
        const auto put16 = [&block](int at, std::uint32_t value) {
            block[at] = static_cast<std::uint8_t>(value);
            block[at + 1] = static_cast<std::uint8_t>(value >> 8);
        };
        put16(0, record->header.tag);
        put16(2, record->header.tag >> 16);
        put16(32, record->header.version);
        put16(44, record->header.width);
        put16(48, record->header.frameLeft);
        put16(58, record->header.sensorLeft);
        const std::size_t entryCount = std::min<std::size_t>(record->badColumnCount, record->badColumns.size() / 4);
        std::vector<std::uint8_t> entries(8 * entryCount);
        for (std::size_t i = 0; i < 4 * entryCount; ++i) {
            entries[2 * i] = static_cast<std::uint8_t>(record->badColumns[i]);
            entries[2 * i + 1] = static_cast<std::uint8_t>(record->badColumns[i] >> 8);
        }
        LiveVideoCalibration calibration;
        calibration.gainBlock = block;
        calibration.gainBlockSize = sizeof block;
        calibration.columnEntries = entries.data();
        calibration.columnEntryCount = entryCount;
        SetDefectiveColumnsFromGainBlock(calibration, *m_rawReadout);
    }
}

bool CCamera::SetLiveVideoMode(bool zoom, int binning, int firstOrigin, int secondOrigin, int secondExtent,
                               int firstExtent) {
    CCameraPreferences* preferences = GetCameraPreferences();
    if (preferences == nullptr || m_captureFrame == nullptr)
        return false;
    SLiveVideoWindow& record = LiveRecord(zoom);
    const bool type3 = m_hw != nullptr && m_hw->GetBackType() == kBackCalvex;
    std::int16_t value26 = record.value26;
    if (m_hw != nullptr && m_hw->HasLiveVideo()) {
        const int capabilities = m_hw->GetLiveVideoMode();
        if (type3)
            value26 = (binning > 1 && binning % 2 == 0) ? 1 : 0;
        if (binning < 1)
            return false;
        if (binning == 1 && (capabilities & 0x1) == 0)
            return false;
        if (binning >= 2) {
            if ((capabilities & 0x80) != 0) {
                if (binning > 255)
                    return false;
            } else if ((capabilities & 0x40) != 0) {
                if (binning > 15 || (binning % 2 == 0 && record.byte40 != 0))
                    return false;
            } else {
                return false;
            }
        }
    }
    const int activeFirst =
        m_captureFrame->GetHeight() - m_captureFrame->GetTopMargin() - m_captureFrame->GetBottomMargin();
    const int activeSecond =
        m_captureFrame->GetWidth() - m_captureFrame->GetLeftMargin() - m_captureFrame->GetRightMargin();
    if (binning == 1) {
        if (firstOrigin < 0)
            firstOrigin = 0;
        else if (firstOrigin + firstExtent > activeFirst)
            firstOrigin = activeFirst - firstExtent;
        if (secondOrigin < 0)
            secondOrigin = 0;
        else if (secondOrigin + secondExtent > activeSecond)
            secondOrigin = activeSecond - secondExtent;
        // A window larger than the area starts at its edge.
        firstOrigin = std::max(firstOrigin, 0) & ~3;
        secondOrigin = std::max(secondOrigin, 0) & ~3;
    } else {
        if (firstExtent < 1 || secondExtent < 1 || firstOrigin < 0 || firstOrigin > activeFirst - 64 ||
            secondOrigin < 0 || secondOrigin > activeSecond - 64 || binning < 1)
            return false;
        firstOrigin = 0;
        secondOrigin = 0;
        firstExtent = (activeFirst - 1) / binning;
        secondExtent = (((activeSecond - 1) / binning) + 1) & ~1;
    }
    record.value26 = value26;
    record.originFirst = static_cast<std::int16_t>(firstOrigin);
    record.originSecond = static_cast<std::int16_t>(secondOrigin);
    record.extentFirst = static_cast<std::int16_t>(firstExtent);
    record.extentSecond = static_cast<std::int16_t>(secondExtent);
    record.binningFirst = record.binningSecond = static_cast<std::uint8_t>(binning);
    record.mode = type3 ? 3 : 4;

    if (m_liveVideoFlags == 0) {
        const int angle = m_hw != nullptr ? static_cast<int>(m_hw->GetOrientationAngle()) : 0;
        record.rotation = static_cast<std::int16_t>(LiveRotationFromAngle(angle));
    } else {
        record.rotation = LiveRecord(!zoom).rotation;
    }
    if (m_hw != nullptr && m_hw->GetCCDType() == 6)
        preferences->fNineLevels[2] = 500;
    record.level = static_cast<std::int16_t>((activeFirst - 2048) / 15 + preferences->fNineLevels[2]);

    StopLiveVideoForChange();
    SendLiveWindow(record);
    if (m_liveVideoFlags != 0)
        m_liveSkipFirst = 1;
    SetupLiveReadout(record);
    m_liveCurrentZoom = zoom ? 1 : 0;
    m_liveReconfigure = 0;
    return true;
}

bool CCamera::StartLiveVideo() {
    m_liveBalance = 0;
    m_liveVideoFlags = 0;
    m_liveLastFrameTime = 0;
    m_liveKept = nullptr;
    m_liveKeptBytes = 0;
    m_liveFrameCount = 0;
    m_liveThreshold = kLvThresholdStart;
    if (m_hw != nullptr && !IsOfflineMode()) {
        if (m_hw->CanControlAperture()) {
            std::uint32_t aperture = GetLiveVideoAperture();
            if (aperture == kLiveAutomaticAperture)
                aperture = kLvLiveAperture22;
            CLvControlFlag control;
            const std::int32_t storedMode = m_whiteBalanceMode;
            const bool resetMode = storedMode != 255 && storedMode != 0;
            if (resetMode)
                SetWhiteBalanceMode(0);
            m_hw->SetAperture(aperture, true);
            if (resetMode)
                m_whiteBalanceMode = storedMode;
        }
        if (m_hw->SetLiveVideo(true) == 0) {
            // The frame's buffer now holds live frames: no card slot stands behind it.
            m_frameCardValue = 0;
            m_liveVideoFlags |= kLvRunning;
            if (m_hw->GetBackType() == 1)
                m_stateFlags &= ~0x8u;
        }
    }
    return (m_liveVideoFlags & kLvRunning) != 0;
}

void CCamera::ShowLiveFrame(bool zoom, SLiveVideoWindow& record, const std::uint8_t* frame,
                            std::uint8_t* destination, int rowLength) {
    if (m_rawReadout == nullptr)
        return;
    const int binning = std::max<int>(record.binningSecond, 1);
    if (record.mode == 3) {
        // The readout reorders the frame in place.
        m_rawReadout->RenderType3Frame(destination, rowLength,
                                       reinterpret_cast<std::uint16_t*>(const_cast<std::uint8_t*>(frame)), binning);
        return;
    }
    if (record.mode != 4)
        return;
    float factor = 1.0f;
    const std::uint32_t written = m_rawReadout->RenderType4Frame(
        destination, rowLength, reinterpret_cast<const std::uint16_t*>(frame), binning, factor);
    if (!zoom) {
        const std::size_t capacity = GetImageBufferBytes();
        const std::size_t keptAt = std::size_t{record.frameBytes} * 2;
        if (written > 0 && keptAt + written <= capacity) {
            m_liveKept = m_imageBuffer + keptAt;
            std::memcpy(m_liveKept, destination, written);
            m_liveKeptBytes = written;
            m_liveKeptRowLength = rowLength;
            m_liveKeptBinning = binning;
        }
    }
    if (m_liveVideoAperture != kLiveAutomaticAperture)
        return;
    m_liveFrameCount = static_cast<std::int16_t>(std::min<int>(m_liveFrameCount + 1, kLvFrameCountLimit));
    if (factor > 1.0f)
        ++m_liveBalance;
    else if (factor < 1.0f)
        --m_liveBalance;
    if (m_liveFrameCount >= m_liveThreshold + 2 && m_liveThreshold < kLvThresholdLater)
        m_liveThreshold = kLvThresholdLater;
    if (std::abs(m_liveBalance) >= m_liveThreshold) {
        if (m_hw != nullptr)
            m_hw->ScaleAperture(factor);
        m_liveBalance = 0;
        m_liveFrameCount = 0;
    }
}

void CCamera::DrawLiveStandIn(bool zoom, std::uint8_t* destination, int rowLength) {
    if (m_liveKept != nullptr && m_rawReadout != nullptr) {
        if (!zoom) {
            const std::size_t rows = m_liveKeptRowLength > 0 ? m_liveKeptBytes / m_liveKeptRowLength : 0;
            const std::size_t copy = std::min<std::size_t>(m_liveKeptRowLength, rowLength);
            for (std::size_t y = 0; y < rows; ++y)
                std::memcpy(destination + y * rowLength, m_liveKept + y * m_liveKeptRowLength, copy);
        } else {
            std::uint64_t sums[3] = {0, 0, 0};
            m_rawReadout->RedrawStoredPicture(m_liveKept, m_liveKeptRowLength, destination, rowLength, sums);
        }
        return;
    }
    // Without a kept picture: the raw readout's grey placeholder, when its lines fit the rows.
    if (m_rawReadout != nullptr && rowLength >= std::max(m_rawReadout->GetOutputWidth(), 0) * 4)
        m_rawReadout->DrawTestPattern(destination, rowLength);
}

int CCamera::FetchLiveFrame(bool zoom, std::uint8_t* destination, int rowLength) {
    if (m_hw == nullptr)
        return -1;
    if (m_captureMode == 12)
        return -10;
    int result = 1;
    SLiveVideoWindow& record = LiveRecord(zoom);
    const bool viewChanged = (zoom ? 1 : 0) != m_liveCurrentZoom;
    if (viewChanged || m_liveReconfigure != 0) {
        StopLiveVideoForChange();
        if (viewChanged) {
            SetupLiveReadout(record);
            m_liveCurrentZoom = zoom ? 1 : 0;
            m_liveAutomatic = m_liveVideoAperture == kLiveAutomaticAperture ? 1 : 0;
        }
        SendLiveWindow(record);
        m_liveFrameCount = 0;
        m_liveBalance = 0;
        m_liveThreshold = kLvThresholdStart;
        if (viewChanged && m_liveAutomatic != 0)
            m_hw->ScaleAperture(zoom ? 0.3 : 3.0);
        if ((record.mode == 3 || record.mode == 4) && m_liveVideoFlags != 0)
            m_liveSkipFirst = 1;
        m_liveReconfigure = 0;
    }
    m_liveCurrentView = zoom ? 1 : 0;
    if (rowLength == 0)
        rowLength = m_liveRowLength[zoom ? 1 : 0];
    // A frame larger than the view's target is never converted into it.
    if (destination != nullptr && destination == m_liveTargets[zoom ? 1 : 0].pixels &&
        !LiveFrameFitsTarget(record, m_liveTargets[zoom ? 1 : 0], rowLength))
        return -1;

    if ((m_liveVideoFlags & (kLvFrameWaiting | kLvTransfer)) == 0) {
        if ((m_liveVideoFlags & kLvRunning) == 0)
            StartLiveVideo();
        if ((m_liveVideoFlags & kLvRunning) != 0 && m_hw->IsLiveFrameReady())
            m_liveVideoFlags |= kLvFrameWaiting | kLvArrived;
    }

    if ((m_liveVideoFlags & (kLvFrameWaiting | kLvTransfer)) != 0) {
        const std::uint32_t chunk = m_hw->GetMaxTransferSize();
        std::uint32_t frameBytes = record.frameBytes;
        if (record.mode != 3 && record.mode != 4 && m_rawReadout != nullptr)
            frameBytes = static_cast<std::uint32_t>(std::max(m_rawReadout->GetOutputWidth(), 0) *
                                                    std::max(m_rawReadout->GetOutputHeight(), 0));
        // Both halves must fit the image buffer, and the chunks of one frame the chunk count.
        if (chunk == 0 || frameBytes == 0 || std::size_t{frameBytes} * 2 > GetImageBufferBytes() ||
            (std::uint64_t{frameBytes} + chunk - 1) / chunk > kLvChunkMask)
            return -1;
        std::uint8_t* target = m_imageBuffer + ((m_liveVideoFlags & kLvHalf) != 0 ? frameBytes : 0);
        if (record.mode == 3 && (m_liveVideoFlags & kLvTransfer) != 0 && m_hw->PollStatus())
            return 1;
        std::uint32_t offset = 0;
        std::uint32_t count = 0;
        bool complete = false;
        if ((m_liveVideoFlags & kLvFrameWaiting) != 0) {
            m_liveVideoFlags = static_cast<std::uint16_t>((m_liveVideoFlags & ~(kLvFrameWaiting | kLvChunkMask)) |
                                                          kLvTransfer);
        } else {
            count = (m_liveVideoFlags & kLvChunkMask) + 1u;
            m_liveVideoFlags = static_cast<std::uint16_t>((m_liveVideoFlags & ~kLvChunkMask) | count);
            offset = count * chunk;
            complete = offset >= frameBytes;
        }
        if (!complete) {
            bool end = false;
            std::uint32_t length = std::min(chunk, frameBytes - offset);
            m_hw->ReadImageChunk(end, target + offset, length, count == 0, false, 0, false);
            return 1;
        }
        const std::uint8_t* received = target;
        m_liveVideoFlags = static_cast<std::uint16_t>((~m_liveVideoFlags & kLvHalf) | kLvRunning | kLvArrived);
        bool end = true;
        std::uint32_t none = 0;
        const int closing = m_hw->ReadImageChunk(end, nullptr, none, false, false, 0, false);
        if (destination != nullptr && m_liveSkipFirst == 0)
            ShowLiveFrame(zoom, record, received, destination, rowLength);
        if (m_liveSkipFirst != 0) {
            m_liveSkipFirst = 0;
        } else {
            result = 0;
        }
        m_liveLastFrameTime = GetTickCount();
        ++m_liveFrameCounter;
        if (closing >= 0 && m_hw->IsLiveFrameReady()) {
            m_liveVideoFlags =
                static_cast<std::uint16_t>((m_liveVideoFlags & 0x1700) | kLvRunning | kLvTransfer | kLvArrived);
            std::uint8_t* next = m_imageBuffer + ((m_liveVideoFlags & kLvHalf) != 0 ? frameBytes : 0);
            bool first = false;
            std::uint32_t length = std::min(chunk, frameBytes);
            m_hw->ReadImageChunk(first, next, length, true, false, 0, false);
        }
        return result;
    }
    if ((m_liveVideoFlags & (kLvRunning | kLvArrived)) == kLvRunning) {
        if (destination != nullptr)
            DrawLiveStandIn(zoom, destination, rowLength);
        return 0;
    }
    return result;
}

void CCamera::StopLiveVideo() {
    if ((m_liveVideoFlags & kLvRunning) != 0 && m_hw != nullptr && !IsOfflineMode()) {
        StopLiveVideoForChange();
        {
            CLvControlFlag control;
            m_hw->SetAperture(m_aperture, true);
            SetWhiteBalanceMode(m_whiteBalanceMode);
        }
        m_hw->SetLiveVideo(false);
        if (m_hw->GetBackType() == kBackLater && m_hw->IsLiveVideoRestricted())
            FlushAfterLiveVideo();
    }
    m_liveVideoFlags = 0;
}

void CCamera::FlushAfterLiveVideo() {
    if (m_hw == nullptr)
        return;
    // The whole closing exposure, the wait for the shot interval included, ends after the
    // limit: a back that never reports the end must not hold the UI thread.
    const std::uint32_t start = GetTickCount();
    auto timedOut = [&] { return GetTickCount() - start >= kFlushLimit; };
    while (!m_hw->IsShotIntervalElapsed() && !timedOut())
        OnIdle();
    const std::uint32_t delay = m_hw->GetShotDelay();
    m_hw->SetShotDelay(0);
    const int started = m_hw->StartCapture(0, 0, 0, 1, -1, false);
    m_hw->SetShotDelay(delay);
    if (started != 0 && started != 1)
        return;
    int pending = started == 1 ? 1 : 0;
    for (;;) {
        int percent = 0;
        if (m_hw->CheckCaptureDone(percent, pending))
            break;
        if (timedOut())
            return;
        OnIdle();
    }
    std::vector<std::uint8_t> scratch(2048 * 2);
    auto address = reinterpret_cast<std::uintptr_t>(scratch.data());
    m_hw->ReleaseShot(scratch.data() + ((2048 - address % 2048) % 2048));
}

double CCamera::GetLiveFocusValue(int first, int second) {
    const SLiveVideoWindow& record = LiveRecord(m_liveCurrentView != 0);
    if (m_rawReadout == nullptr || m_imageBuffer == nullptr)
        return 0.0;
    auto* frame = reinterpret_cast<const std::uint16_t*>(m_imageBuffer);
    if (record.mode == 3)
        return m_rawReadout->MeasureFocus(frame, second - record.originSecond, first - record.originFirst);
    if (record.mode == 4) {
        if ((m_liveVideoFlags & kLvArrived) == 0)
            return 0.0;
        return m_rawReadout->MeasureFocus(frame, second, first - record.originFirst);
    }
    return 0.5;
}

void CCamera::SetLiveWhitePoint(int y, int x) {
    if (m_rawReadout == nullptr)
        return;
    SLiveVideoWindow& record = LiveRecord(m_liveCurrentZoom != 0);
    const auto& gains = m_rawReadout->GetWhiteBalanceGains();
    for (int i = 0; i < 3; ++i)
        record.gains[i] = static_cast<float>(gains[static_cast<std::size_t>(i)]) / 256.0f;
    m_rawReadout->RequestWhiteBalance(record.gains, static_cast<std::uint16_t>(std::max(x, 0)),
                                      static_cast<std::uint16_t>(std::max(y, 0)));
}
