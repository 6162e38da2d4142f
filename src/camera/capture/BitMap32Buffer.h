// CBitMap32Buffer: a mask of one bit per pixel packed into 32-bit words (the first column
// of a word in its most significant bit) that remembers the bounding box of its set bits
// and can take pixel coordinates in one of four rotations.
#pragma once

#include <cstdint>
#include <vector>

class CBitMap32Buffer {
public:
    // A width of 0 or less gives an empty mask without bits.
    CBitMap32Buffer(int width, int height);

    // Clears every bit, rotation 0, empty box.
    void Clear();
    // A new size within the capacity; `clear` clears the bits, otherwise the box is
    // recomputed from them. False when the size does not fit.
    bool Resize(int width, int height, bool clear);
    // Sets the bit at (r, c) after turning the coordinates by the rotation; positions
    // outside the mask are ignored.
    void SetBit(int r, int c);
    // The bit at (row, column) without rotation; false outside the mask.
    bool GetBit(int row, int column) const;
    // True when a bit is set in rows firstRow .. endRow - 1 and columns firstColumn ..
    // endColumn - 1.
    bool AnyBitInRect(int firstRow, int firstColumn, int endRow, int endColumn) const;
    void RecomputeBounds();
    // The first word of a row inside the box's rows, else null.
    const std::uint32_t* GetRow(int row) const;
    void SetRotation(int degrees) { m_rotation = std::int16_t(degrees); }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int WordsPerRow() const { return m_wordsPerRow; }
    int MinColumn() const { return m_minColumn; }
    int MaxColumn() const { return m_maxColumn; }
    int MinRow() const { return m_minRow; }
    int MaxRow() const { return m_maxRow; }

private:
    void EmptyBox();
    void Widen(int row, int column);

    int m_width = 0;
    int m_height = 0;
    int m_wordsPerRow = 0;
    std::vector<std::uint32_t> m_bits;
    int m_minColumn, m_maxColumn, m_minRow, m_maxRow;
    std::int16_t m_rotation = 0;
    int m_capacityWidth = 0;
    int m_capacityHeight = 0;
};

// The bit of a bare bit plane in the same layout.
bool TestPackedBit(const std::uint32_t* plane, int wordsPerRow, int column, int row);
