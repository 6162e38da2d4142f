// A stream that takes an image's lines, top to bottom, and lays them down turned by 90, 180
// or 270 degrees into one block of memory as they come (its own, or the caller's: a file's
// mapped pages), so that after the last line the turned image is complete there. Lines are turned in tiles of
// kTileLines: every turned row then gets a run of neighbouring pixels at a time.
//
// Reads and seeks are not served (a turned image is only written); bytes past the last
// line are dropped, and lines that never came are zero. The memory of the last image is
// kept for the next one (a fresh block costs about as much as the turning), marked so that
// the system may take its pages back when memory runs short.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Stream.h"

class CTurningStream : public CStream {
public:
    // A stream for a `width` x `height` image of `pixelBytes` (1, 2, 3, 4 or 6) bytes a pixel
    // turned by `rotation` (90, 180, 270); null when the geometry is not one of those or the
    // memory cannot be had. With `destination` (width * height * pixelBytes bytes, the
    // caller's) the image is laid down there instead of in memory of the stream's.
    static std::unique_ptr<CTurningStream> Make(std::uint32_t width, std::uint32_t height, std::uint32_t pixelBytes,
                                                int rotation, std::uint8_t* destination = nullptr);
    ~CTurningStream() override;
    CTurningStream(const CTurningStream&) = delete;
    CTurningStream& operator=(const CTurningStream&) = delete;

    void Read(void* destination, int count) override;
    int Write(const void* source, int count) override;
    void Seek(int position) override;
    int GetPosition() override { return static_cast<int>(m_received); }
    void Flush() override {}
    int GetLength() override { return static_cast<int>(m_received); }
    void SetLength(int /*length*/) override {}

    // Turns the lines still held (a last, partial tile). Call once the writing is over.
    void Finish();
    const std::uint8_t* GetData() const { return m_image; }
    std::uint64_t GetSize() const { return m_imageBytes; }

    static constexpr std::uint32_t kTileLines = 128;
    // Columns of a tile gathered together into turned runs before they go to the image.
    static constexpr std::uint32_t kBlockColumns = 32;
    // The bytes of one tile: writes of that size, one tile each, are turned without a copy.
    std::uint64_t GetTileBytes() const { return kTileLines * m_lineBytes; }

private:
    // The memory for an image of `bytes`: the block the last turned image left, when it is
    // large enough, or a fresh zeroed one; `capacity` is its size.
    static std::uint8_t* TakeMemory(std::uint64_t bytes, std::uint64_t& capacity);
    // Keeps `memory` for the next image (the larger block when one is kept already).
    static void GiveBack(std::uint8_t* memory, std::uint64_t capacity);
    CTurningStream(std::uint32_t width, std::uint32_t height, std::uint32_t pixelBytes, int rotation);
    // Lays `count` whole lines, from `lines` one after the other, down as lines `first` on.
    void TurnLines(const std::uint8_t* lines, std::uint32_t first, std::uint32_t count);
    template <std::size_t Bytes>
    void TurnLinesOf(const std::uint8_t* lines, std::uint32_t first, std::uint32_t count);

    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_pixelBytes;
    int m_rotation;
    std::uint64_t m_lineBytes;
    std::uint64_t m_imageBytes;
    std::uint8_t* m_image = nullptr;
    // The size of the stream's own block; 0 for the caller's.
    std::uint64_t m_capacity = 0;
    // The bytes between two runs in m_block: a run and the spare bytes of a wide last move.
    static std::uint64_t RunStride(std::uint32_t lines, std::uint32_t pixelBytes) {
        return std::uint64_t(lines) * pixelBytes + 8;
    }
    // The turned runs of one block of columns.
    std::unique_ptr<std::uint8_t[]> m_block;
    // A tile being gathered from writes that split lines.
    std::unique_ptr<std::uint8_t[]> m_tile;
    std::uint64_t m_tileFilled = 0;
    // Lines laid down so far and bytes taken.
    std::uint32_t m_lines = 0;
    std::uint64_t m_received = 0;
};
