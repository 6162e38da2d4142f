// CCamera::PrepareCalibrationShot: the reference shots the calibration mode of the camera
// preferences asks for before a capture: the station black file of the calibration station
// (taken, or exposed and written), the station calibration, and the black references.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "core/DateTime.h"
#include "core/Stream.h"
#include "raw/develop/CaptureFrame.h"
#include "settings/CameraPreferences.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr std::int32_t kCalShotBuffersStale = 12;
constexpr std::int32_t kCalShotBlackFirst = 2;
constexpr std::int32_t kCalShotNoBack = 8;
constexpr std::uint32_t kCalShotStationBlack = 0x4;
constexpr std::uint32_t kCalShotBlackValid = 0x8;
constexpr std::uint32_t kCalShotPrepared = 0x10;
constexpr std::uint32_t kCalShotBudget = 1000;
// Shot delays of the three black references of calibration mode 10.
constexpr std::uint32_t kCalShotDelays[3] = {0, 10000, 0};
// The long black exposure of the calibration station.
constexpr std::uint32_t kStationBlackDelay = 15000;
// The station black file's frame is written in this many pieces.
constexpr std::uint64_t kStationBlackPieces = 5;

bool CalShotCancelled(CProgress* progress) { return progress != nullptr && progress->IsCancelled(); }

void CalShotProgressAt(CProgress* progress, std::uint32_t position) {
    if (progress != nullptr)
        progress->SetPosition(position);
}

void BeginCalShotProgress(CProgress* progress) {
    if (progress == nullptr)
        return;
    CMessageFactory* factory = GetMessageFactory();
    const std::string text = factory != nullptr ? factory->GetMessage(1, 38) : std::string();
    progress->Begin(kCalShotBudget, text.c_str());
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

    // The station black file of this back, of the kind the calibration mode uses.
    CStream* stationBlack = nullptr;
    if (m_captureMode == kCalShotBlackFirst && (calibrationMode == 1 || calibrationMode == 4) && connected &&
        m_captureFrame != nullptr) {
        bool created = false;
        stationBlack = OpenBackFile(backfiles::kStationBlack, created, true);
    }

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
        // References broken off by a cancel are no black reference.
        if (CalShotCancelled(progress))
            m_stateFlags &= ~kCalShotBlackValid;
        else
            m_stateFlags |= kCalShotBlackValid;
        m_exposureValue = exposure;
        m_hw->WriteCaptureSettings();
        m_busy = 0;
        return;
    }

    if (calibrationMode == 4 && (m_stateFlags & kCalShotPrepared) != 0 && connected && m_captureFrame != nullptr)
        PrepareStationCalibration(progress, stationBlack);

    BeginCalShotProgress(progress);
    if ((stationBlack != nullptr || calibrationMode == 2 || calibrationMode == 3) && connected) {
        ReadStationBlackExposure(progress, stationBlack, calibrationMode);
        if (stationBlack != nullptr)
            ReleaseStream(stationBlack);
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

void CCamera::PrepareStationCalibration(CProgress* progress, CStream* stationBlack) {
    // The station calibration when the frame can take it, else the pixel map's header.
    bool created = false;
    bool stationTaken = false;
    if (CStream* station = OpenBackFile(backfiles::kStationCalibration, created, true)) {
        std::array<std::uint8_t, backfiles::kStationHeaderSize> header{};
        station->Seek(0);
        station->Read(header.data(), static_cast<int>(header.size()));
        if (backfiles::IsFrameStationCalibration(header.data(), header.size()))
            stationTaken = m_captureFrame->LoadStationCalibration(station);
        ReleaseStream(station);
    }
    if (!stationTaken) {
        if (CStream* pixelMap = OpenBackFile(backfiles::kPixelMap, created, true)) {
            std::array<std::uint8_t, backfiles::kStationHeaderSize> header{};
            pixelMap->Seek(0);
            pixelMap->Read(header.data(), static_cast<int>(header.size()));
            ReleaseStream(pixelMap);
        }
    }

    bool cancelled = false;
    if (stationBlack != nullptr) {
        m_captureFrame->LoadStationBlack(stationBlack);
        m_stateFlags |= kCalShotStationBlack;
        // The back's capture record: a card reader present and the calibration running.
        CCameraHW::SBackState& marks = m_hw->State();
        marks.cardReaderPresent = true;
        marks.calibrationShot = true;
        marks.captureState = 0;
    } else {
        BeginCalShotProgress(progress);
        SProgressRange range;
        range.progress = progress;
        range.to = static_cast<std::int32_t>(kCalShotBudget);
        std::uint8_t started = 0;
        const std::uint32_t exposure = m_exposureValue;
        m_exposureValue = 0;
        m_hw->WriteCaptureSettings();
        // The long black exposure becomes the frame's black.
        CalShotProgressAt(progress, 400);
        m_hw->SetShotDelay(kStationBlackDelay);
        const bool longTaken = MakeShot(4, true, started, range, -1, 0) == 0;
        cancelled = CalShotCancelled(progress);
        if (!cancelled && longTaken) {
            m_captureFrame->EvaluateStationBlack(4, static_cast<std::uint16_t>(kStationBlackDelay));
            CalShotProgressAt(progress, 450);
        }
        CalShotProgressAt(progress, 700);
        m_hw->SetShotDelay(0);
        if (!cancelled) {
            const bool pairTaken = MakeShot(4, true, started, range, -2, 0) == 0;
            cancelled = CalShotCancelled(progress);
            if (!cancelled && longTaken && pairTaken)
                m_captureFrame->EvaluateStationBlackPair();
        }
        CalShotProgressAt(progress, 900);
        m_hw->SetShotDelay(0);
        if (!cancelled) {
            MakeShot(5, true, started, range, 0, 0);
            cancelled = CalShotCancelled(progress);
        }
        m_exposureValue = exposure;
        m_hw->WriteCaptureSettings();
        if (!cancelled && longTaken && WriteStationBlack()) {
            CalShotProgressAt(progress, kCalShotBudget);
            if (CStream* written = OpenBackFile(backfiles::kStationBlack, created, true)) {
                if (m_captureFrame->LoadStationBlack(written))
                    m_stateFlags |= kCalShotStationBlack;
                ReleaseStream(written);
            }
        }
    }
    if (!cancelled)
        RecordBlackShotTemperature();
    else
        m_stateFlags &= ~kCalShotBlackValid;
    if ((m_stateFlags & kCalShotPrepared) != 0)
        m_captureFrame->FinishStationData();
}

bool CCamera::WriteStationBlack() {
    if (m_hw == nullptr || m_captureFrame == nullptr)
        return false;
    const std::uint16_t* dark = m_captureFrame->GetBuffer(CCaptureFrame::eDarkFrame, 0);
    const auto width = static_cast<std::uint32_t>(m_captureFrame->GetWidth());
    const auto height = static_cast<std::uint32_t>(m_captureFrame->GetHeight());
    const std::uint64_t samples = std::uint64_t{width} * height;
    if (dark == nullptr || samples == 0)
        return false;
    const SShotBlackDescriptor& descriptor = m_captureFrame->GetBlackDescriptor();
    backfiles::SStationBlackHeader header;
    header.kind = backfiles::kStationBlackKind;
    CDateTime date;
    if (m_hw->GetBackDateTime(date) != 0)
        date = CDateTime::Now();
    header.year = static_cast<std::uint16_t>(date.GetYear());
    header.monthToSecond = {date.GetMonth(), date.GetDay(), date.GetHour(), date.GetMinute(), date.GetSecond()};
    header.width = width;
    header.height = height;
    header.top = static_cast<std::uint32_t>(m_captureFrame->GetTopMargin());
    header.left = static_cast<std::uint32_t>(m_captureFrame->GetLeftMargin());
    header.bottom = static_cast<std::uint32_t>(m_captureFrame->GetBottomMargin());
    header.right = static_cast<std::uint32_t>(m_captureFrame->GetRightMargin());
    const std::uint32_t serial = m_hw->GetSerialNumber();
    header.backSerial = serial;
    header.sensorSerial = m_hw->GetCCDSerialNumber();
    header.blackLevel = descriptor.level;
    header.shotDelay = static_cast<std::uint16_t>(kStationBlackDelay);
    header.statistics = descriptor.statistics;
    for (std::size_t i = 0; i < std::min<std::size_t>(descriptor.entryCount, SShotBlackDescriptor::kMaxEntries); ++i)
        header.entries.push_back(descriptor.entries[i]);
    const auto head = backfiles::BuildStationBlackHeader(header);
    const std::uint64_t total = backfiles::kStationBlackHeaderSize + 2 * samples;
    if (total > 0x7FFFFFFF)
        return false;
    CStream* stream = CreateBackFile(backfiles::kStationBlack, serial);
    if (stream == nullptr)
        return false;
    bool written = false;
    try {
        stream->Write(head.data(), static_cast<int>(head.size()));
        // The samples little-endian, in five pieces (the last takes what the division left).
        const std::uint64_t piece = samples / kStationBlackPieces;
        std::vector<std::uint16_t> swapped;
        for (std::uint64_t i = 0; i < kStationBlackPieces; ++i) {
            const std::uint64_t first = i * piece;
            const std::uint64_t count = i + 1 == kStationBlackPieces ? samples - first : piece;
            const std::uint16_t* source = dark + first;
            if constexpr (std::endian::native == std::endian::big) {
                swapped.assign(source, source + count);
                for (std::uint16_t& value : swapped)
                    value = static_cast<std::uint16_t>((value >> 8) | (value << 8));
                source = swapped.data();
            }
            if (count > 0)
                stream->Write(source, static_cast<int>(2 * count));
        }
        stream->Flush();
        written = stream->GetLength() == static_cast<int>(total);
    } catch (const std::exception&) {
        written = false;
    }
    ReleaseStream(stream);
    if (!written) {
        // A station black that is not whole is none: nothing is left behind.
        std::error_code error;
        std::filesystem::remove(BackFilePath(backfiles::kStationBlack, serial), error);
    }
    return written;
}

void CCamera::ReadStationBlackExposure(CProgress* progress, CStream* stationBlack, int calibrationMode) {
    CalShotProgressAt(progress, 100);
    if (stationBlack != nullptr && m_captureFrame != nullptr)
        m_captureFrame->LoadStationBlack(stationBlack);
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
        } else {
            m_captureFrame->GetBlackDescriptor().calibrationMode = calibrationMode;
        }
        CalShotProgressAt(progress, 800);
    }
    CalShotProgressAt(progress, kCalShotBudget);
    m_hw->ResetCaptureSequence(0);
    m_exposureValue = exposure;
    m_hw->WriteCaptureSettings();
    RecordBlackShotTemperature();
}
