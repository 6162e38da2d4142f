// Classification of the bad points of the blemish map: columns of adjacent points, small and
// large clusters, clusters too close to each other and points that cannot be corrected from
// their same-colour neighbours.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/CameraCalibration.h"
#include "raw/corrections/SensorGeometry.h"

namespace {

constexpr int kClusterListCapacity = 5000;
constexpr int kClusterStartsKept = 100;

// A cluster's run of the point list: first index and length.
struct ClusterRun {
    int start;
    int length;
};

// Moves the new cluster's points (the run at `newRun`) to directly follow the earlier
// cluster's run in the list, joining the two runs. Always false.
bool MergeClusterLists(std::uint16_t* points, std::vector<ClusterRun>& runs, std::size_t earlier,
                       std::size_t newRun) {
    if (earlier >= runs.size() || newRun >= runs.size() || earlier == newRun)
        return false;
    const ClusterRun moved = runs[newRun];
    const int target = runs[earlier].start + runs[earlier].length;
    if (target > moved.start)
        return false;
    auto* pairs = reinterpret_cast<std::pair<std::uint16_t, std::uint16_t>*>(points);
    std::rotate(pairs + target, pairs + moved.start, pairs + moved.start + moved.length);
    for (ClusterRun& r : runs)
        if (r.start >= target && r.start < moved.start)
            r.start += moved.length;
    runs[earlier].length += moved.length;
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(newRun));
    return false;
}

} // namespace

bool CBlemish::PointBit(int x, int y) const {
    const BlemishStateRecord& s = *m_state;
    if (s.badPixelMap == nullptr || x < 0 || y < 0 || x >= s.wordsPerRow * 32 || y >= Geometry().height)
        return false;
    return (s.badPixelMap[static_cast<std::size_t>(y) * s.wordsPerRow + static_cast<std::size_t>(x >> 5)] >>
            (31 - (x & 31))) &
           1u;
}

void CBlemish::GrowCluster(int x, int y, std::uint16_t* points, int* count, int capacity, int* size) const {
    if (!m_state)
        return;
    const int width = std::min(Geometry().width, m_state->columnCount);
    std::vector<std::pair<int, int>> pending{{x, y}};
    auto listed = [&](int px, int py) {
        for (int i = 0; i < *count; ++i)
            if (points[2 * i] == px && points[2 * i + 1] == py)
                return true;
        return false;
    };
    while (!pending.empty()) {
        const auto [px, py] = pending.back();
        pending.pop_back();
        if (listed(px, py))
            continue;
        if (*count >= capacity)
            return;
        points[2 * *count] = static_cast<std::uint16_t>(px);
        points[2 * *count + 1] = static_cast<std::uint16_t>(py);
        ++*count;
        if (size != nullptr)
            ++*size;
        if (*count >= capacity)
            return;
        // Visited in the order up, down, left, right.
        if (px + 1 < width && PointBit(px + 1, py) && m_state->columns[px + 1].type == 0)
            pending.emplace_back(px + 1, py);
        if (px - 1 >= 0 && PointBit(px - 1, py) && m_state->columns[px - 1].type == 0)
            pending.emplace_back(px - 1, py);
        if (PointBit(px, py + 1))
            pending.emplace_back(px, py + 1);
        if (PointBit(px, py - 1))
            pending.emplace_back(px, py - 1);
    }
}

int CBlemish::GetClusterSize(int x, int y, std::uint16_t* points, int count, int capacity) const {
    int size = 0;
    GrowCluster(x, y, points, &count, capacity, &size);
    return size;
}

bool CBlemish::ClassifyPoints(std::string* log) {
    if (!m_state)
        return false;
    BlemishStateRecord& s = *m_state;
    const SensorGeometry& g = Geometry();
    if (s.badPixelMap == nullptr || s.wordsPerRow <= 0)
        return true;
    const int width = std::min({g.width, s.columnCount, s.wordsPerRow * 32});
    const int height = g.height;
    int ar0 = 0, ac0 = 0, ar1 = 0, ac1 = 0;
    GetSensorAreaRect(g, -1, &ar0, &ac0, &ar1, &ac1, true);
    std::vector<std::uint16_t> list(2 * kClusterListCapacity);
    std::vector<std::uint16_t> scratch(2 * 49);
    std::vector<ClusterRun> runs;
    int problems = 0, meetingsLogged = 0, incorrectableLogged = 0;
    // A restored state's limits may be anything.
    const int limit = std::clamp(s.clusterSizeLimit, 0, kClusterListCapacity);
    auto inActive = [&](int x, int y) { return x >= ac0 && x < ac1 && y >= ar0 && y < ar1; };
    auto good = [&](int x, int y) { return inActive(x, y) && !PointBit(x, y); };

    bool restart = true;
    while (restart) {
        restart = false;
        s.smallClusters = 0;
        s.largeClusters = 0;
        int listCount = 0, smallLogged = 0, largeLogged = 0;
        runs.clear();
        for (int y = 0; y < height && !restart; ++y) {
            bool restartAfterRow = false;
            for (int x = 0; x < width; ++x) {
                if (!PointBit(x, y) || s.columns[x].type != 0)
                    continue;
                // A column of adjacent points.
                const int L = std::clamp(s.adjacentPointsLimit, 0, height);
                int adjacent = 0;
                for (int r = y; r <= std::min(height - 1, y + 2 * L); ++r)
                    adjacent += PointBit(x, r);
                if (L > 0 && adjacent >= L) {
                    SetColumnDefect(kColumnAdjacentPoints, x, 0, 0);
                    ++s.columnsFromAdjacentPoints;
                    AppendLog(log, "Bad column %d, %d adjacent points at y=%d\n", x, adjacent, y);
                    restartAfterRow = true;
                    continue;
                }
                // Clusters.
                if ((x + 1 < width && PointBit(x + 1, y) && s.columns[x + 1].type == 0) ||
                    PointBit(x, y + 1)) {
                    const int first = listCount;
                    int size = 0;
                    const int capacity = listCount + std::min(3 * limit, kClusterListCapacity - listCount);
                    GrowCluster(x, y, list.data(), &listCount, capacity, &size);
                    if (size > 1) {
                        if (size < limit) {
                            ++s.smallClusters;
                            if (smallLogged++ < 20)
                                AppendLog(log, "Small cluster %d, %d size = %d\n", x, y, size);
                        } else {
                            ++s.largeClusters;
                            if (largeLogged++ < 20)
                                AppendLog(log, "Large cluster %d, %d size = %d\n", x, y, size);
                        }
                        // Earlier clusters too close to this one: each met once, joined while
                        // the joined size stays below the limit.
                        std::vector<std::size_t> met;
                        int total = size;
                        bool finished = false, joinedRun = false;
                        for (int i = first; i < first + size && !finished; ++i) {
                            const int px = list[2 * i], py = list[2 * i + 1];
                            for (std::size_t r = 0; r < runs.size() && !finished; ++r) {
                                if (std::find(met.begin(), met.end(), r) != met.end())
                                    continue;
                                for (int j = runs[r].start; j < runs[r].start + runs[r].length; ++j) {
                                    const int ex = list[2 * j], ey = list[2 * j + 1];
                                    if (std::abs(ex - px) >= 4 || std::abs(ey - py) >= 4)
                                        continue;
                                    met.push_back(r);
                                    const int earlierSize = GetClusterSize(ex, ey, scratch.data(), 0, 49);
                                    total += earlierSize;
                                    const bool join = size + earlierSize < limit;
                                    if (meetingsLogged++ < 10)
                                        AppendLog(log,
                                                  "Cluster points (%d, %d sz=%d) and (%d, %d sz=%d) are too "
                                                  "close joined=%s\n",
                                                  ex, ey, earlierSize, px, py, size,
                                                  join && total < limit ? "true" : "false");
                                    if (total >= limit) {
                                        ++problems;
                                        finished = true;
                                    } else if (join && runs.size() < kClusterStartsKept) {
                                        runs.push_back({first, size});
                                        MergeClusterLists(list.data(), runs, r, runs.size() - 1);
                                        joinedRun = true;
                                        finished = true;
                                    }
                                    break;
                                }
                            }
                        }
                        if (!joinedRun && runs.size() < kClusterStartsKept)
                            runs.push_back({first, size});
                    }
                }
                // Correctable from the same-colour neighbours at distance 2?
                static constexpr int kRing[8][2] = {{-2, -2}, {0, -2}, {2, -2}, {2, 0},
                                                    {2, 2},   {0, 2},  {-2, 2}, {-2, 0}};
                bool ring[8];
                bool anyGood = false;
                for (int k = 0; k < 8; ++k) {
                    ring[k] = good(x + kRing[k][0], y + kRing[k][1]);
                    anyGood = anyGood || ring[k];
                }
                bool correctable = true;
                for (int k = 0; k < 8; ++k)
                    if (!ring[k] && !ring[(k + 1) % 8] && !ring[(k + 2) % 8])
                        correctable = false;
                const bool margin = x < ac0 + 2 || x >= ac1 - 2 || y < ar0 + 2 || y >= ar1 - 2;
                if (!correctable && margin && anyGood)
                    correctable = true;
                if (correctable)
                    continue;
                const bool badSpot = GetClusterSize(x, y, scratch.data(), 0, 49) > 10;
                if (badSpot)
                    ++problems;
                if (incorrectableLogged++ < 10 && log != nullptr) {
                    AppendLog(log,
                              badSpot ? "Incorrectable point (bad spot) %d, %d -"
                                      : "Incorrectable point %d, %d -",
                              x, y);
                    for (int dy = -2; dy <= 2; ++dy) {
                        std::string picture =
                            dy < 0 ? " y" + std::to_string(dy) + "(" : " y+" + std::to_string(dy) + "(";
                        for (int dx = -2; dx <= 2; ++dx)
                            picture += !inActive(x + dx, y + dy) ? '.' : PointBit(x + dx, y + dy) ? 'x' : ' ';
                        picture += ")";
                        AppendLog(log, "%s", picture.c_str());
                    }
                    AppendLog(log, "\n");
                }
            }
            if (restartAfterRow)
                restart = true;
        }
    }
    return problems == 0;
}
