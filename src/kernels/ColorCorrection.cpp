#include "kernels/ColorCorrection.h"

#include <algorithm>
#include <cstring>

#include "kernels/XMLLut.h"
#include "settings/DebugManager.h"

namespace {

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr char kInterpolateCLUTDebugKey[] = "InterpolateCLUT";

} // namespace

CColorCorrection::CColorCorrection() : m_toneTable(65536), m_outputTable(65536) {
    std::copy(kIdentity, kIdentity + 9, m_toYcc);
    std::copy(kIdentity, kIdentity + 9, m_fromYcc);
    std::copy(kIdentity, kIdentity + 9, m_temperatureMatrix);
    for (int i = 0; i < 65536; ++i)
        m_toneTable[i] = m_outputTable[i] = static_cast<std::uint16_t>(i);
}

void CColorCorrection::Prepare(const CXMLLut* lut, std::int32_t temperature, int gridFlag,
                               const std::uint16_t* toneTable, const std::uint16_t* secondTable,
                               std::int32_t optimize, const double* forward, const double* inverse) {
    std::copy(forward, forward + 9, m_toYcc);
    std::copy(inverse, inverse + 9, m_fromYcc);
    if (!lut)
        return;
    const bool temperatureChanged = temperature != m_gridTemperature;
    if (temperatureChanged)
        lut->InterpolateMatrix(temperature, m_temperatureMatrix);

    // The grid follows the table's size: a table with another grid gets a grid of its own
    // size rather than one written past the end of the first.
    const std::size_t cells = 2 * std::size_t(std::max(lut->GetEntryCount(), 0));
    const bool resized = m_gridCells.size() != cells;
    if (resized)
        m_gridCells.assign(cells, 0.0);
    if (!IsDebugKeySet(kInterpolateCLUTDebugKey))
        lut->InterpolateTable(m_gridCells.data(), lut->m_tf, gridFlag != 0);
    else if (temperatureChanged || resized)
        lut->InterpolateTable(m_gridCells.data(), temperature, gridFlag != 0);

    m_gridX0 = lut->m_cbStart;
    m_gridX1 = lut->m_cbEnd;
    m_gridY0 = lut->m_crStart;
    m_gridY1 = lut->m_crEnd;
    m_gridScale = lut->m_divFactor;
    std::memcpy(m_toneTable.data(), toneTable, 65536 * sizeof(std::uint16_t));
    std::memcpy(m_outputTable.data(), secondTable, 65536 * sizeof(std::uint16_t));
    m_gridTemperature = temperature;
    m_vectorAllowed = optimize;
}
