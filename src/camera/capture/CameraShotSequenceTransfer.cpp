// CCamera: the picture transfer of the direct shot sequence. Each picture is selected on the
// back and read with READ(10) of its data buffers (8 for the first chunk, 9 for the others)
// in chunks of the largest transfer, two chunk buffers alternating so that the next chunk
// comes in while this one is corrected. A multi-shot starts its next exposure between chunks
// while earlier pictures are still being read, as far as the back's memory slots and shot
// interval allow; each finished picture becomes a plane of the combined frame.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/CameraShotPlacement.h"
#include "camera/capture/CameraShotRun.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/RawShotCorrection.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/MultiShotComposite.h"
#include "raw/develop/ShotPlacement.h"
#include "settings/MessageFactory.h"
#include "settings/Progress.h"

namespace {

constexpr int kTransferCancelled = -6;
constexpr int kTransferBadData = -2;
constexpr int kTransferFailed = -1;
constexpr std::uint32_t kTransferBlockBytes = 2048;
constexpr std::uint8_t kTransferFirstBuffer = 8;
constexpr std::uint8_t kTransferNextBuffer = 9;
constexpr std::int16_t kTransferProgressSection = 1;
constexpr std::uint32_t kShortestExpectedInterval = 3000;
constexpr std::uint32_t kLongestExpectedInterval = 15000;

bool TransferCancelled(const CCamera::SProgressRange& range) {
    return range.progress != nullptr && range.progress->IsCancelled();
}

bool TransferClockReached(std::uint32_t now, std::uint32_t time) { return static_cast<std::int32_t>(now - time) >= 0; }

// The red, green and blue means of the active area of the frame's raw plane (red at even
// rows and columns, blue at odd ones).
void MeasurePlaneMeans(const CCaptureFrame& frame, std::int32_t* means) {
    double sums[3] = {};
    std::uint64_t counts[3] = {};
    int left = 0, top = 0, right = 0, bottom = 0;
    frame.GetActiveBounds(left, top, right, bottom);
    for (int row = top; row < bottom; ++row) {
        const std::uint16_t* samples = frame.GetBuffer(CCaptureFrame::eRawFrame, row);
        if (samples == nullptr)
            return;
        std::uint64_t rowSums[2] = {};
        for (int column = left; column < right; ++column)
            rowSums[column & 1] += samples[column];
        const int first = (row & 1) == 0 ? 0 : 1;
        const std::uint64_t perPhase = static_cast<std::uint64_t>(right - left) / 2;
        sums[first] += static_cast<double>(rowSums[0]);
        sums[first + 1] += static_cast<double>(rowSums[1]);
        counts[first] += perPhase;
        counts[first + 1] += perPhase;
    }
    for (int channel = 0; channel < 3; ++channel)
        means[channel] = counts[channel] == 0 ? 0 : static_cast<std::int32_t>(sums[channel] / static_cast<double>(counts[channel]));
}

} // namespace

void CCamera::ShowShotProgressText(const SProgressRange& range, int number, int first, int second) {
    if (range.progress == nullptr)
        return;
    CMessageFactory* factory = GetMessageFactory();
    std::string text = factory != nullptr ? factory->GetMessage(kTransferProgressSection, number) : std::string();
    // The catalogue's texts take their numbers as printf fields.
    const int values[2] = {first, second};
    std::size_t at = 0;
    for (const int value : values) {
        at = text.find('%', at);
        if (at == std::string::npos)
            break;
        std::size_t end = at + 1;
        while (end < text.size() && (text[end] == 'l' || text[end] == 'h'))
            ++end;
        if (end >= text.size() || (text[end] != 'd' && text[end] != 'i' && text[end] != 'u'))
            break;
        const std::string digits = std::to_string(value);
        text.replace(at, end + 1 - at, digits);
        at += digits.size();
    }
    range.progress->SetText(text.c_str());
}

void CCamera::CreateCombinedFrame(SShotRun& run) {
    if (m_captureFrame == nullptr)
        return;
    std::uint16_t* output = m_captureFrame->GetBuffer(CCaptureFrame::eDeveloped, 0);
    m_captureFrame->SetMultiShotComposite(nullptr);
    if (output == nullptr)
        return;
    auto composite = std::make_unique<CMultiShotComposite>(run.kind == 1 ? 1 : 2, true, false);
    // The extents of the developed picture: turned for 90 and 270 degrees, doubled for 16 planes.
    const int width = m_captureFrame->GetDevelopedWidth(0, true);
    composite->AttachImage(output, width, 3 * width, m_captureFrame->GetDevelopedHeight(0, true));
    m_captureFrame->SetMultiShotComposite(std::move(composite));
}

int CCamera::StartNextExposure(SShotRun& run, bool force) {
    const int shots = run.setup.shots;
    if (!run.exposeNow || run.fast || run.exposuresStarted >= shots)
        return 0;
    const int memorySlots = m_hw->GetSlotCount();
    for (;;) {
        const std::uint32_t now = GetTickCount();
        const bool slotsFree = memorySlots - (run.exposuresStarted - run.picturesRead) >= 2;
        const bool intervalPassed = m_hw->IsShotIntervalElapsed();
        const bool slotsForAll = memorySlots >= shots;
        const bool expectedPassed = TransferClockReached(now, run.lastExposureStart + run.expectedInterval);
        std::uint16_t marker = 0x100 | 0x1 | 0x2;
        marker |= slotsFree ? 0x8 : 0;
        marker |= intervalPassed ? 0x10 : 0;
        marker |= slotsForAll ? 0x20 : expectedPassed ? 0x40 : 0;
        m_hw->TraceStatus(marker);
        // Nothing left to read: the back's slots are all free again, only the times count.
        const bool slotsOk = slotsFree || (force && run.picturesRead >= run.exposuresStarted);
        if (slotsOk && intervalPassed && (slotsForAll || expectedPassed))
            break;
        if (!force)
            return 0;
        if (TransferCancelled(run.range))
            return AbortExposure();
        if (TransferClockReached(now, run.lastExposureStart + run.expectedInterval + kExposureGrace))
            return kTransferFailed;
        OnIdle();
    }
    const int position = run.exposuresStarted;
    ShowShotProgressText(run.range, 28, position + 1, shots);
    const std::uint32_t start = GetTickCount();
    const int answer = m_hw->StartCapture(1, 0, position, shots, -1, false);
    if (answer != 0 && answer != 1)
        return kTransferFailed;
    ++run.exposuresStarted;
    // The interval to expect: the time per exposure so far, within 3 to 15 seconds.
    const std::uint32_t perExposure = (start - run.startTime) / static_cast<std::uint32_t>(std::max(position, 1));
    run.expectedInterval = std::clamp(perExposure, kShortestExpectedInterval, kLongestExpectedInterval);
    run.lastExposureStart = start;
    const int done = WaitExposureEnd(run);
    if (done != 0)
        return done;
    if (run.exposuresStarted == shots && run.kind != 6)
        m_hw->ResetCaptureSequence(0);
    return 0;
}

int CCamera::TransferPictures(SShotRun& run) {
    const std::uint32_t chunk = std::min(m_hw->GetMaxTransferSize() / kTransferBlockBytes * kTransferBlockBytes,
                                         kChunkBufferBytes);
    if (chunk == 0)
        return kTransferFailed;
    const std::uint64_t total = run.pictureBlocks * kTransferBlockBytes;
    std::array<std::vector<std::uint16_t>, 2> slots;
    slots[0].resize(std::max<std::uint64_t>(kFirstChunkBufferBytes, chunk) / 2);
    slots[1].resize(kChunkBufferBytes / 2);
    const int shots = run.setup.shots;
    const std::int64_t span = static_cast<std::int64_t>(run.range.to) - run.range.from;
    run.firstFileId = m_hw->GetCurrentShotId();
    for (int picture = 0; picture < shots; ++picture) {
        // A picture not yet exposed is started now.
        while (run.exposuresStarted <= picture) {
            const int started = StartNextExposure(run, true);
            if (started != 0)
                return started;
            if (!run.exposeNow || run.fast)
                break;
        }
        if (shots > 1) {
            ShowShotProgressText(run.range, 26, picture + 1, shots);
            if (m_hw->SelectShot(picture) != 0)
                return kTransferFailed;
        }
        std::uint64_t requested = 0;
        std::uint64_t received = 0;
        std::uint32_t pendingLength = 0;
        int slot = 0;
        auto issue = [&](int into) -> bool {
            pendingLength = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, total - requested));
            const std::uint8_t buffer = requested == 0 ? kTransferFirstBuffer : kTransferNextBuffer;
            const std::int16_t sent =
                m_hw->Read10(buffer, 0, pendingLength, slots[static_cast<std::size_t>(into)].data(), true);
            requested += pendingLength;
            return sent >= 0;
        };
        if (!issue(slot))
            return kTransferFailed;
        while (received < total) {
            while (m_hw->PollStatus()) {
                if (TransferCancelled(run.range))
                    return AbortExposure();
                OnIdle();
            }
            if (m_hw->TakeLastCommandStatus() != 0)
                return kTransferBadData;
            const std::uint32_t length = pendingLength;
            const int filled = slot;
            slot ^= 1;
            // Between chunks, with no read pending, the next exposure may start.
            if (shots > 1) {
                const int started = StartNextExposure(run, false);
                if (started != 0)
                    return started;
            }
            if (requested < total && !issue(slot))
                return kTransferFailed;
            const std::uint16_t* data = slots[static_cast<std::size_t>(filled)].data();
            if (run.kind == 6)
                run.correction->CaptureCentreBand(data, static_cast<int>(length / 2));
            else
                run.correction->ReceiveShotData(data, static_cast<int>(length / 2), false);
            received += length;
            const double share = (static_cast<double>(picture) + static_cast<double>(received) / static_cast<double>(total)) /
                                 static_cast<double>(shots);
            ShotProgressAtTransfer(run, span / 5 + static_cast<std::int64_t>(static_cast<double>(span) * 4 / 5 * share));
            if (TransferCancelled(run.range) && (received < total || picture + 1 < shots))
                return AbortExposure();
        }
        ++run.picturesRead;
        if (shots > 1)
            FinishPlane(run, picture);
    }
    return 0;
}

void CCamera::ShotProgressAtTransfer(SShotRun& run, std::int64_t offset) {
    if (run.range.progress != nullptr)
        run.range.progress->SetPosition(
            static_cast<std::uint32_t>(std::max<std::int64_t>(run.range.base + run.range.from + offset, 0)));
}

void CCamera::FinishPlane(SShotRun& run, int plane) {
    if (m_captureFrame == nullptr)
        return;
    std::int32_t* means = plane < 16 ? m_captureFrame->GetShotSums(plane) : nullptr;
    if (means != nullptr) {
        for (int channel = 0; channel < 3; ++channel)
            means[channel] = run.correction->ChannelMean(channel);
        // Without a preview the correction keeps no means: they are taken from the plane.
        if (means[0] == 0 && means[1] == 0 && means[2] == 0)
            MeasurePlaneMeans(*m_captureFrame, means);
    }
    if (CMultiShotComposite* composite = m_captureFrame->GetMultiShotComposite()) {
        PlaceShot(*composite, *m_captureFrame, means, nullptr, kCameraShotPlacementMode, this);
        // The series' motion becomes the frame's, which the capture's analysis judges.
        if (plane + 1 == run.setup.shots)
            m_captureFrame->SetMovementCount(composite->m_motionCount);
    }
    if (run.kind >= 0 && run.kind <= 2)
        m_supportHistory.Add(run.support);
    // The next plane starts the correction afresh.
    if (plane + 1 < run.setup.shots && m_correctionShot != nullptr) {
        auto* shot = new CK40_ImageCaptureData(*m_shotRecord);
        const std::size_t capacity = static_cast<std::size_t>(m_captureFrame->GetWidth()) *
                                     static_cast<std::size_t>(m_captureFrame->GetHeight());
        run.correction->PrepareShot(shot, capacity);
        m_correctionShot.reset(shot);
    }
}
