// Conversion between white-balance gains and a correlated colour temperature with a
// tint, through a camera matrix and the isotemperature lines of the CIE 1960 uv
// diagram (settings/ColorTemperature.h, which also holds the grid of the temperature and
// tint controls).
#pragma once

#include <cstdint>

#include "settings/ColorTemperature.h"

class CColorTempConversion {
public:
    // Identity matrix.
    CColorTempConversion();
    // `matrix`: nine doubles, row by row, mapping relative channel responses to XYZ.
    // A singular matrix leaves the identity.
    explicit CColorTempConversion(const double* matrix);
    // The sensor's camera matrix: the inverse of its inverse camera matrix 0 from the
    // per-camera tables.
    CColorTempConversion(int type, int subType);
    virtual ~CColorTempConversion() = default;

    // A singular matrix is refused (false) and the previous matrix kept, so that the
    // conversions never run through a non-finite inverse.
    bool SetMatrix(const double* matrix);

    // Gains for a temperature in kelvin (above 0) and a distance duv from the
    // black-body locus. The channel with the largest response gets gain 1.
    void ColorTempToGains(std::int32_t kelvin, double duv, double gains[3]) const;
    // Temperature and duv of the given gains; with `snap` both land on the grid of
    // the controls.
    void GainsToColorTemp(const double gains[3], bool snap, std::int32_t* kelvin, double* duv) const;

private:
    double m_matrix[9];
    double m_inverse[9];
};

// A conversion of the sensor built for each call.
void ColorTempToGainsForCamera(int type, int subType, std::int32_t kelvin, double duv, double gains[3]);
void GainsToColorTempForCamera(int type, int subType, const double gains[3], bool snap, std::int32_t* kelvin,
                               double* duv);
// The raw colour correction's colour value of three channel gains: the colour temperature
// (Kelvin, on the controls' grid) of the camera type's conversion; 0 when the gains are not
// three positive numbers.
double ColourValueFromGains(int type, const double gains[3]);
// The same for a camera kind and back family with a tint; returns `gains`.
double* ColorTempToGainsForBack(std::int32_t kelvin, std::int32_t tint, int cameraKind, int backFamily,
                                double gains[3]);
