#include <cstring>
#include <exception>
#include <vector>

#include "core/Stream.h"
#include "imagefiles/RawImageFile.h"
#include "tiff/ImageFileDirectory.h"

namespace {

constexpr char kBackupMagic[4] = {'F', 'D', 'B', '1'};
constexpr std::uint32_t kBackupHeader = 20;
constexpr std::uint32_t kBackupLimit = 1u << 30;

void PutBackupLE32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetBackupLE32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
           (std::uint32_t{at[3]} << 24);
}

} // namespace

std::int16_t CRawImageFile::SaveFirstDirectory() {
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable())
        return -1;
    CImageFileDirectory* first = m_directory.get();
    const std::int64_t fileLength = m_stream->GetLength();
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < first->GetStripCount(); ++i) {
        const std::uint64_t end = std::uint64_t{first->GetStripOffset(i)} + first->GetStripByteCount(i);
        if (fileLength < 0 || end > static_cast<std::uint64_t>(fileLength))
            return -1;
        total += first->GetStripByteCount(i);
    }
    if (total == 0 || total > kBackupLimit)
        return -1;
    std::vector<std::uint8_t> payload(kBackupHeader + static_cast<std::size_t>(total));
    std::memcpy(payload.data(), kBackupMagic, 4);
    PutBackupLE32(&payload[4], first->GetImageWidth());
    PutBackupLE32(&payload[8], first->GetImageLength());
    PutBackupLE32(&payload[12], static_cast<std::uint32_t>(first->GetColourMode()));
    PutBackupLE32(&payload[16], static_cast<std::uint32_t>(total));
    std::size_t at = kBackupHeader;
    for (std::uint32_t i = 0; i < first->GetStripCount(); ++i) {
        const std::uint32_t count = first->GetStripByteCount(i);
        m_stream->Seek(static_cast<int>(first->GetStripOffset(i)));
        try {
            if (count > 0)
                m_stream->Read(&payload[at], static_cast<int>(count));
        } catch (const std::exception&) {
            return -1;
        }
        at += count;
    }
    CStream* stream = first->CreateTag(kTagFirstDirectoryBackup, static_cast<std::uint32_t>(payload.size()), eTiffByte);
    if (stream == nullptr)
        return -1;
    stream->Write(payload.data(), static_cast<int>(payload.size()));
    return open.Close();
}

std::int16_t CRawImageFile::RestoreFirstDirectory() {
    CTempOpen open(this, false);
    if (!IsOpen() || !IsWritable())
        return -1;
    std::uint32_t size = 0;
    CStream* stream = FindPayload(kTagFirstDirectoryBackup, &size);
    if (stream == nullptr || size < kBackupHeader || size - kBackupHeader > kBackupLimit)
        return -1;
    std::vector<std::uint8_t> payload(size);
    try {
        stream->Read(payload.data(), static_cast<int>(size));
    } catch (const std::exception&) {
        return -1;
    }
    const std::uint32_t width = GetBackupLE32(&payload[4]);
    const std::uint32_t height = GetBackupLE32(&payload[8]);
    const int colorMode = static_cast<int>(GetBackupLE32(&payload[12]));
    const std::uint32_t bytes = GetBackupLE32(&payload[16]);
    if (std::memcmp(payload.data(), kBackupMagic, 4) != 0 || bytes == 0 || bytes != size - kBackupHeader ||
        width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return -1;
    CImageFileDirectory* first = m_directory.get();
    if (!first->InitImage(height, width, first->GetResolutionUnit(), colorMode, 72))
        return -1;
    first->RemoveStrips();
    CStream* pixels = first->PrepareImageData(bytes);
    if (pixels == nullptr)
        return -1;
    pixels->Write(&payload[kBackupHeader], static_cast<int>(bytes));
    m_width = width;
    m_height = height;
    m_colorMode = colorMode;
    return open.Close();
}
