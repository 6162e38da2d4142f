// The raw file's reduced renderings: the 8-bit preview (second directory), the 16-bit
// preview (third directory), the thumbnail record and the thumbnail the browsers show.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "pipeline/CameraPixelCorrection.h"
#include "color/ColorManager.h"
#include "color/ColorWorld.h"
#include "core/Stream.h"
#include "core/StreamBuffer.h"
#include "core/StreamDirectMemory.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/RawImageFileTags.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/Resize.h"
#include "platform/ByteOrder.h"
#include "pipeline/ImageCache.h"
#include "pipeline/ImageData.h"
#include "pipeline/LineCorrection.h"
#include "pipeline/LineHandler.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

namespace {

using raw_image_file::kByteType;
using raw_image_file::kShortType;
using raw_image_file::kTagExtraSamples;
constexpr int kPreviewBuffer = 1048576;
// Largest 16-bit preview that RenderPreview develops.
constexpr std::uint32_t kMaxRenderedSide = 2000;
// A thumbnail record: version, width and height; older versions have 20 reserved bytes.
constexpr std::uint32_t kThumbnailHeader = 6;
constexpr std::uint32_t kOldThumbnailReserved = 20;
constexpr std::int16_t kThumbnailVersion = 3;
// The memory thumbnail: width and height, then up to 300 x 300 RGB pixels.
constexpr std::size_t kMemoryThumbnailBytes = 4 + CRawImageFile::kThumbnailBufferBytes;
// Non-zero: replaces the orientation of DNG thumbnails.
constexpr int kDngOrientationDebugValue = 29;
// Camera captures narrower than this keep their main image.
constexpr std::uint32_t kMinReplacedWidth = 1000;

// The largest 14-bit sample.
constexpr std::uint32_t kMax14 = 16383;

// The piece of converted preview samples handed to the stream buffer at once.
constexpr std::size_t kPreviewPieceBytes = 8192;

// A 14-bit value as an unmarked 16-bit sample: 16383 becomes 65535.
inline std::uint16_t To16(std::uint16_t value) {
    return static_cast<std::uint16_t>(value * 4 + value / 4096);
}

// The size of a thumbnail: the image fitted into 300 x 300 keeping its proportions.
void FitThumbnail(std::uint32_t width, std::uint32_t height, std::uint32_t& thumbWidth, std::uint32_t& thumbHeight) {
    const std::uint32_t side = CRawImageFile::kThumbnailSide;
    if (height < width) {
        thumbWidth = side;
        thumbHeight = static_cast<std::uint32_t>(std::uint64_t(height) * side / width);
    } else {
        thumbHeight = side;
        thumbWidth = height == 0 ? 0 : static_cast<std::uint32_t>(std::uint64_t(width) * side / height);
    }
}

// Where the pixel (x, y) of the upright image lies in an image stored with a TIFF
// orientation of `orientation` and the stored size width x height.
std::size_t StoredIndex(int orientation, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                        std::uint32_t height) {
    std::uint32_t sx = x;
    std::uint32_t sy = y;
    switch (orientation) {
    case 2:
        sx = width - 1 - x;
        break;
    case 3:
        sx = width - 1 - x;
        sy = height - 1 - y;
        break;
    case 4:
        sy = height - 1 - y;
        break;
    case 5: // transposed: upright rows are stored columns
        sx = y;
        sy = x;
        break;
    case 6: // stored turned left: turn right
        sx = y;
        sy = height - 1 - x;
        break;
    case 7:
        sx = width - 1 - y;
        sy = height - 1 - x;
        break;
    case 8:
        sx = width - 1 - y;
        sy = x;
        break;
    default:
        break;
    }
    return (std::size_t(sy) * width + sx) * 3;
}

// The source position of target position `i` of `count` when `sourceCount` positions are
// picked down to `count`: the first and the last land on the first and the last.
std::uint32_t Pick(std::uint32_t i, std::uint32_t count, std::uint32_t sourceCount) {
    return count > 1 ? static_cast<std::uint32_t>(std::uint64_t(i) * (sourceCount - 1) / (count - 1)) : 0;
}

// Turns 8-bit RGB pixels clockwise by 90, 180 or 270 degrees.
std::vector<std::uint8_t> Rotate(const std::vector<std::uint8_t>& source, std::uint32_t width, std::uint32_t height,
                                 int angle) {
    std::vector<std::uint8_t> out(source.size());
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::size_t target = 0;
            if (angle == 90)
                target = (std::size_t(x) * height + (height - 1 - y)) * 3;
            else if (angle == 180)
                target = (std::size_t(height - 1 - y) * width + (width - 1 - x)) * 3;
            else
                target = (std::size_t(width - 1 - x) * height + y) * 3;
            std::memcpy(&out[target], &source[(std::size_t(y) * width + x) * 3], 3);
        }
    }
    return out;
}

} // namespace

// --- writing the previews ---

std::int16_t CRawImageFile::WritePreviewImage(int target, const std::uint16_t* samples, std::uint32_t width,
                                              std::uint32_t height, bool store14) {
    CTempOpen open(this, false);
    if (!m_directory || !IsWritable())
        return -1;
    CImageFileDirectory* previous = m_directory.get();
    if (target == 1) {
        previous = previous->GetNext();
        if (!previous)
            return -1;
    }
    store14 = store14 && target == 1;
    CImageFileDirectory* directory = previous->GetNext();
    if (!directory) {
        directory = previous->AppendDirectory();
        if (!directory)
            return -1;
        if (target == 1) {
            if (store14) {
                const std::uint16_t mark[3] = {0xFFFF, 0xFFFF, 0xFFFF};
                directory->SetTagValues(kTagExtraSamples, 3, kShortType, mark);
            }
            directory->InitImage(height, width, 1, 1, 72);
        } else {
            directory->SetReducedResolution();
            if (m_imageKind == 1) {
                // The main image of a capture becomes its 8-bit preview: both share one strip.
                m_colorMode = 0;
                m_directory->SetColourMode(0, 0);
                m_directory->Write();
                directory->CopyImageFrom(m_directory.get(), true);
            } else {
                directory->InitImage(height, width, 1, 0, 72);
            }
        }
    } else if (store14 && !directory->FindTag(kTagExtraSamples)) {
        const std::uint16_t mark[3] = {0xFFFF, 0xFFFF, 0xFFFF};
        directory->SetTagValues(kTagExtraSamples, 3, kShortType, mark);
        directory->InitImage(height, width, 1, 1, 72);
    }

    std::int16_t result = -1;
    const std::uint64_t values = std::uint64_t(width) * height * 3;
    const std::uint64_t bytes = target == 0 ? values : values * 2;
    CStream* stream = bytes > 0 && bytes < 0x80000000ULL ? directory->PrepareImageData(static_cast<std::uint32_t>(bytes))
                                                          : nullptr;
    if (stream && samples) {
        CStreamBuffer buffer(kPreviewBuffer, stream);
        if (store14) {
            WriteShortArray(&buffer, reinterpret_cast<const std::int16_t*>(samples), static_cast<unsigned>(values));
        } else {
            // Converted a piece at a time and handed to the buffer whole: one stream call per
            // piece instead of one per sample.
            std::uint8_t piece[kPreviewPieceBytes];
            const bool big = buffer.IsBigEndian();
            const std::uint64_t perPiece = target == 0 ? sizeof piece : sizeof piece / 2;
            for (std::uint64_t i = 0; i < values;) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(perPiece, values - i));
                const std::uint16_t* in = samples + i;
                if (target == 0) {
                    for (std::size_t k = 0; k < n; ++k)
                        piece[k] = static_cast<std::uint8_t>(std::min<int>(in[k], 16383) >> 6);
                } else {
                    for (std::size_t k = 0; k < n; ++k)
                        byteorder::Store16(piece + 2 * k, To16(std::min<std::uint16_t>(in[k], 16383)), big);
                }
                buffer.Write(piece, static_cast<int>(target == 0 ? n : 2 * n));
                i += n;
            }
        }
        buffer.Flush();
        result = 0;
    }
    if (store14)
        m_hasExtraSamples = true;

    if (target == 0 && samples && width > 0 && height > 0) {
        std::uint32_t thumbWidth = 0;
        std::uint32_t thumbHeight = 0;
        FitThumbnail(width, height, thumbWidth, thumbHeight);
        thumbWidth = std::max<std::uint32_t>(thumbWidth, 1);
        thumbHeight = std::max<std::uint32_t>(thumbHeight, 1);
        std::vector<std::uint16_t> line(std::size_t(thumbWidth) * 3);
        std::vector<std::uint8_t> pixels(std::size_t(thumbWidth) * thumbHeight * 3);
        CResize resize(width, height, thumbWidth, thumbHeight, false);
        std::uint32_t sourceRow = 0;
        std::uint32_t targetRow = 0;
        while (targetRow < thumbHeight && sourceRow < height) {
            bool needInput = false;
            bool produced = false;
            resize.ResizeLine(samples + std::size_t(sourceRow) * width * 3, line.data(), needInput, produced);
            if (produced) {
                for (std::size_t i = 0; i < line.size(); ++i)
                    pixels[std::size_t(targetRow) * thumbWidth * 3 + i] =
                        static_cast<std::uint8_t>(std::min<int>(line[i], 16383) >> 6);
                ++targetRow;
            }
            if (needInput)
                ++sourceRow;
            else if (!produced)
                break;
        }
        if (WriteTagData(thumbWidth, thumbHeight, pixels.data()) != 0)
            result = -1;
    }
    if (open.Close() != 0)
        result = -1;
    return result;
}

std::int16_t CRawImageFile::WritePreviewImage16(int target, const std::uint16_t* samples, std::uint32_t width,
                                                std::uint32_t height) {
    const std::size_t values = std::size_t(width) * height * 3;
    std::vector<std::uint16_t> shifted(values);
    for (std::size_t i = 0; i < values; ++i)
        shifted[i] = static_cast<std::uint16_t>(samples[i] >> 2);
    return WritePreviewImage(target, shifted.data(), width, height, false);
}

std::int16_t CRawImageFile::ReadPreviewImage16(std::uint16_t* buffer, std::uint32_t* width, std::uint32_t* height,
                                               bool* stored14) {
    CTempOpen open(this, true);
    if (stored14)
        *stored14 = false;
    CImageFileDirectory* second = m_directory ? m_directory->GetNext() : nullptr;
    CImageFileDirectory* third = second ? second->GetNext() : nullptr;
    if (!third)
        return -1;
    const std::uint32_t previewWidth = third->GetImageWidth();
    const std::uint32_t previewHeight = third->GetImageLength();
    if (previewWidth > *width || previewHeight > *height)
        return -1;
    const bool marked = third->FindTag(kTagExtraSamples) != nullptr;
    const std::uint64_t values = std::uint64_t(previewWidth) * previewHeight * 3;
    if (buffer) {
        std::uint32_t stripBytes = 0;
        CStream* stream = third->GetFirstStrip(&stripBytes);
        // The strip must hold the whole preview: a short one is not read past.
        if (!stream || stripBytes < values * 2)
            return -1;
        try {
            ReadShortArray(stream, reinterpret_cast<std::int16_t*>(buffer), static_cast<unsigned>(values));
        } catch (const std::exception&) {
            return -1;
        }
        if (!marked)
            for (std::uint64_t i = 0; i < values; ++i)
                buffer[i] = static_cast<std::uint16_t>(buffer[i] >> 2);
    }
    *width = previewWidth;
    *height = previewHeight;
    if (stored14)
        *stored14 = marked;
    return 0;
}

std::int16_t CRawImageFile::WritePreviewRGB8(const std::uint8_t* rows, std::uint32_t stride, std::uint32_t width,
                                             std::uint32_t height) {
    CTempOpen open(this, false);
    if (!m_directory || !IsWritable())
        return -1;
    CImageFileDirectory* directory = m_directory->GetNext();
    if (!directory)
        directory = m_directory->AppendDirectory();
    if (!directory)
        return -1;
    directory->InitImage(height, width, 1, 0, 72);
    const std::uint64_t rowBytes = std::uint64_t(width) * 3;
    const std::uint64_t bytes = rowBytes * height;
    CStream* stream = bytes > 0 && bytes < 0x80000000ULL ? directory->PrepareImageData(static_cast<std::uint32_t>(bytes))
                                                          : nullptr;
    if (!stream)
        return -1;
    {
        // The buffer goes before the close, which drops the strip stream under it.
        CStreamBuffer buffer(kPreviewBuffer, stream);
        for (std::uint32_t y = 0; y < height; ++y)
            buffer.Write(rows + std::size_t(y) * stride, static_cast<int>(rowBytes));
        buffer.Flush();
    }
    return open.Close();
}

std::int16_t CRawImageFile::WriteTagData(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels) {
    CTempOpen open(this, false);
    if (!m_directory || !IsWritable() || width > 0xFFFF || height > 0xFFFF)
        return -1;
    const std::uint64_t pixelBytes = std::uint64_t(width) * height * 3;
    CStream* stream = m_directory->CreateTag(kTagThumbnailV3, static_cast<std::uint32_t>(kThumbnailHeader + pixelBytes),
                                             kByteType);
    if (!stream)
        return -1;
    WriteShort(stream, kThumbnailVersion);
    WriteShort(stream, static_cast<std::int16_t>(width));
    WriteShort(stream, static_cast<std::int16_t>(height));
    if (pixelBytes)
        stream->Write(pixels, static_cast<int>(pixelBytes));
    if (CImageCache* cache = GetThumbnailCache())
        cache->Invalidate(GetCacheKey());
    m_thumbnailState = false;
    return open.Close();
}

// --- reading the thumbnail ---

std::int16_t CRawImageFile::ReadThumbnail(std::uint32_t* width, std::uint32_t* height, std::uint8_t* buffer) {
    if (m_fileKind == eCardRecord || m_fileKind == eImageRecordFile) {
        if (!m_cardRecord)
            return -1;
        // The back's embedded preview becomes the record's display thumbnail first (once:
        // the record keeps it converted).
        m_cardRecord->BuildDisplayThumbnail();
        const CK40_ImageData& record = *m_cardRecord;
        const std::size_t rowBytes = std::size_t(record.m_previewWidth) * 3;
        const std::size_t skipped = rowBytes * record.GetDisplayThumbnailRow();
        const std::size_t bytes = rowBytes * record.m_previewHeight;
        const std::vector<std::uint8_t>& preview = record.GetPreview();
        if (bytes > kThumbnailBufferBytes || skipped + bytes > preview.size())
            return -1;
        *width = record.m_previewWidth;
        *height = record.m_previewHeight;
        std::copy_n(preview.begin() + static_cast<std::ptrdiff_t>(skipped), bytes, buffer);
        return 1;
    }
    CTempOpen open(this, true);
    if (!m_directory)
        return -1;
    try {
        if (m_fileKind == eDngFile) {
            std::uint32_t stripBytes = 0;
            CStream* stream = m_directory->GetFirstStrip(&stripBytes);
            const std::uint32_t sourceWidth = m_directory->GetImageWidth();
            const std::uint32_t sourceHeight = m_directory->GetImageLength();
            const std::uint64_t imageBytes = std::uint64_t(sourceWidth) * sourceHeight * 3;
            if (!stream || stripBytes == 0 || imageBytes == 0 || imageBytes > stripBytes)
                return -1;
            std::vector<std::uint8_t> stored(imageBytes);
            stream->Read(stored.data(), static_cast<int>(imageBytes));
            int orientation = 1;
            std::uint16_t type = 0;
            std::uint8_t value[4] = {};
            if (m_directory->GetOrientation(nullptr, &type, value) == 0 && type == kShortType)
            {
                std::uint16_t stored = 0; // inline SHORTs are held in the machine's order
                std::memcpy(&stored, value, sizeof stored);
                orientation = stored;
            }
            if (const int forced = debugValue[kDngOrientationDebugValue].load(); forced != 0)
                orientation = forced;
            if (orientation < 1 || orientation > 8)
                orientation = 1;
            std::uint32_t uprightWidth = orientation >= 5 ? sourceHeight : sourceWidth;
            std::uint32_t uprightHeight = orientation >= 5 ? sourceWidth : sourceHeight;
            // An image larger than the buffer is picked down to 300 x 300 pixels.
            const bool reduce = std::uint64_t(uprightWidth) * uprightHeight > kThumbnailSide * kThumbnailSide;
            const std::uint32_t outWidth = reduce ? kThumbnailSide : uprightWidth;
            const std::uint32_t outHeight = reduce ? kThumbnailSide : uprightHeight;
            for (std::uint32_t y = 0; y < outHeight; ++y) {
                const std::uint32_t uy = reduce ? Pick(y, outHeight, uprightHeight) : y;
                for (std::uint32_t x = 0; x < outWidth; ++x) {
                    const std::uint32_t ux = reduce ? Pick(x, outWidth, uprightWidth) : x;
                    std::memcpy(buffer + (std::size_t(y) * outWidth + x) * 3,
                                &stored[StoredIndex(orientation, ux, uy, sourceWidth, sourceHeight)], 3);
                }
            }
            *width = outWidth;
            *height = outHeight;
            return 0;
        }
        std::uint64_t size = 0;
        CStream* stream = m_directory->GetTagData(kTagThumbnailV3, &size);
        if (!stream)
            stream = m_directory->GetTagData(kThumbNail, &size);
        if (!stream || size < kThumbnailHeader)
            return -1;
        const std::int16_t version = ReadShort(stream);
        const std::uint32_t thumbWidth = static_cast<std::uint16_t>(ReadShort(stream));
        const std::uint32_t thumbHeight = static_cast<std::uint16_t>(ReadShort(stream));
        const std::uint32_t header = kThumbnailHeader + (version < kThumbnailVersion ? kOldThumbnailReserved : 0);
        const std::uint64_t pixelBytes = std::uint64_t(thumbWidth) * thumbHeight * 3;
        // A record shorter than its layout, or larger than a thumbnail can be, is refused.
        if (pixelBytes > kThumbnailBufferBytes || size < header + pixelBytes)
            return -1;
        m_thumbnailVersion = version;
        if (version < kThumbnailVersion)
            stream->Seek(stream->GetPosition() + static_cast<int>(kOldThumbnailReserved));
        if (pixelBytes)
            stream->Read(buffer, static_cast<int>(pixelBytes));
        *width = thumbWidth;
        *height = thumbHeight;
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

// "%i-%li-" with the name and the path after it, built in one string: the grid asks for a
// cell's key on every paint and every cache test.
std::string CRawImageFile::GetCacheKey() const {
    char numbers[48];
    char* end = std::to_chars(numbers, numbers + 20, static_cast<int>(m_fileSpec.GetVRefNum())).ptr;
    *end++ = '-';
    end = std::to_chars(end, numbers + sizeof numbers - 1, static_cast<long>(m_fileSpec.GetParID())).ptr;
    *end++ = '-';
    const std::string& name = m_fileSpec.GetName();
    const std::string& path = m_fileSpec.GetPath();
    std::string key;
    key.reserve(static_cast<std::size_t>(end - numbers) + name.size() + path.size());
    key.append(numbers, end).append(name).append(path);
    return key;
}

bool CRawImageFile::IsThumbnailCached() const {
    CImageCache* cache = GetThumbnailCache();
    return cache && cache->Exists(GetCacheKey());
}

void CRawImageFile::InvalidateCachedThumbnail() {
    if (CImageCache* cache = GetThumbnailCache()) {
        cache->Invalidate(GetCacheKey());
        m_thumbnailState = false;
    }
}

void CRawImageFile::AllocThumbnailBuffer() {
    if (m_memoryThumbnail.empty())
        m_memoryThumbnail.assign(kMemoryThumbnailBytes, 0);
}

std::int16_t CRawImageFile::GetThumbnailPixels(std::int32_t* width, std::int32_t* height, std::uint8_t* buffer,
                                               bool* fromCache, CColorManager* colorManager) {
    CImageCache* cache = GetThumbnailCache();
    const std::string key = GetCacheKey();
    if (fromCache && *fromCache && (!cache || !cache->Exists(key)))
        return -2;
    if (fromCache)
        *fromCache = false;
    const std::int32_t requestedWidth = *width;
    const std::int32_t requestedHeight = *height;

    if (!m_memoryThumbnail.empty()) {
        const std::uint32_t storedWidth = std::uint32_t(m_memoryThumbnail[0]) << 8 | m_memoryThumbnail[1];
        const std::uint32_t storedHeight = std::uint32_t(m_memoryThumbnail[2]) << 8 | m_memoryThumbnail[3];
        const std::size_t bytes = std::size_t(storedWidth) * storedHeight * 3;
        if (bytes <= kThumbnailBufferBytes) {
            *width = static_cast<std::int32_t>(storedWidth);
            *height = static_cast<std::int32_t>(storedHeight);
            std::memcpy(buffer, m_memoryThumbnail.data() + 4, bytes);
            return 0;
        }
    }
    if (cache) {
        std::int32_t w = 0;
        std::int32_t h = 0;
        if (cache->Fetch(key, buffer, w, h, false, kThumbnailBufferBytes)) {
            if (std::max(requestedWidth, requestedHeight) / 2 >= std::max(w, h))
                cache->Fetch(key, buffer, w, h, true, kThumbnailBufferBytes);
            *width = w;
            *height = h;
            if (fromCache)
                *fromCache = true;
            m_thumbnailFromCache = true;
            return 0;
        }
    }
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    const std::int16_t read = ReadThumbnail(&w, &h, buffer);
    if (read != 0) {
        if (read == 1) {
            *width = static_cast<std::int32_t>(w);
            *height = static_cast<std::int32_t>(h);
            return 0;
        }
        return -1;
    }
    std::int32_t shownWidth = static_cast<std::int32_t>(w);
    std::int32_t shownHeight = static_cast<std::int32_t>(h);
    if (CImageSetting* setting = GetCurrentSetting())
        ApplySettingToThumbnail(buffer, colorManager, &shownWidth, &shownHeight, setting->GetImageDescription(),
                                setting->GetImageCorrection());
    *width = shownWidth;
    *height = shownHeight;
    const std::size_t bytes = std::size_t(shownWidth) * shownHeight * 3;
    if (cache && m_fileKind != eDngFile) {
        cache->Store(key, shownWidth, shownHeight, buffer);
    } else {
        AllocThumbnailBuffer();
        if (colorManager)
            colorManager->StandardRGB8ToMonitor(buffer, shownWidth * shownHeight);
        m_memoryThumbnail[0] = static_cast<std::uint8_t>(shownWidth >> 8);
        m_memoryThumbnail[1] = static_cast<std::uint8_t>(shownWidth);
        m_memoryThumbnail[2] = static_cast<std::uint8_t>(shownHeight >> 8);
        m_memoryThumbnail[3] = static_cast<std::uint8_t>(shownHeight);
        std::memcpy(m_memoryThumbnail.data() + 4, buffer, bytes);
    }
    return 0;
}

void CRawImageFile::ApplySettingToThumbnail(std::uint8_t* pixels, CColorManager* colorManager, std::int32_t* width,
                                            std::int32_t* height, CImageDescription* description,
                                            CImageCorrection* correction) {
    if (*width <= 0 || *height <= 0)
        return;
    const auto w = static_cast<std::uint32_t>(*width);
    const auto h = static_cast<std::uint32_t>(*height);
    const std::size_t count = std::size_t(w) * h;
    std::vector<std::uint8_t> work(pixels, pixels + count * 3);

    if (correction && m_thumbnailVersion < kThumbnailVersion) {
        std::uint8_t tables[3 * 256];
        correction->UpdateGrayBalance(colorManager);
        correction->Build8BitTables(tables);
        correction->PrepareColorCorrection();
        const bool selective = correction->IsColorCorrectionActive();
        const int mode = correction->m_mode;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint8_t* p = &work[i * 3];
            const int r = tables[p[0]];
            const int g = tables[256 + p[1]];
            const int b = tables[512 + p[2]];
            if (mode == 2 || mode == 3 || mode == 5) {
                int grey = std::min(255, static_cast<int>(0.7154 * g + 0.2125 * r + 0.071 * b));
                if (mode == 3)
                    grey = grey > correction->m_threshold ? 255 : 0;
                p[0] = p[1] = p[2] = static_cast<std::uint8_t>(grey);
            } else if (selective) {
                std::uint16_t value[3] = {static_cast<std::uint16_t>(r << 6), static_cast<std::uint16_t>(g << 6),
                                          static_cast<std::uint16_t>(b << 6)};
                correction->ApplyColorCorrection(value, 1, value);
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<std::uint8_t>(std::min<int>(value[c], 16383) >> 6);
            } else {
                p[0] = static_cast<std::uint8_t>(r);
                p[1] = static_cast<std::uint8_t>(g);
                p[2] = static_cast<std::uint8_t>(b);
            }
        }
    }

    const int angle = description ? description->m_rotation : 0;
    if (angle == 90 || angle == 180 || angle == 270) {
        work = Rotate(work, w, h, angle);
        if (angle != 180)
            std::swap(*width, *height);
    }

    if (colorManager && correction && (correction->m_mode == 0 || correction->m_mode == 1 || correction->m_mode == 4)) {
        CFileSpec source;
        if (m_thumbnailVersion < kThumbnailVersion) {
            source = correction->GetInputProfile();
            colorManager->ValidateProfile(0, source, nullptr);
        } else {
            source = colorManager->GetStandardProfile(0);
            colorManager->ValidateProfile(1, source, nullptr);
        }
        const CColorWorld world(source, CFileSpec(".dMonitor"));
        colorManager->RGB8ToRGB8(world, work.data(), static_cast<int>(count));
    }
    std::memcpy(pixels, work.data(), work.size());
}

// --- developing the preview ---

void CRawImageFile::RenderPreview(CImageDescription* description, CImageData* context, CImageCorrection* correction,
                                  bool buildTables) {
    if (!context || !correction)
        return;
    std::uint32_t width = kMaxRenderedSide;
    std::uint32_t height = kMaxRenderedSide;
    bool stored14 = false;
    if (ReadPreviewImage16(nullptr, &width, &height, &stored14) != 0 || width == 0 || height == 0)
        return;
    CImageDescription* previousDescription = context->GetDescription();
    if (description)
        context->SetDescription(description);

    const std::size_t values = std::size_t(width) * height * 3;
    std::vector<std::uint16_t> source(values);
    std::vector<std::uint16_t> output(values, 0);
    if (ReadPreviewImage16(source.data(), &width, &height, &stored14) != 0) {
        context->SetDescription(previousDescription);
        return;
    }
    if (buildTables)
        correction->BuildTables();
    correction->PrepareColorCorrection();

    // A 14-bit preview of a capture still needs the camera's pixel correction, which takes the
    // sensor's 16-bit samples. Any other preview is developed already: the context's own pixel
    // correction (a camera file's, when the flow shows one) is kept off it for the call, or it
    // would balance and shift the preview a second time.
    std::unique_ptr<CCameraPixelCorrection> cameraCorrection;
    if (stored14 && m_imageKind == 1) {
        for (std::uint16_t& sample : source)
            sample = static_cast<std::uint16_t>(std::min<std::uint32_t>(sample, kMax14) << 2);
        const CRawCaptureInfo* capture = GetSourceInfo() ? GetSourceInfo()->GetCaptureInfo() : nullptr;
        cameraCorrection = std::make_unique<CCameraPixelCorrection>(capture ? capture->m_ccdType : 0,
                                                                    capture ? capture->m_modeWord : 0);
        if (capture)
            cameraCorrection->SetExposure(capture->m_gainScale);
        if (correction->m_colorTemperature != 0) {
            cameraCorrection->SetColorTemperature(correction->m_colorTemperature,
                                                  static_cast<std::int32_t>(correction->m_tint));
        } else {
            float gains[3] = {1.0f, 1.0f, 1.0f};
            GetWhiteBalanceGains(gains);
            cameraCorrection->SetGains(gains[0], gains[1], gains[2]);
        }
    }

    CCameraPixelCorrection* previousCorrection = context->GetCameraPixelCorrection();
    context->SetCameraPixelCorrection(cameraCorrection.get());
    {
        CStreamDirectMemory target(output.data(), static_cast<int>(values * 2));
        auto* handler = new CRGB16LineHandler();
        handler->Setup(context, width, &target);
        // The developed lines are converted once, from the input profile to the standard one,
        // below: the handler writes them as they come.
        handler->SetConvert(false);
        const float scale = m_width > 0 ? static_cast<float>(width) / static_cast<float>(m_width) : 1.0f;
        CLineCorrection engine(context->GetColorManager(), width, correction, context, handler, 0.0f, scale);
        for (std::uint32_t y = 0; y < height; ++y)
            engine.ProcessLine(source.data() + std::size_t(y) * width * 3);
        engine.Flush();
    }

    if (CColorManager* colorManager = context->GetColorManager()) {
        CFileSpec input = correction->GetInputProfile();
        CFileSpec standard = colorManager->GetStandardProfile(0);
        if (!input.GetName().empty() && colorManager->ValidateProfile(0, input, nullptr) != -1 &&
            colorManager->ValidateProfile(1, standard, nullptr) != -1) {
            const CColorWorld world(input, standard);
            colorManager->ConvertRGB16(world, output.data(), static_cast<int>(width * height));
        }
    }
    context->SetCameraPixelCorrection(previousCorrection);
    context->SetDescription(previousDescription);

    if (correction->m_mode == 2 || correction->m_mode == 5) {
        for (std::size_t i = 0; i < values; i += 3) {
            const double grey = 0.7154 * output[i + 1] + 0.2125 * output[i] + 0.0721 * output[i + 2];
            const auto g = static_cast<std::uint16_t>(std::min(65535.0, grey));
            output[i] = output[i + 1] = output[i + 2] = g;
        }
    }

    if (m_imageKind == 1 && m_colorMode != 0) {
        // The main image of the capture takes the rendering, never past its own strip.
        CTempOpen open(this, false);
        std::uint32_t stripBytes = 0;
        CStream* strip = m_directory && IsWritable() ? m_directory->GetFirstStrip(&stripBytes) : nullptr;
        if (strip) {
            const auto count = static_cast<unsigned>(std::min<std::uint64_t>(values, stripBytes / 2));
            CStreamBuffer buffer(kPreviewBuffer, strip);
            WriteShortArray(&buffer, reinterpret_cast<const std::int16_t*>(output.data()), count);
            buffer.Flush();
        }
    }
    for (std::uint16_t& value : output)
        value = static_cast<std::uint16_t>(value >> 2);
    WritePreviewImage(0, output.data(), width, height, false);
}

std::int16_t CRawImageFile::ReplaceMainImageWithPreview() {
    if (m_imageKind != 1 || m_width < kMinReplacedWidth)
        return -1;
    std::int16_t result = -1;
    {
        CTempOpen open(this, false);
        CImageFileDirectory* second = m_directory ? m_directory->GetNext() : nullptr;
        CImageFileDirectory* third = second ? second->GetNext() : nullptr;
        if (!third || !IsWritable())
            return -1;
        if (!m_directory->CopyImageFrom(third, false))
            return -1;
        result = open.Close();
    }
    if (result == 0 && CompactFile() != 0)
        result = -1;
    return result;
}

std::int16_t CRawImageFile::CompactFile() {
    CTempOpen open(this, false);
    if (!m_directory || !IsWritable())
        return 0;
    // The directories go down first: Compact moves what they point at.
    if (!m_directory->WriteTree())
        return -1;
    m_directory->Compact();
    return open.Close();
}
