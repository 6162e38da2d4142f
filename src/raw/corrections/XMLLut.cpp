#include "raw/corrections/XMLLut.h"

#include <algorithm>

CXMLLut::CXMLLut() {
    FillIdentityTables();
}

std::int32_t CXMLLut::GetEntryCount() const {
    return (m_cbEnd - m_cbStart + 1) * (m_crEnd - m_crStart + 1);
}

void CXMLLut::FillIdentityTables() {
    std::vector<double> table;
    table.reserve(2 * std::size_t(std::max(GetEntryCount(), 0)));
    for (std::int32_t cr = m_crStart; cr <= m_crEnd; ++cr)
        for (std::int32_t cb = m_cbStart; cb <= m_cbEnd; ++cb) {
            table.push_back(cb);
            table.push_back(cr);
        }
    m_flashStd = m_tungstenStd = m_flashRepro = m_tungstenRepro = table;
}

void CXMLLut::InterpolateMatrix(double temperature, double* out) const {
    const double t = std::min(temperature, 8000.0);
    for (int i = 0; i < 9; ++i) {
        if (m_tf == m_tt) {
            out[i] = m_mf[i];
            continue;
        }
        const double slope = (m_mf[i] - m_mt[i]) / (m_tf - m_tt);
        out[i] = m_mf[i] + (t - m_tf) * slope;
    }
}

void CXMLLut::InterpolateTable(double* out, double temperature, bool reproduction) const {
    const std::vector<double>& flash = reproduction ? m_flashRepro : m_flashStd;
    const std::vector<double>& tungsten = reproduction ? m_tungstenRepro : m_tungstenStd;
    const std::size_t values =
        std::min<std::size_t>(2 * std::size_t(std::max(GetEntryCount(), 0)), flash.size());
    if (temperature == m_tf || m_tf == m_tt || tungsten.size() < values) {
        std::copy(flash.begin(), flash.begin() + values, out);
        return;
    }
    const double t = std::clamp(temperature, 2500.0, 9000.0);
    for (std::size_t i = 0; i < values; ++i) {
        const double slope = (flash[i] - tungsten[i]) / (m_tf - m_tt);
        out[i] = flash[i] + (t - m_tf) * slope;
    }
}
