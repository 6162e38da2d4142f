#include "pipeline/ColorTempConversion.h"

#include <algorithm>
#include <cmath>

#include "pipeline/Matrix3x3.h"
#include "pipeline/RawColorParams.h"

namespace {

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

} // namespace

CColorTempConversion::CColorTempConversion() {
    SetMatrix(kIdentity);
}

CColorTempConversion::CColorTempConversion(const double* matrix) {
    SetMatrix(kIdentity);
    SetMatrix(matrix);
}

CColorTempConversion::CColorTempConversion(int type, int subType) {
    SetMatrix(kIdentity);
    double inverse[9];
    GetCameraInverseMatrix(0, inverse, type, subType);
    double matrix[9];
    if (InvertMatrix3x3(inverse, matrix))
        SetMatrix(matrix);
}

void ColorTempToGainsForCamera(int type, int subType, std::int32_t kelvin, double duv, double gains[3]) {
    const CColorTempConversion conversion(type, subType);
    conversion.ColorTempToGains(kelvin, duv, gains);
}

void GainsToColorTempForCamera(int type, int subType, const double gains[3], bool snap, std::int32_t* kelvin,
                               double* duv) {
    const CColorTempConversion conversion(type, subType);
    conversion.GainsToColorTemp(gains, snap, kelvin, duv);
}

double ColourValueFromGains(int type, const double gains[3]) {
    for (int c = 0; c < 3; ++c)
        if (!(gains[c] > 0.0) || !std::isfinite(gains[c]))
            return 0.0;
    std::int32_t kelvin = 0;
    double duv = 0.0;
    GainsToColorTempForCamera(type, 0, gains, true, &kelvin, &duv);
    return kelvin > 0 ? static_cast<double>(kelvin) : 0.0;
}

double* ColorTempToGainsForBack(std::int32_t kelvin, std::int32_t tint, int cameraKind, int backFamily,
                                double gains[3]) {
    ColorTempToGainsForCamera(cameraKind, backFamily, kelvin, ConvertTintToDuv(tint), gains);
    return gains;
}

bool CColorTempConversion::SetMatrix(const double* matrix) {
    double inverse[9];
    if (!InvertMatrix3x3(matrix, inverse))
        return false;
    std::copy(matrix, matrix + 9, m_matrix);
    std::copy(inverse, inverse + 9, m_inverse);
    return true;
}

void CColorTempConversion::ColorTempToGains(std::int32_t kelvin, double duv, double gains[3]) const {
    gains[0] = gains[1] = gains[2] = 1.0;
    double x = 0, y = 0;
    ColorTempToChromaticity(kelvin, duv, &x, &y);
    double c[3];
    MultiplyMatrixVector3(x, y, 1 - x - y, c, m_inverse);
    const double largest = std::max({c[0], c[1], c[2]});
    for (int i = 0; i < 3; ++i)
        gains[i] = largest / std::max(c[i], 0.001);
}

void CColorTempConversion::GainsToColorTemp(const double gains[3], bool snap, std::int32_t* kelvin,
                                            double* duv) const {
    double responses[3];
    GainsToResponses(gains, responses);
    double xyz[3];
    MultiplyMatrixVector3(responses[0], responses[1], responses[2], xyz, m_matrix);
    XyzToColorTemp(xyz, snap, kelvin, duv);
}
