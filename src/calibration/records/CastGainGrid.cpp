// The cast gain grid of a calibration record: making it from its header and the channel
// means of its centre cells.
#include "calibration/records/CalibrationRecord.h"

bool AllocCastGainGrid(const CastGainGridHeader& header, CalibrationRecord* record) {
    record->castGain.reset();
    if (header.gridType == 0 || header.gridColumns == 0 || header.gridRows == 0 || header.cellWidth == 0 ||
        header.cellHeight == 0)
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
