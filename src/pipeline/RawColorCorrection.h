// CRawColorCorrection: turns the white-balanced 16-bit RGB of a developed camera raw
// image into output colour: the camera's colour matrices for the colour temperature, the
// raw tone curve and the look-up-table correction record, applied to lines by one of
// seven colour transformation methods (the camera preference "Color Transformation
// Method", unless the owner forces one):
//   0 "Use normal ICM", 1 "One single optimized Matrix", 2 "12 Matrices Method
//   (Optimized Matrices)", 3 "12 Matrices Method (Matches film curve)", 4 "No Color
//   Correction", 5 "Old Calvex Method", 6 "Reproduction".
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/Gradation.h"

class CColorCorrection;
class CVectorMethods;
class CXMLLut;

// Whether the debug key "UptimizeCC" has a value.
bool IsUptimizeCCSet();

class CRawColorCorrection {
public:
    // Method overrides set by the owner.
    enum EOverride : std::int32_t { eOverrideNone = 0, eOverrideReproduction = 1, eOverrideNoCorrection = 2 };

    CRawColorCorrection(int cameraType, int cameraVariant, double colorTemperature, int contrast);
    CRawColorCorrection(int cameraType, int cameraVariant, const double* gains, double colorTemperature);
    virtual ~CRawColorCorrection();

    // Null when the object cannot be made.
    static std::unique_ptr<CRawColorCorrection> Create(int cameraType, int cameraVariant,
                                                       double colorTemperature, int contrast);
    static std::unique_ptr<CRawColorCorrection> CreateWithGains(int cameraType, int cameraVariant,
                                                                const double* gains, double colorTemperature);

    // RGB16 pixels; source and destination may be the same line.
    virtual void CorrectLine(std::uint16_t* destination, const std::uint16_t* source, int count);

    // Recomputes matrices, tables and the correction record for the current settings.
    void Update();
    // Stores a different temperature and updates.
    void SetColorTemperature(double kelvin);
    double GetColorTemperature() const { return m_colorTemperature; }
    int GetEffectiveMethod() const;

    double ApplyToneCurve(double x) const;
    double InvertToneCurve(std::uint16_t v) const;

    // Tone curve builders.
    void BuildToneCurve();
    // The nine values (row-major) become the colour matrix (and its integer form), then the
    // tone curve is built again.
    void BuildToneCurve(const double* matrix);
    void BuildParametricToneCurve(double lowGamma, double highGamma, double contrast);
    // The two tone parameters (the first 0.005 by default; the camera preferences' at
    // construction), kept by the correction and its record for the following builds and
    // conversions.
    void SetToneParameters(double first, double second);
    double GetToneParameter(int index) const { return index == 0 ? m_lowNeutral : m_highNeutral; }

    std::int32_t m_override = eOverrideNone;
    std::int32_t m_filmCurveType = 2;
    // Non-zero: a development's exposure factor multiplies its exposure base.
    std::int32_t m_exposureFlag = 0;
    // Taken from the development record before the final conversion.
    std::int16_t m_colorParameter = 0;
    // Multiplied into the binned previews of a development record.
    double m_levelScale = 1.0;

    // The vector-methods object the line conversion and the development kernels use; the
    // caller's (a later Update takes the process-wide one again for the methods that need it).
    void SetVectorMethodsObject(CVectorMethods* methods) { m_vectorMethods = methods; }
    CVectorMethods* GetVectorMethodsObject() const { return m_vectorMethods; }
    // Reads the desaturation debug keys ("CCDesat50", "CCDesat400") and sets the desaturation
    // curve for the method and camera; runs before every conversion pass of a development.
    void PrepareDesaturation() { SetDesaturation(); }

    const std::uint16_t* GetToneCurve() const { return m_toneCurve.data(); }
    // The number of tone curve entries (0 without a curve).
    std::size_t GetToneCurveSize() const { return m_toneCurve.size(); }
    const std::uint16_t* GetSecondToneTable() const { return m_secondTable.data(); }
    const CColorCorrection& GetColorCorrectionRecord() const { return *m_record; }
    const double* GetColorMatrix() const { return m_colorMatrix; }
    const std::int32_t* GetIntegerMatrix() const { return m_integerMatrix; }
    std::int32_t GetShift() const { return m_shift; }
    const double* GetHueMatrix(int index) const { return m_hueMatrices[index]; }
    const double* GetOldMethodParameters() const { return m_oldParameters; }
    double GetSaturationScale() const { return m_saturationScale; }
    const CXMLLut* GetLut() const { return m_lut; }

private:
    void SetDesaturation();
    void MakeIntegerMatrix();
    void CorrectOldMethod(std::uint16_t* destination, const std::uint16_t* source, int count) const;
    void PassThrough(std::uint16_t* destination, const std::uint16_t* source, int count) const;

    CXMLLut* m_lut = nullptr;
    std::int32_t m_shift = 0;
    std::int32_t m_integerMatrix[9] = {};
    std::int16_t m_contrast;
    std::unique_ptr<CColorCorrection> m_record;
    CVectorMethods* m_vectorMethods = nullptr;
    double m_saturationScale = 1.0;
    double m_colorMatrix[9];
    double m_forward[9];
    double m_inverse[9];
    double m_oldParameters[3] = {0, 0, 0};
    std::vector<std::uint16_t> m_toneCurve;
    std::vector<std::uint16_t> m_secondTable;
    double m_lowNeutral = 0.005;
    double m_highNeutral = 0.07;
    // The dark step of the old method, off: no luminance lies below these.
    double m_oldDarkThresholds[2];
    double m_colorTemperature;
    double m_gains[3] = {1, 1, 1};
    double m_hueMatrices[12][9];
    std::int32_t m_cameraType;
    std::int32_t m_cameraVariant;
};
