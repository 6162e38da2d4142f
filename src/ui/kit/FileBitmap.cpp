// CFileBitmap and the 24-bit helpers.
#include "ui/kit/FileBitmap.h"

#include <cstring>
#include <new>

namespace {

constexpr std::uint16_t kBitmapType = 0x4D42; // "BM"
constexpr std::int32_t kPixelsPerMetre72Dpi = 2834;

void StoreLittle16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void StoreLittle32(std::uint8_t* p, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

CFileBitmap::CFileBitmap(const void* infoBlock, const void* pixels, std::uint32_t count) {
    Build(infoBlock, pixels, count);
}

bool CFileBitmap::Build(const void* infoBlock, const void* pixels, std::uint32_t count) {
    m_block.reset();
    m_fileHeader = SBitmapFileHeader();
    if (!infoBlock || !pixels || count == 0 || count > 0xFFFFFFFFu - kExtraBytes)
        return false;
    m_fileHeader.type = kBitmapType;
    m_fileHeader.size = count + kExtraBytes;
    m_fileHeader.offset = kPixelOffset;
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[m_fileHeader.size]);
    if (!block) {
        m_fileHeader.size = 0;
        return false;
    }
    std::uint8_t* p = block.get();
    StoreLittle16(p, m_fileHeader.type);
    StoreLittle32(p + 2, m_fileHeader.size);
    StoreLittle16(p + 6, m_fileHeader.reserved1);
    StoreLittle16(p + 8, m_fileHeader.reserved2);
    StoreLittle32(p + 10, m_fileHeader.offset);
    std::memcpy(p + kFileHeaderBytes, infoBlock, kInfoBlockBytes);
    std::memcpy(p + kPixelOffset, pixels, count);
    std::memset(p + kPixelOffset + count, 0, 4);
    m_block = std::move(block);
    return true;
}

void SwapRedBlue(std::uint8_t* pixels, int rows, int columns) {
    if (!pixels || rows <= 0 || columns <= 0)
        return;
    const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
    for (std::size_t i = 0; i < count; ++i, pixels += 3) {
        const std::uint8_t first = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = first;
    }
}

std::uint32_t GetBitmapRowBytes24(int width) {
    return width > 0 ? (static_cast<std::uint32_t>(width) * 3u + 3u) & ~3u : 0u;
}

void FillBitmapInfo24(std::uint8_t* infoBlock, int width, int height) {
    if (!infoBlock)
        return;
    std::memset(infoBlock, 0, CFileBitmap::kInfoBlockBytes);
    StoreLittle32(infoBlock, 40);
    StoreLittle32(infoBlock + 4, static_cast<std::uint32_t>(width));
    StoreLittle32(infoBlock + 8, static_cast<std::uint32_t>(height));
    StoreLittle16(infoBlock + 12, 1);
    StoreLittle16(infoBlock + 14, 24);
    // Rows of a BMP file are padded to four bytes: the image size counts the padding.
    const std::uint32_t rows = height > 0 ? static_cast<std::uint32_t>(height) : 0u;
    StoreLittle32(infoBlock + 20, GetBitmapRowBytes24(width) * rows);
    StoreLittle32(infoBlock + 24, kPixelsPerMetre72Dpi);
    StoreLittle32(infoBlock + 28, kPixelsPerMetre72Dpi);
}
