// CCamera::MakeFixedSensorShot: the single shot of a back with one fixed sensor. The back is
// asked whether it can expose, the exposure is started and followed, the shot header (a raw
// TIFF header) gives the geometry, the size of the data and the ISO, and the data are read in
// chunks of the largest transfer into the two halves of one work buffer. Each chunk is copied
// as it is into the camera's image buffer and its picture samples are binned into the preview
// that the camera's preview sink receives at the end.
//
// The header is untrusted: a geometry that is not positive, data shorter than the picture or
// longer than the image buffer end the shot before anything is read.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagefiles/RawTiffReader.h"
#include "camera/capture/Camera.h"
#include "camera/capture/CameraPreviewSink.h"
#include "camera/commands/CameraHW.h"
#include "core/StreamDirectMemory.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/corrections/BayerPreviewBinner.h"
#include "settings/Progress.h"

namespace {

constexpr int kFixedCancelled = -2;
constexpr int kFixedFailed = -1;
constexpr int kFixedUnsupported = -4;
constexpr int kFixedReadStuck = -5;
constexpr std::uint32_t kFixedHeaderCapacity = 0x200000;
constexpr std::uint32_t kFixedExposureTail = 5000;

bool FixedCancelled(const CCamera::SProgressRange& range) {
    return range.progress != nullptr && range.progress->IsCancelled();
}

void FixedProgressAt(const CCamera::SProgressRange& range, std::int64_t position) {
    if (range.progress != nullptr)
        range.progress->SetPosition(static_cast<std::uint32_t>(std::max<std::int64_t>(range.base + position, 0)));
}

bool FixedClockReached(std::uint32_t now, std::uint32_t time) { return static_cast<std::int32_t>(now - time) >= 0; }

} // namespace

bool CCamera::ReadFixedSensorHeader(SFixedSensorGeometry& geometry) {
    std::vector<std::uint8_t> header(kFixedHeaderCapacity);
    if (m_hw->ReadShotHeader(header.data(), kFixedHeaderCapacity, false, false, true, nullptr) != 0)
        return false;
    CStreamDirectMemory stream(header.data(), static_cast<int>(header.size()));
    stream.SetBigEndian(false);
    RawTiffInfo raw;
    InitRawTiffInfo(&stream, &raw);
    const bool parsed = ParseRawTiffInfo(&raw);
    if (parsed) {
        const RawCaptureValues& c = raw.capture;
        if (c.rawWidth > 0 && c.rawHeight > 0) {
            geometry.width = c.rawWidth;
            geometry.height = c.rawHeight;
            geometry.originX = c.cropLeft;
            geometry.originY = c.cropTop;
        }
        if (c.iso > 0)
            SetISO(static_cast<float>(c.iso));
    }
    FreeRawTiffInfo(&raw);
    return parsed;
}

int CCamera::MakeFixedSensorShot(int kind, bool exposeNow, const SProgressRange& range) {
    if (kind != 0)
        return kFixedUnsupported;
    if (m_hw == nullptr || m_hw->IsConnected() == nullptr)
        return kFixedFailed;
    const std::int64_t span = std::int64_t{range.to} - range.from;
    const std::uint32_t waitStart = GetTickCount();
    if (exposeNow) {
        FixedProgressAt(range, range.from);
        while (!m_hw->IsPictureReady(true)) {
            if (FixedCancelled(range))
                return kFixedCancelled;
            if (FixedClockReached(GetTickCount(), waitStart + m_hw->GetTotalDelay(false) + kExposureGrace))
                return kFixedFailed;
            OnIdle();
        }
        const int started = m_hw->StartCapture(1, m_previewStep & 0xFFFF, 0, 1, -1, false);
        if (started != 0 && started != 1)
            return kFixedFailed;
    }
    // The exposure: the progress moves over the exposure's share of the range by the percent
    // the back reports.
    const std::uint32_t exposureStart = GetTickCount();
    const std::uint32_t exposureTime = m_hw->GetTotalDelay(false);
    const std::int64_t exposureShare = span * exposureTime / (std::int64_t{exposureTime} + kFixedExposureTail);
    for (;;) {
        int percent = 0;
        int pending = 0;
        if (m_hw->CheckCaptureDone(percent, pending)) {
            if (pending != 0)
                return kFixedFailed;
            break;
        }
        FixedProgressAt(range, range.from + exposureShare * std::clamp(percent, 0, 100) / 100);
        if (FixedCancelled(range))
            return kFixedCancelled;
        if (FixedClockReached(GetTickCount(), exposureStart + exposureTime + kExposureGrace))
            return kFixedFailed;
        OnIdle();
    }

    // The data size the back reported with the end of the exposure replaces the default.
    SFixedSensorGeometry geometry;
    if (m_hw->GetPictureSize() != 0)
        geometry.dataBytes = m_hw->GetPictureSize();
    if (!ReadFixedSensorHeader(geometry))
        return kFixedFailed;
    const std::uint64_t pictureBytes = std::uint64_t{static_cast<std::uint32_t>(geometry.width)} *
                                       static_cast<std::uint32_t>(geometry.height) * 2;
    std::uint8_t* image = GetImageBuffer();
    if (geometry.dataBytes < pictureBytes || image == nullptr || geometry.dataBytes > GetImageBufferBytes())
        return kFixedFailed;
    const std::uint32_t lead = geometry.dataBytes - static_cast<std::uint32_t>(pictureBytes);
    // The picture's 16-bit samples start at an even byte.
    if (lead % 2 != 0)
        return kFixedFailed;

    // The preview binner over the picture from the header's origin.
    const int step = m_previewStep >= 2 && m_previewStep % 2 == 0 ? m_previewStep : 4;
    const int columns = std::max(0, geometry.width - geometry.originX) / step;
    const int rows = std::max(0, geometry.height - geometry.originY) / step;
    std::vector<std::uint16_t> preview(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 3);
    BayerPreviewBinner binner;
    const bool binning = columns > 0 && rows > 0 &&
                         InitBayerPreviewBinner(binner, geometry.width, geometry.height, columns, rows, step,
                                                geometry.originX, geometry.originY, preview.data(), 0);

    // Two alternating halves of one work buffer, each the largest transfer in whole 512-byte
    // units; the last read is rounded up to 512 bytes and carries the end flag.
    const std::uint32_t chunk = std::max<std::uint32_t>(m_hw->GetMaxTransferSize() & ~511u, 512);
    std::vector<std::uint32_t> work((std::size_t{chunk} * 2 + 511) / 4);
    auto* halves = reinterpret_cast<std::uint8_t*>(work.data());
    const std::uint32_t total = geometry.dataBytes;
    std::uint32_t done = 0;
    int half = 0;
    int status = 0;
    while (done < total && status == 0) {
        std::uint8_t* into = halves + static_cast<std::size_t>(half) * chunk;
        const std::uint32_t remaining = total - done;
        bool end = remaining <= chunk;
        std::uint32_t length = end ? (remaining + 511) & ~511u : chunk;
        length = std::min(length, chunk);
        const int answer = m_hw->ReadImageChunk(end, into, length, done == 0, true, 0, false);
        if (answer == 1) {
            const std::uint32_t pollStart = GetTickCount();
            while (m_hw->PollStatus()) {
                if (FixedClockReached(GetTickCount(), pollStart + kFixedReadLimit))
                    return kFixedReadStuck;
                OnIdle();
            }
            if (m_hw->TakeLastCommandStatus() != 0)
                status = kFixedFailed;
        } else if (answer != 0) {
            status = kFixedFailed;
        }
        if (status != 0 || length == 0)
            break;
        const std::uint32_t taken = std::min(length, remaining);
        std::memcpy(image + done, into, taken);
        // The picture part of the chunk: the bytes after the lead.
        if (binning && done + taken > lead) {
            const std::uint32_t from = std::max(done, lead);
            const std::uint32_t bytes = (done + taken - from) & ~1u;
            BinBayerPreviewPixels(binner, static_cast<int>(bytes / 2),
                                  reinterpret_cast<const std::uint16_t*>(into + (from - done)));
        }
        done += taken;
        half ^= 1;
        FixedProgressAt(range, range.from + exposureShare + (span - exposureShare) * done / total);
        if (FixedCancelled(range))
            status = kFixedCancelled;
    }
    if (binning)
        FreeBayerPreviewBinner(binner);
    if (status != 0)
        return status;
    if (done < total)
        return kFixedFailed;
    m_lastShotDuration = GetTickCount() - waitStart;
    // The frame's raw handler receives the picture.
    if (m_captureFrame != nullptr)
        if (const auto handler = m_captureFrame->GetExternalShotHandler())
            handler(static_cast<std::int32_t>(total / 2), m_captureFrame->GetExternalShotHandlerValue());
    if (m_previewSink != nullptr && binning) {
        m_previewSink->OnPreviewRows(0, rows, columns, preview.data());
        m_previewSink->OnPreviewRows(rows, 0, columns, nullptr);
    }
    FixedProgressAt(range, range.to);
    return 0;
}
