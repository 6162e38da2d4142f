#include "camera/capture/BitMap32Buffer.h"

#include <algorithm>

CBitMap32Buffer::CBitMap32Buffer(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    m_width = width;
    m_height = height;
    m_wordsPerRow = (width + 31) / 32;
    m_bits = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(m_wordsPerRow) *
                                               static_cast<std::size_t>(height));
}

CBitMap32Buffer::~CBitMap32Buffer() = default;

void CBitMap32Buffer::SetBit(int r, int c) {
    if (r < 0 || r >= m_height || c < 0 || c >= m_width)
        return;
    m_bits[static_cast<std::size_t>(r) * m_wordsPerRow + c / 32] |= 0x80000000u >> (c % 32);
    m_minColumn = std::min(m_minColumn, c);
    m_maxColumn = std::max(m_maxColumn, c);
    m_minRow = std::min(m_minRow, r);
    m_maxRow = std::max(m_maxRow, r);
}

bool CBitMap32Buffer::GetBit(int row, int column) const {
    if (row < 0 || row >= m_height || column < 0 || column >= m_width)
        return false;
    return (m_bits[static_cast<std::size_t>(row) * m_wordsPerRow + column / 32] &
            (0x80000000u >> (column % 32))) != 0;
}

bool CBitMap32Buffer::AnyBitInRect(int firstRow, int firstColumn, int endRow, int endColumn) const {
    if (m_maxRow < firstRow || endRow < m_minRow || m_maxColumn < firstColumn || endColumn < m_minColumn)
        return false;
    firstColumn = std::max(firstColumn, m_minColumn);
    endColumn = std::min(endColumn, m_maxColumn + 1);
    const int rowStart = std::max(firstRow, m_minRow);
    const int rowEnd = std::min(endRow, m_maxRow + 1);
    for (int row = rowStart; row < rowEnd; ++row) {
        const std::uint32_t* words = m_bits.get() + static_cast<std::size_t>(row) * m_wordsPerRow;
        for (int column = firstColumn; column < endColumn;) {
            const int word = column / 32;
            const int first = column % 32;
            const int last = std::min(endColumn - word * 32, 32); // exclusive bit index
            std::uint32_t mask = 0xFFFFFFFFu >> first;
            if (last < 32)
                mask &= ~(0xFFFFFFFFu >> last);
            if (words[word] & mask)
                return true;
            column = (word + 1) * 32;
        }
    }
    return false;
}
