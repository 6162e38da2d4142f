#include "raw/corrections/ColumnCorrection.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "core/KeyCoder.h"
#include "core/StreamFactory.h"
#include "core/XRect.h"
#include "settings/CameraPreferences.h"
#include "settings/DebugManager.h"
#include "settings/Progress.h"
#include "tables/CoreRecordKeys.h"
#include "tasks/SupportInfo.h"

namespace {

constexpr int kStepWindow = 64;
constexpr int kStepSearchRadius = 100;
constexpr std::uint16_t kDefaultDetectLevel = 768;
constexpr int kManyHits = 50;

std::uint16_t Median3u(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The median of five by seven exchanges, without branches.
std::uint16_t Median5u(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d, std::uint16_t e) {
    auto order = [](std::uint16_t& low, std::uint16_t& high) {
        const std::uint16_t l = std::min(low, high);
        high = std::max(low, high);
        low = l;
    };
    order(a, b);
    order(d, e);
    order(a, d);
    order(b, e);
    order(b, c);
    order(c, d);
    order(b, c);
    return c;
}

bool DumpsOn() { return debugValue[13].load() != 0; }

std::FILE* OpenDump(const char* name) {
    const char* path = gStreamFactory ? gStreamFactory->GetFirmwarePath(name) : name;
    return std::fopen(path, "w");
}

// Where the defect of one listed column begins, from the step of its vertical median over
// the band: the first row of the brightest raw sample near the steepest rise, or 0 when the
// column shows no clear step.
int FindColumnOnset(const std::uint16_t* image, int stride, const CXRect& rect, int column, std::vector<int>& raw,
                    std::vector<int>& median, std::vector<int>& detector) {
    const int n = rect.m_bottom - rect.m_top;
    const std::uint16_t* sample = image + static_cast<std::ptrdiff_t>(rect.m_top) * stride + rect.m_left + column;
    for (int k = 0; k < n; ++k)
        raw[k] = sample[static_cast<std::ptrdiff_t>(k) * stride];
    raw[0] = raw[1];
    const auto med = [&](int k) {
        return static_cast<int>(Median3u(static_cast<std::uint16_t>(raw[k - 1]), static_cast<std::uint16_t>(raw[k]),
                                         static_cast<std::uint16_t>(raw[k + 1])));
    };
    median[0] = med(1);
    for (int k = 1; k < n - 1; ++k)
        median[k] = med(k);
    median[n - 1] = median[n - 2];
    std::fill(detector.begin(), detector.end(), 0);
    if (n < 2 * kStepWindow)
        return 0;
    long before = 0, after = 0;
    for (int k = 0; k < kStepWindow; ++k) {
        before += median[k];
        after += median[kStepWindow + k];
    }
    int smallest = 0, largest = 0, onset = 0;
    for (int j = kStepWindow; j <= n - kStepWindow - 1; ++j) {
        if (j > kStepWindow) {
            // Slide both windows down one row.
            before += median[j - 1] - median[j - 1 - kStepWindow];
            after += median[j + kStepWindow - 1] - median[j - 1];
        }
        const int step = static_cast<int>((before - after) / kStepWindow);
        detector[j - 1] = step;
        if (j == kStepWindow) {
            smallest = largest = step;
        } else if (step < smallest) {
            smallest = step;
            onset = j;
        } else if (step > largest) {
            largest = step;
        }
    }
    const int a = std::max(std::abs(largest), std::abs(smallest));
    const int b = std::min(std::abs(largest), std::abs(smallest));
    if (a <= 20 || a <= 2 * b)
        return 0;
    const int from = std::max(onset - kStepSearchRadius, 0);
    const int to = std::min(onset + kStepSearchRadius, n);
    int brightest = from;
    for (int k = from; k < to; ++k)
        if (raw[k] > raw[brightest])
            brightest = k;
    return raw[brightest] > raw[onset] ? brightest : 0;
}

void DumpColumn(int column, int rows, const std::vector<int>& raw, const std::vector<int>& median,
                const std::vector<int>& detector) {
    char name[40];
    std::snprintf(name, sizeof(name), "Column dump%d.txt", column);
    std::FILE* file = OpenDump(name);
    if (!file)
        return;
    std::fputs("index\tRaw column\tMedian Column\tDetector\tPixel after Shift\tLevel\tthreshold\t\n", file);
    for (int k = 0; k < rows - 1; ++k)
        std::fprintf(file, "%d\t%d\t%d\t%d\n", k, raw[k], median[k], detector[k]);
    std::fclose(file);
}

void DumpMeanRow(int width, const std::vector<std::uint16_t>& profile, const std::vector<std::uint16_t>& hits) {
    std::FILE* file = OpenDump("MeanRowDump.txt");
    if (!file)
        return;
    std::fputs("index\tMean row\tDetectedColumns\n", file);
    for (int i = 0; i < width - 1; ++i)
        std::fprintf(file, "%d\t%d\t%d\n", i, profile[i], hits[i]);
    std::fclose(file);
}

} // namespace

bool ComputeColumnProfile(const std::uint16_t* image, int stride, const CXRect& rect, std::uint16_t* profile) {
    const int triples = (rect.m_bottom - rect.m_top) / 3;
    const int groups = triples / 5;
    if (groups <= 0 || rect.m_right <= rect.m_left)
        return false;
    const std::ptrdiff_t s = stride;
    const std::size_t count = static_cast<std::size_t>(rect.m_right - rect.m_left);
    // Row by row, every column at once: a group's five medians of three rows, then the median of
    // those five added to the column's sum (a column at a time walked the frame across its rows).
    std::vector<std::uint32_t> sums(count, 0);
    std::vector<std::uint16_t> medians(5 * count);
    for (int g = 0; g < groups; ++g) {
        for (int i = 0; i < 5; ++i) {
            const std::uint16_t* t = image + (rect.m_top + 3 * (5 * g + i)) * s + rect.m_left;
            std::uint16_t* m = medians.data() + i * count;
            for (std::size_t x = 0; x < count; ++x)
                m[x] = Median3u(t[x], t[x + s], t[x + 2 * s]);
        }
        const std::uint16_t* m = medians.data();
        for (std::size_t x = 0; x < count; ++x)
            sums[x] += Median5u(m[x], m[x + count], m[x + 2 * count], m[x + 3 * count], m[x + 4 * count]);
    }
    for (std::size_t x = 0; x < count; ++x)
        profile[x] = static_cast<std::uint16_t>(sums[x] / static_cast<unsigned>(groups));
    return true;
}

void ComputeColumnExcess(int count, const std::uint16_t* profile, std::uint16_t* excess) {
    for (int i = 0; i < std::min(count, 2); ++i) {
        excess[i] = 0;
        excess[count - 1 - i] = 0;
    }
    for (int i = 2; i < count - 2; ++i) {
        const std::uint16_t m = MedianOfFive(profile[i - 2], profile[i - 1], profile[i], profile[i + 1], profile[i + 2]);
        excess[i] = profile[i] > m ? static_cast<std::uint16_t>(profile[i] - m) : 0;
    }
}

bool ComputeQuietStatistics(int count, const std::uint16_t* values, std::uint16_t* mean, std::uint16_t* variance) {
    if (count < 3)
        return false;
    double sum = 0.0, squares = 0.0;
    int quiet = 0;
    for (int i = 1; i < count - 1; ++i) {
        const int m = Median3u(values[i - 1], values[i], values[i + 1]);
        if (std::abs(values[i] - m) < 100) {
            sum += values[i];
            squares += static_cast<double>(values[i]) * values[i];
            ++quiet;
        }
    }
    if (quiet < 2)
        return false;
    const double average = sum / quiet;
    const double spread = (squares - quiet * average * average) / (quiet - 1);
    *mean = static_cast<std::uint16_t>(static_cast<long long>(average));
    *variance = static_cast<std::uint16_t>(static_cast<long long>(spread));
    return true;
}

bool DetectBadColumns(const std::uint16_t* image, int stride, std::uint16_t* profile, std::uint16_t* variance,
                      std::uint16_t* threshold, std::uint16_t* hitCount, const CXRect& rect, std::uint16_t* hits) {
    const int count = rect.m_right - rect.m_left;
    if (count <= 0)
        return false;
    std::vector<std::uint16_t> ownProfile, ownHits;
    if (!profile) {
        ownProfile.resize(count);
        profile = ownProfile.data();
    }
    if (!hits) {
        ownHits.resize(count);
        hits = ownHits.data();
    }
    if (!ComputeColumnProfile(image, stride, rect, profile))
        return false;
    ComputeColumnExcess(count, profile, hits);
    std::uint16_t mean = 0, spread = 0;
    if (!ComputeQuietStatistics(count, hits, &mean, &spread))
        return false;
    const CCameraPreferences* preferences = GetCameraPreferences();
    const std::uint16_t level =
        preferences ? static_cast<std::uint16_t>(preferences->fColumnDetectLevel) : kDefaultDetectLevel;
    const std::uint16_t limit =
        std::max<std::uint16_t>(static_cast<std::uint16_t>((static_cast<std::uint32_t>(level) * spread) >> 8), 8);
    *variance = spread;
    *threshold = limit;
    std::uint16_t found = 0;
    for (int i = 1; i < count; ++i) {
        if (hits[i] <= limit) {
            hits[i] = 0;
            continue;
        }
        ++found;
        if (hits[i - 1] != 0) {
            if (hits[i - 1] > hits[i])
                hits[i] = 0;
            else
                hits[i - 1] = 0;
        }
    }
    *hitCount = found;
    return true;
}

void ByteSwap16(std::uint16_t* values, int count) {
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<std::uint16_t>((values[i] << 8) | (values[i] >> 8));
}

int CColumnCorrection::Encode(CKeyCoder* coder) {
    coder->WriteLong(kStreamableVersionKey, GetVersion());
    coder->WriteLong(kColumnCorrectionColCountKey, static_cast<long>(m_columns.size()));
    if (!m_columns.empty())
        EncodeColumnList(static_cast<int>(m_columns.size()), coder, m_columns.data());
    return 0;
}

int CColumnCorrection::Decode(CKeyCoder* coder) {
    try {
        const auto version = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey) & 0xFF);
        const long wanted = coder->ReadLong(kColumnCorrectionColCountKey);
        std::vector<CColumnInfo> columns;
        if (wanted != 0) {
            int present = 0;
            if (wanted > 0)
                DecodeColumnList(&present, coder, nullptr);
            if (wanted < 0 || wanted > present)
                return 1;
            columns.assign(static_cast<std::size_t>(wanted), CColumnInfo(0, 0, 0));
            int read = static_cast<int>(wanted);
            DecodeColumnList(&read, coder, columns.data());
            if (read != wanted)
                return 1;
        }
        m_storedVersion = version;
        m_columns = std::move(columns);
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

void CColumnCorrection::AllocateBuffers(int length) {
    m_lineLength = std::max(length, 0);
    const auto n = static_cast<std::size_t>(m_lineLength);
    m_flags.assign(n, 0);
    m_startMap.assign(n, 0);
    m_scaledOffsets.assign(n, 0);
    m_rawOffsets.assign(n, 0);
}

void CColumnCorrection::ResetBuffers() {
    if (m_lineLength <= 0)
        return;
    std::fill(m_startMap.begin(), m_startMap.end(), std::uint16_t{0});
    for (const CColumnInfo& entry : m_columns)
        if (entry.column >= 1 && entry.column < m_lineLength)
            m_startMap[entry.column] = static_cast<std::uint16_t>(entry.pixel);
    std::fill(m_flags.begin(), m_flags.end(), std::uint8_t{0});
    std::fill(m_scaledOffsets.begin(), m_scaledOffsets.end(), std::uint16_t{0});
    std::fill(m_rawOffsets.begin(), m_rawOffsets.end(), std::uint16_t{0});
}

bool CColumnCorrection::SetColumnOffset(int column, std::uint16_t value) {
    if (value == 0 || column <= 2 || column >= m_lineLength - 2)
        return false;
    for (int c = column - 2; c <= column + 2; ++c)
        if (m_startMap[c] == kWholeColumnPixel)
            return false;
    m_rawOffsets[column] = value;
    return true;
}

void CColumnCorrection::ScaleColumnOffsets(std::uint16_t numerator, std::uint16_t denominator) {
    if (denominator == 0)
        return;
    const std::uint32_t factor = ((static_cast<std::uint32_t>(numerator) * 4096u) / denominator) & 0xFFFFu;
    for (int c = 0; c < m_lineLength; ++c) {
        const bool carries = m_rawOffsets[c] != 0;
        m_flags[c] = carries ? 1 : 0;
        m_scaledOffsets[c] = carries ? static_cast<std::uint16_t>((m_rawOffsets[c] * factor) >> 12) : 0;
    }
}

bool CColumnCorrection::AddDetectedColumn(int column) {
    for (const CColumnInfo& entry : m_columns)
        if (entry.column != column && std::abs(column - entry.column) <= 2)
            return false;
    auto at = m_columns.begin();
    for (; at != m_columns.end() && at->column <= column; ++at) {
        if (at->column == column) {
            if (at->pixel == kWholeColumnPixel)
                return false;
            ++at->count;
            m_modified = 1;
            return false;
        }
    }
    m_columns.insert(at, CColumnInfo(column, kDetectedColumnPixel, 0));
    m_modified = 1;
    return true;
}

bool CColumnCorrection::HasColumn(int column) const {
    return std::any_of(m_columns.begin(), m_columns.end(), [column](const CColumnInfo& e) { return e.column == column; });
}

std::int32_t CColumnCorrection::GetColumnPixel(int column) const {
    for (const CColumnInfo& entry : m_columns)
        if (entry.column == column)
            return entry.pixel;
    return 0;
}

bool CColumnCorrection::HasDetectedColumns() const {
    return std::any_of(m_columns.begin(), m_columns.end(),
                       [](const CColumnInfo& e) { return e.pixel == kDetectedColumnPixel; });
}

std::int32_t CColumnCorrection::AddColumnsFromMap(const std::uint16_t* map, int stride, const CXRect& rect) {
    if (rect.IsEmpty())
        return rect.m_left;
    const std::ptrdiff_t s = stride;
    for (int x = rect.m_left; x < rect.m_right; ++x) {
        bool whole = true;
        for (int y = rect.m_top; y < rect.m_bottom && whole; ++y)
            whole = map[y * s + x] == 0;
        if (!whole)
            continue;
        const int c = x - rect.m_left;
        auto at = std::lower_bound(m_columns.begin(), m_columns.end(), c,
                                   [](const CColumnInfo& e, int value) { return e.column < value; });
        if (at != m_columns.end() && at->column == c) {
            if (at->pixel != kWholeColumnPixel) {
                at->pixel = kWholeColumnPixel;
                m_modified = 1;
            }
        } else {
            m_columns.insert(at, CColumnInfo(c, kWholeColumnPixel, 0));
            m_modified = 1;
        }
    }
    return rect.m_right;
}

int CColumnCorrection::UpdateFromCapture(const std::uint16_t* image, int stride, CSupportInfo* support,
                                         const CXRect& rect) {
    const int rows = rect.m_bottom - rect.m_top;
    const int width = rect.m_right - rect.m_left;
    if (width <= 0 || rows <= 0)
        return 1;
    std::vector<std::uint16_t> profile(width), hits(width);
    std::uint16_t spread = 0, threshold = 0, hitCount = 0;
    DetectBadColumns(image, stride, profile.data(), &spread, &threshold, &hitCount, rect, hits.data());
    if (support) {
        support->m_preImageVar = spread;
        support->m_preImageThreshold = threshold;
        support->m_preImageDetectCount = hitCount;
    }
    const int status = hitCount >= kManyHits ? 2 : threshold > 200 ? 4 : 0;
    const bool dumps = DumpsOn();
    if (status == 0 && hitCount > 0) {
        for (int i = 0; i < width - 1; ++i) {
            if (hits[i] == 0)
                continue;
            AddDetectedColumn(i);
            if (support)
                support->AddPreImageColumn(i, hits[i]);
        }
        const auto twiceThreshold = static_cast<std::uint16_t>(2 * threshold);
        std::vector<int> raw, median, detector;
        if (rows >= 3) {
            raw.resize(rows);
            median.resize(rows);
            detector.resize(rows);
        }
        for (CColumnInfo& entry : m_columns) {
            if (entry.column < 1 || entry.column >= width || entry.pixel == kWholeColumnPixel) {
                if (support && entry.pixel == kWholeColumnPixel)
                    support->AddCCDColumn(entry.column);
                continue;
            }
            int onset = 0;
            if (hits[entry.column] > twiceThreshold && rows >= 3) {
                // Bands under 128 rows have no room for the two step windows: no onset.
                onset = FindColumnOnset(image, stride, rect, entry.column, raw, median, detector);
                if (dumps)
                    DumpColumn(entry.column, rows, raw, median, detector);
            }
            if (onset != 0) {
                if (onset != entry.pixel) {
                    m_modified = 1;
                    entry.pixel = entry.pixel < rows ? kUnconfirmedColumnPixel : onset;
                }
            } else if (entry.pixel == kDetectedColumnPixel) {
                entry.pixel = kUnconfirmedColumnPixel;
                m_modified = 1;
            }
        }
    }
    if (support)
        support->m_preImageStatus = status;
    if (dumps)
        DumpMeanRow(width, profile, hits);
    return 1;
}

void CColumnCorrection::Clear() {
    m_columns.clear();
    AllocateBuffers(0);
}
