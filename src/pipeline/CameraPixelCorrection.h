// CCameraPixelCorrection: the per-pixel correction that the capture flow applies to
// 16-bit RGB camera images: white-balance gains, an exposure factor, a film-curve factor
// and the raw colour correction of the camera, with conversion between white-balance
// gains and colour temperature.
#pragma once

#include <cstdint>
#include <memory>

#include "settings/PixelCorrection.h"

class CColorTempConversion;
class CRawColorCorrection;

class CCameraPixelCorrection : public CPixelCorrection {
public:
    CCameraPixelCorrection(int sensorType, int colorVariant);
    ~CCameraPixelCorrection() override;

    // Gains and exposure on every sample (clipped to 65535), the raw colour correction in
    // place, then a shift right by two bits; with the enabled flag clear the pixels are
    // copied unchanged, without shift.
    void Apply(const std::uint16_t* source, std::uint16_t* destination, int count) override;

    // For another sensor type or colour variant: the camera's matrix into the temperature
    // converter and a new colour correction (5000 K) with the correction mode and the
    // film-curve kind.
    void SetCamera(int sensorType, int colorVariant);
    // Stores the gains and hands their colour temperature on to the colour correction.
    void SetGains(double red, double green, double blue);
    // A non-zero temperature becomes three gains through the temperature converter and
    // the colour correction's temperature.
    void SetColorTemperature(std::int32_t kelvin, std::int32_t tint);
    // The colour correction's method override; the correction is updated.
    void SetCorrectionMode(int mode);
    CRawColorCorrection* GetColorCorrection() { return fColorCorrection.get(); }
    const CColorTempConversion* GetTempConversion() const { return fTempConversion.get(); }

    const double* GetGains() const { return fGains; }
    void SetExposure(double exposure) { fExposure = exposure; }
    double GetExposure() const { return fExposure; }
    void SetApplyGains(bool apply) { fApplyGains = apply ? 1 : 0; }
    // The film-curve kind also goes to the colour correction, which is updated.
    void SetFilmCurve(int kind, float factor);
    int GetFilmCurveKind() const { return fFilmCurveKind; }
    int GetSensorType() const { return fSensorType; }
    int GetColorVariant() const { return fColorVariant; }

private:
    void BuildColorCorrection();

    std::unique_ptr<CRawColorCorrection> fColorCorrection;
    double fGains[3] = {1.0, 1.0, 1.0};
    std::unique_ptr<CColorTempConversion> fTempConversion;
    double fExposure = 1.0;
    int fSensorType = 0;
    int fColorVariant = 0;
    [[maybe_unused]] int fCorrectionMode = 0; // set by no caller yet
    std::uint8_t fApplyGains = 1;
    float fFilmCurveFactor = 1.0f;
    int fFilmCurveKind = 2;
};
