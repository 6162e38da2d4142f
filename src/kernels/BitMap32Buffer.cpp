#include "kernels/BitMap32Buffer.h"

#include <algorithm>

#include "core/Stream.h"

namespace {

// (width + 31) / 32, without overflowing for the largest widths a stream may claim.
int WordsFor(int width) {
    return width > 0 ? width / 32 + (width % 32 != 0 ? 1 : 0) : 0;
}

} // namespace

CBitMap32Buffer::CBitMap32Buffer(int width, int height) {
    m_storedVersion = GetVersion();
    if (width <= 0 || height < 0)
        return;
    m_width = width;
    m_height = height;
    m_wordsPerRow = WordsFor(width);
    m_capacityWidth = width;
    m_capacityHeight = height;
    m_bits.assign(GetWordCount(), 0);
}

CBitMap32Buffer::CBitMap32Buffer(std::uint32_t* bandBuffer, int bandWords)
    : m_bandWords(bandWords > 0 ? bandWords : 0), m_bandBuffer(bandBuffer) {
    m_storedVersion = GetVersion();
}

void CBitMap32Buffer::EmptyBounds() {
    m_minColumn = m_minRow = 0x7FFFFFFF;
    m_maxColumn = m_maxRow = -1;
}

void CBitMap32Buffer::Include(int row, int column) {
    m_minColumn = std::min(m_minColumn, column);
    m_maxColumn = std::max(m_maxColumn, column);
    m_minRow = std::min(m_minRow, row);
    m_maxRow = std::max(m_maxRow, row);
}

void CBitMap32Buffer::Clear() {
    m_wordsPerRow = WordsFor(m_width);
    m_rotation = 0;
    std::fill(m_bits.begin(), m_bits.end(), 0u);
    EmptyBounds();
}

bool CBitMap32Buffer::Resize(int width, int height, bool clear) {
    if (width < 0 || height < 0 || width > m_capacityWidth || height > m_capacityHeight ||
        std::size_t(WordsFor(width)) * std::size_t(height) > m_bits.size())
        return false;
    m_width = width;
    m_height = height;
    m_wordsPerRow = WordsFor(width);
    m_rotation = 0;
    if (clear) {
        std::fill(m_bits.begin(), m_bits.end(), 0u);
        EmptyBounds();
    } else {
        RecomputeBounds();
    }
    return true;
}

void CBitMap32Buffer::SetBit(int r, int c) {
    int row;
    int column;
    switch (m_rotation) {
    case 0:
        row = r;
        column = c;
        break;
    case 90:
        row = c;
        column = m_width - 1 - r;
        break;
    case 180:
        row = m_height - 1 - r;
        column = m_width - 1 - c;
        break;
    case 270:
        row = m_height - 1 - c;
        column = r;
        break;
    default:
        return;
    }
    if (column < 0 || column >= m_width || row < 0 || row >= m_height || m_bits.empty())
        return;
    m_bits[std::size_t(row) * m_wordsPerRow + column / 32] |= 0x80000000u >> (column % 32);
    Include(row, column);
}

bool CBitMap32Buffer::GetBit(int row, int column) const {
    if (column < 0 || column >= m_width || row < 0 || row >= m_height || m_bits.empty())
        return false;
    return (m_bits[std::size_t(row) * m_wordsPerRow + column / 32] & (0x80000000u >> (column % 32))) != 0;
}

bool CBitMap32Buffer::AnyBitInRect(int firstRow, int firstColumn, int endRow, int endColumn) const {
    if (m_maxRow < firstRow || endRow < m_minRow || m_maxColumn < firstColumn || endColumn < m_minColumn)
        return false;
    firstColumn = std::max(firstColumn, m_minColumn);
    endColumn = std::min(endColumn, m_maxColumn + 1);
    if (endColumn <= firstColumn)
        return false;
    const int firstWord = firstColumn / 32;
    const int lastWord = (endColumn - 1) / 32;
    const std::uint32_t firstMask = 0xFFFFFFFFu >> (firstColumn % 32);
    const std::uint32_t lastMask = 0xFFFFFFFFu << (31 - (endColumn - 1) % 32);
    for (int row = std::max(firstRow, m_minRow); row < endRow && row <= m_maxRow; ++row) {
        const std::uint32_t* words = m_bits.data() + std::size_t(row) * m_wordsPerRow;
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
    EmptyBounds();
    // A mask without columns has no bits, however many rows it claims.
    if (m_wordsPerRow == 0 || m_bits.empty())
        return;
    for (int row = 0; row < m_height; ++row) {
        const std::uint32_t* words = m_bits.data() + std::size_t(row) * m_wordsPerRow;
        for (int w = 0; w < m_wordsPerRow; ++w) {
            if (!words[w])
                continue;
            for (int bit = 0; bit < 32; ++bit)
                if (words[w] & (0x80000000u >> bit))
                    Include(row, w * 32 + bit);
        }
    }
}

const std::uint32_t* CBitMap32Buffer::GetRow(int row) const {
    if (row < m_minRow || row > m_maxRow || m_bits.empty())
        return nullptr;
    return m_bits.data() + std::size_t(row) * m_wordsPerRow;
}

void CBitMap32Buffer::SetBand(int firstRow, int endRow, int firstColumn) {
    m_minRow = firstRow;
    m_maxRow = endRow;
    m_minColumn = firstColumn;
}

void CBitMap32Buffer::WriteToStream(CStream* stream) {
    if (!stream)
        return;
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    WriteLong(stream, m_capacityWidth);
    WriteLong(stream, m_capacityHeight);
    WriteLong(stream, m_width);
    WriteLong(stream, m_height);
    const std::size_t count = std::min(GetWordCount(), m_bits.size());
    WriteLongArray(stream, reinterpret_cast<const std::int32_t*>(m_bits.data()), static_cast<unsigned>(count));
}

bool CBitMap32Buffer::ReadFromStream(CStream* stream) {
    // The version byte and four sizes.
    constexpr long long kHeaderBytes = 17;
    if (!stream || static_cast<long long>(stream->GetLength()) - stream->GetPosition() < kHeaderBytes)
        return false;
    const std::int8_t version = static_cast<std::int8_t>(ReadByte(stream));
    const int capacityWidth = ReadLong(stream);
    const int capacityHeight = ReadLong(stream);
    const int width = ReadLong(stream);
    const int height = ReadLong(stream);
    const long long left = static_cast<long long>(stream->GetLength()) - stream->GetPosition();
    // Sizes that are negative, beyond the stored capacity or beyond what the stream holds
    // are refused before anything is allocated or written: the mask stays as it was.
    if (capacityWidth < 0 || capacityHeight < 0 || width < 0 || height < 0 || width > capacityWidth ||
        height > capacityHeight)
        return false;
    const long long words = static_cast<long long>(WordsFor(width)) * height;
    if (words * 4 > left)
        return false;
    m_storedVersion = version;
    if (m_bandWords == 0) {
        if (capacityWidth > m_capacityWidth || capacityHeight > m_capacityHeight) {
            // The stored capacity is taken as it stands; its words are only allocated as
            // far as the stream backs them.
            m_capacityWidth = capacityWidth;
            m_capacityHeight = capacityHeight;
            const long long capacityWords = static_cast<long long>(WordsFor(m_capacityWidth)) * m_capacityHeight;
            m_bits.assign(static_cast<std::size_t>(std::min(capacityWords, std::max(words, 0LL))), 0);
        }
        if (std::size_t(words) > m_bits.size())
            m_bits.resize(std::size_t(words), 0);
        m_width = width;
        m_height = height;
        m_wordsPerRow = WordsFor(width);
        m_rotation = 0;
        ReadLongArray(stream, reinterpret_cast<std::int32_t*>(m_bits.data()), static_cast<unsigned>(words));
        RecomputeBounds();
        return true;
    }
    m_width = width;
    m_height = height;
    m_wordsPerRow = WordsFor(width);
    const int start = stream->GetPosition();
    const int firstWord = std::max(0, m_minColumn) / 32;
    const int bandWords = std::max(0, std::min(m_bandWords, m_wordsPerRow - firstWord));
    for (int row = std::max(0, m_minRow); row < m_maxRow && row < height; ++row) {
        stream->Seek(start + 4 * firstWord + 4 * row * m_wordsPerRow);
        ReadLongArray(stream, reinterpret_cast<std::int32_t*>(m_bandBuffer + std::size_t(row - m_minRow) * m_bandWords),
                      static_cast<unsigned>(bandWords));
    }
    return true;
}

bool TestPackedBit(const std::uint32_t* plane, int wordsPerRow, int column, int row) {
    return (plane[std::size_t(row) * wordsPerRow + column / 32] & (0x80000000u >> (column % 32))) != 0;
}
