// A grid of float gains, one cell per 32 x 32 pixels of a sensor with a margin cell on every
// side, evaluated per pixel by bilinear interpolation.
#pragma once

#include <cstdint>
#include <vector>

struct SensorGeometry;

class GainGrid {
public:
    explicit GainGrid(const SensorGeometry& geometry);

    // Writing through the cells drops the kept row interpolation.
    float* Cells() {
        m_cachedRow = -1;
        return m_cells.data();
    }
    const float* Cells() const { return m_cells.data(); }
    int CellsAcross() const { return m_across; }
    int CellsDown() const { return m_down; }

    // Cell k's value stands at pixel (k - 1) * 32 + 16 in both directions; beyond the last cell
    // the last value holds. Keeps the interpolation of the last row asked for.
    double ValueAt(int column, int row);

private:
    int m_across, m_down;
    std::vector<float> m_cells;
    int m_cachedRow = -1;
    std::vector<double> m_rowValues;  // the cell columns interpolated to m_cachedRow
};

double GainGridMean(const GainGrid& grid);
// 32768 / value at the pixel, clamped to 0 .. 65535 (65535 for a value of 0 or below).
std::uint16_t GainGridGain(int column, GainGrid& grid, int row);
float* GetGainGridCells(GainGrid& grid, int* cellsAcrossOut, int* cellsDownOut);
