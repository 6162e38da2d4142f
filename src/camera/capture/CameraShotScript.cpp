// CCamera::RunShotScript: the shots of a type-7 back as a short script of step letters. Each
// letter exposes (or, for "R", waits for a picture the back stores), then reads the shot
// header and the picture into the capture frame; the test exposures ("P") compare the middle
// third of each picture with the one before, and once the light held still the remaining
// tests are skipped. The four- and sixteen-shot planes go into the frame's combined frame.
// Every wait polls the camera's clock and calls OnIdle; nothing sleeps.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/Camera.h"

#include "camera/storage/CalibrationRecord.h"
#include "camera/capture/CameraShotPlacement.h"
#include "camera/capture/CameraShotRun.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/RawShotCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotPlacement.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"

namespace {

constexpr int kScriptFailed = -1;
constexpr int kScriptCancelled = -2;
constexpr int kScriptUnsupported = -4;
constexpr int kScriptNoPicture = -21;
constexpr std::int32_t kScriptBlackBoxBody = 250;
constexpr const char* kHeaderDumpName = "BayerDump.dng";
constexpr std::uint32_t kStoredPicturePoll = 100;
constexpr std::uint32_t kStreamingReadyLimit = 40000;
constexpr std::uint32_t kScriptCaptureStarted = 0x100;
constexpr std::uint32_t kScriptShootingBegun = 0x1000;
// Progress texts of the catalogue section CameraProgress.
constexpr int kTextSingle = 18;
constexpr int kTextFourShot = 19;
constexpr int kTextSixteenShot = 20;
constexpr int kTextCameraTriggered = 24;
constexpr int kTextStoredPictures = 25;
constexpr int kTextTest = 27;
constexpr int kTextExposure = 28;
// The light check's limits: strict for the first five tests.
constexpr int kStrictLightTests = 5;

bool ScriptCancelled(const CCamera::SProgressRange& range) {
    return range.progress != nullptr && range.progress->IsCancelled();
}

void ScriptProgressAt(const CCamera::SProgressRange& range, std::int64_t position) {
    if (range.progress != nullptr)
        range.progress->SetPosition(static_cast<std::uint32_t>(std::max<std::int64_t>(range.base + position, 0)));
}

bool ScriptClockReached(std::uint32_t now, std::uint32_t time) { return static_cast<std::int32_t>(now - time) >= 0; }

bool IsExposureLetter(char letter) {
    return letter == '1' || letter == 'P' || letter == 'B' || letter == 'A' || letter == 'M';
}

// The red, green and blue means of a picture of width x height in the frame's raw frame.
void MeasureScriptPlane(const CCaptureFrame& frame, std::int32_t width, std::int32_t height, std::int32_t* means) {
    std::array<double, 3> sums{};
    std::array<double, 3> counts{};
    for (std::int32_t row = 0; row < height; ++row) {
        const std::uint16_t* samples = frame.GetBuffer(CCaptureFrame::eRawFrame, row);
        if (samples == nullptr)
            return;
        for (std::int32_t column = 0; column < width; ++column) {
            const int channel = (row & 1) + (column & 1);
            sums[static_cast<std::size_t>(channel)] += samples[column];
            counts[static_cast<std::size_t>(channel)] += 1;
        }
    }
    for (std::size_t channel = 0; channel < 3; ++channel)
        means[channel] = counts[channel] > 0 ? static_cast<std::int32_t>(sums[channel] / counts[channel]) : 0;
}

} // namespace

std::vector<std::uint16_t> CCamera::StepPictureSamples(std::int32_t width, std::int32_t height) const {
    std::vector<std::uint16_t> samples;
    if (m_captureFrame == nullptr || width <= 0 || height <= 0 || width > m_captureFrame->GetWidth() ||
        height > m_captureFrame->GetHeight())
        return samples;
    samples.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::int32_t row = 0; row < height; ++row) {
        const std::uint16_t* from = m_captureFrame->GetBuffer(CCaptureFrame::eRawFrame, row);
        if (from == nullptr)
            return {};
        std::copy_n(from, width, samples.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width));
    }
    return samples;
}

void CCamera::SetStepPictureSamples(const std::vector<std::uint16_t>& samples, std::int32_t width,
                                    std::int32_t height) {
    if (m_captureFrame == nullptr || samples.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return;
    for (std::int32_t row = 0; row < height; ++row)
        if (std::uint16_t* to = m_captureFrame->GetBuffer(CCaptureFrame::eRawFrame, row))
            std::copy_n(samples.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width), width, to);
}

struct CCamera::SScriptRun {
    SProgressRange range;
    int kind = 0;
    bool exposeNow = true;
    bool cameraTriggered = false;
    std::string script;
    int sequence = 1;
    int shots = 1;
    CRawShotCorrection* calibration = nullptr;
    // A program-triggered single shot in full-raw mode keeps its header as read.
    bool headerDump = false;
    // The progress: where the next step starts and each step's share.
    std::int64_t position = 0;
    std::int64_t stepShare = 0;
    int tests = 0;
    int planes = 0;
    bool firstStep = true;
    // The next "M" was already started while the plane before it was received.
    bool nextStarted = false;
    std::uint32_t lastStepTime = 0;
    std::uint32_t testTimes[2] = {0, 0};
    // The middle third of the last two test pictures, by the parity of the test number.
    std::array<std::vector<std::uint16_t>, 2> bands;
    std::int32_t bandWidth = 0;
    std::int32_t bandHeight = 0;
    // The back's piezo pattern of the combined frame, set again once the frame has its image
    // (taking the image may rebuild its default sequence).
    bool pattern = false;
    std::array<std::int8_t, 16> patternColumns{};
    std::array<std::int8_t, 16> patternRows{};
    // The size of the last step picture in the capture frame.
    std::int32_t pictureWidth = 0;
    std::int32_t pictureHeight = 0;
};

const char* CCamera::ShotScriptFor(int kind, bool exposeNow) {
    if (kind == 0 && !exposeNow)
        return "R";
    if (kind == 1)
        return "PBARRRE";
    if (kind == 2)
        return "PPPPPBMMMMMMMMMMMMMMMME";
    return "1";
}

int CCamera::RunShotScript(const SProgressRange& range, int kind, bool exposeNow) {
    if (kind < 0 || kind > 2)
        return kScriptUnsupported;
    if (m_hw == nullptr || m_hw->IsConnected() == nullptr)
        return kScriptFailed;
    if ((kind == 1 || kind == 2) && !m_hw->SupportsMultiShot())
        return kScriptUnsupported;
    SScriptRun run;
    run.range = range;
    run.kind = kind;
    run.exposeNow = exposeNow;
    run.cameraTriggered = kind == 0 && !exposeNow;
    run.script = ShotScriptFor(kind, exposeNow);
    run.shots = kind == 2 ? 16 : kind == 1 ? 4 : 1;
    const bool fullRaw = NeedsFullRawBuffers();
    const int sensor = m_hw->GetCCDType();
    if (m_rawShotCorrection != nullptr && (!fullRaw || sensor == 8 || sensor == 9) &&
        m_rawShotCorrection->HasValidCalibration())
        run.calibration = m_rawShotCorrection.get();
    run.sequence = exposeNow && kind == 0 && fullRaw ? 2 : run.calibration != nullptr ? 6 : 1;
    run.headerDump = exposeNow && kind == 0 && fullRaw;
    if (run.cameraTriggered) {
        run.sequence = 5;
        const int stored = (m_cardReaderRing != nullptr ? CountWaitingRingEntries() : 0) + m_hw->CountStoredShots(false);
        ShowShotProgressText(range, stored >= 2 ? kTextStoredPictures : kTextCameraTriggered, stored, 0);
    } else {
        ShowShotProgressText(range, kind == 1 ? kTextFourShot : kind == 2 ? kTextSixteenShot : kTextSingle, 0, 0);
    }
    if ((kind == 1 || kind == 2) && m_captureFrame != nullptr) {
        // The buffer the frame's plane count selects (a streaming sixteen-shot comes here
        // without one): a single-shot buffer left over is too small for the combined frame.
        AllocateImageBuffer();
        // The combined frame gets the camera's image buffer with the first step picture.
        m_captureFrame->SetMultiShotComposite(std::make_unique<CMultiShotComposite>(kind == 1 ? 1 : 2, true, false));
        CMultiShotComposite* composite = m_captureFrame->GetMultiShotComposite();
        if (m_hw->GetSixteenShotPattern(run.patternColumns, run.patternRows)) {
            run.pattern = true;
            composite->SetShotPositions(run.patternColumns.data(), run.patternRows.data(), 16);
        }
    }
    m_captureFlags = kScriptCaptureStarted | kScriptShootingBegun;
    run.position = range.from;
    run.stepShare = (std::int64_t{range.to} - range.from) / static_cast<std::int64_t>(run.script.size());
    run.lastStepTime = GetTickCount();
    const std::uint32_t startTime = run.lastStepTime;
    int status = 0;
    for (std::size_t step = 0; step < run.script.size() && run.script[step] != 'E' && status == 0; ++step)
        status = RunScriptStep(run, step);
    m_lastShotDuration = GetTickCount() - startTime;
    if (m_captureFrame != nullptr)
        m_captureFrame->SetMultiShotComposite(nullptr);
    // The black exposure served this script only.
    if (run.calibration != nullptr && run.calibration->GetCalibrationRecord() != nullptr)
        SetBlackFrame(run.calibration->GetCalibrationRecord(), nullptr, 0, 0, 0);
    if (status == 0)
        ScriptProgressAt(range, range.to);
    else
        m_hw->ResetCaptureSequence(0); // a failed or cancelled script leaves the back idle
    return status;
}

int CCamera::RunScriptStep(SScriptRun& run, std::size_t step) {
    const char letter = run.script[step];
    const int position = static_cast<int>(
        std::count_if(run.script.begin(), run.script.begin() + static_cast<std::ptrdiff_t>(step),
                      [](char c) { return c == 'A' || c == 'M' || c == 'R'; }));
    if (IsExposureLetter(letter)) {
        if (run.nextStarted) {
            run.nextStarted = false;
        } else {
            const int started = StartScriptExposure(run, letter, position);
            if (started != 0)
                return started;
        }
    }
    if (letter == 'A' || letter == 'M' || letter == 'R')
        ShowShotProgressText(run.range, kTextExposure, position + 1, run.kind == 2 ? 16 : 4);
    const int waited = WaitScriptPicture(run, letter);
    if (waited != 0)
        return waited;
    const int read = ReadScriptPicture(run, letter, run.firstStep);
    run.firstStep = false;
    run.lastStepTime = GetTickCount();
    if (read != 0)
        return read;
    run.position += run.stepShare;

    if (letter == 'P') {
        ++run.tests;
        run.testTimes[0] = run.testTimes[1];
        run.testTimes[1] = run.lastStepTime;
        const std::size_t half = static_cast<std::size_t>(run.tests & 1);
        if (run.tests >= 3 &&
            CRawShotCorrection::CompareCentreBands(run.bands[half].data(), run.bands[half ^ 1].data(), run.bandWidth, 0,
                                                   run.bandHeight, run.bandWidth, run.tests <= kStrictLightTests)) {
            // The light held still: the remaining tests are skipped and the rest of the
            // range is shared by the steps that remain.
            std::string rest = run.script.substr(step + 1);
            rest.erase(std::remove(rest.begin(), rest.end(), 'P'), rest.end());
            run.script = run.script.substr(0, step + 1) + rest;
            if (!rest.empty())
                run.stepShare = (std::int64_t{run.range.to} - run.position) / static_cast<std::int64_t>(rest.size());
        }
    } else if (letter == 'B') {
        // The black exposure goes to the calibration record with the test exposure's value.
        if (CalibrationRecord* record = run.calibration != nullptr ? run.calibration->GetCalibrationRecord() : nullptr;
            record != nullptr && m_captureFrame != nullptr) {
            const std::vector<std::uint16_t> black = StepPictureSamples(run.pictureWidth, run.pictureHeight);
            SetBlackFrame(record, black.empty() ? nullptr : black.data(), run.pictureWidth, run.pictureHeight,
                          m_lastTestDelay);
        }
    } else if (letter == 'A' || letter == 'M' || letter == 'R' || letter == '1') {
        CalibrationRecord* record = run.calibration != nullptr ? run.calibration->GetCalibrationRecord() : nullptr;
        if (record != nullptr && letter != '1' && m_captureFrame != nullptr) {
            // The plane loses the black exposure's pattern, and a record with a cast section
            // takes the frame's white balance once a test exposure has given its value.
            std::vector<std::uint16_t> plane = StepPictureSamples(run.pictureWidth, run.pictureHeight);
            if (SubtractScriptBlackFrame(*record, plane.data(), run.pictureWidth, run.pictureHeight, m_lastTestDelay))
                SetStepPictureSamples(plane, run.pictureWidth, run.pictureHeight);
            if (record->castGain.has_value() && m_lastTestDelay != 0)
                run.calibration->SetWhiteBalance(m_captureFrame->GetNeutralGains());
        }
        CMultiShotComposite* composite =
            m_captureFrame != nullptr ? m_captureFrame->GetMultiShotComposite() : nullptr;
        if (composite != nullptr && letter != '1') {
            std::int32_t* means = run.planes < 16 ? m_captureFrame->GetShotSums(run.planes) : nullptr;
            std::array<std::int32_t, 3> measured{};
            MeasureScriptPlane(*m_captureFrame, m_captureFrame->GetWidth(), m_captureFrame->GetHeight(),
                               means != nullptr ? means : measured.data());
            PlaceShot(*composite, *m_captureFrame, means != nullptr ? means : measured.data(), nullptr,
                      kCameraShotPlacementMode, this);
        }
        ++run.planes;
        // Streaming sixteen-shots start the next exposure as soon as a plane has arrived.
        if (letter == 'M' && m_sixteenShotStreaming && step + 1 < run.script.size() && run.script[step + 1] == 'M') {
            ShowShotProgressText(run.range, kTextExposure, position + 2, 16);
            const int started = m_hw->StartCapture(run.sequence, m_previewStep & 0xFFFF, position + 1, 16, -1, true);
            if (started == 0 || started == 1) {
                m_hw->WaitReady(kStreamingReadyLimit);
                run.nextStarted = true;
            }
        }
    }
    return 0;
}

int CCamera::StartScriptExposure(SScriptRun& run, char letter, int position) {
    const std::uint32_t waitStart = GetTickCount();
    ScriptProgressAt(run.range, run.position);
    while (!m_hw->IsPictureReady(true)) {
        if (ScriptCancelled(run.range))
            return kScriptCancelled;
        if (ScriptClockReached(GetTickCount(), waitStart + m_hw->GetTotalDelay(false) + kExposureGrace))
            return kScriptFailed;
        OnIdle();
    }
    const int preview = m_previewStep & 0xFFFF;
    const int count = run.kind == 2 ? 16 : 4;
    int started = kScriptFailed;
    switch (letter) {
    case '1': {
        const CCameraPreferences* preferences = GetCameraPreferences();
        if (m_bodyCode == kScriptBlackBoxBody && preferences != nullptr)
            m_hw->SetBlackBoxTimes(preferences->fBlackBoxTimes);
        started = m_hw->StartCapture(run.sequence, 0, 0, 1, -1, false);
        break;
    }
    case 'P':
        ShowShotProgressText(run.range, kTextTest, run.tests + 1, 0);
        started = m_hw->StartCapture(run.sequence, preview, 0, count, -1, false);
        break;
    case 'B': {
        const std::uint32_t previous = m_hw->GetShotDelay();
        m_hw->SetShotDelay(m_lastTestDelay);
        started = m_hw->StartCapture(0, 10000, 0, 1, -1, false);
        m_hw->SetShotDelay(previous);
        break;
    }
    case 'A': {
        // The interval the back keeps between its exposures: the time between the last two
        // tests, else the time since the step before.
        const std::uint32_t now = GetTickCount();
        std::uint32_t interval = run.tests >= 2 ? run.testTimes[1] - run.testTimes[0] : now - run.lastStepTime;
        interval = std::max<std::uint32_t>(interval, 1);
        started = m_hw->StartCapture(run.sequence, preview, 0, count, static_cast<int>(interval), false);
        break;
    }
    case 'M':
        started = m_hw->StartCapture(run.sequence, preview, position, 16, -1, false);
        break;
    default:
        break;
    }
    return started == 0 || started == 1 ? 0 : kScriptFailed;
}

int CCamera::WaitScriptPicture(SScriptRun& run, char letter) {
    const std::uint32_t start = GetTickCount();
    if (run.cameraTriggered && m_cardReaderRing == nullptr) {
        // A picture taken on the camera: the back must report it soon.
        std::uint32_t nextPoll = start;
        for (;;) {
            const std::uint32_t now = GetTickCount();
            if (ScriptClockReached(now, nextPoll)) {
                if (m_hw->FindStoredShots(false))
                    break;
                nextPoll = now + kNewPicturePoll;
            }
            if (ScriptCancelled(run.range))
                return kScriptCancelled;
            if (ScriptClockReached(now, start + kNewPictureLimit))
                return kScriptNoPicture;
            OnIdle();
        }
    } else if (IsExposureLetter(letter)) {
        const std::int64_t exposureShare = run.stepShare / 5;
        const std::uint32_t limit = m_hw->GetTotalDelay(letter == 'A' || letter == 'M') + kExposureGrace;
        int pending = 0;
        for (;;) {
            int percent = 0;
            if (m_hw->CheckCaptureDone(percent, pending)) {
                if (pending != 0)
                    return kScriptFailed;
                break;
            }
            ScriptProgressAt(run.range, run.position + exposureShare * std::clamp(percent, 0, 100) / 100);
            if (ScriptCancelled(run.range))
                return kScriptCancelled;
            if (ScriptClockReached(GetTickCount(), start + limit))
                return kScriptFailed;
            OnIdle();
        }
    }
    if (!(run.cameraTriggered && m_cardReaderRing == nullptr)) {
        // The stored picture: a cancel while a received picture ("R") is awaited fails the
        // script, elsewhere it cancels it.
        const int cancelled = letter == 'R' ? kScriptFailed : kScriptCancelled;
        std::uint32_t nextPoll = GetTickCount();
        const std::uint32_t waitStart = nextPoll;
        for (;;) {
            const std::uint32_t now = GetTickCount();
            if (ScriptClockReached(now, nextPoll)) {
                if (m_hw->FindStoredShots(false))
                    break;
                nextPoll = now + kStoredPicturePoll;
                if (ScriptCancelled(run.range))
                    return cancelled;
            }
            if (ScriptClockReached(now, waitStart + m_hw->GetTotalDelay(true) + kExposureGrace))
                return kScriptFailed;
            OnIdle();
        }
    }
    m_hw->ClearPictureStored();
    return 0;
}

int CCamera::ReadScriptPicture(SScriptRun& run, char letter, bool first) {
    // The shot's information: the back's header, or a card capture's as the fetcher holds it;
    // the first step of an exposure gives the frame the header's white balance.
    SShotInfo info;
    SShotHeader header;
    const bool whiteBalance = first && (letter == '1' || letter == 'P' || letter == 'A' || letter == 'M');
    if (!ReadShotInfo(whiteBalance, info, nullptr, &header) || info.width <= 0 || info.height <= 0)
        return kScriptFailed;
    const auto headerBytes = static_cast<std::uint32_t>(header.bytes.size());
    if (run.headerDump) {
        // The header as the back delivered it.
        const std::string path = ProgramDataPath(kHeaderDumpName);
        if (std::FILE* dump = path.empty() ? nullptr : std::fopen(path.c_str(), "wb"); dump != nullptr) {
            std::fwrite(header.bytes.data(), 1, headerBytes, dump);
            std::fclose(dump);
        }
    }
    // The shot delay a test reports is its exposure time.
    if (letter == 'P')
        m_lastTestDelay = static_cast<std::uint32_t>((std::uint64_t{info.exposureTime} * 1000 + 32768) >> 16);
    SStepPicture picture;
    picture.width = info.width;
    picture.height = info.height;
    picture.calibration = run.calibration;
    picture.header = header.bytes.empty() ? nullptr : header.bytes.data();
    picture.headerBytes = headerBytes;
    picture.range = run.range;
    const std::int64_t readFrom = run.position + run.stepShare / 5;
    picture.range.from = static_cast<std::int32_t>(readFrom);
    picture.range.to = static_cast<std::int32_t>(run.position + run.stepShare);
    picture.combined = m_captureFrame != nullptr ? m_captureFrame->GetMultiShotComposite() : nullptr;
    const bool imageless = picture.combined != nullptr && picture.combined->m_samples == nullptr;
    const int status = ReadAndCorrectPicture(picture);
    // The frame holds the record's picture after a full-frame correction, else the step's.
    if (const CRawShotCorrection* full = FullFrameCorrectionOf(picture); full != nullptr) {
        run.pictureWidth = full->GetCalibrationRecord()->header.width;
        run.pictureHeight = full->GetCalibrationRecord()->header.height;
    } else {
        run.pictureWidth = info.width;
        run.pictureHeight = info.height;
    }
    if (status == 0) {
        const int backType = m_hw->GetBackType();
        if (backType >= 0 && backType < static_cast<int>(m_lastPictureSizes.size()))
            m_lastPictureSizes[static_cast<std::size_t>(backType)] =
                static_cast<std::uint32_t>(run.pictureWidth) * static_cast<std::uint32_t>(run.pictureHeight) +
                header.previewPixels;
    }
    if (imageless && run.pattern && picture.combined->m_samples != nullptr)
        picture.combined->SetShotPositions(run.patternColumns.data(), run.patternRows.data(), 16);
    m_hw->RemoveQueuedShots(-1);
    if (status != 0)
        return status == -6 ? kScriptCancelled : kScriptFailed;
    if (letter == 'P' && m_captureFrame != nullptr) {
        // The middle third of the picture, rows and columns, for the light check.
        run.bandWidth = info.width / 3;
        run.bandHeight = info.height / 3;
        std::vector<std::uint16_t>& band = run.bands[static_cast<std::size_t>((run.tests + 1) & 1)];
        band.assign(static_cast<std::size_t>(run.bandWidth) * static_cast<std::size_t>(run.bandHeight), 0);
        for (std::int32_t row = 0; row < run.bandHeight; ++row) {
            const std::uint16_t* samples = m_captureFrame->GetBuffer(CCaptureFrame::eRawFrame, run.bandHeight + row);
            if (samples != nullptr)
                std::memcpy(band.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(run.bandWidth),
                            samples + run.bandWidth, static_cast<std::size_t>(run.bandWidth) * 2);
        }
    }
    return 0;
}
