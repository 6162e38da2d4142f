#include "calibration/records/FilterFit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "camera/storage/CalibrationRecord.h"

namespace {

// Solves the n x n system (n <= 3) by Gaussian elimination with partial pivoting; false when
// it is singular.
bool SolveSmall(int n, double a[3][3], double b[3], double x[3]) {
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col]))
                pivot = r;
        if (std::fabs(a[pivot][col]) < 1e-300)
            return false;
        std::swap(a[pivot], a[col]);
        std::swap(b[pivot], b[col]);
        for (int r = col + 1; r < n; ++r) {
            const double f = a[r][col] / a[col][col];
            for (int c = col; c < n; ++c)
                a[r][c] -= f * a[col][c];
            b[r] -= f * b[col];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int c = r + 1; c < n; ++c)
            s -= a[r][c] * x[c];
        x[r] = s / a[r][r];
    }
    return true;
}

}  // namespace

void InitFilterFitGrid(FilterFitGrid* grid, int columns, int rows, int cellSize) {
    FreeFilterFitArrays(grid);
    grid->fitColumns = columns;
    grid->fitRows = rows;
    grid->fitCellSize = cellSize;
    grid->cells.assign(std::size_t(columns) * std::size_t(rows), std::array<double, 16>{});
}

bool CreateFilterFit(CalibrationRecord* record, int columns, int rows, int cellSize, const double* extra) {
    if (record->filterFit)
        FreeFilterFitArrays(&*record->filterFit);
    record->filterFit.reset();
    for (int k = 0; k < 4; ++k)
        record->filterModel[std::size_t(12 + k)] = extra ? extra[k] : 0.0;
    if (columns <= 0 || rows <= 0 || cellSize <= 0 || std::int64_t{columns} * rows > kMaxFilterFitCells)
        return false;
    InitFilterFitGrid(&record->filterFit.emplace(), columns, rows, cellSize);
    return true;
}

bool AddFilterFitSample(CalibrationRecord* record, int column, int row, const double* values, int count) {
    if (!record->filterFit || !values || (count != 4 && count != 8 && count != 16))
        return false;
    FilterFitGrid& grid = *record->filterFit;
    if (column < 0 || column >= grid.fitColumns || row < 0 || row >= grid.fitRows)
        return false;
    std::array<double, 16>& cell = grid.cells[std::size_t(row) * std::size_t(grid.fitColumns) + std::size_t(column)];
    for (int k = 0; k < 16; ++k)
        cell[std::size_t(k)] = values[k < count ? k : k % 4];
    grid.fitted = false;
    return true;
}

void FitFilterGrid(FilterFitGrid* grid) {
    if (grid->fitted)
        return;
    const int columns = grid->fitColumns;
    grid->rowCoefficients.assign(std::size_t(grid->fitRows) * 3, std::array<double, 16>{});
    const int terms = std::min(columns, 3);
    // Cell centres in pixels from the grid's centre, scaled to about +-1 for the solve.
    const double half = columns * grid->fitCellSize / 2.0;
    const double scale = half > 0 ? half : 1.0;
    for (int r = 0; r < grid->fitRows; ++r) {
        for (int k = 0; k < 16; ++k) {
            double a[3][3] = {}, b[3] = {}, x[3] = {};
            for (int c = 0; c < columns; ++c) {
                const double t = ((c + 0.5) * grid->fitCellSize - half) / scale;
                const double v = grid->cells[std::size_t(r) * std::size_t(columns) + std::size_t(c)][std::size_t(k)];
                const double powers[3] = {1.0, t, t * t};
                for (int i = 0; i < terms; ++i) {
                    b[i] += powers[i] * v;
                    for (int j = 0; j < terms; ++j)
                        a[i][j] += powers[i] * powers[j];
                }
            }
            if (!SolveSmall(terms, a, b, x))
                x[0] = x[1] = x[2] = 0;
            for (int i = 0; i < 3; ++i)
                grid->rowCoefficients[std::size_t(r) * 3 + std::size_t(i)][std::size_t(k)] =
                    i < terms ? x[i] / std::pow(scale, i) : 0.0;
        }
    }
    grid->fitted = true;
}

int FitCellIndex(double position, const FilterFitGrid& grid, double* fraction, int size) {
    *fraction = 0;
    if (grid.fitRows <= 0 || grid.fitCellSize <= 0)
        return 0;
    // Position inside the grid, then counted between cell centres.
    const double p = (position - size / 2.0 + grid.fitRows * grid.fitCellSize / 2.0) / grid.fitCellSize - 0.5;
    if (!(p > 0))
        return 0;
    if (p >= grid.fitRows - 1)
        return grid.fitRows - 1;
    const int cell = static_cast<int>(std::floor(p));
    *fraction = p - cell;
    return cell;
}

double EvaluateFilterFit(FilterFitGrid* grid, int row, int size, int index, int which) {
    if (index < 0 || index >= 16 || which < 0 || which > 2 || grid->fitRows <= 0)
        return 0;
    FitFilterGrid(grid);
    double fraction = 0;
    const int r = FitCellIndex(row, *grid, &fraction, size);
    const int next = std::min(r + 1, grid->fitRows - 1);
    const double a = grid->rowCoefficients[std::size_t(r) * 3 + std::size_t(which)][std::size_t(index)];
    const double b = grid->rowCoefficients[std::size_t(next) * 3 + std::size_t(which)][std::size_t(index)];
    return a + (b - a) * fraction;
}

void FreeFilterFitArrays(FilterFitGrid* grid) {
    grid->cells.clear();
    grid->cells.shrink_to_fit();
    grid->rowCoefficients.clear();
    grid->rowCoefficients.shrink_to_fit();
    grid->fitted = false;
}
