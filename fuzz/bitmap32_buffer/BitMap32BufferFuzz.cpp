// Reads arbitrary bytes as a stored capture mask: into an empty mask, into a mask that is
// already allocated, and in band mode into a small band buffer whose band comes from the
// input's first bytes. A mask that was read must answer its queries inside its words and
// write back exactly what its sizes say; a refused one must be unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/StreamDirectMemory.h"
#include "kernels/BitMap32Buffer.h"

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

void Exercise(CBitMap32Buffer& mask) {
    // Stored padding bits past the width may widen the box, never past the row's words.
    Check(mask.GetMaxRow() < mask.GetHeight() && mask.GetMaxColumn() < 32 * mask.GetWordsPerRow());
    const bool any = mask.AnyBitInRect(0, 0, mask.GetHeight(), mask.GetWidth());
    Check(!any || mask.GetMaxRow() >= 0);
    if (any)
        Check(mask.GetBit(mask.GetMinRow(), mask.GetMinColumn()) || mask.GetRow(mask.GetMinRow()) != nullptr);
    mask.AnyBitInRect(mask.GetHeight() / 3, mask.GetWidth() / 3, mask.GetHeight(), mask.GetWidth() / 2 + 1);
    mask.SetRotation(270);
    mask.SetBit(mask.GetWidth() - 1, mask.GetHeight() - 1);
    CStreamDirectMemory out(nullptr, 256);
    out.SetBigEndian(true);
    mask.WriteToStream(&out);
    Check(static_cast<std::size_t>(out.GetPosition()) == 17 + 4 * mask.GetWordCount());
}

void ReadWhole(const std::uint8_t* data, std::size_t size, CBitMap32Buffer& mask) {
    std::vector<std::uint8_t> copy(data, data + size);
    CStreamDirectMemory stream(copy.data(), static_cast<int>(copy.size()));
    stream.SetBigEndian(true);
    const int width = mask.GetWidth();
    const int height = mask.GetHeight();
    if (mask.ReadFromStream(&stream)) {
        Exercise(mask);
    } else {
        Check(mask.GetWidth() == width && mask.GetHeight() == height);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Four bytes choose the band; the stream needs at least one more (a memory stream over
    // no bytes would be a growing stream of its own).
    if (size < 5 || size > (1u << 20))
        return 0;
    {
        CBitMap32Buffer fresh;
        ReadWhole(data + 4, size - 4, fresh);
        CBitMap32Buffer allocated(64, 64);
        ReadWhole(data + 4, size - 4, allocated);
    }
    // Band mode: rows [first, end) and the words from the first column on, into a buffer
    // of exactly that many words.
    const int bandWords = 1 + data[0] % 4;
    const int firstRow = data[1] % 16;
    const int endRow = firstRow + data[2] % 16;
    const int firstColumn = data[3] * 4;
    std::vector<std::uint32_t> band(std::size_t(bandWords) * std::size_t(endRow - firstRow) + 1, 0xA5A5A5A5u);
    CBitMap32Buffer banded(band.data(), bandWords);
    banded.SetBand(firstRow, endRow, firstColumn);
    std::vector<std::uint8_t> copy(data + 4, data + size);
    CStreamDirectMemory stream(copy.data(), static_cast<int>(copy.size()));
    stream.SetBigEndian(true);
    banded.ReadFromStream(&stream);
    Check(band.back() == 0xA5A5A5A5u); // nothing written past the band
    return 0;
}
