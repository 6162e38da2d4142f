#include "calibration/driver/DarkSpotDetector.h"

#include <algorithm>
#include <cstring>

#include "raw/corrections/ImageStatistics.h"

namespace {

constexpr int kMaxSpotDepth = 50;

int RoundUpEven(int v) {
    return (v + 1) & ~1;
}
int RoundDownEven(int v) {
    return v >= 0 ? v & ~1 : -((-v + 1) & ~1);
}

}  // namespace

DarkSpotDetector::DarkSpotDetector(const std::uint16_t* frame, int width, int height, int stride, int halfSize)
    : m_width(width), m_height(height), m_halfSize(std::max(halfSize, 1)) {
    m_startRow = RoundUpEven(m_halfSize);
    m_startColumn = RoundUpEven(m_halfSize);
    m_endRow = RoundDownEven(height - m_halfSize);
    m_endColumn = RoundDownEven(width - m_halfSize);
    m_cellsAcross = std::max((width + 1) / 2, 1);
    m_bytesPerRow = (m_cellsAcross + 7) / 8;
    const std::size_t bytes = static_cast<std::size_t>(m_bytesPerRow) * static_cast<std::size_t>((height + 1) / 2 + 1);
    m_marks.assign(bytes, 0);
    m_visited.assign(bytes, 0);
    if (frame && width >= 6 && height >= 2 && m_endRow > m_startRow && m_endColumn > m_startColumn)
        Build(frame, stride);
}

void DarkSpotDetector::Build(const std::uint16_t* frame, int stride) {
    const int w = m_width, h = m_height, half = m_halfSize;
    // Same-colour horizontal three-tap medians; the two samples at each end copy their
    // inner same-colour neighbours.
    std::vector<std::uint16_t> filtered(static_cast<std::size_t>(w) * h);
    for (int r = 0; r < h; ++r) {
        const std::uint16_t* p = frame + static_cast<std::ptrdiff_t>(r) * stride;
        std::uint16_t* f = filtered.data() + static_cast<std::size_t>(r) * w;
        for (int c = 2; c < w - 2; ++c)
            f[c] = MedianOf3(p[c - 2], p[c], p[c + 2]);
        f[0] = f[2];
        f[1] = f[3];
        f[w - 1] = f[w - 3];
        f[w - 2] = f[w - 4];
    }
    auto at = [&](int r, int c) -> std::uint64_t { return filtered[static_cast<std::size_t>(r) * w + c]; };
    const std::uint64_t area = static_cast<std::uint64_t>(2 * half) * (2 * half);
    std::vector<std::uint64_t> columnSums(static_cast<std::size_t>(w), 0);
    std::vector<std::uint64_t> prefix(static_cast<std::size_t>(w) + 1, 0);
    int windowTop = m_startRow + 1 - half;
    for (int r = windowTop; r < windowTop + 2 * half; ++r)
        for (int c = 0; c < w; ++c)
            columnSums[c] += at(r, c);
    for (int row = m_startRow; row < m_endRow; row += 2) {
        if (row != m_startRow) {
            // Slide the window down two rows.
            for (int k = 0; k < 2; ++k) {
                for (int c = 0; c < w; ++c)
                    columnSums[c] += at(windowTop + 2 * half + k, c) - at(windowTop + k, c);
            }
            windowTop += 2;
        }
        for (int c = 0; c < w; ++c)
            prefix[c + 1] = prefix[c] + columnSums[c];
        for (int column = m_startColumn; column < m_endColumn; column += 2) {
            const std::uint64_t windowSum = prefix[column + 1 + half] - prefix[column + 1 - half];
            const std::uint64_t cellSum = at(row, column) + at(row, column + 1) + at(row + 1, column) +
                                          at(row + 1, column + 1);
            // The cell's mean at most 97 % of the window's mean.
            if (97 * 4 * windowSum >= 100 * area * cellSum) {
                const int cell = column / 2;
                m_marks[static_cast<std::size_t>(row / 2) * m_bytesPerRow + cell / 8] |=
                    static_cast<std::uint8_t>(0x80 >> (cell & 7));
            }
        }
    }
}

bool DarkSpotDetector::InWindow(int column, int row) const {
    return row >= m_startRow && row < m_endRow && column >= m_startColumn && column < m_endColumn;
}

bool DarkSpotDetector::Marked(int column, int row) const {
    const int cell = column / 2;
    return (m_marks[static_cast<std::size_t>(row / 2) * m_bytesPerRow + cell / 8] & (0x80 >> (cell & 7))) != 0;
}

bool DarkSpotDetector::Visited(int column, int row) const {
    const int cell = column / 2;
    return (m_visited[static_cast<std::size_t>(row / 2) * m_bytesPerRow + cell / 8] & (0x80 >> (cell & 7))) != 0;
}

void DarkSpotDetector::SetVisited(int column, int row) {
    const int cell = column / 2;
    m_visited[static_cast<std::size_t>(row / 2) * m_bytesPerRow + cell / 8] |=
        static_cast<std::uint8_t>(0x80 >> (cell & 7));
}

void DarkSpotDetector::ClearVisited() {
    std::fill(m_visited.begin(), m_visited.end(), std::uint8_t{0});
}

bool DarkSpotDetector::IsSpotMarked(int column, int row) const {
    return InWindow(column, row) && Marked(column & ~1, row & ~1);
}

bool DarkSpotDetector::Search(int* column, int* row) const {
    int r = std::max(*row & ~1, m_startRow);
    int c = *row < m_startRow ? m_startColumn : std::max(*column & ~1, m_startColumn);
    for (; r < m_endRow; r += 2, c = m_startColumn) {
        const std::size_t rowBase = static_cast<std::size_t>(r / 2) * m_bytesPerRow;
        while (c < m_endColumn) {
            const int cell = c / 2;
            // A whole byte without an open mark: 16 columns at once.
            if ((cell & 7) == 0 && (m_marks[rowBase + cell / 8] & ~m_visited[rowBase + cell / 8]) == 0) {
                c += 16;
                continue;
            }
            if (Marked(c, r) && !Visited(c, r)) {
                *column = c;
                *row = r;
                return true;
            }
            c += 2;
        }
    }
    return false;
}

void DarkSpotDetector::MarkConnectedSpots(int column, int row, int depth) {
    column &= ~1;
    row &= ~1;
    int d = depth + 1;
    while (InWindow(column, row) && Marked(column, row) && !Visited(column, row)) {
        SetVisited(column, row);
        if (d <= kMaxSpotDepth) {
            MarkConnectedSpots(column, row - 2, d);
            MarkConnectedSpots(column - 2, row, d);
            MarkConnectedSpots(column + 2, row, d);
        }
        row += 2;
        ++d;
    }
}

bool DarkSpotDetector::FindNextSpot(int* columnInOut, int* rowInOut) {
    int column = m_startColumn, row = m_startRow;
    if (m_lastFound && (*columnInOut > 0 || *rowInOut > 0)) {
        MarkConnectedSpots(*columnInOut, *rowInOut, 0);
        column = *columnInOut;
        row = *rowInOut;
    } else {
        ClearVisited();
    }
    m_lastFound = Search(&column, &row);
    if (m_lastFound) {
        *columnInOut = column;
        *rowInOut = row;
    }
    return m_lastFound;
}

bool DarkSpotDetector::ExtractSpotTile(int* columnInOut, int* rowInOut, std::uint32_t tile[32]) {
    int column = *columnInOut, row = *rowInOut;
    if (column <= 0 && row <= 0) {
        ClearVisited();
        column = m_startColumn;
        row = m_startRow;
    }
    while (Search(&column, &row)) {
        std::memset(tile, 0, 32 * sizeof(std::uint32_t));
        const int left = column - 16;
        bool abandoned = false;
        for (int y = 0; y < 32 && !abandoned; y += 2) {
            for (int x = 0; x < 32; x += 2) {
                const int c = left + x, r = row + y;
                if (!InWindow(c, r) || !Marked(c, r))
                    continue;
                if (Visited(c, r)) {
                    abandoned = true;
                    break;
                }
                SetVisited(c, r);
                const std::uint32_t bits = (0x80000000u >> x) | (0x80000000u >> (x + 1));
                tile[y] |= bits;
                tile[y + 1] |= bits;
            }
        }
        if (!abandoned) {
            *columnInOut = left;
            *rowInOut = row;
            return true;
        }
        column += 2;
    }
    return false;
}
