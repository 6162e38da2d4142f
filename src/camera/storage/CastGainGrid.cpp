// The cast gain grid of a calibration record: making it from its header and the channel
// means of its centre cells.
#include "camera/storage/CalibrationRecord.h"

#include <algorithm>
#include <cmath>

#include "camera/storage/RawSensorCorrection.h"

bool IsUsableCastGainHeader(const CastGainGridHeader& header) {
    return header.gridType != 0 && header.gridColumns != 0 && header.gridRows != 0 && header.cellWidth != 0 &&
           header.cellHeight != 0 && std::uint32_t{header.gridColumns} * header.cellWidth <= 65535 &&
           std::uint32_t{header.gridRows} * header.cellHeight <= 65535;
}

bool AllocCastGainGrid(const CastGainGridHeader& header, CalibrationRecord* record) {
    record->castGain.reset();
    if (!IsUsableCastGainHeader(header))
        return false;
    CastGainGrid& grid = record->castGain.emplace();
    grid.header = header;
    grid.cells.assign(std::size_t{header.gridColumns} * header.gridRows * 4, 0);
    return true;
}

void ComputeCastGainCentre(CalibrationRecord* record) {
    if (!record->castGain)
        return;
    CastGainGrid& grid = *record->castGain;
    const int columns = grid.header.gridColumns;
    const int rows = grid.header.gridRows;
    std::uint64_t sums[4] = {};
    std::uint32_t cells = 0;
    for (int y = rows / 2 - 1; y <= rows / 2 + 1; ++y) {
        for (int x = columns / 2 - 1; x <= columns / 2 + 1; ++x) {
            // A grid narrower than three cells has fewer centre cells.
            if (y < 0 || y >= rows || x < 0 || x >= columns)
                continue;
            const std::uint16_t* cell = grid.cells.data() + (static_cast<std::size_t>(y) * columns + x) * 4;
            for (int c = 0; c < 4; ++c)
                sums[c] += cell[c];
            ++cells;
        }
    }
    for (int c = 0; c < 4; ++c)
        grid.centreMean[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(cells ? sums[c] / cells : 0);
}

int CastFactorEntries(const CalibrationRecord& record) {
    return record.castGain ? record.castGain->header.gridColumns + 1 : 0;
}

bool GetCastGainFactors(const CalibrationRecord& record, std::uint32_t* factors, int row, double strength) {
    if (!record.castGain)
        return false;
    const CastGainGrid& grid = *record.castGain;
    const int columns = grid.header.gridColumns;
    const int rows = grid.header.gridRows;
    const int cellWidth = grid.header.cellWidth;
    const int cellHeight = grid.header.cellHeight;
    if (!IsUsableCastGainHeader(grid.header) || grid.cells.size() < std::size_t(columns) * rows * 4)
        return false;
    const int width = record.header.width;
    const int p = rows * cellHeight / 2 + row - cellHeight / 2 - record.header.height / 2;
    int gridRow = rows - 1, fraction = 0;
    if (p <= 0) {
        gridRow = 0;
    } else if (p < cellHeight * (rows - 1)) {
        gridRow = p / cellHeight;
        fraction = p % cellHeight;
    }
    const int nextRow = std::min(gridRow + 1, rows - 1);
    const double one = std::ldexp(1.0, std::min<int>(record.header.fixedShift, 30));
    const std::uint16_t* z = grid.centreMean.data();
    const double sumZ = double(z[0]) + z[1] + z[2] + z[3];
    const int parity = 2 * (row & 1);
    for (int i = 0; i < columns; ++i) {
        const std::uint16_t* a = grid.cells.data() + (std::size_t(gridRow) * columns + i) * 4;
        const std::uint16_t* b = grid.cells.data() + (std::size_t(nextRow) * columns + i) * 4;
        int m[4];
        for (int c = 0; c < 4; ++c)
            m[c] = a[c] + (int(b[c]) - int(a[c])) * fraction / cellHeight;
        const double sumM = double(m[0]) + m[1] + m[2] + m[3];
        const int column = i == 0 ? 0 : std::clamp(cellWidth / 2 + width / 2 + i * cellWidth - columns * cellWidth / 2,
                                                   0, 32766);
        for (int j = 0; j < 2; ++j) {
            const int k = parity + j;
            // A cell or centre without light in a channel leaves its factor at 1.
            const double denominator = sumZ * m[k];
            const double ratio = denominator > 0 ? sumM * z[k] / denominator : 1.0;
            const double factor = std::clamp(std::trunc(one * (strength * (ratio - 1.0) + 1.0)), 0.0, 65535.0);
            factors[2 * i + j] = std::uint32_t(column) | (std::uint32_t(factor) << 16);
        }
    }
    factors[2 * columns] = 32767u | (factors[2 * columns - 2] & 0xFFFF0000u);
    factors[2 * columns + 1] = 32767u | (factors[2 * columns - 1] & 0xFFFF0000u);
    return true;
}
