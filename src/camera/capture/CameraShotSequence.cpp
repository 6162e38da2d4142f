// CCamera: one shot on a tethered back. The direct sequence sets up the back's capture
// sequence, waits until the back can expose, starts the exposure, follows it (a cancel
// aborts it on the back), reads and decodes the shot header and reads the picture in chunks
// of the largest transfer through the raw shot correction into the capture frame. Every
// wait polls the camera's clock and calls OnIdle; nothing sleeps.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calibration/records/BackCalibrationFiles.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CameraShotRun.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/CaptureDataText.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/FileSpec.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "raw/corrections/ColumnCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotCalibration.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"

namespace {

// Internal statuses of the sequence.
constexpr int kShotCancelled = -6;
constexpr int kShotBadData = -2;
constexpr int kShotFailed = -1;
constexpr int kLightCheckFailed = -13;
// The first internal status of the capture error flags (bit 0); bits 1 to 3 follow.
constexpr int kFirstErrorFlagStatus = -11;
constexpr std::uint32_t kFirstShotDone = 0x40;
constexpr std::uint32_t kCaptureStarted = 0x100;
constexpr std::uint32_t kShootingBegun = 0x1000;
constexpr std::uint32_t kShotCorrectionFlags = 6144;
constexpr std::uint32_t kBlockBytes = 2048;
constexpr std::uint32_t kHeaderCapacity = 65536;
constexpr std::int32_t kShotBlackBoxBody = 250;

SShotKindSetup KindSetup(int kind, bool exposeNow) {
    switch (kind) {
    case 0: return {1, exposeNow ? 1 : 0, false};
    case 1: return {4, 4, false};
    case 2: return {16, 8, false};
    case 3: return {1, 1, false};
    case 4:
    case 5: return {1, 1, true};
    case 6: return {1, 8, false};
    default: return {0, 0, false};
    }
}

bool ShotCancelled(const CCamera::SProgressRange& range) {
    return range.progress != nullptr && range.progress->IsCancelled();
}

void ShotProgressAt(const CCamera::SProgressRange& range, std::int64_t position) {
    if (range.progress != nullptr)
        range.progress->SetPosition(static_cast<std::uint32_t>(std::max<std::int64_t>(range.base + position, 0)));
}

// Whether the clock has reached a time (wrap-around safe).
bool ClockReached(std::uint32_t now, std::uint32_t time) { return static_cast<std::int32_t>(now - time) >= 0; }

} // namespace

int CCamera::MapShotStatus(int status) {
    switch (status) {
    case 0: return 0;
    case -11: return -18;
    case -12: return -19;
    case -13: return -20;
    case -14: return -21;
    case kShotCancelled: return -2;
    default: return -1;
    }
}

int CCamera::ShotSeriesMode(int kind, int index) const {
    if (kind == 3)
        return 1;
    if (kind != 4)
        return 0;
    if (index >= 1)
        return 4;
    if (index < 0)
        return 5;
    if (m_hw != nullptr && m_hw->GetBackType() == kBackCalvex)
        return 5;
    const std::uint32_t delay = m_hw != nullptr ? m_hw->GetShotDelay() : 0;
    return delay < 1000 ? 3 : 2;
}

int CCamera::MakeShot(int kind, bool exposeNow, std::uint8_t& started, const SProgressRange& range, int index,
                      int part, int* out) {
    started = 0;
    if (out != nullptr)
        *out = 0;
    SShotRun run;
    run.kind = kind;
    run.exposeNow = exposeNow;
    run.range = range;
    run.index = index;
    run.part = part;
    run.setup = KindSetup(kind, exposeNow);
    run.series = ShotSeriesMode(kind, index);
    if (m_hw == nullptr || m_hw->IsConnected() == nullptr || run.setup.shots == 0)
        return -1;
    const int backType = m_hw->GetBackType();
    // The fixed-sensor back runs its single-shot sequence, the later backs their shot scripts.
    if (backType == kBackLeica || backType == kBackLater) {
        started = 1;
        return backType == kBackLeica ? MakeFixedSensorShot(kind, exposeNow, range)
                                      : RunShotScript(range, kind, exposeNow);
    }
    started = 1;
    const int status = RunDirectSequence(run);
    FinishShot(run, status);
    // The first test shot has nothing to be compared with.
    if (kind == 6 && status == 0 && !run.lightPassed)
        return kLightCheckFailed;
    return MapShotStatus(status);
}

int CCamera::RunDirectSequence(SShotRun& run) {
    const bool type3 = m_hw->GetBackType() == kBackCalvex;
    run.startTime = GetTickCount();
    const std::uint32_t serial = m_hw->GetSerialNumber();
    run.support.Reset("Camera::MakeShot", static_cast<std::int32_t>(serial), m_lastMemorySlot, "");
    if ((m_stateFlags & kFirstShotDone) == 0) {
        if (run.exposeNow && type3)
            m_hw->DiscardHeldShots();
        m_stateFlags |= kFirstShotDone;
    }
    if (run.setup.mode != 0) {
        const CCameraPreferences* preferences = GetCameraPreferences();
        if ((run.kind == 1 || run.kind == 6) && run.exposeNow && run.index == 0 && type3 && preferences != nullptr &&
            preferences->fUseBlackShot != 0)
            TakeBlackReference(run.range, serial, false, false);
        const int reset = m_hw->ResetCaptureSequence(run.setup.mode);
        if (reset != 0)
            return reset;
    }
    // Several exposures on the other backs are read picture by picture as they come.
    if (run.setup.shots > 1 && !type3)
        return RunPipelinedExposures(run);
    if (run.setup.shots > 1) {
        CreateCombinedFrame(run);
        run.fast = run.exposeNow && !run.setup.black && run.setup.shots > 4 && m_hw->GetFirmwareVersion() >= 141;
    }
    m_captureFlags = kCaptureStarted | kShootingBegun;
    m_correctionFlags = kShotCorrectionFlags;
    if (run.exposeNow) {
        SendBlackBoxTimes(run);
        const int ready = WaitPictureReady(run);
        if (ready != 0)
            return ready;
        const int exposed = StartFirstExposures(run);
        if (exposed != 0)
            return exposed;
    } else if (type3 && !m_hw->FindStoredShots(false)) {
        return kShotBadData;
    } else {
        run.exposuresStarted = run.setup.shots;
    }
    const int exposed = run.fast ? WaitFastSequenceEnd(run) : WaitExposureEnd(run);
    if (exposed != 0)
        return exposed;
    const int header = ReadAndDecodeShotHeader(run);
    if (header != 0)
        return header;
    // The shot's raw data go into the preferences' raw image file as they arrive, when that
    // is asked for: the stream is opened before the correction takes it.
    if (CCameraPreferences* preferences = GetCameraPreferences();
        preferences != nullptr && preferences->ShouldSaveRawImage(run.kind))
        preferences->OpenRawImageStream();
    const int prepared = PrepareShotCorrection(run);
    if (prepared != 0)
        return prepared;
    const int transferred = TransferPictures(run);
    if (transferred == 0 && run.kind == 6 && run.index >= 1 && !ShotCancelled(run.range))
        run.lightPassed = run.correction->CompareCentreBandsOfShot(run.testHalf, run.otherHalf);
    return transferred;
}

void CCamera::SendBlackBoxTimes(SShotRun& run) {
    // A calibration black shot (kind 4) is marked in the back's capture record, with whether
    // a card reader is present; every other shot clears the marks.
    CCameraHW::SBackState& marks = m_hw->State();
    marks.calibrationShot = run.kind == 4;
    marks.cardReaderPresent = run.kind == 4 && GetCardReaderRing() != nullptr;
    const bool wanted = run.kind == 0 || run.kind == 3 || run.kind == 4;
    const CCameraPreferences* preferences = GetCameraPreferences();
    if (wanted && m_bodyCode == kShotBlackBoxBody && preferences != nullptr)
        m_hw->SetBlackBoxTimes(preferences->fBlackBoxTimes);
}

int CCamera::StartFirstExposures(SShotRun& run) {
    auto accepted = [](int answer) { return answer == 0 || answer == 1; };
    run.lastExposureStart = GetTickCount();
    if (run.setup.black) {
        run.exposuresStarted = 1;
        return accepted(m_hw->StartCapture(0, 0, 0, 1, -1, false)) ? 0 : kShotFailed;
    }
    const int step = m_previewStep & 0xFFFF;
    if (run.setup.shots == 1) {
        run.exposuresStarted = 1;
        run.lastExposureStart = GetTickCount();
        return accepted(m_hw->StartCapture(1, step, 0, run.kind == 6 ? 16 : 1, -1, false)) ? 0 : kShotFailed;
    }
    if (!run.fast) {
        ShowShotProgressText(run.range, 28, 1, run.setup.shots);
        run.lastExposureStart = GetTickCount();
        if (!accepted(m_hw->StartCapture(1, step, 0, run.setup.shots, -1, false)))
            return kShotFailed;
        run.exposuresStarted = 1;
        return 0;
    }
    // The fast sixteen-shot: every position is exposed before anything is read.
    const std::int64_t span = static_cast<std::int64_t>(run.range.to) - run.range.from;
    for (int position = 0; position < run.setup.shots; ++position) {
        ShowShotProgressText(run.range, 28, position + 1, run.setup.shots);
        run.lastExposureStart = GetTickCount();
        if (!accepted(m_hw->StartCapture(1, 16, position, run.setup.shots, -1, run.series != 0)))
            return kShotFailed;
        run.exposuresStarted = position + 1;
        if (position + 1 == run.setup.shots)
            break;
        SProgressRange shotRange = run.range;
        shotRange.from = static_cast<std::int32_t>(run.range.from + span / 4 * position / run.setup.shots);
        const int done = WaitExposureEnd(run, shotRange);
        if (done != 0)
            return done;
        const int ready = WaitPictureReady(run);
        if (ready != 0)
            return ready;
    }
    return 0;
}

int CCamera::WaitFastSequenceEnd(SShotRun& run) {
    // The last exposure: at most 5000 ms until the back holds no shot in progress.
    const std::uint32_t start = GetTickCount();
    int pending = 0;
    int percent = 0;
    while (!m_hw->CheckCaptureDone(percent, pending) && !ClockReached(GetTickCount(), start + kFastSequenceSettle)) {
        if (ShotCancelled(run.range))
            return AbortExposure();
        OnIdle();
    }
    if (run.kind != 6)
        m_hw->ResetCaptureSequence(0);
    // The back's own end of the exposures, and a second more.
    const std::uint32_t end = m_hw->GetExpectedEndTime() + 1000;
    while (!ClockReached(GetTickCount(), end)) {
        if (ShotCancelled(run.range))
            return AbortExposure();
        OnIdle();
    }
    return 0;
}

int CCamera::WaitPictureReady(SShotRun& run) {
    ShotProgressAt(run.range, run.range.from);
    const std::uint32_t deadline = GetTickCount() + m_hw->GetTotalDelay(false) + kExposureGrace;
    while (!m_hw->IsPictureReady(!run.setup.black)) {
        if (ShotCancelled(run.range))
            return kShotCancelled;
        if (ClockReached(GetTickCount(), deadline))
            return kShotFailed;
        OnIdle();
    }
    return 0;
}

int CCamera::WaitExposureEnd(SShotRun& run) { return WaitExposureEnd(run, run.range); }

int CCamera::WaitExposureEnd(SShotRun& run, const SProgressRange& range) {
    (void)run;
    const std::int64_t span = static_cast<std::int64_t>(range.to) - range.from;
    int pending = 0;
    int percent = 0;
    while (!m_hw->CheckCaptureDone(percent, pending)) {
        ShotProgressAt(range, range.from + span / 5 * std::clamp(percent, 0, 100) / 100);
        if (ShotCancelled(range)) {
            AbortExposure();
            return kShotCancelled;
        }
        if (ClockReached(GetTickCount(), m_hw->GetExpectedEndTime() + kExposureGrace))
            return kShotFailed;
        OnIdle();
    }
    return 0;
}

int CCamera::AbortExposure() {
    m_hw->FreeHeldSlots(true);
    const std::uint32_t start = GetTickCount();
    // The back has been told to stop; a program that waits to end does not wait for it to
    // settle.
    while (m_hw->FreeHeldSlots(false) == 1 && !ClockReached(GetTickCount(), start + kAbortPollLimit) &&
           !IsExitWaiting())
        OnIdle();
    return kShotCancelled;
}

int CCamera::ReadAndDecodeShotHeader(SShotRun& run) {
    std::vector<std::uint8_t> header(kHeaderCapacity);
    if (m_hw->ReadShotHeader(header.data(), kHeaderCapacity, false, false, true, nullptr) != 0)
        return kShotBadData;
    auto record = std::make_unique<CK40_ImageCaptureData>();
    if (!record->DecodeImageCaptureData(header.data(), header.size(), true))
        return kShotBadData;
    m_shotRecord = std::move(record);
    // The decoded record as text beside the raw image file, when the raw data are kept.
    if (const CCameraPreferences* preferences = GetCameraPreferences();
        preferences != nullptr && preferences->ShouldSaveRawImage(run.kind)) {
        const std::string name = preferences->fRawImageFile.GetName();
        if (name.size() >= 3) {
            CFileSpec text = preferences->fRawImageFile;
            text.SetName(name.substr(0, name.size() - 3) + "txt");
            WriteCaptureDataText(text, *m_shotRecord);
        }
    }
    const std::uint32_t shotDelay = m_hw->GetShotDelay();
    m_postShotDelay = m_shotRecord->m_exposureTime > shotDelay ? m_shotRecord->m_exposureTime - shotDelay : 0;
    const std::uint32_t flags = static_cast<std::uint32_t>(m_shotRecord->m_errorCode) & 0xF;
    if (flags != 0) {
        if (!run.exposeNow)
            m_hw->ReleaseShot(nullptr);
        int bit = 0;
        while ((flags & (1u << bit)) == 0)
            ++bit;
        return kFirstErrorFlagStatus - bit;
    }
    if (m_shotRecord->m_shutterRational != 0)
        m_exposureTime = m_shotRecord->m_shutterRational;
    if (m_shotRecord->m_apertureRational != 0)
        m_aperture = m_shotRecord->m_apertureRational;
    // The picture is the header's width x height samples, at most half the back's picture.
    const std::uint64_t pixels = std::min<std::uint64_t>(
        std::uint64_t{m_shotRecord->m_width} * m_shotRecord->m_height, m_hw->GetPictureSize() / 2);
    run.pictureBlocks = (pixels * 2 + kBlockBytes - 1) / kBlockBytes;
    return run.pictureBlocks == 0 ? kShotBadData : 0;
}

int CCamera::PrepareShotCorrection(SShotRun& run) {
    if (m_captureFrame == nullptr)
        return kShotBadData;
    std::uint16_t* pixels = m_captureFrame->GetBuffer(CCaptureFrame::eRawFrame, 0);
    if (pixels == nullptr)
        return kShotBadData;
    run.correction = std::make_unique<CRawShotCorrection>();
    // A short sensor reads out a crop of the full sensor: its stream skips more lines after
    // the top rows and its rows map onto the calibration's lower rows.
    run.correction->Init(nullptr, m_hw->IsShortSensor());
    run.correction->SetSupportRecord(&run.support);
    run.correction->SetMultiShot(run.setup.shots > 1);
    m_shotCorrection = run.correction.get();
    AttachFrameCalibration(*run.correction);
    // A multi-shot corrects its columns against the band of the black reference it uses.
    if (const CCameraPreferences* preferences = GetCameraPreferences();
        (run.kind == 1 || run.kind == 2) && preferences != nullptr && preferences->fUseBlackShot != 0 &&
        m_blackReference.HasFrame())
        StorePreImageBand(run.correction.get());
    run.support.SetCapture(m_shotRecord.get());
    // The correction works on its own copy of the record, whose geometry it rewrites to the
    // frame's; the decoded header stays as the back sent it.
    std::size_t capacity =
        static_cast<std::size_t>(m_captureFrame->GetWidth()) * static_cast<std::size_t>(m_captureFrame->GetHeight());
    if (run.kind == 6) {
        // Test shots keep their centre bands in two alternate band buffers of frame size, so
        // that the correction's bounds hold for the whole shot.
        for (std::vector<std::uint16_t>& band : m_testShotBands)
            if (band.size() != capacity)
                band.assign(capacity, 0);
        run.testHalf = m_testShotBands[static_cast<std::size_t>(run.index & 1)].data();
        run.otherHalf = m_testShotBands[static_cast<std::size_t>((run.index & 1) ^ 1)].data();
        pixels = run.testHalf;
    } else {
        for (std::vector<std::uint16_t>& band : m_testShotBands)
            std::vector<std::uint16_t>().swap(band);
    }
    m_shotRecord->m_imageBuffer = pixels;
    auto* shot = new CK40_ImageCaptureData(*m_shotRecord);
    m_correctionShot.reset(shot);
    if (!run.correction->PrepareShot(shot, capacity))
        return kShotBadData;
    StartShotPreview(*run.correction, run.kind);
    // The shot's ISO step, from the frame's green ISO gain over the preferences' factor.
    const CCameraPreferences* preferences = GetCameraPreferences();
    m_isoStep = ComputeISOStep(m_captureFrame->GetISOGains()[1], preferences != nullptr ? preferences->fISOFactors[1] : 1.0);
    run.correction->SetISOStep(m_isoStep);
    return 0;
}

void CCamera::AttachFrameCalibration(CRawShotCorrection& correction) {
    if (m_captureFrame == nullptr)
        return;
    correction.SetColumnCorrection(&m_captureFrame->GetColumnCorrection());
    correction.SetPerPixelBlackRows(m_captureFrame->GetBuffer(CCaptureFrame::eDarkFrame, 0),
                                    static_cast<std::size_t>(m_captureFrame->GetWidth()) *
                                        static_cast<std::size_t>(m_captureFrame->GetHeight()),
                                    m_captureFrame->GetBlackDescriptor().loaded);
}

void CCamera::ReadStoredShotRecord(std::uint32_t fileId) {
    // The stored shot's record as the back keeps it, with room for its preview.
    const CCameraHW::SDeviceIdentity& device = m_hw->DeviceIdentity();
    std::vector<std::uint8_t> buffer(std::max<std::size_t>({device.headerSize, device.previewSize, 2048}));
    CK40_ImageCaptureData record;
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    std::uint32_t found = 0;
    if (m_hw->ReadStoredShot(record, size, buffer.data(), true, fileId, found) == 0)
        m_captureFrame->AssignCaptureRecord(record);
}

void CCamera::ReloadFrameCalibration() {
    const std::uint32_t serial = m_hw->GetSerialNumber();
    const int kind = serial != 0 && serial == m_customSerial ? backfiles::kCustom : backfiles::kCalibration;
    bool created = false;
    CStream* calibration = OpenBackFile(kind, created, true, serial);
    CStream* black = OpenBackFile(backfiles::kBlack, created, true, serial);
    LoadShotCalibration(calibration, *m_captureFrame, black, kind, nullptr);
    for (CStream* stream : {calibration, black})
        if (stream != nullptr)
            ReleaseStream(stream);
}

void CCamera::FinishShot(SShotRun& run, int status) {
    m_lastShotDuration = GetTickCount() - run.startTime;
    const bool type3 = m_hw->GetBackType() == kBackCalvex;
    if (m_shotRecord != nullptr && m_captureFrame != nullptr && status == 0)
        m_lastMemorySlot = static_cast<std::int32_t>(m_hw->GetCurrentShotId());
    // The fast sixteen-shot's pictures are released once read.
    if (run.fast)
        m_hw->DeleteShotFiles();
    if (status == 0 && run.kind != 6 && run.series != 5 && m_captureFrame != nullptr)
        m_frameCardValue = type3 ? run.firstFileId : 0;
    if (!run.exposeNow && type3) {
        if (status == kShotCancelled)
            m_hw->FreeHeldSlots(true);
        else if (status != 0)
            m_hw->ReleaseShot(nullptr);
        else if (m_captureFrame != nullptr)
            ReadStoredShotRecord(run.firstFileId);
    }
    if (run.kind >= 0 && run.kind <= 2)
        m_supportHistory.Add(run.support);
    if (status == 0)
        DeliverShotPreview(run.correction.get());
    else
        std::vector<std::uint16_t>().swap(m_shotPreview);
    // The columns found in the shot are looked for again in the black frame; the frame's
    // calibration state is kept for the back.
    if (status == 0 && run.correction != nullptr)
        RecheckDetectedColumns(m_hw->GetSerialNumber(), run.support);
    if (CCameraPreferences* preferences = GetCameraPreferences(); preferences != nullptr) {
        if (run.correction != nullptr && preferences->ShouldSaveBlackShot(run.kind))
            run.correction->WriteBlackFrame(preferences->fBlackShotFile);
        // A shot cut off leaves no raw image file under its name.
        if (preferences->ShouldSaveRawImage(run.kind))
            preferences->CloseRawImageStream(status == 0);
    }
    // A multi-shot changed the frame's calibration plane by plane: the frame takes it afresh
    // from the back's calibration and black files.
    if (run.correction != nullptr && run.setup.shots > 1 && m_captureFrame != nullptr)
        ReloadFrameCalibration();
    if (run.correction != nullptr) {
        m_noiseLevel = static_cast<std::int32_t>(std::lround(std::sqrt(std::max(0.0, static_cast<double>(run.correction->GetNoiseLevel())))));
        run.correction->Free();
        run.correction.reset();
    }
    m_shotCorrection = nullptr;
    m_correctionShot.reset();
    if (m_captureFrame != nullptr)
        m_captureFrame->SetMultiShotComposite(nullptr);
    if (run.kind != 6 && run.setup.mode != 0)
        m_hw->ResetCaptureSequence(0);
}
