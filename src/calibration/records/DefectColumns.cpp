#include "calibration/records/DefectColumns.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "calibration/records/BlemishEntries.h"
#include "camera/storage/CalibrationRecord.h"
#include "kernels/Median4.h"

namespace {

// Neighbour bits of a blemish entry (same-colour neighbours two pixels away).
constexpr std::uint32_t kUpLeft = 1u << 16, kUp = 1u << 17, kUpRight = 1u << 18, kLeft = 1u << 19,
                        kRight = 1u << 20, kDownLeft = 1u << 21, kDown = 1u << 22, kDownRight = 1u << 23;

// An entry whose neighbour bits name a pixel beyond the frame's edge (or that claims a sound
// surrounding there) does not belong to a frame of this size.
bool NamesNeighbourBeyondEdge(std::uint32_t entry, int x, int y, int width, int height) {
    if (x < 2 && (entry & (kUpLeft | kLeft | kDownLeft | kBlemishIsolated)))
        return true;
    if (x >= width - 2 && (entry & (kUpRight | kRight | kDownRight | kBlemishIsolated)))
        return true;
    if (y < 2 && (entry & (kUpLeft | kUp | kUpRight | kBlemishIsolated)))
        return true;
    return y >= height - 2 && (entry & (kDownLeft | kDown | kDownRight | kBlemishIsolated)) != 0;
}

// Sums of the running medians of three (along rows of one parity) of a column and of its
// neighbours' mean.
struct ParityLevels {
    std::int64_t column = 0, neighbours = 0, count = 0;
};

}  // namespace

bool FindDefectColumns(const CalibrationRecord& record, std::uint16_t* entries, int* count, const std::uint16_t* image,
                       std::int32_t stride) {
    const int minimumRun = *count;
    *count = 0;
    const int width = record.header.width, height = record.header.height;
    std::vector<BlemishRowList> rows;
    if (width < 1 || height < 1 || record.blemishRows.empty() ||
        !LoadBlemishRowLists(&rows, height, record.blemishRows.data(), record.blemishRows.size()))
        return false;
    const std::size_t w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> defects(w * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
        const BlemishRowList& list = rows[static_cast<std::size_t>(y)];
        for (std::size_t k = 0; k < list.entries.size(); ++k) {
            const std::uint32_t entry = list.entries[k];
            const int x = static_cast<int>(entry & 0xFFFF);
            if (x >= width || NamesNeighbourBeyondEdge(entry, x, y, width, height))
                return false;
            if (k < list.mapDefectCount)
                defects[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = 1;
        }
    }
    for (int x = 0; x < width; ++x) {
        if (IsBadColumn(record, x))
            continue;
        int run = 0, runStart = 0;
        bool found = false;
        for (int y = 0; y < height && !found; ++y) {
            if (!defects[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)]) {
                run = 0;
                continue;
            }
            if (run++ == 0)
                runStart = y;
            found = run > minimumRun;
        }
        if (!found)
            continue;
        if (*count >= kMaxFoundDefectColumns)
            return false;
        std::uint16_t* entry = entries + static_cast<std::size_t>(*count) * 4;
        entry[0] = static_cast<std::uint16_t>(x);
        entry[1] = static_cast<std::uint16_t>(image ? ClassifyDefectColumn(record, image, stride, x, runStart + record.header.sensorTop, 7) : 7);
        entry[2] = 0;
        entry[3] = 0;
        ++*count;
    }
    return true;
}

int ClassifyDefectColumn(const CalibrationRecord& record, const std::uint16_t* image, std::int32_t stride, int column,
                         int startRow, int type) {
    const CalibrationHeader& h = record.header;
    const int x = column + std::max(0, int{h.sensorLeft} - int{h.frameLeft});
    const int frameTop = h.frameTop, frameBottom = h.frameBottom;
    if (!image || x < 0 || x >= stride || frameBottom <= frameTop)
        return type;
    // Rows in readout numbering: the readout's row 0 is frameTop.
    const int end = frameBottom - frameTop;
    int first = std::max(startRow, frameTop) - frameTop;
    first = std::max(0, std::min(first, end - 100));
    const bool hasLeft = x >= 2, hasRight = x + 2 < stride;
    if (!hasLeft && !hasRight)
        return type;
    const auto at = [&](int y, int cx) {
        return int{image[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(cx)]};
    };
    const auto neighbours = [&](int y) {
        if (hasLeft && hasRight)
            return (at(y, x - 2) + at(y, x + 2)) / 2;
        return hasLeft ? at(y, x - 2) : at(y, x + 2);
    };
    ParityLevels levels[2];
    for (int y = first + 4; y < end; ++y) {
        ParityLevels& l = levels[y & 1];
        l.column += MedianOfThree(at(y - 4, x), at(y - 2, x), at(y, x));
        l.neighbours += MedianOfThree(neighbours(y - 4), neighbours(y - 2), neighbours(y));
        ++l.count;
    }
    if (levels[0].count == 0 || levels[1].count == 0)
        return type;
    bool darker[2], brighter[2], belowHalf[2];
    for (int p = 0; p < 2; ++p) {
        const std::int64_t v = levels[p].column, n = levels[p].neighbours;
        // A column counts as off its neighbours' level by more than 2 % (and more than 4 levels
        // a row).
        const std::int64_t margin = std::max(n / 50, 4 * levels[p].count);
        darker[p] = v < n - margin;
        brighter[p] = v > n + margin;
        belowHalf[p] = 2 * v < n;
    }
    if (type == 4 || type == 6)
        return levels[0].column + levels[1].column > levels[0].neighbours + levels[1].neighbours ? 4 : 6;
    if (darker[0] && darker[1])
        return 3;
    if (brighter[0] && brighter[1])
        return 2;
    if ((darker[0] != darker[1]) && std::max(startRow, frameTop) - frameTop > 100)
        return 5;
    if (belowHalf[0] || belowHalf[1])
        return 1;
    return 7;
}
