#include "camera/capture/BitMap32Buffer.h"

#include <algorithm>

namespace {

constexpr int kEmptyMin = 0x7FFFFFFF;

inline std::uint32_t Bit(int column) {
    return 0x80000000u >> (column & 31);
}

} // namespace

CBitMap32Buffer::CBitMap32Buffer(int width, int height) {
    EmptyBox();
    if (width <= 0 || height <= 0)
        return;
    m_width = m_capacityWidth = width;
    m_height = m_capacityHeight = height;
    m_wordsPerRow = (width + 31) / 32;
    m_bits.assign(std::size_t(m_wordsPerRow) * height, 0);
}

void CBitMap32Buffer::EmptyBox() {
    m_minColumn = m_minRow = kEmptyMin;
    m_maxColumn = m_maxRow = -1;
}

void CBitMap32Buffer::Widen(int row, int column) {
    m_minColumn = std::min(m_minColumn, column);
    m_maxColumn = std::max(m_maxColumn, column);
    m_minRow = std::min(m_minRow, row);
    m_maxRow = std::max(m_maxRow, row);
}

void CBitMap32Buffer::Clear() {
    m_wordsPerRow = m_width > 0 ? (m_width + 31) / 32 : 0;
    m_rotation = 0;
    std::fill(m_bits.begin(), m_bits.end(), 0u);
    EmptyBox();
}

bool CBitMap32Buffer::Resize(int width, int height, bool clear) {
    if (width < 0 || height < 0 || (width + 31) / 32 * std::size_t(height) > m_bits.size())
        return false;
    m_width = width;
    m_height = height;
    m_wordsPerRow = (width + 31) / 32;
    m_rotation = 0;
    if (clear) {
        std::fill(m_bits.begin(), m_bits.end(), 0u);
        EmptyBox();
    } else {
        RecomputeBounds();
    }
    return true;
}

void CBitMap32Buffer::SetBit(int r, int c) {
    int row, column;
    switch (m_rotation) {
    case 0: row = r; column = c; break;
    case 90: row = c; column = m_width - 1 - r; break;
    case 180: row = m_height - 1 - r; column = m_width - 1 - c; break;
    case 270: row = m_height - 1 - c; column = r; break;
    default: return;
    }
    if (column < 0 || column >= m_width || row < 0 || row >= m_height)
        return;
    m_bits[std::size_t(row) * m_wordsPerRow + column / 32] |= Bit(column);
    Widen(row, column);
}

bool CBitMap32Buffer::GetBit(int row, int column) const {
    if (column < 0 || column >= m_width || row < 0 || row >= m_height)
        return false;
    return (m_bits[std::size_t(row) * m_wordsPerRow + column / 32] & Bit(column)) != 0;
}

bool CBitMap32Buffer::AnyBitInRect(int firstRow, int firstColumn, int endRow, int endColumn) const {
    if (m_maxRow < firstRow || endRow < m_minRow || m_maxColumn < firstColumn || endColumn < m_minColumn)
        return false;
    firstColumn = std::max(firstColumn, m_minColumn);
    endColumn = std::min(endColumn, m_maxColumn + 1);
    firstRow = std::max(firstRow, m_minRow);
    endRow = std::min(endRow, m_maxRow + 1);
    if (endColumn <= firstColumn)
        return false;
    const int firstWord = firstColumn / 32, lastWord = (endColumn - 1) / 32;
    const std::uint32_t firstMask = 0xFFFFFFFFu >> (firstColumn & 31);
    const std::uint32_t lastMask = 0xFFFFFFFFu << (31 - ((endColumn - 1) & 31));
    for (int row = firstRow; row < endRow; ++row) {
        const std::uint32_t* words = &m_bits[std::size_t(row) * m_wordsPerRow];
        if (firstWord == lastWord) {
            if (words[firstWord] & firstMask & lastMask)
                return true;
            continue;
        }
        if (words[firstWord] & firstMask)
            return true;
        for (int w = firstWord + 1; w < lastWord; ++w)
            if (words[w])
                return true;
        if (words[lastWord] & lastMask)
            return true;
    }
    return false;
}

void CBitMap32Buffer::RecomputeBounds() {
    EmptyBox();
    for (int row = 0; row < m_height; ++row)
        for (int column = 0; column < m_width; ++column)
            if (GetBit(row, column))
                Widen(row, column);
}

const std::uint32_t* CBitMap32Buffer::GetRow(int row) const {
    if (row < m_minRow || row > m_maxRow || row >= m_height)
        return nullptr;
    return &m_bits[std::size_t(row) * m_wordsPerRow];
}

bool TestPackedBit(const std::uint32_t* plane, int wordsPerRow, int column, int row) {
    return (plane[std::size_t(row) * wordsPerRow + column / 32] & Bit(column)) != 0;
}
