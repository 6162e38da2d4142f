#include "scanner/StatLineVariance.h"

#include <algorithm>

CStatLineVariance::CStatLineVariance(std::uint16_t blockLength, std::uint32_t valuesPerLine)
    : m_valuesPerLine(valuesPerLine),
      m_blockLength(std::clamp<std::uint16_t>(blockLength, 5, 200)),
      m_sumValues(valuesPerLine),
      m_sumSquaredBlockSums(valuesPerLine),
      m_sumSquares(valuesPerLine),
      m_blockSum(valuesPerLine),
      m_blockSquares(valuesPerLine) {}

void CStatLineVariance::Begin() {
    m_linesAdded = 0;
    for (auto* array : {&m_sumValues, &m_sumSquaredBlockSums, &m_sumSquares, &m_blockSum, &m_blockSquares})
        std::fill(array->begin(), array->end(), 0.0);
    m_active = true;
}

void CStatLineVariance::FoldBlock() {
    for (std::uint32_t j = 0; j < m_valuesPerLine; ++j) {
        m_sumValues[j] += m_blockSum[j];
        m_sumSquaredBlockSums[j] += m_blockSum[j] * m_blockSum[j];
        m_sumSquares[j] += m_blockSquares[j];
        m_blockSum[j] = 0.0;
        m_blockSquares[j] = 0.0;
    }
}

void CStatLineVariance::AddLine(const std::uint16_t* line) {
    if (!m_active)
        return;
    for (std::uint32_t j = 0; j < m_valuesPerLine; ++j) {
        const double v = line[j];
        m_blockSum[j] += v;
        m_blockSquares[j] += v * v;
    }
    ++m_linesAdded;
    if (m_linesAdded % m_blockLength == 0)
        FoldBlock();
}

void CStatLineVariance::End() {
    if (!m_active)
        return;
    m_active = false;
    std::uint32_t m = m_blockLength;
    if (m_linesAdded < m_blockLength) {
        FoldBlock();
        m = m_linesAdded;
    }
    if (m == 0) {
        std::fill(m_sumValues.begin(), m_sumValues.end(), 0.0);
        std::fill(m_sumSquares.begin(), m_sumSquares.end(), 0.0);
        return;
    }
    // Only whole blocks count: a partial last block after a full one stays out.
    const double used = static_cast<double>(m) * (m_linesAdded / m);
    for (std::uint32_t j = 0; j < m_valuesPerLine; ++j) {
        m_sumSquares[j] = (m_sumSquares[j] - m_sumSquaredBlockSums[j] / m) / used;
        m_sumValues[j] = m_sumValues[j] / used;
    }
}
