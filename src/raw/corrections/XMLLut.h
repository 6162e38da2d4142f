// CXMLLut: the colour characterisation of one camera sensor family: flash and tungsten
// reference temperatures, channel scale vectors, camera matrices and the chroma look-up
// tables (flash and tungsten, standard and reproduction), with the interpolations in
// colour temperature. A new table holds the neutral defaults: identity matrices and
// chroma tables that map every grid point onto itself.
#pragma once

#include <cstdint>
#include <vector>

class CXMLLut {
public:
    CXMLLut();
    virtual ~CXMLLut() = default;

    // Grid width x height.
    std::int32_t GetEntryCount() const;
    // Per element the straight line through (tf, mf) and (tt, mt) at min(temperature,
    // 8000); the flash matrix when the two temperatures are equal.
    void InterpolateMatrix(double temperature, double* out) const;
    // Fills GetEntryCount() cells of two doubles from the flag's pair of tables: the
    // flash table at exactly tf, otherwise the straight line through both tables at the
    // temperature limited to 2500..9000.
    void InterpolateTable(double* out, double temperature, bool reproduction) const;

    std::int32_t m_tf = 5000;
    std::int32_t m_tt = 3000;
    double m_vf[3] = {1, 1, 1};
    double m_vt[3] = {1, 1, 1};
    double m_mf[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double m_mfd[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double m_mt[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::int32_t m_cbStart = -13;
    std::int32_t m_cbEnd = 54;
    std::int32_t m_crStart = -19;
    std::int32_t m_crEnd = 35;
    std::int32_t m_divFactor = 20;
    // Two doubles (Cb, Cr) per grid point, Cb running fastest.
    std::vector<double> m_flashStd;
    std::vector<double> m_tungstenStd;
    std::vector<double> m_flashRepro;
    std::vector<double> m_tungstenRepro;

    // Refills the four tables with the identity map of the current grid bounds.
    void FillIdentityTables();
};
