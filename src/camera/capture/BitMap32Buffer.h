// CBitMap32Buffer: a mask of one bit per pixel packed into 32-bit words, rows of
// (width + 31) / 32 words, the first column of a word in its most significant bit. It
// remembers the bounding box of its set bits so that searches skip empty areas.
#pragma once

#include <cstdint>
#include <memory>

class CBitMap32Buffer {
public:
    // A width of 0 or less gives an empty mask without bits.
    CBitMap32Buffer(int width, int height);
    CBitMap32Buffer(const CBitMap32Buffer&) = delete;
    CBitMap32Buffer& operator=(const CBitMap32Buffer&) = delete;
    virtual ~CBitMap32Buffer();

    // Sets the bit at row r, column c; nothing outside the mask.
    void SetBit(int r, int c);
    // False outside the mask.
    bool GetBit(int row, int column) const;
    // Any bit set in rows firstRow .. endRow - 1 and columns firstColumn .. endColumn - 1.
    bool AnyBitInRect(int firstRow, int firstColumn, int endRow, int endColumn) const;

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetWordsPerRow() const { return m_wordsPerRow; }
    const std::uint32_t* GetBits() const { return m_bits.get(); }

private:
    int m_width = 0;
    int m_height = 0;
    int m_wordsPerRow = 0;
    std::unique_ptr<std::uint32_t[]> m_bits;
    // Smallest and largest set column and row; empty: smallest 0x7FFFFFFF, largest -1.
    int m_minColumn = 0x7FFFFFFF;
    int m_maxColumn = -1;
    int m_minRow = 0x7FFFFFFF;
    int m_maxRow = -1;
};
