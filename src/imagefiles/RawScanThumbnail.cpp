#include "imagefiles/RawScanThumbnail.h"

#include <fcntl.h>

#include <cstring>
#include <filesystem>

#include "core/Stream.h"
#include "core/StreamPC.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr std::uint64_t kRecordHeaderBytes = 6;
constexpr std::uint64_t kOldPixelOffset = 26;
constexpr std::uint16_t kFirstShortHeaderVersion = 3;

// The record of one entry, checked against the entry's byte count and the stream's length.
bool ReadRecord(CImageFileDirectory& directory, std::uint16_t number, SRawScanThumbnail& thumbnail) {
    std::uint64_t byteSize = 0;
    CStream* stream = directory.GetTagData(number, &byteSize);
    if (!stream || byteSize < kRecordHeaderBytes)
        return false;
    const std::int64_t start = stream->GetPosition();
    const std::int64_t length = stream->GetLength();
    if (start < 0 || length < start || std::uint64_t(length - start) < byteSize)
        return false;
    const auto version = static_cast<std::uint16_t>(ReadShort(stream));
    const auto width = static_cast<std::uint16_t>(ReadShort(stream));
    const auto height = static_cast<std::uint16_t>(ReadShort(stream));
    const std::uint64_t pixelOffset = version >= kFirstShortHeaderVersion ? kRecordHeaderBytes : kOldPixelOffset;
    const std::uint64_t rowBytes = std::uint64_t(width) * 3;
    if (width == 0 || height == 0 || pixelOffset + rowBytes * height > byteSize)
        return false;
    const std::uint32_t keptWidth = width & ~3u;
    if (keptWidth == 0)
        return false;
    std::vector<std::uint8_t> source(rowBytes * height);
    stream->Seek(static_cast<int>(start + static_cast<std::int64_t>(pixelOffset)));
    stream->Read(source.data(), static_cast<int>(source.size()));
    const std::size_t keptRow = std::size_t(keptWidth) * 3;
    thumbnail.rgb.resize(keptRow * height);
    for (std::size_t y = 0; y < height; ++y)
        std::memcpy(thumbnail.rgb.data() + y * keptRow, source.data() + y * rowBytes, keptRow);
    thumbnail.width = keptWidth;
    thumbnail.height = height;
    return true;
}

} // namespace

bool ReadRawScanThumbnail(CStream* stream, SRawScanThumbnail& thumbnail) {
    thumbnail = SRawScanThumbnail();
    if (!stream)
        return false;
    try {
        CImageFileDirectory directory(stream, true);
        if (!directory.IsValid())
            return false;
        // The second entry is read only when the first is missing or empty.
        const bool firstPresent = directory.GetTagByteSize(kThumbNail) > 0;
        if (firstPresent ? ReadRecord(directory, kThumbNail, thumbnail)
                         : ReadRecord(directory, kTagThumbnailV3, thumbnail))
            return true;
    } catch (...) {
    }
    thumbnail = SRawScanThumbnail();
    return false;
}

bool ReadRawScanThumbnailFile(const std::u16string& path, SRawScanThumbnail& thumbnail) {
    thumbnail = SRawScanThumbnail();
    if (path.empty())
        return false;
    try {
        const int fd = ::open(std::filesystem::path(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        CStreamPC stream(fd);
        return ReadRawScanThumbnail(&stream, thumbnail);
    } catch (...) {
        thumbnail = SRawScanThumbnail();
        return false;
    }
}
