// CFileBitmap: raw pixels wrapped as a complete BMP file in memory (file header, the caller's
// information header, the pixels and four spare bytes), ready for an image reader. Beside it
// the small helpers that prepare 24-bit pixels and their header for it.
#pragma once

#include <cstdint>
#include <memory>

// The 14-byte file header, as the block holds it.
struct SBitmapFileHeader {
    std::uint16_t type = 0;
    std::uint32_t size = 0;
    std::uint16_t reserved1 = 0;
    std::uint16_t reserved2 = 0;
    std::uint32_t offset = 0;
};

class CFileBitmap {
public:
    static constexpr std::uint32_t kFileHeaderBytes = 14;
    static constexpr std::uint32_t kInfoBlockBytes = 44;
    static constexpr std::uint32_t kPixelOffset = 54;
    // The block's bytes beyond the pixels: the headers and the four spare bytes.
    static constexpr std::uint32_t kExtraBytes = 58;

    CFileBitmap() = default;
    // Builds at once (see Build).
    CFileBitmap(const void* infoBlock, const void* pixels, std::uint32_t count);
    CFileBitmap(const CFileBitmap&) = delete;
    CFileBitmap& operator=(const CFileBitmap&) = delete;
    virtual ~CFileBitmap() = default;

    // Drops a previous block; with a 44-byte information block, pixels and a count above 0
    // makes the block of count + 58 bytes: "BM", the size field count + 58, the pixel offset
    // 54, the information header at 14 and the pixels at 54. False (no block) otherwise or
    // when the memory cannot be had.
    bool Build(const void* infoBlock, const void* pixels, std::uint32_t count);

    const std::uint8_t* GetBlock() const { return m_block.get(); }
    // The size field of the file header (0 without a block).
    std::uint32_t GetSize() const { return m_fileHeader.size; }
    const SBitmapFileHeader& GetFileHeader() const { return m_fileHeader; }

private:
    std::unique_ptr<std::uint8_t[]> m_block;
    SBitmapFileHeader m_fileHeader;
};

// Exchanges the first and third byte of every 3-byte pixel of `rows` rows of `columns`
// pixels (packed rows), turning RGB into the BGR order of BMP files and back.
void SwapRedBlue(std::uint8_t* pixels, int rows, int columns);
// The 44-byte information block of a 24-bit picture, rows from the bottom: size 40, the
// sizes, 1 plane, 24 bits, the image size of rows padded to 4 bytes, 2834 pixels a metre
// both ways, everything else 0.
void FillBitmapInfo24(std::uint8_t* infoBlock, int width, int height);
// The bytes of one 24-bit row padded to 4.
std::uint32_t GetBitmapRowBytes24(int width);
