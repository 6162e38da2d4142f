#include "color/IccJpeg.h"

#include <algorithm>
#include <cstdio>

#include <jpeglib.h>

namespace {
constexpr char kIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '\0'};
constexpr int kApp2 = JPEG_APP0 + 2;
}  // namespace

std::size_t IccJpegChunkCount(std::size_t length) {
    return length / kIccJpegChunkSize + (length % kIccJpegChunkSize != 0 ? 1 : 0);
}

bool WriteIccProfile(jpeg_compress_struct* compressor, const std::uint8_t* profile, std::size_t length) {
    if (compressor == nullptr || length == 0)
        return length == 0;
    if (profile == nullptr)
        return false;
    const std::size_t count = IccJpegChunkCount(length);
    if (count > kIccJpegMaxChunks)
        return false;
    std::size_t offset = 0;
    for (std::size_t sequence = 1; offset < length; ++sequence) {
        const std::size_t chunk = std::min(length - offset, kIccJpegChunkSize);
        jpeg_write_m_header(compressor, kApp2, static_cast<unsigned>(chunk + 14));
        for (char c : kIdentifier)
            jpeg_write_m_byte(compressor, static_cast<unsigned char>(c));
        jpeg_write_m_byte(compressor, static_cast<int>(sequence));
        jpeg_write_m_byte(compressor, static_cast<int>(count));
        for (std::size_t i = 0; i < chunk; ++i)
            jpeg_write_m_byte(compressor, profile[offset + i]);
        offset += chunk;
    }
    return true;
}
