// The fit grid of a record's crosstalk model: cells of values measured over the frame (the
// charge transfer and diffusion calibrations store their tiles in it), a quadratic fitted along
// every grid row, and its values at any row, interpolated between the grid rows' centres.
#pragma once

#include <cstdint>

struct CalibrationRecord;
struct FilterFitGrid;

// Largest number of cells a grid may have.
constexpr std::int64_t kMaxFilterFitCells = 1 << 20;

// Replaces the record's grid by an empty one of `columns` x `rows` cells of `cellSize` pixels
// and copies `extra` (four values, zeros when null) into filterModel entries 12..15. False,
// with no grid left, for a size that is not positive or has too many cells.
bool CreateFilterFit(CalibrationRecord* record, int columns, int rows, int cellSize, const double* extra);
// Allocates the cells of an empty grid of `columns` x `rows` cells of `cellSize` pixels
// (whatever the grid held before is freed).
void InitFilterFitGrid(FilterFitGrid* grid, int columns, int rows, int cellSize);
// Stores `count` (4, 8 or 16) values into cell (column, row); missing values repeat the first
// four. False outside the grid, without a grid or with another count.
bool AddFilterFitSample(CalibrationRecord* record, int column, int row, const double* values, int count);
// Fits the quadratics of every grid row (least squares over the row's cell centres; fewer
// terms for rows of one or two cells). Once: a fitted grid stays as it is until a sample is
// added.
void FitFilterGrid(FilterFitGrid* grid);
// The grid row below `position` (a frame row of a frame `size` rows high, the grid centred on
// it) counted between cell centres, and in `fraction` the way (0 ..< 1) toward the next one;
// positions beyond the first or last centre give that row with fraction 0.
int FitCellIndex(double position, const FilterFitGrid& grid, double* fraction, int size);
// Term `which` (0 constant, 1 linear, 2 square) of value `index` at frame row `row`,
// interpolated linearly between the two nearest grid rows; fits the grid first when needed.
double EvaluateFilterFit(FilterFitGrid* grid, int row, int size, int index, int which);
// Frees the grid's cells and row coefficients; the grid is no longer fitted.
void FreeFilterFitArrays(FilterFitGrid* grid);
