#include "calibration/driver/CastGainMeasure.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "camera/storage/CalibrationRecord.h"
#include "raw/corrections/ImageStatistics.h"

namespace {

constexpr int kDefaultCell = 50;

CastGainGridHeader DefaultGridHeader(const CalibrationRecord& record) {
    CastGainGridHeader header;
    header.gridType = 1;
    header.cellWidth = kDefaultCell;
    header.cellHeight = kDefaultCell;
    header.gridColumns = static_cast<std::uint16_t>(2 * (record.header.width / 100));
    header.gridRows = static_cast<std::uint16_t>(2 * (record.header.height / 100));
    return header;
}

bool UsableHeader(const CastGainGridHeader& h) {
    return h.gridType != 0 && h.gridColumns != 0 && h.gridRows != 0 && h.cellWidth != 0 &&
           h.cellWidth == h.cellHeight;
}

int Mirror(int x, int size) {
    if (x < 0)
        x = -x;
    if (x >= size)
        x = 2 * (size - 1) - x;
    return std::clamp(x, 0, size - 1);
}

// Robust channel means (mode 0 of the block statistics) of cellsX x cellsY square cells of
// `cell` pixels from (originX, originY) of the image. The cells are measured on a copy with
// two columns on either side, mirrored inside the image, so that the same-colour neighbours
// of the first and last columns exist.
std::vector<std::uint16_t> MeasureCells(const std::uint16_t* image, int imageWidth, int imageHeight, int originX,
                                        int originY, int cellsX, int cellsY, int cell) {
    const int width = cellsX * cell, height = cellsY * cell, stride = width + 4;
    std::vector<std::uint16_t> region(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint16_t* in = image + static_cast<std::size_t>(Mirror(originY + y, imageHeight)) *
                                              static_cast<std::size_t>(imageWidth);
        std::uint16_t* out = region.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (int x = -2; x < width + 2; ++x)
            out[x + 2] = in[Mirror(originX + x, imageWidth)];
    }
    std::vector<std::uint16_t> cells(static_cast<std::size_t>(cellsX) * static_cast<std::size_t>(cellsY) * 4);
    ComputeBlockChannelStats(cells.data(), 0, cellsY, stride, cellsX, cell, region.data() + 2, 0);
    return cells;
}

// Lifts a grid whose darkest channel falls below 100 so that no factor divides by a near-zero
// mean.
void LiftDarkCells(std::vector<std::uint16_t>& cells) {
    if (cells.empty() || *std::min_element(cells.begin(), cells.end()) >= 100)
        return;
    for (std::uint16_t& v : cells)
        if (v < 65436)
            v = static_cast<std::uint16_t>(v + 100);
}

}  // namespace

int MeasureCastGain(CalibrationRecord* record, const std::uint16_t* image, int imageWidth, int imageHeight) {
    const CalibrationHeader& rh = record->header;
    const CastGainGridHeader header = record->castGain ? record->castGain->header : DefaultGridHeader(*record);
    if (!image || imageWidth < 1 || imageHeight < 1 || !UsableHeader(header))
        return 1;
    const int cell = header.cellWidth;
    const int columns = header.gridColumns, rows = header.gridRows;
    std::vector<std::uint16_t> measured;
    if (imageWidth < rh.width || imageHeight < rh.height) {
        // Cells of the image's own, an even count each way, centred on the image.
        const int cellsX = (imageWidth / cell) & ~1, cellsY = (imageHeight / cell) & ~1;
        if (cellsX == 0 || cellsY == 0)
            return 1;
        const int originX = ((imageWidth - cellsX * cell) / 2) & ~1;
        const int originY = ((imageHeight - cellsY * cell) / 2) & ~1;
        const std::vector<std::uint16_t> own =
            MeasureCells(image, imageWidth, imageHeight, originX, originY, cellsX, cellsY, cell);
        measured.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * 4);
        for (int gy = 0; gy < rows; ++gy)
            for (int gx = 0; gx < columns; ++gx) {
                const int mx = std::clamp(gx - columns / 2 + cellsX / 2, 0, cellsX - 1);
                const int my = std::clamp(gy - rows / 2 + cellsY / 2, 0, cellsY - 1);
                std::copy_n(own.begin() + (static_cast<std::ptrdiff_t>(my) * cellsX + mx) * 4, 4,
                            measured.begin() + (static_cast<std::ptrdiff_t>(gy) * columns + gx) * 4);
            }
    } else {
        // A grid header from a stored block may claim any size: the grid measured here stays
        // within twice the image either way.
        if (std::int64_t{columns} * cell > 2 * std::int64_t{imageWidth} ||
            std::int64_t{rows} * cell > 2 * std::int64_t{imageHeight})
            return 1;
        measured = MeasureCells(image, imageWidth, imageHeight, rh.frameLeft, rh.frameTop, columns, rows, cell);
    }
    LiftDarkCells(measured);
    std::optional<std::vector<std::uint16_t>> previous;
    if (record->castGain && record->castGain->cells.size() == measured.size())
        previous = record->castGain->cells;
    if (!AllocCastGainGrid(header, record))
        return 1;
    std::vector<std::uint16_t>& cells = record->castGain->cells;
    if (previous) {
        const std::uint64_t product = std::uint64_t{*std::max_element(previous->begin(), previous->end())} *
                                      *std::max_element(measured.begin(), measured.end());
        int shift = 0;
        while (shift < 16 && (product >> shift) > 65535)
            ++shift;
        for (std::size_t k = 0; k < cells.size(); ++k)
            cells[k] = static_cast<std::uint16_t>(
                std::min<std::uint64_t>((std::uint64_t{(*previous)[k]} * measured[k]) >> shift, 65535));
    } else {
        cells = std::move(measured);
    }
    ComputeCastGainCentre(record);
    return 0;
}

bool MeasureCastGainFromRawCopy(CalibrationRecord* record) {
    const std::uint16_t* copy = GetRawCopy(record);
    const CastGainGridHeader header = DefaultGridHeader(*record);
    if (!copy || !UsableHeader(header))
        return false;
    const int width = record->header.width, height = record->header.height;
    const int originX = 2 * (width / 4) - 50 * (width / 100);
    const int originY = 2 * (height / 4 - 25 * (height / 100));
    std::vector<std::uint16_t> measured = MeasureCells(copy, width, height, originX, originY, header.gridColumns,
                                                       header.gridRows, header.cellWidth);
    if (!AllocCastGainGrid(header, record))
        return false;
    record->castGain->cells = std::move(measured);
    ComputeCastGainCentre(record);
    return true;
}
