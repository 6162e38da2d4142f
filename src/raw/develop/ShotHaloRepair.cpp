#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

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

// The halo repair's state over the developed image: the rings laid out in the work buffer,
// the rounded distances of the square around a clipped pixel, the disk's half widths and the
// running sums of the source rows the disk means read.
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
        m_distance.resize(static_cast<std::size_t>(m_r + 1) * (m_r + 1));
        for (int dy = 0; dy <= m_r; ++dy)
            for (int dx = 0; dx <= m_r; ++dx)
                m_distance[static_cast<std::size_t>(dy) * (m_r + 1) + dx] =
                    static_cast<std::uint8_t>(std::min(254L, std::lround(std::sqrt(double(dx * dx + dy * dy)))));
        m_halfWidth.resize(static_cast<std::size_t>(m_r) + 1);
        for (int dy = 0; dy <= m_r; ++dy) {
            int w = 0;
            while ((w + 1) * (w + 1) + dy * dy <= m_r * m_r)
                ++w;
            m_halfWidth[static_cast<std::size_t>(dy)] = w;
        }
        m_sums.resize(static_cast<std::size_t>(marks) * (static_cast<std::size_t>(width) + 1) * 3);
    }

    std::uint16_t* Row(int y) const { return m_image + static_cast<std::ptrdiff_t>(y) * m_width * 3; }
    HaloRingRow& Marks(int y) const { return m_marks[y % (2 * m_r + 1)]; }
    HaloRingRow& Output(int y) const { return m_outputs[y % (m_r + 1)]; }

    static void ClearMarks(HaloRingRow& row) { row.first = INT_MAX, row.last = -1; }
    void ClearRow(int y) {
        HaloRingRow& row = Marks(y);
        ClearMarks(row);
        std::memset(row.data, kHaloUnmarked, static_cast<std::size_t>(m_width));
    }

    // Marks the square of reach R around the clipped run [x0, x1] of row y with the smallest
    // rounded distance to the run.
    void MarkRun(int y, int x0, int x1) {
        const int from = std::max(0, x0 - m_r), to = std::min(m_width - 1, x1 + m_r);
        for (int dy = -m_r; dy <= m_r; ++dy) {
            const int row = y + dy;
            if (row < 0 || row >= m_height)
                continue;
            HaloRingRow& marks = Marks(row);
            auto* d = static_cast<std::uint8_t*>(marks.data);
            const std::uint8_t* table = &m_distance[static_cast<std::size_t>(std::abs(dy)) * (m_r + 1)];
            for (int x = from; x <= to; ++x) {
                const int dx = x < x0 ? x0 - x : x > x1 ? x - x1 : 0;
                d[x] = std::min(d[x], table[dx]);
            }
            marks.first = std::min(marks.first, from);
            marks.last = std::max(marks.last, to);
        }
    }

    // The running sums of row y as it is now.
    void Summarise(int y) {
        std::uint32_t* s = Sums(y);
        const std::uint16_t* p = Row(y);
        s[0] = s[1] = s[2] = 0;
        for (int x = 0; x < m_width; ++x, p += 3, s += 3) {
            s[3] = s[0] + p[0];
            s[4] = s[1] + p[1];
            s[5] = s[2] + p[2];
        }
    }

    // The disk mean of AverageHaloDisk from the running sums.
    void DiskMean(int x, int z, int m, std::uint16_t* out) const {
        std::uint64_t sum[3] = {};
        std::uint64_t count = 0;
        for (int dy = -m_r; dy <= m_r; ++dy) {
            const int row = z + dy;
            if (row < 0 || row >= m_height)
                continue;
            const int w = m_halfWidth[static_cast<std::size_t>(std::abs(dy))];
            const int a = std::max(0, x - w), b = std::min(m_width - 1, x + w);
            const std::uint32_t* s = Sums(row);
            for (int k = 0; k < 3; ++k)
                sum[k] += s[3 * (b + 1) + k] - s[3 * a + k];
            count += static_cast<std::uint64_t>(b - a + 1);
        }
        if (m >= 2) // the 3 x 3 centre counts twice
            for (int dy = -1; dy <= 1; ++dy) {
                const int row = z + dy;
                if (row < 0 || row >= m_height)
                    continue;
                for (int dx = -1; dx <= 1; ++dx) {
                    const int column = x + dx;
                    if (column < 0 || column >= m_width || dx * dx + dy * dy > m_r * m_r)
                        continue;
                    const std::uint16_t* p = Row(row) + 3 * column;
                    for (int k = 0; k < 3; ++k)
                        sum[k] += p[k];
                    ++count;
                }
            }
        const std::uint16_t* own = Row(z) + 3 * x;
        for (int k = 0; k < 3; ++k)
            out[k] = count ? static_cast<std::uint16_t>(sum[k] / count) : own[k];
    }

    // Row z repaired into its output ring row (y is the row being received).
    void Repair(int z, int y) {
        const HaloRingRow& marks = Marks(z);
        HaloRingRow& out = Output(z);
        out.first = marks.first;
        out.last = marks.last;
        const auto* d = static_cast<const std::uint8_t*>(marks.data);
        auto* pixels = static_cast<std::uint16_t*>(out.data);
        const std::uint16_t* source = Row(z);
        for (int x = marks.first; x <= marks.last; ++x) {
            const int m = d[x];
            const std::uint16_t* own = source + 3 * x;
            std::uint16_t* to = pixels + 3 * x;
            const bool replace = m <= m_r && x >= m_r && x <= m_width - 1 - m_r && y >= 2 * m_r;
            if (!replace) {
                std::memcpy(to, own, 3 * sizeof(std::uint16_t));
            } else if (m == 0 && d[x - 1] == 0 && d[x + 1] == 0 && x != marks.last) {
                if (own[0] == 65535 && own[1] == 65535 && own[2] == 65535)
                    std::memcpy(to, own, 3 * sizeof(std::uint16_t));
                else
                    DiskMean(x, z, 0, to);
            } else {
                DiskMean(x, z, m, to);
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
    std::uint32_t* Sums(int y) const {
        return const_cast<std::uint32_t*>(m_sums.data()) +
               static_cast<std::size_t>(y % (2 * m_r + 1)) * (static_cast<std::size_t>(m_width) + 1) * 3;
    }

    std::uint16_t* m_image;
    int m_width, m_height, m_r;
    HaloRingRow* m_marks = nullptr;
    HaloRingRow* m_outputs = nullptr;
    std::vector<std::uint8_t> m_distance;
    std::vector<int> m_halfWidth;
    std::vector<std::uint32_t> m_sums;
};

// Normalises the clipped pixels of row y and hands each run of them to the repair.
void VisitClippedRow(const CBitMap32Buffer* mask, std::uint16_t* row, int y, int width, CHaloRepair* repair) {
    const std::uint32_t* words = mask ? mask->GetRow(y) : nullptr;
    if (!words)
        return;
    const int wordCount = std::min(mask->GetWordsPerRow(), (width + 31) / 32);
    int runStart = -1;
    auto endRun = [&](int last) {
        if (runStart >= 0 && repair)
            repair->MarkRun(y, runStart, last);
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

bool FinishShotDevelopment(CRawShotImage& image, std::uint16_t* developed, std::uint8_t* work, std::size_t workBytes,
                           int radius, CTaskQueues* progress, int offset, int base, int end) {
    const int width = image.GetDevelopedWidth(0, true), height = image.GetDevelopedHeight(0, true);
    if (width <= 0 || height <= 0)
        return true;
    const int r = work ? FitHaloRadius(radius, width, workBytes) : 0;
    CRawColorCorrection* correction = image.GetRawColorCorrection();
    const CBitMap32Buffer* mask = image.GetClippingMask();
    std::unique_ptr<CHaloRepair> repair;
    if (r > 0)
        repair = std::make_unique<CHaloRepair>(developed, width, height, r, work);
    for (int y = 0; y < height; ++y) {
        if (y % kHaloPollRows == 0) {
            if (IsDemosaicCancelled(progress))
                return false;
            if (progress)
                progress->AddProgress(
                    static_cast<std::uint16_t>(std::clamp(base + y * (end - base) / height - offset, 0, 65535)));
        }
        std::uint16_t* row = developed + static_cast<std::ptrdiff_t>(y) * width * 3;
        if (repair && y + r < height)
            repair->ClearRow(y + r);
        VisitClippedRow(mask, row, y, width, repair.get());
        if (repair) {
            repair->Summarise(y);
            if (y >= r)
                repair->Repair(y - r, y);
            if (y >= 2 * r)
                repair->WriteBack(y - 2 * r);
        }
        if (correction)
            correction->CorrectLine(row, row, width);
        if (repair)
            repair->Summarise(y);
    }
    if (repair)
        for (int z = std::max(0, height - 2 * r); z <= height - 1 - r; ++z)
            repair->WriteBack(z);
    return true;
}
