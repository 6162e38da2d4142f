// The preview side of a shot transfer: preview geometry, the thumbnail and previews written
// into the raw file, and the feed that hands the back's compressed data to the decoder.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "camera/storage/CaptureFileWrites.h"
#include "camera/storage/K40Transfer.h"
#include "camera/storage/K40TransferCamera.h"
#include "core/Stream.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawImageFile.h"
#include "settings/Progress.h"

namespace {

constexpr int kPreviewBinRows = 1500;
constexpr int kPreviewMaxWidth = 900;
constexpr int kThumbnailSide = 300;

// Sets the fraction and asks for a cancel.
bool ProgressCancelled(CProgress* progress, double fraction) {
    if (progress == nullptr)
        return false;
    progress->SetFraction(fraction);
    return progress->IsCancelled();
}

} // namespace

bool IsTurnedShot(float angle) {
    const int a = static_cast<int>(angle);
    return (a > 45 && a < 135) || (a > 225 && a < 315) || (a >= -134 && a <= -46);
}

SK40PreviewSize ComputePreviewSize(const CK40_ImageData& record) {
    const int width = record.m_cropRight - record.m_cropLeft;
    const int height = record.m_cropBottom - record.m_cropTop;
    const bool turned = IsTurnedShot(record.m_orientation);
    SK40PreviewSize size;
    size.bin = (height / kPreviewBinRows) * 2 + 2;
    for (;;) {
        size.width = width / size.bin;
        size.height = height / size.bin;
        if (turned)
            std::swap(size.width, size.height);
        if (size.width <= kPreviewMaxWidth)
            break;
        size.bin += 2;
    }
    return size;
}

std::int16_t WriteShotThumbnail(CRawImageFile* file, const std::uint16_t* preview, int width, int height) {
    if (file == nullptr || preview == nullptr || width <= 0 || height <= 0)
        return -1;
    int outWidth = kThumbnailSide;
    int outHeight = kThumbnailSide;
    if (width >= height)
        outHeight = std::max(1, static_cast<int>(std::int64_t(height) * kThumbnailSide / width));
    else
        outWidth = std::max(1, static_cast<int>(std::int64_t(width) * kThumbnailSide / height));
    std::vector<std::uint8_t> pixels(std::size_t(outWidth) * outHeight * 3);
    std::uint8_t* out = pixels.data();
    const int firstColumn = width / (2 * outWidth);
    const int firstRow = height / (2 * outHeight);
    for (int y = 0; y < outHeight; ++y) {
        const int row = firstRow + static_cast<int>(std::int64_t(y) * height / outHeight);
        const std::uint16_t* line = preview + std::size_t(row) * std::size_t(width) * 3;
        for (int x = 0; x < outWidth; ++x) {
            const int column = firstColumn + static_cast<int>(std::int64_t(x) * width / outWidth);
            const std::uint16_t* pixel = line + std::size_t(column) * 3;
            *out++ = static_cast<std::uint8_t>(pixel[0] >> 8);
            *out++ = static_cast<std::uint8_t>(pixel[1] >> 8);
            *out++ = static_cast<std::uint8_t>(pixel[2] >> 8);
        }
    }
    return file->WriteTagData(static_cast<std::uint32_t>(outWidth), static_cast<std::uint32_t>(outHeight),
                              pixels.data());
}

int WriteShotPreviews(CProgress* progress, CRawImageFile* file, std::uint16_t* preview, int width, int height,
                      const std::vector<std::uint8_t>* calibrationBlock, std::uint32_t calibrationOffset) {
    if (file == nullptr || preview == nullptr || width <= 0 || height <= 0)
        return kK40TransferFailed;
    if (ProgressCancelled(progress, 0.75))
        return kK40TransferCancelled;
    WriteShotThumbnail(file, preview, width, height);
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height);
    file->SetWidth(w);
    file->SetHeight(h);
    file->Save();
    std::uint32_t cursor = 0;
    AppendImageData16(w * h * 6, file, preview, cursor);
    if (ProgressCancelled(progress, 0.8))
        return kK40TransferCancelled;
    // The 16-bit preview lives in the directory after the 8-bit one: on a file without an
    // 8-bit preview yet it is written again once that exists. A 16-bit preview that still
    // cannot be written is reported, but the 8-bit preview and the calibration block are
    // written all the same, so that the file stays usable.
    const bool first16 = file->WritePreviewImage16(1, preview, w, h) == 0;
    if (ProgressCancelled(progress, 0.9))
        return kK40TransferCancelled;
    int result = file->WritePreviewImage(0, preview, w, h, true) == 0 ? kK40TransferOK : kK40TransferFailed;
    if (!first16 && file->WritePreviewImage16(1, preview, w, h) != 0)
        result = kK40TransferFailed;
    if (calibrationBlock != nullptr && !calibrationBlock->empty() &&
        file->WriteCalibrationBlock(calibrationBlock->data(), calibrationOffset,
                                    static_cast<std::uint32_t>(calibrationBlock->size())) != 0)
        result = kK40TransferFailed;
    if (ProgressCancelled(progress, 0.95) && result == kK40TransferOK)
        result = kK40TransferCancelled;
    return result;
}

namespace {

// Lets the camera's clock run on for 35 ms, asking the progress on every turn.
void WaitPollInterval(SK40DecoderFeed& feed) {
    const std::uint32_t start = feed.camera->GetTickCount();
    while (feed.camera->GetTickCount() - start < K40Transfer::kPollInterval) {
        feed.camera->OnIdle();
        if (feed.progress != nullptr)
            (void)feed.progress->IsCancelled();
    }
}

} // namespace

int FeedLosslessDecoder(SK40DecoderFeed* feed, std::uint8_t* destination, int length) {
    if (length <= 0 || feed == nullptr || destination == nullptr)
        return 0;
    if (feed->stream != nullptr) {
        const int before = feed->stream->GetPosition();
        const int available = std::max(0, std::min(length, feed->stream->GetLength() - before));
        feed->stream->Read(destination, available);
        return feed->stream->GetPosition() - before;
    }
    if (feed->camera == nullptr || feed->chunk == 0)
        return -1;
    const int entryState = feed->readState;
    int copied = 0;
    while (copied < length) {
        if (feed->progress != nullptr) {
            feed->progress->SetFraction(0.1 + 0.4 * (feed->end != 0 ? double(feed->position) / feed->end : 0.0));
            (void)feed->progress->IsCancelled();
        }
        if (feed->readState == 1 && !feed->camera->IsCommandPending()) {
            feed->readState = 0;
            feed->fill = static_cast<std::int16_t>((feed->fill + 1) % 3);
            feed->issued = std::min(feed->issued + feed->chunk, feed->end);
        }
        if (feed->readState == 0 && feed->fill != feed->drain && feed->issued < feed->end && entryState != -6) {
            const std::uint32_t n = std::min(feed->chunk, feed->end - feed->issued);
            const int result = feed->camera->ReadDataBuffer(feed->fileIndex, feed->continuationId,
                                                            feed->buffers[feed->fill], n, true);
            // A read that completed at once still counts as in flight until the back is idle.
            feed->readState = result >= 0 ? 1 : result;
        }
        if (feed->position < feed->issued) {
            const std::uint32_t offset = feed->position % feed->chunk;
            const std::uint32_t n = std::min({feed->chunk - offset, feed->issued - feed->position,
                                              static_cast<std::uint32_t>(length - copied)});
            std::memcpy(destination + copied, feed->buffers[feed->drain] + offset, n);
            feed->position += n;
            copied += static_cast<int>(n);
            if (feed->position % feed->chunk == 0)
                feed->drain = static_cast<std::int16_t>((feed->drain + 1) % 3);
        } else if (feed->readState == 1) {
            WaitPollInterval(*feed);
        } else {
            break;
        }
    }
    return feed->readState != 0 && feed->readState != 1 ? -1 : copied;
}
