// CCamera::ReadShotInfo: the header of the stored shot, read from the back (or, for a card
// capture that is waiting, taken from the capture fetcher) and decoded as a
// raw header, gives the shot's geometry, exposure, aperture, body, lens data, ISO and
// orientation. The header is untrusted: it is read into a buffer of its own, parsed through
// the raw header reader, which keeps every offset within the bytes read, and must validate.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/CaptureFetcher.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "core/StreamDirectMemory.h"
#include "imagefiles/CaptureData.h"
#include "imagefiles/RawTiffReader.h"

namespace {

// The header buffer: the back's full header, or its first 4096 bytes.
constexpr std::uint32_t kFullShotHeaderBytes = 0x200000;
constexpr std::uint32_t kShortShotHeaderBytes = 4096;
constexpr std::size_t kHeaderWordsCopied = 512;

} // namespace

bool CCamera::ReadShotInfo(bool applyWhiteBalance, SShotInfo& info, std::uint16_t* headerWords, SShotHeader* header) {
    info = SShotInfo{};
    if (header != nullptr)
        *header = SShotHeader{};
    if (m_hw == nullptr)
        return false;
    // A card capture's header is the one the capture fetcher holds: on a later back, or with
    // no back while the fetcher still holds captures, when pictures are waiting.
    if (m_captureMode == 1 && HasCardCaptures())
        return ReadFetchedShotInfo(applyWhiteBalance, info, headerWords, header);
    if (m_hw->IsConnected() == nullptr)
        return false;
    const int type = m_hw->GetBackType();
    if (type != kBackCalvex && type != kBackLeica && type != kBackLater)
        return false;
    std::vector<std::uint8_t> bytes(applyWhiteBalance ? kFullShotHeaderBytes : kShortShotHeaderBytes);
    // A later back sends its whole header record when it names the record's size, else its
    // first 4096 bytes.
    const std::uint32_t recordSize = m_hw->DeviceIdentity().disk.recordSize;
    const bool whole = applyWhiteBalance &&
                       (type != kBackLater || (recordSize != 0 && recordSize <= kFullShotHeaderBytes));
    // Type 3 selects the shot and reads data buffer 0; types 5 and 7 deliver their header.
    if (m_hw->ReadShotHeader(bytes.data(), static_cast<std::uint32_t>(bytes.size()), false, false, whole, nullptr) != 0)
        return false;
    if (type == kBackLater)
        bytes.resize(whole ? recordSize : kShortShotHeaderBytes);
    if (headerWords != nullptr) {
        std::memset(headerWords, 0, kHeaderWordsCopied * 2);
        std::memcpy(headerWords, bytes.data(), std::min(bytes.size(), kHeaderWordsCopied * 2));
    }
    std::uint32_t previewPixels = 0;
    const bool decoded = DecodeShotHeader(bytes.data(), bytes.size(), info, &previewPixels);
    if (decoded && applyWhiteBalance)
        ApplyHeaderWhiteBalance(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (header != nullptr) {
        header->bytes = std::move(bytes);
        header->previewPixels = previewPixels;
    }
    return decoded;
}

bool CCamera::ReadFetchedShotInfo(bool applyWhiteBalance, SShotInfo& info, std::uint16_t* headerWords,
                                  SShotHeader* header) {
    const std::int64_t id = m_fetcher->NextReadyCapture(false);
    if (id < 0)
        return false;
    CMutexProtector guard(m_fetcher->GetLock());
    CCaptureData* capture = m_fetcher->FindCapture(static_cast<std::uint32_t>(id));
    if (capture == nullptr || capture->GetHeader() == nullptr)
        return false;
    const RawTiffInfo& raw = *capture->GetHeader();
    if (headerWords != nullptr) {
        std::memset(headerWords, 0, kHeaderWordsCopied * 2);
        std::memcpy(headerWords, capture->m_headerStart.data(),
                    std::min(capture->m_headerStart.size(), kHeaderWordsCopied * 2));
    }
    const bool decoded = DecodeShotValues(raw, info);
    if (decoded && applyWhiteBalance && !capture->m_whiteBalanceApplied) {
        ApplyRawWhiteBalance(raw);
        capture->m_whiteBalanceApplied = true;
    }
    if (header != nullptr) {
        header->bytes = capture->m_headerStart;
        header->previewPixels = std::uint32_t{raw.previewWidth} * std::uint32_t{raw.previewHeight};
    }
    return decoded;
}

bool CCamera::DecodeShotHeader(const std::uint8_t* header, std::size_t bytes, SShotInfo& info,
                               std::uint32_t* previewPixels) {
    info = SShotInfo{};
    if (previewPixels != nullptr)
        *previewPixels = 0;
    if (header == nullptr || bytes == 0 || bytes > 0x7FFFFFFF)
        return false;
    // The reader only reads; the stream needs a writable pointer.
    CStreamDirectMemory stream(const_cast<std::uint8_t*>(header), static_cast<int>(bytes));
    stream.SetBigEndian(false);
    RawTiffInfo raw;
    InitRawTiffInfo(&stream, &raw);
    const bool decoded = ParseRawTiffInfo(&raw) && DecodeShotValues(raw, info);
    if (decoded && previewPixels != nullptr)
        *previewPixels = std::uint32_t{raw.previewWidth} * std::uint32_t{raw.previewHeight};
    FreeRawTiffInfo(&raw);
    return decoded;
}

bool CCamera::DecodeShotValues(const RawTiffInfo& raw, SShotInfo& info) {
    info = SShotInfo{};
    // Only a header whose raw and preview directories were found has its shot values.
    if (raw.parseState != 1)
        return false;
    const RawCaptureValues& c = raw.capture;
    info.width = c.rawWidth;
    info.height = c.rawHeight;
    info.cropLeft = c.cropLeft;
    info.cropTop = c.cropTop;
    info.cropWidth = std::max(0, static_cast<int>(c.cropRight) - static_cast<int>(c.cropLeft));
    info.cropHeight = std::max(0, static_cast<int>(c.cropBottom) - static_cast<int>(c.cropTop));
    if (c.exposureDenominator != 0)
        info.exposureTime =
            static_cast<std::uint32_t>((std::uint64_t{c.exposureNumerator} << 16) / c.exposureDenominator);
    info.aperture = c.fNumber;
    info.bodyCode = c.bodyCode;
    info.lensData = c.lensDataBytes;
    info.flashMode = (c.flash & 1) != 0 ? 2 : 0;
    info.iso = static_cast<float>(c.iso);
    info.orientation = c.orientationDegrees;
    if (info.iso > 0.0f)
        SetISO(info.iso);
    return info.width > 0 && info.height > 0;
}
