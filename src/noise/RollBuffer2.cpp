#include "noise/RollBuffer2.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "kernels/AlignedStorage.h"

CRollBuffer2::CRollBuffer2(const std::uint16_t* source_, std::int32_t width_, std::int32_t height_,
                           std::int32_t windowSpan)
    : width(width_), height(height_), source(source_) {
    const std::int32_t n = windowSpan / 4;
    lineCount = 4 * n + 2;
    lastLine = 4 * n + 1;
    center = 2 * n;
    position = 0;
}

CRollBuffer2::~CRollBuffer2() {
    if (lines)
        for (int i = 0; i < lineCount; ++i)
            FreeAligned(lines[i]);
    delete[] lines;
    delete[] rows;
}

void CRollBuffer2::Build(int period) {
    lines = new std::uint16_t*[std::size_t(lineCount)]();
    rows = new std::uint16_t*[std::size_t(lineCount)]();
    for (int i = 0; i < lineCount; ++i) {
        if (lineLength == 0)
            continue;
        lines[i] = AlignedAllocWords(std::size_t(lineLength), 16);
        if (!lines[i])
            throw std::bad_alloc();
    }
    Prime(source);
    for (int j = center; j < lineCount; ++j) {
        const int r = j - center;
        if (r < height)
            LoadLine(source + std::size_t(r) * (lineLength - 2 * pad), j);
        else
            CopyLine(j, j - period);
    }
    RebuildRows();
}

void CRollBuffer2::CopyLine(std::int32_t to, std::int32_t from) {
    if (lineLength > 0)
        std::memcpy(lines[to], lines[from], std::size_t(lineLength) * 2);
}

void CRollBuffer2::RebuildRows() {
    for (int i = 0; i < lineCount; ++i)
        rows[i] = lines[(position + i) % lineCount] + pad;
    window = rows + center;
}

void CRollBuffer2::AdvanceBy(int period) {
    ++lastLine;
    ++position;
    const int line = lastLine % lineCount;
    const int d = position + center + 1;
    if (d <= height - 1)
        LoadLine(source + std::size_t(d) * (lineLength - 2 * pad), line);
    else if (position <= height)
        CopyLine(line, (lastLine - period) % lineCount);
    RebuildRows();
}

CRollBufferRGB::CRollBufferRGB(const std::uint16_t* source_, std::int32_t width_, std::int32_t height_,
                               std::int32_t padPixels_, std::int32_t windowSpan)
    : CRollBuffer2(source_, width_, height_, windowSpan), padPixels(padPixels_) {
    if (width_ < 1 || height_ < 1 || padPixels_ < 0)
        throw std::invalid_argument("RGB line window over an image without pixels");
    pad = 3 * padPixels;
    lineLength = 3 * width + 2 * pad;
    Build(1);
}

void CRollBufferRGB::Advance() {
    AdvanceBy(1);
}

void CRollBufferRGB::Prime(const std::uint16_t* first) {
    LoadLine(first, 0);
    for (int j = 1; j < center; ++j)
        CopyLine(j, 0);
}

void CRollBufferRGB::LoadLine(const std::uint16_t* row, std::int32_t line) {
    std::uint16_t* out = lines[line];
    const std::uint16_t* last = row + 3 * (width - 1);
    for (int p = 0; p < padPixels; ++p, out += 3)
        std::memcpy(out, row, 6);
    std::memcpy(out, row, std::size_t(width) * 6);
    out += 3 * width;
    for (int p = 0; p < padPixels; ++p, out += 3)
        std::memcpy(out, last, 6);
}

CRollBufferBeyer::CRollBufferBeyer(const std::uint16_t* source_, std::int32_t width_, std::int32_t height_,
                                   std::int32_t windowSpan)
    : CRollBuffer2(source_, width_, height_, windowSpan) {
    if (width_ < 2 || height_ < 2)
        throw std::invalid_argument("Bayer line window over fewer than 2 rows of 2 samples");
    pad = 8;
    lineLength = width + 16;
    Build(2);
}

void CRollBufferBeyer::Advance() {
    AdvanceBy(2);
}

void CRollBufferBeyer::Prime(const std::uint16_t* first) {
    LoadLine(first, 0);
    LoadLine(first + width, 1);
    for (int j = 2; j <= center - 2; j += 2) {
        CopyLine(j, 0);
        CopyLine(j + 1, 1);
    }
}

void CRollBufferBeyer::LoadLine(const std::uint16_t* row, std::int32_t line) {
    std::uint16_t* out = lines[line];
    for (int k = 0; k < 4; ++k, out += 2) {
        out[0] = row[0];
        out[1] = row[1];
    }
    std::memcpy(out, row, std::size_t(width) * 2);
    out += width;
    for (int k = 0; k < 4; ++k, out += 2) {
        out[0] = row[width - 2];
        out[1] = row[width - 1];
    }
}
