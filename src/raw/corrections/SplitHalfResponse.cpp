#include "raw/corrections/SplitHalfResponse.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kLevels = 65536;
constexpr int kHalfWindow = 20;
constexpr int kWindow = 2 * kHalfWindow + 1;

bool FlatAround(const std::uint16_t* frame, std::ptrdiff_t stride, int r, int c) {
    const int v = frame[r * stride + c];
    if (v >= 65535)
        return false;
    const int lo = 97 * v / 100 - 200, hi = 103 * v / 100 + 200;
    for (int dr : {-2, 0, 2})
        for (int dc : {-2, 0, 2, 4}) {
            const int s = frame[(r + dr) * stride + c + dc];
            if (s < lo || s > hi)
                return false;
        }
    return true;
}

void Enter(std::vector<std::int32_t>& sums, std::vector<std::int32_t>& counts, int level, int d) {
    if (std::abs(d) > 300)
        return;
    sums[std::size_t(level)] += d;
    ++counts[std::size_t(level)];
}

}  // namespace

void MatchSplitHalfResponse(int firstStatsRow, std::uint16_t* frame, int stride, int endColumn, int rowCount,
                            int splitColumn, int endStatsRow) {
    const int c0 = splitColumn;
    if (c0 < 4 || c0 + 3 >= stride || endColumn > stride)
        return;
    std::vector<std::int32_t> sums(kLevels, 0), counts(kLevels, 0), correction(kLevels, 0);
    const std::ptrdiff_t w = stride;
    for (int r = std::max(firstStatsRow, 2); r <= endStatsRow - 3; ++r) {
        if (!FlatAround(frame, w, r, c0 - 2) || !FlatAround(frame, w, r, c0 - 1))
            continue;
        for (int c : {c0 - 2, c0 - 1}) {
            const std::uint16_t* p = frame + r * w + c;
            Enter(sums, counts, p[0], 2 * p[0] - p[-2] - p[2]);
            Enter(sums, counts, p[2], p[4] + p[0] - 2 * p[2]);
        }
    }
    long usable = 0;
    for (int level = 0; level < kLevels; ++level) {
        const std::int32_t n = counts[std::size_t(level)];
        if (n == 0)
            continue;
        std::int32_t& d = sums[std::size_t(level)];
        d = d >= 0 ? (2 * d + n) / (2 * n) : -((-2 * d + n) / (2 * n));
        if (level < 4000)
            usable += n;
    }
    if (usable <= 50 || rowCount <= 0)
        return;
    // Levels without samples take the nearest measured level's mean, 1 % less per level away.
    std::vector<std::int32_t> filled(sums);
    for (int level = 0; level < kLevels; ++level) {
        if (counts[std::size_t(level)] != 0)
            continue;
        for (int k = 1; k < 100; ++k) {
            int found = -1;
            if (level - k >= 0 && counts[std::size_t(level - k)] != 0)
                found = level - k;
            else if (level + k < kLevels && counts[std::size_t(level + k)] != 0)
                found = level + k;
            if (found >= 0) {
                filled[std::size_t(level)] = sums[std::size_t(found)] * (100 - k) / 100;
                break;
            }
        }
    }
    // A 41-level mean, tapered linearly to 0 towards level 0.
    std::int64_t window = 0;
    for (int i = 0; i <= kHalfWindow && i < kLevels; ++i)
        window += filled[std::size_t(i)];
    for (int level = 0; level < kLevels; ++level) {
        const std::int64_t mean = window / kWindow;
        correction[std::size_t(level)] = std::int32_t(level < kHalfWindow ? mean * level / kHalfWindow : mean);
        if (level + kHalfWindow + 1 < kLevels)
            window += filled[std::size_t(level + kHalfWindow + 1)];
        if (level - kHalfWindow >= 0)
            window -= filled[std::size_t(level - kHalfWindow)];
    }
    const int end = std::min(endColumn, stride);
    for (int r = 0; r < rowCount; ++r) {
        std::uint16_t* row = frame + r * w;
        for (int c = c0; c < end; ++c)
            row[c] = std::uint16_t(std::clamp(row[c] + correction[row[c]], 0, 65534));
    }
}
