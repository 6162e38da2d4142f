// Finds dark spots of a 16-bit Bayer frame: 2 x 2 cells darker than 97 % of the window
// around them, marked in a bitmap of one bit per cell, and hands them out one by one or as
// 32 x 32 tiles.
#pragma once

#include <cstdint>
#include <vector>

class DarkSpotDetector {
public:
    // The frame stays owned by the caller and must outlive the detector.
    DarkSpotDetector(const std::uint16_t* frame, int width, int height, int stride, int halfSize);

    bool IsSpotMarked(int column, int row) const;
    bool FindNextSpot(int* columnInOut, int* rowInOut);
    bool ExtractSpotTile(int* columnInOut, int* rowInOut, std::uint32_t tile[32]);
    void MarkConnectedSpots(int column, int row, int depth);

    int StartRow() const { return m_startRow; }
    int StartColumn() const { return m_startColumn; }

private:
    bool InWindow(int column, int row) const;
    bool Marked(int column, int row) const;
    bool Visited(int column, int row) const;
    void SetVisited(int column, int row);
    void ClearVisited();
    void Build(const std::uint16_t* frame, int stride);
    // The next marked, unvisited cell from (column, row) in row order.
    bool Search(int* column, int* row) const;

    int m_width, m_height, m_halfSize;
    int m_startRow, m_endRow, m_startColumn, m_endColumn;
    int m_cellsAcross, m_bytesPerRow;
    std::vector<std::uint8_t> m_marks, m_visited;
    bool m_lastFound = false;
};
