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
    bool HasGrid() const { return !m_gridCells.empty(); }

    double m_toYcc[9];
    double m_fromYcc[9];
    double m_neutralHigh = 0.07;
    double m_neutralLow = 0.005;
    double m_temperatureMatrix[9];
    std::int32_t m_gridX0 = 0;
    std::int32_t m_gridX1 = 0;
    std::int32_t m_gridY0 = 0;
    std::int32_t m_gridY1 = 0;
    std::int32_t m_gridScale = 1;
    // (CrE - CrS + 1) rows of (CbE - CbS + 1) cells of (Cb, Cr).
    std::vector<double> m_gridCells;
    double m_unit = 1.0;
    std::vector<std::uint16_t> m_toneTable;
    std::vector<std::uint16_t> m_outputTable;
    // Desaturation by luminance: above the highlight end 1; from the highlight start to
    // the end the quadratic q2 Y^2 + q1 Y + q0 ({q2, q1, q0}); below the start
    // shadowSlope x Y.
    double m_highlightEnd = 2.0;
    double m_highlightStart = 1.0;
    double m_highlightQuadratic[3] = {0.0, 0.0, 1.0};
    double m_shadowSlope = 1.0;
    // Non-zero when the vector form may process groups of pixels.
    std::int32_t m_vectorAllowed = 0;
    std::int32_t m_reserved = 0;
    std::int32_t m_gridTemperature = 0;
};
