#include "scanner/StatVStribes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "film/StatVariance.h"
#include "settings/DebugManager.h"

CStatVStribes::CStatVStribes(std::uint32_t valuesPerLine)
    : m_valuesPerLine(valuesPerLine),
      m_sums(valuesPerLine),
      m_states(valuesPerLine),
      m_profile(valuesPerLine),
      m_work(valuesPerLine) {}

void CStatVStribes::Begin() {
    std::fill(m_sums.begin(), m_sums.end(), 0u);
    m_maximum.fill(0);
    m_minimum.fill(0);
    m_deviation.fill(0);
    m_linesAdded = 0;
    int limit = -1;
    if (CDebugManager* debug = GetDebugManager())
        debug->GetKeyInt("CCDSequenceLimit", limit);
    m_runLimit = (limit >= 1 && limit <= 127) ? limit : kDefaultRunLimit;
    m_active = true;
    m_finished = false;
}

std::uint32_t CStatVStribes::AddLine(const std::uint16_t* line) {
    if (!m_active)
        return 0;
    const std::uint32_t n = m_valuesPerLine;
    for (std::uint32_t i = 0; i < n; ++i)
        m_sums[i] += line[i];
    ++m_linesAdded;
    std::uint32_t faults = 0;
    if (n > 6) {
        // Every outcome is worked out and the right one chosen: branches on the samples of
        // noisy lines went either way at random.
        const std::int32_t limit = m_runLimit;
        std::int16_t* states = m_states.data();
        for (std::uint32_t i = 3; i <= n - 4; ++i) {
            const std::int32_t a = states[i];
            const std::int32_t size = std::abs(a);
            const std::uint16_t v = line[i], left = line[i - 3], right = line[i + 3];
            const bool above = v > left && v > right;
            const bool below = v < left && v < right;
            const std::int32_t compared = above ? (a >= 0 ? a + 1 : 1) : below ? (a <= 0 ? a - 1 : -1) : 0;
            const std::int32_t held = size < 2 * limit ? (a > 0 ? a + 1 : a - 1) : a;
            const bool running = size < limit;
            faults += running ? 0u : 1u;
            const std::int32_t next = running ? compared : held;
            states[i] = static_cast<std::int16_t>(next);
        }
    }
    if (m_linesAdded > 16384)
        m_finished = true;
    return faults;
}

void CStatVStribes::End() {
    if (!m_active)
        return;
    m_active = false;
    const std::uint32_t n = m_valuesPerLine;
    // Column means in 16-bit arithmetic, as the profile is kept.
    std::vector<std::int16_t>& d = m_profile;
    std::vector<std::int16_t>& e = m_work;
    auto mean = [this](std::uint32_t i) {
        return static_cast<std::int16_t>(m_linesAdded == 0 ? 0 : m_sums[i] / m_linesAdded);
    };
    for (std::uint32_t i = 0; i < n; ++i)
        d[i] = (i + 3 < n) ? static_cast<std::int16_t>(mean(i) - mean(i + 3)) : 0;
    e = d;
    for (std::uint32_t i = 0; i + 3 < n; ++i)
        e[i + 3] = static_cast<std::int16_t>(e[i + 3] - d[i]);
    for (std::uint32_t i = 0; i < n; ++i)
        e[i] = static_cast<std::int16_t>(e[i] * 2);
    for (std::uint32_t i = 0; i + 3 < n; ++i)
        e[i] = static_cast<std::int16_t>(e[i] + d[i + 3]);
    for (std::uint32_t i = 0; i + 6 < n; ++i)
        e[i + 6] = static_cast<std::int16_t>(e[i + 6] - d[i]);

    CStatVariance variance;
    variance.Setup(3, n);
    for (std::uint32_t c = 0; c < 3 && c < n; ++c) {
        variance.MeasureSigned(e.data() + c);
        m_maximum[c] = static_cast<std::int16_t>(variance.Maximum());
        m_minimum[c] = static_cast<std::int16_t>(variance.Minimum());
        m_deviation[c] = static_cast<std::int16_t>(std::sqrt(variance.Variance()));
    }
}
