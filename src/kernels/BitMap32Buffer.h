// CBitMap32Buffer: a mask of one bit per pixel in 32-bit words, (width + 31) / 32 words per
// row, the first column of a word in its most significant bit. It keeps the bounding box
// of its set bits and can turn the coordinates handed to SetBit by a rotation. Its binary
// form is the version byte, capacity width and height, width and height, then the words.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Streamable.h"

class CBitMap32Buffer : public CStreamable {
public:
    // A width of 0 or less gives an empty mask without bits.
    CBitMap32Buffer(int width = 0, int height = 0);
    // A mask over the caller's words (not owned) that reads bands of rows: `bandWords`
    // words of each row from the bounding box's first column on (see ReadFromStream).
    CBitMap32Buffer(std::uint32_t* bandBuffer, int bandWords);
    CBitMap32Buffer(const CBitMap32Buffer&) = default;
    CBitMap32Buffer& operator=(const CBitMap32Buffer&) = default;
    ~CBitMap32Buffer() override = default;

    // Reading takes a larger stored capacity (reallocating); a negative size, a width or
    // height that the stored capacity cannot hold, or words that the stream does not hold
    // answer false and leave the mask unchanged.
    bool ReadFromStream(CStream* stream) override;
    void WriteToStream(CStream* stream) override;
    std::int8_t GetVersion() override { return 1; }

    void Clear();
    // False, and nothing changed, when the size is negative or does not fit the capacity.
    bool Resize(int width, int height, bool clear);
    void SetBit(int r, int c);
    bool GetBit(int row, int column) const;
    bool AnyBitInRect(int firstRow, int firstColumn, int endRow, int endColumn) const;
    void RecomputeBounds();
    // The row's first word when the row lies within the box's rows, else null.
    const std::uint32_t* GetRow(int row) const;
    void SetRotation(int degrees) { m_rotation = static_cast<std::int16_t>(degrees); }
    // The band of rows for ReadFromStream in band mode: first row and column of the box.
    void SetBand(int firstRow, int endRow, int firstColumn);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetWordsPerRow() const { return m_wordsPerRow; }
    int GetCapacityWidth() const { return m_capacityWidth; }
    int GetCapacityHeight() const { return m_capacityHeight; }
    // Words per row x height.
    std::size_t GetWordCount() const { return std::size_t(m_wordsPerRow) * std::size_t(m_height > 0 ? m_height : 0); }
    std::uint32_t* GetWords() { return m_bits.data(); }
    const std::uint32_t* GetWords() const { return m_bits.data(); }
    int GetMinColumn() const { return m_minColumn; }
    int GetMaxColumn() const { return m_maxColumn; }
    int GetMinRow() const { return m_minRow; }
    int GetMaxRow() const { return m_maxRow; }

private:
    void EmptyBounds();
    void Include(int row, int column);

    int m_width = 0;
    int m_height = 0;
    int m_wordsPerRow = 0;
    std::vector<std::uint32_t> m_bits;
    int m_minColumn = 0x7FFFFFFF;
    int m_maxColumn = -1;
    int m_minRow = 0x7FFFFFFF;
    int m_maxRow = -1;
    std::int16_t m_rotation = 0;
    int m_capacityWidth = 0;
    int m_capacityHeight = 0;
    int m_bandWords = 0;
    std::uint32_t* m_bandBuffer = nullptr;
};

// The bit of a bare bit plane in the same layout.
bool TestPackedBit(const std::uint32_t* plane, int wordsPerRow, int column, int row);
