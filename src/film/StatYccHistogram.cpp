#include "film/StatYccHistogram.h"

#include <algorithm>

namespace {

constexpr std::uint16_t kMaximum = 16384;
constexpr std::uint16_t kWidth = 4;
// Colour differences of 14-bit samples span about +-0.7 (R - Y) and +-0.886 (B - Y) of the range.
constexpr std::uint16_t kRminusYBins = 5742;
constexpr std::int16_t kRminusYFirst = -2871;
constexpr std::uint16_t kBminusYBins = 7258;
constexpr std::int16_t kBminusYFirst = -3629;

std::int32_t FloorDiv4(std::int32_t v) { return v >= 0 ? v / 4 : -((-v + 3) / 4); }

} // namespace

void CStatYccHistogram::Setup(std::int32_t upper, std::int32_t lower) {
    if (upper == 0)
        upper = kMaximum;
    const std::int32_t yCount = std::clamp((upper - lower) / kWidth, 0, 65535);
    const std::int32_t yFirst = lower / kWidth;
    if (m_width != kWidth || m_maximum != kMaximum || m_rows[kY].count != yCount || m_rows[kY].first != yFirst) {
        for (auto& row : m_rows) {
            row.bins.clear();
            row.bins.shrink_to_fit();
        }
        m_width = kWidth;
        m_maximum = kMaximum;
        m_rows[kY].count = static_cast<std::uint16_t>(yCount);
        m_rows[kY].first = static_cast<std::int16_t>(yFirst);
        m_rows[kRminusY].count = kRminusYBins;
        m_rows[kRminusY].first = kRminusYFirst;
        m_rows[kBminusY].count = kBminusYBins;
        m_rows[kBminusY].first = kBminusYFirst;
    }
    m_collecting = false;
    m_total = m_below = m_above = 0;
    for (auto& row : m_rows)
        if (row.bins.empty() && row.count > 0)
            row.bins.resize(row.count);
}

void CStatYccHistogram::Begin() {
    for (auto& row : m_rows)
        std::fill(row.bins.begin(), row.bins.end(), 0u);
    m_total = m_below = m_above = 0;
    m_collecting = true;
}

void CStatYccHistogram::Add(const std::uint16_t* rgb, std::uint32_t count) {
    const bool oneShot = !m_collecting;
    if (oneShot)
        Begin();
    if (m_rows[kY].bins.empty() || m_rows[kRminusY].bins.empty() || m_rows[kBminusY].bins.empty())
        return;
    const std::int32_t yCount = m_rows[kY].count;
    const std::int32_t yFirst = m_rows[kY].first;
    const long double wr = 0.299f;
    const long double wg = 0.587f;
    const long double wb = 0.114f;
    for (std::uint32_t p = 0; p < count; ++p, rgb += 3) {
        const std::int32_t r = rgb[0];
        const std::int32_t g = rgb[1];
        const std::int32_t b = rgb[2];
        const auto luma = static_cast<std::int32_t>(wg * g + wr * r + wb * b);
        const std::int32_t y = FloorDiv4(luma) - yFirst;
        ++m_total;
        if (y >= yCount) {
            ++m_above;
            continue;
        }
        if (y < 0) {
            ++m_below;
            continue;
        }
        ++m_rows[kY].bins[y];
        const std::int32_t ry = std::clamp((r - luma) / 4 - kRminusYFirst, 0, kRminusYBins - 1);
        const std::int32_t by = std::clamp((b - luma) / 4 - kBminusYFirst, 0, kBminusYBins - 1);
        ++m_rows[kRminusY].bins[ry];
        ++m_rows[kBminusY].bins[by];
    }
    if (oneShot)
        End();
}

void CStatYccHistogram::End() {
    m_collecting = false;
    m_finalTotal = m_total;
}

std::int32_t CStatYccHistogram::Percentile(std::uint32_t permille, int row) const {
    const std::uint32_t inside = m_finalTotal - m_above - m_below;
    if (inside <= m_finalTotal / 30 || row < 0 || row > 2)
        return 0;
    const HistogramRow& h = m_rows[row];
    const float p = static_cast<float>(permille) / 1000.0f;
    std::int64_t wanted = std::max<std::int64_t>(static_cast<std::int64_t>(static_cast<float>(inside) * p), 1);
    std::int32_t i = 0;
    while (wanted > 0 && i < static_cast<std::int32_t>(h.bins.size()))
        wanted -= h.bins[i++];
    std::int32_t r = (i + h.first) * kWidth;
    if (r < 0)
        r += kWidth;
    return r;
}
