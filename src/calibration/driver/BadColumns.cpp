// The measuring pass of the blemish detection: bands of rows slide down the frame with
// incrementally kept column sums (even and odd rows apart) and each column, or each point of
// the band row, is compared with a reference window of neighbouring columns that slides with
// it and never spans the meeting column of a split sensor.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "calibration/driver/Blemish.h"
#include "calibration/driver/CameraCalibration.h"
#include "raw/corrections/SensorGeometry.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline std::int32_t BadColumnsMedian3(std::int64_t a, std::int64_t b, std::int64_t c) {
    return static_cast<std::int32_t>(std::max(std::min(a, b), std::min(std::max(a, b), c)));
}

void BadColumnsSetBit(std::uint32_t* map, int words, int x, int y) {
    map[static_cast<std::size_t>(y) * words + static_cast<std::size_t>(x >> 5)] |= 0x80000000u >> (x & 31);
}

bool BadColumnsBit(const std::uint32_t* map, int words, int x, int y) {
    return (map[static_cast<std::size_t>(y) * words + static_cast<std::size_t>(x >> 5)] >> (31 - (x & 31))) &
           1u;
}

// Sums of reference contributions by column parity: q[i] = contribution[i] + q[i - 2], so that
// a window's sum of one parity is two reads.
struct BadColumnsWindow {
    std::vector<std::int64_t> storage; // two zeros, then q
    std::int64_t* q = nullptr;
    int first = 0;
    template <typename Contribution>
    void Build(int n, int firstColumn, Contribution contribution) {
        storage.resize(static_cast<std::size_t>(n) + 2);
        storage[0] = storage[1] = 0;
        q = storage.data() + 2;
        first = firstColumn;
        for (int i = 0; i < n; ++i)
            q[i] = contribution(i) + q[i - 2];
    }
    // Sum and number of the contributions of the columns [lo, hi) (indexes from the first
    // column) of `parity`.
    int SumCount(int lo, int hi, int parity, std::int64_t* sum) const {
        const int f = lo + (((first + lo) & 1) != parity ? 1 : 0);
        const int e = hi - 1 - (((first + hi - 1) & 1) != parity ? 1 : 0);
        if (f > e) {
            *sum = 0;
            return 0;
        }
        *sum = q[e] - q[f - 2];
        return (e - f) / 2 + 1;
    }
    double Mean(int lo, int hi, int parity) const {
        std::int64_t sum = 0;
        const int count = SumCount(lo, hi, parity, &sum);
        return count > 0 ? static_cast<double>(sum) / count : 0.0;
    }
};

// sums[i] += sign x max(0, median(a[i], b[i], c[i]) - dyn[i]) for i in [from, to).
void BadColumnsAccumulate(std::int32_t* sums, const std::uint16_t* a, const std::uint16_t* b,
                          const std::uint16_t* c, const std::int16_t* dyn, int from, int to, int sign) {
    int i = from;
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    for (; i + 8 <= to; i += 8) {
        const __m128i va = _mm_xor_si128(load(a + i), flip);
        const __m128i vb = _mm_xor_si128(load(b + i), flip);
        const __m128i vc = _mm_xor_si128(load(c + i), flip);
        const __m128i m = _mm_xor_si128(
            _mm_max_epi16(_mm_min_epi16(va, vb), _mm_min_epi16(_mm_max_epi16(va, vb), vc)), flip);
        const __m128i d = load(dyn + i);
        __m128i lo = _mm_sub_epi32(_mm_unpacklo_epi16(m, zero), _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16));
        __m128i hi = _mm_sub_epi32(_mm_unpackhi_epi16(m, zero), _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16));
        lo = _mm_andnot_si128(_mm_srai_epi32(lo, 31), lo);
        hi = _mm_andnot_si128(_mm_srai_epi32(hi, 31), hi);
        __m128i* s0 = reinterpret_cast<__m128i*>(sums + i);
        __m128i* s1 = reinterpret_cast<__m128i*>(sums + i + 4);
        if (sign > 0) {
            _mm_storeu_si128(s0, _mm_add_epi32(_mm_loadu_si128(s0), lo));
            _mm_storeu_si128(s1, _mm_add_epi32(_mm_loadu_si128(s1), hi));
        } else {
            _mm_storeu_si128(s0, _mm_sub_epi32(_mm_loadu_si128(s0), lo));
            _mm_storeu_si128(s1, _mm_sub_epi32(_mm_loadu_si128(s1), hi));
        }
    }
#endif
    for (; i < to; ++i) {
        const std::int32_t m = BadColumnsMedian3(a[i], b[i], c[i]) - dyn[i];
        sums[i] += sign * (m > 0 ? m : 0);
    }
}

} // namespace

double LocalNeighbourRatio(int firstColumn, const std::uint32_t* evenRowSums, const std::uint32_t* oddRowSums,
                           int column, int lastColumn) {
    double wide[2][2] = {{0, 0}, {0, 0}}, near[2][2] = {{0, 0}, {0, 0}};
    int wideN[2] = {0, 0}, nearN[2] = {0, 0};
    for (int x = firstColumn; x <= lastColumn; ++x) {
        if (x == column)
            continue;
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
            if (nearN[cp] == 0 || wideN[cp] == 0 || wide[cp][rp] <= 0.0)
                continue;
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
    if (g.areaFlags & 0x2000)
        GetSensorAreaRect(g, 13, &zr0, &zc0, &zr1, &zc1, true);
    if (narrow)
        zr0 += 15, zc0 += 15, zr1 -= 15, zc1 -= 15;
    if (factor != nullptr)
        *factor = 1.0;
    const bool inColumns = x >= zc0 && x < zc1, inRows = y >= zr0 && y < zr1;
    if (inColumns && inRows)
        return false;
    // Linear from 4 at the active area's edge to 1 at the zone's edge; 4 beyond the active area.
    auto ramp = [](int position, int activeEdge, int zoneEdge) {
        if (activeEdge == zoneEdge)
            return 4.0;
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
            if (y < zr0 + band)
                beyond = zr0 + band - y;
            else if (y >= zr1 - band)
                beyond = y - (zr1 - band) + 1;
            f += std::min(4.0, 4.0 * beyond / band);
        }
    } else {
        f = y < zr0 ? ramp(y, ar0, zr0) : ramp(y, ar1 - 1, zr1 - 1);
    }
    if (factor != nullptr)
        *factor = std::max(1.0, f);
    return true;
}

void CBlemish::MarkColumn(int column, int startRow) {
    BlemishStateRecord& s = *m_state;
    if (s.badPixelMap == nullptr || column < 0 || column >= s.wordsPerRow * 32)
        return;
    for (int y = std::max(0, startRow); y < Geometry().height; ++y)
        BadColumnsSetBit(s.badPixelMap, s.wordsPerRow, column, y);
}

bool CBlemish::SetColumnDefect(int type, int column, int startRow, int level) {
    if (!m_state || column < 0 || column >= m_state->columnCount)
        return false;
    BlemishColumnRecord& c = m_state->columns[column];
    if (IsDefectColumnType(c.type) && !IsDefectColumnType(type))
        return false;
    int keptLevel = level;
    if ((type == kColumnDark || type == kColumnBright) && level != 0 && c.type == type &&
        std::abs(int{c.level}) > std::abs(level))
        keptLevel = c.level;
    c.column = static_cast<std::uint16_t>(column);
    c.startRow = static_cast<std::uint16_t>(std::max(0, startRow));
    c.type = static_cast<std::uint16_t>(type);
    c.level = static_cast<std::int16_t>(keptLevel);
    if (!IsDefectColumnType(type))
        return false;
    if ((type == kColumnDark || type == kColumnBright) && keptLevel != 0)
        return false;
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
        if (column - 2 * k >= c0)
            window[windowCount++] = column - 2 * k;
        if (column + 2 * k < c1)
            window[windowCount++] = column + 2 * k;
    }
    if (windowCount == 0 || column < 0 || column >= rowLength)
        return false;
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
        if (r - 2 < 0 || r + 2 >= g.height)
            continue;
        const double tested = value(column, r);
        double neighbours = 0.0;
        for (int k = 0; k < windowCount; ++k)
            neighbours += value(window[k], r);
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
    if (start < 0 || counts[0] <= 10 || counts[1] <= 10)
        return false;
    const int dark = 1 - bright;
    const double brightMean = sumTested[bright] / counts[bright],
                 brightRef = sumNeighbours[bright] / counts[bright];
    const double darkMean = sumTested[dark] / counts[dark], darkRef = sumNeighbours[dark] / counts[dark];
    if (!(brightMean > 1.03 * brightRef && darkMean < 0.93 * darkRef))
        return false;
    if (cteValue != nullptr)
        *cteValue = static_cast<int>(darkMean) * 4 / 5;
    if (startRow != nullptr)
        *startRow = start <= r0 + 2 ? 0 : start;
    return true;
}

bool CBlemish::DetectDefects(EPassMode mode, const std::uint16_t* samples, int rowLength, bool lit,
                             bool columnMode, bool cteSearch, bool gradient, std::string* log) {
    if (!m_state || samples == nullptr || rowLength <= 0)
        return false;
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
    if (n <= 0 || r1 <= r0)
        return true;
    if (s.badPixelMap == nullptr || s.wordsPerRow * 32 < width)
        return false;
    if (mode == kPassConfirm && !m_collectionMap)
        return false;
    if (mode == kPassCollect && !m_collectionMap)
        m_collectionMap = std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(height) * s.wordsPerRow);
    const std::int16_t* dyn = fDynamicColumnLevel.get();
    const int band = std::clamp(columnMode ? s.columnBand : s.pointBand, 1, r1 - r0);
    const int window = std::max(1, columnMode ? s.columnWindow : s.pointWindow);
    const int step = columnMode ? (std::clamp(s.columnBand / 4, 1, 1 << 20) | 1) : 1;
    const int distance = lit ? 2 : 1;

    // The band sums (even rows, odd rows), two extra columns at each end.
    std::vector<std::int32_t> sums[2] = {std::vector<std::int32_t>(static_cast<std::size_t>(n) + 4, 0),
                                         std::vector<std::int32_t>(static_cast<std::size_t>(n) + 4, 0)};
    std::vector<std::int16_t> noProfile;
    if (dyn == nullptr)
        noProfile.assign(static_cast<std::size_t>(width), 0);
    const std::int16_t* profile = (dyn != nullptr ? dyn : noProfile.data()) + c0;
    // Adds (sign 1) or removes (-1) row y: each value the median of the sample and its two
    // neighbours at `distance` (rows in column mode, columns in point mode) less the column's
    // dark profile, negative results counted as 0.
    auto addRow = [&](int y, int sign) {
        std::int32_t* target = sums[y & 1].data() + 2;
        const std::uint16_t* row = samples + static_cast<std::size_t>(y) * rowLength + c0;
        if (columnMode) {
            const int ya = std::max(0, y - distance), yb = std::min(height - 1, y + distance);
            BadColumnsAccumulate(target, samples + static_cast<std::size_t>(ya) * rowLength + c0, row,
                                 samples + static_cast<std::size_t>(yb) * rowLength + c0, profile, 0, n,
                                 sign);
            return;
        }
        const int from = std::clamp(distance - c0, 0, n), to = std::clamp(rowLength - distance - c0, from, n);
        auto edge = [&](int i) {
            const int x = c0 + i;
            const int xa = std::max(0, x - distance) - c0, xb = std::min(rowLength - 1, x + distance) - c0;
            const std::int32_t m = BadColumnsMedian3(row[xa], row[i], row[xb]) - profile[i];
            target[i] += sign * (m > 0 ? m : 0);
        };
        for (int i = 0; i < from; ++i)
            edge(i);
        BadColumnsAccumulate(target, row - distance, row, row + distance, profile, from, to, sign);
        for (int i = to; i < n; ++i)
            edge(i);
    };
    auto sumAt = [&](int parity, int x) {
        return std::int64_t{sums[parity][static_cast<std::size_t>(x - c0 + 2)]};
    };

    // Segments of the reference window: never across the meeting column.
    const int meeting = g.columnMarkA;
    const int split = meeting > c0 && meeting < c1 ? meeting - c0 : n;
    auto windowFor = [&](int i, int* lo, int* hi) {
        const int segStart = i < split ? 0 : split, segEnd = i < split ? split : n;
        *lo = std::max(segStart, std::min(i - window / 2, segEnd - window));
        *hi = std::min(segEnd, *lo + window);
    };

    BadColumnsWindow reference[2];
    std::vector<std::uint8_t> examined(cteSearch ? static_cast<std::size_t>(n) : 0, 0);
    std::vector<std::uint32_t> evenView, oddView;
    const std::uint32_t words = static_cast<std::uint32_t>(s.wordsPerRow);

    std::vector<std::uint8_t> candidates(columnMode ? 0 : static_cast<std::size_t>(n));
    int bandStart = -1, bandEnd = -1;
    // The column pass tests each band at the row it is centred on, the first band starting at
    // the top row and the last ending at the bottom row; so its first row lies a half band
    // inside, clear of the border rows. The point pass tests every row inside its band.
    for (int p = columnMode ? r0 + band / 2 : r0; p < r1; p += step) {
        const int ns = std::clamp(p - band / 2, r0, r1 - band), ne = ns + band;
        if (columnMode)
            p = ns + band / 2;
        const bool lastBand = columnMode && ne >= r1;
        if (bandStart < 0 || ns >= bandEnd) {
            for (auto& v : sums)
                std::fill(v.begin(), v.end(), 0);
            for (int y = ns; y < ne; ++y)
                addRow(y, 1);
        } else {
            for (int y = bandStart; y < ns; ++y)
                addRow(y, -1);
            for (int y = bandEnd; y < ne; ++y)
                addRow(y, 1);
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
        const bool perRowParity = columnMode && lit;
        for (int w = 0; w < (perRowParity ? 2 : 1); ++w) {
            const std::int32_t* e = sums[0].data() + 2;
            const std::int32_t* o = sums[1].data() + 2;
            const std::int32_t* own = sums[w == 0 ? bandParity : 1 - bandParity].data() + 2;
            if (columnMode && lit)
                reference[w].Build(n, c0,
                                   [&](int i) { return BadColumnsMedian3(own[i - 2], own[i], own[i + 2]); });
            else if (columnMode)
                reference[w].Build(n, c0, [&](int i) {
                    return BadColumnsMedian3(std::int64_t{e[i - 1]} + o[i - 1], std::int64_t{e[i]} + o[i],
                                             std::int64_t{e[i + 1]} + o[i + 1]);
                });
            else if (lit)
                reference[w].Build(n, c0, [&](int i) { return std::int64_t{own[i]}; });
            else
                reference[w].Build(n, c0, [&](int i) { return std::int64_t{e[i]} + o[i]; });
        }
        // Per-sample scale of the point pass.
        const double perSample = columnMode ? 1.0
                                 : lit      ? std::max(1, rowsOf[bandParity])
                                            : std::max(1, ne - ns);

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
                    if (V <= 0.0)
                        continue;
                    if (cteSearch && !border && !examined[static_cast<std::size_t>(i)]) {
                        const double Vb = reference[1].Mean(lo, hi, cp);
                        const double lb = static_cast<double>(sumAt(1 - bandParity, x));
                        const double la = static_cast<double>(sumAt(bandParity, x));
                        if ((la < s.columnUnderFactor * V && lb >= Vb) ||
                            (lb < s.columnUnderFactor * Vb && la >= V)) {
                            examined[static_cast<std::size_t>(i)] = 1;
                            int start = 0, value = 0;
                            if (DetectCTEColumn(samples, rowLength, x, &start, &value)) {
                                SetColumnDefect(kColumnCte, x, start, value);
                                ++s.columnsRelativeUnder;
                                AppendLog(log, "Bad column %d, CTE=%d pos=%d\n", x, value, start);
                                continue;
                            }
                        }
                    }
                    double l = static_cast<double>(sumAt(bandParity, x));
                    if (gradient && (l > s.columnOverFactor * V || l < s.columnUnderFactor * V)) {
                        if (evenView.empty())
                            evenView.resize(static_cast<std::size_t>(width)),
                                oddView.resize(static_cast<std::size_t>(width));
                        for (int j = lo; j < hi; ++j) {
                            evenView[static_cast<std::size_t>(c0 + j)] =
                                static_cast<std::uint32_t>(sumAt(0, c0 + j));
                            oddView[static_cast<std::size_t>(c0 + j)] =
                                static_cast<std::uint32_t>(sumAt(1, c0 + j));
                        }
                        const double ratio =
                            LocalNeighbourRatio(c0 + lo, evenView.data(), oddView.data(), x, c0 + hi - 1);
                        if ((l > s.columnOverFactor * V && ratio > 1.0) ||
                            (l < s.columnUnderFactor * V && ratio < 1.0 && ratio > 0.0))
                            l /= ratio;
                    }
                    if (l > s.columnOverFactor * V) {
                        if (border) {
                            if (l > ((s.columnOverFactor - 1.0) * tolerance + 1.0) * V)
                                SetColumnDefect(kColumnBright, x, 0, 0);
                        } else if (l / V > 2.0 * s.columnOverFactor) {
                            SetColumnDefect(kColumnBright, x, 0, 0);
                            ++s.columnsRelativeOver;
                            AppendLog(log, "Bad column %d, %.1f%% y=%d\n", x, 100.0 * l / V, p);
                        } else {
                            SetColumnDefect(kColumnBright, x, 0, static_cast<int>(1000.0 * l / V - 1000.0));
                        }
                    } else if (l < s.deadFactor * V) {
                        SetColumnDefect(kColumnDead, x, 0, 0);
                        if (!border)
                            ++s.columnsDead;
                        AppendLog(log, "Bad column %d, %.1f%% y=%d\n", x, 100.0 * l / V, p);
                    } else if (l < s.columnUnderFactor * V) {
                        if (border) {
                            if (l < (1.0 - (1.0 - s.columnUnderFactor) * tolerance) * V)
                                SetColumnDefect(kColumnDark, x, 0, 0);
                        } else {
                            // A relatively dark column is a full defect: no correctable dark column.
                            SetColumnDefect(kColumnDark, x, 0, 0);
                            ++s.columnsRelativeUnder;
                            AppendLog(log, "Bad column %d, %.1f%% y=%d\n", x, 100.0 * l / V, p);
                        }
                    } else if (rec.type == kColumnDynamic && rec.startRow <= p && V >= l) {
                        rec.type = kColumnNone;
                        AppendLog(log, "Dynamic column cancelled %d, (%d %d) y=%d\n", x, static_cast<int>(l),
                                  static_cast<int>(V), p);
                    } else if (rec.type == kColumnWeakDark && rec.startRow <= p && V <= l) {
                        rec.type = kColumnNone;
                        AppendLog(log, "Weak dark column cancelled %d, (%d %d) y=%d\n", x,
                                  static_cast<int>(l), static_cast<int>(V), p);
                    }
                } else {
                    const double V = reference[0].Mean(lo, hi, cp);
                    const double sv = static_cast<double>(sumAt(0, x) + sumAt(1, x));
                    const int rows = ne - ns;
                    const bool weak = IsWeakColumnType(rec.type);
                    if (sv > V + s.saturationLimit) {
                        SetColumnDefect(kColumnBright, x, 0, 0);
                        if (!border)
                            ++s.columnsSaturated;
                        AppendLog(log, "Bad column %d, Saturated +%d y=%d\n", x,
                                  static_cast<int>((rows + sv - V - 1) / rows), p);
                    } else if (sv > V + s.columnLimit) {
                        if (!border || sv > V + tolerance * s.columnLimit) {
                            SetColumnDefect(kColumnBright, x, 0, 0);
                            if (!border) {
                                ++s.columnsAbsoluteOver;
                                if (weak)
                                    --s.columnsWeak;
                            }
                            AppendLog(log, "Bad column %d, +%d y=%d\n", x,
                                      static_cast<int>((rows + sv - V - 1) / rows), p);
                        }
                    } else if (sv > V + s.weakColumnLimit) {
                        if (!border && rec.type != kColumnDynamic && !IsDefectColumnType(rec.type)) {
                            if (rec.type != kColumnWeakDark)
                                ++s.columnsWeak;
                            SetColumnDefect(kColumnDynamic, x, p, static_cast<int>((sv - V) / rows));
                            AppendLog(log, "Dynamic column %d,  %d y=%d\n", x,
                                      static_cast<int>((sv - V) / rows), p);
                        }
                    } else if (sv < V - s.columnLimit) {
                        if (!border || sv < V - tolerance * s.columnLimit) {
                            SetColumnDefect(kColumnDark, x, 0, 0);
                            if (!border) {
                                ++s.columnsAbsoluteUnder;
                                if (weak)
                                    --s.columnsWeak;
                            }
                            AppendLog(log, "Bad column %d, -%d y=%d\n", x,
                                      static_cast<int>((rows + V - sv - 1) / rows), p);
                        }
                    } else if (sv < V - s.weakColumnLimit) {
                        if (!border && rec.type != kColumnWeakDark && !IsDefectColumnType(rec.type)) {
                            if (rec.type != kColumnDynamic)
                                ++s.columnsWeak;
                            SetColumnDefect(kColumnWeakDark, x, p, static_cast<int>((sv - V) / rows));
                            AppendLog(log, "Weak dark column %d,  %d y=%d\n", x,
                                      static_cast<int>((sv - V) / rows), p);
                        }
                    }
                }
            }
        } else {
            const std::uint16_t* row = samples + static_cast<std::size_t>(p) * rowLength;
            // The border zone's factor lies between 1 and 8: a point within the loosest of the
            // limits it can give is found nowhere.
            const double overMin = std::min(s.pointOverFactor, 1.0 + (s.pointOverFactor - 1.0) * 8.0);
            const double underMax = std::max(s.pointUnderFactor, 1.0 - (1.0 - s.pointUnderFactor) * 8.0);
            const double limitMin = std::min<double>(s.pointLimit, 8.0 * s.pointLimit);
            auto testPoint = [&](int i) {
                const int x = c0 + i;
                if (IsDefectColumnType(s.columns[x].type))
                    return;
                if (mode == kPassConfirm &&
                    !BadColumnsBit(m_collectionMap.get(), static_cast<int>(words), x, p))
                    return;
                int lo = 0, hi = 0;
                windowFor(i, &lo, &hi);
                std::int64_t windowSum = 0;
                const int count = reference[0].SumCount(lo, hi, x & 1, &windowSum);
                if (count == 0)
                    return;
                // Candidates first, without a division.
                const double value = static_cast<double>(int{row[x]} - profile[i]);
                const double denominator = count * perSample, sum = static_cast<double>(windowSum);
                const double scaled = value * denominator;
                if (lit ? scaled <= overMin * sum && scaled >= underMax * sum
                        : (value - limitMin) * denominator <= sum)
                    return;
                const double V = sum / denominator;
                double tolerance = 1.0;
                const bool border = GetEdgeTolerance(x, p, false, &tolerance);
                std::int32_t* counter = nullptr;
                bool found = false;
                if (lit) {
                    const double over =
                        border ? (s.pointOverFactor - 1.0) * tolerance + 1.0 : s.pointOverFactor;
                    const double under =
                        border ? 1.0 - (1.0 - s.pointUnderFactor) * tolerance : s.pointUnderFactor;
                    if (value > over * V)
                        found = true, counter = &s.pointsRelativeOver;
                    else if (value < under * V)
                        found = true, counter = &s.pointsRelativeUnder;
                } else if (value - V > (border ? tolerance * s.pointLimit : s.pointLimit)) {
                    found = true, counter = &s.pointsAbsoluteOver;
                }
                if (!found)
                    return;
                if (mode == kPassCollect) {
                    BadColumnsSetBit(m_collectionMap.get(), static_cast<int>(words), x, p);
                    return;
                }
                // A point already marked (by an earlier frame) is counted once.
                const bool known = BadColumnsBit(s.badPixelMap, static_cast<int>(words), x, p);
                BadColumnsSetBit(s.badPixelMap, static_cast<int>(words), x, p);
                if (!border && !known)
                    ++*counter;
            };
            // In the middle of a segment the window has a fixed shape: its sum is two reads at
            // fixed offsets and its count is fixed, so candidates are picked out in one
            // vectorisable sweep (in single precision, with a margin that only lets more
            // through), then tested exactly.
            int done = 0;
            const bool fast = static_cast<std::int64_t>(band) * (window / 2 + 1) < 32768;
            for (int segment = 0; segment < 2 && fast; ++segment) {
                const int segStart = segment == 0 ? 0 : split, segEnd = segment == 0 ? split : n;
                if (segEnd - segStart < window)
                    continue;
                const int m0 = segStart + window / 2, m1 = segEnd - window + window / 2 + 1;
                for (int i = done; i < m0; ++i)
                    testPoint(i);
                const int lo = m0 - window / 2, hi = lo + window;
                const int f = lo + ((window / 2) % 2 != 0 ? 1 : 0);
                const int e = hi - 1 - ((hi - 1 - m0) % 2 != 0 ? 1 : 0);
                const int count = (e - f) / 2 + 1;
                const std::int64_t* qa = reference[0].q + (e - m0);
                const std::int64_t* qb = reference[0].q + (f - 2 - m0);
                const float denominator = static_cast<float>(count * perSample);
                const std::uint16_t* values = row + c0;
                if (lit) {
                    const float high = static_cast<float>(overMin * (1.0 - 1e-5)),
                                low = static_cast<float>(underMax * (1.0 + 1e-5));
                    for (int i = m0; i < m1; ++i) {
                        const float sum = static_cast<float>(static_cast<std::int32_t>(qa[i] - qb[i]));
                        const float scaled = static_cast<float>(int{values[i]} - profile[i]) * denominator;
                        candidates[static_cast<std::size_t>(i)] =
                            (scaled > high * sum) | (scaled < low * sum);
                    }
                } else {
                    const float limit = static_cast<float>(limitMin), shrink = 1.0f - 1e-5f;
                    for (int i = m0; i < m1; ++i) {
                        const float sum = static_cast<float>(static_cast<std::int32_t>(qa[i] - qb[i]));
                        const float value = static_cast<float>(int{values[i]} - profile[i]);
                        candidates[static_cast<std::size_t>(i)] =
                            (value - limit) * denominator > sum * shrink;
                    }
                }
                for (int i = m0; i < m1; ++i)
                    if (candidates[static_cast<std::size_t>(i)])
                        testPoint(i);
                done = m1;
            }
            for (int i = done; i < n; ++i)
                testPoint(i);
        }
        if (lastBand)
            break;
    }

    if (columnMode) {
        // Correctable columns near a stronger defect are dropped; the others become full defects.
        for (int x = 0; x < s.columnCount; ++x) {
            BlemishColumnRecord& rec = s.columns[x];
            if (!(rec.type == kColumnDark || rec.type == kColumnBright) || rec.level == 0)
                continue;
            const int level = rec.level;
            int remover = -1;
            for (int o = std::max(0, x - 4); o <= std::min(s.columnCount - 1, x + 4) && remover < 0; ++o) {
                if (o == x)
                    continue;
                const BlemishColumnRecord& other = s.columns[o];
                const int t = other.type;
                if (t == kColumnDead || t == kColumnCte || t == kColumnAdjacentPoints ||
                    ((t == kColumnDark || t == kColumnBright) &&
                     (other.level == 0 || std::abs(int{other.level}) >= std::abs(level))))
                    remover = o;
            }
            if (remover >= 0) {
                AppendLog(log, "Bad column %d, %.1f%% removed by column %d\n", x, 100.0 + level / 10.0,
                          remover);
                rec.type = kColumnNone;
                rec.level = 0;
                continue;
            }
            AppendLog(log, "Bad column %d, %.1f%%\n", x, 100.0 + level / 10.0);
            rec.level = 0;
            rec.type = level < 0 ? kColumnDark : kColumnBright;
            MarkColumn(x, rec.startRow);
            if (level < 0)
                ++s.columnsRelativeUnder;
            else
                ++s.columnsRelativeOver;
        }
    }
    return true;
}
