#include "calibration/driver/GainGrid.h"

#include <algorithm>

#include "raw/corrections/SensorGeometry.h"

namespace {

constexpr int kGainCell = 32;

// The cell at or before a pixel position and the fraction towards the next one.
void LocateGainCell(int position, int cells, int* index, double* fraction) {
    const int shifted = std::max(position + kGainCell / 2, 0);
    *index = std::min(shifted / kGainCell, cells - 1);
    *fraction = *index == cells - 1 ? 0.0 : static_cast<double>(shifted % kGainCell) / kGainCell;
}

}  // namespace

GainGrid::GainGrid(const SensorGeometry& geometry)
    : m_across(std::max(geometry.width, 0) / kGainCell + 2),
      m_down(std::max(geometry.height, 0) / kGainCell + 2),
      m_cells(static_cast<std::size_t>(m_across) * m_down, 0.0f),
      m_rowValues(static_cast<std::size_t>(m_across), 0.0) {}

double GainGrid::ValueAt(int column, int row) {
    if (row != m_cachedRow) {
        int i = 0;
        double fy = 0.0;
        LocateGainCell(row, m_down, &i, &fy);
        const int i1 = std::min(i + 1, m_down - 1);
        for (int k = 0; k < m_across; ++k) {
            const double top = m_cells[static_cast<std::size_t>(i) * m_across + k];
            const double bottom = m_cells[static_cast<std::size_t>(i1) * m_across + k];
            m_rowValues[static_cast<std::size_t>(k)] = top + (bottom - top) * fy;
        }
        m_cachedRow = row;
    }
    int k = 0;
    double fx = 0.0;
    LocateGainCell(column, m_across, &k, &fx);
    const int k1 = std::min(k + 1, m_across - 1);
    return m_rowValues[static_cast<std::size_t>(k)] +
           (m_rowValues[static_cast<std::size_t>(k1)] - m_rowValues[static_cast<std::size_t>(k)]) * fx;
}

double GainGridMean(const GainGrid& grid) {
    const std::size_t n = static_cast<std::size_t>(grid.CellsAcross()) * grid.CellsDown();
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        sum += grid.Cells()[i];
    return n ? sum / static_cast<double>(n) : 0.0;
}

std::uint16_t GainGridGain(int column, GainGrid& grid, int row) {
    const double value = grid.ValueAt(column, row);
    if (value <= 0.0)
        return 65535;
    return static_cast<std::uint16_t>(std::clamp(32768.0 / value, 0.0, 65535.0));
}

float* GetGainGridCells(GainGrid& grid, int* cellsAcrossOut, int* cellsDownOut) {
    *cellsAcrossOut = grid.CellsAcross();
    *cellsDownOut = grid.CellsDown();
    return grid.Cells();
}
