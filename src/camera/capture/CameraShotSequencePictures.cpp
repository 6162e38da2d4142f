// CCamera: the step-by-step transfer of a stored picture into the capture frame
// (ReadPicture, ReadPictureStep), with the position-marked chunks of the older backs, the
// copy out of the card reader's ring as its slot fills, and
// the pipelined exposures of a multi-shot on the backs other than type 3, which start each
// next exposure as soon as the back can take it while the pictures before it are read.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/CameraShotRun.h"
#include "camera/commands/CameraHW.h"
#include "devices/AsyncReadQueue.h"
#include "devices/HWInterface.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotAssembly.h"
#include "raw/develop/ShotFrameCorrection.h"
#include "raw/develop/ShotSeries.h"
#include "settings/CameraPreferences.h"
#include "settings/Progress.h"

namespace {

constexpr std::uint32_t kReadyQuestionInterval = 500;
constexpr std::uint32_t kDefaultWordRate = 25000;
constexpr int kMarkedChunkTries = 3;
// The unit in which a type-3 back moves a stored picture.
constexpr std::uint32_t kPictureBlockBytes = 2048;
// The card reader's slot is copied into the frame in pieces of at most this many bytes.
constexpr std::uint64_t kCardReaderPiece = 0x400000;
// A card reader slot to which nothing is added for this long ends the copy (ours: the
// capture waits' limit).
constexpr std::uint32_t kCardReaderStall = 30000;

bool PictureCancelled(const CCamera::SProgressRange& range) {
    return range.progress != nullptr && range.progress->IsCancelled();
}

bool PictureClockReached(std::uint32_t now, std::uint32_t time) { return static_cast<std::int32_t>(now - time) >= 0; }

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) | (std::uint32_t{bytes[2]} << 16) |
           (std::uint32_t{bytes[3]} << 24);
}

} // namespace

int CCamera::ReadMarkedChunk(std::uint16_t* data, std::uint32_t words) {
    // The chunk's data and the 32-bit position marker the back puts after them.
    const std::uint32_t bytes = words * 2;
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(bytes) + 4);
    const std::uint32_t offset = m_pictureRead.wordsDone * 2;
    for (int attempt = 0; attempt < kMarkedChunkTries; ++attempt) {
        // The answer's length counts the data without the marker.
        std::uint32_t length = bytes + 4;
        const int result = m_hw->ReadLegacyImage(length, chunk.data(), m_pictureRead.firstChunk && attempt == 0);
        if (result < 0)
            return -2;
        if (result == 1) {
            while (m_hw->PollStatus())
                OnIdle();
            if (m_hw->TakeLastCommandStatus() != 0)
                return -2;
        }
        if (words < 4 || (length >= bytes && LittleEndian32(chunk.data() + bytes) == offset)) {
            std::memcpy(data, chunk.data(), std::min<std::size_t>(bytes, length));
            return 0;
        }
        // The back lost its place: it is told where the chunk starts and asked again.
        if (m_hw->SetLegacyReadPosition(offset) < 0)
            return -2;
    }
    return -2;
}

bool CCamera::ReadPictureStep(std::uint16_t* buffer, bool first, bool& done, int& status, bool* nextReady) {
    SPictureRead& r = m_pictureRead;
    if (first) {
        r = SPictureRead{};
        r.chunkWords = (m_hw->GetMaxTransferSize() & ~3u) / 2;
        r.pictureWords = m_captureFrame != nullptr ? static_cast<std::uint32_t>(m_captureFrame->GetWidth()) *
                                                         static_cast<std::uint32_t>(m_captureFrame->GetHeight())
                                                   : 0;
        r.markerCheck = m_hw->IsLegacyFirmware6103();
        r.startTime = GetTickCount();
        done = false;
        status = 0;
    }
    if (status == 1) {
        if (m_hw->PollStatus())
            return true;
        status = m_hw->TakeLastCommandStatus() == 0 ? 0 : -2;
    }
    if (status == 0) {
        if (!r.firstChunk) {
            const std::uint32_t elapsed = GetTickCount() - r.startTime;
            r.wordRate = elapsed == 0 ? kDefaultWordRate : (r.wordsDone + r.lastChunkWords) / elapsed;
        } else if (r.wordsDone == 0 && r.lastChunkWords == 0 && !r.exposureEnded) {
            int percent = 0;
            int pending = 0;
            if (!m_hw->CheckCaptureDone(percent, pending)) {
                m_pictureReadStatus = status;
                return true;
            }
            r.exposureEnded = true;
        }
        r.wordsDone += r.lastChunkWords;
        r.lastChunkWords = 0;
        if (r.wordsDone < r.pictureWords && r.chunkWords > 0) {
            std::uint32_t words = r.chunkWords;
            if (words > r.pictureWords - r.wordsDone) {
                words = r.pictureWords - r.wordsDone;
                r.markerCheck = false;
            }
            if (nextReady != nullptr && !*nextReady && r.wordsDone > 0 &&
                PictureClockReached(GetTickCount(), r.lastReadyQuestion + kReadyQuestionInterval)) {
                r.lastReadyQuestion = GetTickCount();
                *nextReady = m_hw->IsPictureReady(true);
            }
            if (r.wordsDone == 0)
                r.startTime = GetTickCount();
            std::uint16_t* into = buffer + r.wordsDone;
            if (r.markerCheck) {
                status = ReadMarkedChunk(into, words);
            } else if (words * 2 < kPictureBlockBytes && m_hw->GetBackType() == kBackCalvex) {
                // The back moves whole blocks: the picture's last part block is read whole
                // beside the picture and only its part taken.
                std::array<std::uint8_t, kPictureBlockBytes> tail{};
                bool end = false;
                std::uint32_t length = kPictureBlockBytes;
                const int answer = m_hw->ReadImageChunk(end, tail.data(), length, r.firstChunk, false, 0, false);
                words = std::min(words, length / 2);
                std::memcpy(into, tail.data(), std::size_t{words} * 2);
                status = answer == 0 && words > 0 ? 0 : -2;
            } else {
                bool end = false;
                std::uint32_t length = words * 2;
                const int answer = m_hw->ReadImageChunk(end, into, length, r.firstChunk, true, 0, false);
                words = std::min(words, length / 2);
                status = answer == 1 ? 1 : answer == 0 ? 0 : -2;
                if (status == 0 && words == 0)
                    status = -2;
            }
            r.firstChunk = false;
            r.lastChunkWords = status >= 0 ? words : 0;
        } else if (!r.endSent) {
            r.transferTime = GetTickCount() - r.startTime;
            bool end = true;
            std::uint32_t length = 0;
            m_hw->ReadImageChunk(end, nullptr, length, false, false, 0, false);
            r.endSent = true;
            done = true;
        }
    }
    m_pictureReadStatus = status;
    return status == 0 || status == 1;
}

int CCamera::CopyCardReaderPicture(const SProgressRange& range, bool correctFrame) {
    CShotBufferSlots& ring = *m_cardReaderRing;
    auto* const target = reinterpret_cast<std::uint8_t*>(m_captureFrame->GetBuffer(CCaptureFrame::eRawFrame, 0));
    const std::uint64_t pictureBytes = static_cast<std::uint64_t>(m_captureFrame->GetWidth()) *
                                       static_cast<std::uint64_t>(m_captureFrame->GetHeight()) * 2;
    CHWInterface* const transport = m_hw->GetInterface();
    if (target == nullptr || pictureBytes == 0)
        return -2;
    std::uint64_t copied = 0;
    std::uint32_t lastArrival = GetTickCount();
    int status = 0;
    for (;;) {
        // The reader's current slot: the oldest one it holds.
        if (!ring.FindReady() || !ring.IsReadyUsable()) {
            status = -2;
            break;
        }
        const bool complete = ring.IsReadyDone();
        const std::uint64_t arrived = std::min<std::uint64_t>(ring.ReadyBytesDone(), pictureBytes);
        if (arrived > copied) {
            const std::uint8_t* source = ring.ReadyBuffer();
            while (copied < arrived) {
                const std::uint64_t piece = std::min<std::uint64_t>(arrived - copied, kCardReaderPiece);
                std::memcpy(target + copied, source + copied, static_cast<std::size_t>(piece));
                copied += piece;
                if (range.progress != nullptr)
                    range.progress->SetPosition(static_cast<std::uint32_t>(
                        range.base + range.from +
                        (static_cast<std::int64_t>(range.to) - range.from) * static_cast<std::int64_t>(copied) /
                            static_cast<std::int64_t>(pictureBytes)));
                if (correctFrame)
                    CorrectShotFrame(static_cast<std::uint32_t>(copied), *m_captureFrame, copied == pictureBytes);
            }
            lastArrival = GetTickCount();
        }
        if (complete) {
            // A slot that ended before the picture was whole holds no usable picture.
            status = copied == pictureBytes ? 0 : -2;
            break;
        }
        if (PictureCancelled(range)) {
            status = -6;
            break;
        }
        if (PictureClockReached(GetTickCount(), lastArrival + kCardReaderStall)) {
            status = -2;
            break;
        }
        // The reader moves on as its commands end.
        if (transport == nullptr || !transport->DataReady())
            OnIdle();
    }
    // The slot is given back (its transfer ended first when it is still running).
    ring.ReleaseReady();
    return status;
}

int CCamera::ReadPicture(const SProgressRange& range, bool cameraTriggered, bool correctFrame) {
    if (m_captureFrame == nullptr)
        return -1;
    std::uint16_t* target = m_captureFrame->GetBuffer(CCaptureFrame::eRawFrame, 0);
    if (target == nullptr)
        return -1;
    if (m_cardReaderRing != nullptr && m_hw != nullptr)
        return CopyCardReaderPicture(range, correctFrame);
    const std::uint64_t pictureBytes = static_cast<std::uint64_t>(m_captureFrame->GetWidth()) *
                                       static_cast<std::uint64_t>(m_captureFrame->GetHeight()) * 2;
    (void)cameraTriggered;
    bool done = false;
    int status = 0;
    bool first = true;
    while (!done) {
        if (!ReadPictureStep(target, first, done, status, nullptr))
            return -2;
        first = false;
        if (PictureCancelled(range)) {
            bool end = true;
            std::uint32_t length = 0;
            m_hw->ReadImageChunk(end, nullptr, length, false, false, 0, false);
            return -6;
        }
        if (range.progress != nullptr && pictureBytes > 0)
            range.progress->SetPosition(static_cast<std::uint32_t>(
                range.base + range.from +
                (static_cast<std::int64_t>(range.to) - range.from) *
                    static_cast<std::int64_t>(m_pictureRead.wordsDone) * 2 / static_cast<std::int64_t>(pictureBytes)));
        if (status == 1)
            OnIdle();
    }
    return 0;
}

int CCamera::RunPipelinedExposures(SShotRun& run) {
    const int shots = run.setup.shots;
    if (m_captureFrame == nullptr)
        return -2;
    std::uint16_t* target = m_captureFrame->GetBuffer(CCaptureFrame::eRawFrame, 0);
    if (target == nullptr)
        return -2;
    const CCameraPreferences* preferences = GetCameraPreferences();
    const bool askEarly = preferences != nullptr && preferences->fOptionO != 0;
    run.exposuresStarted = run.exposeNow ? 0 : shots;
    std::uint32_t nextQuestion = GetTickCount();
    bool nextReady = false;
    bool firstStep = true;
    int status = 0;
    std::uint32_t lastProgress = GetTickCount();
    const std::int64_t span = static_cast<std::int64_t>(run.range.to) - run.range.from;
    while (run.picturesRead < shots) {
        const std::uint32_t now = GetTickCount();
        if (run.exposeNow && run.exposuresStarted < shots &&
            (run.exposuresStarted == run.picturesRead || (askEarly && PictureClockReached(now, nextQuestion)))) {
            bool canStart = nextReady;
            if (!canStart) {
                canStart = m_hw->IsPictureReady(true);
                nextQuestion = GetTickCount() + kReadyQuestionInterval;
            }
            if (canStart) {
                const int position = run.exposuresStarted;
                ShowShotProgressText(run.range, 28, position + 1, shots);
                const int answer =
                    m_hw->StartCapture(1, position == 0 ? m_previewStep & 0xFFFF : 0, position, shots, -1, false);
                if (answer != 0 && answer != 1)
                    return -1;
                ++run.exposuresStarted;
                nextReady = false;
                lastProgress = GetTickCount();
            }
        }
        if (run.exposuresStarted > run.picturesRead) {
            if (firstStep) {
                m_captureFrame->BeginShot(run.picturesRead, run.series);
                PrepareShotAssembly(*m_captureFrame);
            }
            bool done = false;
            if (!ReadPictureStep(target, firstStep, done, status, &nextReady))
                return -2;
            firstStep = false;
            if (status == 0 || done)
                lastProgress = GetTickCount();
            if (done) {
                ProcessReceivedShot(*m_captureFrame);
                ++run.picturesRead;
                firstStep = true;
                if (run.range.progress != nullptr)
                    run.range.progress->SetPosition(static_cast<std::uint32_t>(
                        run.range.base + run.range.from + span * run.picturesRead / shots));
            }
        }
        if (PictureCancelled(run.range)) {
            bool end = true;
            std::uint32_t length = 0;
            m_hw->ReadImageChunk(end, nullptr, length, false, false, 0, false);
            return -6;
        }
        // A back that neither takes an exposure nor delivers data ends the sequence.
        if (PictureClockReached(GetTickCount(), lastProgress + kExposureGrace + m_hw->GetTotalDelay(true)))
            return -1;
        if (status == 1 || run.exposuresStarted == run.picturesRead)
            OnIdle();
    }
    if (run.exposeNow && run.kind != 6)
        m_hw->ResetCaptureSequence(0);
    return 0;
}
