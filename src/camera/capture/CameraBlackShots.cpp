// CCamera: black references. When the back asks for one (the ready bit of its capture
// status) a black exposure is shot into the black reference holder with its decoded header,
// analysed for defective columns and cut into the pre-image band that the following shots'
// correction compares with. The back-data dumps are numbered here. Every wait polls the
// camera's clock and calls OnIdle; nothing sleeps.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>

#include "calibration/records/BackCalibrationFiles.h"
#include "camera/capture/ByteOrder.h"
#include "camera/capture/Camera.h"
#include "camera/commands/BackDiagnostics.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/ColumnBandReference.h"
#include "camera/storage/RawShotCorrection.h"
#include "core/Stream.h"
#include "core/XRect.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "raw/corrections/BlackLevel.h"
#include "raw/corrections/ColumnCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ShotCalibration.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr int kBlackCancelled = -6;
constexpr int kBlackBadData = -2;
constexpr int kBlackFailed = -1;
// The capture status bit by which the back asks for a black reference.
constexpr std::uint32_t kBlackWantedBit = 0x2;
constexpr std::uint32_t kBlackBlockBytes = 2048;
constexpr std::int16_t kBlackProgressSection = 1;
constexpr const char* kDiagnosticsReportName = "CameraDiagnostics.txt";

// The user's cancel, or an exit that waits for the black reference to end.
bool BlackCancelled(CCamera& camera, const CCamera::SProgressRange& range) {
    return (range.progress != nullptr && range.progress->IsCancelled()) || camera.IsExitWaiting();
}

bool BlackClockReached(std::uint32_t now, std::uint32_t time) { return static_cast<std::int32_t>(now - time) >= 0; }

std::atomic<unsigned> gBackDataDumpCounter{0};

} // namespace

std::string CCamera::NextBackDataDumpName() {
    const unsigned number = gBackDataDumpCounter.fetch_add(1) % 100;
    char name[32];
    std::snprintf(name, sizeof name, "DumpBackData%02u.ruvr", number);
    return name;
}

int CCamera::WaitBackReady(const SProgressRange& range, bool light) {
    const std::uint32_t deadline = GetTickCount() + m_hw->GetTotalDelay(false) + kExposureGrace;
    while (!m_hw->IsPictureReady(light)) {
        if (BlackCancelled(*this, range))
            return kBlackCancelled;
        if (BlackClockReached(GetTickCount(), deadline))
            return kBlackFailed;
        OnIdle();
    }
    return 0;
}

bool CCamera::TakeBlackReference(const SProgressRange& range, std::uint32_t serial, bool skipProcessing,
                                 bool immediate) {
    if (m_hw == nullptr || m_hw->IsConnected() == nullptr)
        return false;
    std::uint32_t flags = 0;
    std::uint32_t reserved = 0;
    bool pictureReady = false;
    if (m_hw->GetStatusFlags(flags, reserved, pictureReady) != 0)
        return false;
    if ((flags & kBlackWantedBit) == 0)
        return true;
    int status = m_hw->ResetCaptureSequence(2) != 0 ? kBlackFailed : 0;
    if (status == 0)
        status = WaitBackReady(range, false);
    if (m_blackReference.owner == nullptr)
        m_blackReference.owner = this;
    m_blackReference.Prepare(m_hw->GetPictureSize());
    // The windows get their turn between the long steps on the frame (tens of MB each).
    ServeWindows();
    if (status == 0 && m_blackReference.frameBuffer != nullptr) {
        status = ShootBlackFrame(reinterpret_cast<std::uint16_t*>(m_blackReference.frameBuffer),
                                 m_blackReference.length, m_blackReference.header, range, immediate);
        ServeWindows();
        // The level over the picture's words (the buffer may be longer than the picture).
        if (status == 0) {
            const CK40_ImageCaptureData& record = m_blackReference.header;
            const std::size_t held = m_blackReference.length / 2;
            const std::size_t picture = std::size_t(record.m_width) * std::size_t(record.m_height);
            m_blackLevel = ComputeBlackLevel(reinterpret_cast<const std::uint16_t*>(m_blackReference.frameBuffer),
                                             picture > 0 && picture <= held ? picture : held);
            ServeWindows();
        }
        m_blackReference.processed = false;
        m_blackFrameSerial = status == 0 ? m_hw->GetSerialNumber() : 0;
    }
    if (status == 0 && !skipProcessing) {
        // The frame's column state is read from the back's state file first, and a changed
        // state goes back into it.
        bool created = false;
        CStream* state = OpenBackFile(backfiles::kState, created, false, serial);
        if (state != nullptr && m_captureFrame != nullptr)
            LoadColumnCorrection(state, *m_captureFrame);
        ProcessBlackShot(range.progress, serial, state, !immediate);
        if (state != nullptr)
            ReleaseStream(state);
        ServeWindows();
    }
    // The back is set back to idle whatever happened; a cancel here ends the wait only.
    WaitBackReady(range, false);
    m_hw->ResetCaptureSequence(0);
    return status == 0;
}

int CCamera::ShootBlackFrame(std::uint16_t* buffer, std::uint32_t length, CK40_ImageCaptureData& record,
                             const SProgressRange& range, bool immediate) {
    if (m_hw == nullptr || m_hw->IsConnected() == nullptr || buffer == nullptr)
        return kBlackCancelled;
    const int ready = WaitBackReady(range, false);
    if (ready != 0)
        return ready;
    const std::uint32_t previousDelay = m_hw->GetShotDelay();
    m_hw->SetShotDelay(immediate ? 0 : previousDelay + m_postShotDelay);
    auto finish = [&](int status) {
        m_hw->SetShotDelay(previousDelay);
        return status;
    };
    const int answer = m_hw->StartCapture(0, 0, 0, 1, -1, false);
    if (answer != 0 && answer != 1)
        return finish(kBlackFailed);
    int percent = 0;
    int pending = 0;
    while (!m_hw->CheckCaptureDone(percent, pending)) {
        if (BlackCancelled(*this, range)) {
            AbortExposure();
            return finish(kBlackCancelled);
        }
        if (BlackClockReached(GetTickCount(), m_hw->GetExpectedEndTime() + kExposureGrace))
            return finish(kBlackFailed);
        OnIdle();
    }
    // The header lands in the frame buffer first; the picture then overwrites it.
    if (m_hw->ReadShotHeader(buffer, length, false, false, true, nullptr) != 0)
        return finish(kBlackBadData);
    if (!record.DecodeImageCaptureData(reinterpret_cast<const std::uint8_t*>(buffer), length, true))
        return finish(kBlackBadData);
    const std::uint64_t pixels = std::uint64_t{record.m_width} * record.m_height;
    // Whole blocks of the back, never more than the holder's buffer.
    const std::uint64_t total = std::min<std::uint64_t>((pixels * 2 + kBlackBlockBytes - 1) / kBlackBlockBytes * kBlackBlockBytes,
                                                        length / kBlackBlockBytes * kBlackBlockBytes);
    const std::uint32_t chunk = m_hw->GetMaxTransferSize() / kBlackBlockBytes * kBlackBlockBytes;
    if (total == 0 || chunk == 0)
        return finish(kBlackBadData);
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer);
    std::uint64_t done = 0;
    bool first = true;
    while (done < total) {
        std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, total - done));
        bool end = done + piece >= total;
        const int read = m_hw->ReadImageChunk(end, bytes + done, piece, first, false, 0, false);
        if (read < 0 || piece == 0)
            return finish(kBlackBadData);
        first = false;
        done += piece;
        if (end)
            break;
        if (BlackCancelled(*this, range))
            return finish(kBlackCancelled);
        ServeWindows();
    }
    // The back sends its samples big-endian; the holder keeps them in the host's order.
    if constexpr (std::endian::native == std::endian::little)
        SwapWords16(buffer, static_cast<std::size_t>(done / 2));
    return finish(0);
}

void CCamera::WriteColumnState(std::uint32_t serial, CStream* stateFile) {
    if (stateFile == nullptr || m_captureFrame == nullptr) {
        SaveCalibrationState(serial, true);
        return;
    }
    stateFile->Seek(0);
    SaveColumnCorrection(stateFile, *m_captureFrame);
    stateFile->Flush();
    m_calibrationStateChanged = false;
}

bool CCamera::StorePreImageBand(CRawShotCorrection* correction) const {
    return StoreColumnBand(correction, reinterpret_cast<const std::uint16_t*>(m_blackReference.bandBuffer),
                           CBlackReference::kBandWidth, CXRect(0, 0, CBlackReference::kBandWidth, m_preImageBand.rows));
}

void CCamera::ProcessBlackShot(CProgress* progress, std::uint32_t serial, CStream* stateFile, bool keepBand) {
    (void)progress;
    const bool current = m_hw != nullptr && m_captureFrame != nullptr && serial >= 1 &&
                         m_hw->GetSerialNumber() == serial;
    CSupportInfo support;
    support.Reset("CCamera::ProcessBlackShot", static_cast<std::int32_t>(serial), m_lastMemorySlot, "");
    CBlackReference& black = m_blackReference;
    const auto* frame = reinterpret_cast<const std::uint16_t*>(black.frameBuffer);
    const bool fits = black.HasFrame() && std::uint64_t{black.header.m_width} * black.header.m_height * 2 <= black.length;
    if (current && !black.processed && fits) {
        support.SetCapture(&black.header);
        const int found = DetectCaptureColumnDefects(black.header, *m_captureFrame, frame, &support);
        m_supportHistory.Add(support);
        if (found > 0)
            WriteColumnState(serial, stateFile);
        ServeWindows();
        if (keepBand && black.CutPreImageBand(m_preImageBand)) {
            // The band is the raw correction's column reference.
            StorePreImageBand(m_rawShotCorrection != nullptr ? m_rawShotCorrection.get()
                                                             : GetCurrentRawShotCorrection());
            black.processed = true;
        }
        return;
    }
    // A frame already analysed is looked at again only for the columns its analysis found.
    if (fits && m_captureFrame != nullptr && serial == m_blackFrameSerial &&
        m_captureFrame->GetColumnCorrection().HasDetectedColumns()) {
        const int found = DetectCaptureColumnDefects(black.header, *m_captureFrame, frame, &support);
        m_supportHistory.Add(support);
        if (found > 0)
            WriteColumnState(serial, stateFile);
    }
}

bool CCamera::WriteDiagnosticsReport(CProgress* progress) {
    if (m_hw == nullptr || m_hw->GetBackType() != kBackCalvex)
        return false;
    const std::string path = ProgramDataPath(kDiagnosticsReportName);
    if (path.empty())
        return false;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    GetDateTime(year, month, day, hour, minute, second);
    // The context writes the file's line ends, the title and date lines' as well.
    CBackDiagnostics diagnostics(m_hw.get(), m_hw->GetClock(), file);
    diagnostics.Print("CameraDiagnostics\n");
    diagnostics.Print("Host Date: %d/%d/%d %d:%02d:%02d\n", year, month, day, hour, minute, second);
    std::unique_ptr<CProgress> own;
    CMessageFactory* factory = GetMessageFactory();
    if (progress == nullptr && factory != nullptr) {
        own.reset(factory->CreateProgress());
        progress = own.get();
    }
    if (progress != nullptr) {
        const std::string title = factory != nullptr ? factory->GetMessage(kBlackProgressSection, 31) : std::string();
        progress->Begin(1000, title.c_str());
    }
    // The full hardware test of the back: its texts, pages, EEPROMs, flash, calibration
    // copies, memory and data paths and self-tests, ending with the back reconnected.
    diagnostics.RunBackDiagnostics(progress);
    const bool written = std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (progress != nullptr)
        progress->End();
    return written && closed;
}
