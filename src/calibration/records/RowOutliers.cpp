#include "calibration/records/RowOutliers.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "camera/storage/CalibrationRecord.h"

namespace {

constexpr int kRadius = 8;
constexpr int kSide = 2 * kRadius + 1;
constexpr std::int64_t kArea = kSide * kSide;  // 289

// The outlier distance d of an exposure: 35 up to 4000, then 2240 / truncate(sqrt(exposure)),
// the exposure taken at most as 32000.
std::int64_t OutlierDistance(std::uint32_t exposure) {
    if (exposure <= 4000)
        return 35;
    const auto root = static_cast<std::int64_t>(std::sqrt(static_cast<double>(std::min<std::uint32_t>(exposure, 32000))));
    return 2240 / std::max<std::int64_t>(root, 1);
}

}  // namespace

void FindRowOutliers(CalibrationRecord* record, const std::uint16_t* frame, std::uint32_t exposure) {
    record->rowOutliers.clear();
    record->rowOutlierCursor = 0;
    const int width = record->header.width, height = record->header.height;
    if (!frame || width < 1 || height < 1)
        return;
    record->rowOutliers.resize(static_cast<std::size_t>(height));
    if (width < kSide || height < kSide)
        return;
    const std::int64_t c = std::clamp<std::int64_t>(record->preambleFilterStrength, 3, 250);
    const std::int64_t threshold = c * OutlierDistance(exposure) * kArea / 10;
    // The lists grow as needed up to this many entries in all.
    const std::size_t maxEntries =
        static_cast<std::size_t>(height) * (static_cast<std::size_t>(width / 20) * 2 + 1);
    std::size_t entries = 0;
    const std::size_t w = static_cast<std::size_t>(width);
    // Column sums of the 17 rows around the current row, moved down one row at a time.
    std::vector<std::int64_t> columnSums(w, 0);
    for (int y = 0; y < kSide; ++y)
        for (std::size_t x = 0; x < w; ++x)
            columnSums[x] += frame[static_cast<std::size_t>(y) * w + x];
    for (int y = kRadius; y < height - kRadius; ++y) {
        if (y > kRadius) {
            const std::uint16_t* leaving = frame + static_cast<std::size_t>(y - kRadius - 1) * w;
            const std::uint16_t* entering = frame + static_cast<std::size_t>(y + kRadius) * w;
            for (std::size_t x = 0; x < w; ++x)
                columnSums[x] += std::int64_t{entering[x]} - leaving[x];
        }
        const std::uint16_t* row = frame + static_cast<std::size_t>(y) * w;
        std::vector<RowOutlier>& list = record->rowOutliers[static_cast<std::size_t>(y)];
        std::int64_t sum = 0;
        for (int x = 0; x < kSide; ++x)
            sum += columnSums[static_cast<std::size_t>(x)];
        for (int x = kRadius; x < width - kRadius; ++x) {
            if (x > kRadius)
                sum += columnSums[static_cast<std::size_t>(x + kRadius)] - columnSums[static_cast<std::size_t>(x - kRadius - 1)];
            const std::int64_t p = row[x];
            if (std::llabs(kArea * p - sum) <= threshold)
                continue;
            if (++entries > maxEntries) {
                // More outliers than a dark frame can sensibly list: none are kept.
                record->rowOutliers.clear();
                record->rowOutliers.resize(static_cast<std::size_t>(height));
                return;
            }
            const std::int64_t excess = p - (sum + kArea / 2) / kArea;
            list.push_back({static_cast<std::uint16_t>(x),
                            static_cast<std::int16_t>(std::clamp<std::int64_t>(excess, -32768, 32767))});
        }
    }
}
