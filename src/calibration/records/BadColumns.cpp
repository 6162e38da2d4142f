// The measuring pass of the blemish detection: bands of rows slide down the frame with
// incrementally kept column sums (even and odd rows apart) and each column, or each point of
// the band row, is compared with a reference window of neighbouring columns that slides with
// it and never spans the meeting column of a split sensor.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/records/Blemish.h"
#include "calibration/records/SensorGeometry.h"

namespace {

inline std::int32_t BadColumnsMedian3(std::int64_t a, std::int64_t b, std::int64_t c) {
    return static_cast<std::int32_t>(std::max(std::min(a, b), std::min(std::max(a, b), c)));
}

void BadColumnsLog(std::string* log, const char* format, ...) {
    if (log == nullptr || log->size() >= 32000) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *log += text;
}

void BadColumnsSetBit(std::uint32_t* map, int words, int x, int y) {
    map[static_cast<std::size_t>(y) * words + static_cast<std::size_t>(x >> 5)] |= 0x80000000u >> (x & 31);
}

bool BadColumnsBit(const std::uint32_t* map, int words, int x, int y) {
    return (map[static_cast<std::size_t>(y) * words + static_cast<std::size_t>(x >> 5)] >> (31 - (x & 31))) & 1u;
}

// Prefix sums of reference contributions, separately for even and odd columns, so that a
// window's sum is two reads.
struct BadColumnsWindow {
    std::vector<std::int64_t> sum[2];
    std::vector<std::int32_t> count[2];
    void Build(const std::vector<std::int64_t>& contribution, int firstColumn) {
        const std::size_t n = contribution.size();
        for (int p = 0; p < 2; ++p) {
            sum[p].assign(n + 1, 0);
            count[p].assign(n + 1, 0);
        }
        for (std::size_t i = 0; i < n; ++i) {
            const int parity = (firstColumn + static_cast<int>(i)) & 1;
            for (int p = 0; p < 2; ++p) {
                sum[p][i + 1] = sum[p][i] + (p == parity ? contribution[i] : 0);
                count[p][i + 1] = count[p][i] + (p == parity ? 1 : 0);
            }
        }
    }
    // Mean contribution of the columns [lo, hi) (indexes from the first column) of `parity`.
    double Mean(int lo, int hi, int parity) const {
        const std::int32_t n = count[parity][static_cast<std::size_t>(hi)] - count[parity][static_cast<std::size_t>(lo)];
        if (n <= 0) return 0.0;
        return static_cast<double>(sum[parity][static_cast<std::size_t>(hi)] - sum[parity][static_cast<std::size_t>(lo)]) / n;
    }
};

}  // namespace

double LocalNeighbourRatio(int firstColumn, const std::uint32_t* evenRowSums, const std::uint32_t* oddRowSums,
                           int column, int lastColumn) {
    double wide[2][2] = {{0, 0}, {0, 0}}, near[2][2] = {{0, 0}, {0, 0}};
    int wideN[2] = {0, 0}, nearN[2] = {0, 0};
    for (int x = firstColumn; x <= lastColumn; ++x) {
        if (x == column) continue;
        const int cp = x & 1;
        wide[cp][0] += evenRowSums[x];
        wide[cp][1] += oddRowSums[x];
        ++wideN[cp];
        if (std::abs(x - column) <= 7) {
            near[cp][0] += evenRowSums[x];
            near[cp][1] += oddRowSums[x];
            ++nearN[cp];
        }
    }
    double total = 0.0;
    int ratios = 0;
    for (int cp = 0; cp < 2; ++cp)
        for (int rp = 0; rp < 2; ++rp) {
            if (nearN[cp] == 0 || wideN[cp] == 0 || wide[cp][rp] <= 0.0) continue;
            total += (near[cp][rp] / nearN[cp]) / (wide[cp][rp] / wideN[cp]);
            ++ratios;
        }
    return ratios > 0 ? total / ratios : 1.0;
}

bool CBlemish::GetEdgeTolerance(int x, int y, bool narrow, double* factor) const {
    const SensorGeometry& g = Geometry();
    int ar0 = 0, ac0 = 0, ar1 = 0, ac1 = 0;
    GetSensorAreaRect(g, -1, &ar0, &ac0, &ar1, &ac1, true);
    int zr0 = ar0, zc0 = ac0, zr1 = ar1, zc1 = ac1;
    if (g.areaFlags & 0x2000) GetSensorAreaRect(g, 13, &zr0, &zc0, &zr1, &zc1, true);
    if (narrow) zr0 += 15, zc0 += 15, zr1 -= 15, zc1 -= 15;
    if (factor != nullptr) *factor = 1.0;
    const bool inColumns = x >= zc0 && x < zc1, inRows = y >= zr0 && y < zr1;
    if (inColumns && inRows) return false;
    // Linear from 4 at the active area's edge to 1 at the zone's edge; 4 beyond the active area.
    auto ramp = [](int position, int activeEdge, int zoneEdge) {
        if (activeEdge == zoneEdge) return 4.0;
        const double t = static_cast<double>(position - activeEdge) / (zoneEdge - activeEdge);
        return t <= 0.0 ? 4.0 : 4.0 - 3.0 * std::min(1.0, t);
    };
    double f = 1.0;
    if (!inColumns) {
        f = x < zc0 ? ramp(x, ac0, zc0) : ramp(x, ac1 - 1, zc1 - 1);
        // Rows within a tenth of the zone's height of its top or bottom (or beyond) add up to 4
        // more, growing across that band.
        const int band = (zr1 - zr0) / 10;
        if (band > 0) {
            int beyond = 0;
            if (y < zr0 + band) beyond = zr0 + band - y;
            else if (y >= zr1 - band) beyond = y - (zr1 - band) + 1;
            f += std::min(4.0, 4.0 * beyond / band);
        }
    } else {
        f = y < zr0 ? ramp(y, ar0, zr0) : ramp(y, ar1 - 1, zr1 - 1);
    }
    if (factor != nullptr) *factor = std::max(1.0, f);
    return true;
}

void CBlemish::MarkColumn(int column, int startRow) {
    BlemishStateRecord& s = *m_state;
    if (s.badPixelMap == nullptr || column < 0 || column >= s.wordsPerRow * 32) return;
    for (int y = std::max(0, startRow); y < Geometry().height; ++y) BadColumnsSetBit(s.badPixelMap, s.wordsPerRow, column, y);
}

bool CBlemish::SetColumnDefect(int type, int column, int startRow, int level) {
    if (!m_state || column < 0 || column >= m_state->columnCount) return false;
    BlemishColumnRecord& c = m_state->columns[column];
    if (IsDefectColumnType(c.type) && !IsDefectColumnType(type)) return false;
    int keptLevel = level;
    if ((type == kColumnDark || type == kColumnBright) && level != 0 && c.type == type &&
        std::abs(int{c.level}) > std::abs(level))
        keptLevel = c.level;
    c.column = static_cast<std::uint16_t>(column);
    c.startRow = static_cast<std::uint16_t>(std::max(0, startRow));
    c.type = static_cast<std::uint16_t>(type);
    c.level = static_cast<std::int16_t>(keptLevel);
    if (!IsDefectColumnType(type)) return false;
    if ((type == kColumnDark || type == kColumnBright) && keptLevel != 0) return false;
    MarkColumn(column, startRow);
    return true;
}

bool CBlemish::DetectCTEColumn(const std::uint16_t* samples, int rowLength, int column, int* startRow,
                               int* cteValue) const {
    const SensorGeometry& g = Geometry();
    int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    GetSensorAreaRect(g, -1, &r0, &c0, &r1, &c1, true);
    r0 = std::max(r0, 0);
    r1 = std::min(r1, g.height);
    c0 = std::max(c0, 0);
    c1 = std::min(c1, rowLength);
    int window[20];
    int windowCount = 0;
    for (int k = 1; k <= 10; ++k) {
        if (column - 2 * k >= c0) window[windowCount++] = column - 2 * k;
        if (column + 2 * k < c1) window[windowCount++] = column + 2 * k;
    }
    if (windowCount == 0 || column < 0 || column >= rowLength) return false;
    const std::int16_t* dyn = fDynamicColumnLevel.get();
    auto value = [&](int x, int r) {
        const std::uint16_t* p = samples + static_cast<std::size_t>(r) * rowLength + x;
        const std::int32_t m = BadColumnsMedian3(p[-2 * rowLength], p[0], p[2 * rowLength]);
        return static_cast<double>(m - (dyn != nullptr ? dyn[x] : 0));
    };
    double lastTested[2] = {0, 0}, lastNeighbours[2] = {0, 0};
    bool have[2] = {false, false};
    double sumTested[2] = {0, 0}, sumNeighbours[2] = {0, 0};
    int counts[2] = {0, 0};
    int start = -1, bright = 0;
    for (int r = r0 + 2; r <= r1 - 3; ++r) {
        if (r - 2 < 0 || r + 2 >= g.height) continue;
        const double tested = value(column, r);
        double neighbours = 0.0;
        for (int k = 0; k < windowCount; ++k) neighbours += value(window[k], r);
        neighbours /= windowCount;
        const int parity = r & 1;
        lastTested[parity] = tested;
        lastNeighbours[parity] = neighbours;
        have[parity] = true;
        if (start < 0 && have[0] && have[1]) {
            for (int b = 0; b < 2 && start < 0; ++b) {
                const int d = 1 - b;
                if (lastTested[b] > 1.05 * lastNeighbours[b] && lastTested[d] < 0.90 * lastNeighbours[d]) {
                    start = r - 2;
                    bright = b;
                }
            }
        }
        if (start >= 0) {
            sumTested[parity] += tested;
            sumNeighbours[parity] += neighbours;
            ++counts[parity];
        }
    }
    if (start < 0 || counts[0] <= 10 || counts[1] <= 10) return false;
    const int dark = 1 - bright;
    const double brightMean = sumTested[bright] / counts[bright], brightRef = sumNeighbours[bright] / counts[bright];
    const double darkMean = sumTested[dark] / counts[dark], darkRef = sumNeighbours[dark] / counts[dark];
    if (!(brightMean > 1.03 * brightRef && darkMean < 0.93 * darkRef)) return false;
    if (cteValue != nullptr) *cteValue = static_cast<int>(darkMean) * 4 / 5;
    if (startRow != nullptr) *startRow = start <= r0 + 2 ? 0 : start;
    return true;
}

bool CBlemish::DetectDefects(EPassMode mode, const std::uint16_t* samples, int rowLength, bool lit, bool columnMode,
                             bool cteSearch, bool gradient, std::string* log) {
    if (!m_state || samples == nullptr || rowLength <= 0) return false;
    BlemishStateRecord& s = *m_state;
    const SensorGeometry& g = Geometry();
    const int width = std::min({g.width, rowLength, s.columnCount});
    const int height = g.height;
    int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    GetSensorAreaRect(g, -1, &r0, &c0, &r1, &c1, true);
    if (!lit) {
        int a = 0, b = 0, c = 0;
        GetSensorAreaRect(g, 1, &a, &c0, &b, &c, true);
        GetSensorAreaRect(g, 2, &a, &b, &c, &c1, true);
    }
    r0 = std::clamp(r0, 0, height);
    r1 = std::clamp(r1, r0, height);
    c0 = std::clamp(c0, 0, width);
    c1 = std::clamp(c1, c0, width);
    const int n = c1 - c0;
    if (n <= 0 || r1 <= r0) return true;
    if (s.badPixelMap == nullptr || s.wordsPerRow * 32 < width) return false;
    if (mode == kPassConfirm && !m_collectionMap) return false;
    if (mode == kPassCollect && !m_collectionMap)
        m_collectionMap = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(height) * s.wordsPerRow);
    const std::int16_t* dyn = fDynamicColumnLevel.get();
    const int band = std::clamp(columnMode ? s.columnBand : s.pointBand, 1, r1 - r0);
    const int window = std::max(1, columnMode ? s.columnWindow : s.pointWindow);
    const int step = columnMode ? (std::clamp(s.columnBand / 4, 1, 1 << 20) | 1) : 1;
    const int distance = lit ? 2 : 1;

    // The band sums (even rows, odd rows), two extra columns at each end.
    std::vector<std::int64_t> sums[2] = {std::vector<std::int64_t>(static_cast<std::size_t>(n) + 4, 0),
                                         std::vector<std::int64_t>(static_cast<std::size_t>(n) + 4, 0)};
    auto sampleValue = [&](int x, int y) -> std::int64_t {
        const std::uint16_t* row = samples + static_cast<std::size_t>(y) * rowLength;
        std::int32_t m;
        if (columnMode) {
            const int ya = std::max(0, y - distance), yb = std::min(height - 1, y + distance);
            m = BadColumnsMedian3(samples[static_cast<std::size_t>(ya) * rowLength + x], row[x],
                                  samples[static_cast<std::size_t>(yb) * rowLength + x]);
        } else {
            const int xa = std::max(0, x - distance), xb = std::min(rowLength - 1, x + distance);
            m = BadColumnsMedian3(row[xa], row[x], row[xb]);
        }
        m -= dyn != nullptr ? dyn[x] : 0;
        return m > 0 ? m : 0;
    };
    auto addRow = [&](int y, int sign) {
        std::int64_t* target = sums[y & 1].data() + 2;
        for (int i = 0; i < n; ++i) target[i] += sign * sampleValue(c0 + i, y);
    };
    auto sumAt = [&](int parity, int x) { return sums[parity][static_cast<std::size_t>(x - c0 + 2)]; };

    // Segments of the reference window: never across the meeting column.
    const int meeting = g.columnMarkA;
    const int split = meeting > c0 && meeting < c1 ? meeting - c0 : n;
    auto windowFor = [&](int i, int* lo, int* hi) {
        const int segStart = i < split ? 0 : split, segEnd = i < split ? split : n;
        *lo = std::max(segStart, std::min(i - window / 2, segEnd - window));
        *hi = std::min(segEnd, *lo + window);
    };

    std::vector<std::int64_t> contribution[2] = {std::vector<std::int64_t>(static_cast<std::size_t>(n)),
                                                 std::vector<std::int64_t>(static_cast<std::size_t>(n))};
    BadColumnsWindow reference[2];
    std::vector<std::uint8_t> examined(cteSearch ? static_cast<std::size_t>(n) : 0, 0);
    std::vector<std::uint32_t> evenView, oddView;
    const std::uint32_t words = static_cast<std::uint32_t>(s.wordsPerRow);

    int bandStart = -1, bandEnd = -1;
    for (int p = r0; p < r1; p += step) {
        const int ns = std::clamp(p - band / 2, r0, r1 - band), ne = ns + band;
        if (bandStart < 0 || ns >= bandEnd) {
            for (auto& v : sums) std::fill(v.begin(), v.end(), 0);
            for (int y = ns; y < ne; ++y) addRow(y, 1);
        } else {
            for (int y = bandStart; y < ns; ++y) addRow(y, -1);
            for (int y = bandEnd; y < ne; ++y) addRow(y, 1);
        }
        bandStart = ns;
        bandEnd = ne;
        for (auto& v : sums) {
            v[1] = v[3];
            v[0] = v[2];
            v[static_cast<std::size_t>(n) + 2] = v[static_cast<std::size_t>(n)];
            v[static_cast<std::size_t>(n) + 3] = v[static_cast<std::size_t>(n) + 1];
        }
        const int rowsOf[2] = {(ne + 1) / 2 - (ns + 1) / 2, ne / 2 - ns / 2};
        const int bandParity = p & 1;

        // Reference contributions of this band.
        for (int i = 0; i < n; ++i) {
            const std::size_t k = static_cast<std::size_t>(i) + 2;
            if (columnMode && lit) {
                for (int rp = 0; rp < 2; ++rp)
                    contribution[rp][static_cast<std::size_t>(i)] =
                        BadColumnsMedian3(sums[rp][k - 2], sums[rp][k], sums[rp][k + 2]);
            } else if (columnMode) {
                contribution[0][static_cast<std::size_t>(i)] =
                    BadColumnsMedian3(sums[0][k - 1] + sums[1][k - 1], sums[0][k] + sums[1][k], sums[0][k + 1] + sums[1][k + 1]);
            } else if (lit) {
                contribution[0][static_cast<std::size_t>(i)] = sums[bandParity][k];
            } else {
                contribution[0][static_cast<std::size_t>(i)] = sums[0][k] + sums[1][k];
            }
        }
        const bool perRowParity = columnMode && lit;
        reference[0].Build(contribution[perRowParity ? bandParity : 0], c0);
        if (perRowParity) reference[1].Build(contribution[1 - bandParity], c0);
        // Per-sample scale of the point pass.
        const double perSample = columnMode ? 1.0 : lit ? std::max(1, rowsOf[bandParity]) : std::max(1, ne - ns);

        if (columnMode) {
            for (int i = 0; i < n; ++i) {
                const int x = c0 + i;
                BlemishColumnRecord& rec = s.columns[x];
                if (IsDefectColumnType(rec.type) &&
                    !((rec.type == kColumnDark || rec.type == kColumnBright) && rec.level != 0))
                    continue;
                int lo = 0, hi = 0;
                windowFor(i, &lo, &hi);
                const int cp = x & 1;
                double tolerance = 1.0;
                const bool border = GetEdgeTolerance(x, p, gradient, &tolerance);
                if (lit) {
                    const double V = reference[0].Mean(lo, hi, cp);
                    if (V <= 0.0) continue;
                    if (cteSearch && !border && !examined[static_cast<std::size_t>(i)]) {
                        const double Vb = reference[1].Mean(lo, hi, cp);
                        const double lb = static_cast<double>(sumAt(1 - bandParity, x));
                        const double la = static_cast<double>(sumAt(bandParity, x));
                        if ((la < s.columnUnderFactor * V && lb >= Vb) || (lb < s.columnUnderFactor * Vb && la >= V)) {
                            examined[static_cast<std::size_t>(i)] = 1;
                            int start = 0, value = 0;
                            if (DetectCTEColumn(samples, rowLength, x, &start, &value)) {
                                SetColumnDefect(kColumnCte, x, start, value);
                                ++s.columnsRelativeUnder;
                                BadColumnsLog(log, "Bad column %d, CTE=%d pos=%d\n", x, value, start);
                                continue;
                            }
                        }
                    }
                    double l = static_cast<double>(sumAt(bandParity, x));
                    if (gradient && (l > s.columnOverFactor * V || l < s.columnUnderFactor * V)) {
                        if (evenView.empty()) evenView.resize(static_cast<std::size_t>(width)), oddView.resize(static_cast<std::size_t>(width));
                        for (int j = lo; j < hi; ++j) {
                            evenView[static_cast<std::size_t>(c0 + j)] = static_cast<std::uint32_t>(sumAt(0, c0 + j));
                            oddView[static_cast<std::size_t>(c0 + j)] = static_cast<std::uint32_t>(sumAt(1, c0 + j));
                        }
                        const double ratio = LocalNeighbourRatio(c0 + lo, evenView.data(), oddView.data(), x, c0 + hi - 1);
                        if ((l > s.columnOverFactor * V && ratio > 1.0) || (l < s.columnUnderFactor * V && ratio < 1.0 && ratio > 0.0))
                            l /= ratio;
                    }
                    if (l > s.columnOverFactor * V) {
                        if (border) {
                            if (l > ((s.columnOverFactor - 1.0) * tolerance + 1.0) * V) SetColumnDefect(kColumnBright, x, 0, 0);
                        } else if (l / V > 2.0 * s.columnOverFactor) {
                            SetColumnDefect(kColumnBright, x, 0, 0);
                            ++s.columnsRelativeOver;
                            BadColumnsLog(log, "Bad column %d, %.1f%% y=%d\n", x, 100.0 * l / V, p);
                        } else {
                            SetColumnDefect(kColumnBright, x, 0, static_cast<int>(1000.0 * l / V - 1000.0));
                        }
                    } else if (l < s.deadFactor * V) {
                        SetColumnDefect(kColumnDead, x, 0, 0);
                        if (!border) ++s.columnsDead;
                        BadColumnsLog(log, "Bad column %d, %.1f%% y=%d\n", x, 100.0 * l / V, p);
                    } else if (l < s.columnUnderFactor * V) {
                        if (border) {
                            if (l < (1.0 - (1.0 - s.columnUnderFactor) * tolerance) * V) SetColumnDefect(kColumnDark, x, 0, 0);
                        } else {
                            // A relatively dark column is a full defect: no correctable dark column.
                            SetColumnDefect(kColumnDark, x, 0, 0);
                            ++s.columnsRelativeUnder;
                            BadColumnsLog(log, "Bad column %d, %.1f%% y=%d\n", x, 100.0 * l / V, p);
                        }
                    } else if (rec.type == kColumnDynamic && rec.startRow <= p && V >= l) {
                        rec.type = kColumnNone;
                        BadColumnsLog(log, "Dynamic column cancelled %d, (%d %d) y=%d\n", x, static_cast<int>(l),
                                      static_cast<int>(V), p);
                    } else if (rec.type == kColumnWeakDark && rec.startRow <= p && V <= l) {
                        rec.type = kColumnNone;
                        BadColumnsLog(log, "Weak dark column cancelled %d, (%d %d) y=%d\n", x, static_cast<int>(l),
                                      static_cast<int>(V), p);
                    }
                } else {
                    const double V = reference[0].Mean(lo, hi, cp);
                    const double sv = static_cast<double>(sumAt(0, x) + sumAt(1, x));
                    const int rows = ne - ns;
                    const bool weak = IsWeakColumnType(rec.type);
                    if (sv > V + s.saturationLimit) {
                        SetColumnDefect(kColumnBright, x, 0, 0);
                        if (!border) ++s.columnsSaturated;
                        BadColumnsLog(log, "Bad column %d, Saturated +%d y=%d\n", x,
                                      static_cast<int>((rows + sv - V - 1) / rows), p);
                    } else if (sv > V + s.columnLimit) {
                        if (!border || sv > V + tolerance * s.columnLimit) {
                            SetColumnDefect(kColumnBright, x, 0, 0);
                            if (!border) {
                                ++s.columnsAbsoluteOver;
                                if (weak) --s.columnsWeak;
                            }
                            BadColumnsLog(log, "Bad column %d, +%d y=%d\n", x, static_cast<int>((rows + sv - V - 1) / rows), p);
                        }
                    } else if (sv > V + s.weakColumnLimit) {
                        if (!border && rec.type != kColumnDynamic && !IsDefectColumnType(rec.type)) {
                            if (rec.type != kColumnWeakDark) ++s.columnsWeak;
                            SetColumnDefect(kColumnDynamic, x, p, static_cast<int>((sv - V) / rows));
                            BadColumnsLog(log, "Dynamic column %d,  %d y=%d\n", x, static_cast<int>((sv - V) / rows), p);
                        }
                    } else if (sv < V - s.columnLimit) {
                        if (!border || sv < V - tolerance * s.columnLimit) {
                            SetColumnDefect(kColumnDark, x, 0, 0);
                            if (!border) {
                                ++s.columnsAbsoluteUnder;
                                if (weak) --s.columnsWeak;
                            }
                            BadColumnsLog(log, "Bad column %d, -%d y=%d\n", x, static_cast<int>((rows + V - sv - 1) / rows), p);
                        }
                    } else if (sv < V - s.weakColumnLimit) {
                        if (!border && rec.type != kColumnWeakDark && !IsDefectColumnType(rec.type)) {
                            if (rec.type != kColumnDynamic) ++s.columnsWeak;
                            SetColumnDefect(kColumnWeakDark, x, p, static_cast<int>((sv - V) / rows));
                            BadColumnsLog(log, "Weak dark column %d,  %d y=%d\n", x, static_cast<int>((sv - V) / rows), p);
                        }
                    }
                }
            }
        } else {
            const std::uint16_t* row = samples + static_cast<std::size_t>(p) * rowLength;
            for (int i = 0; i < n; ++i) {
                const int x = c0 + i;
                if (IsDefectColumnType(s.columns[x].type)) continue;
                if (mode == kPassConfirm && !BadColumnsBit(m_collectionMap.get(), static_cast<int>(words), x, p)) continue;
                int lo = 0, hi = 0;
                windowFor(i, &lo, &hi);
                const double V = reference[0].Mean(lo, hi, x & 1) / perSample;
                const double value = static_cast<double>(int{row[x]} - (dyn != nullptr ? dyn[x] : 0));
                double tolerance = 1.0;
                const bool border = GetEdgeTolerance(x, p, false, &tolerance);
                std::int32_t* counter = nullptr;
                bool found = false;
                if (lit) {
                    const double over = border ? (s.pointOverFactor - 1.0) * tolerance + 1.0 : s.pointOverFactor;
                    const double under = border ? 1.0 - (1.0 - s.pointUnderFactor) * tolerance : s.pointUnderFactor;
                    if (value > over * V) found = true, counter = &s.pointsRelativeOver;
                    else if (value < under * V) found = true, counter = &s.pointsRelativeUnder;
                } else if (value - V > (border ? tolerance * s.pointLimit : s.pointLimit)) {
                    found = true, counter = &s.pointsAbsoluteOver;
                }
                if (!found) continue;
                if (mode == kPassCollect) {
                    BadColumnsSetBit(m_collectionMap.get(), static_cast<int>(words), x, p);
                    continue;
                }
                // A point already marked (by an earlier frame) is counted once.
                const bool known = BadColumnsBit(s.badPixelMap, static_cast<int>(words), x, p);
                BadColumnsSetBit(s.badPixelMap, static_cast<int>(words), x, p);
                if (!border && !known) ++*counter;
            }
        }
    }

    if (columnMode) {
        // Correctable columns near a stronger defect are dropped; the others become full defects.
        for (int x = 0; x < s.columnCount; ++x) {
            BlemishColumnRecord& rec = s.columns[x];
            if (!(rec.type == kColumnDark || rec.type == kColumnBright) || rec.level == 0) continue;
            const int level = rec.level;
            int remover = -1;
            for (int o = std::max(0, x - 4); o <= std::min(s.columnCount - 1, x + 4) && remover < 0; ++o) {
                if (o == x) continue;
                const BlemishColumnRecord& other = s.columns[o];
                const int t = other.type;
                if (t == kColumnDead || t == kColumnCte || t == kColumnAdjacentPoints ||
                    ((t == kColumnDark || t == kColumnBright) && (other.level == 0 || std::abs(int{other.level}) >= std::abs(level))))
                    remover = o;
            }
            if (remover >= 0) {
                BadColumnsLog(log, "Bad column %d, %.1f%% removed by column %d\n", x, 100.0 + level / 10.0, remover);
                rec.type = kColumnNone;
                rec.level = 0;
                continue;
            }
            BadColumnsLog(log, "Bad column %d, %.1f%%\n", x, 100.0 + level / 10.0);
            rec.level = 0;
            rec.type = level < 0 ? kColumnDark : kColumnBright;
            MarkColumn(x, rec.startRow);
            if (level < 0) ++s.columnsRelativeUnder;
            else ++s.columnsRelativeOver;
        }
    }
    return true;
}
