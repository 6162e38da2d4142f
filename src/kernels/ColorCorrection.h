// CColorCorrection: the look-up-table colour correction record of a raw colour
// correction: the luminance/chroma matrices, the neutral thresholds, the chroma grid for
// one colour temperature, the tone tables and the desaturation curve. The vector
// methods' colour correction reads it.
#pragma once

#include <cstdint>
#include <vector>

class CXMLLut;

class CColorCorrection {
public:
    CColorCorrection();
    virtual ~CColorCorrection() = default;

    // Takes the matrices, the chroma grid for the temperature (the table's own reference
    // temperature unless the debug key "InterpolateCLUT" is set), the grid bounds and
    // the two tone tables (65536 entries each).
    void Prepare(const CXMLLut* lut, std::int32_t temperature, int gridFlag, const std::uint16_t* toneTable,
                 const std::uint16_t* secondTable, std::int32_t optimize, const double* forward,
                 const double* inverse);
    bool HasGrid() const { return !m_grid.empty(); }

    double m_forward[9];
    double m_inverse[9];
    double m_highNeutral = 0.07;
    double m_lowNeutral = 0.005;
    double m_temperatureMatrix[9];
    std::int32_t m_cbStart = 0;
    std::int32_t m_cbEnd = 0;
    std::int32_t m_crStart = 0;
    std::int32_t m_crEnd = 0;
    std::int32_t m_gridResolution = 1;
    // (CrE - CrS + 1) rows of (CbE - CbS + 1) cells of (Cb, Cr).
    std::vector<double> m_grid;
    double m_unit = 1.0;
    std::vector<std::uint16_t> m_toneTable;
    std::vector<std::uint16_t> m_secondTable;
    // Desaturation by luminance: above `upper` 1; between `lower` and `upper` the quadratic
    // q2 Y^2 + q1 Y + q0; below `lower` darkSlope x Y.
    double m_upperLuminance = 2.0;
    double m_lowerLuminance = 1.0;
    double m_quadratic = 0.0;
    double m_linear = 0.0;
    double m_constant = 1.0;
    double m_darkSlope = 1.0;
    // Non-zero when the vector form may process groups of pixels.
    std::int32_t m_optimize = 0;
    std::int32_t m_reserved = 0;
    std::int32_t m_gridTemperature = 0;
};
