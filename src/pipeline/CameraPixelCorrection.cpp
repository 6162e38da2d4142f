#include "pipeline/CameraPixelCorrection.h"

#include <algorithm>
#include <cstring>

#include "pipeline/RawColorCorrection.h"
#include "pipeline/RawColorParams.h"
#include "pipeline/ColorTempConversion.h"

namespace {

// The temperature and contrast a new colour correction starts with.
constexpr double kStartTemperature = 5000.0;
constexpr int kStartContrast = 50;

} // namespace

CCameraPixelCorrection::CCameraPixelCorrection(int sensorType, int colorVariant)
    : fTempConversion(std::make_unique<CColorTempConversion>()), fSensorType(sensorType),
      fColorVariant(colorVariant) {
    BuildColorCorrection();
}

CCameraPixelCorrection::~CCameraPixelCorrection() = default;

void CCameraPixelCorrection::Apply(const std::uint16_t* source, std::uint16_t* destination, int count) {
    if (count <= 0)
        return;
    const std::size_t samples = static_cast<std::size_t>(count) * 3;
    if (m_flag == 0) {
        if (source != destination)
            std::memmove(destination, source, samples * sizeof(std::uint16_t));
        return;
    }

    if (fApplyGains != 0) {
        // Below an exposure of 1 the gains are applied first and the exposure afterwards,
        // so that a sample clips at full scale before it is darkened.
        const bool darken = fExposure < 1.0;
        double gains[3];
        const bool filmFactor = fColorCorrection && fColorCorrection->m_filmCurveType != 0;
        for (int c = 0; c < 3; ++c) {
            gains[c] = fExposure * fGains[c];
            if (filmFactor)
                gains[c] *= fFilmCurveFactor;
            if (darken)
                gains[c] /= fExposure;
        }
        for (std::size_t i = 0; i < samples; ++i) {
            double value = std::min(65535.0, source[i] * gains[i % 3]);
            std::uint32_t result = static_cast<std::uint32_t>(value);
            if (darken)
                result = static_cast<std::uint32_t>(result * fExposure);
            destination[i] = static_cast<std::uint16_t>(result);
        }
    } else if (source != destination) {
        std::memmove(destination, source, samples * sizeof(std::uint16_t));
    }

    if (fColorCorrection)
        fColorCorrection->CorrectLine(destination, destination, count);

    for (std::size_t i = 0; i < samples; ++i)
        destination[i] = static_cast<std::uint16_t>(destination[i] >> 2);
}

void CCameraPixelCorrection::BuildColorCorrection() {
    double matrix[9];
    GetRawColorParams()->GetCameraMatrix(MakeRawColorKey(fSensorType, fColorVariant), matrix);
    // A singular camera matrix is refused by the converter, which keeps the one it had.
    fTempConversion->SetMatrix(matrix);
    fColorCorrection =
        CRawColorCorrection::Create(fSensorType, fColorVariant, kStartTemperature, kStartContrast);
    if (!fColorCorrection)
        return;
    fColorCorrection->m_override = fCorrectionMode;
    fColorCorrection->m_filmCurveType = fFilmCurveKind;
    fColorCorrection->Update();
}

void CCameraPixelCorrection::SetCamera(int sensorType, int colorVariant) {
    if (sensorType == fSensorType && colorVariant == fColorVariant)
        return;
    fSensorType = sensorType;
    fColorVariant = colorVariant;
    BuildColorCorrection();
}

void CCameraPixelCorrection::SetGains(double red, double green, double blue) {
    fGains[0] = red;
    fGains[1] = green;
    fGains[2] = blue;
    if (!fTempConversion || !fColorCorrection)
        return;
    std::int32_t kelvin = 0;
    double duv = 0.0;
    fTempConversion->GainsToColorTemp(fGains, false, &kelvin, &duv);
    if (kelvin != fColorCorrection->GetColorTemperature())
        fColorCorrection->SetColorTemperature(kelvin);
}

void CCameraPixelCorrection::SetColorTemperature(std::int32_t kelvin, std::int32_t tint) {
    if (!fTempConversion || kelvin == 0)
        return;
    fTempConversion->ColorTempToGains(kelvin, ConvertTintToDuv(tint), fGains);
    if (fColorCorrection)
        fColorCorrection->SetColorTemperature(kelvin);
}

void CCameraPixelCorrection::SetCorrectionMode(int mode) {
    fCorrectionMode = mode;
    if (fColorCorrection) {
        fColorCorrection->m_override = mode;
        fColorCorrection->Update();
    }
}

void CCameraPixelCorrection::SetFilmCurve(int kind, float factor) {
    fFilmCurveFactor = factor;
    if (kind == fFilmCurveKind)
        return;
    fFilmCurveKind = kind;
    if (fColorCorrection) {
        fColorCorrection->m_filmCurveType = kind;
        fColorCorrection->Update();
    }
}
