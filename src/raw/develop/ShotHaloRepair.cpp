#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "camera/capture/BitMap32Buffer.h"
#include "pipeline/RawColorCorrection.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/DemosaicJob.h"
#include "raw/develop/ShotImageDevelopment.h"
#include "tasks/TaskQueues.h"

namespace {

constexpr std::uint32_t kNormalizeFloor = 1000;
constexpr int kHaloPollRows = 25;
constexpr std::uint8_t kHaloUnmarked = 255;
// Pixels whose disk sums are gathered together, one disk row at a time.
constexpr int kHaloTile = 64;

// One row of a ring: the span of marked columns and the row's distance bytes or pixels.
struct HaloRingRow {
    std::int32_t first;
    std::int32_t last;
    void* data;
};

std::size_t HaloRingBytes(int radius, int width) {
    const std::size_t marks = 2 * static_cast<std::size_t>(radius) + 1;
    const std::size_t outputs = static_cast<std::size_t>(radius) + 1;
    return (marks + outputs) * sizeof(HaloRingRow) + marks * width + outputs * width * 3 * sizeof(std::uint16_t) +
           alignof(HaloRingRow);
}

// Exact division by a fixed divisor for dividends below 2^28: (n x m) >> s.
struct HaloDivisor {
    std::uint64_t m = 1;
    int s = 0;
    explicit HaloDivisor(std::uint32_t d = 1) {
        int l = 0;
        while ((std::uint64_t{1} << l) < d)
            ++l;
        s = 32 + l;
        m = (std::uint64_t{1} << s) / d + 1;
    }
    std::uint16_t Divide(std::uint32_t n) const { return static_cast<std::uint16_t>((n * m) >> s); }
};

// The halo repair's state over the developed image: the rings laid out in the work buffer,
// the rounded distances of the square around a clipped pixel, the disk's half widths, the
// running sums (four lanes a pixel) of the source rows the disk means read, and the clipped
// runs of the row being received.
class CHaloRepair {
public:
    CHaloRepair(std::uint16_t* image, int width, int height, int radius, std::uint8_t* work)
        : m_image(image), m_width(width), m_height(height), m_r(radius) {
        auto* base = reinterpret_cast<std::uint8_t*>(
            (reinterpret_cast<std::uintptr_t>(work) + alignof(HaloRingRow) - 1) & ~(alignof(HaloRingRow) - 1));
        const int marks = 2 * m_r + 1, outputs = m_r + 1;
        m_marks = reinterpret_cast<HaloRingRow*>(base);
        m_outputs = m_marks + marks;
        std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(m_outputs + outputs);
        for (int k = 0; k < marks; ++k, bytes += width) {
            m_marks[k].data = bytes;
            ClearMarks(m_marks[k]);
            std::memset(bytes, kHaloUnmarked, static_cast<std::size_t>(width));
        }
        for (int k = 0; k < outputs; ++k, bytes += static_cast<std::size_t>(width) * 6)
            m_outputs[k].data = bytes;
        // The rounded distance of every squared distance up to the reach; beyond it nothing
        // is marked.
        m_beyond = m_r * m_r + m_r + 1;
        m_rounded.resize(static_cast<std::size_t>(m_beyond) + 1);
        for (int d2 = 0; d2 <= m_beyond; ++d2)
            m_rounded[static_cast<std::size_t>(d2)] =
                d2 == m_beyond ? kHaloUnmarked
                               : static_cast<std::uint8_t>(std::min(254L, std::lround(std::sqrt(double(d2)))));
        m_squares.assign(static_cast<std::size_t>(marks) * width, static_cast<std::int32_t>(m_beyond));
        m_rowMarked.assign(static_cast<std::size_t>(marks), 0);
        m_nearest.resize(static_cast<std::size_t>(width) + 2);
        m_halfWidth.resize(static_cast<std::size_t>(m_r) + 1);
        std::uint32_t area = 0;
        for (int dy = 0; dy <= m_r; ++dy) {
            int w = 0;
            while ((w + 1) * (w + 1) + dy * dy <= m_r * m_r)
                ++w;
            m_halfWidth[static_cast<std::size_t>(dy)] = w;
            area += static_cast<std::uint32_t>(2 * w + 1) * (dy ? 2 : 1);
        }
        m_plain = HaloDivisor(area);
        m_diskRows.resize(static_cast<std::size_t>(2 * m_r + 1));
        m_spanHigh.resize(m_diskRows.size());
        m_spanLow.resize(m_diskRows.size());
        m_tile.resize(4 * static_cast<std::size_t>(kHaloTile));
        for (int dy = -m_r; dy <= m_r; ++dy) {
            const int w = m_halfWidth[static_cast<std::size_t>(std::abs(dy))];
            m_diskHigh.push_back(4 * (w + 1));
            m_diskLow.push_back(-4 * w);
        }
        m_weighted = HaloDivisor(area + 9);
        m_sums.resize(static_cast<std::size_t>(marks) * (static_cast<std::size_t>(width) + 1) * 4);
        m_best.resize(static_cast<std::size_t>(width));
        m_runs.resize(static_cast<std::size_t>(width) + 1);
    }

    std::uint16_t* Row(int y) const { return m_image + static_cast<std::ptrdiff_t>(y) * m_width * 3; }
    HaloRingRow& Marks(int y) const { return m_marks[y % (2 * m_r + 1)]; }
    HaloRingRow& Output(int y) const { return m_outputs[y % (m_r + 1)]; }

    static void ClearMarks(HaloRingRow& row) { row.first = INT_MAX, row.last = -1; }
    void ClearRow(int y) { ClearMarks(Marks(y)); }

    void AddRun(int x0, int x1) { m_runs[m_runCount++] = {x0, x1}; }

    // Row y's squared distance along the row to its nearest clipped pixel (the reach's end
    // beyond R columns), and the marked span of the rows within R of it.
    void MarkRow(int y) {
        const std::size_t slot = static_cast<std::size_t>(y % (2 * m_r + 1));
        std::int32_t* squares = m_squares.data() + slot * m_width;
        if (m_rowMarked[slot]) {
            std::fill(squares, squares + m_width, m_beyond);
            m_rowMarked[slot] = 0;
        }
        if (m_runCount == 0)
            return;
        m_rowMarked[slot] = 1;
        const int from = std::max(0, m_runs[0].first - m_r);
        const int to = std::min(m_width - 1, m_runs[m_runCount - 1].second + m_r);
        // Nearest clipped column to the left and to the right of each column of the span.
        const int far = 1 << 20;
        int* nearest = m_nearest.data();
        int k = 0, left = -far;
        for (int x = from; x <= to; ++x) {
            while (k < m_runCount && m_runs[k].first <= x) {
                left = std::min(x, m_runs[k].second);
                if (m_runs[k].second <= x)
                    ++k;
                else
                    break;
            }
            nearest[x] = x - left;
        }
        k = m_runCount - 1;
        int right = far;
        for (int x = to; x >= from; --x) {
            while (k >= 0 && m_runs[k].second >= x) {
                right = std::max(x, m_runs[k].first);
                if (m_runs[k].first >= x)
                    --k;
                else
                    break;
            }
            const int h = std::min(nearest[x], right - x);
            squares[x] = h <= m_r ? h * h : m_beyond;
        }
        for (int dy = -m_r; dy <= m_r; ++dy) {
            const int row = y + dy;
            if (row < 0 || row >= m_height)
                continue;
            HaloRingRow& marks = Marks(row);
            marks.first = std::min(marks.first, from);
            marks.last = std::max(marks.last, to);
        }
        m_runCount = 0;
    }

    // The distance bytes of row z over its marked span (and one column either side): the
    // smallest rounded distance to a clipped pixel of rows z - R .. z + R.
    void Distances(int z) {
        HaloRingRow& marks = Marks(z);
        auto* d = static_cast<std::uint8_t*>(marks.data);
        if (marks.last < marks.first)
            return;
        const int first = marks.first, last = marks.last;
        std::int32_t* best = m_best.data();
        std::fill(best + first, best + last + 1, m_beyond);
        for (int dy = -m_r; dy <= m_r; ++dy) {
            const int row = z + dy;
            if (row < 0 || row >= m_height)
                continue;
            const std::size_t slot = static_cast<std::size_t>(row % (2 * m_r + 1));
            if (!m_rowMarked[slot])
                continue;
            const std::int32_t* squares = m_squares.data() + slot * m_width;
            const std::int32_t dy2 = dy * dy;
            int x = first;
#if defined(__SSE2__)
            const __m128i add = _mm_set1_epi32(dy2);
            for (; x + 4 <= last + 1; x += 4) {
                const __m128i v = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(squares + x)), add);
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(best + x));
                const __m128i less = _mm_cmplt_epi32(v, b);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(best + x),
                                 _mm_or_si128(_mm_and_si128(less, v), _mm_andnot_si128(less, b)));
            }
#endif
            for (; x <= last; ++x)
                best[x] = std::min(best[x], squares[x] + dy2);
        }
        const std::uint8_t* rounded = m_rounded.data();
        for (int x = first; x <= last; ++x)
            d[x] = rounded[std::min(best[x], m_beyond)];
        if (first > 0)
            d[first - 1] = kHaloUnmarked;
        if (last + 1 < m_width)
            d[last + 1] = kHaloUnmarked;
    }

    // The running sums of row y as `p` holds it now.
    void SummariseRow(int y, const std::uint16_t* p) {
        std::uint32_t* s = Sums(y);
        s[0] = s[1] = s[2] = s[3] = 0;
        for (int x = 0; x < m_width; ++x, p += 3, s += 4) {
            s[4] = s[0] + p[0];
            s[5] = s[1] + p[1];
            s[6] = s[2] + p[2];
            s[7] = 0;
        }
    }

    // The plain disk sums of pixels x0 .. x0 + n - 1 (n at most kHaloTile; their disks inside
    // the image) into m_tile, four lanes a pixel, from the running sums of rows z - R .. z + R
    // that Repair gathered: one disk row at a time, so each row's sums are read in order.
    void TileSums(int x0, int n) {
        std::uint32_t* acc = m_tile.data();
        const std::size_t lanes = 4 * static_cast<std::size_t>(n);
        std::fill(acc, acc + lanes, 0u);
        const std::ptrdiff_t at = 4 * static_cast<std::ptrdiff_t>(x0);
        for (std::size_t i = 0; i < m_spanHigh.size(); ++i) {
            const std::uint32_t* hi = m_spanHigh[i] + at;
            const std::uint32_t* lo = m_spanLow[i] + at;
            for (std::size_t k = 0; k < lanes; ++k)
                acc[k] += hi[k] - lo[k];
        }
    }

    // The disk mean of AverageHaloDisk for tile pixel j (column x), with the 3 x 3 centre
    // counted twice from distance 2 on.
    void DiskMean(int x, int j, int m, std::uint16_t* out) const {
        const std::uint32_t* tile = m_tile.data() + 4 * static_cast<std::size_t>(j);
        std::uint32_t sum[3] = {tile[0], tile[1], tile[2]};
        if (m >= 2) {
            const std::ptrdiff_t at = 4 * static_cast<std::ptrdiff_t>(x);
            for (int i = m_r - 1; i <= m_r + 1; ++i) {
                const std::uint32_t* s = m_diskRows[static_cast<std::size_t>(i)] + at;
                for (int k = 0; k < 3; ++k)
                    sum[k] += s[8 + k] - s[k - 4];
            }
        }
        const HaloDivisor& divisor = m >= 2 ? m_weighted : m_plain;
        for (int k = 0; k < 3; ++k)
            out[k] = divisor.Divide(sum[k]);
    }

    // Row z repaired into its output ring row (y is the row being received). Only pixels whose
    // disk lies inside the image are replaced.
    void Repair(int z, int y) {
        Distances(z);
        const HaloRingRow& marks = Marks(z);
        HaloRingRow& out = Output(z);
        out.first = marks.first;
        out.last = marks.last;
        if (marks.last < marks.first)
            return;
        const auto* d = static_cast<const std::uint8_t*>(marks.data);
        auto* pixels = static_cast<std::uint16_t*>(out.data);
        const std::uint16_t* source = Row(z);
        std::memcpy(pixels + 3 * marks.first, source + 3 * marks.first,
                    static_cast<std::size_t>(marks.last - marks.first + 1) * 3 * sizeof(std::uint16_t));
        if (y < 2 * m_r)
            return;
        for (int i = 0; i <= 2 * m_r; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            m_diskRows[k] = Sums(z - m_r + i);
            m_spanHigh[k] = m_diskRows[k] + m_diskHigh[k];
            m_spanLow[k] = m_diskRows[k] + m_diskLow[k];
        }
        const int first = std::max(marks.first, m_r), last = std::min(marks.last, m_width - 1 - m_r);
        for (int x0 = first; x0 <= last; x0 += kHaloTile) {
            const int n = std::min(kHaloTile, last - x0 + 1);
            bool any = false;
            for (int x = x0; x < x0 + n && !any; ++x)
                any = d[x] <= m_r;
            if (!any)
                continue;
            TileSums(x0, n);
            for (int x = x0; x < x0 + n; ++x) {
                const int m = d[x];
                if (m > m_r)
                    continue;
                const std::uint16_t* own = source + 3 * x;
                std::uint16_t* to = pixels + 3 * x;
                if (m == 0 && d[x - 1] == 0 && d[x + 1] == 0 && x != marks.last) {
                    if (!(own[0] == 65535 && own[1] == 65535 && own[2] == 65535))
                        DiskMean(x, x - x0, 0, to);
                } else {
                    DiskMean(x, x - x0, m, to);
                }
            }
        }
    }

    void WriteBack(int z) {
        const HaloRingRow& out = Output(z);
        if (out.last < out.first)
            return;
        std::memcpy(Row(z) + 3 * out.first, static_cast<const std::uint16_t*>(out.data) + 3 * out.first,
                    static_cast<std::size_t>(out.last - out.first + 1) * 3 * sizeof(std::uint16_t));
    }

private:
    const std::uint32_t* Sums(int y) const {
        return m_sums.data() + static_cast<std::size_t>(y % (2 * m_r + 1)) * (static_cast<std::size_t>(m_width) + 1) * 4;
    }
    std::uint32_t* Sums(int y) { return const_cast<std::uint32_t*>(static_cast<const CHaloRepair*>(this)->Sums(y)); }

    std::uint16_t* m_image;
    int m_width, m_height, m_r;
    HaloRingRow* m_marks = nullptr;
    HaloRingRow* m_outputs = nullptr;
    std::int32_t m_beyond = 0;
    std::vector<std::uint8_t> m_rounded;
    // Per mask ring row: squared distances along the row, and whether it has clipped pixels.
    std::vector<std::int32_t> m_squares;
    std::vector<std::uint8_t> m_rowMarked;
    std::vector<int> m_nearest;
    std::vector<std::int32_t> m_best;
    std::vector<int> m_halfWidth;
    std::vector<std::uint32_t> m_sums;
    std::vector<std::pair<int, int>> m_runs;
    int m_runCount = 0;
    HaloDivisor m_plain, m_weighted;
    // The running sums of the disk's rows for the row being repaired, and the offsets of each
    // row's span ends from the pixel.
    std::vector<const std::uint32_t*> m_diskRows;
    std::vector<std::ptrdiff_t> m_diskHigh, m_diskLow;
    // Each disk row's running sums moved to its span's ends.
    std::vector<const std::uint32_t*> m_spanHigh, m_spanLow;
    std::vector<std::uint32_t> m_tile;
};

// Normalises the clipped pixels of row y (unless they already are) and hands each run of them
// to the repair.
void VisitClippedRow(const CBitMap32Buffer* mask, std::uint16_t* row, int y, int width, CHaloRepair* repair,
                     bool normalize = true) {
    const std::uint32_t* words = mask ? mask->GetRow(y) : nullptr;
    if (!words)
        return;
    const int wordCount = std::min(mask->GetWordsPerRow(), (width + 31) / 32);
    int runStart = -1;
    auto endRun = [&](int last) {
        if (runStart >= 0 && repair)
            repair->AddRun(runStart, last);
        runStart = -1;
    };
    for (int w = 0; w < wordCount; ++w) {
        const std::uint32_t word = words[w];
        if (word == 0) { // 32 unmarked columns
            endRun(32 * w - 1);
            continue;
        }
        for (int bit = 0; bit < 32; ++bit) {
            const int x = 32 * w + bit;
            if (x < width && (word & (0x80000000u >> bit))) {
                if (normalize)
                    NormalizeClippedPixel(row + 3 * x);
                if (runStart < 0)
                    runStart = x;
            } else {
                endRun(x - 1);
            }
        }
    }
    endRun(std::min(width, 32 * wordCount) - 1);
}

} // namespace

void NormalizeClippedPixel(std::uint16_t* p) {
    const std::uint32_t largest = std::max({p[0], p[1], p[2]});
    if (largest <= kNormalizeFloor)
        return;
    for (int k = 0; k < 3; ++k)
        p[k] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(p[k]) * 65535u / largest);
}

void AverageHaloDisk(const std::uint16_t* source, int m, std::uint16_t* destination, int stride, int radius,
                     int columnsLeft, int columnsRight, int rowsAbove, int rowsBelow) {
    const bool weighted = m >= 2;
    std::uint64_t sum[3] = {};
    std::uint64_t count = 0;
    const int r2 = radius * radius;
    for (int dy = -std::min(radius, rowsAbove); dy <= std::min(radius, rowsBelow); ++dy) {
        const std::uint16_t* row = source + static_cast<std::ptrdiff_t>(dy) * stride;
        for (int dx = -std::min(radius, columnsLeft); dx <= std::min(radius, columnsRight); ++dx) {
            if (dx * dx + dy * dy > r2)
                continue;
            const std::uint32_t w = weighted && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1 ? 2 : 1;
            const std::uint16_t* p = row + 3 * dx;
            sum[0] += w * p[0];
            sum[1] += w * p[1];
            sum[2] += w * p[2];
            count += w;
        }
    }
    for (int k = 0; k < 3; ++k)
        destination[k] = count ? static_cast<std::uint16_t>(sum[k] / count) : source[k];
}

int FitHaloRadius(int radius, int width, std::size_t workBytes) {
    radius = std::clamp(radius, 0, 255);
    while (radius > 0 && HaloRingBytes(radius, width) > workBytes)
        --radius;
    return radius;
}

namespace {

// The rows of one band of a threaded halo repair: the band repairs, converts and writes back
// rows [first, end) of the shared image and reads nothing of it outside them. The R rows above
// and below the band come from private copies taken while every row was normalised and none
// converted; the band converts its copies as the one-piece finish converts those rows.
struct HaloBand {
    int first = 0, end = 0;
    std::vector<std::uint16_t> above, below; // rows [first - R, first) and [end, end + R)
    std::vector<std::uint8_t> rings;
    bool cancelled = false;
};

// Repairs and converts one band as the one-piece finish does for its rows. `poll` (row) is
// asked every 25 rows and ends the band when it returns false.
template <typename Poll>
void RunHaloBand(HaloBand& band, std::uint16_t* developed, int width, int height, int r, std::uint8_t* rings,
                 const CBitMap32Buffer* mask, CRawColorCorrection* correction, const Poll& poll) {
    CHaloRepair repair(developed, width, height, r, rings);
    const std::size_t rowSamples = static_cast<std::size_t>(width) * 3;
    const int start = std::max(0, band.first - r), stop = std::min(height, band.end + r);
    auto source = [&](int y) -> std::uint16_t* {
        if (y >= band.first && y < band.end)
            return repair.Row(y);
        if (y < band.first)
            return band.above.data() + static_cast<std::size_t>(y - (band.first - r)) * rowSamples;
        return band.below.data() + static_cast<std::size_t>(y - band.end) * rowSamples;
    };
    for (int y = start; y < stop; ++y) {
        if (y >= band.first && (y - band.first) % kHaloPollRows == 0 && !poll(y)) {
            band.cancelled = true;
            return;
        }
        if (y + r < height)
            repair.ClearRow(y + r);
        std::uint16_t* row = source(y);
        VisitClippedRow(mask, row, y, width, &repair, false);
        repair.MarkRow(y);
        repair.SummariseRow(y, row);
        const int z = y - r;
        if (z >= band.first && z < band.end)
            repair.Repair(z, y);
        if (z - r >= band.first && z - r < band.end)
            repair.WriteBack(z - r);
        if (correction)
            correction->CorrectLine(row, row, width);
        repair.SummariseRow(y, row);
    }
    for (int z = std::max(band.first, stop - 2 * r); z < std::min(band.end, stop - r); ++z)
        repair.WriteBack(z);
}

int HaloBandCount(int width, int height, int radius, int threads) {
    if (threads <= 0) {
        if (static_cast<std::int64_t>(width) * height < (1 << 20))
            return 1;
        threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    }
    // A band shorter than the radius copies more rows than it repairs.
    return std::clamp(std::min(threads, height / std::max(radius, 1)), 1, 64);
}

} // namespace

bool FinishShotDevelopment(CRawShotImage& image, std::uint16_t* developed, std::uint8_t* work, std::size_t workBytes,
                           int radius, CTaskQueues* progress, int offset, int base, int end, int threads) {
    const int width = image.GetDevelopedWidth(0, true), height = image.GetDevelopedHeight(0, true);
    if (width <= 0 || height <= 0)
        return true;
    const int r = work ? FitHaloRadius(radius, width, workBytes) : 0;
    CRawColorCorrection* correction = image.GetRawColorCorrection();
    const CBitMap32Buffer* mask = image.GetClippingMask();
    auto report = [&](int y) {
        if (progress)
            progress->AddProgress(
                static_cast<std::uint16_t>(std::clamp(base + y * (end - base) / height - offset, 0, 65535)));
    };
    const std::size_t rowSamples = static_cast<std::size_t>(width) * 3;
    if (r == 0) {
        for (int y = 0; y < height; ++y) {
            if (y % kHaloPollRows == 0) {
                if (IsDemosaicCancelled(progress))
                    return false;
                report(y);
            }
            std::uint16_t* row = developed + static_cast<std::ptrdiff_t>(y) * rowSamples;
            VisitClippedRow(mask, row, y, width, nullptr);
            if (correction)
                correction->CorrectLine(row, row, width);
        }
        return true;
    }

    // Every clipped pixel is normalised first: the repair of a row reads its neighbours' rows
    // normalised (and converted), so the bands may then run side by side.
    const int count = HaloBandCount(width, height, r, threads);
    std::vector<HaloBand> bands(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        bands[static_cast<std::size_t>(k)].first = static_cast<int>(static_cast<std::int64_t>(height) * k / count);
        bands[static_cast<std::size_t>(k)].end = static_cast<int>(static_cast<std::int64_t>(height) * (k + 1) / count);
    }
    auto runBands = [&](auto&& body) {
        std::vector<std::thread> workers;
        workers.reserve(static_cast<std::size_t>(count));
        for (int k = 1; k < count; ++k)
            workers.emplace_back([&body, k] { body(k); });
        body(0);
        for (std::thread& worker : workers)
            worker.join();
    };
    runBands([&](int k) {
        const HaloBand& band = bands[static_cast<std::size_t>(k)];
        for (int y = band.first; y < band.end; ++y)
            VisitClippedRow(mask, developed + static_cast<std::ptrdiff_t>(y) * rowSamples, y, width, nullptr);
    });
    const std::size_t ringBytes = HaloRingBytes(r, width);
    for (int k = 0; k < count; ++k) {
        HaloBand& band = bands[static_cast<std::size_t>(k)];
        const int top = std::max(0, band.first - r), bottom = std::min(height, band.end + r);
        band.above.resize(static_cast<std::size_t>(r) * rowSamples);
        band.below.resize(static_cast<std::size_t>(r) * rowSamples);
        std::copy(developed + static_cast<std::ptrdiff_t>(top) * rowSamples,
                  developed + static_cast<std::ptrdiff_t>(band.first) * rowSamples,
                  band.above.data() + static_cast<std::size_t>(top - (band.first - r)) * rowSamples);
        std::copy(developed + static_cast<std::ptrdiff_t>(band.end) * rowSamples,
                  developed + static_cast<std::ptrdiff_t>(bottom) * rowSamples, band.below.data());
        if (k > 0)
            band.rings.resize(ringBytes);
    }
    std::atomic<bool> cancelled{false};
    runBands([&](int k) {
        HaloBand& band = bands[static_cast<std::size_t>(k)];
        std::uint8_t* rings = k == 0 ? work : band.rings.data();
        if (k == 0) {
            // The first band reports for all: its share of its rows stands for the whole.
            const int rows = std::max(band.end - band.first, 1);
            RunHaloBand(band, developed, width, height, r, rings, mask, correction, [&](int y) {
                if (cancelled.load(std::memory_order_relaxed) || IsDemosaicCancelled(progress)) {
                    cancelled = true;
                    return false;
                }
                report(static_cast<int>(static_cast<std::int64_t>(y - band.first) * height / rows));
                return true;
            });
        } else {
            RunHaloBand(band, developed, width, height, r, rings, mask, correction,
                        [&](int) { return !cancelled.load(std::memory_order_relaxed); });
        }
        if (band.cancelled)
            cancelled = true;
    });
    return !cancelled;
}
