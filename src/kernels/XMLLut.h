// CXMLLut: the colour characterisation of one camera sensor family: flash and tungsten
// reference temperatures, channel scale vectors, camera matrices and the chroma look-up
// tables (flash and tungsten, standard and reproduction), with the interpolations in
// colour temperature. A new table holds the neutral defaults: identity matrices and
// chroma tables that map every grid point onto itself.
#pragma once

#include <cstdint>
#include <vector>

class CKeyCoder;

// The table file of a key ("LUTTable....xml" in the Colormaps folder), or null when the key
// has none.
const char* GetLutFileName(std::int32_t key);

class CXMLLut {
public:
    // The defaults.
    CXMLLut();
    // Loads the key's file from the Colormaps folder below the program folder; the defaults
    // stand for a key without a file and for a missing or unreadable file.
    explicit CXMLLut(std::int32_t key);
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
    // Reads a table document. Stored vectors and matrices hold 2 x (value - 1). Values that
    // are missing, or fewer than the grid, the vectors or the matrices need, keep the
    // defaults; grid bounds whose entry count is not positive or above 65536 are refused
    // (the default grid stays). False when the grid was refused.
    bool Decode(CKeyCoder& coder);
};
