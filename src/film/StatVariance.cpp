#include "film/StatVariance.h"

#include <algorithm>
#include <cmath>

void CStatVariance::Setup(std::uint16_t indices, std::uint32_t valuesPerLine) {
    m_valuesPerLine = valuesPerLine;
    m_step = 3;
    m_nextIndex = 0;
    const auto capacity = static_cast<std::uint16_t>(std::min<std::uint32_t>(indices + 3u, 65535u));
    if (capacity != m_capacity || m_variances.empty()) {
        m_capacity = capacity;
        m_variances.assign(capacity, 0);
        m_means.assign(capacity, 0);
        m_maxima.assign(capacity, 0);
        m_minima.assign(capacity, 0);
    }
}

template <typename Sample>
void CStatVariance::MeasureSamples(const Sample* samples, std::uint32_t k, double maxStart, double minStart,
                                   std::int32_t low, std::int32_t high) {
    double sum = 0.0;
    double sumSquares = 0.0;
    double maximum = maxStart;
    double minimum = minStart;
    for (std::uint32_t j = 0; j < k; ++j) {
        const double v = samples[j * m_step];
        sum += v;
        sumSquares += v * v;
        maximum = std::max(maximum, v);
        minimum = std::min(minimum, v);
    }
    if (k == 0) {
        m_mean = m_variance = 0.0;
        m_maximum = m_minimum = 0;
    } else {
        m_mean = sum / k;
        const double numerator = sumSquares - sum * sum / k;
        m_variance = numerator > 0.0 ? numerator / k : 0.0;
        m_maximum = static_cast<std::int32_t>(maximum);
        m_minimum = static_cast<std::int32_t>(minimum);
    }
    Store(low, high);
}

void CStatVariance::Store(std::int32_t low, std::int32_t high) {
    const std::uint16_t index = m_nextIndex++;
    if (m_capacity < 4 || index >= m_capacity - 3)
        return;
    // A value outside the 16-bit range of the entries is stored at the nearest limit.
    auto fit = [low, high](double v) {
        return static_cast<std::int32_t>(std::clamp(std::trunc(v), double(low), double(high)));
    };
    const std::int32_t values[4] = {fit(m_variance), fit(m_mean), fit(m_maximum), fit(m_minimum)};
    std::vector<std::int32_t>* arrays[4] = {&m_variances, &m_means, &m_maxima, &m_minima};
    const std::uint16_t largest = m_capacity - 1;
    const std::uint16_t smallest = m_capacity - 2;
    for (int a = 0; a < 4; ++a) {
        std::vector<std::int32_t>& entries = *arrays[a];
        entries[index] = values[a];
        if (index == 0) {
            entries[largest] = entries[smallest] = values[a];
            entries[m_capacity - 3] = 0;
        } else {
            entries[largest] = std::max(entries[largest], values[a]);
            entries[smallest] = std::min(entries[smallest], values[a]);
        }
    }
}

void CStatVariance::Measure(std::uint32_t count, const std::uint16_t* line, std::uint32_t start) {
    const std::uint32_t k = (count != 0 ? count : m_valuesPerLine) / 3;
    MeasureSamples(line + start, k, 0.0, 65535.0, 0, 65535);
}

void CStatVariance::MeasureSigned(const std::int16_t* line) {
    MeasureSamples(line, m_valuesPerLine / 3, -32765.0, 32765.0, -32768, 32767);
}
