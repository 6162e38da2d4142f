#include "film/StatHistogram.h"

#include <algorithm>

void CStatHistogram::Setup(std::int32_t upper, std::int32_t lower, std::int32_t width) {
    std::int32_t count = width > 0 ? (upper - lower) / width : 0;
    count = std::clamp(count, 0, 65535);
    if (count != m_binCount) {
        m_bins.clear();
        m_bins.shrink_to_fit();
        m_binCount = static_cast<std::uint16_t>(count);
    }
    m_width = width > 0 ? static_cast<std::uint16_t>(width) : 0;
    m_firstBin = width > 0 ? static_cast<std::int16_t>(lower / width) : 0;
    m_collecting = false;
    m_below = m_above = m_total = 0;
    if (m_binCount > 0 && m_bins.empty())
        m_bins.resize(m_binCount);
}

void CStatHistogram::Begin() {
    std::fill(m_bins.begin(), m_bins.end(), 0u);
    m_below = m_above = m_total = 0;
    m_collecting = true;
}

void CStatHistogram::Add(const std::uint16_t* samples, std::uint32_t count, std::uint32_t step) {
    const bool oneShot = !m_collecting;
    if (oneShot)
        Begin();
    if (m_bins.empty() || m_width == 0)
        return;
    if (step == 0)
        step = 1; // a step of 0 would never reach the end of the samples
    const std::int32_t n = m_binCount;
    for (std::uint32_t i = 0; i < count; i += step) {
        const std::int32_t b = samples[i] / m_width - m_firstBin;
        if (b >= n)
            ++m_above;
        else if (b < 0)
            ++m_below;
        else
            ++m_bins[b];
        ++m_total;
    }
    if (oneShot)
        End();
}

void CStatHistogram::End() {
    m_collecting = false;
    m_finalTotal = m_total;
}

float CStatHistogram::InRangePercent() const {
    if (m_finalTotal == 0)
        return 0.0f;
    const std::uint32_t inside = m_finalTotal - m_above - m_below;
    return 100.0f * static_cast<float>(inside) / static_cast<float>(m_finalTotal);
}

std::int32_t CStatHistogram::Percentile(std::uint32_t permille) const {
    const float p = static_cast<float>(std::min<std::uint32_t>(permille, 1000)) / 1000.0f;
    const std::uint32_t inside = m_finalTotal - m_above - m_below;
    std::int32_t i = 0;
    if (m_finalTotal != 0 && inside > m_finalTotal / 30 && !m_bins.empty()) {
        std::int64_t wanted = std::max<std::int64_t>(static_cast<std::int64_t>(static_cast<float>(inside) * p), 1);
        while (wanted > 0 && i < m_binCount)
            wanted -= m_bins[i++];
    } else {
        i = static_cast<std::int32_t>(static_cast<float>(static_cast<std::int32_t>(m_binCount) - 1) * p);
    }
    std::int32_t r = (i + m_firstBin) * m_width;
    if (r < 0)
        r += m_width;
    return r;
}
