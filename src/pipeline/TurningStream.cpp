#include "pipeline/TurningStream.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// The memory of the last turned image, kept for the next one: a fresh block costs the system
// a page fault and a cleared page every 4 KB, about as long as the turning itself.
std::mutex gKeptMutex;
std::uint8_t* gKept = nullptr;
std::uint64_t gKeptBytes = 0;

// Lets the system take the kept block's whole pages back when it runs short of memory; until
// it does, they stay mapped and the next image reuses them without faults. The block's
// contents are not relied on (lines that never came are cleared).
void MarkLazilyFree(std::uint8_t* memory, std::uint64_t bytes) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(memory) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(memory) + bytes) / page * page;
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_FREE);
}

} // namespace

std::uint8_t* CTurningStream::TakeMemory(std::uint64_t bytes, std::uint64_t& capacity) {
    {
        std::lock_guard<std::mutex> lock(gKeptMutex);
        if (gKept != nullptr && gKeptBytes >= bytes) {
            capacity = gKeptBytes;
            return std::exchange(gKept, nullptr);
        }
    }
    capacity = bytes;
    return static_cast<std::uint8_t*>(std::calloc(bytes, 1));
}

void CTurningStream::GiveBack(std::uint8_t* memory, std::uint64_t capacity) {
    if (memory == nullptr)
        return;
    std::lock_guard<std::mutex> lock(gKeptMutex);
    if (gKept != nullptr && gKeptBytes >= capacity) {
        std::free(memory);
        return;
    }
    std::free(gKept);
    MarkLazilyFree(memory, capacity);
    gKept = memory;
    gKeptBytes = capacity;
}

CTurningStream::~CTurningStream() {
    if (m_capacity > 0)
        GiveBack(m_image, m_capacity);
}

std::unique_ptr<CTurningStream> CTurningStream::Make(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t pixelBytes, int rotation,
                                                     std::uint8_t* destination) {
    const bool pixel = pixelBytes == 1 || pixelBytes == 2 || pixelBytes == 3 || pixelBytes == 4 || pixelBytes == 6;
    const bool turn = rotation == 90 || rotation == 180 || rotation == 270;
    const std::uint64_t bytes = std::uint64_t(width) * height * pixelBytes;
    if (!pixel || !turn || bytes == 0 || bytes > std::uint64_t(INT_MAX))
        return nullptr;
    std::unique_ptr<CTurningStream> stream(new (std::nothrow) CTurningStream(width, height, pixelBytes, rotation));
    if (stream == nullptr)
        return nullptr;
    stream->m_image = destination != nullptr ? destination : TakeMemory(bytes, stream->m_capacity);
    stream->m_tile.reset(new (std::nothrow) std::uint8_t[kTileLines * stream->m_lineBytes]);
    stream->m_block.reset(new (std::nothrow) std::uint8_t[kBlockColumns * RunStride(kTileLines, pixelBytes)]);
    if (stream->m_image == nullptr || stream->m_tile == nullptr || stream->m_block == nullptr)
        return nullptr;
    return stream;
}

CTurningStream::CTurningStream(std::uint32_t width, std::uint32_t height, std::uint32_t pixelBytes, int rotation)
    : m_width(width), m_height(height), m_pixelBytes(pixelBytes), m_rotation(rotation),
      m_lineBytes(std::uint64_t(width) * pixelBytes), m_imageBytes(m_lineBytes * height) {}

void CTurningStream::Read(void* /*destination*/, int /*count*/) {}

void CTurningStream::Seek(int /*position*/) {}

int CTurningStream::Write(const void* source, int count) {
    if (source == nullptr || count <= 0)
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(source);
    std::uint64_t left = static_cast<std::uint64_t>(count);
    m_received += left;
    while (left > 0 && m_lines < m_height) {
        const std::uint32_t tileLines = std::min(kTileLines, m_height - m_lines);
        const std::uint64_t tileBytes = tileLines * m_lineBytes;
        if (m_tileFilled == 0 && left >= tileBytes) {
            // Whole lines at hand: turned straight from the caller's bytes.
            TurnLines(in, m_lines, tileLines);
        } else {
            const std::uint64_t n = std::min(left, tileBytes - m_tileFilled);
            std::memcpy(m_tile.get() + m_tileFilled, in, n);
            m_tileFilled += n;
            in += n;
            left -= n;
            if (m_tileFilled < tileBytes)
                break;
            TurnLines(m_tile.get(), m_lines, tileLines);
            m_tileFilled = 0;
            m_lines += tileLines;
            continue;
        }
        in += tileBytes;
        left -= tileBytes;
        m_lines += tileLines;
    }
    return 1;
}

void CTurningStream::Finish() {
    const auto whole = static_cast<std::uint32_t>(std::min<std::uint64_t>(m_tileFilled / m_lineBytes, m_height - m_lines));
    if (whole > 0)
        TurnLines(m_tile.get(), m_lines, whole);
    m_lines += whole;
    m_tileFilled = 0;
    if (m_lines >= m_height)
        return;
    // The lines that never came are cleared (the memory may hold an earlier image).
    const std::uint64_t missing = m_height - m_lines;
    if (m_rotation == 180) {
        std::memset(m_image, 0, missing * m_lineBytes);
        return;
    }
    const std::uint64_t outRow = std::uint64_t(m_height) * m_pixelBytes;
    const std::uint64_t from = m_rotation == 90 ? 0 : std::uint64_t(m_lines) * m_pixelBytes;
    for (std::uint32_t r = 0; r < m_width; ++r)
        std::memset(m_image + r * outRow + from, 0, missing * m_pixelBytes);
    m_lines = m_height;
}

void CTurningStream::TurnLines(const std::uint8_t* lines, std::uint32_t first, std::uint32_t count) {
    switch (m_pixelBytes) {
    case 1: return TurnLinesOf<1>(lines, first, count);
    case 2: return TurnLinesOf<2>(lines, first, count);
    case 3: return TurnLinesOf<3>(lines, first, count);
    case 4: return TurnLinesOf<4>(lines, first, count);
    default: return TurnLinesOf<6>(lines, first, count);
    }
}

namespace {

// Moves one pixel of `Bytes` bytes. With `Wide`, a 3- or 6-byte pixel moves as 4 or 8 bytes:
// the store runs into the next pixel of the row, which is written right after it (or into the
// spare bytes after a run), and the load reads past the pixel, so it may not be a line's last.
template <std::size_t Bytes, bool Wide>
inline void MovePixel(std::uint8_t* to, const std::uint8_t* from) {
    if constexpr (Wide && (Bytes == 3 || Bytes == 6)) {
        constexpr std::size_t kMove = Bytes == 3 ? 4 : 8;
        std::uint8_t v[kMove];
        std::memcpy(v, from, kMove);
        std::memcpy(to, v, kMove);
    } else {
        std::memcpy(to, from, Bytes);
    }
}

// A run of `count` pixels into `to` one after the other, pixel t from `from + t * step`
// (`step` may be negative); the last one moves exactly.
template <std::size_t Bytes, bool Wide>
inline void MoveRun(std::uint8_t* to, const std::uint8_t* from, std::int64_t step, std::uint32_t count) {
    for (std::uint32_t t = 0; t + 1 < count; ++t, to += Bytes, from += step)
        MovePixel<Bytes, Wide>(to, from);
    if (count > 0)
        std::memcpy(to, from, Bytes);
}

} // namespace

template <std::size_t Bytes>
void CTurningStream::TurnLinesOf(const std::uint8_t* lines, std::uint32_t first, std::uint32_t count) {
    std::uint8_t* image = m_image;
    const std::uint64_t inRow = m_lineBytes;
    if (m_rotation == 180) {
        // Line i becomes row height - 1 - i, right to left; the line's last pixel, which
        // comes first, moves exactly.
        for (std::uint32_t t = 0; t < count; ++t) {
            std::uint8_t* row = image + (m_height - 1 - (first + t)) * inRow;
            const std::uint8_t* from = lines + t * inRow + (m_width - 1) * std::uint64_t(Bytes);
            std::memcpy(row, from, Bytes);
            MoveRun<Bytes, true>(row + Bytes, from - Bytes, -static_cast<std::int64_t>(Bytes), m_width - 1);
        }
        return;
    }
    // A quarter turn goes a block of kBlockColumns columns at a time: the tile's lines are read
    // along the block into runs in m_block (one run a column, a turned row's piece, kept in the
    // first-level cache), and each run then goes to its row with one copy. Moved straight into
    // the image, every pixel's store would wait on a cache line of a row far from the last one.
    const std::uint64_t outRow = std::uint64_t(m_height) * Bytes;
    const std::uint64_t run = std::uint64_t(count) * Bytes;
    const std::uint64_t runStride = RunStride(count, Bytes);
    const std::uint64_t at = (m_rotation == 90 ? std::uint64_t(m_height - first - count) : first) * Bytes;
    std::uint8_t* block = m_block.get();
    for (std::uint32_t c0 = 0; c0 < m_width; c0 += kBlockColumns) {
        const std::uint32_t n = std::min(kBlockColumns, m_width - c0);
        // The line's last pixel moves exactly: a wide load there would read past the lines.
        const std::uint32_t wide = c0 + n < m_width ? n : n - 1;
        for (std::uint32_t t = 0; t < count; ++t) {
            // 90: the run is the column bottom line first; 270: top line first.
            const std::uint32_t line = m_rotation == 90 ? count - 1 - t : t;
            const std::uint8_t* from = lines + line * inRow + std::uint64_t(c0) * Bytes;
            std::uint8_t* to = block + std::uint64_t(t) * Bytes;
            std::uint32_t k = 0;
            for (; k < wide; ++k, from += Bytes, to += runStride)
                MovePixel<Bytes, true>(to, from);
            for (; k < n; ++k, from += Bytes, to += runStride)
                std::memcpy(to, from, Bytes);
        }
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t column = c0 + k;
            const std::uint32_t r = m_rotation == 90 ? column : m_width - 1 - column;
            std::memcpy(image + r * outRow + at, block + k * runStride, run);
        }
    }
}