// Defect detection in the blemish shots of sensor kinds 4, 6 and 7 (and 8, 9 without the
// station detector): bright and dynamic columns and bright pixels in dark shots, dead, bright
// and dark columns, pixels and clusters in the green shot, and columns in the coloured-light
// shots. Every test works on running sums (column sums sliding down a row at a time, column
// windows sliding along the row), so each scan reads the frame once; clusters are collected
// ten rows behind the scan in a 22-row ring bitmap.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/DefectScanKernels.h"
#include "camera/commands/CameraHW.h"
#include "raw/corrections/ImageStatistics.h"
#include "raw/corrections/SensorGeometry.h"
#include "raw/develop/CaptureFrame.h"

namespace {

constexpr int kScanMessageLimit = 100;
constexpr int kScanRingRows = 22;
constexpr int kScanClusterLag = 10;
constexpr int kScanClusterLimit = 31;
constexpr int kScanDebugReach = 12;

// Row bands of the shot scans; 0: one per processor.
int g_shotScanThreads = 0;
// Whether rows whose range of values cannot hold a finding skip the per-pixel thresholds.
bool g_shotScanRowSkips = true;

struct ScanRect {
    int top = 0, left = 0, bottom = 0, right = 0;
    int Rows() const { return bottom - top; }
    int Columns() const { return right - left; }
};

// Per column and row parity of the rows [firstRow, endRow): the sum, smallest and largest
// sample and their count, gathered row by row (index row parity x width + column).
struct ScanColumnStats {
    std::vector<std::uint32_t> sum;
    std::vector<std::uint16_t> lo, hi;
    int rows[2] = {0, 0};
    void Gather(const std::uint16_t* frame, int stride, int firstRow, int endRow, int left, int right) {
        const std::size_t n = static_cast<std::size_t>(2) * stride;
        sum.assign(n, 0);
        lo.assign(n, 0xFFFF);
        hi.assign(n, 0);
        rows[0] = rows[1] = 0;
        for (int y = firstRow; y < endRow; ++y) {
            const std::uint16_t* row = frame + static_cast<std::size_t>(y) * stride;
            const std::size_t base = static_cast<std::size_t>(y & 1) * stride;
            std::uint32_t* s = sum.data() + base;
            std::uint16_t* l = lo.data() + base;
            std::uint16_t* h = hi.data() + base;
            int c = left;
#if defined(__SSE2__)
            // Eight columns at a time; the unsigned minimum and maximum as signed ones of the
            // values less 0x8000.
            const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
            const __m128i zero = _mm_setzero_si128();
            for (; c + 8 <= right; c += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
                const __m128i vb = _mm_xor_si128(v, bias);
                __m128i* lp = reinterpret_cast<__m128i*>(l + c);
                __m128i* hp = reinterpret_cast<__m128i*>(h + c);
                _mm_storeu_si128(lp, _mm_xor_si128(_mm_min_epi16(_mm_xor_si128(_mm_loadu_si128(lp), bias), vb), bias));
                _mm_storeu_si128(hp, _mm_xor_si128(_mm_max_epi16(_mm_xor_si128(_mm_loadu_si128(hp), bias), vb), bias));
                __m128i* sp = reinterpret_cast<__m128i*>(s + c);
                _mm_storeu_si128(sp, _mm_add_epi32(_mm_loadu_si128(sp), _mm_unpacklo_epi16(v, zero)));
                _mm_storeu_si128(sp + 1, _mm_add_epi32(_mm_loadu_si128(sp + 1), _mm_unpackhi_epi16(v, zero)));
            }
#endif
            for (; c < right; ++c) {
                s[c] += row[c];
                l[c] = std::min(l[c], row[c]);
                h[c] = std::max(h[c], row[c]);
            }
            ++rows[y & 1];
        }
    }
    // Trimmed mean (largest and smallest left out) of the pixels of one Bayer position of a column.
    std::int32_t Level(int column, int rowParity, int stride) const {
        const std::size_t i = static_cast<std::size_t>(rowParity) * stride + column;
        const int n = rows[rowParity];
        if (n <= 2) return n > 0 ? static_cast<std::int32_t>(sum[i] / n) : 0;
        return static_cast<std::int32_t>((sum[i] - lo[i] - hi[i]) / (n - 2));
    }
};

// The median of seven values, by a sorting network.
std::int32_t ScanMedianOf7(const std::int32_t* values) {
    std::int32_t v[7];
    std::copy(values, values + 7, v);
    const auto order = [&](int i, int j) {
        const std::int32_t a = std::min(v[i], v[j]), b = std::max(v[i], v[j]);
        v[i] = a, v[j] = b;
    };
    order(0, 6), order(2, 3), order(4, 5);
    order(0, 2), order(1, 4), order(3, 6);
    order(0, 1), order(2, 5), order(3, 4);
    order(1, 2), order(4, 6);
    order(2, 3), order(4, 5);
    order(1, 2), order(3, 4), order(5, 6);
    return v[3];
}

// The mean of the medians of seven over successive windows of `n` values.
double ScanMeanOfMedians7(const std::int32_t* values, int n) {
    if (n < 7) {
        std::int32_t v[7];
        const int m = std::clamp(n, 0, 6);
        std::copy(values, values + m, v);
        std::sort(v, v + m);
        return m > 0 ? v[m / 2] : 0;
    }
    double sum = 0;
    for (int i = 0; i + 7 <= n; ++i) sum += ScanMedianOf7(values + i);
    return sum / (n - 6);
}

// Working state of one call of the shot scan.
struct ShotScanContext {
    CCameraCalibration* cal = nullptr;
    std::uint16_t* shot = nullptr;
    std::uint16_t* steps = nullptr;
    int kind = 0;
    int width = 0;
    int height = 0;
    double scale = 1.0;
    int ccdType = 0;
    int messages = 0;
    int result = 0;
    bool cancelled = false;
    ScanRect active;
    // The smallest and largest sample of each row over the active columns, when taken
    // (TakeRowRanges); a replaced pixel widens its row's range.
    std::vector<std::uint16_t> rowLo, rowHi;
    // The ring bitmap of bad pixels found by the pixel scans: one bit per column, row r at r mod 22.
    int ringBytes = 0;
    std::vector<std::uint8_t> ring;

    int Volts(double v) const { return static_cast<int>(v / scale + 0.5); }
    std::uint16_t& At(int c, int r) const { return shot[static_cast<std::size_t>(r) * width + c]; }
    bool Kind0(int c) const { return cal->columnStates[c] == 0; }
    std::int32_t Step(int c) const { return cal->dynamicColumnSteps ? cal->dynamicColumnSteps[c] : 0; }
    void Message(const char* format, ...) {
        if (messages++ >= kScanMessageLimit) return;
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        cal->LogText(text, 1);
    }
    bool Cancel() const {
        return cal->progressCallback != nullptr && cal->progressCallback(cal->progressContext, -2, nullptr);
    }
    void RingSet(int c, int r) { ring[static_cast<std::size_t>(r % kScanRingRows) * ringBytes + c / 8] |= 0x80 >> (c & 7); }
    bool RingTest(int c, int r) const {
        return (ring[static_cast<std::size_t>(r % kScanRingRows) * ringBytes + c / 8] & (0x80 >> (c & 7))) != 0;
    }
    void RingClear(int c, int r) { ring[static_cast<std::size_t>(r % kScanRingRows) * ringBytes + c / 8] &= ~(0x80 >> (c & 7)); }
    void RingClearRow(int r) {
        std::fill_n(ring.begin() + static_cast<std::ptrdiff_t>(r % kScanRingRows) * ringBytes, ringBytes, std::uint8_t{0});
    }
    // Marks a pixel found bad; true when it was not marked before.
    bool MarkPixel(int c, int r, int value, int level, int pixelClass) {
        if (cal->IsBadPixel(c, r)) return false;
        cal->SetBad(c, r, false);
        if (std::abs(c - cal->debugSpotX) < kScanDebugReach && std::abs(r - cal->debugSpotY) < kScanDebugReach)
            cal->Log("SetBad(%d,%d) %d %d %d", c, r, value, level, pixelClass);
        RingSet(c, r);
        ++result;
        return true;
    }
};

}  // namespace

namespace {

// Two sums below 2^52 as doubles (exact), then the two results as floats: the conversions
// the row kernels need, two pixels at a time.
#if defined(__SSE2__)
struct ScanPair {
    __m128d v;
    static ScanPair FromSums(std::uint64_t a, std::uint64_t b) {
        const __m128i bits = _mm_or_si128(_mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a)),
                                          _mm_set1_epi64x(0x4330000000000000LL));
        return {_mm_sub_pd(_mm_castsi128_pd(bits), _mm_set1_pd(4503599627370496.0))};
    }
    ScanPair Mul(double a, double b) const { return {_mm_mul_pd(v, _mm_set_pd(b, a))}; }
    ScanPair Mul(double k) const { return {_mm_mul_pd(v, _mm_set1_pd(k))}; }
    ScanPair Add(double k) const { return {_mm_add_pd(v, _mm_set1_pd(k))}; }
    ScanPair Sub(double k) const { return {_mm_sub_pd(v, _mm_set1_pd(k))}; }
    void Store(float* out) const { _mm_storel_pi(reinterpret_cast<__m64*>(out), _mm_cvtpd_ps(v)); }
};
#else
struct ScanPair {
    double a, b;
    static ScanPair FromSums(std::uint64_t x, std::uint64_t y) {
        return {static_cast<double>(static_cast<std::int64_t>(x)), static_cast<double>(static_cast<std::int64_t>(y))};
    }
    ScanPair Mul(double x, double y) const { return {a * x, b * y}; }
    ScanPair Mul(double k) const { return {a * k, b * k}; }
    ScanPair Add(double k) const { return {a + k, b + k}; }
    ScanPair Sub(double k) const { return {a - k, b - k}; }
    void Store(float* out) const { out[0] = static_cast<float>(a), out[1] = static_cast<float>(b); }
};
#endif

}  // namespace

namespace {

// The smallest and largest sample of row[left, right), right > left.
void ScanRowRange(const std::uint16_t* row, int left, int right, int* lo, int* hi) {
    int c = left;
    int l = 0xFFFF, h = 0;
#if defined(__SSE2__)
    if (right - left >= 8) {
        // Unsigned as signed 16-bit values less 0x8000.
        const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
        __m128i vl = _mm_set1_epi16(0x7FFF), vh = _mm_set1_epi16(static_cast<short>(0x8000));
        for (; c + 8 <= right; c += 8) {
            const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c)), bias);
            vl = _mm_min_epi16(vl, v);
            vh = _mm_max_epi16(vh, v);
        }
        alignas(16) std::int16_t a[8], b[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(a), vl);
        _mm_store_si128(reinterpret_cast<__m128i*>(b), vh);
        for (int i = 0; i < 8; ++i) {
            l = std::min(l, (a[i] + 0x8000) & 0xFFFF);
            h = std::max(h, (b[i] + 0x8000) & 0xFFFF);
        }
    }
#endif
    for (; c < right; ++c) l = std::min<int>(l, row[c]), h = std::max<int>(h, row[c]);
    *lo = l, *hi = h;
}

// The smallest and largest of sums[left, right), right > left; every sum below 2^31.
void ScanSumRange(const std::uint32_t* sums, int left, int right, std::uint32_t* lo, std::uint32_t* hi) {
    std::int32_t l = INT32_MAX, h = 0;
    const std::int32_t* v = reinterpret_cast<const std::int32_t*>(sums);
    for (int c = left; c < right; ++c) {
        l = v[c] < l ? v[c] : l;
        h = v[c] > h ? v[c] : h;
    }
    *lo = static_cast<std::uint32_t>(l), *hi = static_cast<std::uint32_t>(h);
}

}  // namespace

void BayerClassWindowMeans(const std::uint32_t* even, const std::uint32_t* odd, int left, int right, int window,
                           int rowParity, const double (&inverse)[2][3], int black, float* mean) {
    if (right <= left || window <= 0) return;
    // The window's sums by row parity (e, o) and column parity (0, 1), kept in registers: the
    // red class is e0, the greens e1 + o0, blue o1.
    std::uint64_t e0 = 0, e1 = 0, o0 = 0, o1 = 0;
    for (int j = left; j < left + window; ++j) {
        if (j & 1)
            e1 += even[j], o1 += odd[j];
        else
            e0 += even[j], o0 += odd[j];
    }
    // By window start parity and column parity.
    const double inv[2][2] = {{inverse[0][rowParity], inverse[0][rowParity + 1]},
                              {inverse[1][rowParity], inverse[1][rowParity + 1]}};
    const double blackD = black;
    const int lastStart = right - window;
    int ws = left;
    const auto slide = [&](int c) {
        if (c - window / 2 > ws && ws < lastStart) {
            const int n = ws + window;
            if (ws & 1)
                e1 -= even[ws], o1 -= odd[ws];
            else
                e0 -= even[ws], o0 -= odd[ws];
            if (n & 1)
                e1 += even[n], o1 += odd[n];
            else
                e0 += even[n], o0 += odd[n];
            ++ws;
        }
    };
    const auto classSum = [&](int c) -> std::uint64_t {
        const std::uint64_t greens = e1 + o0;
        return (c & 1) ? (rowParity ? o1 : greens) : (rowParity ? greens : e0);
    };
    const auto one = [&](int c) {
        slide(c);
        mean[c] = static_cast<float>(static_cast<double>(static_cast<std::int64_t>(classSum(c))) * inv[ws & 1][c & 1] -
                                     blackD);
    };
    // The window slides by one column at each pixel of [interiorBegin, interiorEnd); before
    // it the window starts at `left`, after it at `lastStart`.
    const int interiorBegin = std::min(left + window / 2 + 1, right);
    const int interiorEnd = std::max(lastStart + window / 2 + 1, interiorBegin);
    int c = left;
    for (; c < interiorBegin; ++c) one(c);
    if (c < interiorEnd) {
        // Two pixels a step with every parity fixed: x = c - window / 2 - 1 leaves the window
        // and x + window enters it, then x + 1 and x + 1 + window.
        const auto pairs = [&](auto xOdd, auto windowOdd, auto cOdd) {
            constexpr bool px = decltype(xOdd)::value, pn = px != decltype(windowOdd)::value;
            constexpr int pc = decltype(cOdd)::value ? 1 : 0;
            const auto move = [&](auto oddColumn, int j, bool add) {
                if constexpr (decltype(oddColumn)::value) {
                    if (add) e1 += even[j], o1 += odd[j]; else e1 -= even[j], o1 -= odd[j];
                } else {
                    if (add) e0 += even[j], o0 += odd[j]; else e0 -= even[j], o0 -= odd[j];
                }
            };
            const double i0 = inv[px ? 0 : 1][pc], i1 = inv[px ? 1 : 0][pc ^ 1];
            for (; c + 1 < interiorEnd; c += 2) {
                const int x = c - window / 2 - 1;
                move(std::bool_constant<px>{}, x, false);
                move(std::bool_constant<pn>{}, x + window, true);
                const std::uint64_t greens0 = e1 + o0;
                const std::uint64_t s0 = pc ? (rowParity ? o1 : greens0) : (rowParity ? greens0 : e0);
                move(std::bool_constant<!px>{}, x + 1, false);
                move(std::bool_constant<!pn>{}, x + 1 + window, true);
                const std::uint64_t greens1 = e1 + o0;
                const std::uint64_t s1 = pc ? (rowParity ? greens1 : e0) : (rowParity ? o1 : greens1);
                ScanPair::FromSums(s0, s1).Mul(i0, i1).Sub(blackD).Store(mean + c);
            }
            ws = c - window / 2 - 1;
        };
        const bool xOdd = ((c - window / 2 - 1) & 1) != 0, windowOdd = (window & 1) != 0, cOdd = (c & 1) != 0;
        using T = std::true_type;
        using F = std::false_type;
        if (xOdd) {
            if (windowOdd) cOdd ? pairs(T{}, T{}, T{}) : pairs(T{}, T{}, F{});
            else cOdd ? pairs(T{}, F{}, T{}) : pairs(T{}, F{}, F{});
        } else {
            if (windowOdd) cOdd ? pairs(F{}, T{}, T{}) : pairs(F{}, T{}, F{});
            else cOdd ? pairs(F{}, F{}, T{}) : pairs(F{}, F{}, F{});
        }
    }
    for (; c < right; ++c) one(c);
}

void SetShotScanThreads(int bands) { g_shotScanThreads = std::max(bands, 0); }
void SetShotScanRowSkips(bool on) { g_shotScanRowSkips = on; }

bool CCameraCalibration::TestDynamicColumn(const std::uint16_t* shot, std::uint16_t* steps, int column, int kind) {
    if (steps == nullptr || column < 0 || column >= RowLength()) return false;
    if (kind == -18 && steps[column] == 0) return false;
    ScanRect r;
    GetActiveArea(&r.top, &r.left, &r.bottom, &r.right);
    if (sensorGeometry.areaFlags & (1u << 8)) GetSensorAreaRect(sensorGeometry, 8, &r.top, &r.left, &r.bottom, &r.right, true);
    const int W = RowLength();
    std::int64_t columnSum = 0, medianSum = 0;
    int medians = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        const std::uint16_t* row = shot + static_cast<std::size_t>(y) * W;
        columnSum += row[column];
        for (int j = column - 8; j <= column + 8; ++j) {
            if (j == column || j < 1 || j >= W - 1) continue;
            medianSum += MedianOf3(row[j - 1], row[j], row[j + 1]);
            if (y == r.top) ++medians;
        }
    }
    const int rows = r.Rows();
    if (rows <= 0 || medians == 0) return false;
    const double neighbours = static_cast<double>(medianSum) / medians;
    const double step = columnSum > neighbours ? (columnSum - neighbours) / rows : 0.0;
    if (kind == -1) {
        if (step <= 0.0 || step >= 500.0) return false;
        steps[column] = static_cast<std::uint16_t>(std::lround(step));
        return true;
    }
    if (kind == -18) return step * 4 >= steps[column] * 3.2 && step * 4 <= steps[column] * 5.0;
    return false;
}

int CCameraCalibration::DetectDefects(std::uint16_t* shot, int kind, std::uint16_t* steps, bool option) {
    if (shot == nullptr) return 0;
    const int sensorKind = backHW != nullptr ? CcdType() : 2;
    switch (sensorKind) {
    case 1:
    case 2:
        return AnalyseColumnsKind12(shot, kind);
    case 3:
        return AnalyseColumnsKind3(option, shot, kind);
    case 8:
    case 9:
        if (blemishState.detector) return DetectStationBlemishes(shot);
        [[fallthrough]];
    case 4:
    case 6:
    case 7:
        return ScanShotForDefects(steps, shot, kind);
    default:
        return 0;
    }
}

namespace {

// Bright and dynamic columns of a dark shot.
void ScanDarkColumns(ShotScanContext& s) {
    CCameraCalibration& cal = *s.cal;
    const int d = s.Volts(s.ccdType == 7 ? 0.0015 : 0.001);
    ScanRect r = s.active;
    if (cal.sensorGeometry.areaFlags & (1u << 8))
        GetSensorAreaRect(cal.sensorGeometry, 8, &r.top, &r.left, &r.bottom, &r.right, true);
    r.left = std::max(r.left, 10);
    if (r.Columns() <= 0 || r.Rows() <= 0) return;
    // Levels of the columns the ring reaches left and right of the area.
    std::vector<std::int32_t> levels(static_cast<std::size_t>(s.width), 0);
    ColumnMedian7Levels(s.shot, s.width, r.top, std::max(r.left - 10, 0), r.bottom, std::min(r.right + 10, s.width),
                        levels.data());
    std::int32_t ring[20];
    std::int64_t ringSum = 0;
    for (int c = r.left - 10; c < r.left + 10; ++c) {
        ring[((c % 20) + 20) % 20] = c >= 0 && c < s.width ? levels[c] : 0;
    }
    for (std::int32_t v : ring) ringSum += v;
    std::vector<int> found;
    for (int c = r.left; c < r.right; ++c) {
        if ((c - r.left) % 1000 == 999 && s.Cancel()) {
            s.cancelled = true;
            return;
        }
        const int incoming = c + 10;
        std::int32_t& slot = ring[incoming % 20];
        ringSum -= slot;
        slot = incoming < s.width ? levels[incoming] : 0;
        ringSum += slot;
        const int a = static_cast<int>(ringSum / 20);
        const int w = levels[c];
        const bool bright = w > a + d && s.Kind0(c);
        const bool recheck = s.steps != nullptr && s.steps[c] != 0 && s.kind == -18;
        if (!bright && !recheck) continue;
        if (s.steps != nullptr && cal.TestDynamicColumn(s.shot, s.steps, c, s.kind)) {
            if (s.kind == -1) {
                s.Message("Dynamic column candidate (%d) (w=%d a=%d d=%d step=%d)", c, w, a, d, s.steps[c]);
            } else {
                s.Message("Dynamic column detected (%d)", c);
                if (cal.dynamicColumnSteps)
                    cal.dynamicColumnSteps[c] = static_cast<std::int16_t>(std::min<int>(s.steps[c], 32767));
                s.steps[c] = 0;
            }
            continue;
        }
        // A column re-examined only for its step is no bright column.
        if (!bright) continue;
        s.Message("Bright Col in dark(%d) (w=%d a=%d d=%d)", c, w, a, d);
        const int marked = cal.SetBadColumn(c, 2, 0);
        if (marked > 0) {
            s.result += marked;
            found.push_back(c);
            ++cal.blemishState.counters[0];
        }
    }
    if (cal.blemishState.tooClose == 0)
        for (std::size_t i = 0; i < found.size(); ++i)
            for (std::size_t j = 0; j < found.size(); ++j)
                if (i != j && std::abs(found[i] - found[j]) <= 4) cal.blemishState.tooClose = 1;
}

// Replaces the pixels of a cluster by the mean of the other pixels of the 20 x 20 block below
// and around its first pixel; `onChange` hears each change (row, column, old, new).
template <typename OnChange>
void ScanFillCluster(ShotScanContext& s, const std::int32_t* items, int n, OnChange onChange) {
    const int c0 = items[0], q = items[1];
    const auto inCluster = [&](int c, int r) {
        for (int i = 0; i < n; ++i)
            if (items[2 * i] == c && items[2 * i + 1] == r) return true;
        return false;
    };
    std::uint64_t sum = 0;
    std::uint32_t count = 0;
    for (int r = std::max(q, 0); r < std::min(q + 20, s.height); ++r)
        for (int c = std::max(c0 - 10, 0); c < std::min(c0 + 10, s.width); ++c)
            if (!inCluster(c, r)) sum += s.At(c, r), ++count;
    if (count == 0) return;
    const auto mean = static_cast<std::uint16_t>(sum / count);
    for (int i = 0; i < n; ++i) {
        const int c = items[2 * i], r = items[2 * i + 1];
        if (r < 0 || r >= s.height) continue;
        const std::uint16_t old = s.At(c, r);
        s.At(c, r) = mean;
        onChange(r, c, old, mean);
        s.RingClear(c, r);
    }
}

// The clusters of ring row q: 2..9 pixels count as clusters, 10 or more in one column of kind 0
// become a bad column (dark shots), other large ones bad spots.
template <typename OnChange>
void ScanClusterRow(ShotScanContext& s, int q, int clusterCounter, bool columnsFromClusters, OnChange onChange) {
    CCameraCalibration& cal = *s.cal;
    std::int32_t items[2 * kScanClusterLimit];
    const int first = s.active.left + 10, end = s.active.right - 10;
    const std::uint8_t* bits = s.ring.data() + static_cast<std::size_t>(q % kScanRingRows) * s.ringBytes;
    for (int c = std::max(first, 0); c < end; ++c) {
        if ((c & 7) == 0 && bits[c >> 3] == 0) {
            c += 7;
            continue;
        }
        if (!s.RingTest(c, q)) continue;
        int n = 0;
        CollectCluster(s.ring.data(), c, q, s.ringBytes, kScanRingRows, &n, kScanClusterLimit, items);
        if (n <= 1) {
            s.RingClear(c, q);
            continue;
        }
        if (n < 10) {
            s.Message("Cluster(%d,%d) %d", c, q, n);
            ++cal.blemishState.counters[clusterCounter];
        } else {
            bool oneColumn = columnsFromClusters;
            for (int i = 1; i < n && oneColumn; ++i) oneColumn = items[2 * i] == items[0];
            const int column = items[0];
            if (oneColumn && !cal.IsBadColumnAt(column, q) && s.Step(column) == 0) {
                s.Message("Changed to bad column(%d)", column);
                cal.blemishState.columnChanged = 1;
                const int marked = cal.SetBadColumn(column, 1, 0);
                if (marked > 0) {
                    s.result += marked;
                    ++cal.blemishState.counters[0];
                }
            } else {
                ++cal.blemishState.badSpots;
            }
        }
        ScanFillCluster(s, items, n, onChange);
    }
    // Bits outside the searched columns are never collected; drop them with the row.
    s.RingClearRow(q);
}

// Column sums over a window of rows that slides down with the row being judged.
struct ScanRowWindow {
    int top = 0, bottom = 0, rows = 0, start = 0;
    void Begin(const ScanRect& r, int window) {
        top = r.top, bottom = r.bottom, rows = std::min(window, r.Rows()), start = r.top;
    }
    int StartFor(int row) const { return std::clamp(row - rows / 2, top, bottom - rows); }
};

// Bright pixels of a dark shot (codes -1 and -14), with their clusters.
void ScanDarkPixels(ShotScanContext& s) {
    CCameraCalibration& cal = *s.cal;
    const bool longDark = s.kind == -14;
    const int t = longDark ? 2000 : s.Volts(s.ccdType == 7 ? 0.007 : 0.0055);
    const int W = s.ccdType == 7 ? 300 : 111;
    const ScanRect& r = s.active;
    if (r.Rows() <= 0 || r.Columns() <= 0) return;
    ScanRowWindow rw;
    rw.Begin(r, W);
    const int wc = std::min(W, r.Columns());
    const std::uint64_t area = static_cast<std::uint64_t>(rw.rows) * wc;
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(s.width), 0);
    for (int y = rw.start; y < rw.start + rw.rows; ++y) {
        const std::uint16_t* row = s.shot + static_cast<std::size_t>(y) * s.width;
        for (int c = r.left; c < r.right; ++c) sums[c] += row[c];
    }
    const int counter = longDark ? 13 : 2;
    const double inverseArea = 1.0 / static_cast<double>(area);
    std::vector<std::uint64_t> windowSums(static_cast<std::size_t>(s.width), 0);
    std::vector<float> threshold(static_cast<std::size_t>(s.width), 0.0f);
    std::vector<std::uint8_t> above(static_cast<std::size_t>(s.width), 0);
    const auto noChange = [](int, int, std::uint16_t, std::uint16_t) {};
    // The smallest column sum of the window starting at smallestSumStart.
    std::uint32_t smallestSum = 0;
    int smallestSumStart = -1;
    for (int y = r.top; y < r.bottom; ++y) {
        const int want = rw.StartFor(y);
        while (rw.start < want) {
            const std::uint16_t* out = s.shot + static_cast<std::size_t>(rw.start) * s.width;
            const std::uint16_t* in = s.shot + static_cast<std::size_t>(rw.start + rw.rows) * s.width;
            for (int c = r.left; c < r.right; ++c) sums[c] += in[c] - out[c];
            ++rw.start;
        }
        s.RingClearRow(y);
        const std::uint16_t* row = s.shot + static_cast<std::size_t>(y) * s.width;
        if (g_shotScanRowSkips) {
            // No window sum is below wc times the smallest column sum, and the threshold grows
            // with the sum: a row whose largest sample stays at the threshold of that bound has
            // no bright pixel.
            if (smallestSumStart != rw.start) {
                std::uint32_t largestSum = 0;
                ScanSumRange(sums.data(), r.left, r.right, &smallestSum, &largestSum);
                smallestSumStart = rw.start;
            }
            int lo = 0, hi = 0;
            ScanRowRange(row, r.left, r.right, &lo, &hi);
            const double bound = static_cast<double>(static_cast<std::uint64_t>(smallestSum) * wc);
            if (static_cast<float>(hi) <= static_cast<float>(bound * inverseArea) + static_cast<float>(t) - 0.5f) {
                const int q = y - kScanClusterLag;
                if (q >= r.top) ScanClusterRow(s, q, 3, true, noChange);
                continue;
            }
        }
        std::uint64_t windowSum = 0;
        int ws = r.left;
        for (int c = ws; c < ws + wc; ++c) windowSum += sums[c];
        // The window sum of every column first, with a slightly low float threshold, then one
        // vectorised compare; the few pixels above it are judged exactly.
        const int lastStart = r.right - wc;
        for (int c = r.left; c < r.right; ++c) {
            if (c - wc / 2 > ws && ws < lastStart) {
                windowSum += sums[ws + wc] - std::uint64_t{sums[ws]};
                ++ws;
            }
            windowSums[c] = windowSum;
            threshold[c] = static_cast<float>(static_cast<double>(windowSum) * inverseArea) + static_cast<float>(t) - 0.5f;
        }
        const float* th = threshold.data();
        std::uint8_t* hit = above.data();
        for (int c = r.left; c < r.right; ++c) hit[c] = static_cast<std::uint8_t>(static_cast<float>(row[c]) > th[c]);
        for (int c = r.left; c < r.right; ++c) {
            if (c + 8 <= r.right) {
                std::uint64_t eight;
                std::memcpy(&eight, hit + c, 8);
                if (eight == 0) {
                    c += 7;
                    continue;
                }
            }
            if (hit[c] == 0) continue;
            // p > floor(sum / area) + t, compared without a division.
            const int p = row[c];
            if (p <= t || static_cast<std::uint64_t>(p - t) * area <= windowSums[c] || !s.Kind0(c)) continue;
            const int level = static_cast<int>(windowSums[c] / area);
            if (s.steps != nullptr && (p < s.steps[c] || p - s.steps[c] <= level + t)) continue;
            if (s.MarkPixel(c, y, p, level, longDark ? 1 : 2)) ++cal.blemishState.counters[counter];
        }
        const int q = y - kScanClusterLag;
        if (q >= r.top) ScanClusterRow(s, q, 3, true, noChange);
    }
    for (int q = std::max(r.bottom - kScanClusterLag, r.top); q < r.bottom; ++q) ScanClusterRow(s, q, 3, true, noChange);
}

// The black level of a row window: the mean of the black reference columns (area 12, else the
// dark columns left or right of the image) over its rows, kept as a running sum while the
// window slides down. A sensor with only dark rows (areas 0 or 3) takes their mean whatever
// the window, as their columns are those of the image; one without any has black 0.
class ScanBlackWindow {
public:
    ScanBlackWindow(const ShotScanContext& s, int firstRow, int rows) : m_s(s), m_first(firstRow), m_rows(rows) {
        const SensorGeometry& g = s.cal->sensorGeometry;
        const std::uint32_t f = g.areaFlags;
        const int columnsArea = (f & 0x1000) ? 12 : (f & 2) ? 1 : (f & 4) ? 2 : -1;
        const int rowsArea = (f & 1) ? 0 : (f & 8) ? 3 : -1;
        int top = 0, bottom = 0;
        if (columnsArea >= 0 && rows > 0) {
            GetSensorAreaRect(g, columnsArea, &top, &m_left, &bottom, &m_right, true);
            m_left = std::max(m_left, 0), m_right = std::min(m_right, s.width);
            for (int y = firstRow; y < firstRow + rows; ++y) m_sum += RowSum(y);
        } else if (rowsArea >= 0) {
            GetSensorAreaRect(g, rowsArea, &top, &m_left, &bottom, &m_right, true);
            m_left = std::max(m_left, 0), m_right = std::min(m_right, s.width);
            top = std::max(top, 0), bottom = std::min(bottom, s.height);
            m_fixed = true;
            m_first = top, m_rows = std::max(bottom - top, 0);
            for (int y = top; y < bottom; ++y) m_sum += RowSum(y);
        }
    }
    // Slides the window so that it starts at `firstRow` (never upwards).
    void MoveTo(int firstRow) {
        if (m_fixed || m_right <= m_left) return;
        for (; m_first < firstRow; ++m_first) m_sum += RowSum(m_first + m_rows) - RowSum(m_first);
    }
    int Level() const {
        const std::int64_t n = static_cast<std::int64_t>(m_rows) * (m_right - m_left);
        return n > 0 ? static_cast<int>(m_sum / n) : 0;
    }

private:
    std::int64_t RowSum(int y) const {
        std::int64_t sum = 0;
        for (int c = m_left; c < m_right; ++c) sum += m_s.At(c, y);
        return sum;
    }
    const ShotScanContext& m_s;
    bool m_fixed = false;
    int m_first = 0, m_rows = 0, m_left = 0, m_right = 0;
    std::int64_t m_sum = 0;
};

int ScanBlackLevel(const ShotScanContext& s, int firstRow, int endRow) {
    return ScanBlackWindow(s, firstRow, endRow - firstRow).Level();
}

// The range of every row of the shot over the active columns.
void TakeRowRanges(ShotScanContext& s) {
    s.rowLo.assign(static_cast<std::size_t>(s.height), 0);
    s.rowHi.assign(static_cast<std::size_t>(s.height), 0xFFFF);
    if (s.active.Columns() <= 0) return;
    for (int y = s.active.top; y < s.active.bottom; ++y) {
        int lo = 0, hi = 0;
        ScanRowRange(s.shot + static_cast<std::size_t>(y) * s.width, s.active.left, s.active.right, &lo, &hi);
        s.rowLo[y] = static_cast<std::uint16_t>(lo), s.rowHi[y] = static_cast<std::uint16_t>(hi);
    }
}

// The number of row bands a scan of `rows` rows with a row window of `window` rows is split
// into: the requested count, else one per processor but at most 4 (the scans are bound by
// memory) and fewer where a band would have less than four windows of rows of its own (each
// band sums its first window anew). One band is the sequential scan.
int ScanBandCount(int rows, int window) {
    if (g_shotScanThreads > 0) return std::clamp(g_shotScanThreads, 1, std::max(rows, 1));
    int bands = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    while (bands > 1 && rows / bands < 4 * window) --bands;
    return bands;
}

// Runs `work(band, firstRow, endRow)` for `bands` bands of [top, bottom), the first in the
// calling thread.
template <typename Work>
void ScanInBands(int top, int bottom, int bands, Work work) {
    const auto first = [&](int band) { return top + static_cast<int>(static_cast<std::int64_t>(bottom - top) * band / bands); };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(bands - 1));
    for (int band = 1; band < bands; ++band) {
        try {
            threads.emplace_back(work, band, first(band), first(band + 1));
        } catch (const std::system_error&) {
            // No thread to be had: the calling thread does the remaining bands.
            break;
        }
    }
    const int own = bands - static_cast<int>(threads.size());
    for (int band = 0; band < own; ++band) {
        const int b = band == 0 ? 0 : static_cast<int>(threads.size()) + band;
        work(b, first(b), first(b + 1));
    }
    for (std::thread& t : threads) t.join();
}

// Dead-column counts of the rows [firstRow, endRow): per column, the rows whose pixel lies below
// half way between the black level and the mean of the 256 x 256 window around it; the count
// stops at 255 so that a column dark in 256 rows or more stays dark. Reads the shot only.
void ScanDeadColumnRows(const ShotScanContext& s, int firstRow, int endRow, std::uint8_t* dark) {
    const ScanRect& r = s.active;
    // Local bounds: stores through the byte counters could otherwise alias them.
    const int left = r.left, right = r.right;
    ScanRowWindow rw;
    rw.Begin(r, 256);
    rw.start = rw.StartFor(firstRow);
    const int wc = std::min(256, r.Columns());
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(s.width), 0);
    const double inverseArea = 1.0 / (static_cast<double>(wc) * rw.rows);
    std::vector<float> threshold(static_cast<std::size_t>(s.width), 0.0f);
    for (int y = rw.start; y < rw.start + rw.rows; ++y)
        for (int c = r.left; c < r.right; ++c) sums[c] += s.At(c, y);
    ScanBlackWindow blackWindow(s, rw.start, rw.rows);
    int black = blackWindow.Level();
    // The largest column sum of the window starting at largestSumStart.
    std::uint32_t largestSum = 0;
    int largestSumStart = -1;
    for (int y = firstRow; y < endRow; ++y) {
        const int want = rw.StartFor(y);
        if (rw.start < want) {
            while (rw.start < want) {
                const std::uint16_t* out = s.shot + static_cast<std::size_t>(rw.start) * s.width;
                const std::uint16_t* in = s.shot + static_cast<std::size_t>(rw.start + rw.rows) * s.width;
                std::uint32_t* __restrict sum = sums.data();
                // Sums stay below 2^31: a signed maximum (which SSE2 has) does.
                std::int32_t largest = 0;
                for (int c = left; c < right; ++c) {
                    const std::int32_t v = static_cast<std::int32_t>(sum[c] + in[c] - out[c]);
                    sum[c] = static_cast<std::uint32_t>(v);
                    largest = v > largest ? v : largest;
                }
                largestSum = static_cast<std::uint32_t>(largest);
                largestSumStart = rw.start + 1;
                ++rw.start;
            }
            blackWindow.MoveTo(rw.start);
            black = blackWindow.Level();
        }
        const std::uint16_t* row = s.shot + static_cast<std::size_t>(y) * s.width;
        if (g_shotScanRowSkips) {
            // No window sum exceeds wc times the largest column sum, and the threshold grows
            // with the sum: a row whose smallest sample reaches the threshold of that bound
            // has no dark pixel.
            if (largestSumStart != rw.start) {
                std::uint32_t smallestSum = 0;
                ScanSumRange(sums.data(), left, right, &smallestSum, &largestSum);
                largestSumStart = rw.start;
            }
            const int lo = s.rowLo[y];
            const double bound = static_cast<double>(static_cast<std::uint64_t>(largestSum) * wc);
            if (static_cast<float>(lo) >= static_cast<float>(0.5 * (bound * inverseArea + static_cast<double>(black))))
                continue;
        }
        std::uint64_t windowSum = 0;
        int ws = r.left;
        for (int c = ws; c < ws + wc; ++c) windowSum += sums[c];
        const int lastStart = r.right - wc;
        // v - B < (M - B) / 2, M the mean of the window's column means: v < (M + B) / 2. The
        // thresholds first, then one compare over the row that the compiler vectorises.
        const auto slide = [&](int c) {
            if (c - wc / 2 > ws && ws < lastStart) {
                windowSum += sums[ws + wc] - std::uint64_t{sums[ws]};
                ++ws;
            }
        };
        const double blackD = black;
        const auto one = [&](int c) {
            slide(c);
            threshold[c] =
                static_cast<float>(0.5 * (static_cast<double>(static_cast<std::int64_t>(windowSum)) * inverseArea + blackD));
        };
        // Inside [interiorBegin, interiorEnd) the window moves one column at every pixel.
        const int interiorBegin = std::min(left + wc / 2 + 1, right);
        const int interiorEnd = std::max(lastStart + wc / 2 + 1, interiorBegin);
        int c = left;
        for (; c < interiorBegin; ++c) one(c);
        if (c < interiorEnd) {
            const std::uint32_t* column = sums.data();
            for (; c + 1 < interiorEnd; c += 2) {
                const int x = c - wc / 2 - 1;
                windowSum += column[x + wc] - std::uint64_t{column[x]};
                const std::uint64_t s0 = windowSum;
                windowSum += column[x + 1 + wc] - std::uint64_t{column[x + 1]};
                ScanPair::FromSums(s0, windowSum).Mul(inverseArea).Add(blackD).Mul(0.5).Store(threshold.data() + c);
            }
            ws = c - wc / 2 - 1;
        }
        for (; c < right; ++c) one(c);
        const float* t = threshold.data();
        std::uint8_t* n = dark;
        for (int c = left; c < right; ++c) n[c] += static_cast<std::uint8_t>((static_cast<float>(row[c]) < t[c]) & (n[c] < 255));
    }
}

void ScanDeadColumns(ShotScanContext& s) {
    CCameraCalibration& cal = *s.cal;
    const ScanRect& r = s.active;
    if (r.Rows() <= 0 || r.Columns() <= 0) return;
    // Row bands counted apart (a band's own counts stop at 255 as the total does) and added.
    const int bands = ScanBandCount(r.Rows(), std::min(256, r.Rows()));
    std::vector<std::uint8_t> counts(static_cast<std::size_t>(bands) * s.width, 0);
    ScanInBands(r.top, r.bottom, bands, [&](int band, int firstRow, int endRow) {
        ScanDeadColumnRows(s, firstRow, endRow, counts.data() + static_cast<std::size_t>(band) * s.width);
    });
    std::vector<int> dark(static_cast<std::size_t>(s.width), 0);
    for (int band = 0; band < bands; ++band)
        for (int c = r.left; c < r.right; ++c) dark[c] += counts[static_cast<std::size_t>(band) * s.width + c];
    for (int c = r.left; c < r.right; ++c) {
        dark[c] = std::min(dark[c], 255);
        if (dark[c] < 10 || !s.Kind0(c)) continue;
        s.Message("Dead Col(%d) (n=%d)", c, dark[c]);
        const int marked = cal.SetBadColumn(c, 6, 0);
        if (marked > 0) {
            s.result += marked;
            ++cal.blemishState.counters[4];
        }
    }
}

// Bright and dark columns of the two bright-field regions of the green shot.
void ScanBrightFieldColumns(ShotScanContext& s) {
    CCameraCalibration& cal = *s.cal;
    const SensorGeometry& g = cal.sensorGeometry;
    static const char* const kRegionNames[2] = {"NearHCC", "AwayHCCD"};
    const int bandRow = (s.active.top + s.active.bottom) / 2;
    std::vector<std::int32_t> levels;
    ScanColumnStats stats;
    for (int region = 0; region < 2; ++region) {
        ScanRect r;
        GetSensorAreaRect(g, 8 + region, &r.top, &r.left, &r.bottom, &r.right, true);
        r.left = std::max(r.left, 0), r.right = std::min(r.right, s.width);
        r.top = std::max(r.top, 0), r.bottom = std::min(r.bottom, s.height);
        if (r.Rows() < 3 || r.Columns() < 2) continue;
        const int black = ScanBlackLevel(s, r.top, r.bottom);
        stats.Gather(s.shot, s.width, r.top, r.bottom, r.left, r.right);
        for (int clr = 0; clr < 4; ++clr) {
            const int columnParity = clr & 1, rowParity = (clr >> 1) & 1;
            const int firstColumn = r.left + ((r.left & 1) != columnParity);
            levels.clear();
            for (int c = firstColumn; c < r.right; c += 2) levels.push_back(stats.Level(c, rowParity, s.width));
            const int n = static_cast<int>(levels.size());
            for (int i = 0; i < n; ++i) {
                const int c = firstColumn + 2 * i;
                if (!s.Kind0(c)) continue;
                const int window = std::min(n, 10);
                const int start = std::clamp(i - 5, 0, n - window);
                const double a = ScanMeanOfMedians7(levels.data() + start, window) - black;
                const int v = levels[i] - black;
                const int step = s.Step(c);
                double f = 0.015;
                if (IsInBorderBand(bandRow, g, c)) f = c < r.left + 2 || c >= r.right - 2 ? 0.2 : 0.06;
                if (v - step > a * (1 + f)) {
                    s.Message("Bright Col in bright field(%d) (v=%d a=%d roi=%s clr=%d)", c, v, static_cast<int>(a),
                              kRegionNames[region], clr);
                    if (c > r.left && cal.columnStates[c - 1] == 6 && a * 1.022 > v) {
                        s.Message("Just right of a dead column. Ignored");
                        continue;
                    }
                    const int marked = cal.SetBadColumn(c, 1, 0);
                    if (marked > 0) s.result += marked, ++cal.blemishState.counters[5];
                } else if ((1 - f) * a > v) {
                    s.Message("Dark Col in bright field(%d) (v=%d a=%d roi=%s clr=%d)", c, v, static_cast<int>(a),
                              kRegionNames[region], clr);
                    const int marked = cal.SetBadColumn(c, 1, 0);
                    if (marked > 0) s.result += marked, ++cal.blemishState.counters[6];
                }
            }
        }
    }
}

// The local class means of the green shot's rows: the sums of each column's even and odd rows
// over a row window that slides down, the black level of the window, and per row the mean of
// every pixel's colour class (red, greens, blue) and whether the pixel lies outside the ratios.
class ScanClassMeans {
public:
    // The window of row `firstRow`, summed from the shot as it is now.
    ScanClassMeans(const ShotScanContext& s, int window, double brightRatio, int firstRow)
        : m_s(s), m_left(s.active.left), m_right(s.active.right), m_brightRatio(brightRatio),
          m_sums(static_cast<std::size_t>(2 * s.width), 0), m_mean(static_cast<std::size_t>(s.width), 0.0f),
          m_hit(static_cast<std::size_t>(s.width), 0) {
        m_rw.Begin(s.active, window);
        m_rw.start = m_rw.StartFor(firstRow);
        m_wc = std::min(window, s.active.Columns());
        for (int y = m_rw.start; y < m_rw.start + m_rw.rows; ++y) Add(y, 1);
        TakeRange();
        m_blackWindow = std::make_unique<ScanBlackWindow>(s, m_rw.start, m_rw.rows);
        m_black = m_blackWindow->Level();
    }
    int StartFor(int y) const { return m_rw.StartFor(y); }
    // A pixel of row y of the window changed by `delta`.
    void Change(int y, int c, int delta) {
        if (y >= m_rw.start && y < m_rw.start + m_rw.rows) {
            m_sums[static_cast<std::size_t>(y & 1) * m_s.width + c] += static_cast<std::uint32_t>(delta);
            (delta > 0 ? m_hi : m_lo)[y & 1] += delta;
        }
    }
    // Moves the window to row y (never upwards) and fills Mean() and Hit() for it.
    void Row(int y) {
        const int want = m_rw.StartFor(y);
        if (m_rw.start < want) {
            while (m_rw.start < want) {
                Slide(m_rw.start + m_rw.rows, m_rw.start);
                ++m_rw.start;
            }
            m_blackWindow->MoveTo(m_rw.start);
            m_black = m_blackWindow->Level();
        }
        const ScanRect& r = m_s.active;
        // Reciprocal pixel counts of each class (0 red, 1 the greens, 2 blue: column parity +
        // row parity), by the parity of the window's first column.
        double inverse[2][3];
        for (int wp = 0; wp < 2; ++wp) {
            const std::array<std::int32_t, 4> n = CRawShotImage::CountBayerPhases(wp, m_rw.start, m_wc, m_rw.rows);
            const std::int32_t classCount[3] = {n[0], n[1] + n[2], n[3]};
            for (int k = 0; k < 3; ++k) inverse[wp][k] = classCount[k] > 0 ? 1.0 / classCount[k] : 0.0;
        }
        const std::uint16_t* row = m_s.shot + static_cast<std::size_t>(y) * m_s.width;
        m_candidates.clear();
        const int left = m_left, right = m_right;
        const bool edgeRow = y == r.top || y == r.bottom - 1;
        // A quiet row has no pixel outside the ratios, its end pixels included (their dark
        // limit is lower still).
        if (g_shotScanRowSkips && !edgeRow && Quiet(y)) return;
        // The local class mean of every pixel of the row first, then one pass of compares that
        // the compiler vectorises; the rare pixels outside the ratios are judged one by one.
        BayerClassWindowMeans(m_sums.data(), m_sums.data() + m_s.width, r.left, r.right, m_wc, y & 1, inverse, m_black,
                              m_mean.data());
        const float blackF = static_cast<float>(m_black);
        const float brightF = static_cast<float>(m_brightRatio);
        const float* m = m_mean.data();
        std::uint8_t* hit = m_hit.data();
        for (int c = left; c < right; ++c) {
            const float p = static_cast<float>(row[c]) - blackF;
            hit[c] = static_cast<std::uint8_t>((p > m[c] * brightF) | (p < m[c] * 0.89f));
        }
        if (edgeRow)
            for (int c = left; c < right; ++c) hit[c] = 1;
        hit[left] = hit[right - 1] = 1;
        for (int c = left; c < right; ++c) {
            // Eight pixels at a time while none of them is outside.
            if (c + 8 <= right) {
                std::uint64_t eight;
                std::memcpy(&eight, hit + c, 8);
                if (eight == 0) {
                    c += 7;
                    continue;
                }
            }
            if (hit[c] != 0) m_candidates.push_back({c, m[c]});
        }
    }
    // The pixels of the last row outside the ratios, the row's end pixels and, in the first and
    // last row, every pixel, with their class means, by column.
    struct Candidate {
        int column;
        float mean;
    };
    const std::vector<Candidate>& Candidates() const { return m_candidates; }
    int Black() const { return m_black; }

private:
    // True when no pixel of the row can lie outside the ratios: every class mean lies between
    // the smallest and the largest column sum per row of its parity, so a row whose samples
    // stay within the ratios of those bounds (with a margin for the rounding of the float
    // compares) has none.
    bool Quiet(int y) {
        // Rows of each parity in the window.
        const int evenRows = (m_rw.rows + ((m_rw.start & 1) == 0 ? 1 : 0)) / 2, oddRows = m_rw.rows - evenRows;
        double low = std::numeric_limits<double>::max(), high = 0;
        if (evenRows > 0)
            low = std::min(low, static_cast<double>(m_lo[0]) / evenRows),
            high = std::max(high, static_cast<double>(m_hi[0]) / evenRows);
        if (oddRows > 0)
            low = std::min(low, static_cast<double>(m_lo[1]) / oddRows),
            high = std::max(high, static_cast<double>(m_hi[1]) / oddRows);
        const double meanLo = low - m_black - 1.0, meanHi = high - m_black + 1.0;
        if (meanLo <= 0) return false;
        const int lo = m_s.rowLo[y], hi = m_s.rowHi[y];
        return (hi - m_black + 1.0) * 1.0001 < meanLo * m_brightRatio && (lo - m_black - 1.0) * 0.9999 > meanHi * 0.89;
    }

    // Row `in` enters the window and row `out` leaves it. The range of the column sums widens
    // by the ranges of the two rows (no column gains more than the entering row's largest
    // sample less the leaving row's smallest); every 16 moves it is taken anew.
    void Slide(int in, int out) {
        if (((in ^ out) & 1) != 0) {
            Add(in, 1);
            Add(out, -1);
        } else {
            const std::uint16_t* __restrict inRow = m_s.shot + static_cast<std::size_t>(in) * m_s.width;
            const std::uint16_t* __restrict outRow = m_s.shot + static_cast<std::size_t>(out) * m_s.width;
            std::uint32_t* __restrict sums = m_sums.data() + static_cast<std::size_t>(in & 1) * m_s.width;
            const int left = m_left, right = m_right;
            for (int c = left; c < right; ++c) sums[c] += inRow[c] - outRow[c];
        }
        if (++m_moves % 16 == 0) {
            TakeRange();
            return;
        }
        m_lo[in & 1] += m_s.rowLo[in], m_hi[in & 1] += m_s.rowHi[in];
        m_lo[out & 1] -= m_s.rowHi[out], m_hi[out & 1] -= m_s.rowLo[out];
    }
    void TakeRange() {
        for (int parity = 0; parity < 2; ++parity) {
            std::uint32_t lo = 0, hi = 0;
            ScanSumRange(m_sums.data() + static_cast<std::size_t>(parity) * m_s.width, m_left, m_right, &lo, &hi);
            m_lo[parity] = lo, m_hi[parity] = hi;
        }
    }
    // Moves a row into (sign 1) or out of the sums; rows of one parity share a sum.
    void Add(int y, int sign) {
        const std::uint16_t* __restrict row = m_s.shot + static_cast<std::size_t>(y) * m_s.width;
        std::uint32_t* __restrict out = m_sums.data() + static_cast<std::size_t>(y & 1) * m_s.width;
        const int left = m_left, right = m_right;
        if (sign > 0)
            for (int c = left; c < right; ++c) out[c] += row[c];
        else
            for (int c = left; c < right; ++c) out[c] -= row[c];
    }
    const ShotScanContext& m_s;
    int m_left, m_right;
    double m_brightRatio;
    ScanRowWindow m_rw;
    int m_wc = 0;
    std::vector<std::uint32_t> m_sums;
    std::unique_ptr<ScanBlackWindow> m_blackWindow;
    int m_black = 0;
    std::vector<float> m_mean;
    std::vector<std::uint8_t> m_hit;
    std::vector<Candidate> m_candidates;
    // Bounds of the column sums of each row parity: none is smaller than m_lo or larger than
    // m_hi.
    std::int64_t m_lo[2] = {0, 0}, m_hi[2] = {0, 0};
    int m_moves = 0;
};

// A pixel of the green shot outside the ratios: bright or dark against its class mean.
void ScanJudgeGreenPixel(ShotScanContext& s, int c, int y, int p, double level, bool edge, double brightRatio) {
    if (!s.Kind0(c)) return;
    if (p > level * brightRatio) {
        if (s.MarkPixel(c, y, p, static_cast<int>(level), 3)) ++s.cal->blemishState.counters[7];
    } else if (p < level * (edge ? 0.6 : 0.89)) {
        if (s.MarkPixel(c, y, p, static_cast<int>(level), 4)) ++s.cal->blemishState.counters[8];
    }
}

// Bright and dark pixels of the green shot by colour class (red, greens, blue), with clusters.
// Clusters are replaced by the mean around them, which changes the window sums of the rows
// after them: the class means are found in row bands on the shot as it came, and a row whose
// window holds a replaced pixel has its means worked out again from the shot as it is then.
void ScanBrightFieldPixels(ShotScanContext& s) {
    const ScanRect& r = s.active;
    if (r.Rows() <= 0 || r.Columns() <= 0) return;
    const int W = s.ccdType == 7 ? 300 : 111;
    const double brightRatio = s.ccdType == 7 ? 1.09 : 1.07;
    const int bands = ScanBandCount(r.Rows(), std::min(W, r.Rows()));
    // Per band: the pixels outside the ratios with their class means, where each row's end, and
    // each row's black level.
    struct Candidate {
        int column;
        float mean;
    };
    struct Band {
        int firstRow = 0;
        std::vector<Candidate> items;
        std::vector<std::uint32_t> rowEnd;
        std::vector<int> black;
    };
    std::vector<Band> found(static_cast<std::size_t>(bands));
    if (bands > 1) {
        ScanInBands(r.top, r.bottom, bands, [&](int band, int firstRow, int endRow) {
            Band& b = found[static_cast<std::size_t>(band)];
            b.firstRow = firstRow;
            b.rowEnd.reserve(static_cast<std::size_t>(endRow - firstRow));
            b.black.reserve(static_cast<std::size_t>(endRow - firstRow));
            ScanClassMeans means(s, W, brightRatio, firstRow);
            for (int y = firstRow; y < endRow; ++y) {
                means.Row(y);
                for (const ScanClassMeans::Candidate& candidate : means.Candidates())
                    b.items.push_back({candidate.column, candidate.mean});
                b.rowEnd.push_back(static_cast<std::uint32_t>(b.items.size()));
                b.black.push_back(means.Black());
            }
        });
    }
    // The means of the shot as it is now: all rows in one band, else from the first row whose
    // window holds a replaced pixel while that lasts.
    std::unique_ptr<ScanClassMeans> live;
    if (bands == 1) live = std::make_unique<ScanClassMeans>(s, W, brightRatio, r.top);
    int lastChangedRow = -1;
    const auto onChange = [&](int y, int c, std::uint16_t oldValue, std::uint16_t newValue) {
        lastChangedRow = std::max(lastChangedRow, y);
        s.rowLo[y] = std::min(s.rowLo[y], newValue), s.rowHi[y] = std::max(s.rowHi[y], newValue);
        if (live) live->Change(y, c, newValue - oldValue);
    };
    std::size_t band = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        s.RingClearRow(y);
        const std::uint16_t* row = s.shot + static_cast<std::size_t>(y) * s.width;
        const bool edgeRow = y == r.top || y == r.bottom - 1;
        const int startRow = ScanRowWindow{r.top, r.bottom, std::min(W, r.Rows()), 0}.StartFor(y);
        if (bands == 1 || startRow <= lastChangedRow) {
            if (!live) live = std::make_unique<ScanClassMeans>(s, W, brightRatio, y);
            live->Row(y);
            const int black = live->Black();
            for (const ScanClassMeans::Candidate& candidate : live->Candidates()) {
                const int c = candidate.column;
                ScanJudgeGreenPixel(s, c, y, row[c] - black, candidate.mean, edgeRow || c == r.left || c == r.right - 1,
                                    brightRatio);
            }
        } else {
            live.reset();
            while (band + 1 < found.size() && found[band + 1].firstRow <= y) ++band;
            const Band& b = found[band];
            const std::size_t i = static_cast<std::size_t>(y - b.firstRow);
            const int black = b.black[i];
            for (std::uint32_t k = i > 0 ? b.rowEnd[i - 1] : 0; k < b.rowEnd[i]; ++k) {
                const int c = b.items[k].column;
                ScanJudgeGreenPixel(s, c, y, row[c] - black, b.items[k].mean, edgeRow || c == r.left || c == r.right - 1,
                                    brightRatio);
            }
        }
        const int q = y - kScanClusterLag;
        if (q >= r.top) ScanClusterRow(s, q, 9, false, onChange);
    }
    for (int q = std::max(r.bottom - kScanClusterLag, r.top); q < r.bottom; ++q) ScanClusterRow(s, q, 9, false, onChange);
}

// Columns of a coloured-light shot.
void ScanColouredLightColumns(ShotScanContext& s) {
    CCameraCalibration& cal = *s.cal;
    const char* name = "";
    double volts = 0.0;
    switch (s.kind) {
    case 1: name = "red", volts = 0.008; break;
    case 3: name = "blue", volts = 0.008; break;
    case -13: name = "low red", volts = 0.0035; break;
    case -11: name = "low blue", volts = 0.0035; break;
    default: name = "low lite", volts = 0.0015; break;
    }
    const bool lowLight = s.kind == -12;
    const int d = s.Volts(volts);
    ScanRect r = s.active;
    if (lowLight && (cal.sensorGeometry.areaFlags & (1u << 9)))
        GetSensorAreaRect(cal.sensorGeometry, 9, &r.top, &r.left, &r.bottom, &r.right, true);
    const bool type7 = cal.BackType() == kBackLater;
    std::vector<std::int32_t> levels;
    ScanColumnStats stats;
    for (int clr = 0; clr < 4; ++clr) {
        const int columnParity = clr & 1, rowParity = (clr >> 1) & 1;
        const int firstColumn = r.left + ((r.left & 1) != columnParity);
        for (int band = r.top; band <= r.bottom - 50; band += 50) {
            stats.Gather(s.shot, s.width, band, band + 50, r.left, r.right);
            levels.clear();
            for (int c = firstColumn; c < r.right; c += 2) levels.push_back(stats.Level(c, rowParity, s.width));
            const int n = static_cast<int>(levels.size());
            for (int i = 0; i < n; ++i) {
                const int c = firstColumn + 2 * i;
                if (!s.Kind0(c)) continue;
                const int window = std::min(n, 8);
                const int start = std::clamp(i - 4, 0, n - window);
                const int a = static_cast<int>(ScanMeanOfMedians7(levels.data() + start, window));
                const int v = levels[i];
                const int step = s.Step(c);
                if (a + d < v - step) {
                    s.Message("Bright Col in %s(%d) (v=%d a=%d d=%d)", name, c, v, a, d);
                    const int marked = cal.SetBadColumn(c, 1, 0);
                    if (marked > 0) s.result += marked, ++cal.blemishState.counters[lowLight ? 10 : 12];
                } else if (v < a - d / 4 && (type7 || v < a - d)) {
                    s.Message("Dark Col in %s(%d) (v=%d a=%d d=%d)", name, c, v, a, d);
                    if (!type7 || v < a - d) {
                        const int marked = cal.SetBadColumn(c, 1, 0);
                        if (marked > 0) s.result += marked, ++cal.blemishState.counters[lowLight ? 11 : 12];
                    } else {
                        s.Message("  Not registered!");
                        cal.SetBadColumn(c, 9, 0);
                    }
                }
            }
        }
    }
}

}  // namespace

int CCameraCalibration::ScanShotForDefects(std::uint16_t* steps, std::uint16_t* shot, int kind) {
    if (shot == nullptr || !badPixelMap || !columnStates) return 0;
    ShotScanContext s;
    s.cal = this;
    s.shot = shot;
    s.steps = steps;
    s.kind = kind;
    s.width = RowLength();
    s.height = RowCount();
    s.scale = backHW != nullptr ? backHW->GetPixelValueScale() : 3.0 / 65536;
    s.ccdType = CcdType();
    GetActiveArea(&s.active.top, &s.active.left, &s.active.bottom, &s.active.right);
    s.active.top = std::max(s.active.top, 0), s.active.left = std::max(s.active.left, 0);
    s.active.bottom = std::min(s.active.bottom, s.height), s.active.right = std::min(s.active.right, s.width);
    s.ringBytes = (s.width + 7) / 8;
    s.ring.assign(static_cast<std::size_t>(s.ringBytes) * kScanRingRows, 0);
    switch (kind) {
    case -1:
        ScanDarkColumns(s);
        if (!s.cancelled) ScanDarkPixels(s);
        break;
    case -18:
        ScanDarkColumns(s);
        break;
    case -14:
        ScanDarkPixels(s);
        break;
    case 0:
        TakeRowRanges(s);
        ScanDeadColumns(s);
        ScanBrightFieldColumns(s);
        ScanBrightFieldPixels(s);
        break;
    case 1:
    case 3:
    case -13:
    case -12:
    case -11:
        ScanColouredLightColumns(s);
        break;
    default:
        // The zero shot and other codes report nothing.
        break;
    }
    return s.result;
}
